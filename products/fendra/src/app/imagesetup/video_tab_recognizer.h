#pragma once
// A layer of the live video that turns pointer input into three gestures of the alignment tab: a tap at a
// point, a dragged rectangle (only while rectangles are enabled, for cameras with commissioning motors), and
// a wheel turn. Points are normalised picture coordinates of the view instance pressed (0 to 1, origin top
// left). A release more than 33 pixels from the press is a rectangle; a shorter one, or any with rectangles
// off, is a tap; a release outside the pressed instance is nothing.
//
// Thread: main thread only.

#include "sys/thread_checker.h"
#include "utils/fixed_function.h"
#include "video/view/video_view_control.h"

#include <cstdint>

class VideoTabRecognizer : public video::VideoViewLayer {
public:
    static constexpr float kRectangleDistance = 33;
    static constexpr uint32_t kRectangleStroke = 0xCCE20015;
    static constexpr uint32_t kRectangleFill = 0x44E20015;

    ~VideoTabRecognizer() override;

    bool handleEvent(video::VideoViewEvent& event, video::ViewInstanceSet* set) override;
    int draw(gfx::ICanvas* canvas, const video::VideoViewDrawInfo& info) override;
    void setViewSize(math::vec2 size) override;

    bool isDragging() const { return dragging_ && captured_ != nullptr; }
    math::vec2 startPoint() const { return startPoint_; }
    math::vec2 currentPoint() const { return currentPoint_; }

    bool rectanglesEnabled = false;
    utils::FixedFunction<void(float x, float y)> onTap;
    utils::FixedFunction<void(float x0, float y0, float x1, float y1)> onRectangle;
    utils::FixedFunction<void(float delta)> onWheel;

private:
    math::vec2 toPicture(math::vec2 viewPoint) const;

    video::ViewInstance* captured_ = nullptr;
    int16_t downX_ = 0;
    int16_t downY_ = 0;
    math::vec2 startPoint_{0, 0};
    math::vec2 currentPoint_{0, 0};
    bool dragging_ = false;
    math::vec2 viewSize_{0, 0};
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
