#include "timeline/timeline_renderer.h"

#include "ui/date_format.h"
#include "ui/font_styles.h"
#include "ui/graphics_resources.h"
#include "ui/icon_glyphs.h"
#include "ui/style.h"
#include "utils/assert.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

namespace ui {

namespace {

constexpr float kTimelineRendererFastEdge = 0.25f;
constexpr int kTimelineRendererPatientRequests = 4;
constexpr uint32_t kTimelineRendererHalfCycle = 450;
constexpr uint32_t kTimelineRendererCycle = 900;
constexpr UIColor kTimelineRendererPlayhead{1, 0.26f, 0.26f, 1};
constexpr UIColor kTimelineRendererHandle{255 / 255.0f, 67 / 255.0f, 67 / 255.0f, 1};
constexpr UIColor kTimelineRendererGrip{216 / 255.0f, 49 / 255.0f, 49 / 255.0f, 1};
// Icons: the placeholder card's box, glyph and font, and the label boxes of the selection edges with their
// 8-pixel point.
constexpr uint32_t kTimelineRendererIconFillStyle = 27;
constexpr uint32_t kTimelineRendererIconGlyphStyle = 18;
constexpr uint32_t kTimelineRendererPictureGlyph = 71;
constexpr float kTimelineRendererIconRadius = 3;
constexpr uint32_t kTimelineRendererLabelStyle = 28;
constexpr float kTimelineRendererLabelPoint = 8;
// The box of the dragged playhead's time in the rotated layouts: across and along the axis, and its offset
// from the middle of the rows; its outline and text in the palette's style 18.
constexpr float kTimelineRendererLabelAcross = 120;
constexpr float kTimelineRendererLabelAlong = 20;
constexpr float kTimelineRendererLabelOffset = 12;
constexpr uint32_t kTimelineRendererLabelOutlineStyle = 18;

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
    : text_(textContext), labelPattern_(acquireLocalizedDatePattern(u"MM/dd HH:mm:ss j")) {
    cache_.reserve(kLayoutCacheSize);
}

UITimelineRenderer::~UITimelineRenderer() {
    purgeLabels();
    dropFont();
    releaseLocalizedDatePattern(labelPattern_);
    for (FontSlot& slot : fonts_) {
        if (slot.font != nullptr) {
            slot = {};
            --fontRefs_;
        }
    }
    KV_CHECK_MSG(layoutRefs_ == 0, "layoutRefs == 0 (%d left)", layoutRefs_);
    KV_CHECK_MSG(bitmapRefs_ == 0, "bitmapRefs == 0 (%d left)", bitmapRefs_);
    KV_CHECK_MSG(fontRefs_ == 0, "fontRefs == 0 (%d left)", fontRefs_);
}

// ---- Fonts

void UITimelineRenderer::loadFont(float size) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (currentFont_ >= 0 && fonts_[currentFont_].size == size) {
        return;
    }
    deleteCurrentFont();
    fontSize_ = size;
    if (text_ == nullptr) {
        return;
    }
    for (size_t i = 0; i < kFontSlots; ++i) {
        if (fonts_[i].font != nullptr) {
            continue;
        }
        const UIFont* font = text_->getFont(ui::kFontBody, size);
        if (font != nullptr) {
            fonts_[i] = {font, size};
            ++fontRefs_;
            currentFont_ = static_cast<int>(i);
        }
        return;
    }
}

void UITimelineRenderer::deleteCurrentFont() {
    if (currentFont_ < 0) {
        return;
    }
    fonts_[currentFont_] = {};
    currentFont_ = -1;
    --fontRefs_;
    trimLayouts(true);
}

void UITimelineRenderer::dropFont() {
    KV_ASSERT_OWNER_THREAD(thread_);
    deleteCurrentFont();
    // Layouts of no font at all go as well: the next font may have another size.
    trimLayouts(true);
    context_ = nullptr;
}

void UITimelineRenderer::releaseFont(uint64_t font) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (size_t i = 0; i < kFontSlots; ++i) {
        if (font == 0 || reinterpret_cast<uint64_t>(fonts_[i].font) != font) {
            continue;
        }
        fonts_[i] = {};
        --fontRefs_;
        if (currentFont_ == static_cast<int>(i)) {
            currentFont_ = -1;
            trimLayouts(true);
        }
        return;
    }
}

