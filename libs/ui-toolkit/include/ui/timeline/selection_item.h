#pragma once

// The selection row of the timeline: a long press and drag marks a time range, drawn as a band with two
// handles and, while a handle is dragged, a label with its date and time. A band of 18 pixels or less is
// dropped on release.
//
// Thread: main thread only.

#include "ui/timeline/timeline_canvas.h"
#include "ui/timeline/timeline_item.h"

#include <cstdint>

namespace ui {

class UISelectionTimeline : public UITimelineItem {
public:
    UISelectionTimeline();
    ~UISelectionTimeline() override;
    UISelectionTimeline(const UISelectionTimeline&) = delete;
    UISelectionTimeline& operator=(const UISelectionTimeline&) = delete;

    float getHeight() const override { return 5.0f; }
    void draw(UITimelineCanvas& canvas) override;
    uint32_t handlePointer(Time64 time, float y, uint32_t flags, bool outside) override;
    void setStyle(int style) override;

    void setSelection(Time64 start, Time64 end);
    // True while a handle is dragged; `time` (may be null) gets the dragged handle's time.
    bool hasSelection(Time64* time) const;
    Time64 selectionStart(bool ordered) const;
    Time64 selectionEnd(bool ordered) const;
    float hitBandHeight() const { return bandHeight_ + bandOffset_; }
    float bandHeight() const { return bandHeight_; }
    int dragState() const { return dragState_; }
    bool valid() const { return valid_; }
    // Band, handles, label.
    void setColours(const UITimelineColour& band, const UITimelineColour& handles,
                    const UITimelineColour& label);
    // Icon kinds of the handle label in vertical and horizontal orientations (0 = none).
    void setLabelIcons(uint32_t vertical, uint32_t horizontal);
    void setHandleIcons(uint32_t start, uint32_t end);
    // The view's selection mode (1 with the time axis down the view, 0 along it); kept for the owner.
    void setSelectionMode(int mode) { selectionMode_ = mode; }
    int selectionMode() const { return selectionMode_; }

private:
    void drawLabel(UITimelineCanvas& canvas, Time64 t);

    Time64 start_ = 0;
    Time64 end_ = 0;
    uint32_t verticalLabelIcon_ = 0;
    uint32_t horizontalLabelIcon_ = 0;
    uint32_t startHandleIcon_ = 0;
    uint32_t endHandleIcon_ = 0;
    int dragState_ = 0;
    int selectionMode_ = 0;
    float lastPointerY_ = 0;
    bool valid_ = false;
    float bandOffset_ = 0;
    UITimelineColour band_{1, 0, 154 / 255.0f, 237 / 255.0f};
    UITimelineColour handles_{0.8f, 0, 154 / 255.0f, 237 / 255.0f};
    UITimelineColour label_{1, 1, 1, 1};
    float bandHeight_ = 106;
    const char16_t* labelPattern_ = nullptr;
};

} // namespace ui
