#pragma once
// The frame metadata of a pan-tilt-zoom head: every picture of its lines says where the head points (item
// 129: pan and tilt in hundredths of a degree, counted the way the camera's pictures report them) and what
// lens it looks through (item 128: sensor width, sensor height and focal length in the same unit).
#include "camsim/camera.h"

#include <cstdint>
#include <vector>

namespace camsim {

// The lens the head reports: a vertical field of view of 2 · atan(2700 / (2 · 3260)), about 45 degrees.
inline constexpr uint16_t kHeadSensorWidth = 4800;
inline constexpr uint16_t kHeadSensorHeight = 2700;
inline constexpr uint16_t kHeadFocalLength = 3260;

// Items 128 and 129 for the head at `position` (pan 0 to 35999, tilt 0 to 18000 with 9000 level).
std::vector<uint8_t> headMetadataMessage(const PtzPosition& position);

} // namespace camsim