void UITimelineRenderer::reloadFonts() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (text_ == nullptr) {
        return;
    }
    for (FontSlot& slot : fonts_) {
        if (slot.font == nullptr) {
            continue;
        }
        const UIFont* font = text_->getFont(ui::kFontBody, slot.size);
        // A font the context no longer gives keeps its old record; its layouts re-resolve it.
        if (font != nullptr) {
            slot.font = font;
        }
    }
}

uint64_t UITimelineRenderer::currentFont() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return currentFont_ >= 0 ? reinterpret_cast<uint64_t>(fonts_[currentFont_].font) : 0;
}

const UIFont* UITimelineRenderer::heldFont(uint64_t font) const {
    if (font == 0) {
        return currentFont_ >= 0 ? fonts_[currentFont_].font : nullptr;
    }
    for (const FontSlot& slot : fonts_) {
        if (slot.font != nullptr && reinterpret_cast<uint64_t>(slot.font) == font) {
            return slot.font;
        }
    }
    return nullptr;
}

void UITimelineRenderer::setStyle(int style) {
    KV_ASSERT_OWNER_THREAD(thread_);
    // The font follows at the view's next loadFont.
    fontSize_ = style != 0 ? 8.0f : 12.0f;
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

// The batching canvas hands over the frame time but not its clock: the renderer keeps its own for the
// last use of its layouts.
void UITimelineRenderer::beginFrame() {
    KV_ASSERT_OWNER_THREAD(thread_);
    clipSet_ = false;
    if (frameTime() < 0) {
        trimLayouts(true);
    }
    advanceFrame(frameTime());
    edgeSpeed_ = std::fabs(edgeSpeed(false));
    createdThisFrame_ = 0;
}

void UITimelineRenderer::endFrame() {
    KV_ASSERT_OWNER_THREAD(thread_);
    UITimelineCanvas::endFrame();
    if (clipPushed_ && context_ != nullptr) {
        context_->popClip();
    }
    clipPushed_ = false;
    clipSet_ = false;
    trimLayouts(false);
}

bool UITimelineRenderer::setClipRect(const UITimelineRect& rect) {
    KV_ASSERT_OWNER_THREAD(thread_);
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
    KV_ASSERT_OWNER_THREAD(thread_);
    if (context_ != nullptr && background_.a > 0) {
        context_->fillRect(timelineRendererRect(layout.x0, layout.y0, layout.x1, layout.y1), background_);
    }
}

void UITimelineRenderer::drawRect(uint64_t position1, uint64_t position2, float y, float height,
                                  bool filled) {
    KV_ASSERT_OWNER_THREAD(thread_);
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
    KV_ASSERT_OWNER_THREAD(thread_);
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
    KV_ASSERT_OWNER_THREAD(thread_);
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
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("D2DTimelineRenderer::registerBitmap");
    if (bitmap.pixels == nullptr || context_ == nullptr || context_->graphicsContext() == nullptr) {
        return 0;
    }
    // Pictures come from the playback sources: one in another format or with a short row pitch is refused
    // (the row keeps its placeholder card) rather than read wrongly.
    if (bitmap.format != kBitmapFormatBGRA || bitmap.width == 0 || bitmap.height == 0 ||
        bitmap.pitch < bitmap.width * 4) {
        return 0;
    }
    UIBitmapHandle handle = context_->graphicsContext()->createBitmapFromPixels(
        static_cast<uint32_t>(bitmap.width), static_cast<uint32_t>(bitmap.height),
        static_cast<uint32_t>(bitmap.pitch), reinterpret_cast<const uint32_t*>(bitmap.pixels), 96, 96);
    if (handle == nullptr) {
        return 0;
    }
    const float scale = scale_ * (bitmap.scale > 0 ? bitmap.scale : 1.0f);
    auto* record = new Bitmap{handle, context_->graphicsContext(), scale, static_cast<float>(bitmap.width),
                              static_cast<float>(bitmap.height)};
    ++bitmapRefs_;
    return reinterpret_cast<UITimelineBitmap>(record);
}

bool UITimelineRenderer::setBitmapMirrored(UITimelineBitmap handle, bool mirrored) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (handle == 0) {
        return false;
    }
    reinterpret_cast<Bitmap*>(handle)->mirrored = mirrored;
    return true;
}

