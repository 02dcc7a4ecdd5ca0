#include "app/rendering/vector-renderer/drawcontext_vg.h"

#include "app/rendering/vector-renderer/graphicscontext_vg.h"

#include "utils/assert.h"
#include "vg/vg.h"
#include "vg_rs/adapter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr std::uint32_t kDrawFillFlags = vg::FillFlags::ConvexAA;
constexpr std::uint32_t kDrawStrokeFlags = vg::StrokeFlags::AntiAlias;
constexpr float kDrawTwoPi = 6.2831855f;
constexpr float kDrawFullArc = 6.243185308073656f;
constexpr std::uint32_t kDrawAllEdges = 15;

float drawClampEdge(float v, float limit) {
    return v < 0.0f ? 0.0f : (v > limit ? limit : v);
}

} // namespace

UIDrawContextImpl::UIDrawContextImpl(vg_rs::Renderer* renderer, UIGraphicsContext* graphicsContext,
                                     UITextContext* textContext)
    : UIDrawContext(textContext), renderer_(renderer), vg_(renderer->context) {
    KV_CHECK(vg_ != nullptr);
    setGraphicsContext(graphicsContext);
    clipStack_.reserve(16);
}

std::uint32_t UIDrawContextImpl::packColor(float r, float g, float b, float a, float factor) {
    const float q = a * factor;
    auto channel = [](float v) {
        v = std::min(v, 1.0f);
        return static_cast<std::uint32_t>(std::max(v, 0.0f) * 255.0f);
    };
    return channel(q * r) | channel(q * g) << 8 | channel(q * b) << 16 | channel(q) << 24;
}

std::uint32_t UIDrawContextImpl::paintColor(const UIColor& color) const {
    return packColor(color.r, color.g, color.b, color.a, getAlpha());
}

float UIDrawContextImpl::snapValue(float v) const {
    const float p = getPixelSize();
    return std::trunc(v / p + (1.0f - p)) * p;
}

UIDrawContextImpl::ClipEntry UIDrawContextImpl::frameRect() const {
    return ClipEntry{0, 0, getFrameSize().width, getFrameSize().height};
}

// ---- frame

void UIDrawContextImpl::beginDraw(std::uint32_t framebuffer, std::uint32_t word0, std::uint32_t word1,
                                  std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                                  const std::uint32_t* clearColor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    appliedScissor_ = frameRect();
    clipFlags_ = 0;
    screen_ = ScreenTarget{framebuffer, {word0, word1}, pixelWidth, pixelHeight};
    screenTarget_ = &screen_;
    UIDrawContext::beginDraw();
    beginPass(gfx::ResourceHandle{framebuffer}, pixelWidth, pixelHeight, getScale(), clearColor, false);
}

void UIDrawContextImpl::beginPass(gfx::ResourceHandle frameBuffer, std::uint32_t pixelWidth,
                                  std::uint32_t pixelHeight, float scale, const std::uint32_t* clearColor,
                                  bool keepContents) {
    vg_rs::beginPass(renderer_, frameBuffer,
                     static_cast<std::uint16_t>(std::min<std::uint32_t>(pixelWidth, 65535)),
                     static_cast<std::uint16_t>(std::min<std::uint32_t>(pixelHeight, 65535)), scale,
                     clearColor, keepContents);
    passOpen_ = true;
}

void UIDrawContextImpl::endPass() {
    if (passOpen_) {
        vg_rs::endPass(renderer_);
        passOpen_ = false;
    }
}

void UIDrawContextImpl::resumeScreenPass() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (screenTarget_ == nullptr) {
        return;
    }
    // Loading the target's contents keeps what the pass drew before it was interrupted.
    beginPass(gfx::ResourceHandle{screenTarget_->framebuffer}, screenTarget_->pixelWidth,
              screenTarget_->pixelHeight, getScale(), nullptr, true);
    setOrigin(getOrigin());
    restartLazyClip();
}

void UIDrawContextImpl::restartLazyClip() {
    appliedScissor_ = frameRect();
    clipFlags_ = clipStack_.empty() ? 0 : 1;
}

