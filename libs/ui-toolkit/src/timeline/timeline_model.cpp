#include "ui/timeline/timeline_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ui {

namespace {

constexpr float kTimelineModelSubStep = 7.0f;
constexpr float kTimelineModelRestVelocity = 0.00001f;
constexpr float kTimelineModelChangePixels = 0.25f;

// Truncates toward zero and saturates at the signed 64-bit range.
int64_t timelineModelTruncate(double value) {
    if (!(value == value)) {
        return 0;
    }
    if (value >= 9.2e18) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -9.2e18) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

uint64_t timelineModelSpan(Time64 start, Time64 end) {
    return end > start ? end - start : 0;
}

} // namespace

Time64 timelineAdd(Time64 a, uint64_t b) {
    const Time64 sum = a + b;
    return sum < a ? std::numeric_limits<Time64>::max() : sum;
}

Time64 timelineSub(Time64 a, uint64_t b) {
    return b > a ? 0 : a - b;
}

Time64 timelineOffset(Time64 a, double delta) {
    const int64_t whole = timelineModelTruncate(delta);
    if (whole >= 0) {
        return timelineAdd(a, static_cast<uint64_t>(whole));
    }
    // The magnitude of the most negative value does not fit in int64: negate in unsigned arithmetic.
    return timelineSub(a, uint64_t{0} - static_cast<uint64_t>(whole));
}

// ---- Spring

void UITimelineModel::Spring::step(float dt, float subStep) {
    if (!(dt > 0)) {
        return;
    }
    const float sub = subStep > 0 ? subStep : dt;
    float remaining = dt;
    for (;;) {
        remaining -= sub;
        const float s = remaining < 0 ? sub + remaining : sub;
        distance = target > current ? target - current : current - target;
        const double sign = current > target ? 1.0 : -1.0;
        const double force = static_cast<double>(distance) * -static_cast<double>(stiffness) * sign;
        velocity = static_cast<float>((force - static_cast<double>(velocity) * damping) * s + velocity);
        current = timelineOffset(current, static_cast<double>(velocity) * s);
        if (!(remaining > 0) || !(std::fabs(velocity * s) > kTimelineModelRestVelocity)) {
            return;
        }
    }
}

void UITimelineModel::Spring::settle(Time64 value) {
    target = current = value;
    velocity = 0;
    distance = 0;
}

// ---- Construction

UITimelineModel::UITimelineModel(Time64 centre, uint64_t minutes) {
    // 64-bit product: minutes x 2,700,000 ticks, saturated.
    const uint64_t half = minutes > std::numeric_limits<uint64_t>::max() / kTimelineHalfMinuteTicks
                              ? std::numeric_limits<uint64_t>::max()
                              : minutes * kTimelineHalfMinuteTicks;
    start_.settle(timelineSub(centre, half));
    end_.settle(timelineAdd(centre, half));
    start_.damping = end_.damping = 2.0f * std::sqrt(start_.stiffness);
    previousStart_ = start_.current;
    previousEnd_ = end_.current;
    setPlayhead(centre);
    viewWidth_ = 800;
    viewHeight_ = 600;
    setInsets(0, 0, 0, 0);
    setInsets(0, 0, 0, 0);
    rows_.reserve(16);
}

UITimelineModel::~UITimelineModel() {
    releaseItemResources();
    removeAllItems();
}

// ---- Items

bool UITimelineModel::addItem(UITimelineItem* item, int row, int order) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (item == nullptr || item->model_ != nullptr) {
        return false;
    }
    item->model_ = this;
    item->setStyle(style_);
    item->row_ = row;
    item->order_ = order;
    const auto place = std::find_if(items_.begin(), items_.end(), [&](const UITimelineItem* other) {
        return other->row_ > row || (other->row_ == row && other->order_ >= order);
    });
    items_.insert(place, item);
    for (UITimelineItem* each : items_) {
        each->index_ = -1;
    }
    item->onAttached(*this);
    if (rows_.size() < items_.size()) {
        rows_.reserve(items_.size() * 2);
    }
    reindex();
    return true;
}