bool UITimelineRenderer::unregisterBitmap(UITimelineBitmap handle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("D2DTimelineRenderer::unregisterBitmap");
    if (handle == 0) {
        return true;
    }
    KV_CHECK_MSG(bitmapRefs_ > 0, "bitmapRefs >= 0");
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
    KV_ASSERT_OWNER_THREAD(thread_);
    if (handle == 0) {
        return {};
    }
    const auto* record = reinterpret_cast<const Bitmap*>(handle);
    return {record->width * record->scale, record->height * record->scale};
}

UIRect UITimelineRenderer::anchoredBox(uint64_t position, float y, float width, float height,
                                       uint32_t anchor) const {
    float x;
    float top;
    map(position, y, x, top);
    float ox;
    float oy;
    anchorOffset({width, height}, anchor, ox, oy);
    return timelineRendererRect(x + ox, top + oy, x + ox + width, top + oy + height);
}

bool UITimelineRenderer::drawBitmap(UITimelineBitmap handle, uint64_t position, float y, float scale,
                                    uint32_t anchor, float backing) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK_MSG(scale > 0.0f, "scale > 0.0f");
    if (handle == 0 || context_ == nullptr) {
        return false;
    }
    const auto* record = reinterpret_cast<const Bitmap*>(handle);
    const UITimelineSize size = getBitmapSize(handle);
    const UIRect rect = anchoredBox(position, y, size.width * scale, size.height * scale, anchor);
    if (culled(rect)) {
        return false;
    }
    if (backing > 0) {
        context_->fillRoundedRect(rect, backing, currentColour());
    }
    // Texture coordinates: a source whose left exceeds its right (or top its bottom) is drawn flipped.
    UIRect source{0, 0, 1, 1};
    if (record->mirrored && (orientation() & 0xF) == 1) {
        std::swap(source.left, source.right);
    } else if (record->mirrored && (orientation() & 0xF) == 3) {
        std::swap(source.top, source.bottom);
    }
    context_->drawImageInRect(record->handle, rect, source, currentColour().a, 0);
    return true;
}

void UITimelineRenderer::drawPictureIcon(const UIRect& box, float radius) {
    const float alpha = currentColour().a;
    UIColor fill = UIStyle::getColor(kTimelineRendererIconFillStyle);
    fill.a *= alpha;
    context_->fillRoundedRect(box, std::max(radius, kTimelineRendererIconRadius), fill);
    if (context_->textContext() == nullptr) {
        return;
    }
    const char16_t* glyph = getIconGlyph(kTimelineRendererPictureGlyph);
    const auto length = static_cast<uint32_t>(std::char_traits<char16_t>::length(glyph));
    UIColor ink = UIStyle::getColor(kTimelineRendererIconGlyphStyle);
    ink.a *= alpha;
    context_->drawText(glyph, length, box, ui::kFontSymbol32, ink, TextLayoutAlign::Center,
                       TextLayoutAlign::Center, 0);
}

