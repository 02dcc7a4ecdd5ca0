// The drawing context's resources that outlive one drawing call: cached polygons, off-screen surfaces with
// the bitmap targets that draw into them, and command-list cache records.

#include "app/rendering/vector-renderer/drawcontext_vg.h"

#include "ui/graphics_resources.h"
#include "utils/assert.h"
#include "utils/profiler.h"
#include "vg/vg.h"
#include "vg_rs/adapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// A cached polygon: its points (snapped when it was made), the bounds grown by the stroke margin, whether
// it is convex, and the command list its fill and stroke were recorded into with what they were recorded
// for (the paints, the scale and the draw context's generation).
struct UIPolygonHandle_ {
    std::vector<math::vec2> points;
    vg::CommandListHandle list;
    std::uint32_t fillFlags = vg::FillFlags::ConvexAA;
    UIPaint strokePaint = UIPaint::makeSolidColor({0, 0, 0, 0}, -1.0f);
    UIPaint fillPaint = UIPaint::makeSolidColor({0, 0, 0, 0}, -1.0f);
    float recordedScale = 0.0f;
    std::uint32_t generation = 0;
    UIRect bounds;
};

// An off-screen surface: the adapter's render target and its colour image wrapped for the vector context.
struct UISurface_ {
    UIDrawContextImpl* owner = nullptr;
    vg_rs::Surface target;
    vg_rs::ImageHandle image;
    UISize size; // view units
    float scale = 1.0f;
    std::uint32_t generation = 0;
    std::int32_t refCount = 1;

    bool isValid() const { return target.renderPass.valid(); }
};

// A command-list cache record, linked into its drawing context's list.
struct UICommandListCache_ {
    UICommandListCache_* next = nullptr;
    UICommandListCache_* prev = nullptr;
    void* list = nullptr; // set by the record's user while it holds a list
    void* payload = nullptr;
    bool invalid = false;
};

namespace {

constexpr std::size_t kResourcesFirstCapacity = 16;
constexpr char kResourcesPolygonCounter[] = "ui/draw/cached_polygons";
// Cacheable, plus the bit value 4 the lists of cached polygons have always carried (it has no effect).
constexpr std::uint32_t kResourcesPolygonListFlags = vg::CommandListFlags::Cacheable | 4u;
// A recording is replayed at up to twice or half the scale it was made at (zoom animations stay cheap).
constexpr float kResourcesPolygonScaleTolerance = 2.0f;

UIPaint resourcesEmptyPaint() {
    return UIPaint::makeSolidColor({0, 0, 0, 0}, -1.0f);
}

// The four bytes of two floats as an RGBA clear colour the adapter takes.
void resourcesClearWords(const UIColor& color, std::uint32_t out[4]) {
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    std::memcpy(out, rgba, sizeof rgba);
}

// Bounds of the points (restarting at a point after which they are not ordered, as a NaN leaves them) and
// whether the outline turns one way only. A cross product of exactly 0 counts as a right turn.
void resourcesShapeOf(UIPolygonHandle_& polygon) {
    const std::vector<math::vec2>& pts = polygon.points;
    const math::vec2 last = pts.back();
    UIRect b{last.y, last.x, last.y, last.x};
    math::vec2 previous = last;
    math::vec2 previousEdge{};
    bool firstTurn = false;
    bool concave = false;
    int tested = 0;
    auto turnOf = [](math::vec2 edge, math::vec2 before) {
        return edge.y * before.x - edge.x * before.y > 0;
    };
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const math::vec2 p = pts[i];
        b = {std::min(b.top, p.y), std::min(b.left, p.x), std::max(b.bottom, p.y), std::max(b.right, p.x)};
        if (!(b.left <= b.right && b.top <= b.bottom)) {
            b = {p.y, p.x, p.y, p.x};
        }
        if (!concave) {
            const math::vec2 edge{p.x - previous.x, p.y - previous.y};
            if (i > 0) {
                const bool turn = turnOf(edge, previousEdge);
                if (i == 1) {
                    firstTurn = turn;
                } else if (turn != firstTurn) {
                    concave = true;
                }
            }
            previousEdge = edge;
            ++tested;
        }
        previous = p;
    }
    if (!concave && tested > 3) {
        const math::vec2 closing{pts.front().x - last.x, pts.front().y - last.y};
        concave = turnOf(closing, previousEdge) != firstTurn;
    }
    polygon.bounds = b;
    polygon.fillFlags = concave ? vg::FillFlags::ConcaveAA : vg::FillFlags::ConvexAA;
}

