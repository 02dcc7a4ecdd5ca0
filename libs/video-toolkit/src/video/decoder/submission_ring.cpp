#include "video/decoder/submission_ring.h"

#include <mutex>

namespace video {

SubmissionRing::SubmissionRing() {
    for (uint32_t i = 0; i < kSize; ++i) {
        infos_[i] = EncodedFrameInfo();
        FrameMetadata::init(infos_[i].metadata);
        numbers_[i] = UINT64_MAX;
    }
}

void SubmissionRing::record(const EncodedFrameInfo& info) {
    std::lock_guard lock(mutex_);
    const uint32_t slot = static_cast<uint32_t>(count_ % kSize);
    infos_[slot] = info;
    numbers_[slot] = info.frameNumber;
    ++count_;
}

bool SubmissionRing::find(uint64_t frameNumber, EncodedFrameInfo& out) {
    std::lock_guard lock(mutex_);
    for (uint32_t slot = 0; slot < kSize; ++slot) {
        if (numbers_[slot] == frameNumber) {
            out = infos_[slot];
            return true;
        }
    }
    return false;
}

} // namespace video
