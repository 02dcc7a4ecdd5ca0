#include "timeline/timeline_view.h"

#include "sys/clock.h"
#include "ui/animation.h"
#include "ui/date_format.h"
#include "ui/font_styles.h"
#include "ui/long_press_gesture_recognizer.h"
#include "ui/style.h"
#include "ui/text_context.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr int kTimelineViewMinutes = 60;
constexpr float kTimelineViewWheelFactor = -1.9f;
constexpr uint32_t kTimelineViewLabelIconVertical = 3;
constexpr uint32_t kTimelineViewLabelIconHorizontal = 2;
// Zoom buttons: the visibility they fade out to and jump to when fully shown (so they stay a while), the
// fade per frame unit, the zoom factor range per frame while held.
constexpr float kTimelineViewButtonsHidden = -0.8f;
constexpr float kTimelineViewButtonsShownHold = 20.3f;
constexpr float kTimelineViewButtonsFade = 0.05f;
constexpr float kTimelineViewZoomStepMin = 0.1f;
constexpr float kTimelineViewZoomStepMax = 0.5f;
constexpr uint32_t kTimelineViewButtonActiveStyle = 23;
// A fling: moves of at least this many pixels count, and a release glides on when the moves were faster than
// this many pixels per scaled time unit.
constexpr float kTimelineViewFlingStep = 10;
constexpr float kTimelineViewFlingSpeed = 2;

bool timelineViewInside(const UIRect& rect, math::vec2 point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// Major scale steps shown at least: fewer along the short side of a horizontal strip.
constexpr int kTimelineViewStepsHorizontal = 2;
constexpr int kTimelineViewStepsVertical = 5;
constexpr float kTimelineViewCardWidth = 90;
constexpr float kTimelineViewCardHeight = 62;

bool timelineViewHorizontal(int orientation) {
    return (orientation & 0xF) == 0 || (orientation & 0xF) == 3;
}

UITimelineColour timelineViewColour(const UIColor& colour, float alpha = 1) {
    return {colour.a * alpha, colour.r, colour.g, colour.b};
}

UITimelineColour timelineViewStyleColour(uint32_t style, float alpha = 1) {
    return timelineViewColour(UIStyle::getColor(style), alpha);
}

} // namespace

std::shared_ptr<UITimelineView> UITimelineView::create(math::vec2 position, UISize size, UITextContext* text,
                                                       UIGestureEnvironment gestures) {
    auto view = std::make_shared<UITimelineView>(position, size, text, std::move(gestures));
    view->setIdentifier("timeli0-1#D2DTimelineView");
    return view;
}

UITimelineView::UITimelineView(math::vec2 position, UISize size, UITextContext* text,
                               UIGestureEnvironment gestures)
    : UITimeline(position, size), renderer_(text) {
    model_.setRenderer(&renderer_);
    model_.attachCanvas(&canvas_);
    model_.setViewSize(size.width, size.height);
    model_.addItem(&scale_, 0, 999);
    model_.addItem(&selection_, 0, 1000);
    selection_.setLabelIcons(kTimelineViewLabelIconVertical, kTimelineViewLabelIconHorizontal);
    visualizer_.attach(&model_, 1);
    model_.setPlayhead(currentTime64(true));
    model_.centreOnPlayhead(kTimelineViewMinutes, true);
    setReceivesRawPointerEvents(true);
    attachLongPress(std::move(gestures));
    zoomButtons_[0].kind = Gesture::ZoomingOut;
    zoomButtons_[0].label = u"-";
    zoomButtons_[1].kind = Gesture::ZoomingIn;
    zoomButtons_[1].label = u"+";
    setColorScheme(0);
    orientationChanged();
}

UITimelineView::~UITimelineView() {
    visualizer_.removeAllProviders();
    visualizer_.clearThumbnails();
    model_.removeAllItems();
    canvas_.discardBatches();
}

void UITimelineView::releaseGraphicsResources() {
    visualizer_.clearThumbnails();
    model_.releaseItemResources();
    // Performs the releases the batches still hold and empties the canvas's label cache.
    canvas_.discardBatches();
    renderer_.purgeLabels();
    renderer_.trimLayouts(true);
    initialised_ = false;
}

void UITimelineView::setMinimalPlayhead(bool minimal) {
    renderer_.setMinimalPlayhead(minimal);
    setNeedsDisplay(false);
}

