#include "timeline/recording_playback_data.h"

#include <algorithm>

namespace ui {

namespace {

constexpr Time64 kRecordingPlaybackTicks = 90000;
constexpr uint32_t kRecordingPlaybackEventMask = 0xF000;
constexpr uint32_t kRecordingPlaybackPosition = 1;

} // namespace

UIRecordingPlaybackData::UIRecordingPlaybackData(video::IVideoEventInfoProvider* info,
                                                 video::IPlaybackController* playback, uint32_t capacity)
    : info_(info), playback_(playback), slices_(capacity), events_(capacity) {
    if (info_ != nullptr) {
        info_->setCallbacks(&UIRecordingPlaybackData::onReport, &UIRecordingPlaybackData::onRange, this);
    }
    if (playback_ != nullptr) {
        listener_ = playback_->addListener(&UIRecordingPlaybackData::onPlayback, this);
    }
}

UIRecordingPlaybackData::~UIRecordingPlaybackData() {
    if (info_ != nullptr) {
        info_->setCallbacks(nullptr, nullptr, nullptr);
    }
    if (playback_ != nullptr && listener_ != nullptr) {
        playback_->removeListener(listener_);
    }
}

void UIRecordingPlaybackData::addRecords(const video::ReplayInfoRecord* records, uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (uint32_t i = 0; records != nullptr && i < count; ++i) {
        const video::ReplayInfoRecord& record = records[i];
        if (record.flags == video::kReplayInfoRange) {
            firstSecond_ = std::min(record.start, record.end);
            lastSecond_ = std::max(record.start, record.end);
            continue;
        }
        const bool event = (record.flags & kRecordingPlaybackEventMask) != 0;
        const uint32_t kind = event ? record.flags & kRecordingPlaybackEventMask : 0;
        if (!seen_.emplace(record.start, record.end, kind).second) {
            continue;
        }
        UIEventNodeList& list = event ? events_ : slices_;
        UIEventNode* leaf = list.insert(record.start * kRecordingPlaybackTicks,
                                        static_cast<Time64>(record.end) * kRecordingPlaybackTicks);
        if (leaf != nullptr) {
            // The owner value: the event's type bits, kept for the activation.
            leaf->gap = static_cast<int64_t>(kind >> 12);
        }
    }
}

bool UIRecordingPlaybackData::onReport(void* userData, video::IVideoEventInfoProvider*,
                                       const video::ReplayInfoRecord* records, uint32_t count, uint32_t) {
    static_cast<UIRecordingPlaybackData*>(userData)->addRecords(records, count);
    return true;
}

void UIRecordingPlaybackData::onRange(void*, video::IVideoEventInfoProvider*,
                                      const video::ReplayInfoRecord&) {
    // Ranges reach the main thread with the reports; nothing is done on the protocol thread.
}

void UIRecordingPlaybackData::onPlayback(void* context, video::IPlaybackController*,
                                         const video::PlaybackEvent& event) {
    if (event.kind == kRecordingPlaybackPosition && event.value > 0) {
        static_cast<UIRecordingPlaybackData*>(context)->position_.store(static_cast<uint64_t>(event.value));
    }
}

int UIRecordingPlaybackData::registerThumbnailCallback(ThumbnailCallback, void*) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return 0;
}

void UIRecordingPlaybackData::requestThumbnail(int, const UIEventNode*, int32_t, uint32_t) {}

void UIRecordingPlaybackData::unregisterThumbnailCallback(int) {}

void UIRecordingPlaybackData::getTimeRange(TimeRange& out) {
    KV_ASSERT_OWNER_THREAD(thread_);
    out.value = position_.load();
    out.firstSecond = firstSecond_;
    out.lastSecond = lastSecond_;
}

void UIRecordingPlaybackData::providerDetached(int) {}

void UIRecordingPlaybackData::setVisibleWindow(int, uint32_t firstSecond, uint32_t lastSecond) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (info_ != nullptr) {
        info_->setWindow(firstSecond, lastSecond);
    }
}

bool UIRecordingPlaybackData::activateEvent(const UIEventNode* node, UITimelineActivation& result) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (node == nullptr) {
        return false;
    }
    if (playback_ != nullptr) {
        playback_->seek(node->start, nullptr);
    }
    result.time = node->start;
    result.value = static_cast<uint64_t>(node->gap);
    return true;
}

} // namespace ui