void UITimelineModel::reindex() {
    rows_.resize(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        items_[i]->index_ = static_cast<int>(i);
        rows_[i] = RowEntry{};
        rows_[i].item = items_[i];
    }
}

UITimelineItem* UITimelineModel::itemAtIndex(int index) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return index >= 0 && static_cast<size_t>(index) < rows_.size() ? rows_[index].item : nullptr;
}

bool UITimelineModel::removeItem(UITimelineItem* item) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const auto it = std::find(items_.begin(), items_.end(), item);
    if (item == nullptr || item->model_ != this || it == items_.end()) {
        return false;
    }
    const size_t index = static_cast<size_t>(it - items_.begin());
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    items_.erase(it);
    for (size_t i = index; i < items_.size(); ++i) {
        items_[i]->index_ = static_cast<int>(i);
    }
    item->model_ = nullptr;
    item->index_ = -1;
    if (canvas_ != nullptr) {
        item->releaseResources(*canvas_);
    }
    item->onDetached(*this);
    if (items_.empty()) {
        purgeCanvasLabels();
    }
    return true;
}

size_t UITimelineModel::removeAllItems() {
    KV_ASSERT_OWNER_THREAD(thread_);
    const size_t count = items_.size();
    if (count == 0) {
        return 0;
    }
    const std::vector<UITimelineItem*> former = std::move(items_);
    items_.clear();
    for (UITimelineItem* item : former) {
        item->model_ = nullptr;
        item->index_ = -1;
        if (canvas_ != nullptr) {
            item->releaseResources(*canvas_);
        }
        item->onDetached(*this);
    }
    rows_.clear();
    rows_.shrink_to_fit();
    purgeCanvasLabels();
    return count;
}

void UITimelineModel::releaseItemResources() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (canvas_ == nullptr) {
        return;
    }
    for (UITimelineItem* item : items_) {
        item->releaseResources(*canvas_);
    }
}

void UITimelineModel::purgeCanvasLabels() {
    if (canvas_ != nullptr) {
        canvas_->purgeLabels();
    }
}

// ---- Wiring

void UITimelineModel::attachCanvas(UITimelineCanvas* canvas) {
    KV_ASSERT_OWNER_THREAD(thread_);
    canvas_ = canvas;
    if (canvas_ == nullptr) {
        return;
    }
    canvas_->setModel(this);
    canvas_->setStyle(style_);
    canvas_->setOrientationTransform(orientation_, viewWidth_, viewHeight_);
    bounds_ = canvas_->inverseTransform().mapRect(layout_);
    axisLength_ = bounds_.x1 - bounds_.x0;
}

void UITimelineModel::setOrientation(int orientation) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (orientation == orientation_) {
        return;
    }
    orientation_ = orientation;
    setViewSize(viewWidth_, viewHeight_);
    purgeCanvasLabels();
    if (canvas_ != nullptr) {
        canvas_->setStyle(style_);
    }
    for (UITimelineItem* item : items_) {
        item->setStyle(style_);
    }
}

void UITimelineModel::setTimelineStyle(int style) {
    KV_ASSERT_OWNER_THREAD(thread_);
    style_ = style;
    purgeCanvasLabels();
    if (canvas_ != nullptr) {
        canvas_->setStyle(style);
    }
    for (UITimelineItem* item : items_) {
        item->setStyle(style);
    }
}

void UITimelineModel::setTimeLimits(Time64 earliest, Time64 latest) {
    KV_ASSERT_OWNER_THREAD(thread_);
    earliest_ = std::min(earliest, latest);
    latest_ = std::max(earliest, latest);
}

// ---- Geometry