void UIDrawContextImpl::endDraw() {
    KV_ASSERT_OWNER_THREAD(thread_);
    endPass();
    UIDrawContext::endDraw();
    screenTarget_ = nullptr;
}

void UIDrawContextImpl::bindGraphicsContext(UIGraphicsContext* graphicsContext) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setGraphicsContext(graphicsContext);
    setBitmapTarget(nullptr);
}

void UIDrawContextImpl::setOrigin(math::vec2 origin) {
    KV_ASSERT_OWNER_THREAD(thread_);
    vg::transformIdentity(vg_);
    vg::transformTranslate(vg_, origin.x, origin.y);
    recordOrigin(origin);
}

// ---- clip stack and the lazy scissor

void UIDrawContextImpl::pushClipRect(const UIRect& rect) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const math::vec2 o = getOrigin();
    const UISize frame = getFrameSize();
    const float left = drawClampEdge(rect.left + o.x, frame.width);
    const float right = drawClampEdge(rect.right + o.x, frame.width);
    const float top = drawClampEdge(rect.top + o.y, frame.height);
    const float bottom = drawClampEdge(rect.bottom + o.y, frame.height);
    ClipEntry entry{left, top, right - left, bottom - top};
    if (clipStack_.empty()) {
        clipStack_.push_back(entry);
        clipFlags_ |= 1;
        return;
    }
    const ClipEntry top0 = clipStack_.back();
    const ClipEntry e = entry;
    entry.x = std::max(e.x, top0.x);
    entry.y = std::max(e.y, top0.y);
    entry.w = std::min(e.x + e.w, top0.x + top0.w) - entry.x;
    entry.h = std::min(e.y + e.h, top0.y + top0.h) - entry.y;
    clipStack_.push_back(entry);
    if (!(entry == top0)) {
        clipFlags_ |= 1;
    }
}

void UIDrawContextImpl::popClip() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (clipStack_.empty()) {
        return;
    }
    const ClipEntry popped = clipStack_.back();
    clipStack_.pop_back();
    if (clipStack_.empty() || !(popped == clipStack_.back())) {
        clipFlags_ |= 2;
    }
}

bool UIDrawContextImpl::rectInsideClip(const ClipEntry& clip, const UIRect& rect) const {
    const math::vec2 o = getOrigin();
    return rect.left + o.x >= clip.x && rect.right + o.x <= clip.x + clip.w && rect.top + o.y >= clip.y &&
           rect.bottom + o.y <= clip.y + clip.h;
}

bool UIDrawContextImpl::applyClipAndTest(const UIRect& rect) const {
    const math::vec2 o = getOrigin();
    if (clipFlags_ != 0) {
        if (clipStack_.empty()) {
            const ClipEntry frame = frameRect();
            if (!(appliedScissor_ == frame)) {
                vg::resetScissor(vg_);
                appliedScissor_ = frame;
                clipFlags_ = 0;
            }
        } else {
            const ClipEntry& top = clipStack_.back();
            const bool inside = rectInsideClip(top, rect);
            if (((clipFlags_ & 1) != 0 && !inside) ||
                ((clipFlags_ & 2) != 0 && !rectInsideClip(appliedScissor_, rect))) {
                if (top.w >= 0 && top.h >= 0 && !inside) {
                    vg::setScissor(vg_, top.x - o.x, top.y - o.y, top.w + 0.5f, top.h + 0.5f);
                    clipFlags_ = 0;
                } else {
                    vg::resetScissor(vg_);
                    clipFlags_ = 1;
                }
                appliedScissor_ = top;
            }
        }
    }
    const ClipEntry& s = appliedScissor_;
    if (s.w < 0 || s.h < 0) {
        return false; // a clip outside the one it was pushed in: nothing shows under it
    }
    return o.x + rect.right >= s.x && o.y + rect.bottom >= s.y && s.x + s.w >= o.x + rect.left &&
           s.y + s.h >= o.y + rect.top;
}

bool UIDrawContextImpl::isRectVisible(const UIRect& rect) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return applyClipAndTest(rect);
}

// ---- paint

