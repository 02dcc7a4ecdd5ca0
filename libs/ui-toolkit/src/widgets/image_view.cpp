#include "ui/image_view.h"

#include "ui/draw_context.h"
#include "ui/graphics_resources.h"
#include "widgets/widget_image.h"

#include <cmath>
#include <numbers>

namespace ui {

UIImageView::UIImageView(math::vec2 position, UISize size) : UIView(position, size) {}

UIImageView::UIImageView(const UIImage& image, math::vec2 position, UISize size) : UIView(position, size) {
    image_ = image;
    setNeedsDisplay(false);
    setNeedsLayout(false);
    setClipsToBounds(false);
}

UIImageView::~UIImageView() = default;

void UIImageView::setImage(const UIImage& image) {
    image_ = image;
    setNeedsDisplay(false);
    setNeedsLayout(false);
}

void UIImageView::setBitmap(std::shared_ptr<UIBitmap> bitmap) {
    image_.assignBitmap(std::move(bitmap));
    setNeedsDisplay(false);
    setNeedsLayout(false);
}

void UIImageView::clearImage() {
    image_.reset();
    setNeedsDisplay(false);
}

void UIImageView::releaseGraphicsResources() {
    if (imageBelongsToDrawingContext_) {
        clearImage();
    }
}

void UIImageView::setContentMode(int32_t mode) {
    contentMode_ = mode;
    setNeedsLayout(false);
}

UIRect UIImageView::placement(UISize size) const {
    const UIRect pixels = image_.getPixelRect();
    const float iw = pixels.width();
    const float ih = pixels.height();
    if (!(iw > 0) || !(ih > 0)) {
        return {}; // nothing to place: no image, or one without pixels
    }
    const float m = getInnerWidths().left;
    const float bw = size.width - 2 * m;
    const float bh = size.height - 2 * m;
    const UIRect box{m, m, size.height - m, size.width - m};
    const float t = ih / iw;
    // An empty box has no aspect ratio: the ratio modes then take the box itself.
    const bool ratioModes = bw > 0 && bh > 0;
    const float r = ratioModes ? bh / bw : 0;
    switch (contentMode_) {
    case kModeStretch:
        return box;
    case kModeAspectFill:
    case kModeFillBottomLeft: {
        if (!ratioModes) {
            return box;
        }
        UIRect rect;
        if (t >= r) {
            const float h = std::floor(bw * t);
            rect = {(bh - h) * 0.5f + m, m, (bh - h) * 0.5f + m + h, m + bw};
        } else {
            const float w = std::floor(bh / t);
            rect = {m, (bw - w) * 0.5f + m, m + bh, (bw - w) * 0.5f + m + w};
        }
        if (contentMode_ == kModeFillBottomLeft) {
            const float w = rect.width();
            const float h = rect.height();
            rect = {size.height - m - h, m, size.height - m, m + w};
        }
        return rect;
    }
    case kModeAspectFit: {
        if (!ratioModes) {
            return box;
        }
        if (r <= t) {
            const float w = std::floor(bh / t);
            return {m, (bw - w) * 0.5f + m, m + bh, (bw - w) * 0.5f + m + w};
        }
        const float h = std::floor(bw * t);
        return {(bh - h) * 0.5f + m, m, (bh - h) * 0.5f + m + h, m + bw};
    }
    case kModeCentre: {
        const float left = std::floor((bw - iw) * 0.5f) + m;
        const float top = std::floor((bh - ih) * 0.5f) + m;
        return {top, left, top + ih, left + iw};
    }
    case kModeFitWidth: {
        const float sh = bw * ih / iw;
        const float top = m + (bh - sh) * 0.5f;
        return {top, m, top + sh, size.width - m};
    }
    default:
        return {0, 0, ih, iw};
    }
}

void UIImageView::layoutImage(UISize size) {
    const UIRect rect = placement(size);
    if (rect != imageRect_) {
        imageRect_ = rect;
        setNeedsDisplay(false);
    }
}

void UIImageView::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    layoutImage(getSize());
}

UIRect UIImageView::getContentBounds() const {
    if (hasImage()) {
        return imageRect_;
    }
    const UISize size = getSize();
    return {0, 0, size.height, size.width};
}

void UIImageView::placeForDrawing(UISize drawnSize) {
    if (hasBitmapCacheMode()) {
        return;
    }
    const UISize size = getSize();
    if (drawnSize.width != size.width || drawnSize.height != size.height) {
        pendingRelayouts_ = 1;
        layoutImage(drawnSize);
        --pendingRelayouts_;
    } else if (pendingRelayouts_ >= 0) {
        layoutImage(drawnSize);
        --pendingRelayouts_;
    }
}