void UITimelineModel::setInsets(float left, float top, float right, float bottom) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UITimelineRect old = bounds_;
    const float oldLength = axisLength_;
    layout_ = {left, top, viewWidth_ - right, viewHeight_ - bottom};
    if (canvas_ != nullptr) {
        // The layout rectangle is in view coordinates; the rows are laid out along the time axis, so the
        // bounds are the layout brought back through the orientation (view to row coordinates).
        canvas_->setOrientationTransform(orientation_, viewWidth_, viewHeight_);
        bounds_ = canvas_->inverseTransform().mapRect(layout_);
    } else {
        bounds_ = layout_;
    }
    axisLength_ = bounds_.x1 - bounds_.x0;
    if (oldLength > 0) {
        // Keep the time per pixel: the ends move with the edges of the row area.
        const double span = static_cast<double>(timelineModelSpan(start_.current, end_.current));
        const double startShift = -static_cast<double>(old.x0 - bounds_.x0) / oldLength * span;
        const double endShift = -static_cast<double>(old.x1 - bounds_.x1) / oldLength * span;
        start_.target = timelineOffset(start_.target, startShift);
        start_.current = timelineOffset(start_.current, startShift);
        end_.target = timelineOffset(end_.target, endShift);
        end_.current = timelineOffset(end_.current, endShift);
        clampRange(start_.current, end_.current);
    }
}

void UITimelineModel::setViewSize(float width, float height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const float right = viewWidth_ - layout_.x1;
    const float bottom = viewHeight_ - layout_.y1;
    const float oldHeight = viewHeight_;
    viewWidth_ = width;
    viewHeight_ = height;
    setInsets(layout_.x0, layout_.y0, right, bottom);
    if ((edgeFlags_ & kTimelineEdgeAbove) != 0) {
        const float e = oldHeight - height;
        if (((edgeFlags_ & kTimelineEdgeBelow) != 0 && e > 0) || e < 0) {
            const float before = scrollOffset_;
            scrollOffset_ -= e;
            if (scrollOffset_ > 0 && before <= 0) {
                scrollOffset_ = 0;
            }
        }
    }
}

void UITimelineModel::setViewSizeIfChanged(float width, float height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (width != viewWidth_ || height != viewHeight_) {
        setViewSize(width, height);
    }
}

// ---- Range

bool UITimelineModel::outsideLimits(Time64 start, Time64 end) const {
    return start > latest_ || end < earliest_;
}

void UITimelineModel::clampRange(Time64 start, Time64 end) {
    uint64_t span = timelineModelSpan(start, end);
    if (span > maximumSpan_) {
        const uint64_t inward = (span - maximumSpan_) / 2;
        start = timelineAdd(start, inward);
        span = maximumSpan_;
        end = timelineAdd(start, span);
    } else if (span < minimumSpan_) {
        const uint64_t outward = (minimumSpan_ - span) / 2;
        start = timelineSub(start, outward);
        span = minimumSpan_;
        end = timelineAdd(start, span);
    }
    const uint64_t margin = span / 4;
    if (start > timelineSub(latest_, margin)) {
        start = timelineSub(latest_, margin);
        end = timelineAdd(start, span);
    }
    if (end < timelineAdd(earliest_, margin)) {
        end = timelineAdd(earliest_, margin);
        start = timelineSub(end, span);
        end = timelineAdd(start, span);
    }
    start_.target = start;
    end_.target = end;
}

void UITimelineModel::applyRange(Time64 start, Time64 end, bool immediate) {
    if (immediate) {
        start_.settle(start);
        end_.settle(end);
        lastFrameTime_ = 0;
    } else {
        start_.target = start;
        end_.target = end;
    }
}

int UITimelineModel::requestRange(Time64 start, Time64 end, uint32_t kind, bool immediate) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const uint64_t span = timelineModelSpan(start, end);
    if (kind != kTimelineRangeEarlier && kind != kTimelineRangeLater) {
        if ((span >= maximumSpan_ && kind != kTimelineRangeNarrowed) ||
            (span <= minimumSpan_ && kind != kTimelineRangeWidened)) {
            return kRefused;
        }
    }
    if (end <= start) {
        return kEmpty;
    }
    if ((start > latest_ && kind != kTimelineRangeEarlier) ||
        (end < earliest_ && kind != kTimelineRangeLater)) {
        if (kind == kTimelineRangeSet || !immediate) {
            clampRange(start, end);
        }
        return kClamped;
    }
    applyRange(start, end, immediate);
    return kApplied;
}

