#pragma once

#include "gfx/render_types.h"
#include "ui/draw_context.h"
#include "vg/vg_fwd.h"

#include <cstdint>
#include <vector>

namespace vg {
struct Context;
} // namespace vg
// The drawing context on the vector renderer: shapes with the current paint, a clip stack whose scissor is
// set only for drawings that cross the clip's edge, pixel snapping, and fast paths for axis-aligned
// rectangles and frames that skip path building. One per window.
//
// It also owns the resources that outlive one drawing call: cached polygons (snapped points, bounds and
// convexity kept once), off-screen surfaces that views cache their drawing in, and command-list cache
// records; and it switches drawing between the window's screen pass and a surface (a bitmap target).
//
// Thread: the window's main thread, inside a frame: prepareFrame, bitmap targets for invalid surface caches,
// beginDraw, the view tree, endDraw, purgeReleasedImages. Bitmap targets nest; each end restores the state
// of its begin and continues an open screen pass without clearing it. Surfaces are reference counted (the
// UISurfaceCache and every bitmap made from the surface hold one); their GPU resources end at the last
// release or at invalidateResources, after which drawing them answers false.
class UIDrawContextImpl final : public UIDrawContext {
public:
    UIDrawContextImpl(vg_rs::Renderer* renderer, UIGraphicsContext* graphicsContext,
                      UITextContext* textContext);
    ~UIDrawContextImpl() override;

    // Opens the frame's screen pass on the framebuffer (a render pass of the render system), cleared to
    // clearColor when given (four floats r, g, b, a as 32-bit words).
    using UIDrawContext::beginDraw;
    void beginDraw(std::uint32_t framebuffer, std::uint32_t word0, std::uint32_t word1,
                   std::uint32_t pixelWidth, std::uint32_t pixelHeight, const std::uint32_t* clearColor);
    void endDraw() override;
    // Opens the current screen pass again after another pass interrupted it; what it holds is kept.
    void resumeScreenPass();
    bool isScreenPassOpen() const { return screenTarget_ != nullptr; }

    // The base's convenience forms (paint set, then the primitive).
    using UIDrawContext::drawLine;
    using UIDrawContext::drawPolyline;
    using UIDrawContext::fillArc;
    using UIDrawContext::fillEllipse;
    using UIDrawContext::fillRect;
    using UIDrawContext::fillRoundedRect;
    using UIDrawContext::strokeArc;
    using UIDrawContext::strokeEllipse;
    using UIDrawContext::strokeRect;

    void bindGraphicsContext(UIGraphicsContext* graphicsContext) override;
    void beginFrame() override {}
    void setOrigin(math::vec2 origin) override;
    void pushClipRect(const UIRect& rect) override;
    void popClip() override;
    void drawLine(math::vec2 a, math::vec2 b) override;
    void drawPolyline(const math::vec2* points, int count) override;
    void strokeRect(const UIRect& rect, std::uint32_t edgeMask) override;
    void fillRect(const UIRect& rect) override;
    void strokeRoundedRectVarying(const UIRect& rect, const float radii[4]) override;
    void strokeRoundedRect(const UIRect& rect, float radius) override;
    void fillRoundedRectVarying(const UIRect& rect, const float radii[4]) override;
    void fillRoundedRect(const UIRect& rect, float radius) override;
    void strokeEllipse(const UIRect& rect) override;
    void fillEllipse(const UIRect& rect) override;
    void strokePolygon(UIPolygonHandle polygon, math::vec2 position, float scale) override;
    void fillPolygon(UIPolygonHandle polygon, math::vec2 position, float scale) override;
    void fillArc(const UIRect& rect, float startAngle, float endAngle, float angleOffset) override;
    void strokeArc(const UIRect& rect, float startAngle, float endAngle) override;
    bool drawSurfaceCache(UISurfaceHandle surface, const UIRect& source, const UIRect& destination,
                          float alpha, std::uint32_t flags) override;
    bool supportsBitmapTargets() const override { return true; }
    UIPolygonHandle createPolygon(const math::vec2* points, int count, float strokeMargin) override;
    // Fill and stroke in one recording (the stroke of strokeWidth view units), each drawn when visible.
    void drawPolygon(UIPolygonHandle polygon, const UIColor& stroke, const UIColor& fill, float strokeWidth,
                     math::vec2 position, float scale) override;
    void releasePolygon(UIPolygonHandle polygon) override;
    UISurfaceHandle createSurface(UISize size) override;
    void releaseSurface(UISurfaceHandle surface) override;
    void getSurfaceSize(UISurfaceHandle surface, std::uint32_t* width, std::uint32_t* height) const override;
    UISize getSurfaceViewSize(UISurfaceHandle surface) const override;
    std::shared_ptr<UISurfaceCache> createGraphicsResource(UISurfaceHandle surface) override;
    void beginDrawToBitmapRenderTarget(UISurfaceHandle target, const UIColor& clearColor) override;
    void endDrawToBitmapRenderTarget() override;
    UICommandListCacheHandle createCommandListCache() override;
    void destroyCommandListCache(UICommandListCacheHandle cache) override;
    void* getCachePayload(UICommandListCacheHandle cache) override;
    bool isRectVisible(const UIRect& rect) const override;
    void purgeReleasedImages() override;

