#pragma once

// The strip under a video that shows the time axis, recordings and events of the shown camera, a playhead
// and a selectable range. It assembles the timeline model with its time scale and selection rows, the event
// visualiser's rows, a batching canvas over the renderer, turns pointer and wheel input into model
// operations, drives the model once per drawn frame and reports to a delegate.
//
// Thread: main thread only.

#include "timeline/timeline.h"
#include "timeline/timeline_event_visualizer.h"
#include "timeline/timeline_renderer.h"
#include "ui/gesture_environment.h"
#include "ui/timeline/selection_item.h"
#include "ui/timeline/time_scale_item.h"
#include "ui/ui_insets.h"
#include "ui/view.h"

#include <memory>
#include <utility>

namespace ui {

class UITimelineView final : public UITimeline {
public:
    // Pixels a press may move before it becomes a pan.
    static constexpr float kTouchSlop = 10;
    // Seconds to the units of the follow pause and of the model's frame time.
    static constexpr float kTimeScale = 100;

    // PressingMarker: a press on the marker that points to a playhead outside the visible range; released
    // on the marker it brings the playhead into view, moved it pans. ZoomingIn and ZoomingOut: a zoom
    // button is held.
    enum class Gesture { None, Selecting, Panning, DraggingPlayhead, PressingMarker, ZoomingIn, ZoomingOut };

    // The two round buttons that zoom while held. They fade in while a pointer is held on the timeline
    // and stay a while after it lifts.
    struct ZoomButton {
        UIRect rect{0, 0, 0, 0};
        Gesture kind = Gesture::None;
        const char16_t* label = u"";
    };
    static constexpr float kZoomButtonSize = 44;
    // Visibility above which a press on a button holds it.
    static constexpr float kZoomButtonPressable = 0.2f;

    // The gesture environment times the long press that starts a selection (without a run loop it never
    // fires).
    static std::shared_ptr<UITimelineView> create(math::vec2 position, UISize size, UITextContext* text,
                                                  UIGestureEnvironment gestures = {});
    UITimelineView(math::vec2 position, UISize size, UITextContext* text, UIGestureEnvironment gestures = {});
    ~UITimelineView() override;

    void setDelegate(UITimelineDelegate* delegate) { delegate_ = delegate; }
    UITimelineEventVisualizer& getEventVisualizer() override { return visualizer_; }
    UITimelineModel& getModel() override { return model_; }
    UITimelineRenderer& renderer() { return renderer_; }
    void setFollowPause(float seconds) override;
    float followPause() const { return followPause_; }
    void setPlayheadTime(Time64 time, int reveal) override;
    Time64 getPlayheadTime() const override { return model_.playhead(); }
    void revealPlayhead(bool onlyWhenOutside) override;
    void revealTime(Time64 time, bool onlyWhenOutside) override;
    bool setVisibleSpan(uint64_t span, bool keepPlayhead, bool animated) override;
    void setSelection(Time64 start, Time64 end, uint64_t margin) override;
    std::pair<Time64, Time64> getSelection() const override;
    void showRange(Time64 start, Time64 end) override;
    void setMinimalPlayhead(bool minimal) override;
    void setColorScheme(int kind) override;
    int colorScheme() const { return colorScheme_; }
    void setLayoutKind(int kind) override;
    void setSelectionMode(int mode) override { selection_.setSelectionMode(mode); }
    int selectionMode() const { return selection_.selectionMode(); }
    void setContentInsets(const UIInsets& insets) override;
    UIBatchingTimelineCanvas& canvas() { return canvas_; }
    Gesture gesture() const { return gesture_; }
    // Index 0 the zoom-out ("-") button, 1 the zoom-in ("+") button.
    const ZoomButton& zoomButton(int index) const { return zoomButtons_[index & 1]; }
    float zoomButtonVisibility() const { return zoomVisibility_; }
    // A long press: while a pointer is down and no gesture runs, a new selection starts at the point
    // (window points).
    void beginSelection(math::vec2 windowPoint);

