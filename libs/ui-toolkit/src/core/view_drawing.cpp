#include "ui/draw_context.h"
#include "ui/graphics_resources.h"
#include "ui/style.h"
#include "ui/view.h"
#include "utils/assert.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace ui {

namespace {

constexpr std::uint32_t kDrawingIgnoreCaches = 1;
// The ring around a view that holds the keyboard focus.
constexpr float kDrawingFocusRingWidth = 2;
constexpr float kDrawingFocusRingRadius = 4;
// Least contrast of the ring against the control it marks; below it (a filled control in a colour near the
// ring's) a second line just inside the ring, white or black, whichever stands out more from the fill, sets
// the ring off from the control while the outer line stands out from what is around it.
constexpr float kDrawingFocusRingContrast = 3;
constexpr std::uint32_t kDrawingPlacementAspectFit = 11;
constexpr std::uint32_t kDrawingPlacementAspectFill = 12;

std::uint32_t drawingModeByte(std::uint32_t mode) {
    return (mode & CRM_ModeMask) >> 16;
}

bool drawingSameSize(UISize a, UISize b) {
    return a.width == b.width && a.height == b.height;
}

bool drawingAnyPositive(const UIRect& r) {
    return r.top > 0 || r.left > 0 || r.bottom > 0 || r.right > 0;
}

// Whether a border set again is the one already drawn (a layout pass may set the same border every time).
bool drawingSameBorder(const UIRect& widthsA, const UIColor& colourA, std::uint8_t flagsA,
                       const UIRect& widthsB, const UIColor& colourB, std::uint8_t flagsB) {
    return widthsA.top == widthsB.top && widthsA.left == widthsB.left && widthsA.bottom == widthsB.bottom &&
           widthsA.right == widthsB.right && colourA.r == colourB.r && colourA.g == colourB.g &&
           colourA.b == colourB.b && colourA.a == colourB.a && flagsA == flagsB;
}

UIColor drawingTransparent(const UIColor& c) {
    return {c.r, c.g, c.b, 0};
}

// Fills the rectangle (whose sides may come reversed) with a linear gradient from `from` at point a to `to`
// at point b.
void drawingGradientBand(UIDrawContext& context, UIRect rect, const UIColor& from, math::vec2 a,
                         const UIColor& to, math::vec2 b) {
    const UIRect normal{std::min(rect.top, rect.bottom), std::min(rect.left, rect.right),
                        std::max(rect.top, rect.bottom), std::max(rect.left, rect.right)};
    context.setPaint(UIPaint::makeLinearGradient(from, a, to, b, 1.0f));
    context.fillRect(normal);
}

} // namespace

// ---- marking

void UIView::markForRedraw() {
    if (surfaceState_ != SS_Clean && surfaceState_ != SS_Descendant) {
        return;
    }
    if (parent_ != nullptr) {
        parent_->invalidateSurfaceCache(cacheRenderMode_ != CRM_None && !isSeparateLayer(), false);
    }
    surfaceState_ = SS_Self;
}

void UIView::invalidateSurfaceCache(bool itself, bool recursive) {
    assertOnOwnerThread();
    if (surfaceState_ == SS_Clean || (surfaceState_ == SS_Descendant && itself)) {
        if (parent_ != nullptr) {
            parent_->invalidateSurfaceCache(cacheRenderMode_ != CRM_None && !isSeparateLayer(), false);
        }
        surfaceState_ = itself ? SS_Self : SS_Descendant;
    }
    if (recursive) {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (children_[i].sort_index >= 0 && children_[i].view) {
                children_[i].view->invalidateSurfaceCache(true, true);
            }
        }
    }
}

bool UIView::needsDisplay(bool withDescendants) const {
    return withDescendants ? surfaceState_ != SS_Clean : surfaceState_ == SS_Self;
}

void UIView::dropSurfaceCache() {
    drawSurfaceCache_ = {};
}

void UIView::releaseSurfaceCache(bool recursive) {
    dropSurfaceCache();
    commandListCache_.reset();
    releaseGraphicsResources();
    if (recursive) {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (children_[i].sort_index >= 0 && children_[i].view) {
                children_[i].view->releaseSurfaceCache(true);
            }
        }
    }
}