template<class T>
bool resourcesSameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Paints compared field by field in their bytes (the padding of the struct is not compared).
bool resourcesSamePaint(const UIPaint& a, const UIPaint& b) {
    return a.kind == b.kind && resourcesSameBytes(a.color0, b.color0) &&
           resourcesSameBytes(a.color1, b.color1) && resourcesSameBytes(a.point1, b.point1) &&
           resourcesSameBytes(a.point2, b.point2) && resourcesSameBytes(a.strokeWidth, b.strokeWidth) &&
           a.bitmap == b.bitmap && resourcesSameBytes(a.imageRect, b.imageRect) &&
           resourcesSameBytes(a.patternAlpha, b.patternAlpha);
}

} // namespace

UIDrawContextImpl::~UIDrawContextImpl() {
    while (commandListCaches_.head != nullptr) {
        destroyCommandListCache(commandListCaches_.head);
    }
}

// ---- cached polygons

UIPolygonHandle UIDrawContextImpl::createPolygon(const math::vec2* points, int count, float strokeMargin) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (points == nullptr || count < 2) {
        return nullptr;
    }
    auto* polygon = new UIPolygonHandle_();
    polygon->points.reserve(std::max<std::size_t>(kResourcesFirstCapacity, static_cast<std::size_t>(count)));
    const bool snapping = !isPixelSnappingDisabled();
    for (int i = 0; i < count; ++i) {
        const math::vec2 p = points[i];
        polygon->points.push_back(snapping ? math::vec2{snapValue(p.x), snapValue(p.y)} : p);
    }
    resourcesShapeOf(*polygon);
    UIRect& b = polygon->bounds;
    b = {b.top - strokeMargin, b.left - strokeMargin, b.bottom + strokeMargin, b.right + strokeMargin};
    countPolygon(1);
    utils::profilerPlot(livePolygons(), kResourcesPolygonCounter);
    return polygon;
}

void UIDrawContextImpl::releasePolygon(UIPolygonHandle polygon) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (polygon == nullptr) {
        return;
    }
    if (vg::isValid(polygon->list)) {
        vg::destroyCommandList(vg_, polygon->list);
    }
    delete polygon;
    countPolygon(-1);
    utils::profilerPlot(livePolygons(), kResourcesPolygonCounter);
}

void UIDrawContextImpl::fillPolygon(UIPolygonHandle polygon, math::vec2 position, float scale) {
    KV_ASSERT_OWNER_THREAD(thread_);
    renderPolygon(polygon, resourcesEmptyPaint(), getPaint(), position, scale);
}

void UIDrawContextImpl::drawPolygon(UIPolygonHandle polygon, const UIColor& stroke, const UIColor& fill,
                                    float strokeWidth, math::vec2 position, float scale) {
    KV_ASSERT_OWNER_THREAD(thread_);
    renderPolygon(polygon, UIPaint::makeSolidColor(stroke, strokeWidth), UIPaint::makeSolidColor(fill, 0.0f),
                  position, scale);
}

void UIDrawContextImpl::strokePolygon(UIPolygonHandle polygon, math::vec2 position, float scale) {
    KV_ASSERT_OWNER_THREAD(thread_);
    renderPolygon(polygon, getPaint(), resourcesEmptyPaint(), position, scale);
}

