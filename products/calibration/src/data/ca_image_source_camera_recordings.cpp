// The camera source's table of recording ranges: the session's recording information adapter reports the
// recorded slices and alarms while the camera replays; every report becomes one numbered group of ranges
// that the player takes over by group counter.

#include "data/ca_image_source_camera.h"
#include "video/session/playback_controller.h"
#include "video/session/video_manager.h"
#include "video/session/video_session.h"

#include <algorithm>

namespace {

// Records with every event bit set carry no recorded time.
constexpr uint32_t kCaRecordingsEventMask = 0xF000;

} // namespace

void ImageSourceCamera::attachRecordings() {
    video::IVideoSession* session = video_ != nullptr ? video::getVideoSession(video_) : nullptr;
    video::IPlaybackController* playback = session != nullptr ? session->getPlaybackController() : nullptr;
    recordings_ = playback != nullptr ? playback->getRecordingInformationProvider() : nullptr;
    if (recordings_ != nullptr) {
        recordings_->setCallbacks(&ImageSourceCamera::onRecordingReport, &ImageSourceCamera::onRecordingRange,
                                  this);
    }
}

void ImageSourceCamera::detachRecordings() {
    if (recordings_ != nullptr) {
        recordings_->setCallbacks(nullptr, nullptr, nullptr);
        recordings_ = nullptr;
    }
}

bool ImageSourceCamera::onRecordingReport(void* user, video::IVideoEventInfoProvider*,
                                          const video::ReplayInfoRecord* records, uint32_t count, uint32_t) {
    static_cast<ImageSourceCamera*>(user)->addRecordingRecords(records, count);
    return true;
}

void ImageSourceCamera::onRecordingRange(void*, video::IVideoEventInfoProvider*,
                                         const video::ReplayInfoRecord&) {
    // The overall range also comes with the reports, on the main thread.
}

void ImageSourceCamera::addRecordingRecords(const video::ReplayInfoRecord* records, uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (records == nullptr || recordingGroups_.size() >= kMaxRecordingGroups ||
        recordingRanges_.size() >= kMaxRecordingRanges) {
        return;
    }
    recordingGroups_.push_back({++recordingCounter_, static_cast<uint32_t>(recordingRanges_.size())});
    for (uint32_t i = 0; i < count && recordingRanges_.size() < kMaxRecordingRanges; ++i) {
        const video::ReplayInfoRecord& record = records[i];
        if (record.flags == video::kReplayInfoRange) {
            recordingExtraA_ = std::min(record.start, record.end);
            recordingExtraB_ = std::max(record.start, record.end);
            continue;
        }
        if (record.start == record.end || (record.flags & kCaRecordingsEventMask) == kCaRecordingsEventMask) {
            continue;
        }
        recordingRanges_.push_back({std::min(record.start, record.end), std::max(record.start, record.end)});
    }
}

CaRecordingRanges ImageSourceCamera::getRecordingRanges(uint64_t counter) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    CaRecordingRanges out;
    out.extraA = recordingExtraA_;
    out.extraB = recordingExtraB_;
    out.counter = counter;
    const auto newer =
        std::find_if(recordingGroups_.begin(), recordingGroups_.end(),
                     [counter](const RecordingGroup& group) { return group.counter > counter; });
    if (newer == recordingGroups_.end()) {
        return out;
    }
    out.counter = recordingGroups_.back().counter;
    if (newer->first < recordingRanges_.size()) {
        out.ranges = &recordingRanges_[newer->first];
        out.count = static_cast<uint32_t>(recordingRanges_.size() - newer->first);
    }
    return out;
}