vg::GradientHandle UIDrawContextImpl::paintGradient(const UIPaint& paint) {
    const math::vec2 a = paint.point1;
    const math::vec2 b = paint.point2;
    if (paint.kind == UIPaint::LinearGradient) {
        return vg::createLinearGradient(vg_, a.x, a.y, b.x, b.y, paintColor(paint.color0),
                                        paintColor(paint.color1));
    }
    return vg::createRadialGradient(vg_, a.x, a.y, b.x, b.y, paintColor(paint.color0),
                                    paintColor(paint.color1));
}

vg::ImageHandle UIDrawContextImpl::paintImage(const UIPaint& paint) const {
    if (graphicsContext() == nullptr || paint.bitmap == nullptr) {
        return vg::ImageHandle{};
    }
    const vg_rs::ImageHandle image = UIGraphicsContextImpl::toNativeBitmap(paint.bitmap)->vgHandle;
    return image.isValid() ? vg::ImageHandle{vg_rs::getVGHandle(image)} : vg::ImageHandle{};
}

namespace {

// How much larger than the bitmap its texture is, per axis: a bitmap made from a surface shows the
// surface's requested pixels, which may fill only a portion of its texture (surfaces are at least 16 x 16).
math::vec2 drawTextureOverBitmap(const UIPaint& paint) {
    const BitmapHandle* bitmap = UIGraphicsContextImpl::toNativeBitmap(paint.bitmap);
    if (bitmap->type != BitmapHandle::T_RenderImage || bitmap->pixelWidth == 0 || bitmap->pixelHeight == 0) {
        return {1, 1};
    }
    return {std::max(1.0f, float(bitmap->textureWidth) / float(bitmap->pixelWidth)),
            std::max(1.0f, float(bitmap->textureHeight) / float(bitmap->pixelHeight))};
}

// Narrows the texture coordinates uv (the whole bitmap) to the section of the pattern's rectangle that the
// rectangle (x, y, w, h) covers, when the two differ by more than a pixel's snapping (an image showing
// a section of its bitmap); the coordinates stay inside the bitmap.
void drawPatternSection(const UIPaint& paint, float x, float y, float w, float h, float uv[4]) {
    const float* r = paint.imageRect;
    const float pw = r[3] - r[1];
    const float ph = r[2] - r[0];
    const bool same = std::fabs(x - r[1]) <= 1 && std::fabs(y - r[0]) <= 1 && std::fabs(x + w - r[3]) <= 1 &&
                      std::fabs(y + h - r[2]) <= 1;
    if (same || !(pw > 0) || !(ph > 0)) {
        return;
    }
    const float u = uv[2];
    const float v = uv[3];
    uv[0] = std::clamp((x - r[1]) / pw, 0.0f, 1.0f) * u;
    uv[1] = std::clamp((y - r[0]) / ph, 0.0f, 1.0f) * v;
    uv[2] = std::clamp((x + w - r[1]) / pw, 0.0f, 1.0f) * u;
    uv[3] = std::clamp((y + h - r[0]) / ph, 0.0f, 1.0f) * v;
}

// The pattern image placed on the paint's rectangle (top, left, bottom, right).
vg::ImagePatternHandle drawImagePattern(vg::Context* vg, const UIPaint& paint, vg::ImageHandle image) {
    const float* r = paint.imageRect;
    const math::vec2 texture = drawTextureOverBitmap(paint);
    return vg::createImagePattern(vg, r[1], r[0], (r[3] - r[1]) * texture.x, (r[2] - r[0]) * texture.y, 0.0f,
                                  image);
}

} // namespace

void UIDrawContextImpl::fillWithPaint(const UIPaint& paint, std::uint32_t fillFlags, const UIRect* bounds) {
    if (bounds != nullptr && !applyClipAndTest(*bounds)) {
        return;
    }
    switch (paint.kind) {
    case UIPaint::SolidColor:
        vg::fillPath(vg_, paintColor(paint.color0), fillFlags);
        break;
    case UIPaint::ImagePattern:
        if (const vg::ImageHandle image = paintImage(paint); vg::isValid(image)) {
            vg::fillPath(vg_, drawImagePattern(vg_, paint, image),
                         packColor(1, 1, 1, paint.patternAlpha, getAlpha()), fillFlags);
        }
        break;
    case UIPaint::LinearGradient:
    case UIPaint::RadialGradient:
        vg::fillPath(vg_, paintGradient(paint), fillFlags);
        break;
    default:
        break;
    }
}

