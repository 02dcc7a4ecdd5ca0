#pragma once
// gfx::ICanvas on the toolkit's drawing context, so that overlay code draws into a view from inside the
// view's drawing. Made on the stack for one draw call: construct, setSize with the view size, beginDraw
// (after the context's origin was set for the view), then hand the canvas to the overlay code.
//
// Thread: main thread, inside a view's drawing.

#include "gfx/canvas.h"
#include "sys/thread_checker.h"
#include "ui/draw_context.h"

namespace ui {

class CanvasAdaptor final : public gfx::ICanvas {
public:
    explicit CanvasAdaptor(UIDrawContext* drawContext) : drawContext_(drawContext) {}

    bool resize(uint32_t width, uint32_t height) override;
    void setSize(int width, int height) override;
    int getWidth() const override { return width_; }
    int getHeight() const override { return height_; }
    float getScale() const override { return drawContext_->getScale(); }

    void pushClipRect(const gfx::CanvasRect& rect) override;
    void popClipRect() override;
    void drawImage(int image, uint32_t pixelWidth, uint32_t pixelHeight, const gfx::CanvasRect& destination,
                   const gfx::CanvasRect& source, float alpha, float inset) override;
    void strokeRect(const gfx::CanvasRect& rect, const gfx::CanvasColor& color, float width) override;
    void fillRect(const gfx::CanvasRect& rect, const gfx::CanvasColor& color) override;
    void drawRect(const gfx::CanvasRect& rect, const gfx::CanvasColor& stroke, const gfx::CanvasColor& fill,
                  float width) override;
    void strokeEllipse(const gfx::CanvasRect& rect, const gfx::CanvasColor& color, float width) override;
    void fillEllipse(const gfx::CanvasRect& rect, const gfx::CanvasColor& color) override;
    void drawEllipse(const gfx::CanvasRect& rect, const gfx::CanvasColor& stroke,
                     const gfx::CanvasColor& fill, float width) override;
    void drawPolyline(const math::vec2* points, int count, float width,
                      const gfx::CanvasColor& color) override;
    void strokePolygon(const math::vec2* points, int count, const gfx::CanvasColor& color,
                       float width) override;
    void fillPolygon(const math::vec2* points, int count, const gfx::CanvasColor& color) override;
    void drawPolygon(const math::vec2* points, int count, const gfx::CanvasColor& stroke,
                     const gfx::CanvasColor& fill, float width) override;
    void beginDraw() override;
    void endDraw() override;
    void setOrigin(math::vec2 offset) override;

    static UIRect toUIRect(const gfx::CanvasRect& rect) { return UIRect{rect.y0, rect.x0, rect.y1, rect.x1}; }
    static UIColor toUIColor(const gfx::CanvasColor& color) {
        return UIColor{color.r, color.g, color.b, color.a};
    }

private:
    // Builds a polygon for one call, hands it to `draw` and releases it; nothing when it cannot be built.
    template<class Draw>
    void withPolygon(const math::vec2* points, int count, float strokeMargin, Draw draw);

    UIDrawContext* drawContext_;
    math::vec2 savedOrigin_{0, 0};
    int width_ = 0;
    int height_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
