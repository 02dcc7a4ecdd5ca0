#include "ui/draw_context.h"

#include "ui/graphics_resources.h"
#include "ui/text_context.h"
#include "utils/assert.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::size_t kFirstStackCapacity = 16;
constexpr std::uint32_t kAllEdges = 15;

} // namespace

UIDrawContext::UIDrawContext(UITextContext* textContext) : textContext_(textContext) {}

UIDrawContext::~UIDrawContext() {
    KV_CHECK_MSG(polyCnt_ == 0, "_polyCnt == 0");
    KV_CHECK_MSG(surfCnt_ == 0, "_surfCnt == 0");
}

void UIDrawContext::prepareFrame(float frameTime, std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                                 float scale) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("UIDrawContext::prepareFrame");
    frameTime_ = frameTime;
    state_.alpha = 1.0f;
    if (scale != state_.scale) {
        state_.scale = scale;
        state_.pixelSize = 1.0f / scale;
    }
    state_.frameSize = {static_cast<float>(pixelWidth) / scale, static_cast<float>(pixelHeight) / scale};
    state_.frameScale = scale;
    state_.snapping = true;
    state_.origin = {0, 0};
    KV_CHECK_MSG(renderStateStack_.empty(), "renderStateStack_.empty()");
}

void UIDrawContext::beginDraw() {
    KV_ASSERT_OWNER_THREAD(thread_);
    bitmapTarget_ = nullptr;
}

void UIDrawContext::endDraw() {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("UIDrawContext::endDraw");
}

void UIDrawContext::pushRenderState() {
    if (renderStateStack_.capacity() == 0) {
        renderStateStack_.reserve(kFirstStackCapacity);
    }
    RenderState saved = state_;
    saved.target = bitmapTarget_;
    renderStateStack_.push_back(saved);
}

void UIDrawContext::popRenderState() {
    KV_CHECK(!renderStateStack_.empty());
    state_ = renderStateStack_.back();
    bitmapTarget_ = state_.target;
    renderStateStack_.pop_back();
}

void UIDrawContext::beginDrawToBitmapRenderTarget(UISurfaceHandle target, const UIColor&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("beginDrawToBitmapRenderTarget");
    pushRenderState();
    bitmapTarget_ = target;
    if (target != nullptr) {
        state_.snapping = true;
        state_.alpha = 1.0f;
    }
}

void UIDrawContext::endDrawToBitmapRenderTarget() {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("endDrawToBitmapRenderTarget");
    popRenderState();
    setOrigin(state_.origin);
}

bool UIDrawContext::isRectVisible(const UIRect&) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return true;
}

float UIDrawContext::snapToPixelGrid(float value, float pixelSize) {
    if (pixelSize <= 0) {
        return value;
    }
    return std::trunc(value / pixelSize + (1.0f - pixelSize)) * pixelSize;
}

float UIDrawContext::snap(float value) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return snapToPixelGrid(value, state_.pixelSize);
}

UIRect UIDrawContext::snapRect(const UIRect& rect) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!state_.snapping) {
        return rect;
    }
    UIRect out;
    out.left = snap(rect.left);
    out.top = snap(rect.top);
    out.right = out.left + snap(rect.right - rect.left);
    out.bottom = out.top + snap(rect.bottom - rect.top);
    return out;
}

UIRect UIDrawContext::snapRectToPixelGrid(const UIRect& rect, float pixelSize) {
    const float p = pixelSize;
    if (p <= 0) {
        return rect;
    }
    auto round = [p](float d) { return d > 0 ? std::trunc(d / p + 0.5f) * p : std::trunc(d / p - 0.5f) * p; };
    UIRect out;
    out.top = snapToPixelGrid(rect.top, p);
    out.left = snapToPixelGrid(rect.left, p);
    out.bottom = out.top + round(rect.bottom - rect.top);
    out.right = out.left + round(rect.right - rect.left);
    return out;
}

UIRect UIDrawContext::snapRectToPixels(const UIRect& rect) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return snapRectToPixelGrid(rect, state_.pixelSize);
}

bool UIDrawContext::mapsImagePixelExactly(std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                                          const UIRect& destination, float pixelSize) {
    return std::trunc(static_cast<float>(pixelWidth) * pixelSize) == destination.width() &&
           std::trunc(static_cast<float>(pixelHeight) * pixelSize) == destination.height();
}