void UIDrawContextImpl::strokeWithPaint(const UIPaint& paint, float widthFactor, const UIRect* bounds) {
    if (bounds != nullptr && !applyClipAndTest(*bounds)) {
        return;
    }
    const float width = widthFactor * paint.strokeWidth;
    switch (paint.kind) {
    case UIPaint::SolidColor:
        vg::strokePath(vg_, paintColor(paint.color0), width, kDrawStrokeFlags);
        break;
    case UIPaint::ImagePattern:
        if (const vg::ImageHandle image = paintImage(paint); vg::isValid(image)) {
            vg::strokePath(vg_, drawImagePattern(vg_, paint, image),
                           packColor(1, 1, 1, paint.patternAlpha, getAlpha()), width, kDrawStrokeFlags);
        }
        break;
    case UIPaint::LinearGradient:
    case UIPaint::RadialGradient:
        vg::strokePath(vg_, paintGradient(paint), width, kDrawStrokeFlags);
        break;
    default:
        break;
    }
}

bool UIDrawContextImpl::fillRectFast(const UIPaint& paint, float x, float y, float w, float h,
                                     const UIRect* bounds) {
    if (bounds != nullptr && !applyClipAndTest(*bounds)) {
        return true;
    }
    switch (paint.kind) {
    case UIPaint::SolidColor: {
        const std::uint32_t color = paintColor(paint.color0);
        vg_rs::drawImageQuad(vg_, x, y, w, h, &color, 1);
        return true;
    }
    case UIPaint::LinearGradient: {
        const math::vec2 s = paint.point1;
        const math::vec2 e = paint.point2;
        // A gradient that runs leftwards or upwards starts at the far edge.
        const bool reversed = e.x < s.x || e.y < s.y;
        const std::uint32_t c0 = paintColor(reversed ? paint.color1 : paint.color0);
        const std::uint32_t c1 = paintColor(reversed ? paint.color0 : paint.color1);
        // Vertex colours in the quad's order: top-left, bottom-right, top-right, bottom-left.
        if (s.y == e.y && std::fabs(e.x - s.x) == w) {
            const std::uint32_t colors[4] = {c0, c1, c1, c0};
            vg_rs::drawImageQuad(vg_, x, y, w, h, colors, 4);
            return true;
        }
        if (s.x == e.x && std::fabs(e.y - s.y) == h) {
            const std::uint32_t colors[4] = {c0, c1, c0, c1};
            vg_rs::drawImageQuad(vg_, x, y, w, h, colors, 4);
            return true;
        }
        return false;
    }
    case UIPaint::ImagePattern: {
        if (const vg::ImageHandle image = paintImage(paint); vg::isValid(image)) {
            const math::vec2 texture = drawTextureOverBitmap(paint);
            float uv[4] = {0, 0, 1 / texture.x, 1 / texture.y};
            drawPatternSection(paint, x, y, w, h, uv);
            vg_rs::drawImageQuad(vg_, x, y, w, h, getAlpha() * paint.patternAlpha, image, uv);
        }
        return true;
    }
    case UIPaint::RadialGradient:
        return false;
    default:
        return true;
    }
}

// ---- shapes