// A polygon is recorded once into a cacheable command list of the vector context, whose first replay keeps
// the tessellated meshes; later draws only transform them, with any alpha and offset and a moderate change
// of scale. A change of paint, of scale by more than the tolerance, or a device loss records it again.
void UIDrawContextImpl::renderPolygon(UIPolygonHandle polygon, const UIPaint& stroke, const UIPaint& fill,
                                      math::vec2 offset, float scale) {
    if (polygon == nullptr || (!stroke.isVisible() && !fill.isVisible())) {
        return;
    }
    const bool transformed = offset.x != 0 || offset.y != 0 || scale != 1.0f;
    UIRect cull = polygon->bounds;
    if (transformed) {
        cull = {cull.top * scale + offset.y, cull.left * scale + offset.x, cull.bottom * scale + offset.y,
                cull.right * scale + offset.x};
    }
    if (!applyClipAndTest(cull)) {
        return;
    }
    if (transformed) {
        vg::transformTranslate(vg_, offset.x, offset.y);
        vg::transformScale(vg_, scale, scale);
    }
    // The scale on the device decides how finely the meshes were made, so the UI scale counts too.
    const float deviceScale = scale * getScale();
    if (!isPolygonRecordingUsable(*polygon, stroke, fill, deviceScale)) {
        recordPolygon(*polygon, stroke, fill, deviceScale);
    }
    if (vg::isValid(polygon->list)) {
        vg::setGlobalAlpha(vg_, getAlpha());
        vg::submitCommandList(vg_, polygon->list);
        vg::setGlobalAlpha(vg_, 1.0f);
    } else {
        // The vector context has no list to give: the polygon is drawn directly each time.
        issuePolygon(*polygon, stroke, fill);
    }
    if (transformed) {
        setOrigin(getOrigin());
    }
}

bool UIDrawContextImpl::isPolygonRecordingUsable(const UIPolygonHandle_& polygon, const UIPaint& stroke,
                                                 const UIPaint& fill, float deviceScale) const {
    if (!vg::isValid(polygon.list) || polygon.generation != generation_ ||
        !resourcesSamePaint(polygon.strokePaint, stroke) || !resourcesSamePaint(polygon.fillPaint, fill)) {
        return false;
    }
    const float recorded = polygon.recordedScale;
    const float ratio = deviceScale < recorded ? recorded / deviceScale : deviceScale / recorded;
    return ratio <= kResourcesPolygonScaleTolerance;
}

void UIDrawContextImpl::recordPolygon(UIPolygonHandle_& polygon, const UIPaint& stroke, const UIPaint& fill,
                                      float deviceScale) {
    if (vg::isValid(polygon.list)) {
        vg::resetCommandList(vg_, polygon.list);
    } else {
        polygon.list = vg::createCommandList(vg_, kResourcesPolygonListFlags);
        if (!vg::isValid(polygon.list)) {
            return;
        }
    }
    // Colours are recorded at full alpha; every replay applies the alpha of its moment.
    const float alpha = getAlpha();
    setAlpha(1.0f);
    vg::beginCommandList(vg_, polygon.list);
    issuePolygon(polygon, stroke, fill);
    vg::endCommandList(vg_);
    setAlpha(alpha);
    polygon.strokePaint = stroke;
    polygon.fillPaint = fill;
    polygon.recordedScale = deviceScale;
    polygon.generation = generation_;
    ++polygonRecordings_;
}

void UIDrawContextImpl::issuePolygon(const UIPolygonHandle_& polygon, const UIPaint& stroke,
                                     const UIPaint& fill) {
    const std::vector<math::vec2>& pts = polygon.points;
    vg::beginPath(vg_);
    vg::moveTo(vg_, pts[0].x, pts[0].y);
    for (std::size_t i = 1; i < pts.size(); ++i) {
        vg::lineTo(vg_, pts[i].x, pts[i].y);
    }
    vg::closePath(vg_);
    if (fill.isVisible()) {
        fillWithPaint(fill, polygon.fillFlags, nullptr);
    }
    if (stroke.isVisible()) {
        strokeWithPaint(stroke, 1.0f, nullptr);
    }
}

// ---- surfaces

UISurfaceHandle UIDrawContextImpl::createSurface(UISize size) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const float scale = getScale();
    const auto pixelWidth = static_cast<std::uint32_t>(std::max(0.0f, std::trunc(scale * size.width + 0.5f)));
    const auto pixelHeight =
        static_cast<std::uint32_t>(std::max(0.0f, std::trunc(scale * size.height + 0.5f)));
    // Checked before the sizes narrow to the renderer's 16 bits.
    const std::uint32_t limit = std::min<std::uint32_t>(vg_rs::getRendererLimits().maxTextureSize, 65535);
    if (pixelWidth > limit || pixelHeight > limit) {
        return nullptr;
    }
    auto* surface = new UISurface_();
    surface->target = vg_rs::createSurface(pixelWidth, pixelHeight, 1);
    surface->owner = this;
    surface->size = size;
    surface->scale = scale;
    surface->generation = generation_;
    if (surface->isValid()) {
        surface->image = vg_rs::createImageFromRenderImage(vg_, surface->target.targetTex);
    }
    if (!surface->isValid() || !surface->image.isValid()) {
        vg_rs::destroySurface(surface->target);
        delete surface;
        return nullptr;
    }
    countSurface(1);
    surfaces_.push_back(surface);
    return surface;
}