int UITimelineModel::setVisibleRange(Time64 start, Time64 end, bool immediate) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const uint64_t span = timelineModelSpan(start, end);
    if (span >= maximumSpan_ || span <= minimumSpan_) {
        return kRefused;
    }
    if (end <= start) {
        return kEmpty;
    }
    if (outsideLimits(start, end)) {
        clampRange(start, end);
        return kClamped;
    }
    applyRange(start, end, immediate);
    return kApplied;
}

void UITimelineModel::setPlayhead(Time64 t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    playhead_ = t;
    if (!followPlayhead_) {
        return;
    }
    Time64 start;
    uint64_t span;
    if (lens_ == 0) {
        if (start_.target < t && t < end_.target) {
            return;
        }
        span = timelineModelSpan(start_.current, end_.current);
        const double share = t < end_.target ? 0.9 : 0.1;
        start = timelineSub(t, static_cast<uint64_t>(static_cast<double>(span) * share));
    } else {
        if (t == 0) {
            return;
        }
        const uint64_t half = timelineModelSpan(start_.target, end_.target) / 2;
        start = timelineSub(t, half);
        span = 2 * half;
    }
    const Time64 end = start + span;
    if (span >= maximumSpan_ || span <= minimumSpan_ || end <= start) {
        return;
    }
    if (outsideLimits(start, end)) {
        clampRange(start, end);
    } else {
        start_.target = start;
        end_.target = end;
    }
}

Time64 UITimelineModel::xToTime(float x) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!(axisLength_ > 0)) {
        return start_.current;
    }
    const double span = static_cast<double>(timelineModelSpan(start_.current, end_.current));
    return timelineOffset(start_.current, lensMap(x - bounds_.x0, true, lens_) * span / axisLength_);
}

void UITimelineModel::setPlayheadAtX(float x) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setPlayhead(xToTime(x));
}

void UITimelineModel::centreOn(Time64 t, uint64_t minutes, bool immediate) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (t == 0) {
        return;
    }
    uint64_t half;
    if (minutes == 0) {
        half = timelineModelSpan(start_.target, end_.target) / 2;
    } else if (minutes > std::numeric_limits<uint64_t>::max() / kTimelineHalfMinuteTicks) {
        half = std::numeric_limits<uint64_t>::max();
    } else {
        half = minutes * kTimelineHalfMinuteTicks;
    }
    // Near either end of the time scale the window is shifted instead of wrapped.
    Time64 start = timelineSub(t, half);
    Time64 end = timelineAdd(start, 2 * std::min(half, std::numeric_limits<uint64_t>::max() / 2));
    if (end == std::numeric_limits<Time64>::max()) {
        start = timelineSub(end, 2 * std::min(half, std::numeric_limits<uint64_t>::max() / 2));
    }
    setVisibleRange(start, end, immediate);
}

void UITimelineModel::centreOnPlayhead(uint64_t minutes, bool immediate) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (playhead_ == 0) {
        return;
    }
    centreOn(playhead_, minutes, immediate);
}

void UITimelineModel::stopAnimation() {
    KV_ASSERT_OWNER_THREAD(thread_);
    const Time64 start = start_.current;
    const Time64 end = end_.current;
    const uint64_t span = timelineModelSpan(start, end);
    if (span >= maximumSpan_ || span <= minimumSpan_ || end <= start) {
        return;
    }
    if (outsideLimits(start, end)) {
        clampRange(start, end);
        return;
    }
    applyRange(start, end, true);
}

uint64_t UITimelineModel::scrollByPixels(float dx, bool immediate) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!(axisLength_ > 0)) {
        return 0;
    }
    const double span = static_cast<double>(timelineModelSpan(start_.current, end_.current));
    const uint64_t ticks = static_cast<uint64_t>(timelineModelTruncate(std::fabs(dx) / axisLength_ * span));
    if (ticks == 0 && !immediate) {
        return 0;
    }
    scrollByTime(ticks, dx > 0 ? 1 : -1, immediate);
    return ticks;
}