void UITimelineView::setColorScheme(int kind) {
    colorScheme_ = kind;
    const UITimelineColour scaleDark = timelineViewStyleColour(27);
    const UITimelineColour scaleLight = timelineViewStyleColour(28);
    if (kind == 2) {
        renderer_.setBackground(UIStyle::getColor(6));
        selection_.setColours(timelineViewStyleColour(30, 0.33f), timelineViewStyleColour(18),
                              timelineViewStyleColour(18));
        scale_.setColours(timelineViewStyleColour(0), scaleDark, timelineViewStyleColour(0), scaleDark);
    } else {
        renderer_.setBackground(UIStyle::getColor(18));
        selection_.setColours(timelineViewStyleColour(30, 0.33f), timelineViewStyleColour(30),
                              timelineViewStyleColour(18));
        scale_.setColours(scaleDark, scaleLight, scaleDark, scaleLight);
    }
    if (kind == 0 || kind == 2) {
        model_.setTimelineStyle(0);
        if (model_.orientation() != 0) {
            model_.setOrientation(2);
            selection_.setSelectionMode(1);
        }
    } else if (kind == 1) {
        model_.setTimelineStyle(1);
        if (model_.orientation() != 1) {
            model_.setOrientation(0);
            selection_.setSelectionMode(0);
        }
    } else if (kind == 3) {
        model_.setTimelineStyle(0);
        renderer_.setBackground(UIStyle::getCorporateColor(UICorporateColor::DarkGray));
        model_.setOrientation(0);
        const UITimelineColour slate{1, 82 / 255.0f, 95 / 255.0f, 107 / 255.0f};
        const UITimelineColour black{1, 0, 0, 0};
        scale_.setColours(slate, black, slate, black);
    }
    orientationChanged();
}

void UITimelineView::setLayoutKind(int kind) {
    static constexpr int kOrientations[4] = {2, 3, 0, 1};
    if (kind < 0 || kind > 3 || kOrientations[kind] == model_.orientation()) {
        return;
    }
    model_.setOrientation(kOrientations[kind]);
    orientationChanged();
}

void UITimelineView::setContentInsets(const UIInsets& insets) {
    model_.setInsets(insets.left, insets.top, insets.right, insets.bottom);
    setNeedsDisplay(false);
}

void UITimelineView::orientationChanged() {
    scale_.setMinimumSteps(timelineViewHorizontal(model_.orientation()) ? kTimelineViewStepsHorizontal
                                                                        : kTimelineViewStepsVertical);
    layoutZoomButtons();
    setNeedsLayout(false);
    setNeedsDisplay(false);
}

void UITimelineView::setFollowPause(float seconds) {
    followPause_ = seconds * kTimeScale;
    if (!model_.followPlayhead() && followPause_ == 0) {
        model_.centreOnPlayhead(0, false);
    }
    setNeedsDisplay(false);
}

void UITimelineView::setPlayheadTime(Time64 time, int reveal) {
    if (gesture_ != Gesture::None || time == model_.playhead()) {
        return;
    }
    model_.setPlayhead(time);
    setNeedsDisplay(false);
    if (reveal < 0) {
        return;
    }
    revealPlayhead(reveal == 0);
}

void UITimelineView::revealPlayhead(bool onlyWhenOutside) {
    const Time64 playhead = model_.playhead();
    const bool visible = playhead > model_.visibleStart() && playhead < model_.visibleEnd();
    if (onlyWhenOutside && visible) {
        return;
    }
    if (playhead != 0) {
        model_.centreOnPlayhead(0, false);
    } else {
        followPause_ = -1;
        model_.stopAnimation();
    }
    setNeedsDisplay(false);
}

void UITimelineView::revealTime(Time64 time, bool onlyWhenOutside) {
    const bool visible = time > model_.visibleStart() && time < model_.visibleEnd();
    if (onlyWhenOutside && visible) {
        return;
    }
    if (time != 0) {
        model_.centreOn(time, 0, true);
    }
    setNeedsDisplay(false);
}