void UIDrawContextImpl::releaseSurface(UISurfaceHandle surface) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (surface == nullptr || --surface->refCount != 0) {
        return;
    }
    surfaces_.erase(std::find(surfaces_.begin(), surfaces_.end(), surface));
    // A surface that lost its resources to invalidateResources is still counted until its last release.
    countSurface(-1);
    releaseSurfaceImage(surface);
    KV_CHECK_MSG(surface->refCount == 0, "refCount == 0");
    vg_rs::destroySurface(surface->target);
    delete surface;
}

void UIDrawContextImpl::releaseSurfaceImage(UISurfaceHandle surface) {
    if (surface->image.isValid()) {
        vg_rs::destroyImage(vg_, surface->image);
    }
    surface->image = vg_rs::ImageHandle{};
}

bool UIDrawContextImpl::isSurfaceValid(UISurfaceHandle surface) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return surface != nullptr && surface->isValid();
}

void UIDrawContextImpl::getSurfaceSize(UISurfaceHandle surface, std::uint32_t* width,
                                       std::uint32_t* height) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const bool valid = isSurfaceValid(surface);
    *width = valid ? surface->target.requestedWidth : 0;
    *height = valid ? surface->target.requestedHeight : 0;
}

UISize UIDrawContextImpl::getSurfaceViewSize(UISurfaceHandle surface) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return isSurfaceValid(surface) ? surface->size : UISize{};
}

std::shared_ptr<UISurfaceCache> UIDrawContextImpl::createGraphicsResource(UISurfaceHandle surface) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto cache = std::make_shared<UISurfaceCache>();
    if (surface != nullptr) {
        cache->bind(surface, this, surface->size);
    }
    return cache;
}

gfx::ResourceHandle UIDrawContextImpl::retainSurfaceImage(UISurfaceHandle surface, std::uint32_t* width,
                                                          std::uint32_t* height) {
    *width = 0;
    *height = 0;
    // A screenshot asked for after a device loss gets no bitmap (the caller draws the view again).
    if (surface == nullptr || !surface->isValid()) {
        return gfx::RENDER_RESOURCE_INVALID;
    }
    ++surface->refCount;
    *width = surface->target.requestedWidth;
    *height = surface->target.requestedHeight;
    return surface->target.targetTex;
}

void UIDrawContextImpl::releaseSurfaceOfBitmap(UISurfaceHandle surface) {
    if (surface != nullptr) {
        surface->owner->releaseSurface(surface);
    }
}

bool UIDrawContextImpl::drawSurfaceCache(UISurfaceHandle surface, const UIRect& source,
                                         const UIRect& destination, float alpha, std::uint32_t flags) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (surface == nullptr || !surface->isValid()) {
        return false;
    }
    KV_CHECK_MSG(surface->generation == generation_, "surface->generation == generation_");
    if (!applyClipAndTest(destination)) {
        return true;
    }
    vg_rs::setImageFilter(vg_, surface->image, flags == 0 ? 1 : 0);
    // Source coordinates are in the surface's view units; the texture may be larger than what was asked
    // for (surfaces are at least 16 x 16), so the drawn region ends where the requested pixels end.
    const float w = surface->size.width;
    const float h = surface->size.height;
    const float usedU =
        static_cast<float>(surface->target.requestedWidth) / static_cast<float>(surface->target.width);
    const float usedV =
        static_cast<float>(surface->target.requestedHeight) / static_cast<float>(surface->target.height);
    const float uv[4] = {std::max(0.0f, source.left / w) * usedU, std::max(0.0f, source.top / h) * usedV,
                         std::min(1.0f, source.right / w) * usedU, std::min(1.0f, source.bottom / h) * usedV};
    vg_rs::drawImageQuad(vg_, destination.left, destination.top, destination.width(), destination.height(),
                         alpha * getAlpha(), vg::ImageHandle{vg_rs::getVGHandle(surface->image)}, uv);
    return true;
}

