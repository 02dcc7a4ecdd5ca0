#pragma once
// The last 256 frames a decoder session submitted, by frame number: the decode thread looks up the frame a
// picture came from. "encodedFrameInfosMutex" guards the ring and is held only for a copy.
#include "sys/mutex.h"
#include "video/deencap/encoded_frame.h"

#include <cstdint>

namespace video {

class SubmissionRing {
public:
    static constexpr uint32_t kSize = 256;

    SubmissionRing();

    // Takes the slot of the oldest submission once the ring is full.
    void record(const EncodedFrameInfo& info);
    // False when the frame is not among the last kSize submissions.
    bool find(uint64_t frameNumber, EncodedFrameInfo& out);

private:
    sys::Mutex mutex_{"encodedFrameInfosMutex"};
    EncodedFrameInfo infos_[kSize];
    uint64_t numbers_[kSize];
    uint64_t count_ = 0;
};

} // namespace video
