#include "ui/canvas_adaptor.h"

namespace ui {

bool CanvasAdaptor::resize(uint32_t width, uint32_t height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setSize(static_cast<int>(width), static_cast<int>(height));
    return true;
}

void CanvasAdaptor::setSize(int width, int height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    width_ = width;
    height_ = height;
}

void CanvasAdaptor::pushClipRect(const gfx::CanvasRect& rect) {
    KV_ASSERT_OWNER_THREAD(thread_);
    drawContext_->pushClipRect(toUIRect(rect));
}

void CanvasAdaptor::popClipRect() {
    KV_ASSERT_OWNER_THREAD(thread_);
    drawContext_->popClip();
}

void CanvasAdaptor::drawImage(int image, uint32_t pixelWidth, uint32_t pixelHeight,
                              const gfx::CanvasRect& destination, const gfx::CanvasRect& source, float alpha,
                              float inset) {
    KV_ASSERT_OWNER_THREAD(thread_);
    drawContext_->drawBitmap(image, pixelWidth, pixelHeight, toUIRect(destination), toUIRect(source), alpha,
                             inset);
}

void CanvasAdaptor::strokeRect(const gfx::CanvasRect& rect, const gfx::CanvasColor& color, float width) {
    KV_ASSERT_OWNER_THREAD(thread_);
    drawContext_->strokeRect(toUIRect(rect), toUIColor(color), width);
}

void CanvasAdaptor::fillRect(const gfx::CanvasRect& rect, const gfx::CanvasColor& color) {
    KV_ASSERT_OWNER_THREAD(thread_);
    drawContext_->fillRect(toUIRect(rect), toUIColor(color));
}

void CanvasAdaptor::drawRect(const gfx::CanvasRect& rect, const gfx::CanvasColor& stroke,
                             const gfx::CanvasColor& fill, float width) {
    KV_ASSERT_OWNER_THREAD(thread_);
    drawContext_->fillAndStrokeRect(toUIRect(rect), toUIColor(stroke), toUIColor(fill), width);
}

void CanvasAdaptor::strokeEllipse(const gfx::CanvasRect& rect, const gfx::CanvasColor& color, float width) {
    KV_ASSERT_OWNER_THREAD(thread_);
    drawContext_->strokeEllipse(toUIRect(rect), toUIColor(color), width);
}

void CanvasAdaptor::fillEllipse(const gfx::CanvasRect& rect, const gfx::CanvasColor& color) {
    KV_ASSERT_OWNER_THREAD(thread_);
    drawContext_->fillEllipse(toUIRect(rect), toUIColor(color));
}

void CanvasAdaptor::drawEllipse(const gfx::CanvasRect& rect, const gfx::CanvasColor& stroke,
                                const gfx::CanvasColor& fill, float width) {
    KV_ASSERT_OWNER_THREAD(thread_);
    drawContext_->fillAndStrokeEllipse(toUIRect(rect), toUIColor(stroke), toUIColor(fill), width);
}

void CanvasAdaptor::drawPolyline(const math::vec2* points, int count, float width,
                                 const gfx::CanvasColor& color) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (int i = 0; i + 1 < count; ++i) {
        drawContext_->drawLine(points[i], points[i + 1], toUIColor(color), width);
    }
}

template<class Draw>
void CanvasAdaptor::withPolygon(const math::vec2* points, int count, float strokeMargin, Draw draw) {
    const UIPolygonHandle polygon = drawContext_->createPolygon(points, count, strokeMargin);
    if (polygon == nullptr) {
        return;
    }
    draw(polygon);
    drawContext_->releasePolygon(polygon);
}

void CanvasAdaptor::strokePolygon(const math::vec2* points, int count, const gfx::CanvasColor& color,
                                  float width) {
    KV_ASSERT_OWNER_THREAD(thread_);
    drawContext_->setPaint(UIPaint::makeSolidColor(toUIColor(color), width));
    withPolygon(points, count, width, [this](UIPolygonHandle polygon) {
        drawContext_->strokePolygon(polygon, {0, 0}, 1.0f);
    });
}

void CanvasAdaptor::fillPolygon(const math::vec2* points, int count, const gfx::CanvasColor& color) {
    KV_ASSERT_OWNER_THREAD(thread_);
    drawContext_->setPaint(UIPaint::makeSolidColor(toUIColor(color), 1.0f));
    withPolygon(points, count, 0.0f, [this](UIPolygonHandle polygon) {
        drawContext_->fillPolygon(polygon, {0, 0}, 1.0f);
    });
}

void CanvasAdaptor::drawPolygon(const math::vec2* points, int count, const gfx::CanvasColor& stroke,
                                const gfx::CanvasColor& fill, float width) {
    KV_ASSERT_OWNER_THREAD(thread_);
    withPolygon(points, count, width, [&](UIPolygonHandle polygon) {
        drawContext_->drawPolygon(polygon, toUIColor(stroke), toUIColor(fill), width, {0, 0}, 1.0f);
    });
}

void CanvasAdaptor::beginDraw() {
    KV_ASSERT_OWNER_THREAD(thread_);
    savedOrigin_ = drawContext_->getOrigin();
}

void CanvasAdaptor::endDraw() {
    KV_ASSERT_OWNER_THREAD(thread_);
    savedOrigin_ = {0, 0};
}

void CanvasAdaptor::setOrigin(math::vec2 offset) {
    KV_ASSERT_OWNER_THREAD(thread_);
    drawContext_->setOrigin({savedOrigin_.x + offset.x, savedOrigin_.y + offset.y});
}

} // namespace ui
