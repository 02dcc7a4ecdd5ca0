#include "timeline/timeline_event_visualizer.h"

#include "ui/style.h"

#include <algorithm>
#include <limits>

namespace ui {

namespace {

constexpr float kVisualizerAgePeriod = 3;

UITimelineColour visualizerColour(int red, int green, int blue) {
    return {1, static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
            static_cast<float>(blue) / 255.0f};
}

// A palette colour of the current style, opaque.
UITimelineColour visualizerStyleColour(uint32_t style) {
    const UIColor colour = UIStyle::getColor(style);
    return {1, colour.r, colour.g, colour.b};
}

// The cache's formats: BGRA 3, RGBA 2, anything else 1.
int32_t visualizerCacheFormat(int format) {
    return format == 0 ? 3 : format == 1 ? 2 : 1;
}

} // namespace

UITimelineEventVisualizer::UITimelineEventVisualizer() {
    events_.setColours({visualizerColour(226, 0, 21), visualizerStyleColour(29), visualizerStyleColour(27),
                        visualizerStyleColour(28), visualizerStyleColour(30), visualizerStyleColour(27)});
    recordings_.setColours({visualizerColour(8, 136, 206), visualizerStyleColour(29),
                            visualizerColour(31, 94, 128), visualizerStyleColour(28),
                            visualizerColour(255, 255, 255), visualizerStyleColour(27)});
    recordings_.setCardsHidden(true);
    events_.setThumbnailCache(&cache_);
    cache_.setRequestCallback([this](const UIThumbnailRequest& request) { requestThumbnail(request); });
}

UITimelineEventVisualizer::~UITimelineEventVisualizer() {
    removeAllProviders();
}

void UITimelineEventVisualizer::attach(UITimelineModel* model, int row) {
    KV_ASSERT_OWNER_THREAD(thread_);
    model_ = model;
    if (model_ == nullptr) {
        return;
    }
    if (row != 0) {
        model_->addItem(&recordings_, row, kRecordingsOrder);
        model_->addItem(&events_, row, kEventsOrder);
    }
    cache_.setCanvas(model_->canvas());
}

const UIEventNodeList* UITimelineEventVisualizer::addProvider(IPlaybackDataProvider* provider) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (provider == nullptr || count_ >= UIEventListSet::kMaxLists) {
        return nullptr;
    }
    const UIEventNodeList* slices = provider->getRecordingSlices();
    const UIEventNodeList* events = provider->getEventNodes();
    if (slices == nullptr || events == nullptr) {
        return nullptr;
    }
    const int index = recordings_.addList(slices);
    if (index != count_) {
        recordings_.removeList(slices);
        return nullptr;
    }
    if (events_.addList(events) != index) {
        events_.removeList(events);
        recordings_.removeList(slices);
        return nullptr;
    }
    const int handle =
        provider->registerThumbnailCallback(&UITimelineEventVisualizer::deliverThumbnail, this);
    if (handle < 0) {
        events_.removeList(events);
        recordings_.removeList(slices);
        return nullptr;
    }
    Entry& entry = entries_[static_cast<size_t>(count_)];
    entry = {provider, slices, events, handle, provider->openWindow()};
    if (model_ != nullptr) {
        provider->setVisibleWindow(entry.window, static_cast<uint32_t>(model_->visibleStart() / 90000),
                                   static_cast<uint32_t>(std::min<Time64>(
                                       model_->visibleEnd() / 90000, std::numeric_limits<uint32_t>::max())));
    }
    ++count_;
    return slices;
}

void UITimelineEventVisualizer::removeAllProviders() {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (int i = count_ - 1; i >= 0; --i) {
        Entry& entry = entries_[static_cast<size_t>(i)];
        const int index = recordings_.removeList(entry.slices);
        if (index >= 0) {
            entry.provider->providerDetached(index);
            entry.provider->unregisterThumbnailCallback(entry.handle);
            entry.provider->closeWindow(entry.window);
            events_.removeList(entry.events);
        }
        entry = {};
    }
    count_ = 0;
    recordings_.clearTimeWindow();
    if (model_ != nullptr) {
        model_->removeItem(&recordings_);
        model_->removeItem(&events_);
    }
    // Pictures still on their way are dropped: no slot waits for them any more.
    cache_.setCanvas(nullptr);
    setCardSize(0, 0);
    lastActivated_ = nullptr;
    lastTapCount_ = -1;
    model_ = nullptr;
}

