// Live encoder over libavcodec: libx264 for H.264, libx265 for H.265 and the MJPEG encoder for JPEG.
#pragma once

#include "camsim/camera.h"
#include "camsim/test_pattern.h"

#include <memory>
#include <string>

namespace camsim {

class VideoEncoder {
public:
    // Null (with a reason in `error`) when the codec is missing or refuses the settings. Widths and heights
    // must be even (JPEG over RTP further needs multiples of 8 up to 2040, which the packetizer checks).
    // A key frame comes every `keyFrameSeconds` (and whenever one is forced).
    static std::unique_ptr<VideoEncoder> create(VideoCodec codec, int width, int height, int framesPerSecond,
                                                std::string* error = nullptr, int keyFrameSeconds = 2);
    virtual ~VideoEncoder() = default;

    // One access unit: Annex B byte stream (parameter sets repeated before every key frame) for H.264 and
    // H.265, one baseline JPEG with the standard Huffman tables for JPEG. Empty when the encoder failed or is
    // still holding the picture back.
    virtual Bytes encode(const YuvFrame& frame, bool forceKeyFrame = false) = 0;

    virtual VideoCodec codec() const = 0;
};

} // namespace camsim
