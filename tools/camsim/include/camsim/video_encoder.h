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
    // A key frame comes every `keyFrameSeconds` (and whenever one is forced). With `bFrames` > 0 the H.264
    // and H.265 encoders put up to that many B-frames between reference pictures (pyramids, open groups of
    // pictures where the encoder makes them): units then come in decoding order, some pictures after
    // others that are shown later, and `lastPicture` tells which picture a unit holds.
    static std::unique_ptr<VideoEncoder> create(VideoCodec codec, int width, int height, int framesPerSecond,
                                                std::string* error = nullptr, int keyFrameSeconds = 2,
                                                int bFrames = 0);
    virtual ~VideoEncoder() = default;

    // One access unit: Annex B byte stream (parameter sets repeated before every key frame) for H.264 and
    // H.265, one baseline JPEG with the standard Huffman tables for JPEG. Empty when the encoder failed or is
    // still holding the picture back.
    virtual Bytes encode(const YuvFrame& frame, bool forceKeyFrame = false) = 0;
    // The pictures still held back, one unit a call (empty once none is left); no picture can follow.
    virtual Bytes flush() = 0;
    // The index (0 for the first picture given to encode) of the picture of the unit returned last.
    virtual int64_t lastPicture() const = 0;
    // Whether the unit returned last is a key frame (with B-frames a forced one comes a few units later).
    virtual bool lastUnitIsKey() const = 0;

    virtual VideoCodec codec() const = 0;
};

} // namespace camsim