void UIDrawContext::drawShadow(math::vec2 position, UISize size, float radius, float spread,
                               const UIColor& inner, const UIColor& outer) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const bool snapping = state_.snapping;
    state_.snapping = false;
    float r = radius;
    float e = radius + spread;
    if (r < 0) {
        r = -r;
        e = spread;
    }
    const float x0 = snap(position.x - e);
    const float y0 = snap(position.y - e);
    const float x1 = x0 + snap(size.width + 2 * e);
    const float y1 = y0 + snap(size.height + 2 * e);
    const float xi0 = snap(x0 + r);
    const float yi0 = snap(y0 + r);
    const float xi1 = snap(x1 - r);
    const float yi1 = snap(y1 - r);
    auto band = [&](const UIRect& rect, math::vec2 from, math::vec2 to) {
        setPaint(UIPaint::makeLinearGradient(inner, from, outer, to, 1.0f));
        fillRect(rect);
    };
    band({y0, xi0, yi0, xi1}, {0, yi0}, {0, y0});
    band({yi0, x0, yi1, xi0}, {xi0, 0}, {x0, 0});
    band({yi1, xi0, y1, xi1}, {0, yi1}, {0, y1});
    band({yi0, xi1, yi1, x1}, {xi1, 0}, {x1, 0});
    auto corner = [&](const UIRect& rect, math::vec2 centre) {
        setPaint(UIPaint::makeRadialGradient(inner, outer, centre, 0, r, 1.0f));
        fillRect(rect);
    };
    corner({y0, x0, yi0, xi0}, {xi0, yi0});
    corner({y0, xi1, yi0, x1}, {xi1, yi0});
    corner({yi1, x0, y1, xi0}, {xi0, yi1});
    corner({yi1, xi1, y1, x1}, {xi1, yi1});
    if (inner.a > 0 && e > 0) {
        setPaint(UIPaint::makeSolidColor(inner, 1.0f));
        fillRect({yi0, xi0, yi1, xi1});
    }
    state_.snapping = snapping;
}

void UIDrawContext::drawPolygon(UIPolygonHandle polygon, const UIColor& stroke, const UIColor& fill,
                                float strokeWidth, math::vec2 position, float scale) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setPaint(UIPaint::makeSolidColor(fill, strokeWidth));
    fillPolygon(polygon, position, scale);
    if (stroke.r != fill.r || stroke.g != fill.g || stroke.b != fill.b || stroke.a != fill.a) {
        setPaint(UIPaint::makeSolidColor(stroke, strokeWidth));
        strokePolygon(polygon, position, scale);
    }
}

void UIDrawContext::fillRect(const UIRect& rect, const UIColor& color) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setPaint(UIPaint::makeSolidColor(color, 1.0f));
    fillRect(rect);
}

void UIDrawContext::fillRoundedRect(const UIRect& rect, float radius, const UIColor& color) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setPaint(UIPaint::makeSolidColor(color, 1.0f));
    fillRoundedRect(rect, radius);
}

void UIDrawContext::fillEllipse(const UIRect& rect, const UIColor& color) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setPaint(UIPaint::makeSolidColor(color, 1.0f));
    fillEllipse(rect);
}

void UIDrawContext::fillArc(const UIRect& rect, float start, float end, const UIColor& color, float width,
                            float angleOffset) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setPaint(UIPaint::makeSolidColor(color, width));
    fillArc(rect, start, end, angleOffset);
}

void UIDrawContext::strokeRect(const UIRect& rect, const UIColor& color, float width) {
    KV_ASSERT_OWNER_THREAD(thread_);
    strokeRectEdges(rect, color, width, kAllEdges);
}

void UIDrawContext::strokeRectEdges(const UIRect& rect, const UIColor& color, float width,
                                    std::uint32_t edgeMask) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setPaint(UIPaint::makeSolidColor(color, width));
    strokeRect(rect, edgeMask);
}

void UIDrawContext::strokeEllipse(const UIRect& rect, const UIColor& color, float width) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setPaint(UIPaint::makeSolidColor(color, width));
    strokeEllipse(rect);
}

void UIDrawContext::strokeArc(const UIRect& rect, float start, float end, const UIColor& color, float width) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setPaint(UIPaint::makeSolidColor(color, width));
    strokeArc(rect, start, end);
}

void UIDrawContext::drawLine(math::vec2 a, math::vec2 b, const UIColor& color, float width) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setPaint(UIPaint::makeSolidColor(color, width));
    drawLine(a, b);
}

void UIDrawContext::drawPolyline(const math::vec2* points, int count, const UIColor& color, float width) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setPaint(UIPaint::makeSolidColor(color, width));
    drawPolyline(points, count);
}

void UIDrawContext::fillAndStrokeRect(const UIRect& rect, const UIColor& stroke, const UIColor& fill,
                                      float width) {
    KV_ASSERT_OWNER_THREAD(thread_);
    fillRect(rect, fill);
    if (stroke.r != fill.r || stroke.g != fill.g || stroke.b != fill.b || stroke.a != fill.a) {
        strokeRect(rect, stroke, width);
    }
}