UITimelineActivation UITimelineEventVisualizer::update(float milliseconds, uint32_t flags) {
    KV_ASSERT_OWNER_THREAD(thread_);
    cache_.age(milliseconds, kVisualizerAgePeriod);
    UITimelineActivation result;
    if (model_ == nullptr) {
        return result;
    }
    const uint32_t first = static_cast<uint32_t>(model_->visibleStart() / 90000);
    const uint32_t last = static_cast<uint32_t>(
        std::min<Time64>(model_->visibleEnd() / 90000, std::numeric_limits<uint32_t>::max()));
    if (count_ > 0) {
        const UIMultiEventTimelineItem::Selection selection = events_.selectedEvent();
        if ((flags & kPlayheadMovedByUser) != 0) {
            events_.setSelectedEvent(nullptr);
            lastActivated_ = nullptr;
            lastTapCount_ = 0;
        } else if (selection.leaf != nullptr &&
                   (selection.leaf != lastActivated_ || selection.tapCount > lastTapCount_)) {
            lastActivated_ = selection.leaf;
            lastTapCount_ = selection.tapCount;
            if (selection.list >= 0 && selection.list < count_) {
                IPlaybackDataProvider* owner = entries_[static_cast<size_t>(selection.list)].provider;
                result.node = selection.leaf;
                result.list = selection.list;
                result.time = selection.leaf->start;
                if (!owner->activateEvent(selection.leaf, result)) {
                    result = {};
                }
            }
        }
    }
    bool any = false;
    uint32_t lowest = 0;
    uint32_t highest = 0;
    for (int i = 0; i < count_; ++i) {
        Entry& entry = entries_[static_cast<size_t>(i)];
        if ((flags & kRangeChanged) != 0) {
            entry.provider->setVisibleWindow(entry.window, first, last);
        }
        IPlaybackDataProvider::TimeRange range;
        entry.provider->getTimeRange(range);
        recordings_.setListMarker(i, range.value);
        if (range.lastSecond > range.firstSecond) {
            lowest = any ? std::min(lowest, range.firstSecond) : range.firstSecond;
            highest = any ? std::max(highest, range.lastSecond) : range.lastSecond;
            any = true;
        }
    }
    if (any) {
        recordings_.setTimeWindow(lowest, highest);
    }
    return result;
}

void UITimelineEventVisualizer::setCardSize(float width, float height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    events_.setPlaceholder({width, height}, 0, {});
}

uint64_t UITimelineEventVisualizer::dragEvents(float dx, float pointerY, bool interactive) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (model_ == nullptr) {
        return 0;
    }
    return events_.scrollCards(*model_, dx, pointerY, interactive);
}

bool UITimelineEventVisualizer::isOnEventRow(float y) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return events_.isBelowStrip(y);
}

void UITimelineEventVisualizer::requestThumbnail(const UIThumbnailRequest& request) {
    if (request.list < 0 || request.list >= count_) {
        return;
    }
    const Entry& entry = entries_[static_cast<size_t>(request.list)];
    const UIEventNode* node = entry.events->lowerBound(request.eventKey);
    while (node != nullptr && node->start == request.eventKey &&
           static_cast<uint64_t>(node->gap) != request.ownerKey) {
        node = node->next();
    }
    if (node == nullptr || node->start != request.eventKey) {
        return;
    }
    entry.provider->requestThumbnail(entry.handle, node, request.size, request.flag);
}

void UITimelineEventVisualizer::deliverThumbnail(const IPlaybackDataProvider::ThumbnailResult& result,
                                                 uint64_t, void* context) {
    auto* self = static_cast<UITimelineEventVisualizer*>(context);
    self->cache_.storeImage(result.eventKey, result.pixels, result.pitch, result.width, result.height,
                            visualizerCacheFormat(result.format), 1.0f, result.ownerKey);
}

} // namespace ui
