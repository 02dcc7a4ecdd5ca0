#pragma once
// The pixel conversions of webcam capture: camera pictures (packed YUYV, planar NV12, decoded JPEG) into the
// RGBA rows of the preview and the luminance the label decoder reads. Colours use the BT.601 matrix with the
// limited range that webcams send.
//
// Threads: any; no state.

#include <cstdint>

namespace devicemanagement {

// `rgba` holds width x height x 4 bytes, rows without padding. Odd widths repeat the last chroma pair.
void webcamYuyvToRgba(const std::uint8_t* yuyv, std::uint32_t pitch, std::uint32_t width,
                      std::uint32_t height, std::uint8_t* rgba);
// The chroma plane starts `pitch` x height bytes after the luminance plane.
void webcamNv12ToRgba(const std::uint8_t* nv12, std::uint32_t pitch, std::uint32_t width,
                      std::uint32_t height, std::uint8_t* rgba);
// One byte of luminance per pixel of RGBA rows (`pitch` bytes apart).
void webcamRgbaToLuma(const std::uint8_t* rgba, std::uint32_t pitch, std::uint32_t width,
                      std::uint32_t height, std::uint8_t* luma);

} // namespace devicemanagement
