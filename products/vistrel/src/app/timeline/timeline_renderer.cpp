#include "timeline/timeline_renderer.h"

#include "ui/date_format.h"
#include "ui/graphics_resources.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace ui {

namespace {

constexpr int kTimelineRendererFontStyle = 7;
constexpr float kTimelineRendererFastEdge = 0.25f;
constexpr int kTimelineRendererPatientRequests = 4;
constexpr uint32_t kTimelineRendererHalfCycle = 450;
constexpr uint32_t kTimelineRendererCycle = 900;
constexpr UIColor kTimelineRendererPlayhead{1, 0.26f, 0.26f, 1};
constexpr UIColor kTimelineRendererHandle{255 / 255.0f, 67 / 255.0f, 67 / 255.0f, 1};
constexpr UIColor kTimelineRendererGrip{216 / 255.0f, 49 / 255.0f, 49 / 255.0f, 1};

UIRect timelineRendererRect(float x0, float y0, float x1, float y1) {
    UIRect rect;
    rect.left = std::min(x0, x1);
    rect.right = std::max(x0, x1);
    rect.top = std::min(y0, y1);
    rect.bottom = std::max(y0, y1);
    return rect;
}

} // namespace

UITimelineRenderer::UITimelineRenderer(UITextContext* textContext)
    : text_(textContext), labelPattern_(acquireLocalizedDatePattern(u"MM/dd HH:mm:ss j")) {}

UITimelineRenderer::~UITimelineRenderer() {
    purgeLabels();
    trimLayouts(true);
    releaseLocalizedDatePattern(labelPattern_);
}

void UITimelineRenderer::setFontSize(float size) {
    if (size != fontSize_) {
        fontSize_ = size;
        trimLayouts(true);
    }
}

void UITimelineRenderer::setStyle(int style) {
    setFontSize(style != 0 ? 8.0f : 12.0f);
}

const UIFont* UITimelineRenderer::font() const {
    return text_ != nullptr ? text_->getFont(kTimelineRendererFontStyle, fontSize_) : nullptr;
}

UIColor UITimelineRenderer::currentColour() const {
    const uint32_t argb = colour();
    return {static_cast<float>(argb >> 16 & 0xFF) / 255.0f, static_cast<float>(argb >> 8 & 0xFF) / 255.0f,
            static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24 & 0xFF) / 255.0f};
}

float UITimelineRenderer::along(uint64_t position) const {
    if (pixelBias() != 0) {
        return positionToPixel(position);
    }
    return model() != nullptr ? model()->timeToX(position, !clipActive()) : 0.0f;
}

void UITimelineRenderer::map(uint64_t position, float y, float& outX, float& outY) const {
    const float x = along(position);
    const float rowY = pixelBias() != 0 ? y + rowOffset() : y * rowScale() + rowOffset();
    transform().apply(x, rowY, outX, outY);
}

bool UITimelineRenderer::culled(const UIRect& rect) const {
    if (!clipSet_) {
        return false;
    }
    return rect.right < clipBounds_.left || rect.left > clipBounds_.right || rect.bottom < clipBounds_.top ||
           rect.top > clipBounds_.bottom;
}

void UITimelineRenderer::beginFrame() {
    clipSet_ = false;
    createdThisFrame_ = 0;
    edgeSpeed_ = std::fabs(edgeSpeed(false));
}

void UITimelineRenderer::endFrame() {
    UITimelineCanvas::endFrame();
    if (clipPushed_ && context_ != nullptr) {
        context_->popClip();
    }
    clipPushed_ = false;
    clipSet_ = false;
    trimLayouts(false);
}

bool UITimelineRenderer::setClipRect(const UITimelineRect& rect) {
    if (clipPushed_ && context_ != nullptr) {
        context_->popClip();
        clipPushed_ = false;
    }
    clipBounds_ = timelineRendererRect(rect.x0, rect.y0, rect.x1, rect.y1);
    clipSet_ = true;
    if (context_ != nullptr) {
        context_->pushClipRect(clipBounds_);
        clipPushed_ = true;
    }
    return true;
}

