#pragma once
// Whether a decoder keeps up with its stream: the time it spent on each of the last frames against the
// stream's frame interval (from the 90 kHz RTP timestamps, in whatever order the frames come). One thread.
#include <cstddef>
#include <cstdint>

namespace video {

class DecodePace {
public:
    static constexpr size_t kWindow = 16;

    void noteFrame(uint32_t rtpTimestamp, uint64_t spentUs);
    // True once a whole window of frames took, on average, more than three quarters of the frame interval:
    // the decoder falls behind as soon as the machine is a little busier.
    bool behind() const;

private:
    uint32_t timestamps_[kWindow] = {};
    uint64_t spentUs_[kWindow] = {};
    size_t count_ = 0;
    size_t next_ = 0;
};

} // namespace video
