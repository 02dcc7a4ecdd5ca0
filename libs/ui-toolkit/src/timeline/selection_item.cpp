#include "ui/timeline/selection_item.h"
#include "ui/date_format.h"
#include "ui/timeline/timeline_model.h"

#include <algorithm>

namespace ui {

namespace {

constexpr float kSelectionValidPixels = 18;

uint64_t selectionDistance(Time64 a, Time64 b) {
    return a > b ? a - b : b - a;
}

bool selectionVertical(const UITimelineModel* model) {
    const int layout = model != nullptr ? (model->orientation() & 0xF) : 0;
    return layout == 1 || layout == 2;
}

} // namespace

UISelectionTimeline::UISelectionTimeline()
    : labelPattern_(acquireLocalizedDatePattern(u"MM/dd HH:mm:ss j")) {}

UISelectionTimeline::~UISelectionTimeline() {
    releaseLocalizedDatePattern(labelPattern_);
}

void UISelectionTimeline::setStyle(int) {
    KV_ASSERT_OWNER_THREAD(thread_);
    bandHeight_ = selectionVertical(model()) ? 110.0f : 56.0f;
}

void UISelectionTimeline::setSelection(Time64 start, Time64 end) {
    KV_ASSERT_OWNER_THREAD(thread_);
    start_ = start;
    end_ = end;
}

bool UISelectionTimeline::hasSelection(Time64* time) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (time != nullptr) {
        *time = dragState_ == 2 ? end_ : start_;
    }
    return dragState_ > 0;
}

Time64 UISelectionTimeline::selectionStart(bool ordered) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return ordered ? std::min(start_, end_) : start_;
}

Time64 UISelectionTimeline::selectionEnd(bool ordered) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return ordered ? std::max(start_, end_) : end_;
}

void UISelectionTimeline::setColours(const UITimelineColour& band, const UITimelineColour& handles,
                                     const UITimelineColour& label) {
    KV_ASSERT_OWNER_THREAD(thread_);
    band_ = band;
    handles_ = handles;
    label_ = label;
}

void UISelectionTimeline::setLabelIcons(uint32_t vertical, uint32_t horizontal) {
    KV_ASSERT_OWNER_THREAD(thread_);
    verticalLabelIcon_ = vertical;
    horizontalLabelIcon_ = horizontal;
}

void UISelectionTimeline::setHandleIcons(uint32_t start, uint32_t end) {
    KV_ASSERT_OWNER_THREAD(thread_);
    startHandleIcon_ = start;
    endHandleIcon_ = end;
}

uint32_t UISelectionTimeline::handlePointer(Time64 time, float y, uint32_t flags, bool outside) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if ((flags & kTimelinePointerSelecting) == 0) {
        dragState_ = 0;
        return flags;
    }
    if (y >= bandHeight_ + bandOffset_ && outside && dragState_ != -1) {
        if ((flags & kTimelinePointerPress) != 0) {
            dragState_ = -2;
            return flags;
        }
        if (dragState_ <= 0) {
            return flags;
        }
    } else if ((flags & kTimelinePointerPress) != 0) {
        start_ = end_ = time;
        dragState_ = 2;
    } else if (dragState_ <= 0) {
        if ((flags & kTimelinePointerRelease) != 0 || start_ == end_) {
            return flags;
        }
        valid_ = false;
        // Ties go to the end handle.
        dragState_ = selectionDistance(time, start_) < selectionDistance(time, end_) ? 1 : 2;
    }
    if ((flags & (kTimelinePointerRelease | kTimelinePointerMove)) != 0) {
        (dragState_ == 1 ? start_ : end_) = time;
    }
    if ((flags & (kTimelinePointerRelease | kTimelinePointerCancel)) != 0) {
        dragState_ = 0;
        if (!valid_) {
            start_ = end_ = 0;
        }
    }
    lastPointerY_ = y;
    return flags;
}

void UISelectionTimeline::draw(UITimelineCanvas& canvas) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if ((start_ == end_ && dragState_ <= 0) || model() == nullptr) {
        return;
    }
    const UITimelineModel& m = *model();
    const Time64 lo = std::min(start_, end_);
    const Time64 hi = std::max(start_, end_);
    const Time64 vs = canvas.visibleStart();
    const Time64 ve = canvas.visibleEnd();
    canvas.setPixelMode(true);
    float x1;
    float x2;
    if (lo == hi && dragState_ > 0) {
        const float x = m.timeToX(end_, true);
        x1 = x - 5;
        x2 = x + 5;
    } else if (hi >= vs && lo <= ve) {
        x1 = m.timeToX(std::max(lo, vs), true);
        x2 = m.timeToX(std::min(hi, ve), true);
    } else {
        return;
    }
    const bool vertical = canvas.vertical();
    canvas.setColorFrom(band_);
    canvas.drawRect(UITimelineCanvas::pixelToPosition(x1), UITimelineCanvas::pixelToPosition(x2), 0,
                    bandHeight_, true);
    canvas.setColorFrom(handles_);
    if (startHandleIcon_ != 0) {
        canvas.drawIcon(static_cast<int>(startHandleIcon_), UITimelineCanvas::pixelToPosition(x1), 0, 1.0f,
                        15, 0);
    } else {
        canvas.drawRect(UITimelineCanvas::pixelToPosition(x1), UITimelineCanvas::pixelToPosition(x1 + 1), 0,
                        bandHeight_, true);
    }
    if (endHandleIcon_ != 0) {
        canvas.drawIcon(static_cast<int>(endHandleIcon_), UITimelineCanvas::pixelToPosition(x2), 0, 1.0f,
                        vertical ? 7 : 13, 0);
    } else {
        canvas.drawRect(UITimelineCanvas::pixelToPosition(x2 - 1), UITimelineCanvas::pixelToPosition(x2), 0,
                        bandHeight_, true);
    }
    valid_ = x2 - x1 > kSelectionValidPixels;
    if (valid_ && dragState_ > 0 && lo != hi) {
        drawLabel(canvas, dragState_ == 2 ? end_ : start_);
    }
}

void UISelectionTimeline::drawLabel(UITimelineCanvas& canvas, Time64 t) {
    const uint64_t x = UITimelineCanvas::pixelToPosition(model()->timeToX(t, true));
    float y;
    uint32_t anchor;
    if (canvas.vertical()) {
        if (verticalLabelIcon_ == 0) {
            return;
        }
        canvas.drawIcon(static_cast<int>(verticalLabelIcon_), x, bandHeight_ - 10, 1.0f, 6, 0);
        y = bandHeight_ - 10 + 76;
        anchor = 10;
    } else {
        if (horizontalLabelIcon_ == 0) {
            return;
        }
        canvas.drawIcon(static_cast<int>(horizontalLabelIcon_), x, bandHeight_ - 28, 1.0f, 6, 0);
        y = bandHeight_ - 28 + (model()->style() == 1 ? 22.0f : 24.0f);
        anchor = 14;
    }
    canvas.setColorFrom(label_);
    canvas.drawTimeLabel(t, labelPattern_, false, x, 0, y, 0, anchor);
}

} // namespace ui