    void onDraw(UIDrawContext& context) override;
    void onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                       const UIRect& innerWidths) override;
    void onLayout(const UILayoutRecord& record) override;
    // The wheel zooms about the pointer; a scale change redraws; a closing window lets the graphics go.
    bool onEvent(const UIEvent& event) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerMove(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    void onPointerCancel(const UIEvent& event) override;
    // Only says whether the pointer is over the view, so that hovering does not fall through to views
    // behind it; nothing changes.
    bool onPointerHover(const UIEvent& event) override;
    // Thumbnails, labels, text layouts and bitmaps go; the next frame makes what it needs again.
    void releaseGraphicsResources() override;

private:
    math::vec2 local(const UIEvent& event) const;
    // Fonts follow the draw context; the first frame after construction or a graphics reset makes the
    // renderer's resources again.
    void prepareRenderer(UIDrawContext& context);
    // A window point in row coordinates: along the time axis and across the rows, whatever the layout.
    math::vec2 toRows(math::vec2 windowPoint) const;
    // The time scale's label spacing and the zoom buttons follow the orientation.
    void orientationChanged();
    // The positions of the two tracked pointers in this event (those not in it keep their last position);
    // false when the event does not carry the first one.
    bool trackedPointers(const UIEvent& event, math::vec2& first, math::vec2& second) const;
    void moveTwoPointers(const UIEvent& event);
    // One of two pointers lifted: the other goes on alone.
    void liftOneOfTwo(const UIEvent& event);
    // Lets a long press over the view start a selection.
    void attachLongPress(UIGestureEnvironment environment);
    bool onPlayheadMarker(math::vec2 point) const;
    // A press in the selection's handle band (row coordinates) near the playhead drags it, near an edge of
    // the selection drags that edge; radius: the touch slop or the contact size.
    void pressInHandleBand(math::vec2 point, float radius, bool extend);
    void endGesture();
    void layoutZoomButtons();
    // Adds one move of a one-finger pan to the fling; flingAtRelease glides on after a quick one.
    void trackFling(const UIEvent& event, float dx);
    void flingAtRelease(const UIEvent& event);
    // Holds a zoom button, or fades the buttons; true when anything changed.
    bool stepZoomButtons(float f);
    // x > 0 zooms in to x times the span shown now, x < 0 out to 1 / -x times.
    void zoomBy(float x);

    UITimelineDelegate* delegate_ = nullptr;
    UITimelineModel model_{0x7FFFFFFFFFFFFFFFULL, 60};
    UITimelineEventVisualizer visualizer_;
    UITime64Timeline scale_;
    UISelectionTimeline selection_;
    UITimelineRenderer renderer_;
    UIBatchingTimelineCanvas canvas_{renderer_};
    math::vec2 start_{};
    math::vec2 last_{};
    uint64_t firstId_ = 0;
    // The second pointer of a two-finger gesture, while one is down.
    bool twoPointers_ = false;
    uint64_t secondId_ = 0;
    math::vec2 second_{};
    bool down_ = false;
    Gesture gesture_ = Gesture::None;
    bool playheadMoved_ = false;
    float followPause_ = 0;
    Time64 lastSelectionStart_ = 0;
    Time64 lastSelectionEnd_ = 0;
    // The fling: pixels moved in one direction in steps of 10 or more, the scaled time those moves took, and
    // the press's and the last event's times (performance-counter ticks).
    float flingAccumulator_ = 0;
    float flingClock_ = 0;
    uint64_t pressTicks_ = 0;
    uint64_t lastTicks_ = 0;
    ZoomButton zoomButtons_[2];
    float zoomVisibility_ = -0.8f;
    int colorScheme_ = -1;
    // False until the first frame and again after the graphics were let go.
    bool initialised_ = false;
    // The draw context of the last frame, only compared, never used.
    const UIDrawContext* lastContext_ = nullptr;
};

} // namespace ui