void UIDrawContext::fillAndStrokeEllipse(const UIRect& rect, const UIColor& stroke, const UIColor& fill,
                                         float width) {
    KV_ASSERT_OWNER_THREAD(thread_);
    fillEllipse(rect, fill);
    if (stroke.r != fill.r || stroke.g != fill.g || stroke.b != fill.b || stroke.a != fill.a) {
        strokeEllipse(rect, stroke, width);
    }
}

UIDrawContext::ImageDraw UIDrawContext::prepareImageDraw(std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                                                         const UIRect& destination, bool flipped, float alpha,
                                                         float inset) const {
    const float pixel = state_.pixelSize;
    ImageDraw out{destination, flipped ? UIGraphicsContext::kDrawFlipped : 0u, alpha * state_.alpha};
    if (state_.snapping) {
        if (mapsImagePixelExactly(pixelWidth, pixelHeight, destination, pixel)) {
            out.flags |= UIGraphicsContext::kDrawPixelExact;
        }
        out.destination = snapRectToPixels(destination);
    }
    const float shrink = inset * pixel;
    const UIRect& d = out.destination;
    out.destination = UIRect{d.top + shrink, d.left + shrink, d.bottom - shrink, d.right - shrink};
    return out;
}

void UIDrawContext::drawBitmap(int image, std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                               const UIRect& destination, const UIRect& source, float alpha, float inset) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (graphicsContext_ == nullptr) {
        return;
    }
    const ImageDraw draw = prepareImageDraw(pixelWidth, pixelHeight, destination, false, alpha, inset);
    graphicsContext_->drawRenderImage(image, pixelWidth, pixelHeight, source, draw.alpha, draw.destination,
                                      draw.flags, this);
}

void UIDrawContext::drawImageInRect(UIBitmapHandle bitmap, const UIRect& destination, const UIRect& source,
                                    float alpha, float inset) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (graphicsContext_ == nullptr || bitmap == nullptr) {
        return;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    graphicsContext_->getBitmapPixelSize(bitmap, &width, &height);
    const bool flipped = source.top > source.bottom || source.left > source.right;
    const ImageDraw draw = prepareImageDraw(width, height, destination, flipped, alpha, inset);
    graphicsContext_->drawBitmap(bitmap, draw.destination, draw.alpha, source, draw.flags, this);
}

void UIDrawContext::drawImage(const std::shared_ptr<UIBitmap>& bitmap, const UIRect& destination, float alpha,
                              float inset) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (graphicsContext_ == nullptr || bitmap == nullptr || bitmap->handle() == nullptr) {
        return;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    graphicsContext_->getBitmapPixelSize(bitmap->handle(), &width, &height);
    const ImageDraw draw = prepareImageDraw(width, height, destination, false, alpha, inset);
    graphicsContext_->drawBitmap(bitmap->handle(), draw.destination, draw.alpha, UIRect{0, 0, 1, 1},
                                 draw.flags, this);
}

void UIDrawContext::drawBorder(const UIRect& rect, const UIColor& color, const float widths[4],
                               float factor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (color.a <= 0) {
        return;
    }
    const bool snapping = state_.snapping;
    state_.snapping = true;
    setPaint(UIPaint::makeSolidColor(color, 0));
    const UIRect r = snapRect(rect);
    // widths: top, left, bottom, right
    const float tb = snap(r.top + factor * widths[0]);
    const float lb = snap(r.left + factor * widths[1]);
    const float bb = snap(r.bottom - factor * widths[2]);
    const float rb = snap(r.right - factor * widths[3]);
    fillRect({r.top, r.left, tb, r.right});
    fillRect({tb, r.left, bb, lb});
    fillRect({bb, r.left, r.bottom, r.right});
    fillRect({tb, rb, bb, r.right});
    state_.snapping = snapping;
}

void UIDrawContext::drawText(const char16_t* text, std::uint32_t length, const UIRect& rect,
                             std::int32_t fontStyle, const UIColor& color, std::int32_t horizontalAlign,
                             std::int32_t verticalAlign, std::uint32_t mode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UIFont* font = textContext_->getFont(fontStyle, 0);
    TextLayoutParams params{horizontalAlign, verticalAlign, rect.width(), rect.height(), mode};
    TextLayout* layout = textContext_->createTextLayout(text, length, font, params);
    const float rgba[4] = {color.r, color.g, color.b, color.a * state_.alpha};
    textContext_->drawTextLayout(layout, rect.left, rect.top, rgba, this);
    textContext_->destroyTextLayout(layout);
}

std::shared_ptr<UIPolygon> UIDrawContext::makeUIPolygon(UIPolygonHandle polygon) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto object = std::make_shared<UIPolygon>();
    object->bind(polygon, polygon != nullptr ? this : nullptr);
    return object;
}