// ---- decorations

bool UIView::hasInnerDecoration() const {
    return drawingAnyPositive(innerWidths_);
}

bool UIView::hasOuterDecoration() const {
    return drawingAnyPositive(outerExtents_);
}

// Sets or clears one inner decoration by whether the inner widths hold anything; setting it clears its
// partner (the two border kinds exclude each other, and so do inner shadow and inner outline).
void UIView::setInnerDecoration(std::uint8_t bit, std::uint8_t partner) {
    if (drawingAnyPositive(innerWidths_)) {
        decorationFlags_ = static_cast<std::uint8_t>((decorationFlags_ | bit) & ~partner);
    } else {
        decorationFlags_ &= static_cast<std::uint8_t>(~bit);
    }
}

void UIView::setBorder(const UIColor& color, std::uint32_t edgeMask, float width) {
    const UIRect widths = innerWidths_;
    const UIColor colour = borderColor_;
    const std::uint8_t flags = decorationFlags_;
    innerWidths_ = {(edgeMask & 4) != 0 ? width : 0, (edgeMask & 1) != 0 ? width : 0,
                    (edgeMask & 8) != 0 ? width : 0, (edgeMask & 2) != 0 ? width : 0};
    setInnerDecoration(1, 2);
    borderColor_ = color;
    if (!drawingSameBorder(widths, colour, flags, innerWidths_, borderColor_, decorationFlags_)) {
        markForRedraw();
    }
}

void UIView::setBorderWidths(const UIRect& widths, const UIColor& color) {
    const UIRect before = innerWidths_;
    const UIColor colour = borderColor_;
    const std::uint8_t flags = decorationFlags_;
    innerWidths_ = widths;
    setInnerDecoration(2, 1);
    borderColor_ = color;
    if (!drawingSameBorder(before, colour, flags, innerWidths_, borderColor_, decorationFlags_)) {
        markForRedraw();
    }
}

void UIView::setBorderInsets(const UIInsets& insets) {
    if (insets == borderInsets_) {
        return;
    }
    borderInsets_ = insets;
    markForRedraw();
}

void UIView::setOutline(const UIRect& widths, const UIColor& color) {
    if (!(color.a > 0)) {
        decorationFlags_ &= static_cast<std::uint8_t>(~8);
        if (outerDecoration_ == 2) {
            outerDecoration_ = 0;
            outerExtents_ = {};
        }
    } else {
        const float in[4] = {widths.top, widths.left, widths.bottom, widths.right};
        float* inner[4] = {&innerWidths_.top, &innerWidths_.left, &innerWidths_.bottom, &innerWidths_.right};
        float* outer[4] = {&outerExtents_.top, &outerExtents_.left, &outerExtents_.bottom,
                           &outerExtents_.right};
        for (int i = 0; i < 4; ++i) {
            if (in[i] < 0) {
                *outer[i] = -in[i];
            } else if (in[i] > 0) {
                *inner[i] = in[i];
            } else {
                *inner[i] = 0;
                *outer[i] = 0;
            }
        }
        setInnerDecoration(8, 4);
        if (drawingAnyPositive(outerExtents_)) {
            outerDecoration_ = 2;
        }
    }
    shadowColor_ = color;
    shadowOffset_ = {0, 0};
    shadowRadius_ = 0;
    shadowSpread_ = 0;
}

void UIView::setShadow(math::vec2 offset, float radius, float spread, const UIColor& color) {
    shadowOffset_ = offset;
    shadowRadius_ = radius;
    shadowSpread_ = spread;
    shadowColor_ = color;
    const UIRect previousExtents = outerExtents_;
    if (outerDecoration_ == 1) {
        outerDecoration_ = 0;
        outerExtents_ = {};
    }
    if (radius > 0) {
        const float e = radius + spread;
        if (e > 0) {
            outerExtents_ = {std::max(0.0f, e - offset.y), std::max(0.0f, e - offset.x),
                             std::max(0.0f, e + offset.y), std::max(0.0f, e + offset.x)};
            if (drawingAnyPositive(outerExtents_)) {
                outerDecoration_ = 1;
            }
        }
    } else if (radius < 0) {
        const float e = spread - radius;
        innerWidths_ = {std::max(0.0f, e - offset.y), std::max(0.0f, e - offset.x),
                        std::max(0.0f, e + offset.y), std::max(0.0f, e + offset.x)};
        setInnerDecoration(4, 8);
    }
    if (outerExtents_.top != previousExtents.top || outerExtents_.left != previousExtents.left ||
        outerExtents_.bottom != previousExtents.bottom || outerExtents_.right != previousExtents.right) {
        dropSurfaceCache();
    }
    markForRedraw();
}