void UITimelineRenderer::drawBackground(const UITimelineRect& layout) {
    if (context_ != nullptr && background_.a > 0) {
        context_->fillRect(timelineRendererRect(layout.x0, layout.y0, layout.x1, layout.y1), background_);
    }
}

void UITimelineRenderer::drawRect(uint64_t position1, uint64_t position2, float y, float height,
                                  bool filled) {
    if (context_ == nullptr) {
        return;
    }
    const float h = pixelBias() != 0 ? height : height * rowScale();
    const float rowY = pixelBias() != 0 ? y + rowOffset() : y * rowScale() + rowOffset();
    const float x1 = along(position1);
    const float x2 = along(position2);
    float ax;
    float ay;
    float bx;
    float by;
    transform().apply(x1, rowY, ax, ay);
    transform().apply(x2, rowY + h, bx, by);
    UIRect rect = timelineRendererRect(ax, ay, bx, by);
    if (culled(rect)) {
        return;
    }
    const UIColor colour = currentColour();
    if (rect.right - rect.left < 1) {
        rect.right = rect.left + 1;
        rect.bottom += 0.5f;
        context_->fillRect(rect, colour);
    } else if (rect.bottom - rect.top < 1) {
        rect.bottom = rect.top + 1;
        rect.right += 0.5f;
        context_->fillRect(rect, colour);
    } else if (filled) {
        context_->fillRect(rect, colour);
    } else {
        context_->strokeRect(rect, colour, 1);
    }
}

void UITimelineRenderer::drawLine(uint64_t position1, float y1, uint64_t position2, float y2) {
    if (context_ == nullptr) {
        return;
    }
    float ax;
    float ay;
    float bx;
    float by;
    map(position1, y1, ax, ay);
    map(position2, y2, bx, by);
    if (culled(timelineRendererRect(ax, ay, bx, by))) {
        return;
    }
    context_->drawLine({ax, ay}, {bx, by}, currentColour(), 1);
}

void UITimelineRenderer::drawTick(uint64_t position, float y, float length) {
    if (context_ == nullptr) {
        return;
    }
    const float scaled = pixelBias() != 0 ? length : length * rowScale();
    float ax;
    float ay;
    map(position, y, ax, ay);
    float bx;
    float by;
    transform().apply(along(position) + 1,
                      (pixelBias() != 0 ? y + rowOffset() : y * rowScale() + rowOffset()) + scaled, bx, by);
    const UIRect rect = timelineRendererRect(ax, ay, bx, by);
    if (!culled(rect)) {
        context_->fillRect(rect, currentColour());
    }
}

UITimelineBitmap UITimelineRenderer::registerBitmap(const UITimelineBitmapDesc& bitmap) {
    if (bitmap.pixels == nullptr || context_ == nullptr || context_->graphicsContext() == nullptr ||
        bitmap.width == 0 || bitmap.height == 0 || bitmap.pitch < bitmap.width * 4) {
        return 0;
    }
    UIBitmapHandle handle = context_->graphicsContext()->createBitmapFromPixels(
        static_cast<uint32_t>(bitmap.width), static_cast<uint32_t>(bitmap.height),
        static_cast<uint32_t>(bitmap.pitch), reinterpret_cast<const uint32_t*>(bitmap.pixels), 96, 96);
    if (handle == nullptr) {
        return 0;
    }
    auto* record = new Bitmap{handle, context_->graphicsContext(), bitmap.scale > 0 ? bitmap.scale : 1.0f,
                              static_cast<float>(bitmap.width), static_cast<float>(bitmap.height)};
    ++bitmapRefs_;
    return reinterpret_cast<UITimelineBitmap>(record);
}

bool UITimelineRenderer::unregisterBitmap(UITimelineBitmap handle) {
    if (handle == 0) {
        return true;
    }
    auto* record = reinterpret_cast<Bitmap*>(handle);
    // Released where it was made: graphics resources are also let go between frames, without a context.
    if (record->owner != nullptr) {
        record->owner->releaseBitmap(record->handle);
    }
    delete record;
    --bitmapRefs_;
    return true;
}

UITimelineSize UITimelineRenderer::getBitmapSize(UITimelineBitmap handle) {
    if (handle == 0) {
        return {};
    }
    const auto* record = reinterpret_cast<const Bitmap*>(handle);
    return {record->width * record->scale, record->height * record->scale};
}