bool UITimelineView::setVisibleSpan(uint64_t span, bool keepPlayhead, bool animated) {
    const Time64 a = model_.visibleStart(false);
    const Time64 b = model_.visibleEnd(false);
    if (b <= a || span == 0) {
        return false;
    }
    const double r = static_cast<double>(b - a);
    const double n = static_cast<double>(span);
    const Time64 p = model_.playhead();
    double u = 0.5;
    if (p > a && p < b) {
        u = static_cast<double>(p - a) / r;
        if (keepPlayhead && n < r) {
            const double m = static_cast<double>(a) + r / 2;
            const double pd = static_cast<double>(p);
            u = pd >= m ? u / std::max(1e-9, 1 - (pd - m) / (r / 2)) : u * (1 - (m - pd) / (r / 2));
            u = std::clamp(u, 0.0, 1.0);
        }
    }
    const Time64 start = timelineOffset(a, -(n - r) * u);
    const Time64 end = timelineOffset(b, (n - r) * (1 - u));
    const int result = model_.setVisibleRange(start, end, !animated);
    // A refused or empty range leaves the picture as it is.
    if (result == UITimelineModel::kApplied || result == UITimelineModel::kClamped) {
        setNeedsDisplay(false);
    }
    return result == UITimelineModel::kApplied;
}

void UITimelineView::setSelection(Time64 start, Time64 end, uint64_t margin) {
    selection_.setSelection(start, end);
    if (margin != 0) {
        model_.setVisibleRange(timelineSub(std::min(start, end), margin),
                               timelineAdd(std::max(start, end), margin), false);
        followPause_ = -1;
    }
    setNeedsDisplay(false);
}

std::pair<Time64, Time64> UITimelineView::getSelection() const {
    return {selection_.selectionStart(true), selection_.selectionEnd(true)};
}

void UITimelineView::showRange(Time64 start, Time64 end) {
    model_.setVisibleRange(start, end, false);
    setNeedsDisplay(false);
}

void UITimelineView::beginSelection(math::vec2 windowPoint) {
    if (!down_ || gesture_ != Gesture::None) {
        return;
    }
    const math::vec2 point = toRows(windowPoint);
    model_.stopAnimation();
    gesture_ = Gesture::Selecting;
    model_.pointerEvent(point.x, point.y, kTimelinePointerSelecting | kTimelinePointerPress, 1);
    last_ = point;
    setNeedsDisplay(false);
}

void UITimelineView::attachLongPress(UIGestureEnvironment environment) {
    auto press = std::make_shared<UILongPressGestureRecognizer>(
        [this](UIEventRecognizer*, const UIEvent& event) { beginSelection(event.firstPointer().position()); },
        std::move(environment));
    // The recogniser only watches: the view handles the press itself (taps, pans, drags), and a held press
    // goes on as the selection's drag, so it must neither take the events nor cancel the view's press.
    press->setConsumesEvents(false);
    press->setCancelsViewPointer(false);
    addEventRecognizer(press);
}

bool UITimelineView::onPlayheadMarker(math::vec2 point) const {
    const UITimelineRect& marker = renderer_.playheadMarker();
    return marker.x1 > marker.x0 && point.x >= marker.x0 && point.x < marker.x1 && point.y >= marker.y0 &&
           point.y < marker.y1;
}

math::vec2 UITimelineView::local(const UIEvent& event) const {
    return toRows(event.firstPointer().position());
}

math::vec2 UITimelineView::toRows(math::vec2 windowPoint) const {
    const math::vec2 point = convertFromWindow(windowPoint);
    math::vec2 rows{};
    canvas_.inverseTransform().apply(point.x, point.y, rows.x, rows.y);
    return rows;
}

void UITimelineView::prepareRenderer(UIDrawContext& context) {
    if (&context != lastContext_) {
        renderer_.dropFont();
        lastContext_ = &context;
    }
    renderer_.setDrawContext(&context);
    // Loads a font when there is none, or when the timeline style asked for another size.
    renderer_.loadFont(renderer_.fontSize());
    if (!initialised_) {
        visualizer_.setCardSize(0, 0);
        renderer_.reloadFonts();
        visualizer_.setCardSize(kTimelineViewCardWidth, kTimelineViewCardHeight);
        initialised_ = true;
    }
}

