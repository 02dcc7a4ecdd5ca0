// Exported clips as the camera makes them: the test pattern of a recorded range, H.264 in a fragmented MP4
// written in memory (libavformat).
#pragma once

#include "camsim/camera.h"

#include <cstdint>
#include <string>

namespace camsim {

// `frames` pictures at `framesPerSecond`, the first one shown as recorded at `startTime` (seconds since
// 2000-01-01). Empty (with a reason in `error`) when encoding or muxing failed.
Bytes makeClip(int width, int height, int framesPerSecond, int frames, uint32_t startTime,
               std::string* error = nullptr);

} // namespace camsim