// The point sits on the middle of one side of the box (the anchor flags put it there); that side is moved
// 8 pixels into the box and the point joins it with two 8-pixel slopes.
void UITimelineRenderer::drawLabelIcon(const UIRect& box, math::vec2 anchorPoint) {
    constexpr float k = kTimelineRendererLabelPoint;
    const float distances[4] = {std::fabs(anchorPoint.y - box.top), std::fabs(anchorPoint.y - box.bottom),
                                std::fabs(anchorPoint.x - box.left), std::fabs(anchorPoint.x - box.right)};
    const int side = static_cast<int>(std::min_element(distances, distances + 4) - distances);
    const float cx = std::clamp(anchorPoint.x, box.left + k, box.right - k);
    const float cy = std::clamp(anchorPoint.y, box.top + k, box.bottom - k);
    math::vec2 points[7];
    switch (side) {
    case 0: // the point above the box
        points[0] = {box.left, box.top + k};
        points[1] = {cx - k, box.top + k};
        points[2] = {cx, box.top};
        points[3] = {cx + k, box.top + k};
        points[4] = {box.right, box.top + k};
        points[5] = {box.right, box.bottom};
        points[6] = {box.left, box.bottom};
        break;
    case 1: // below
        points[0] = {box.left, box.top};
        points[1] = {box.right, box.top};
        points[2] = {box.right, box.bottom - k};
        points[3] = {cx + k, box.bottom - k};
        points[4] = {cx, box.bottom};
        points[5] = {cx - k, box.bottom - k};
        points[6] = {box.left, box.bottom - k};
        break;
    case 2: // left
        points[0] = {box.left + k, box.top};
        points[1] = {box.right, box.top};
        points[2] = {box.right, box.bottom};
        points[3] = {box.left + k, box.bottom};
        points[4] = {box.left + k, cy + k};
        points[5] = {box.left, cy};
        points[6] = {box.left + k, cy - k};
        break;
    default: // right
        points[0] = {box.left, box.top};
        points[1] = {box.right - k, box.top};
        points[2] = {box.right - k, cy - k};
        points[3] = {box.right, cy};
        points[4] = {box.right - k, cy + k};
        points[5] = {box.right - k, box.bottom};
        points[6] = {box.left, box.bottom};
        break;
    }
    UIPolygonHandle polygon = context_->createPolygon(points, 7, 1);
    if (polygon == nullptr) {
        return;
    }
    UIColor colour = UIStyle::getColor(kTimelineRendererLabelStyle);
    colour.a *= currentColour().a;
    context_->drawPolygon(polygon, colour, colour, 1, {0, 0}, 1);
    context_->strokePolygon(polygon, {0, 0}, 1);
    context_->releasePolygon(polygon);
}

bool UITimelineRenderer::drawIcon(int kind, uint64_t position, float y, float scale, uint32_t anchor,
                                  float backing) {
    KV_ASSERT_OWNER_THREAD(thread_);
    static constexpr float kSizes[4][2] = {{0, 0}, {90, 62}, {120, 31}, {141, 21}};
    KV_CHECK_MSG(scale > 0.0f, "scale > 0.0f");
    if (kind < 1 || kind > 3 || context_ == nullptr) {
        return false;
    }
    // An icon anchored before the axis or above the rows is not drawn.
    if (y < 0 || along(position) < 0) {
        return false;
    }
    const float width = kSizes[kind][0] * scale;
    const float height = kSizes[kind][1] * scale;
    const UIRect rect = anchoredBox(position, y, width, height, anchor);
    if (culled(rect)) {
        return false;
    }
    if (backing > 0) {
        context_->fillRoundedRect(rect, backing, currentColour());
    }
    if (kind == 1) {
        drawPictureIcon(rect, backing);
    } else {
        float x;
        float top;
        map(position, y, x, top);
        drawLabelIcon(rect, {x, top});
    }
    return true;
}

UITimelineRenderer::Layout* UITimelineRenderer::newLayout(const char16_t* text, size_t length,
                                                          uint64_t font) {
    const UIFont* held = heldFont(font);
    if (held == nullptr) {
        return nullptr;
    }
    auto* layout = new Layout();
    layout->unitCount = static_cast<uint32_t>(std::min(length, kMaxLayoutUnits));
    layout->length =
        static_cast<uint32_t>(std::min<size_t>(layout->unitCount, UITimelineTextLayout::kMaxUnits));
    if (text != nullptr) {
        std::copy_n(text, layout->unitCount, layout->units);
        std::copy_n(text, layout->length, layout->text);
    } else {
        layout->unitCount = layout->length = 0;
    }
    layout->font = reinterpret_cast<uint64_t>(held);
    ++layoutRefs_;
    return layout;
}