void UITimelineView::onDraw(UIDrawContext& context) {
    prepareRenderer(context);
    const UISize size = getSize();
    model_.setViewSizeIfChanged(size.width, size.height);
    renderer_.setViewBounds(UIRect{0, 0, size.height, size.width});
    const float f = context.getFrameTime() * kTimeScale;
    if (stepZoomButtons(f)) {
        setNeedsDisplay(false);
    }
    const uint32_t flags = model_.updateFrame(f, true);
    // Labels whose layouts did not fit into this frame's budget are laid out in the next one.
    if (flags != 0 || renderer_.layoutsCreatedThisFrame() >= UITimelineRenderer::kLayoutsPerFrame) {
        setNeedsDisplay(false);
    }
    if (delegate_ != nullptr && flags != 0 && flags != kTimelineItemsAnimating) {
        if ((flags & (kTimelineRangeNarrowed | kTimelineRangeWidened)) != 0) {
            delegate_->onZoomChanged(*this, model_.visibleEnd() - model_.visibleStart());
        }
        delegate_->onVisibleRangeChanged(*this, model_.visibleStart(), model_.visibleEnd());
    }
    const auto selection = getSelection();
    const bool selectionChanged =
        selection.first != lastSelectionStart_ || selection.second != lastSelectionEnd_;
    if (selectionChanged) {
        lastSelectionStart_ = selection.first;
        lastSelectionEnd_ = selection.second;
        if (delegate_ != nullptr && flags == 0) {
            delegate_->onSelectionChanged(*this, selection.first, selection.second);
        }
    }
    uint32_t visualiserFlags = 0;
    if ((flags & ~kTimelineItemsAnimating) != 0) {
        visualiserFlags |= UITimelineEventVisualizer::kRangeChanged;
    }
    if (selectionChanged) {
        visualiserFlags |= UITimelineEventVisualizer::kSelectionChanged;
    }
    if (playheadMoved_) {
        visualiserFlags |= UITimelineEventVisualizer::kPlayheadMovedByUser;
        playheadMoved_ = false;
    }
    const UITimelineActivation activation =
        visualizer_.update(context.getFrameTime() * 1000, visualiserFlags);
    if (activation.active() && delegate_ != nullptr) {
        delegate_->onEventActivated(*this, activation);
    }
    followPause_ = followPause_ > 0 ? std::max(0.0f, followPause_ - f) : followPause_;
    model_.setFollowPlayhead(followPause_ == 0);
    renderer_.setDrawContext(nullptr);
}

bool UITimelineView::stepZoomButtons(float f) {
    const float step = std::clamp(f, kTimelineViewZoomStepMin, kTimelineViewZoomStepMax);
    if (gesture_ == Gesture::ZoomingIn) {
        zoomBy(step);
        return true;
    }
    if (gesture_ == Gesture::ZoomingOut) {
        zoomBy(-step);
        return true;
    }
    const float before = zoomVisibility_;
    if (!down_) {
        zoomVisibility_ =
            std::max(kTimelineViewButtonsHidden, zoomVisibility_ - kTimelineViewButtonsFade * f);
    } else if (zoomVisibility_ < 1) {
        zoomVisibility_ += kTimelineViewButtonsFade * f;
        if (zoomVisibility_ >= 1) {
            zoomVisibility_ = kTimelineViewButtonsShownHold;
        }
    }
    return zoomVisibility_ != before;
}

// The span shown now, not the one being animated to, is scaled, so that holding a button zooms at the pace
// of the range's animation.
void UITimelineView::zoomBy(float x) {
    const Time64 a = model_.visibleStart();
    const Time64 b = model_.visibleEnd();
    if (b <= a || x == 0 || !std::isfinite(x)) {
        return;
    }
    const double span = static_cast<double>(b - a);
    const double scaled = x > 0 ? span * x : span / -x;
    if (!(scaled >= 1) || scaled >= 9.2e18) {
        return;
    }
    (void)setVisibleSpan(static_cast<uint64_t>(scaled), true, true);
}

void UITimelineView::layoutZoomButtons() {
    const UISize size = getSize();
    const float w = size.width;
    const float h = size.height;
    zoomButtons_[1].rect = UIRect{h - kZoomButtonSize, w - 54, h, w - 10};
    if (model_.orientation() == 0 || model_.orientation() == 3) {
        zoomButtons_[0].rect = UIRect{h - kZoomButtonSize, 10, h, 54};
    } else {
        zoomButtons_[0].rect = UIRect{0, w - 54, kZoomButtonSize, w - 10};
    }
}

void UITimelineView::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    layoutZoomButtons();
}

