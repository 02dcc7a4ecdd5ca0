#pragma once

// The timeline's model: the visible time range animated by two critically damped springs (one per end),
// the time and span limits, the mapping of times to x positions (with an optional logarithmic lens), the
// items stacked in rows (a fixed top section and a vertically scrolling rest), pointer dispatch to the items,
// and one frame of drawing through a canvas and a renderer.
//
// Times are Time64 values (90 kHz ticks since 2000-01-01). Spans are unsigned tick counts. Time arithmetic
// saturates at 0 and at 0xFFFFFFFFFFFFFFFF instead of wrapping. The frame-time unit is whatever the caller
// passes to updateFrame; the constants are tuned for hundredths of a second.
//
// Items, the canvas and the renderer are owned elsewhere; the model holds plain pointers.
//
// Thread: main thread only.

#include "sys/thread_checker.h"
#include "ui/timeline/timeline_canvas.h"
#include "ui/timeline/timeline_item.h"

#include <cstdint>
#include <vector>

namespace ui {

// Ticks per minute of a window centred on a time, on each side (30 s).
inline constexpr uint64_t kTimelineHalfMinuteTicks = 2700000;
inline constexpr uint64_t kTimelineMaximumSpan = 2838240000000ULL; // 365 days
inline constexpr uint64_t kTimelineMinimumSpan = 45000;            // 0.5 s

// Change flags of updateFrame and kinds of requestRange.
inline constexpr uint32_t kTimelineRangeSet = 1;
inline constexpr uint32_t kTimelineRangeNarrowed = 2;
inline constexpr uint32_t kTimelineRangeWidened = 4;
inline constexpr uint32_t kTimelineRangeEarlier = 8;
inline constexpr uint32_t kTimelineRangeLater = 16;
inline constexpr uint32_t kTimelineItemsAnimating = 32;

// Edge flags: scrolling content continues below the row area / is hidden above, under the fixed rows.
inline constexpr uint32_t kTimelineEdgeBelow = 1;
inline constexpr uint32_t kTimelineEdgeAbove = 16;

// Saturating time arithmetic.
Time64 timelineAdd(Time64 a, uint64_t b);
Time64 timelineSub(Time64 a, uint64_t b);
// a + signed delta, saturating at both ends.
Time64 timelineOffset(Time64 a, double delta);

class UITimelineModel {
public:
    struct Spring {
        Time64 target = 0;
        Time64 current = 0;
        uint64_t distance = 0;
        float stiffness = 0.01f;
        float damping = 0.2f;
        float velocity = 0;
        void step(float dt, float subStep);
        void settle(Time64 value);
    };

    // Request results.
    static constexpr int kRefused = -1;
    static constexpr int kEmpty = 0;
    static constexpr int kApplied = 1;
    static constexpr int kClamped = 2;

    UITimelineModel(Time64 centre, uint64_t minutes);
    ~UITimelineModel();
    UITimelineModel(const UITimelineModel&) = delete;
    UITimelineModel& operator=(const UITimelineModel&) = delete;

    // ---- Items
    bool addItem(UITimelineItem* item, int row, int order);
    bool removeItem(UITimelineItem* item);
    size_t removeAllItems();
    void releaseItemResources();
    const std::vector<UITimelineItem*>& items() const { return items_; }
    // The items in drawing order (row-table order).
    UITimelineItem* itemAtIndex(int index) const;

    // ---- Wiring
    void setRenderer(UITimelineBaseRenderer* renderer) { renderer_ = renderer; }
    void attachCanvas(UITimelineCanvas* canvas);
    UITimelineCanvas* canvas() const { return canvas_; }
    void setFixedRowLimit(int limit) { fixedRowLimit_ = limit; }
    void setFollowPlayhead(bool follow) { followPlayhead_ = follow; }
    void setOrientation(int orientation);
    void setTimelineStyle(int style);
    void setEnabled(bool enabled) { enabled_ = enabled; }
    void setLensStrength(float strength) { lens_ = strength; }
    void setTimeLimits(Time64 earliest, Time64 latest);
    void setRowSpacing(float spacing) { rowSpacing_ = spacing; }
    void setRowScale(float scale) { rowScale_ = scale; }
    int orientation() const { return orientation_; }
    int style() const { return style_; }
    bool followPlayhead() const { return followPlayhead_; }
    Time64 playhead() const { return playhead_; }
    Time64 visibleStart(bool current = true) const { return current ? start_.current : start_.target; }
    Time64 visibleEnd(bool current = true) const { return current ? end_.current : end_.target; }
    const Spring& startSpring() const { return start_; }
    const Spring& endSpring() const { return end_; }

