#pragma once

#include "sys/thread_checker.h"
#include "ui/graphics_types.h"
#include "ui/ui_fwd.h"
#include "ui/ui_rect.h"

#include <cstdint>
#include <memory>
#include <vector>

// The abstract 2-D drawing context that the view tree draws through. The base owns the state every
// implementation shares (paint, opacity, pixel snapping, scale, origin, frame size and time, the
// bitmap-target stack, the counters of live polygons and surfaces), implements frame preparation, the
// bitmap-target bracketing, box shadows, borders and the convenience operations; the implementation on the
// vector renderer supplies the primitives, clipping, surfaces, cached polygons and command-list caches.
//
// Thread: main thread only, inside one frame: prepareFrame, beginFrame, beginDraw, the view tree, endDraw.
// Bitmap targets nest: every beginDrawToBitmapRenderTarget is matched by one endDrawToBitmapRenderTarget.

class UIDrawContext {
public:
    explicit UIDrawContext(UITextContext* textContext);
    // Fatal when a polygon or a surface is still alive.
    virtual ~UIDrawContext();
    UIDrawContext(const UIDrawContext&) = delete;
    UIDrawContext& operator=(const UIDrawContext&) = delete;

    // ---- primitives of the implementation; shapes use the current paint
    virtual void bindGraphicsContext(UIGraphicsContext* graphicsContext) = 0;
    virtual void beginFrame() = 0;
    // Resets the transform to a translation by the origin and records the origin.
    virtual void setOrigin(math::vec2 origin) = 0;
    virtual void pushClipRect(const UIRect& rect) = 0;
    virtual void popClip() = 0;
    virtual void drawLine(math::vec2 a, math::vec2 b) = 0;
    virtual void drawPolyline(const math::vec2* points, int count) = 0;
    // Edge mask bits: 1 left, 2 right, 4 top, 8 bottom.
    virtual void strokeRect(const UIRect& rect, std::uint32_t edgeMask) = 0;
    virtual void fillRect(const UIRect& rect) = 0;
    virtual void strokeRoundedRectVarying(const UIRect& rect, const float radii[4]) = 0;
    virtual void strokeRoundedRect(const UIRect& rect, float radius) = 0;
    virtual void fillRoundedRectVarying(const UIRect& rect, const float radii[4]) = 0;
    virtual void fillRoundedRect(const UIRect& rect, float radius) = 0;
    virtual void strokeEllipse(const UIRect& rect) = 0;
    virtual void fillEllipse(const UIRect& rect) = 0;
    virtual void strokePolygon(UIPolygonHandle polygon, math::vec2 position, float scale) = 0;
    virtual void fillPolygon(UIPolygonHandle polygon, math::vec2 position, float scale) = 0;
    virtual void fillArc(const UIRect& rect, float startAngle, float endAngle, float angleOffset) = 0;
    virtual void strokeArc(const UIRect& rect, float startAngle, float endAngle) = 0;
    // A soft box shadow of nine fills around the box (position, size).
    virtual void drawShadow(math::vec2 position, UISize size, float radius, float spread,
                            const UIColor& inner, const UIColor& outer);
    virtual bool drawSurfaceCache(UISurfaceHandle surface, const UIRect& source, const UIRect& destination,
                                  float alpha, std::uint32_t flags) = 0;
    virtual bool supportsBitmapTargets() const = 0;
    // Null for fewer than two points.
    virtual UIPolygonHandle createPolygon(const math::vec2* points, int count, float strokeMargin) = 0;
    virtual void releasePolygon(UIPolygonHandle polygon) = 0;
    // Fills with the fill colour, then strokes with the stroke colour when the two differ.
    virtual void drawPolygon(UIPolygonHandle polygon, const UIColor& stroke, const UIColor& fill,
                             float strokeWidth, math::vec2 position, float scale);
    virtual void prepareFrame(float frameTime, std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                              float scale);
    virtual void beginDraw();
    virtual void endDraw();
    virtual void purgeReleasedImages() {}
    // The surface's pixel size is the size times the scale, rounded to nearest.
    virtual UISurfaceHandle createSurface(UISize size) = 0;
    virtual void releaseSurface(UISurfaceHandle surface) = 0;
    virtual void getSurfaceSize(UISurfaceHandle surface, std::uint32_t* width,
                                std::uint32_t* height) const = 0;
    virtual UISize getSurfaceViewSize(UISurfaceHandle surface) const = 0;
    virtual std::shared_ptr<UISurfaceCache> createGraphicsResource(UISurfaceHandle surface) = 0;
    virtual bool isDrawingToBitmap() const { return bitmapTarget_ != nullptr; }
    virtual void beginDrawToBitmapRenderTarget(UISurfaceHandle target, const UIColor& clearColor);
    virtual void endDrawToBitmapRenderTarget();
    virtual UICommandListCacheHandle createCommandListCache() = 0;
    virtual void destroyCommandListCache(UICommandListCacheHandle cache) = 0;
    virtual void* getCachePayload(UICommandListCacheHandle cache) = 0;
    // True when the rectangle intersects the current clip; the base answers true.
    virtual bool isRectVisible(const UIRect& rect) const;

