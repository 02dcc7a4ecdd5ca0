#pragma once

#include <cstdint>

// The application's font files and its built-in font classes.

namespace app {

struct FontFile {
    const char* path; // relative to the application data folder
    const char* name; // registered name
};

inline constexpr int kFontFileCount = 9;
inline constexpr int kIconFontFile = 5;
inline constexpr int kCjkRegularFontFile = 7;
inline constexpr int kCjkBoldFontFile = 8;
inline constexpr int kFirstTextFontFile = 0;
inline constexpr int kLastTextFontFile = 4;

struct FontClassInfo {
    int fontFile;
    float defaultSize;
    float sizeScale;
};

inline constexpr int kBuiltInFontClassCount = 22;

const FontFile& fontFile(int index);
const FontClassInfo& fontClassInfo(int fontClass);

} // namespace app
