#include "video/snapshot.h"

#include "camsim/test_pattern.h"
#include "camsim/video_encoder.h"

namespace camsim {

Bytes encodeSnapshot(int width, int height, int line, int64_t frameIndex) {
    auto encoder = VideoEncoder::create(VideoCodec::Jpeg, width, height, 1);
    if (!encoder) {
        return {};
    }
    YuvFrame frame;
    TestPattern(width, height, line).render(frameIndex, frame);
    return encoder->encode(frame, true);
}

} // namespace camsim
