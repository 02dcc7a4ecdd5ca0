#pragma once
// The autofocus rectangle on the live picture of the focus tab: a layer of the video view that draws the
// rectangle, lets the user move it (a press inside) or pull one of its corners, and reports a finished change
// as left, top, right and bottom in 0 to 65535 of the picture. A rectangle pulled out of the picture is
// clamped to it; one squeezed below a thousandth of the picture snaps back and reports nothing.
//
// Points are kept in layer coordinates: the bounds {0, 0, width, height} of the view. With a view instance
// they map through the instance's picture, without one they are view pixels.
//
// Thread: main thread only.

#include "sys/thread_checker.h"
#include "utils/fixed_function.h"
#include "video/view/video_view_control.h"

#include <array>
#include <cstdint>

class FocusRegionEditor : public video::VideoViewLayer, public video::IVideoViewStateTransform {
public:
    static constexpr uint32_t kOutlineColour = 0xFFE20015;
    static constexpr uint32_t kFillColour = 0xAAE20015;
    static constexpr float kCornerGrab = 20;
    static constexpr float kMinimumArea = 0.001f;

    FocusRegionEditor();
    ~FocusRegionEditor() override;
    FocusRegionEditor(const FocusRegionEditor&) = delete;
    FocusRegionEditor& operator=(const FocusRegionEditor&) = delete;

    void setVisible(bool visible);
    bool isVisible() const { return visible_; }
    // Places the rectangle at fractions (0 to 1) of the bounds.
    void setRegion(float left, float top, float right, float bottom);
    // The four corners (top left, top right, bottom right, bottom left) in layer coordinates.
    const std::array<math::vec2, 4>& points() const { return points_; }
    const video::ViewRect& bounds() const { return bounds_; }
    bool isFilled() const { return (active_ && dragged_) || hover_; }

    // ---- VideoViewLayer
    bool handleEvent(video::VideoViewEvent& event, video::ViewInstanceSet* set) override;
    int draw(gfx::ICanvas* canvas, const video::VideoViewDrawInfo& info) override;
    void setViewSize(math::vec2 size) override;
    void attach(video::ViewInstanceSet* set) override;

    // ---- IVideoViewStateTransform
    math::vec2 stateToView(math::vec2 point) const override;
    math::vec2 viewToState(math::vec2 point) const override;

    utils::FixedFunction<void(FocusRegionEditor*, uint16_t left, uint16_t top, uint16_t right,
                              uint16_t bottom)>
        regionChanged;
    utils::FixedFunction<void(FocusRegionEditor*)> editingStarted;

private:
    enum class Grab { None, Move, Corner };

    void setBounds(const video::ViewRect& bounds);
    bool contains(math::vec2 layerPoint) const;
    int cornerNear(math::vec2 layerPoint) const;
    void dragTo(math::vec2 layerPoint);
    bool pointsMoved() const;
    void commit();
    video::ViewInstance* instanceAt(video::ViewInstanceSet* set, math::vec2 viewPoint) const;

    std::array<math::vec2, 4> points_{};
    std::array<math::vec2, 4> saved_{};
    video::ViewRect bounds_{0, 0, 1, 1};
    video::ViewRect clip_;
    video::ViewInstance* instance_ = nullptr;
    bool visible_ = true;
    bool active_ = false;
    bool dragged_ = false;
    bool reported_ = false;
    bool hover_ = false;
    Grab grab_ = Grab::None;
    int corner_ = -1;
    math::vec2 grabPoint_{0, 0};
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
