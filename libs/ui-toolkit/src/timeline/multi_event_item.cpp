#include "ui/timeline/multi_event_item.h"
#include "ui/date_format.h"
#include "ui/timeline/timeline_model.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ui {

namespace {

constexpr float kMultiEventRestDistance = 1.1920929e-7f;
constexpr int kMultiEventMaxSteps = 10000;

std::optional<Time64> multiEventLastStart(const UIEventListSet& lists, Time64 t, bool inclusive) {
    std::optional<Time64> best;
    for (int i = 0; i < lists.listCount(); ++i) {
        const UIEventNodeList* list = lists.list(i);
        const UIEventNode* after = inclusive ? list->upperBound(t) : list->lowerBound(t);
        const UIEventNode* last = after != nullptr ? after->previous() : list->tail();
        if (last != nullptr && (!best || last->start > *best)) {
            best = last->start;
        }
    }
    return best;
}

std::optional<Time64> multiEventFirstStart(const UIEventListSet& lists, Time64 t, bool inclusive) {
    std::optional<Time64> best;
    for (int i = 0; i < lists.listCount(); ++i) {
        const UIEventNode* first = inclusive ? lists.list(i)->lowerBound(t) : lists.list(i)->upperBound(t);
        if (first != nullptr && (!best || first->start < *best)) {
            best = first->start;
        }
    }
    return best;
}

} // namespace

UIMultiEventTimelineItem::UIMultiEventTimelineItem(Mode mode)
    : mode_(mode), labelPattern_(acquireLocalizedDatePattern(u"MM/dd HH:mm:ss j")) {
    enabled_.fill(true);
    setStyle(0);
}

UIMultiEventTimelineItem::~UIMultiEventTimelineItem() {
    releaseLocalizedDatePattern(labelPattern_);
}

bool UIMultiEventTimelineItem::horizontal() const {
    const int layout = model() != nullptr ? (model()->orientation() & 0xF) : 0;
    return layout == 0 || layout == 3;
}

void UIMultiEventTimelineItem::setStyle(int style) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (style == 1) {
        cardOffset_ = 18;
        gap_ = 8;
        collapsed_ = 8;
        size1_ = 72;
        rowHeight_ = 90;
        laneOffset_ = 0;
        size2_ = horizontal() ? 90 : 64;
    } else if (style != 2) {
        cardOffset_ = 24;
        size1_ = 76;
        gap_ = 10;
        collapsed_ = 12;
        rowHeight_ = 144;
        laneOffset_ = 4;
        size2_ = 108;
    }
    velocity_ = 0;
    distance_ = 0;
    cardPitch_ = static_cast<float>(gap_ + size1_);
    target_ = current_ = static_cast<float>(collapsed_);
}

float UIMultiEventTimelineItem::getHeight() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return cardsEnabled_ && visible() ? static_cast<float>(rowHeight_) : current_;
}

bool UIMultiEventTimelineItem::isAnimating() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return visible() && (distance_ > kMultiEventRestDistance || cardAlpha_ < 1);
}

int UIMultiEventTimelineItem::addList(const UIEventNodeList* list) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const int index = lists_.addList(list);
    if (index >= 0) {
        markers_[static_cast<size_t>(index)] = 0;
        enabled_[static_cast<size_t>(index)] = true;
    }
    return index;
}

int UIMultiEventTimelineItem::removeList(const UIEventNodeList* list) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const int index = lists_.removeList(list);
    if (index < 0) {
        return -1;
    }
    for (size_t i = static_cast<size_t>(index); i + 1 < markers_.size(); ++i) {
        markers_[i] = markers_[i + 1];
        enabled_[i] = enabled_[i + 1];
    }
    markers_.back() = 0;
    enabled_.back() = true;
    if (selectedList_ == index) {
        selected_ = nullptr;
        tapCount_ = 0;
    } else if (selectedList_ > index) {
        --selectedList_;
    }
    return index;
}

bool UIMultiEventTimelineItem::setListMarker(int index, Time64 time) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (index < 0 || index >= UIEventListSet::kMaxLists) {
        return false;
    }
    markers_[static_cast<size_t>(index)] = time;
    return true;
}

bool UIMultiEventTimelineItem::setListEnabled(int index, bool enabled) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (index < 0 || index >= UIEventListSet::kMaxLists) {
        return false;
    }
    enabled_[static_cast<size_t>(index)] = enabled;
    return true;
}

bool UIMultiEventTimelineItem::listEnabled(int index) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return index >= 0 && index < UIEventListSet::kMaxLists && enabled_[static_cast<size_t>(index)];
}