void UIDrawContextImpl::rectPath(const UIRect& rect) {
    vg::beginPath(vg_);
    vg::rect(vg_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void UIDrawContextImpl::ellipsePath(const UIRect& rect) {
    const float rx = (rect.right - rect.left) / 2;
    const float ry = (rect.bottom - rect.top) / 2;
    vg::beginPath(vg_);
    vg::ellipse(vg_, rect.left + rx, rect.top + ry, rx, ry);
}

void UIDrawContextImpl::fillRect(const UIRect& rect) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UIPaint& paint = getPaint();
    if (!paint.isVisible()) {
        return;
    }
    if (!isPixelSnappingDisabled()) {
        const UIRect r = snapRectToPixels(rect);
        if (fillRectFast(paint, r.left, r.top, r.right - r.left, r.bottom - r.top, &rect)) {
            return;
        }
    }
    rectPath(rect);
    fillWithPaint(paint, kDrawFillFlags, &rect);
}

void UIDrawContextImpl::strokeRect(const UIRect& rect, std::uint32_t edgeMask) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UIPaint& paint = getPaint();
    if (!paint.isVisible()) {
        return;
    }
    const float p = getPixelSize();
    if (edgeMask == kDrawAllEdges) {
        if (!isPixelSnappingDisabled() && paint.kind != UIPaint::LinearGradient &&
            paint.kind != UIPaint::RadialGradient) {
            if (!applyClipAndTest(rect)) {
                return;
            }
            const UIRect r = snapRectToPixels(rect);
            if (paint.kind == UIPaint::SolidColor) {
                const std::uint32_t color = paintColor(paint.color0);
                vg_rs::drawRectFrame(vg_, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                     p * paint.strokeWidth, &color, 1);
            } else if (const vg::ImageHandle image = paintImage(paint); vg::isValid(image)) {
                vg_rs::drawRectFrame(vg_, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                     p * paint.strokeWidth, getAlpha() * paint.patternAlpha, image, nullptr);
            }
            return;
        }
        rectPath(rect);
        strokeWithPaint(paint, p, &rect);
        return;
    }
    const UIRect r = isPixelSnappingDisabled() ? rect : snapRectToPixels(rect);
    const float h = p * paint.strokeWidth / 2;
    vg::beginPath(vg_);
    if ((edgeMask & 1) != 0 || (edgeMask & 2) != 0) {
        const float y0 = (edgeMask & 4) != 0 ? r.top + 2 * h : r.top;
        const float y1 = (edgeMask & 8) != 0 ? r.bottom - 2 * h : r.bottom;
        if ((edgeMask & 1) != 0) {
            vg::moveTo(vg_, r.left + h, y0);
            vg::lineTo(vg_, r.left + h, y1);
        }
        if ((edgeMask & 2) != 0) {
            vg::moveTo(vg_, r.right - h, y0);
            vg::lineTo(vg_, r.right - h, y1);
        }
    }
    if ((edgeMask & 4) != 0) {
        vg::moveTo(vg_, r.left, r.top + h);
        vg::lineTo(vg_, r.right, r.top + h);
    }
    if ((edgeMask & 8) != 0) {
        vg::moveTo(vg_, r.left, r.bottom - h);
        vg::lineTo(vg_, r.right, r.bottom - h);
    }
    strokeWithPaint(paint, p, &rect);
}

void UIDrawContextImpl::roundedRectPath(const UIRect& rect, const float radii[4]) {
    vg::beginPath(vg_);
    vg::roundedRectVarying(vg_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, radii[0],
                           radii[1], radii[2], radii[3]);
}

void UIDrawContextImpl::fillRoundedRect(const UIRect& rect, float radius) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const float radii[4] = {radius, radius, radius, radius};
    fillRoundedRectVarying(rect, radii);
}

void UIDrawContextImpl::strokeRoundedRect(const UIRect& rect, float radius) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const float radii[4] = {radius, radius, radius, radius};
    strokeRoundedRectVarying(rect, radii);
}

void UIDrawContextImpl::fillRoundedRectVarying(const UIRect& rect, const float radii[4]) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!getPaint().isVisible()) {
        return;
    }
    roundedRectPath(rect, radii);
    fillWithPaint(getPaint(), kDrawFillFlags, &rect);
}

void UIDrawContextImpl::strokeRoundedRectVarying(const UIRect& rect, const float radii[4]) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!getPaint().isVisible()) {
        return;
    }
    roundedRectPath(rect, radii);
    strokeWithPaint(getPaint(), getPixelSize(), &rect);
}

void UIDrawContextImpl::fillEllipse(const UIRect& rect) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!getPaint().isVisible()) {
        return;
    }
    ellipsePath(rect);
    fillWithPaint(getPaint(), kDrawFillFlags, &rect);
}

void UIDrawContextImpl::strokeEllipse(const UIRect& rect) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!getPaint().isVisible()) {
        return;
    }
    ellipsePath(rect);
    strokeWithPaint(getPaint(), getPixelSize(), &rect);
}

