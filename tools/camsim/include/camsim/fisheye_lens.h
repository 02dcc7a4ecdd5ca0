#pragma once
// The fisheye line of the simulated camera: its picture is the test pattern inside a lens circle (black
// around it), and every access unit carries the camera's frame metadata with the lens table (item 134) of an
// ideal equidistant lens whose rim lies 90 degrees from the axis, so clients see a fisheye.
#include "camsim/camera.h"

#include <cstdint>
#include <vector>

namespace camsim {

// Radius of the lens circle as a fraction of the picture height; the circle is centred.
inline constexpr double kFisheyeCircleRadius = 0.48;
// Angles of the lens table, 0 to 90 degrees in steps of 11.25 degrees.
inline constexpr int kFisheyeLensPairs = 9;

// The metadata message (tag-length-value items) with the lens table of a width x height picture.
std::vector<uint8_t> fisheyeMetadataMessage(int width, int height);
// The message as a user-data SEI unit (start code included) of H.264 or H.265.
std::vector<uint8_t> fisheyeSeiUnit(VideoCodec codec, int width, int height);
// The access unit with the SEI unit placed before its first picture slice.
std::vector<uint8_t> withFisheyeSei(const std::vector<uint8_t>& accessUnit, VideoCodec codec, int width,
                                    int height);
// Any metadata message (tag-length-value items) as the camera's user-data SEI unit, and an access unit
// carrying it before its first picture slice (JPEG access units stay as they are).
std::vector<uint8_t> metadataSeiUnit(VideoCodec codec, const std::vector<uint8_t>& message);
std::vector<uint8_t> withMetadataSei(const std::vector<uint8_t>& accessUnit, VideoCodec codec,
                                     const std::vector<uint8_t>& message);

} // namespace camsim