void UITimelineModel::scrollByTime(uint64_t ticks, int direction, bool immediate) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (ticks == 0 && !immediate) {
        return;
    }
    const Time64 start = immediate ? start_.current : start_.target;
    const Time64 end = immediate ? end_.current : end_.target;
    // The window stops at the ends of the time scale instead of wrapping around.
    if (direction >= 0) {
        ticks = std::min(ticks, std::numeric_limits<Time64>::max() - std::max(start, end));
        requestRange(start + ticks, end + ticks, kTimelineRangeLater, immediate);
    } else {
        ticks = std::min(ticks, std::min(start, end));
        requestRange(start - ticks, end - ticks, kTimelineRangeEarlier, immediate);
    }
}

void UITimelineModel::zoomAt(float x, float factor, bool immediate) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!(factor > -1 && factor < 1) || factor == 0 || !(axisLength_ > 0)) {
        return;
    }
    const double w = (x - bounds_.x0) / axisLength_;
    const double d = static_cast<double>(timelineModelSpan(start_.current, end_.current)) * factor;
    const Time64 newEnd = timelineOffset(end_.current, (1 - w) * d);
    const Time64 newStart = timelineOffset(start_.current, -w * d);
    const int result = requestRange(newStart, newEnd,
                                    factor > 0 ? kTimelineRangeWidened : kTimelineRangeNarrowed, immediate);
    if (result != kEmpty) {
        return;
    }
    start_.target = newStart <= start_.current ? newStart : 0;
    end_.target = newEnd > end_.current ? newEnd : std::numeric_limits<Time64>::max();
    if (immediate) {
        start_.settle(start_.target);
        end_.settle(end_.target);
    }
}

void UITimelineModel::pinch(float x1, float dx1, float x2, float dx2) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (dx1 == 0 && dx2 == 0) {
        return;
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(dx1, dx2);
    }
    // The times under the fingers (x the positions after the movement) stay under them: fingers moving
    // apart narrow the window, closing ones widen it.
    float pivot;
    float factor;
    if (dx2 == 0) {
        pivot = x2;
        factor = -dx1 / (x1 - x2);
    } else {
        const float q = dx2 / (dx2 - dx1);
        pivot = x1 + (1 - q) * (x2 - x1);
        factor = -dx2 / (x2 - pivot);
    }
    if (!(factor > -1 && factor < 1) || factor == 0) {
        return;
    }
    zoomAt(pivot, factor, true);
}

bool UITimelineModel::scrollVertical(float dy, bool fromIndicator) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (fromIndicator) {
        const float visible = bounds_.y1 - bounds_.y0 - fixedHeight_;
        if (!(visible > 0)) {
            return false;
        }
        dy = -dy * scrollContentHeight_ * rowScale_ / visible;
    }
    if (((edgeFlags_ & kTimelineEdgeBelow) != 0 && dy > 0) ||
        ((edgeFlags_ & kTimelineEdgeAbove) != 0 && dy < 0)) {
        const float before = scrollOffset_;
        scrollOffset_ -= dy;
        if (scrollOffset_ > 0 && before <= 0) {
            scrollOffset_ = 0;
        }
        return true;
    }
    return false;
}

// ---- Mapping

float UITimelineModel::timeToX(Time64 t, bool clamp) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (clamp) {
        if (t < start_.current) {
            return bounds_.x0 - 1;
        }
        if (t > end_.current) {
            return bounds_.x1 + 1;
        }
    }
    const uint64_t difference = t - start_.current;
    const bool fits = t >= start_.current
                          ? difference <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                          : start_.current - t <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (!fits) {
        return 0;
    }
    const double span = static_cast<double>(timelineModelSpan(start_.current, end_.current));
    if (!(span > 0)) {
        return bounds_.x0;
    }
    const double signedDifference = t >= start_.current ? static_cast<double>(t - start_.current)
                                                        : -static_cast<double>(start_.current - t);
    return bounds_.x0 + lensMap(static_cast<float>(signedDifference / span * axisLength_), false, lens_);
}