void UIDrawContextImpl::fillArc(const UIRect& rect, float startAngle, float endAngle, float angleOffset) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!getPaint().isVisible()) {
        return;
    }
    if (std::fabs(endAngle - startAngle) >= kDrawFullArc) {
        fillEllipse(rect);
        return;
    }
    const float rx = (rect.right - rect.left) / 2;
    const float ry = (rect.bottom - rect.top) / 2;
    const float cx = rect.left + rx;
    const float cy = rect.top + ry;
    vg::beginPath(vg_);
    vg::moveTo(vg_, cx, cy);
    vg::arc(vg_, cx, cy, std::min(rx, ry), startAngle + angleOffset, endAngle + angleOffset, 1);
    vg::closePath(vg_);
    fillWithPaint(getPaint(), kDrawFillFlags, &rect);
}

void UIDrawContextImpl::strokeArc(const UIRect& rect, float startAngle, float endAngle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!getPaint().isVisible()) {
        return;
    }
    if (endAngle < startAngle) {
        endAngle += kDrawTwoPi;
    }
    while (startAngle > kDrawTwoPi) {
        startAngle -= kDrawTwoPi;
    }
    while (endAngle > kDrawTwoPi) {
        endAngle -= kDrawTwoPi;
    }
    if (std::fabs(endAngle - startAngle) >= kDrawTwoPi) {
        strokeEllipse(rect);
        return;
    }
    const float rx = (rect.right - rect.left) / 2;
    const float ry = (rect.bottom - rect.top) / 2;
    vg::beginPath(vg_);
    vg::arc(vg_, rect.left + rx, rect.top + ry, std::min(rx, ry), startAngle, endAngle, 1);
    strokeWithPaint(getPaint(), getPixelSize(), &rect);
}

void UIDrawContextImpl::drawLine(math::vec2 a, math::vec2 b) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UIPaint& paint = getPaint();
    if (!paint.isVisible()) {
        return;
    }
    const float w = getPixelSize() * paint.strokeWidth;
    if (!isPixelSnappingDisabled()) {
        if (a.y == b.y) {
            const float y = snapValue(a.y);
            const UIRect bounds{y, a.x, y + w, b.x};
            if (fillRectFast(paint, a.x, y, b.x - a.x, w, &bounds)) {
                return;
            }
            a.y = b.y = y;
        } else if (a.x == b.x) {
            const float x = snapValue(a.x);
            const UIRect bounds{a.y, x, b.y, x + w};
            if (fillRectFast(paint, x, a.y, w, b.y - a.y, &bounds)) {
                return;
            }
            a.x = b.x = x;
        }
    }
    const math::vec2 from = std::isnan(a.x) || std::isnan(a.y) ? b : a;
    const UIRect bounds{std::min(from.y, b.y), std::min(from.x, b.x), std::max(from.y, b.y),
                        std::max(from.x, b.x)};
    vg::beginPath(vg_);
    vg::moveTo(vg_, a.x, a.y);
    vg::lineTo(vg_, b.x, b.y);
    strokeWithPaint(paint, getPixelSize(), &bounds);
}

void UIDrawContextImpl::drawPolyline(const math::vec2* points, int count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (count < 2 || !getPaint().isVisible()) {
        return;
    }
    UIRect bounds{points[0].y, points[0].x, points[0].y, points[0].x};
    for (int i = 1; i < count; ++i) {
        const math::vec2 q = points[i];
        bounds = {std::min(bounds.top, q.y), std::min(bounds.left, q.x), std::max(bounds.bottom, q.y),
                  std::max(bounds.right, q.x)};
        if (!(bounds.left <= bounds.right && bounds.top <= bounds.bottom)) {
            bounds = {q.y, q.x, q.y, q.x}; // a NaN restarts the bounds
        }
    }
    vg::beginPath(vg_);
    vg::moveTo(vg_, points[0].x, points[0].y);
    vg::polyline(vg_, &points[0].x, static_cast<std::uint32_t>(count));
    strokeWithPaint(getPaint(), getPixelSize(), &bounds);
}