void UIView::setBackgroundColor(const UIColor& color) {
    const UIColor& target = backgroundColor_.target();
    if (color.r == target.r && color.g == target.g && color.b == target.b && color.a == target.a) {
        return;
    }
    UIColor value = color;
    if ((renderFlags_ & 1) != 0 && value.a > 0) {
        value.a = 1;
    }
    if (hidden_) {
        backgroundColor_.setImmediate(value);
    } else {
        backgroundColor_.setValue(value);
    }
    markForRedraw();
}

UIColor UIView::getBackgroundColor(bool resolve) const {
    UIColor color = backgroundColor_.target();
    if (!resolve || color.a == 1.0f) {
        return color;
    }
    if (outerDecoration_ != 0) {
        return {0, 0, 0, 0};
    }
    for (const UIView* ancestor = parent_; color.a == 0.0f && ancestor != nullptr;
         ancestor = ancestor->parent_) {
        color = ancestor->backgroundColor_.target();
    }
    color.a = 1;
    return color;
}

void UIView::setRenderFlags(std::uint8_t bits, bool set, int scope) {
    if (scope == 0 || scope == 2) {
        const std::uint8_t before = renderFlags_;
        renderFlags_ = set ? static_cast<std::uint8_t>(renderFlags_ | bits)
                           : static_cast<std::uint8_t>(renderFlags_ & ~bits);
        if (renderFlags_ != before) {
            markForRedraw();
        }
    }
    if (scope == 1 || scope == 2) {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (children_[i].sort_index >= 0 && children_[i].view) {
                children_[i].view->setRenderFlags(bits, set, 2);
            }
        }
    }
}

// ---- surface caches

void UIView::setCacheRenderMode(std::uint32_t mode) {
    KV_CHECK(mode != CRM_ModeMask);
    if (mode == cacheRenderMode_ || drawingModeByte(mode) == 1) {
        return;
    }
    commandListCache_.reset();
    setRenderFlags(2, false, 0);
    const bool turnOn = drawingModeByte(mode) != 0;
    if (turnOn == hasBitmapCacheMode()) {
        return;
    }
    if (turnOn) {
        cacheRenderMode_ = mode;
        markForRedraw();
    } else {
        dropSurfaceCache();
        invalidateSurfaceCache(true, true);
        cacheRenderMode_ = mode;
    }
}

UIRect UIView::computeContentRect(UISize bitmap, UISize box, std::uint32_t placement) {
    const float cw = bitmap.width;
    const float ch = bitmap.height;
    const float bw = box.width;
    const float bh = box.height;
    UIRect rect{0, 0, ch, cw};
    auto place = [&](float top, float left) { rect = {top, left, top + ch, left + cw}; };
    switch (placement) {
    case 2:
        place(0, (bw - cw) / 2);
        break;
    case 3:
        place(0, bw - cw);
        break;
    case 4:
        place((bh - ch) / 2, 0);
        break;
    case 5:
        place((bh - ch) / 2, (bw - cw) / 2);
        break;
    case 6:
        place((bh - ch) / 2, bw - cw);
        break;
    case 7:
        place(bh - ch, 0);
        break;
    case 8:
        place(bh - ch, (bw - cw) / 2);
        break;
    case 9:
        place(bh - ch, bw - cw);
        break;
    case 10:
        rect = {0, 0, bh, bw};
        break;
    case kDrawingPlacementAspectFit:
    case kDrawingPlacementAspectFill: {
        rect = {0, 0, bh, bw};
        // An empty bitmap or box has no aspect ratio: it stays at the box.
        if (!(cw > 0) || !(ch > 0) || !(bw > 0) || !(bh > 0)) {
            break;
        }
        const float r = ch / cw;
        const bool fitHeight = placement == kDrawingPlacementAspectFit ? r < bh / bw : bh / bw <= r;
        if (fitHeight) {
            const float height = std::floor(bw * r);
            rect.top = (bh - height) / 2;
            rect.bottom = rect.top + height;
        } else {
            const float width = std::floor(bh / r);
            rect.left = (bw - width) / 2;
            rect.right = rect.left + width;
        }
        break;
    }
    default:
        break;
    }
    return rect;
}

