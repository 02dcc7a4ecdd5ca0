// Still pictures of the test pattern (or of the ground scene, when given) as baseline JPEG, for "/snap.jpg",
// "/replay.jpg" and thumbnails.
#pragma once

#include "camsim/camera.h"
#include "camsim/ground_scene.h"

#include <optional>

namespace camsim {

// Empty when the size is not even and positive or the encoder is missing.
Bytes encodeSnapshot(int width, int height, int line, int64_t frameIndex,
                     const std::optional<GroundSceneView>& scene = std::nullopt);

} // namespace camsim