UITimelineTextLayout* UITimelineRenderer::createTextLayout(const char16_t* text, size_t length,
                                                           uint64_t font) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return newLayout(text, length, font);
}

void UITimelineRenderer::destroy(Layout* layout) {
    if (layout->laidOut != nullptr && text_ != nullptr) {
        text_->destroyTextLayout(layout->laidOut);
    }
    delete layout;
    --layoutRefs_;
}

void UITimelineRenderer::releaseTextLayout(UITimelineTextLayout* layout) {
    KV_ASSERT_OWNER_THREAD(thread_);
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

// A layout is made only within the frame's budget, and while the axis moves fast only for a text that was
// asked for often enough: labels that flick past are never laid out.
void UITimelineRenderer::layOut(Layout& layout) {
    if (layout.laidOut != nullptr || createdThisFrame_ >= kLayoutsPerFrame) {
        return;
    }
    if (!(edgeSpeed_ < kTimelineRendererFastEdge) && layout.requests <= kTimelineRendererPatientRequests) {
        return;
    }
    const UIFont* font = heldFont(layout.font);
    if (font == nullptr) {
        return;
    }
    KV_PROFILE_ZONE("D2DTimelineRenderer::createD2DTextLayout");
    layout.laidOut = text_->createTextLayout(layout.units, layout.unitCount, font, TextLayoutParams{});
    if (layout.laidOut != nullptr) {
        const TextLayoutMetrics metrics = text_->getTextLayoutMetrics(layout.laidOut);
        layout.width = metrics.width;
        layout.height = metrics.height;
    }
    ++createdThisFrame_;
}

void UITimelineRenderer::drawTextLayout(UITimelineTextLayout* base, uint64_t position, float dx, float y,
                                        uint32_t anchor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (base == nullptr || text_ == nullptr) {
        return;
    }
    auto* layout = static_cast<Layout*>(base);
    layOut(*layout);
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

uint32_t UITimelineRenderer::layoutKey(uint64_t font, uint32_t anchor, const char16_t* text,
                                       uint32_t length) {
    uint32_t hash = static_cast<uint32_t>(font) ^ ~anchor;
    for (uint32_t i = 0; i < length; ++i) {
        // Both bytes of a unit, low first, as signed values.
        const auto unit = static_cast<uint16_t>(text[i]);
        hash = hash * 101 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(unit & 0xFF)));
        hash = hash * 101 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(unit >> 8)));
    }
    return hash;
}

UITimelineRenderer::Layout* UITimelineRenderer::findCached(uint32_t hash, uint64_t font, const char16_t* text,
                                                           uint32_t length) const {
    for (Layout* entry : cache_) {
        if (entry->hash == hash && entry->unitCount == length && entry->font == font &&
            std::equal(text, text + length, entry->units)) {
            return entry;
        }
    }
    return nullptr;
}

void UITimelineRenderer::drawText(const char16_t* text, size_t length, uint64_t position, float dx, float y,
                                  uint64_t font, uint32_t anchor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UIFont* held = heldFont(font);
    if (held == nullptr || (text == nullptr && length != 0)) {
        return;
    }
    const uint64_t handle = reinterpret_cast<uint64_t>(held);
    const auto units = static_cast<uint32_t>(std::min(length, kMaxLayoutUnits));
    const uint32_t hash = layoutKey(handle, anchor, text, units);
    Layout* found = findCached(hash, handle, text, units);
    bool temporary = false;
    if (found == nullptr) {
        found = newLayout(text, units, handle);
        if (found == nullptr) {
            return;
        }
        found->hash = hash;
        // A full cache keeps what it has; the newcomer is drawn once.
        temporary = cache_.size() >= kLayoutCacheSize;
        if (!temporary) {
            cache_.push_back(found);
        }
    }
    found->lastUse = clock();
    drawTextLayout(found, position, dx, y, anchor);
    if (temporary) {
        destroy(found);
    }
}

