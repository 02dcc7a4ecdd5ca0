#pragma once
// The live picture of the QR scan: the newest webcam picture over the whole view and the scan marker over it
// (a cross-hair and four corner brackets around the scan square). A detection flashes the marker: it grows a
// little and comes back, and `flashFinished` runs at the end.
//
// Thread: main thread only; create it with ui::makeSharedView.

#include "ui/animatable.h"
#include "ui/image.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>

namespace devicemanagement {

class WebcamPreviewView final : public ui::UIView {
public:
    static constexpr float kCrossLineWidth = 2;
    static constexpr float kCornerLength = 30;
    static constexpr float kCornerLineWidth = 5;
    static constexpr float kFlashSeconds = 0.35f;
    static constexpr float kFlashGrowth = 1.05f;

    WebcamPreviewView(math::vec2 position, UISize size);
    ~WebcamPreviewView() override;

    void onDraw(UIDrawContext& context) override;
    void onLayout(const ui::UILayoutRecord& record) override;

    // Uploads the picture (RGBA rows) into the view's texture; false without a graphics context.
    bool showPicture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                     std::uint32_t stride);
    void releaseTexture();
    bool hasPicture() const { return picture_.isValid(); }
    // {top, left, bottom, right}, each divided by the view's width.
    void setScanRegion(const UIRect& region);
    const UIRect& scanRegion() const { return scanRegion_; }
    void setMarkerColor(const UIColor& color);
    void flash();
    // The marker in view coordinates.
    UIRect markerRect() const { return markerRect_.get(); }

    utils::FixedFunction<void()> flashFinished;

private:
    void placeMarker(float growth);

    ui::UIImage picture_;
    UIRect scanRegion_{};
    ui::animatable<UIRect> markerRect_;
    ui::animatable<UIColor> markerColor_{UIColor{0, 0.557f, 0.812f, 1}};
};

} // namespace devicemanagement