// ---- the drawing pass

float UIView::dimFactor() const {
    return (options_ & 1) != 0 || enabled_ ? 1.0f : 0.5f;
}

void UIView::updateSurfaceCaches(UIDrawContext& context) {
    KV_PROFILE_ZONE("UIView::updateSurfaceCaches");
    const float s = context.snap(0);
    display(context, {s, s}, 0);
}

void UIView::renderRoot(UIDrawContext& context, math::vec2 windowOffset) {
    KV_PROFILE_ZONE_FMT("UIView: display(%s)", identifier_ != nullptr ? identifier_ : "??");
    const float s = context.snap(0);
    renderView(context, {s - windowOffset.x, s - windowOffset.y}, 0);
}

void UIView::drawOuterShadow(UIDrawContext& context, math::vec2 origin, UISize size) {
    const UISize box{size.width + outerExtents_.left + outerExtents_.right,
                     size.height + outerExtents_.top + outerExtents_.bottom};
    context.setOrigin(
        {context.snap(origin.x - outerExtents_.left), context.snap(origin.y - outerExtents_.top)});
    context.setCurrentSize(box);
    onDrawShadow(context, {outerExtents_.left, outerExtents_.top}, size);
}

// The context alpha already holds the view's opacity (the drawing context multiplies it into the alpha it
// is given), so the bitmap is drawn with alpha 1 to apply that opacity once.
bool UIView::drawFromBitmap(UIDrawContext& context, math::vec2 origin, UISize size, UISize box) {
    std::uint32_t placement = cacheRenderMode_ & ~CRM_ModeMask;
    const bool resizing = !drawingSameSize(size, drawSurfaceCache_.viewSize);
    if (resizing && cacheRenderMode_ == CRM_BitmapRedrawOnResize) {
        placement = kDrawingPlacementAspectFit;
    }
    const UIRect dest = computeContentRect(drawSurfaceCache_.surfaceSize, box, placement);
    context.setOrigin(
        {context.snap(origin.x - outerExtents_.left), context.snap(origin.y - outerExtents_.top)});
    const UISize bitmap = drawSurfaceCache_.bitmapSize;
    const bool moving = resizing || hasLayoutDirtyBits(kLayoutDirtySize | kLayoutDirtyPosition);
    if (context.drawSurfaceCache(drawSurfaceCache_.renderTarget->surface(),
                                 {0, 0, bitmap.height, bitmap.width}, dest, 1.0f, moving ? 1u : 0u)) {
        return true;
    }
    dropSurfaceCache();
    markForRedraw();
    return false;
}