void UIMultiEventTimelineItem::setTimeWindow(uint32_t firstSecond, uint32_t lastSecond) {
    KV_ASSERT_OWNER_THREAD(thread_);
    windowStart_ = static_cast<Time64>(firstSecond) * 90000;
    windowEnd_ = static_cast<Time64>(lastSecond) * 90000;
}

void UIMultiEventTimelineItem::setSelectedEvent(const UIEventNode* leaf, int list) {
    selected_ = leaf;
    selectedList_ = list;
    tapCount_ = 0;
}

UIMultiEventTimelineItem::Selection UIMultiEventTimelineItem::selectedEvent() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {selected_, selectedList_, selected_ != nullptr, tapCount_};
}

void UIMultiEventTimelineItem::setPlaceholder(UITimelineSize pictureSize, UITimelineBitmap placeholder,
                                              UITimelineSize placeholderSize) {
    KV_ASSERT_OWNER_THREAD(thread_);
    pictureSize_ = pictureSize;
    placeholder_ = placeholder;
    placeholderSize_ = placeholderSize;
}

void UIMultiEventTimelineItem::setLanesExpanded(bool expanded) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (lanesExpanded_ && !expanded) {
        target_ = static_cast<float>(collapsed_);
    }
    lanesExpanded_ = expanded;
}

float UIMultiEventTimelineItem::strip(bool expansionOnly) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return expansionOnly ? current_ - static_cast<float>(collapsed_) : current_;
}

bool UIMultiEventTimelineItem::isBelowStrip(float y) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return y - rowTop_ > current_ && cardsShown_ && cardsEnabled_ && lists_.totalEvents() > 0;
}

void UIMultiEventTimelineItem::releaseResources(UITimelineCanvas&) {}

void UIMultiEventTimelineItem::stepStrip(float dt) {
    KV_ASSERT_OWNER_THREAD(thread_);
    distance_ = std::fabs(target_ - current_);
    const float sign = target_ < current_ ? 1.0f : -1.0f;
    velocity_ = (distance_ * -stiffness_ * sign - damping_ * velocity_) * dt + velocity_;
    current_ += velocity_ * dt;
}

void UIMultiEventTimelineItem::draw(UITimelineCanvas& canvas) {
    KV_ASSERT_OWNER_THREAD(thread_);
    canvas_ = &canvas;
    stepStrip(canvas.frameTime());
    if (!visible() || model() == nullptr) {
        return;
    }
    const UITimelineModel& m = *model();
    const Time64 vs = canvas.visibleStart();
    const Time64 ve = canvas.visibleEnd();
    const float width = canvas.axisWidth();
    rowTop_ = canvas.rowOffset();
    alpha_ = 1;
    const float collapsed = static_cast<float>(collapsed_);
    const float rowHeight = static_cast<float>(rowHeight_);
    const float h75 = (rowHeight - collapsed) * 0.75f + collapsed;
    cardsShown_ = current_ < h75;
    const float expansion = (current_ - collapsed) / (rowHeight - collapsed);
    if (mode_ == Mode::Recordings) {
        canvas.setColorFrom(colours_.background);
        canvas.drawRect(vs, ve, 0, (collapsed - 1) * (1 - expansion) + 0.5f, true);
    }
    if (!lists_.hasLists() || ve <= vs || !(width > 0)) {
        tapTime_ = 0;
        return;
    }
    canvas.setColorScaled(colours_.cluster, alpha_);
    const double ticksPerPixel = static_cast<double>(ve - vs) / width;
    for (int i = 0; i < lists_.listCount(); ++i) {
        const UIEventNodeList* list = lists_.list(i);
        const bool enabled = enabled_[static_cast<size_t>(i)];
        if (mode_ == Mode::Recordings) {
            if (enabled) {
                const float f = 0.6f / static_cast<float>(std::min(lists_.listCount(), 4)) + 0.4f;
                const bool odd = i % 2 == 1;
                canvas.setColorScaled(odd ? colours_.enabledOdd : colours_.cluster,
                                      (odd ? alpha_ * f : alpha_) * f);
            } else {
                canvas.setColorScaled(colours_.dimmed, alpha_ * 0.4f);
            }
        } else {
            lane_ = lists_.listCount() > 3 ? i % 3 : i;
            if (i <= 2 && laneOffset_ > 0) {
                const float y = current_ + 6.0f * static_cast<float>(lane_) + static_cast<float>(laneOffset_);
                canvas.setColorFrom(colours_.background);
                canvas.drawLine(vs, y, ve, y);
            }
        }
        list->visitMerged(vs, ve, ticksPerPixel * list->mergeDistance(), [&](const UIEventNode& node) {
            const Time64 start = node.start;
            const Time64 end = node.endTime();
            if (mode_ == Mode::Recordings) {
                canvas.drawRect(start, end, 0, current_, true);
                return;
            }
            const float y = current_ + 6.0f * static_cast<float>(lane_) + static_cast<float>(laneOffset_);
            canvas.setColorFrom(enabled ? colours_.cluster : colours_.dimmed);
            canvas.setPixelMode(true);
            const float x1 = m.timeToX(start, true) - 3;
            const float x2 = m.timeToX(end, true);
            canvas.drawRect(UITimelineCanvas::pixelToPosition(x1), UITimelineCanvas::pixelToPosition(x1 + 5),
                            y - 3, 6, true);
            canvas.drawLine(UITimelineCanvas::pixelToPosition(x1), y, UITimelineCanvas::pixelToPosition(x2),
                            y);
            if (x2 - x1 > 3) {
                canvas.drawLine(UITimelineCanvas::pixelToPosition(x2), y - 3,
                                UITimelineCanvas::pixelToPosition(x2), y + 2);
            }
            canvas.setPixelMode(false);
        });
    }
    Time64 boundsStart = 0;
    Time64 boundsEnd = 0;
    if (windowEnd_ > windowStart_ && lists_.timeBounds(boundsStart, boundsEnd)) {
        // The stretch of the sources' window after the last event.
        canvas.setColorFrom(colours_.cluster);
        const Time64 from = std::clamp(std::max(windowStart_, boundsEnd), vs, ve);
        const Time64 to = std::min(ve, windowEnd_);
        if (to > from) {
            canvas.drawRect(from, to, 0, current_, true);
        }
    }
    canvas.setPixelMode(true);
    canvas.setColorScaled(colours_.highlighted, 0.8f);
    for (int i = 0; i < lists_.listCount(); ++i) {
        const Time64 marker = markers_[static_cast<size_t>(i)];
        if (marker != 0 && enabled_[static_cast<size_t>(i)]) {
            const float x = m.timeToX(marker, true);
            canvas.drawRect(UITimelineCanvas::pixelToPosition(x), UITimelineCanvas::pixelToPosition(x + 2), 0,
                            current_, false);
        }
    }
    canvas.setPixelMode(false);
    if (mode_ == Mode::Events && cardsShown_ && cardsEnabled_) {
        drawCards(canvas);
    }
    tapTime_ = 0;
}

