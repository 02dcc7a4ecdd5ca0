#pragma once

// The base of every row of the timeline, and the renderer interface through which the model draws what
// does not belong to a row (background, playhead, scroll indicator).
//
// Thread: main thread only.

#include "sys/clock.h"
#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"

#include <cstdint>

namespace ui {

using sys::Time64;

// Pointer flags the timeline view hands to the model and the model to its items.
inline constexpr uint32_t kTimelinePointerRelease = 1;
inline constexpr uint32_t kTimelinePointerPress = 2;
inline constexpr uint32_t kTimelinePointerMove = 4;
inline constexpr uint32_t kTimelinePointerSelecting = 8; // a long-press selection gesture is active
inline constexpr uint32_t kTimelinePointerCancel = 16;   // cancelled, or the pointer left the row area

class UITimelineItem {
public:
    virtual ~UITimelineItem() = default;

    // Height of the item's row in pixels, before the row scale.
    virtual float getHeight() const = 0;
    // Draws the item; the canvas's row offset and scale are already set.
    virtual void draw(UITimelineCanvas& canvas) = 0;
    // Pointer input: time under the pointer, y relative to the row top (divided by the row scale), the
    // pending flags, and whether the pointer is outside the row's visible band. The result replaces the
    // pending flags, so an item consumes input by clearing bits.
    virtual uint32_t handlePointer(Time64 time, float y, uint32_t flags, bool outside);
    virtual void onAttached(UITimelineModel& model);
    virtual void onDetached(UITimelineModel& model);
    // Gives bitmaps and text layouts back to the canvas.
    virtual void releaseResources(UITimelineCanvas& canvas);
    // Style 0 regular, 1 compact, 2 keep the current layout; items read the model's orientation here.
    virtual void setStyle(int style);
    // True while the item needs further frames.
    virtual bool isAnimating() const;

    int row() const { return row_; }
    int order() const { return order_; }
    int index() const { return index_; }
    bool visible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }
    UITimelineModel* model() const { return model_; }

private:
    friend class UITimelineModel;

    int row_ = 0;
    int order_ = 0;
    int index_ = -1;
    bool visible_ = true;
    UITimelineModel* model_ = nullptr;

protected:
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

struct UITimelineRect {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    bool operator==(const UITimelineRect&) const = default;
};

class UITimelineBaseRenderer {
public:
    virtual ~UITimelineBaseRenderer() = default;
    virtual void drawOverlay(UITimelineModel& model) = 0;
    virtual void drawBackground(const UITimelineRect& layout) = 0;
    virtual void drawScrollIndicator(uint32_t edgeFlags, float thumbStart, float thumbLength,
                                     UITimelineModel& model) = 0;
};

} // namespace ui