void UIView::renderView(UIDrawContext& context, math::vec2 parentOrigin, std::uint32_t flags) {
    KV_PROFILE_ZONE("UIView::renderView");
    const UISize size = getPresentationSize();
    const float alpha = alpha_.get();
    if (hidden_ || !(alpha > 0) || !(size.width > 0) || !(size.height > 0)) {
        return;
    }
    context.setPixelSnappingDisabled(hasLayoutDirtyBits(kLayoutDirtySize | kLayoutDirtyPosition));
    const math::vec2 position = getPresentationPosition();
    const math::vec2 origin{parentOrigin.x + position.x, parentOrigin.y + position.y};
    const float saved = context.getAlpha();
    const float drawAlpha = alpha * saved * dimFactor();
    context.setAlpha(drawAlpha);
    const UISize box{size.width + outerExtents_.left + outerExtents_.right,
                     size.height + outerExtents_.top + outerExtents_.bottom};

    bool fromCache = false;
    if ((flags & kDrawingIgnoreCaches) == 0 && hasBitmapCacheMode()) {
        if (!drawSurfaceCache_.renderTarget) {
            fromCache = !isSeparateLayer();
        } else {
            fromCache = drawFromBitmap(context, origin, size, box);
        }
    }
    if (!fromCache && hasOuterDecoration()) {
        drawOuterShadow(context, origin, size);
    }
    const math::vec2 drawOrigin{context.snap(origin.x), context.snap(origin.y)};
    context.setOrigin(drawOrigin);
    context.setCurrentSize(size);
    const bool clips = clipsToBounds_;
    if (clips) {
        context.pushClipRect({0, 0, size.height + 0.5f, size.width + 0.5f});
    }
    const UIViewDrawAttributes attributes{backgroundColor_.get(), borderColor_};
    if (!fromCache) {
        KV_PROFILE_ZONE("UIView::display");
        drawView(drawOrigin, size, attributes, context);
    }
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].sort_index >= 0 && children_[i].view) {
            children_[i].view->renderView(context, origin, flags);
        }
    }
    if (!fromCache) {
        drawOverlayAt(context, drawOrigin, size, attributes);
    }
    if (clips) {
        context.popClip();
    }
    context.setAlpha(saved);
}

void UIView::drawOverlayAt(UIDrawContext& context, math::vec2 drawOrigin, UISize size,
                           const UIViewDrawAttributes& attributes) {
    KV_PROFILE_ZONE("UIView::onDrawOverlay");
    context.setCurrentSize(size);
    context.setOrigin(drawOrigin);
    onDrawOverlay(context, attributes, innerWidths_);
}

void UIView::drawView(math::vec2 origin, UISize size, const UIViewDrawAttributes& attributes,
                      UIDrawContext& context) {
    KV_PROFILE_ZONE_FMT("UIView: drawView(%s)", typeid(*this).name());
    const UIRect insets = onDrawBackground(context, attributes, innerWidths_);
    context.setOrigin({origin.x + insets.left, origin.y + insets.top});
    context.setCurrentSize(
        {size.width - insets.left - insets.right, size.height - insets.top - insets.bottom});
    onDraw(context);
}

UIRect UIView::onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                                const UIRect& widths) {
    const UISize current = context.getCurrentSize();
    if (attributes.background.a > 0) {
        if ((decorationFlags_ & 2) != 0 && attributes.border.a == 0) {
            context.fillRect(
                {widths.top, widths.left, current.height - widths.bottom, current.width - widths.right},
                attributes.background);
        } else {
            context.fillRect({0, 0, current.height, current.width}, attributes.background);
        }
    }
    return widths;
}

void UIView::onDraw(UIDrawContext&) {}

void UIView::onDrawShadow(UIDrawContext& context, math::vec2 offset, UISize size) {
    if (outerDecoration_ == 1) {
        if (shadowColor_.a > 0) {
            context.drawShadow({offset.x + shadowOffset_.x, offset.y + shadowOffset_.y}, size, shadowRadius_,
                               shadowSpread_, shadowColor_, {0, 0, 0, 0});
        }
        return;
    }
    if (outerDecoration_ != 2 || !(shadowColor_.a > 0 || shadowSpread_ > 0)) {
        return;
    }
    const UISize box = context.getCurrentSize();
    const float t = offset.y;
    const float l = offset.x;
    const float r = box.width - (l + size.width);
    const float b = box.height - (t + size.height);
    drawOutlineBands(context, t, l, b, r, box);
}

// The outer outline: bands from transparent at the box edge to the outline colour at the frame edge.
void UIView::drawOutlineBands(UIDrawContext& context, float t, float l, float b, float r, UISize box) {
    const float W = box.width;
    const float H = box.height;
    const UIColor clear = drawingTransparent(shadowColor_);
    if (t > 0) {
        drawingGradientBand(context, {0, l, t, W - r}, clear, {0, 0}, shadowColor_, {0, t});
    }
    if (b > 0) {
        drawingGradientBand(context, {H, l, H - b, W - r}, clear, {0, H}, shadowColor_, {0, H - b});
    }
    if (l > 0) {
        drawingGradientBand(context, {0, 0, H, l}, clear, {0, 0}, shadowColor_, {l, 0});
    }
    if (r > 0) {
        drawingGradientBand(context, {0, W, H, W - r}, clear, {W, 0}, shadowColor_, {W - r, 0});
    }
}