void UITimelineView::onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                                   const UIRect& innerWidths) {
    UIView::onDrawOverlay(context, attributes, innerWidths);
    if (!(zoomVisibility_ > 0)) {
        return;
    }
    const float v = std::min(1.0f, zoomVisibility_);
    const float e = UIEasing::QuadInOut(v, UIEasing::ES_Running);
    const bool horizontal = model_.orientation() == 0 || model_.orientation() == 3;
    for (int i = 0; i < 2; ++i) {
        const ZoomButton& button = zoomButtons_[i];
        // Each button slides out towards its own edge as it fades.
        const float away = (1 - e) * kZoomButtonSize * (i == 0 ? -1.0f : 1.0f);
        const math::vec2 shift = horizontal ? math::vec2{away, 0} : math::vec2{0, away};
        const UIRect r{button.rect.top + shift.y, button.rect.left + shift.x, button.rect.bottom + shift.y,
                       button.rect.right + shift.x};
        const bool active = gesture_ == button.kind;
        const float radius = active ? 19.0f : 12.0f;
        const float cx = (r.left + r.right) / 2;
        const float cy = (r.top + r.bottom) / 2;
        const UIRect circle{cy - radius, cx - radius, cy + radius, cx + radius};
        UIColor fill = active ? UIStyle::getColor(kTimelineViewButtonActiveStyle)
                              : UIColor{225.0f / 255, 225.0f / 255, 226.0f / 255, 1};
        fill.a *= e;
        context.fillEllipse(circle, fill);
        context.strokeEllipse(circle, UIColor{165.0f / 255, 166.0f / 255, 167.0f / 255, 0.8f * v}, 1);
        const UIColor label = active ? UIColor{1, 1, 1, e} : UIColor{0.1f, 0.12f, 0.14f, e};
        context.drawText(button.label, 1, r, ui::kFontBody, label, TextLayoutAlign::Center,
                         TextLayoutAlign::Center, 0);
    }
}

bool UITimelineView::onEvent(const UIEvent& event) {
    if (event.type == UET_ScaleChanged) {
        setNeedsDisplay(false);
        return false;
    }
    if (event.type == UET_WindowClosing) {
        releaseGraphicsResources();
        return false;
    }
    if (event.type != UET_Wheel ||
        !containsWindowPoint({static_cast<float>(event.wheel.x), static_cast<float>(event.wheel.y)})) {
        return false;
    }
    const math::vec2 point = toRows({static_cast<float>(event.wheel.x), static_cast<float>(event.wheel.y)});
    model_.zoomAt(point.x, event.wheel.deltaY * kTimelineViewWheelFactor, false);
    followPause_ = -1;
    setNeedsDisplay(false);
    return true;
}

bool UITimelineView::onPointerDown(const UIEvent& event) {
    if (event.pointer.pointerCount == 0) {
        return false;
    }
    if (down_ && event.pointer.pointerCount > 1) {
        // A second finger: whatever the first one started on a row ends, the two pan and zoom.
        for (uint16_t i = 0; i < event.pointer.pointerCount && i < kMaxEventPointers; ++i) {
            const UIPointerEntry& entry = event.pointer.pointers[i];
            if (entry.id != firstId_ && !twoPointers_) {
                twoPointers_ = true;
                secondId_ = entry.id;
                second_ = toRows(entry.position());
                model_.pointerEvent(second_.x, second_.y, kTimelinePointerCancel, 1);
            }
        }
        if (gesture_ == Gesture::None) {
            gesture_ = Gesture::Panning;
        }
        // No fling after two fingers.
        flingAccumulator_ = 0;
        flingClock_ = -0.1f * kTimeScale;
        return true;
    }
    // A first press elsewhere belongs to the views beside the timeline: taken here, it would never reach
    // them and would seek at their place.
    if (!isPointerInside(event, nullptr, 0)) {
        return false;
    }
    firstId_ = event.firstPointer().id;
    twoPointers_ = false;
    flingAccumulator_ = 0;
    flingClock_ = 0;
    pressTicks_ = lastTicks_ = event.firstPointer().timestamp;
    const math::vec2 point = local(event);
    model_.stopAnimation();
    start_ = last_ = point;
    followPause_ = -1;
    down_ = true;
    if (zoomVisibility_ > kZoomButtonPressable) {
        for (const ZoomButton& button : zoomButtons_) {
            // The buttons sit in view coordinates, not along the rows.
            if (timelineViewInside(button.rect, convertFromWindow(event.firstPointer().position()))) {
                gesture_ = button.kind;
                setNeedsDisplay(false);
                return true;
            }
        }
    }
    const bool extend = (event.pointer.modifiers & kModifierShift) != 0;
    if (point.y <= selection_.hitBandHeight()) {
        pressInHandleBand(point, std::max<float>(event.firstPointer().contactSize, kTouchSlop), extend);
    }
    if (gesture_ == Gesture::None) {
        if (extend) {
            beginSelection(event.firstPointer().position());
        } else if (onPlayheadMarker(point)) {
            gesture_ = Gesture::PressingMarker;
        } else {
            model_.pointerEvent(point.x, point.y, kTimelinePointerPress, 1);
        }
    }
    setNeedsDisplay(false);
    return true;
}

