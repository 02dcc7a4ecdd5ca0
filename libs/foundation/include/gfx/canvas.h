#pragma once
// A small drawing surface for overlay code (video analytics shapes, dewarp guides) that must not depend on
// the user-interface toolkit: the toolkit adapts it onto its drawing context, other hosts onto theirs.
// Rectangles are left, top, right, bottom; widths are the host's stroke widths (device pixels).
//
// Thread: the thread of the host's drawing (the main thread for the toolkit), inside one draw call.

#include "math/types.h"

#include <cstdint>

namespace gfx {

struct CanvasRect {
    float x0, y0, x1, y1;
};

// Components 0 to 1, not premultiplied.
struct CanvasColor {
    float r, g, b, a;
};

class ICanvas {
public:
    virtual ~ICanvas() = default;

    virtual bool resize(std::uint32_t width, std::uint32_t height) = 0;
    virtual void setSize(int width, int height) = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    // Device pixels per canvas unit.
    virtual float getScale() const = 0;

    virtual void pushClipRect(const CanvasRect& rect) = 0;
    virtual void popClipRect() = 0;

    // A render image of the given pixel size; the source rectangle is normalised (0 to 1), the inset in
    // device pixels.
    virtual void drawImage(int image, std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                           const CanvasRect& destination, const CanvasRect& source, float alpha,
                           float inset) = 0;

    virtual void strokeRect(const CanvasRect& rect, const CanvasColor& color, float width) = 0;
    virtual void fillRect(const CanvasRect& rect, const CanvasColor& color) = 0;
    virtual void drawRect(const CanvasRect& rect, const CanvasColor& stroke, const CanvasColor& fill,
                          float width) = 0;
    virtual void strokeEllipse(const CanvasRect& rect, const CanvasColor& color, float width) = 0;
    virtual void fillEllipse(const CanvasRect& rect, const CanvasColor& color) = 0;
    virtual void drawEllipse(const CanvasRect& rect, const CanvasColor& stroke, const CanvasColor& fill,
                             float width) = 0;
    // Separate lines between consecutive points (no joins).
    virtual void drawPolyline(const math::vec2* points, int count, float width, const CanvasColor& color) = 0;
    virtual void strokePolygon(const math::vec2* points, int count, const CanvasColor& color,
                               float width) = 0;
    virtual void fillPolygon(const math::vec2* points, int count, const CanvasColor& color) = 0;
    virtual void drawPolygon(const math::vec2* points, int count, const CanvasColor& stroke,
                             const CanvasColor& fill, float width) = 0;

    // beginDraw takes the host's current origin as the base of setOrigin; endDraw drops it.
    virtual void beginDraw() = 0;
    virtual void endDraw() = 0;
    // Moves drawing to the base origin plus the offset.
    virtual void setOrigin(math::vec2 offset) = 0;
};

} // namespace gfx
