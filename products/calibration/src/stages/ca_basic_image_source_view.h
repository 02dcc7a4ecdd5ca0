#pragma once
// The picture of the calibration's camera view: one render-system image fitted into the view with its aspect
// ratio kept and centred (the scaled side rounded down to whole points), and over it a badge that tells what
// the image source shows (a still picture, live video, a replay or the live capture, with a dot while the
// camera records). The owner hands it the image and the source's state; the view only draws.
//
// Main thread only.

#include "data/ca_image_source.h"
#include "ui/view.h"

#include <cstdint>

class CaBasicImageSourceView : public ui::UIView {
public:
    CaBasicImageSourceView(math::vec2 position, UISize size);

    void onDraw(UIDrawContext& context) override;

    // 0 shows no picture.
    void setImage(uint32_t image, uint32_t width, uint32_t height);
    void setState(const CaImageSourceState& state);
    uint32_t getImage() const { return image_; }
    uint32_t getImageWidth() const { return imageWidth_; }
    uint32_t getImageHeight() const { return imageHeight_; }
    const CaImageSourceState& getState() const { return state_; }
    // Where the picture lands in the view; empty without a picture.
    UIRect imageRect() const;
    // Where the badge stands; empty when the source shows nothing.
    UIRect badgeRect() const;

private:
    void drawBadge(UIDrawContext& context) const;

    uint32_t image_ = 0;
    uint32_t imageWidth_ = 0;
    uint32_t imageHeight_ = 0;
    CaImageSourceState state_;
};