// The playhead wins over a selection handle at the same place; with shift held the playhead is not taken,
// a new selection starts instead.
void UITimelineView::pressInHandleBand(math::vec2 point, float radius, bool extend) {
    if (!extend && std::fabs(point.x - model_.timeToX(model_.playhead(), true)) <= radius) {
        gesture_ = Gesture::DraggingPlayhead;
        renderer_.setPlayheadGrabbed(true);
        return;
    }
    const Time64 start = selection_.selectionStart(false);
    const Time64 end = selection_.selectionEnd(false);
    if (start == end) {
        return;
    }
    if (std::fabs(point.x - model_.timeToX(start, true)) <= radius ||
        std::fabs(point.x - model_.timeToX(end, true)) <= radius) {
        gesture_ = Gesture::Selecting;
    }
}

void UITimelineView::onPointerMove(const UIEvent& event) {
    if (!down_ || event.pointer.pointerCount == 0) {
        return;
    }
    if (twoPointers_ && (gesture_ == Gesture::Panning || gesture_ == Gesture::PressingMarker)) {
        moveTwoPointers(event);
        return;
    }
    const math::vec2 point = local(event);
    const float dx = point.x - last_.x;
    switch (gesture_) {
    case Gesture::None:
        if (std::hypot(point.x - start_.x, point.y - start_.y) <= kTouchSlop) {
            return;
        }
        model_.pointerEvent(point.x, point.y, kTimelinePointerCancel, 1);
        gesture_ = Gesture::Panning;
        visualizer_.dragEvents(-(point.x - start_.x), start_.y);
        trackFling(event, point.x - start_.x);
        break;
    case Gesture::Panning:
    case Gesture::PressingMarker:
        visualizer_.dragEvents(-dx, start_.y);
        trackFling(event, dx);
        break;
    case Gesture::Selecting:
        model_.pointerEvent(point.x, point.y, kTimelinePointerSelecting | kTimelinePointerMove, 1);
        break;
    case Gesture::DraggingPlayhead:
        model_.setPlayheadAtX(point.x);
        playheadMoved_ = true;
        if (delegate_ != nullptr) {
            delegate_->onSeek(*this, model_.playhead());
        }
        break;
    case Gesture::ZoomingIn:
    case Gesture::ZoomingOut:
        break; // the held button zooms on every frame until released
    }
    last_ = point;
    setNeedsDisplay(false);
}

void UITimelineView::onPointerUp(const UIEvent& event) {
    if (!down_) {
        return;
    }
    if (twoPointers_ && event.pointer.pointerCount > 1) {
        liftOneOfTwo(event);
        return;
    }
    if (twoPointers_) {
        endGesture(); // the last of two fingers: neither a tap nor a fling
        return;
    }
    const math::vec2 point = event.pointer.pointerCount != 0 ? local(event) : last_;
    if (gesture_ == Gesture::Selecting) {
        model_.pointerEvent(point.x, point.y, kTimelinePointerSelecting | kTimelinePointerRelease, 1);
    } else if (gesture_ == Gesture::PressingMarker) {
        if (onPlayheadMarker(point)) {
            model_.centreOnPlayhead(0, false);
        }
    } else if (gesture_ == Gesture::Panning && !visualizer_.isOnEventRow(start_.y)) {
        flingAtRelease(event);
    } else if (gesture_ == Gesture::None) {
        if (visualizer_.isOnEventRow(point.y)) {
            model_.pointerEvent(point.x, point.y, kTimelinePointerRelease, 1);
        } else {
            model_.setPlayheadAtX(point.x);
            playheadMoved_ = true;
            if (delegate_ != nullptr) {
                delegate_->onSeek(*this, model_.playhead());
            }
        }
    }
    endGesture();
}

