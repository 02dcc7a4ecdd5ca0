#include "devicemanagement/adding/webcam_preview_view.h"

#include "ui/animation.h"
#include "ui/draw_context.h"

#include <algorithm>

namespace devicemanagement {

namespace {

// The cubic ease in and out of the flash.
float webcamPreviewFlashEasing(float t, ui::UIEasing::EEasingStatus) {
    if (t < 0.5f) {
        return 4 * t * t * t;
    }
    const float u = 2 * t - 2;
    return (u * u * u + 2) / 2;
}

} // namespace

WebcamPreviewView::WebcamPreviewView(math::vec2 position, UISize size) : ui::UIView(position, size) {}

WebcamPreviewView::~WebcamPreviewView() {
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
}

void WebcamPreviewView::onLayout(const ui::UILayoutRecord& record) {
    ui::UIView::onLayout(record);
    if (!markerRect_.isAnimating()) {
        placeMarker(1);
    }
}

bool WebcamPreviewView::showPicture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t stride) {
    ui::UIImage picture;
    if (rgba == nullptr || width == 0 || height == 0 ||
        !picture.createFromPixels(width, height, stride, reinterpret_cast<const std::uint32_t*>(rgba), 96,
                                  96)) {
        return false;
    }
    picture_ = picture;
    setNeedsDisplay(true);
    return true;
}

void WebcamPreviewView::releaseTexture() {
    picture_.reset();
    setNeedsDisplay(true);
}

void WebcamPreviewView::setScanRegion(const UIRect& region) {
    scanRegion_ = region;
    placeMarker(1);
}

void WebcamPreviewView::setMarkerColor(const UIColor& color) {
    markerColor_.setValue(color);
    setNeedsDisplay(true);
}

void WebcamPreviewView::placeMarker(float growth) {
    if (scanRegion_.right <= scanRegion_.left || scanRegion_.bottom <= scanRegion_.top) {
        return;
    }
    const float width = getSize().width;
    const float grow = (growth - 1) * markerRect_.get().width();
    const UIRect target{scanRegion_.top * width - grow, scanRegion_.left * width - grow,
                        scanRegion_.bottom * width + grow, scanRegion_.right * width + grow};
    markerRect_.setValue(target);
    setNeedsDisplay(true);
}

void WebcamPreviewView::flash() {
    ui::UIAnimation::animate(
        ui::UIAnimation::manager(), kFlashSeconds,
        [this](ui::UIAnimationController*) { placeMarker(kFlashGrowth); },
        [this](ui::UIAnimationResult, ui::UIAnimationTrack*) {
            placeMarker(1);
            if (flashFinished) {
                flashFinished();
            }
        },
        &webcamPreviewFlashEasing, ui::UIAnimationOptions::Autoreverse, this);
}

void WebcamPreviewView::onDraw(UIDrawContext& context) {
    const UISize size = context.getCurrentSize();
    if (picture_.isValid()) {
        context.drawImage(picture_.bitmap(), {0, 0, size.height, size.width}, 1, 0);
    }
    const UIRect marker = markerRect_.get();
    if (marker.right <= marker.left || marker.bottom <= marker.top) {
        return;
    }
    const UIColor color = markerColor_.get();
    const float midX = (marker.left + marker.right) / 2;
    const float midY = (marker.top + marker.bottom) / 2;
    const float w = marker.width();
    const float h = marker.height();
    context.drawLine({marker.left + w / 4, midY}, {marker.left + 3 * w / 4, midY}, color, kCrossLineWidth);
    context.drawLine({midX, marker.top + h / 4}, {midX, marker.top + 3 * h / 4}, color, kCrossLineWidth);
    const float arm = std::min({kCornerLength, w / 2, h / 2});
    const struct {
        float x, y, dx, dy;
    } corners[] = {{marker.left, marker.top, 1, 1},
                   {marker.right, marker.top, -1, 1},
                   {marker.left, marker.bottom, 1, -1},
                   {marker.right, marker.bottom, -1, -1}};
    for (const auto& corner : corners) {
        const math::vec2 points[3] = {{corner.x, corner.y + corner.dy * arm},
                                      {corner.x, corner.y},
                                      {corner.x + corner.dx * arm, corner.y}};
        context.drawPolyline(points, 3, color, kCornerLineWidth);
    }
}

} // namespace devicemanagement