    // The device resources are gone (or about to be): every surface loses its render pass and image (its
    // record stays, drawing it answers false), command-list caches in use are marked invalid, and the
    // graphics context frees its pending images.
    void invalidateResources();
    // Marks of a command-list cache record: the word its user sets when it holds a list, and the flag that
    // invalidateResources sets on such records.
    static void setCacheInUse(UICommandListCacheHandle cache, void* list);
    static bool isCacheInvalid(UICommandListCacheHandle cache);

    // For the graphics context: one more reference to the surface and its colour image (render-system image)
    // with the surface's pixel size; an invalid handle, and no reference, for a null surface or one whose
    // resources invalidateResources took.
    static gfx::ResourceHandle retainSurfaceImage(UISurfaceHandle surface, std::uint32_t* width,
                                                  std::uint32_t* height);
    // Gives back the reference of a bitmap made from the surface (null ignored).
    static void releaseSurfaceOfBitmap(UISurfaceHandle surface);
    bool isSurfaceValid(UISurfaceHandle surface) const;

    // Premultiplied colour word (red in bits 0-7) of (r, g, b, a) with its alpha times factor.
    static std::uint32_t packColor(float r, float g, float b, float a, float factor);

    // How many times a cached polygon was recorded into its command list, for tests and diagnostics.
    std::uint32_t polygonRecordings() const { return polygonRecordings_; }

private:
    struct ClipEntry {
        float x, y, w, h;
        bool operator==(const ClipEntry&) const = default;
    };
    struct ScreenTarget {
        std::uint32_t framebuffer = 0;
        std::uint32_t words[2] = {};
        std::uint32_t pixelWidth = 0;
        std::uint32_t pixelHeight = 0;
    };

    struct CacheList {
        UICommandListCacheHandle head = nullptr;
        UICommandListCacheHandle tail = nullptr;
    };

    bool applyClipAndTest(const UIRect& rect) const;
    bool rectInsideClip(const ClipEntry& clip, const UIRect& rect) const;
    ClipEntry frameRect() const;
    // After a pass began (its scissor reset): the current clip is set again by the next drawing crossing it.
    void restartLazyClip();
    vg::GradientHandle paintGradient(const UIPaint& paint);
    void fillWithPaint(const UIPaint& paint, std::uint32_t fillFlags, const UIRect* bounds);
    // The vector-context image of an image-pattern paint's bitmap; invalid when there is none to draw.
    vg::ImageHandle paintImage(const UIPaint& paint) const;
    void renderPolygon(UIPolygonHandle polygon, const UIPaint& stroke, const UIPaint& fill, math::vec2 offset,
                       float scale);
    bool isPolygonRecordingUsable(const UIPolygonHandle_& polygon, const UIPaint& stroke, const UIPaint& fill,
                                  float deviceScale) const;
    void recordPolygon(UIPolygonHandle_& polygon, const UIPaint& stroke, const UIPaint& fill,
                       float deviceScale);
    // The polygon's path with its fill and stroke, through the vector context's current operations.
    void issuePolygon(const UIPolygonHandle_& polygon, const UIPaint& stroke, const UIPaint& fill);
    // Unwraps the surface's colour image (the image itself stays the surface's).
    void releaseSurfaceImage(UISurfaceHandle surface);
    void beginPass(gfx::ResourceHandle frameBuffer, std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                   float scale, const std::uint32_t* clearColor, bool keepContents);
    void endPass();
    void strokeWithPaint(const UIPaint& paint, float widthFactor, const UIRect* bounds);
    bool fillRectFast(const UIPaint& paint, float x, float y, float w, float h, const UIRect* bounds);
    void rectPath(const UIRect& rect);
    void ellipsePath(const UIRect& rect);
    void roundedRectPath(const UIRect& rect, const float radii[4]);
    std::uint32_t paintColor(const UIColor& color) const;
    float snapValue(float v) const;

    vg_rs::Renderer* renderer_;
    vg::Context* vg_;
    ScreenTarget screen_;
    ScreenTarget* screenTarget_ = nullptr;
    std::vector<ClipEntry> clipStack_;
    // The clip stacks of the drawings that open bitmap targets interrupted, innermost last.
    std::vector<std::vector<ClipEntry>> savedClipStacks_;
    mutable ClipEntry appliedScissor_{};
    mutable std::uint32_t clipFlags_ = 0;
    bool passOpen_ = false;
    std::vector<UISurfaceHandle> surfaces_;
    std::uint32_t generation_ = 0;
    CacheList commandListCaches_;
    std::uint32_t polygonRecordings_ = 0;
};
