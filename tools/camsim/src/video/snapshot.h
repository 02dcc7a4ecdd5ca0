// Still pictures of the test pattern as baseline JPEG, for "/snap.jpg", "/replay.jpg" and thumbnails.
#pragma once

#include "camsim/camera.h"

namespace camsim {

// Empty when the size is not even and positive or the encoder is missing.
Bytes encodeSnapshot(int width, int height, int line, int64_t frameIndex);

} // namespace camsim