void UIMultiEventTimelineItem::drawCards(UITimelineCanvas& canvas) {
    const UITimelineModel& m = *model();
    const Time64 vs = canvas.visibleStart();
    const Time64 ve = canvas.visibleEnd();
    const Time64 middle = vs + (ve - vs) / 2;
    UIEventListSet cursor = lists_;
    const UIEventListSet::Event centre = cursor.seek(middle);
    if (!centre) {
        return;
    }
    const bool flat = horizontal();
    const float along = static_cast<float>(flat ? size2_ : size1_);
    const float cross = static_cast<float>(flat ? size1_ : size2_);
    cardPitch_ = along + static_cast<float>(gap_);
    const float pitch = cardPitch_;
    const float cardY = static_cast<float>(cardOffset_) + current_;
    const UITimelineRect b = canvas.bounds();
    const float width = b.x1 - b.x0;
    const float axisCentre = b.x0 + width * 0.5f;

    UIEventListSet back = cursor;
    const UIEventListSet::Event previous = back.previousEvent();
    const float offset = m.timeToX(centre.leaf->start, false) - axisCentre;
    float hold;
    float share = 0;
    if (offset >= 0 && previous) {
        hold = 0;
        const double gapTicks = static_cast<double>(centre.leaf->start - previous.leaf->start);
        share = gapTicks > 0 ? static_cast<float>(std::max(
                                   0.0, 1.0 - static_cast<double>(middle - previous.leaf->start) / gapTicks))
                             : 0.0f;
    } else {
        hold = std::clamp(offset, along - width * 0.5f, std::max(along - width * 0.5f, width * 0.5f - along));
    }
    // Events sharing the start of the previous event, and of the centre event.
    float sameBefore = 0;
    if (previous) {
        UIEventListSet walk = back;
        for (UIEventListSet::Event e = walk.previousEvent(); e && e.leaf->start == previous.leaf->start;
             e = walk.previousEvent()) {
            ++sameBefore;
        }
    }
    float sameAfter = 0;
    {
        UIEventListSet walk = cursor;
        for (UIEventListSet::Event e = walk.nextEvent(); e && e.leaf->start == centre.leaf->start;
             e = walk.nextEvent()) {
            ++sameAfter;
        }
    }
    const float k = (sameBefore * 0.5f + 1) * pitch * share + hold + pitch * 0.5f * sameAfter * (share - 1);
    const float centrePosition = axisCentre + k - along * 0.5f;
    const float collapsed = static_cast<float>(collapsed_);
    const float h75 = (static_cast<float>(rowHeight_) - collapsed) * 0.75f + collapsed;
    cardAlpha_ = std::clamp(1 - (current_ - collapsed) / (h75 - collapsed), 0.0f, 1.0f);
    canvas.setPixelMode(true);
    const Time64 pending = pressTime_ != 0 ? pressTime_ : tapTime_;
    float tapX = pending != 0 ? m.timeToX(pending, true) : 0;

    const auto place = [&](const UIEventListSet::Event& e, float position) {
        Card card;
        card.flags = flat ? 4 : 0;
        card.picture = pictureSize_;
        card.x = position;
        card.y = cardY;
        card.along = along;
        card.cross = cross;
        card.markerX = m.timeToX(e.leaf->start, true);
        card.list = e.list;
        card.start = e.leaf->start;
        if (tapX > 0 && position < tapX && tapX < position + along) {
            if (pressTime_ != 0) {
                card.flags = flat ? 5 : 1;
            } else {
                tapCount_ = selected_ == e.leaf ? tapCount_ + 1 : 0;
                selected_ = e.leaf;
                selectedList_ = e.list;
            }
            tapX = 0;
        }
        if (selected_ == e.leaf) {
            card.flags |= 2;
            card.bitmap = placeholder_;
            if (placeholder_ != 0 && placeholderSize_.width > 0) {
                card.picture = placeholderSize_;
            }
            if (cache_ != nullptr) {
                const float height =
                    (flat ? cardY - static_cast<float>(laneOffset_) - collapsed : along) - labelReserve_ - 1;
                const UIThumbnailPicture picture =
                    cache_->request(e.leaf->start, requestFlag_, static_cast<int32_t>(height), e.list,
                                    cardAlpha_ <= 0.8f ? kThumbnailLookUp : kThumbnailFetch,
                                    static_cast<uint64_t>(e.leaf->gap));
                if (picture) {
                    card.bitmap = picture.bitmap;
                    card.picture = picture.size;
                    card.flags |= 8;
                }
            }
        }
        drawCard(canvas, card);
    };

    // The centre card and those before it, then those after it.
    float position = centrePosition;
    UIEventListSet walk = cursor;
    for (UIEventListSet::Event e = centre; e;) {
        place(e, position);
        position -= pitch;
        if (!(position > static_cast<float>(gap_) + b.x0)) {
            break;
        }
        e = walk.previousEvent();
    }
    position = centrePosition + pitch;
    walk = cursor;
    for (UIEventListSet::Event e = walk.nextEvent(); e && position < b.x1 - pitch; e = walk.nextEvent()) {
        place(e, position);
        position += pitch;
    }
    canvas.setPixelMode(false);
}