    // ---- convenience operations: set the paint, call a primitive
    void fillRect(const UIRect& rect, const UIColor& color);
    void fillRoundedRect(const UIRect& rect, float radius, const UIColor& color);
    void fillEllipse(const UIRect& rect, const UIColor& color);
    void fillArc(const UIRect& rect, float start, float end, const UIColor& color, float width,
                 float angleOffset);
    void strokeRect(const UIRect& rect, const UIColor& color, float width);
    void strokeRectEdges(const UIRect& rect, const UIColor& color, float width, std::uint32_t edgeMask);
    void strokeEllipse(const UIRect& rect, const UIColor& color, float width);
    void strokeArc(const UIRect& rect, float start, float end, const UIColor& color, float width);
    void drawLine(math::vec2 a, math::vec2 b, const UIColor& color, float width);
    void drawPolyline(const math::vec2* points, int count, const UIColor& color, float width);
    void fillAndStrokeRect(const UIRect& rect, const UIColor& stroke, const UIColor& fill, float width);
    void fillAndStrokeEllipse(const UIRect& rect, const UIColor& stroke, const UIColor& fill, float width);
    // A render image of the given pixel size through the graphics context: the source rectangle is
    // normalised, the inset (device pixels) shrinks the destination on every side, and the alpha is
    // multiplied by the context's. The destination is snapped, and drawn pixel exact, when it is exactly as
    // large as the image in device pixels and snapping is on.
    void drawBitmap(int image, std::uint32_t pixelWidth, std::uint32_t pixelHeight, const UIRect& destination,
                    const UIRect& source, float alpha, float inset);
    // A bitmap of the graphics context, in the same way; a source rectangle whose left exceeds its right or
    // whose top exceeds its bottom is drawn flipped.
    void drawImageInRect(UIBitmapHandle bitmap, const UIRect& destination, const UIRect& source, float alpha,
                         float inset);
    // The whole bitmap.
    void drawImage(const std::shared_ptr<UIBitmap>& bitmap, const UIRect& destination, float alpha,
                   float inset);
    // Four strips inside the rectangle; factor 1 for widths in view units, the pixel size for device pixels.
    void drawBorder(const UIRect& rect, const UIColor& color, const float widths[4], float factor);
    // Lays the text out in the rectangle, draws it and drops the layout.
    void drawText(const char16_t* text, std::uint32_t length, const UIRect& rect, std::int32_t fontStyle,
                  const UIColor& color, std::int32_t horizontalAlign, std::int32_t verticalAlign,
                  std::uint32_t mode);
    std::shared_ptr<UIPolygon> makeUIPolygon(UIPolygonHandle polygon);