// Every 900 frames, or at once when the cache is full, entries not used since the threshold go, the least
// recently used first; the threshold is taken half-way through the cycle (and when the cache is full), so
// that an entry survives a trim when it was used in the last half cycle.
void UITimelineRenderer::trimLayouts(bool force) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const bool full = cache_.size() >= kLayoutCacheSize;
    if (trimCounter_ == kTimelineRendererHalfCycle) {
        trimThreshold_ = clock();
    }
    size_t batch = kLayoutCacheSize;
    if (full) {
        trimThreshold_ = clock();
        batch = kLayoutCacheSize / 2;
    }
    if (!force && trimCounter_ < kTimelineRendererCycle && !full) {
        ++trimCounter_;
        return;
    }
    std::stable_sort(cache_.begin(), cache_.end(),
                     [](const Layout* a, const Layout* b) { return a->lastUse < b->lastUse; });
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
    KV_ASSERT_OWNER_THREAD(thread_);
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
    const bool before = p <= bounds.x0;
    if (!inside && playhead != 0) {
        const float a0 = before ? bounds.x0 : bounds.x1 - 20;
        UIColor shade = background_;
        shade.a *= 0.95f;
        context_->fillRect(viewRect(a0, a0 + 20, crossTop, crossBottom), shade);
        marker_ = {a0, crossTop, a0 + 20, crossBottom};
    }
    if (playhead != 0 && (grabbed_ || !inside)) {
        setPixelMode(true);
        drawPlayheadLabels(bounds, p, inside, before);
        setPixelMode(false);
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

void UITimelineRenderer::drawPlayheadLabels(const UITimelineRect& bounds, float p, bool inside, bool before) {
    static constexpr char16_t kBefore[] = u"9 ";
    static constexpr char16_t kAfter[] = u": ";
    const float middle = (bounds.y0 + bounds.y1) / 2;
    const float labelPoint = before ? bounds.x0 + 10 : bounds.x1 - 10;
    const Time64 playhead = model()->playhead();
    const UITimelineColour playheadColour{kTimelineRendererPlayhead.a, kTimelineRendererPlayhead.r,
                                          kTimelineRendererPlayhead.g, kTimelineRendererPlayhead.b};
    if (!vertical()) {
        if (!inside) {
            setColor(playheadColour);
            drawText(before ? kBefore : kAfter, 1, pixelToPosition(labelPoint), 0, middle, 0,
                     kTimelineAnchorCentreX | kTimelineAnchorCentreY);
        }
        return;
    }
    if (inside) {
        // The dragged playhead's time in a box across the rows, a little off their middle.
        const float centre = middle + kTimelineRendererLabelOffset;
        const UITimelineRect box = transform().mapRect(
            {p + 1 - kTimelineRendererLabelAlong / 2, centre - kTimelineRendererLabelAcross / 2,
             p + 1 + kTimelineRendererLabelAlong / 2, centre + kTimelineRendererLabelAcross / 2});
        const UIRect rect = timelineRendererRect(box.x0, box.y0, box.x1, box.y1);
        context_->fillRect(rect, kTimelineRendererPlayhead);
        context_->strokeRect(rect, UIStyle::getColor(kTimelineRendererLabelOutlineStyle), 1);
        const UIColor ink = UIStyle::getColor(kTimelineRendererLabelOutlineStyle);
        setColor(UITimelineColour{ink.a, ink.r, ink.g, ink.b});
        drawTimeLabel(playhead, labelPattern_, false, pixelToPosition(p + 1), 0, centre, 0,
                      kTimelineAnchorCentreX | kTimelineAnchorCentreY);
        return;
    }
    // Outside: the arrow at the marker and the time beside it, across the rows.
    setColor(playheadColour);
    drawText(before ? kBefore : kAfter, 1, pixelToPosition(labelPoint), 0, bounds.y0 + 10, 0,
             kTimelineAnchorCentreX | kTimelineAnchorCentreY);
    drawTimeLabel(playhead, labelPattern_, false, pixelToPosition(labelPoint), 0, bounds.y0 + 20, 0,
                  kTimelineAnchorCentreX);
}

} // namespace ui