void UIView::drawFocusRing(UIDrawContext& context, const UIViewDrawAttributes& attributes) {
    if (!takesKeyboardFocus_ || !showsFocusRing_ || !isFirstResponder()) {
        return;
    }
    const UISize current = context.getCurrentSize();
    const float W = current.width;
    const float H = current.height;
    const UIColor ring = UIStyle::getCorporateColor(UICorporateColor::LightBlue);
    context.setPaint(UIPaint::makeSolidColor(ring, kDrawingFocusRingWidth));
    const float inset = kDrawingFocusRingWidth / 2;
    context.strokeRoundedRect({inset, inset, H - inset, W - inset}, kDrawingFocusRingRadius);
    const UIColor& fill = attributes.background;
    if (fill.a >= 1 && contrastRatio(ring, fill) < kDrawingFocusRingContrast) {
        const UIColor white{1, 1, 1, 1};
        const UIColor black{0, 0, 0, 1};
        const UIColor line = contrastRatio(white, fill) >= contrastRatio(black, fill) ? white : black;
        context.setPaint(UIPaint::makeSolidColor(line, kDrawingFocusRingWidth));
        const float within = inset + kDrawingFocusRingWidth;
        context.strokeRoundedRect({within, within, H - within, W - within},
                                  kDrawingFocusRingRadius - kDrawingFocusRingWidth);
    }
}

void UIView::onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                           const UIRect& widths) {
    const UISize current = context.getCurrentSize();
    const float W = current.width;
    const float H = current.height;
    drawFocusRing(context, attributes);
    if ((decorationFlags_ & 3) != 0 && attributes.border.a > 0) {
        const float w[4] = {widths.top, widths.left, widths.bottom, widths.right};
        const float factor = (decorationFlags_ & 1) != 0 ? context.getPixelSize() : 1.0f;
        context.drawBorder(
            {borderInsets_.top, borderInsets_.left, H - borderInsets_.bottom, W - borderInsets_.right},
            attributes.border, w, factor);
    }
    if ((decorationFlags_ & 8) != 0 && (shadowColor_.a > 0 || shadowSpread_ > 0)) {
        const UIColor clear = drawingTransparent(shadowColor_);
        if (widths.top > 0) {
            drawingGradientBand(context, {0, widths.left, widths.top, W - widths.right}, shadowColor_, {0, 0},
                                clear, {0, widths.top});
        }
        if (widths.bottom > 0) {
            drawingGradientBand(context, {H - widths.bottom + 1, widths.left, H + 1, W - widths.right}, clear,
                                {0, H - widths.bottom + 1}, shadowColor_, {0, H + 1});
        }
        if (widths.left > 0) {
            drawingGradientBand(context, {0, 0, H, widths.left}, shadowColor_, {0, 0}, clear,
                                {widths.left, 0});
        }
        if (widths.right > 0) {
            drawingGradientBand(context, {0, W, H, W - widths.right}, shadowColor_, {W, 0}, clear,
                                {W - widths.right, 0});
        }
    } else if ((decorationFlags_ & 4) != 0 && shadowColor_.a > 0) {
        const bool pushed = !clipsToBounds_;
        if (pushed) {
            context.pushClipRect({0, 0, H, W});
        }
        context.drawShadow(shadowOffset_, {W, H}, shadowRadius_, shadowSpread_, {0, 0, 0, 0}, shadowColor_);
        if (pushed) {
            context.popClip();
        }
    }
}

// ---- re-rendering bitmaps

bool UIView::createBitmap(UIDrawContext& context, UISize box) {
    KV_PROFILE_ZONE("UIView::display#createBitmapRenderTarget");
    drawSurfaceCache_.viewSize = getSize();
    UISurfaceHandle surface = context.createSurface(box);
    drawSurfaceCache_.renderTarget = context.createGraphicsResource(surface);
    KV_CHECK(drawSurfaceCache_.renderTarget);
    drawSurfaceCache_.surfaceSize = drawSurfaceCache_.renderTarget->viewSize();
    drawSurfaceCache_.bitmapSize = box;
    return true;
}

