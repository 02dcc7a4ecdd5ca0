#pragma once

#include <cstdint>

namespace vg {

// Blurs a width x height block of 8-bit coverage in place (rows `stride` bytes apart) with four recursive
// one-pole passes (vertical, horizontal, vertical, horizontal); radius 1 to 20.
void blurGlyph(std::uint8_t* pixels, int width, int height, int stride, int radius);

} // namespace vg