void UIImageView::onDraw(UIDrawContext& context) {
    if (!hasImage()) {
        return;
    }
    placeForDrawing(context.getCurrentSize());
    fillRectWithImage(context, image_, imageRect_);
    const UIRect widths = getInnerWidths();
    const UIColor& border = getBorderColor();
    if (border.a > 0 && (widths.top > 0 || widths.left > 0 || widths.bottom > 0 || widths.right > 0)) {
        const UISize size = context.getCurrentSize();
        const float strips[4] = {widths.top, widths.left, widths.bottom, widths.right};
        context.drawBorder({0, 0, size.height, size.width}, border, strips, 1.0f);
    }
}

// ---- masked

UIMaskedImageView::UIMaskedImageView(math::vec2 position, UISize size) : UIImageView(position, size) {}

UIMaskedImageView::~UIMaskedImageView() = default;

void UIMaskedImageView::setMaskPoints(const math::vec2* points, int count) {
    if (points != nullptr && count > 2) {
        maskPoints_.assign(points, points + count);
    } else {
        maskPoints_.clear();
    }
    maskPolygon_.reset();
    setNeedsDisplay(false);
}

UIRect UIMaskedImageView::onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                                           const UIRect&) {
    if (maskPoints_.empty()) {
        return {};
    }
    if (!maskPolygon_) {
        context.setPixelSnappingDisabled(true);
        UIPolygonHandle handle = context.createPolygon(
            maskPoints_.data(), static_cast<int>(maskPoints_.size()), getInnerWidths().left);
        context.setPixelSnappingDisabled(false);
        maskPolygon_ = context.makeUIPolygon(handle);
    }
    if (attributes.background.a > 0 && maskPolygon_->handle() != nullptr) {
        context.setPaint(UIPaint::makeSolidColor(attributes.background, 1.0f));
        context.fillPolygon(maskPolygon_->handle(), {0, 0}, 1.0f);
    }
    return {};
}

void UIMaskedImageView::onDraw(UIDrawContext& context) {
    if (!maskPolygon_ || maskPolygon_->handle() == nullptr || !hasImage()) {
        return;
    }
    placeForDrawing(context.getCurrentSize());
    const UIRect& rect = getImageRect();
    const float placement[4] = {rect.top, rect.left, rect.bottom, rect.right};
    context.setPaint(UIPaint::makeImagePattern(getImage().handle(), 1.0f, placement, 1.0f));
    context.fillPolygon(maskPolygon_->handle(), {0, 0}, 1.0f);
}

void UIMaskedImageView::onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes&, const UIRect&) {
    const UIColor& border = getBorderColor();
    if (!maskPolygon_ || maskPolygon_->handle() == nullptr || !(border.a > 0) || getDecorationFlags() != 1) {
        return;
    }
    context.setPaint(UIPaint::makeSolidColor(border, getInnerWidths().left));
    context.strokePolygon(maskPolygon_->handle(), {0, 0}, 1.0f);
}

bool UIMaskedImageView::pointInside(math::vec2 local, const UIEvent*, int) const {
    return pointInPolygon(reinterpret_cast<const float*>(maskPoints_.data()),
                          static_cast<int>(maskPoints_.size()), local, 0, 1);
}

int makeCirclePoints(math::vec2 centre, float radius, math::vec2* points, int count) {
    for (int i = 0; i < count; ++i) {
        const double angle = i * 2 * std::numbers::pi / count - std::numbers::pi / 2;
        points[i] = {centre.x + radius * static_cast<float>(std::cos(angle)),
                     centre.y + radius * static_cast<float>(std::sin(angle))};
    }
    return count;
}

bool pointInPolygon(const float* points, int count, math::vec2 point, int xIndex, int yIndex) {
    if (points == nullptr || count < 1) {
        return false;
    }
    const float px = xIndex == 0 ? point.x : point.y;
    const float py = yIndex == 0 ? point.x : point.y;
    bool inside = false;
    int previous = count - 1;
    for (int i = 0; i < count; ++i) {
        const float x = points[2 * i + xIndex];
        const float y = points[2 * i + yIndex];
        const float prevX = points[2 * previous + xIndex];
        const float prevY = points[2 * previous + yIndex];
        const bool spans = (py >= y && py < prevY) || (py >= prevY && py < y);
        if (spans && px < (prevX - x) * (py - y) / (prevY - y) + x) {
            inside = !inside;
        }
        previous = i;
    }
    return inside;
}

} // namespace ui
