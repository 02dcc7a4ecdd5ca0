#pragma once

#include "ui/graphics_types.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Values the product's screens share, computed once at start-up and never changed: the application colours
// (from the toolkit's accent colours, three of them shaded), the Wi-Fi signal glyphs, the characters a file
// name built from a project name may not hold, and the report file extensions.

extern const UIColor appColorRed;
extern const UIColor appColorAmber;
extern const UIColor appColorGreen;
extern const UIColor appColorBlue;
extern const UIColor appColorSlate;
extern const UIColor appColorSlateDark;
extern const UIColor appColorSlateDarker;
extern const UIColor appColorGrey;
extern const UIColor appColorGreyLight;
extern const UIColor appColorWhite;

// Signal levels low, middle, high (icons 104, 105, 106).
extern const std::array<std::u16string, 3> wlanSignalIcons;

// '/', '\', ',', ''', ';', ':', '.', '<', '>', '*', '|', '?' in this order.
extern const std::vector<char16_t> invalidFileNameCharacters;
extern const std::u16string textFileExtension; // ".txt"
extern const std::u16string htmlFileExtension; // ".html"

// A file name made from a project name: every invalid character becomes '-'.
std::u16string makeFileNameFromProjectName(std::u16string_view name);
