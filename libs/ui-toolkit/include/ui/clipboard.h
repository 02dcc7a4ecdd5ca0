#pragma once
// Plain-text clipboard of the text fields. The only format is 1: NUL-terminated UTF-16. Every other format
// number does nothing. The window installs the platform's clipboard as the owner; without an owner reads
// find nothing and writes fail.
//
// Thread: main thread only. Each operation opens and closes the platform clipboard; when another program
// holds it, the operation fails quietly.

#include "utils/string.h"

#include <cstdint>

namespace ui {

inline constexpr std::int32_t kClipboardFormatText = 1;

class IUIClipboard {
public:
    virtual ~IUIClipboard() = default;
    // The clipboard's text; false when it cannot be read or holds no text.
    virtual bool readText(utils::WString& text) = 0;
    virtual bool writeText(const char16_t* text, std::int32_t units) = 0;
};

// Copies min(size of the clipboard's text block with its terminator, byteCapacity) bytes; 0 when the
// clipboard cannot be read or holds no text.
std::int32_t readClipboardText(std::int32_t format, void* buffer, std::int32_t byteCapacity);
// A text block larger than its terminator.
bool hasClipboardText(std::int32_t format);
void setClipboardOwner(IUIClipboard* owner);
IUIClipboard* getClipboardOwner();
// `data` holds `byteCount` bytes of UTF-16, normally with its terminator.
bool writeClipboardText(std::int32_t format, const void* data, std::int32_t byteCount);

} // namespace ui