bool UITimelineRenderer::drawBitmap(UITimelineBitmap handle, uint64_t position, float y, float scale,
                                    uint32_t anchor, float backing) {
    if (handle == 0 || context_ == nullptr || !(scale > 0)) {
        return false;
    }
    const UITimelineSize size = getBitmapSize(handle);
    float x;
    float top;
    map(position, y, x, top);
    float ox;
    float oy;
    anchorOffset({size.width * scale, size.height * scale}, anchor, ox, oy);
    const UIRect rect =
        timelineRendererRect(x + ox, top + oy, x + ox + size.width * scale, top + oy + size.height * scale);
    if (culled(rect)) {
        return false;
    }
    if (backing > 0) {
        context_->fillRoundedRect(rect, backing, currentColour());
    }
    UIRect source;
    source.left = source.top = 0;
    source.right = source.bottom = 1;
    context_->drawImageInRect(reinterpret_cast<const Bitmap*>(handle)->handle, rect, source,
                              currentColour().a, 0);
    return true;
}

bool UITimelineRenderer::drawIcon(int kind, uint64_t position, float y, float scale, uint32_t anchor,
                                  float backing) {
    static constexpr float kSizes[4][2] = {{0, 0}, {90, 62}, {120, 31}, {141, 21}};
    if (kind < 1 || kind > 3 || context_ == nullptr || !(scale > 0)) {
        return false;
    }
    const float width = kSizes[kind][0] * scale;
    const float height = kSizes[kind][1] * scale;
    float x;
    float top;
    map(position, y, x, top);
    float ox;
    float oy;
    anchorOffset({width, height}, anchor, ox, oy);
    const UIRect rect = timelineRendererRect(x + ox, top + oy, x + ox + width, top + oy + height);
    if (culled(rect)) {
        return false;
    }
    context_->fillRoundedRect(rect, std::max(backing, 2.0f), currentColour());
    return true;
}

UITimelineTextLayout* UITimelineRenderer::createTextLayout(const char16_t* text, size_t length,
                                                           uint64_t font) {
    auto* layout = new Layout();
    layout->length = static_cast<uint32_t>(std::min(length, UITimelineTextLayout::kMaxUnits));
    if (text != nullptr) {
        std::copy_n(text, layout->length, layout->text);
    }
    layout->font = font;
    ++layoutRefs_;
    return layout;
}

void UITimelineRenderer::destroy(Layout* layout) {
    if (layout->laidOut != nullptr && text_ != nullptr) {
        text_->destroyTextLayout(layout->laidOut);
    }
    delete layout;
    --layoutRefs_;
}

void UITimelineRenderer::releaseTextLayout(UITimelineTextLayout* layout) {
    if (layout != nullptr) {
        destroy(static_cast<Layout*>(layout));
    }
}

void UITimelineRenderer::place(const Layout& layout, uint64_t position, float dx, float y, uint32_t anchor,
                               float& x, float& top) const {
    const float rowY = pixelBias() != 0 ? y + rowOffset() : y * rowScale() + rowOffset();
    transform().apply(along(position) + dx, rowY, x, top);
    float ox;
    float oy;
    anchorOffset({layout.width, layout.height}, anchor, ox, oy);
    x += ox;
    top += oy;
}

void UITimelineRenderer::drawTextLayout(UITimelineTextLayout* base, uint64_t position, float dx, float y,
                                        uint32_t anchor) {
    if (base == nullptr || text_ == nullptr) {
        return;
    }
    auto* layout = static_cast<Layout*>(base);
    if (layout->laidOut == nullptr && createdThisFrame_ < kLayoutsPerFrame &&
        (edgeSpeed_ < kTimelineRendererFastEdge || layout->requests > kTimelineRendererPatientRequests)) {
        if (const UIFont* f = font()) {
            layout->laidOut = text_->createTextLayout(layout->text, layout->length, f, TextLayoutParams{});
            if (layout->laidOut != nullptr) {
                const TextLayoutMetrics metrics = text_->getTextLayoutMetrics(layout->laidOut);
                layout->width = metrics.width;
                layout->height = metrics.height;
            }
            ++createdThisFrame_;
        }
    }
    ++layout->requests;
    if (layout->laidOut == nullptr || context_ == nullptr) {
        return;
    }
    float x;
    float top;
    place(*layout, position, dx, y, anchor, x, top);
    const UIColor c = currentColour();
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    text_->drawTextLayout(layout->laidOut, x, top, rgba, context_);
}

