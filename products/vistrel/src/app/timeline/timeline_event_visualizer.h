#pragma once

// Puts the recordings and events of up to 16 playback sources on a timeline: a recordings row and an
// events row with cards (both UIMultiEventTimelineItem), and a 64-slot thumbnail cache for the cards.
//
// Thread: main thread; thumbnails may be delivered from another thread (the cache guards its slots).

#include "sys/thread_checker.h"
#include "timeline/playback_data_provider.h"
#include "ui/timeline/event_thumbnail_cache.h"
#include "ui/timeline/multi_event_item.h"
#include "ui/timeline/timeline_model.h"

#include <array>
#include <cstdint>

namespace ui {

class UITimelineEventVisualizer {
public:
    static constexpr uint32_t kThumbnailSlots = 64;
    static constexpr int kRecordingsOrder = 9;
    static constexpr int kEventsOrder = 10;

    // Change flags of update().
    static constexpr uint32_t kRangeChanged = 1;
    static constexpr uint32_t kSelectionChanged = 2;
    static constexpr uint32_t kPlayheadMovedByUser = 4;

    UITimelineEventVisualizer();
    ~UITimelineEventVisualizer();
    UITimelineEventVisualizer(const UITimelineEventVisualizer&) = delete;
    UITimelineEventVisualizer& operator=(const UITimelineEventVisualizer&) = delete;

    // Adds both rows to the model's row (a non-zero row) and gives the cache the model's canvas.
    void attach(UITimelineModel* model, int row);
    // The source's recording slices, or null when the rows take no further list (nothing is added then).
    const UIEventNodeList* addProvider(IPlaybackDataProvider* provider);
    // Detaches every source, last first, removes the rows from the model and forgets it.
    void removeAllProviders();
    int providerCount() const { return count_; }
    // One frame: ages the cache, follows the visible range and reports an activated event (the result's
    // node is null when none was activated).
    UITimelineActivation update(float milliseconds, uint32_t flags);
    void setCardSize(float width, float height);
    // A horizontal drag over the events row (a plain scroll elsewhere); the ticks scrolled.
    // A drag of the finger (interactive, at once) or the inertial glide after a fling (animated).
    uint64_t dragEvents(float dx, float pointerY, bool interactive = true);
    bool isOnEventRow(float y) const;
    void clearThumbnails() { cache_.clear(); }

    UIMultiEventTimelineItem& eventsRow() { return events_; }
    UIMultiEventTimelineItem& recordingsRow() { return recordings_; }
    UIEventThumbnailCache& thumbnailCache() { return cache_; }

private:
    struct Entry {
        IPlaybackDataProvider* provider = nullptr;
        const UIEventNodeList* slices = nullptr;
        const UIEventNodeList* events = nullptr;
        int handle = -1;
        int window = 0;
    };
    static void deliverThumbnail(const IPlaybackDataProvider::ThumbnailResult& result, uint64_t ignored,
                                 void* context);
    void requestThumbnail(const UIThumbnailRequest& request);

    std::array<Entry, UIEventListSet::kMaxLists> entries_{};
    int count_ = 0;
    UIMultiEventTimelineItem events_{UIMultiEventTimelineItem::Mode::Events};
    UIMultiEventTimelineItem recordings_{UIMultiEventTimelineItem::Mode::Recordings};
    UIEventThumbnailCache cache_{kThumbnailSlots};
    UITimelineModel* model_ = nullptr;
    const UIEventNode* lastActivated_ = nullptr;
    int lastTapCount_ = -1;
    sys::ThreadChecker thread_; // the main thread, asserted by the operations said above to run there
};

} // namespace ui