bool UIView::displayChildren(UIDrawContext& context, math::vec2 origin, int mode) {
    bool clean = true;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].sort_index < 0 || !children_[i].view) {
            continue;
        }
        UIView* child = children_[i].view.get();
        // A view whose drawing lies inside an ancestor's bitmap (mode 2) hands its cached, flattened
        // children on with mode 2 and lets separate layers and plain views own or search for bitmaps.
        int childMode = 0;
        if (mode == 2 && child->hasBitmapCacheMode() && !child->isSeparateLayer()) {
            childMode = 2;
        }
        clean = child->display(context, origin, childMode) && clean;
    }
    return clean;
}

bool UIView::display(UIDrawContext& context, math::vec2 o, int mode) {
    if (surfaceState_ == SS_Clean) {
        return true;
    }
    const UISize size = getSize();
    if (hidden_ || !(size.width > 0) || !(size.height > 0)) {
        surfaceState_ = SS_Clean;
        return true;
    }
    if (!hasBitmapCacheMode() || mode == 2 || surfaceState_ == SS_Descendant) {
        if (!displayChildren(context, o, mode == 2 ? 2 : 0)) {
            return false;
        }
        surfaceState_ = SS_Clean;
        return true;
    }

    const UISize box{size.width + outerExtents_.left + outerExtents_.right,
                     size.height + outerExtents_.top + outerExtents_.bottom};
    context.setPixelSnappingDisabled(false);
    const float saved = context.getAlpha();
    math::vec2 p = o;
    if (mode == 0) {
        if (drawSurfaceCache_.renderTarget && !drawingSameSize(drawSurfaceCache_.viewSize, size)) {
            dropSurfaceCache();
        }
        if (!drawSurfaceCache_.renderTarget) {
            createBitmap(context, box);
        }
        context.beginDrawToBitmapRenderTarget(drawSurfaceCache_.renderTarget->surface(), {0, 0, 0, 0});
        p = context.getOrigin();
        if (hasOuterDecoration()) {
            context.setCurrentSize(box);
            onDrawShadow(context, {outerExtents_.left, outerExtents_.top}, size);
            p = {p.x + outerExtents_.left, p.y + outerExtents_.top};
        }
    } else {
        dropSurfaceCache();
        const math::vec2 position = getPosition();
        p = {p.x + position.x, p.y + position.y};
        if (hasOuterDecoration()) {
            drawOuterShadow(context, p, size);
        }
        context.setAlpha(saved * alpha_.target() * dimFactor());
    }
    const math::vec2 drawOrigin{context.snap(p.x), context.snap(p.y)};
    context.setOrigin(drawOrigin);
    context.setCurrentSize(size);
    const bool clips = clipsToBounds_;
    if (clips) {
        context.pushClipRect({0, 0, size.height, size.width});
    }
    surfaceState_ = SS_Clean;
    const UIViewDrawAttributes attributes{backgroundColor_.target(), borderColor_};
    {
        KV_PROFILE_ZONE("UIView::onDraw");
        drawView(drawOrigin, size, attributes, context);
    }
    bool clean = true;
    if (surfaceState_ == SS_Self) {
        clean = false;
    } else {
        surfaceState_ = SS_Self;
    }
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].sort_index < 0 || !children_[i].view) {
            continue;
        }
        UIView* child = children_[i].view.get();
        if (child->hasBitmapCacheMode() && !child->isSeparateLayer()) {
            child->markForRedraw();
            clean = child->display(context, p, 1) && clean;
        }
    }
    drawOverlayAt(context, drawOrigin, size, attributes);
    if (clips) {
        context.popClip();
    }
    if (mode == 1) {
        context.setAlpha(saved);
    } else {
        context.endDrawToBitmapRenderTarget();
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (children_[i].sort_index < 0 || !children_[i].view) {
                continue;
            }
            UIView* child = children_[i].view.get();
            const int childMode = child->isSeparateLayer() || !child->hasBitmapCacheMode() ? 0 : 2;
            clean = child->display(context, p, childMode) && clean;
        }
    }
    if (!clean) {
        return false;
    }
    surfaceState_ = SS_Clean;
    return true;
}

} // namespace ui