void UITimelineRenderer::drawText(const char16_t* text, size_t length, uint64_t position, float dx, float y,
                                  uint64_t font, uint32_t anchor) {
    const uint32_t units = static_cast<uint32_t>(std::min(length, UITimelineTextLayout::kMaxUnits));
    Layout* found = nullptr;
    for (Layout* entry : cache_) {
        if (entry->length == units && entry->font == font && std::equal(text, text + units, entry->text)) {
            found = entry;
            break;
        }
    }
    bool temporary = false;
    if (found == nullptr) {
        found = static_cast<Layout*>(createTextLayout(text, units, font));
        temporary = cache_.size() >= kLayoutCacheSize;
        if (!temporary) {
            found->cached = true;
            cache_.push_back(found);
        }
    }
    found->lastUse = clock();
    drawTextLayout(found, position, dx, y, anchor);
    if (temporary) {
        destroy(found);
    }
}

void UITimelineRenderer::trimLayouts(bool force) {
    if (trimCounter_ == kTimelineRendererHalfCycle) {
        trimThreshold_ = clock();
    }
    size_t batch = 16;
    if (cache_.size() >= kLayoutCacheSize) {
        trimThreshold_ = clock();
        batch = 8;
    }
    if (!force && trimCounter_ < kTimelineRendererCycle && cache_.size() < kLayoutCacheSize) {
        ++trimCounter_;
        return;
    }
    size_t removed = 0;
    for (auto it = cache_.begin(); it != cache_.end() && (force || removed <= batch);) {
        if (force || (*it)->lastUse < trimThreshold_) {
            destroy(*it);
            it = cache_.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    trimCounter_ = 1;
}

// The playhead, its handle and the marker of a playhead outside the range are laid out along the time axis
// and across the rows (row coordinates) and drawn through the orientation.
void UITimelineRenderer::drawOverlay(UITimelineModel& model) {
    if (context_ == nullptr) {
        return;
    }
    const UITimelineRect& bounds = model.bounds();
    const Time64 playhead = model.playhead();
    const float p = model.timeToX(playhead, false) - 1;
    const bool inside = playhead != 0 && p > bounds.x0 && p < bounds.x1;
    const auto viewRect = [this](float a0, float a1, float c0, float c1) {
        const UITimelineRect mapped = transform().mapRect({a0, c0, a1, c1});
        return timelineRendererRect(mapped.x0, mapped.y0, mapped.x1, mapped.y1);
    };
    const float crossTop = bounds.y0;
    const float crossBottom = bounds.y1;
    if (inside && (!minimal_ || grabbed_)) {
        context_->fillRect(viewRect(p, p + 2, crossTop + 10, crossBottom), kTimelineRendererPlayhead);
    }
    marker_ = {};
    if (!inside && playhead != 0) {
        const bool before = p <= bounds.x0;
        const float a0 = before ? bounds.x0 : bounds.x1 - 20;
        UIColor shade = background_;
        shade.a *= 0.95f;
        context_->fillRect(viewRect(a0, a0 + 20, crossTop, crossBottom), shade);
        marker_ = {a0, crossTop, a0 + 20, crossBottom};
    }
    if (inside) {
        // The handle is wider across the rows when the time axis runs down the view.
        const float along = vertical() ? 16.0f : 14.0f;
        const float across = vertical() ? 48.0f : 28.0f;
        const float a0 = p + 1 - along / 2;
        context_->fillRoundedRect(viewRect(a0, a0 + along, crossTop + 2, crossTop + 2 + across), 3,
                                  kTimelineRendererHandle);
        const float mid = a0 + along / 2;
        for (const float offset : {-3.0f, 1.0f}) {
            context_->fillRect(viewRect(mid + offset, mid + offset + 2, crossTop + 6, crossTop + across - 2),
                               kTimelineRendererGrip);
        }
    }
}

} // namespace ui