float UITimelineModel::lensMap(float d, bool inverse, float strength) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (strength == 0) {
        return d;
    }
    const double k = strength * 0.001;
    const double half = axisLength_ * 0.5;
    const double e = std::log(k * half + 1);
    const double a = d - half;
    if (std::fabs(a) > half || !(e > 0)) {
        return d;
    }
    double f;
    if (!inverse) {
        f = std::log(std::fabs(a) * k + 1) * (half / e);
    } else {
        f = (std::exp(std::fabs(a) / (half / e)) - 1) / k;
    }
    return static_cast<float>((a < 0 ? -f : f) + half);
}

float UITimelineModel::edgeSpeed(bool average, float dt) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const float f = dt > 0 ? dt : lastFrameTime_;
    const double span = static_cast<double>(timelineModelSpan(start_.current, end_.current));
    if (!(span > 0)) {
        return 0;
    }
    const double p = (bounds_.x1 - bounds_.x0) * f / span;
    const double s1 = p * start_.velocity;
    const double s2 = p * end_.velocity;
    return static_cast<float>(average ? (s1 + s2) * 0.5 : std::fabs(std::max(s1, s2)));
}

float UITimelineModel::flingDistance(float velocity) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return velocity * start_.damping / start_.stiffness;
}

// ---- Input and frames

void UITimelineModel::pointerEvent(float x, float y, uint32_t flags, uint32_t mode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if ((mode & 2) != 0 && canvas_ != nullptr) {
        float mx;
        float my;
        canvas_->inverseTransform().apply(x, y, mx, my);
        x = mx;
        y = my;
    }
    pointerX_ = x;
    pointerY_ = y;
    pendingPointer_ |= flags;
    if ((mode & 1) != 0 && (flags & kTimelinePointerMove) == 0 &&
        (x < bounds_.x0 || x > bounds_.x1 || y < bounds_.y0 || y > bounds_.y1)) {
        pendingPointer_ |= kTimelinePointerCancel;
    }
}

void UITimelineModel::layoutRows() {
    const Time64 pointerTime = xToTime(pointerX_);
    const float pointerY = pointerY_ - bounds_.y0;
    edgeFlags_ = scrollOffset_ > 0 ? kTimelineEdgeBelow : 0;
    fixedHeight_ = 0;
    bool inFixed = true;
    int currentRow = -1;
    float y = 0;
    float rowTop = 0;
    float rowMaximum = 0;
    const float h = bounds_.y1 - bounds_.y0;
    for (UITimelineItem* item : items_) {
        RowEntry& entry = rows_[static_cast<size_t>(item->index_)];
        entry.visible = item->visible_;
        if (!item->visible_) {
            continue;
        }
        if (item->row_ != currentRow) {
            if (item->row_ > 0) {
                y += rowSpacing_ * rowScale_;
                scrollContentHeight_ += rowSpacing_ + rowMaximum;
            }
            if (item->row_ > fixedRowLimit_ && inFixed) {
                fixedHeight_ = y;
                inFixed = false;
                y += scrollOffset_;
                scrollContentHeight_ = 0;
            }
            rowTop = y;
            rowMaximum = 0;
            currentRow = item->row_;
        }
        rowMaximum = std::max(rowMaximum, item->getHeight());
        y = rowMaximum * (inFixed ? 1.0f : rowScale_) + rowTop;
        if (pendingPointer_ != 0) {
            const bool outside = std::max(rowTop, fixedHeight_) > pointerY || pointerY > std::min(y, h);
            pendingPointer_ =
                item->handlePointer(pointerTime, (pointerY - rowTop) / rowScale_, pendingPointer_, outside);
        }
        entry.drawn = true;
        if (y > h) {
            edgeFlags_ |= kTimelineEdgeBelow;
            if (rowTop > h) {
                entry.drawn = false;
            }
        }
        if (fixedHeight_ > rowTop) {
            edgeFlags_ |= kTimelineEdgeAbove;
            if (fixedHeight_ > y) {
                entry.drawn = false;
            }
        }
        entry.y = rowTop + bounds_.y0;
        entry.scale = inFixed ? 1.0f : rowScale_;
        entry.fixed = inFixed;
        entry.item = item;
    }
    if (inFixed) {
        fixedHeight_ = y;
    }
    if (currentRow > fixedRowLimit_) {
        scrollContentHeight_ += rowMaximum;
    } else {
        scrollContentHeight_ = 0;
    }
    pendingPointer_ = 0;
}