void UIMultiEventTimelineItem::drawCard(UITimelineCanvas& canvas, const Card& card) {
    const bool flat = (card.flags & 4) != 0;
    const bool enabled = listEnabled(card.list);
    UITimelineColour k;
    float backing;
    if ((card.flags & 1) != 0) {
        k = colours_.highlighted;
        k.alpha = cardAlpha_ * 0.5f;
        backing = 3;
    } else {
        backing = 1;
        k = (card.flags & 2) != 0 ? colours_.highlighted : colours_.card;
        if (!enabled) {
            k = colours_.dimmed;
            backing = 0;
        }
    }
    const float anchorX = flat ? card.x : card.along + card.x - 12 + backing;
    const uint64_t o = UITimelineCanvas::pixelToPosition(anchorX);
    canvas.setColorFrom(k);
    const float top = flat ? card.y - backing + 9 : card.y - backing - 3;
    if (anchorX > 3) {
        canvas.drawRect(UITimelineCanvas::pixelToPosition(anchorX - 2),
                        UITimelineCanvas::pixelToPosition(anchorX + 3), top, 6, true);
    }
    canvas.setColorScaled(enabled ? colours_.enabledOdd : colours_.dimmed, cardAlpha_);
    const float u = flat ? card.y - 4 : card.y - 8;
    const float laneY = current_ + 6.0f * static_cast<float>(card.list % 3) + static_cast<float>(laneOffset_);
    canvas.drawLine(o, u, UITimelineCanvas::pixelToPosition(card.markerX + 3), laneY);
    canvas.drawLine(o, u, o, top);
    const UITimelineSize size = card.bitmap != 0 ? canvas.getBitmapSize(card.bitmap) : card.picture;
    if (flat) {
        const uint64_t w = UITimelineCanvas::pixelToPosition(card.x);
        const float y = card.y + 12;
        canvas.drawTimeLabel(card.start, labelPattern_, false, w, 3, y, 0, 13);
        canvas.setColorScaled(k, enabled ? cardAlpha_ : cardAlpha_ * 0.2f);
        float scale = 1;
        if (size.width > 0 && size.height > 0) {
            scale = size.height * (card.along / size.width) > card.cross - 12
                        ? (card.cross - 12) / size.height
                        : card.along / size.width;
        }
        if (card.bitmap != 0) {
            canvas.drawBitmap(card.bitmap, w, y, scale, 5, backing);
        } else {
            canvas.drawIcon(1, w, y, scale, 5, backing);
        }
        return;
    }
    const float boxHeight = card.along - 12;
    const uint64_t w = UITimelineCanvas::pixelToPosition(boxHeight + card.x);
    canvas.drawTimeLabel(card.start, labelPattern_, false, w, 0, card.y + 3, 0, 5);
    canvas.setColorScaled(k, enabled ? cardAlpha_ : cardAlpha_ * 0.2f);
    const float scale = size.height > 0 ? boxHeight / size.height : 1;
    if (card.bitmap != 0) {
        canvas.drawBitmap(card.bitmap, w, card.y, scale, 7, backing);
    } else {
        canvas.drawIcon(1, w, card.y, scale, 7, backing);
    }
}