    // Pixel snapping: v -> trunc(v / p + (1 - p)) * p with p the pixel size.
    float snap(float value) const;
    UIRect snapRect(const UIRect& rect) const;
    // Rectangle snapping of the drawing primitives: top and left snapped, width and height rounded to whole
    // device pixels (half away from zero). Applied whatever the snapping flag.
    UIRect snapRectToPixels(const UIRect& rect) const;
    // The same rules for a given pixel size (0 leaves the value as it is): a view can tell ahead of a frame
    // whether what it would draw lands on other pixels than its last frame.
    static float snapToPixelGrid(float value, float pixelSize);
    static UIRect snapRectToPixelGrid(const UIRect& rect, float pixelSize);
    // Whether an image of these device pixels drawn with snapping into the destination maps pixel to pixel.
    static bool mapsImagePixelExactly(std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                                      const UIRect& destination, float pixelSize);

    // ---- state
    UITextContext* textContext() const { return textContext_; }
    UIGraphicsContext* graphicsContext() const { return graphicsContext_; }
    float getFrameTime() const { return frameTime_; }
    float getScale() const { return state_.scale; }
    float getPixelSize() const { return state_.pixelSize; }
    float getAlpha() const { return state_.alpha; }
    void setAlpha(float alpha) { state_.alpha = alpha; }
    UISize getCurrentSize() const { return state_.currentSize; }
    void setCurrentSize(UISize size) { state_.currentSize = size; }
    void setCurrentSizeAndAlpha(UISize size, float alpha) {
        state_.currentSize = size;
        state_.alpha = alpha;
    }
    math::vec2 getOrigin() const { return state_.origin; }
    const UIPaint& getPaint() const { return state_.paint; }
    void setPaint(const UIPaint& paint) { state_.paint = paint; }
    void setPixelSnappingDisabled(bool disabled) { state_.snapping = !disabled; }
    bool isPixelSnappingDisabled() const { return !state_.snapping; }
    UISize getFrameSize() const { return state_.frameSize; }
    float getFrameScale() const { return state_.frameScale; }
    UISurfaceHandle bitmapTarget() const { return bitmapTarget_; }
    int livePolygons() const { return polyCnt_; }
    int liveSurfaces() const { return surfCnt_; }

protected:
    // What a bitmap target saves and restores.
    struct RenderState {
        float scale = 0;
        float pixelSize = 0;
        bool snapping = false;
        UIPaint paint = UIPaint::makeSolidColor({1, 1, 1, 1}, 1.0f);
        float alpha = 1.0f;
        UISize currentSize;
        UISurfaceHandle target = nullptr;
        math::vec2 origin{};
        UISize frameSize;
        float frameScale = 0;
    };

    // Called by the implementation's createPolygon/releasePolygon and createSurface/releaseSurface.
    void countPolygon(int delta) { polyCnt_ += delta; }
    void countSurface(int delta) { surfCnt_ += delta; }
    // The recorded origin; the implementation's setOrigin stores it here.
    void recordOrigin(math::vec2 origin) { state_.origin = origin; }
    void setBitmapTarget(UISurfaceHandle target) { bitmapTarget_ = target; }
    void setGraphicsContext(UIGraphicsContext* graphicsContext) { graphicsContext_ = graphicsContext; }
    // The render-state stack as the bitmap-target bracketing uses it: a copy of the state (with the bitmap
    // target) pushed, and the top restored and popped.
    void pushRenderState();
    void popRenderState();
    // Scale and pixel size of the target being drawn.
    void setTargetScale(float scale) {
        state_.scale = scale;
        state_.pixelSize = 1.0f / scale;
    }
    void setFrameSize(UISize size, float frameScale) {
        state_.frameSize = size;
        state_.frameScale = frameScale;
    }

private:
    // The shared image routine: pixel-exact and flipped flags, snapping, inset and alpha; the destination,
    // flags and alpha it hands on.
    struct ImageDraw {
        UIRect destination;
        std::uint32_t flags = 0;
        float alpha = 0;
    };
    ImageDraw prepareImageDraw(std::uint32_t pixelWidth, std::uint32_t pixelHeight, const UIRect& destination,
                               bool flipped, float alpha, float inset) const;

    UITextContext* const textContext_;
    UIGraphicsContext* graphicsContext_ = nullptr;
    float frameTime_ = 0;
    RenderState state_;
    UISurfaceHandle bitmapTarget_ = nullptr;
    std::vector<RenderState> renderStateStack_;
    int polyCnt_ = 0;
    int surfCnt_ = 0;

protected:
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