void UITimelineView::onPointerCancel(const UIEvent&) {
    endGesture();
}

bool UITimelineView::onPointerHover(const UIEvent& event) {
    return isPointerInside(event, nullptr, 0);
}

void UITimelineView::trackFling(const UIEvent& event, float dx) {
    const uint64_t now = event.firstPointer().timestamp;
    const bool sameWay = flingAccumulator_ == 0 || (dx > 0) == (flingAccumulator_ > 0);
    if (sameWay && std::fabs(dx) >= kTimelineViewFlingStep) {
        flingAccumulator_ += dx;
        if (now > lastTicks_) {
            flingClock_ +=
                static_cast<float>(sys::ticksToMilliseconds(now - lastTicks_)) * 0.001f * kTimeScale;
        }
    } else {
        flingAccumulator_ = 0;
        flingClock_ = 0;
    }
    lastTicks_ = now;
}

// A release after quick moves in one direction, which took most of the gesture's time, glides on by the
// distance the model's spring gives that speed.
void UITimelineView::flingAtRelease(const UIEvent& event) {
    const uint64_t now = event.pointer.pointerCount != 0 ? event.firstPointer().timestamp : lastTicks_;
    const float elapsed =
        now > pressTicks_
            ? static_cast<float>(sys::ticksToMilliseconds(now - pressTicks_)) * 0.001f * kTimeScale
            : 0.0f;
    if (!(flingClock_ > 0) || flingClock_ <= elapsed / 2 ||
        std::fabs(flingAccumulator_ / flingClock_) <= kTimelineViewFlingSpeed) {
        return;
    }
    const float glide = model_.flingDistance(flingAccumulator_ / flingClock_ * 0.1f) * flingClock_;
    visualizer_.dragEvents(-glide, start_.y, false);
}

bool UITimelineView::trackedPointers(const UIEvent& event, math::vec2& first, math::vec2& second) const {
    bool found = false;
    first = last_;
    second = second_;
    for (uint16_t i = 0; i < event.pointer.pointerCount && i < kMaxEventPointers; ++i) {
        const UIPointerEntry& entry = event.pointer.pointers[i];
        if (entry.id == firstId_) {
            first = toRows(entry.position());
            found = true;
        } else if (entry.id == secondId_) {
            second = toRows(entry.position());
        }
    }
    return found;
}

// Two fingers: over the events row they zoom about the axis's middle and drag the row with their midpoint;
// elsewhere the time under each finger follows it.
void UITimelineView::moveTwoPointers(const UIEvent& event) {
    math::vec2 p1{};
    math::vec2 p2{};
    if (!trackedPointers(event, p1, p2)) {
        return;
    }
    const math::vec2 q1 = last_;
    const math::vec2 q2 = second_;
    const math::vec2 middle{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
    if (visualizer_.isOnEventRow(middle.y)) {
        const float before = std::hypot(q2.x - q1.x, q2.y - q1.y);
        const float after = std::hypot(p2.x - p1.x, p2.y - p1.y);
        if (before > 0 && after > 0) {
            model_.zoomAt(model_.axisLength() / 2, -2 * (1 - before / after), true);
        }
        visualizer_.dragEvents(-(middle.x - (q1.x + q2.x) / 2), start_.y);
    } else {
        model_.pinch(p1.x, p1.x - q1.x, p2.x, p2.x - q2.x);
    }
    last_ = p1;
    second_ = p2;
    setNeedsDisplay(false);
}

void UITimelineView::liftOneOfTwo(const UIEvent& event) {
    for (uint16_t i = 0; i < event.pointer.pointerCount && i < kMaxEventPointers; ++i) {
        const UIPointerEntry& entry = event.pointer.pointers[i];
        if (entry.phase != UIPointerPhase::Up) {
            continue;
        }
        if (entry.id != firstId_ && entry.id != secondId_) {
            break;
        }
        if (entry.id == firstId_) {
            firstId_ = secondId_;
            last_ = second_;
        }
        twoPointers_ = false;
        start_ = last_;
        break;
    }
    setNeedsDisplay(false);
}

void UITimelineView::endGesture() {
    model_.pointerEvent(last_.x, last_.y, kTimelinePointerCancel, 0);
    twoPointers_ = false;
    down_ = false;
    gesture_ = Gesture::None;
    renderer_.setPlayheadGrabbed(false);
    setNeedsDisplay(false);
}

} // namespace ui