uint32_t UIMultiEventTimelineItem::handlePointer(Time64 time, float y, uint32_t flags, bool outside) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const bool ending =
        (flags & kTimelinePointerCancel) != 0 || ((flags & kTimelinePointerRelease) != 0 && !outside);
    if ((flags & kTimelinePointerSelecting) != 0 && !ending) {
        return flags;
    }
    tapTime_ = 0;
    if (ending) {
        pressTime_ = 0;
    }
    if (outside) {
        return flags;
    }
    const float d = y - (current_ - static_cast<float>(collapsed_));
    if (dragDistance_ == 0 && d > static_cast<float>(cardOffset_)) {
        if ((flags & kTimelinePointerMove) != 0) {
            dragDistance_ = pressY_ - y;
        }
        if ((flags & kTimelinePointerRelease) != 0) {
            tapTime_ = time;
            pressTime_ = 0;
        }
    }
    if ((flags & kTimelinePointerPress) != 0) {
        dragDistance_ = 0;
        if (d > static_cast<float>(cardOffset_)) {
            pressY_ = y;
            pressTime_ = time;
        } else {
            pressY_ = -1;
        }
    }
    return flags;
}

uint64_t UIMultiEventTimelineItem::scrollCards(UITimelineModel& model, float dx, float pointerY,
                                               bool immediate) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!visible()) {
        return 0;
    }
    if (!isBelowStrip(pointerY)) {
        return model.scrollByPixels(dx, immediate);
    }
    const int direction = dx >= 0 ? 1 : -1;
    double h = std::fabs(dx);
    const Time64 vs = model.visibleStart();
    const Time64 ve = model.visibleEnd();
    const double plain =
        ve > vs && model.axisLength() > 0 ? static_cast<double>(ve - vs) / model.axisLength() : 0;
    Time64 w = vs + (ve - vs) / 2;
    double ticks = 0;
    for (int step = 0; h > 0 && step < kMultiEventMaxSteps; ++step) {
        // The gap between consecutive event starts around the centre, crossed at one card pitch.
        const auto lower = multiEventLastStart(lists_, w, direction > 0);
        const auto upper = multiEventFirstStart(lists_, w, direction < 0);
        const double rate = lower && upper && *upper > *lower && cardPitch_ > 0
                                ? static_cast<double>(*upper - *lower) / cardPitch_
                                : plain;
        const double j = h * rate;
        const auto next = direction > 0 ? upper : lower;
        const double room = next ? static_cast<double>(direction > 0 ? *next - w : w - *next) : 0;
        if (!next || j < room - 0.5 || !(j > 0)) {
            ticks += j;
            break;
        }
        ticks += room;
        h -= h * room / j;
        w = *next;
    }
    const uint64_t whole = static_cast<uint64_t>(std::max(0.0, ticks));
    model.scrollByTime(whole, direction, true);
    if (whole != 0) {
        dragDistance_ = static_cast<float>(whole);
    }
    return whole;
}

} // namespace ui
