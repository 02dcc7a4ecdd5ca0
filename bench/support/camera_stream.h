#pragma once
// Encoded RTP streams of the simulated camera for the video benchmarks: the camera's encoder and payloader
// on its moving test pattern with sensor noise added, so that frames are as large as a real camera's.
#include "camsim/camera.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench_support {

struct CameraStream {
    std::vector<std::vector<uint8_t>> packets;
    // The encoder's access units (Annex B for H.264/H.265), in decode order.
    std::vector<std::vector<uint8_t>> accessUnits;
    uint64_t payloadBytes = 0;
};

// `frames` pictures, a key frame every `keyInterval` (the first always is one). Empty when the encoder is
// not available.
CameraStream makeCameraStream(camsim::VideoCodec codec, int width, int height, int frames,
                              int keyInterval = 0);

// Relabels a stream's packets in place, run after run, so that a receiver sees one continuous stream:
// sequence numbers go on from the last packet's, and from the second run on every timestamp moves on by
// `span` ticks (at least the stream's length).
class StreamRestamper {
public:
    explicit StreamRestamper(uint32_t span) : span_(span) {}
    void restamp(std::vector<uint8_t>& packet);
    void endRun() { offset_ = span_; }

private:
    uint32_t span_;
    uint32_t offset_ = 0;
    uint16_t sequence_ = 0;
};

} // namespace bench_support