// ---- bitmap targets

void UIDrawContextImpl::beginDrawToBitmapRenderTarget(UISurfaceHandle target, const UIColor& clearColor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    endPass();
    pushRenderState();
    // The target starts unclipped; the clips of the drawing it interrupts come back at its end.
    const bool wasClipped = !clipStack_.empty();
    savedClipStacks_.push_back(std::move(clipStack_));
    clipStack_ = {};
    if (wasClipped) {
        vg::resetScissor(vg_);
    }
    UIDrawContext::beginDrawToBitmapRenderTarget(target, clearColor);
    if (target == nullptr || !target->isValid()) {
        return;
    }
    setAlpha(1.0f);
    setTargetScale(target->scale);
    setFrameSize(target->size, getFrameScale());
    std::uint32_t clear[4];
    resourcesClearWords(clearColor, clear);
    beginPass(target->target.renderPass, target->target.requestedWidth, target->target.requestedHeight,
              target->scale, clear, false);
    vg_rs::reportSurfaceDrawn(target->target);
    const float origin = isPixelSnappingDisabled() ? 0.0f : snapValue(0.0f);
    setOrigin({origin, origin});
    appliedScissor_ = frameRect();
    clipFlags_ = 0;
    setCurrentSize(target->size);
}

void UIDrawContextImpl::endDrawToBitmapRenderTarget() {
    KV_ASSERT_OWNER_THREAD(thread_);
    endPass();
    UIDrawContext::endDrawToBitmapRenderTarget();
    popRenderState();
    if (!savedClipStacks_.empty()) {
        clipStack_ = std::move(savedClipStacks_.back());
        savedClipStacks_.pop_back();
    }
    if (screenTarget_ != nullptr) {
        resumeScreenPass();
    } else {
        setOrigin(getOrigin());
        restartLazyClip();
    }
}

// ---- command-list caches

UICommandListCacheHandle UIDrawContextImpl::createCommandListCache() {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto* cache = new UICommandListCache_();
    cache->prev = commandListCaches_.tail;
    if (commandListCaches_.tail != nullptr) {
        commandListCaches_.tail->next = cache;
    } else {
        commandListCaches_.head = cache;
    }
    commandListCaches_.tail = cache;
    return cache;
}

void UIDrawContextImpl::destroyCommandListCache(UICommandListCacheHandle cache) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (cache == nullptr) {
        return;
    }
    for (UICommandListCache_* c = commandListCaches_.head; c != nullptr; c = c->next) {
        if (c != cache) {
            continue;
        }
        (c->prev != nullptr ? c->prev->next : commandListCaches_.head) = c->next;
        (c->next != nullptr ? c->next->prev : commandListCaches_.tail) = c->prev;
        break;
    }
    delete cache;
}

void* UIDrawContextImpl::getCachePayload(UICommandListCacheHandle cache) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return cache != nullptr ? &cache->payload : nullptr;
}

void UIDrawContextImpl::setCacheInUse(UICommandListCacheHandle cache, void* list) {
    if (cache != nullptr) {
        cache->list = list;
    }
}

bool UIDrawContextImpl::isCacheInvalid(UICommandListCacheHandle cache) {
    return cache != nullptr && cache->invalid;
}

// ---- device loss

void UIDrawContextImpl::invalidateResources() {
    KV_ASSERT_OWNER_THREAD(thread_);
    ++generation_;
    for (UISurfaceHandle surface : surfaces_) {
        releaseSurfaceImage(surface);
        vg_rs::destroySurface(surface->target);
    }
    for (UICommandListCache_* c = commandListCaches_.head; c != nullptr; c = c->next) {
        if (c->list != nullptr) {
            c->invalid = true;
        }
    }
    purgeReleasedImages();
}

void UIDrawContextImpl::purgeReleasedImages() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (graphicsContext() != nullptr) {
        graphicsContext()->purgeReleasedImages();
    }
}