    // ---- Geometry
    void setInsets(float left, float top, float right, float bottom);
    void setViewSize(float width, float height);
    void setViewSizeIfChanged(float width, float height);
    const UITimelineRect& bounds() const { return bounds_; }
    const UITimelineRect& layoutRect() const { return layout_; }
    UITimelineSize viewSize() const { return {viewWidth_, viewHeight_}; }
    float axisLength() const { return axisLength_; }
    float scrollOffset() const { return scrollOffset_; }
    uint32_t edgeFlags() const { return edgeFlags_; }
    float fixedHeight() const { return fixedHeight_; }
    float scrollContentHeight() const { return scrollContentHeight_; }

    // ---- Range
    void setPlayhead(Time64 t);
    void setPlayheadAtX(float x);
    void centreOnPlayhead(uint64_t minutes, bool immediate);
    void centreOn(Time64 t, uint64_t minutes, bool immediate);
    int setVisibleRange(Time64 start, Time64 end, bool immediate);
    int requestRange(Time64 start, Time64 end, uint32_t kind, bool immediate);
    void stopAnimation();
    uint64_t scrollByPixels(float dx, bool immediate);
    void scrollByTime(uint64_t ticks, int direction, bool immediate);
    void zoomAt(float x, float factor, bool immediate);
    void pinch(float x1, float dx1, float x2, float dx2);
    bool scrollVertical(float dy, bool fromIndicator);

    // ---- Mapping
    float timeToX(Time64 t, bool clamp) const;
    Time64 xToTime(float x) const;
    float lensMap(float d, bool inverse, float strength) const;
    float edgeSpeed(bool average, float dt) const;
    float flingDistance(float velocity) const;

    // ---- Input and frames
    // Mode bit 1: a point outside the bounds also cancels; bit 2: the point is in view coordinates and is
    // mapped through the canvas's inverse orientation transform.
    void pointerEvent(float x, float y, uint32_t flags, uint32_t mode);
    uint32_t updateFrame(float dt, bool reportCurrent);

private:
    struct RowEntry {
        bool drawn = false;
        UITimelineItem* item = nullptr;
        float y = 0;
        float scale = 1;
        bool fixed = false;
        bool visible = false;
    };

    void clampRange(Time64 start, Time64 end);
    bool outsideLimits(Time64 start, Time64 end) const;
    void applyRange(Time64 start, Time64 end, bool immediate);
    void layoutRows();
    void drawFrame();
    void reindex();
    uint32_t changeFlags(float dt, bool reportCurrent);
    void purgeCanvasLabels();

    UITimelineRect bounds_;
    UITimelineRect layout_{0, 0, 800, 600};
    float viewWidth_ = 800;
    float viewHeight_ = 600;
    Spring start_;
    Spring end_;
    Time64 previousStart_ = 0;
    Time64 previousEnd_ = 0;
    Time64 playhead_ = 0;
    float axisLength_ = 0;
    float scrollOffset_ = 0;
    float lens_ = 0;
    int fixedRowLimit_ = -1;
    bool followPlayhead_ = true;
    uint32_t edgeFlags_ = 0;
    bool enabled_ = true;
    float rowScale_ = 1;
    float fixedHeight_ = 0;
    float scrollContentHeight_ = 0;
    float rowSpacing_ = 6;
    float lastFrameTime_ = 0;
    float pointerX_ = 0;
    float pointerY_ = 0;
    uint32_t pendingPointer_ = 0;
    UITimelineBaseRenderer* renderer_ = nullptr;
    std::vector<UITimelineItem*> items_;
    std::vector<RowEntry> rows_;
    UITimelineCanvas* canvas_ = nullptr;
    Time64 earliest_ = 0;
    Time64 latest_ = UINT64_MAX;
    uint64_t maximumSpan_ = kTimelineMaximumSpan;
    uint64_t minimumSpan_ = kTimelineMinimumSpan;
    int orientation_ = 0;
    int style_ = 0;
    uint32_t lastAnimating_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