void UITimelineModel::drawFrame() {
    canvas_->beginFrame();
    bool first = true;
    bool previousFixed = false;
    uint32_t animating = 0;
    for (RowEntry& entry : rows_) {
        if (!entry.visible) {
            continue;
        }
        if (first || (entry.fixed != previousFixed && edgeFlags_ != 0)) {
            UITimelineRect clip = bounds_;
            if (!entry.fixed && edgeFlags_ != 0) {
                clip.y0 += fixedHeight_;
            }
            canvas_->setRowClip(clip);
        }
        first = false;
        previousFixed = entry.fixed;
        if (entry.drawn) {
            canvas_->drawItem(entry.y, entry.scale, entry.item);
        }
        if (entry.item->isAnimating()) {
            animating = kTimelineItemsAnimating;
        }
    }
    canvas_->endFrame();
    lastAnimating_ = animating;
    if (renderer_ == nullptr) {
        return;
    }
    canvas_->drawItem(0, 1.0f, nullptr);
    renderer_->drawOverlay(*this);
    if (edgeFlags_ != 0 && scrollContentHeight_ > 0 && rowScale_ > 0) {
        const float h = (bounds_.y1 - bounds_.y0) - fixedHeight_;
        const float thumbStart =
            bounds_.y0 - (scrollOffset_ / scrollContentHeight_ / rowScale_) * h + fixedHeight_;
        const float thumbLength = h / (rowScale_ * scrollContentHeight_) * h;
        renderer_->drawScrollIndicator(edgeFlags_, thumbStart, thumbLength, *this);
    }
}

uint32_t UITimelineModel::changeFlags(float dt, bool reportCurrent) {
    const Time64 start = reportCurrent ? start_.current : start_.target;
    const Time64 end = reportCurrent ? end_.current : end_.target;
    uint32_t flags = 0;
    const float f = dt > 0 ? dt : lastFrameTime_;
    const double span = static_cast<double>(timelineModelSpan(start_.current, end_.current));
    const double p = span > 0 ? (bounds_.x1 - bounds_.x0) * f / span : 0;
    const double speed = std::fabs(std::max(p * start_.velocity, p * end_.velocity));
    if (speed > kTimelineModelChangePixels || lastFrameTime_ == 0) {
        if (start > previousStart_) {
            flags |= end < previousEnd_ ? kTimelineRangeNarrowed : kTimelineRangeLater;
        } else if (start < previousStart_) {
            flags |= end > previousEnd_ ? kTimelineRangeWidened : kTimelineRangeEarlier;
        }
    }
    lastFrameTime_ = dt;
    previousStart_ = start;
    previousEnd_ = end;
    return flags;
}

uint32_t UITimelineModel::updateFrame(float dt, bool reportCurrent) {
    KV_ASSERT_OWNER_THREAD(thread_);
    start_.step(dt, kTimelineModelSubStep);
    end_.step(dt, kTimelineModelSubStep);
    const uint64_t targetSpan = timelineModelSpan(start_.target, end_.target);
    if (targetSpan < maximumSpan_ && targetSpan > minimumSpan_ && start_.target < end_.target &&
        outsideLimits(start_.target, end_.target)) {
        clampRange(start_.target, end_.target);
    }
    lastAnimating_ = 0;
    if (enabled_) {
        if (canvas_ != nullptr) {
            canvas_->advanceFrame(dt);
        }
        layoutRows();
        if (renderer_ != nullptr) {
            renderer_->drawBackground(layout_);
        }
        if (canvas_ != nullptr) {
            drawFrame();
        }
    }
    return changeFlags(dt, reportCurrent) | lastAnimating_;
}

} // namespace ui
