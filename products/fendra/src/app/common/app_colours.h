#pragma once

#include "ui/graphics_types.h"

#include <cstdint>

// Colours as the screens' designs give them: red, green and blue from 0 to 255, or one 0xRRGGBB number.
constexpr UIColor appRgb(int r, int g, int b, float alpha = 1) {
    return UIColor{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                   static_cast<float>(b) / 255.0f, alpha};
}

constexpr UIColor appHex(std::uint32_t rgb) {
    return appRgb(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}
