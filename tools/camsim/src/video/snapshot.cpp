#include "video/snapshot.h"

#include "camsim/test_pattern.h"
#include "camsim/video_encoder.h"

namespace camsim {

Bytes encodeSnapshot(int width, int height, int line, int64_t frameIndex,
                     const std::optional<GroundSceneView>& scene) {
    auto encoder = VideoEncoder::create(VideoCodec::Jpeg, width, height, 1);
    if (!encoder) {
        return {};
    }
    if (scene) {
        return encoder->encode(GroundScene(width, height, *scene).picture(), true);
    }
    YuvFrame frame;
    TestPattern(width, height, line).render(frameIndex, frame);
    return encoder->encode(frame, true);
}

} // namespace camsim
