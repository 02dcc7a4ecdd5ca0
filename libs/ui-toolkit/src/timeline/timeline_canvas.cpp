#include "ui/timeline/timeline_canvas.h"
#include "ui/date_format.h"
#include "ui/timeline/timeline_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ui {

namespace {

constexpr float kTimelineCanvasByte = 0.003921569f; // 1 / 255
constexpr uint32_t kTimelineCanvasHalfCycle = 450;
constexpr uint32_t kTimelineCanvasCycle = 900;
constexpr size_t kTimelineCanvasLabelLimit = 128;
constexpr size_t kTimelineCanvasLabelBuffer = 64;

uint32_t timelineCanvasComponent(float value) {
    const float scaled = std::clamp(value, 0.0f, 1.0f) * 255.0f;
    return static_cast<uint32_t>(scaled);
}

} // namespace

uint32_t timelinePackColour(const UITimelineColour& colour) {
    return timelineCanvasComponent(colour.alpha) << 24 | timelineCanvasComponent(colour.red) << 16 |
           timelineCanvasComponent(colour.green) << 8 | timelineCanvasComponent(colour.blue);
}

UITimelineRect UITimelineTransform::mapRect(const UITimelineRect& rect) const {
    const float xs[4] = {rect.x0, rect.x1, rect.x0, rect.x1};
    const float ys[4] = {rect.y0, rect.y0, rect.y1, rect.y1};
    UITimelineRect out{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                       -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        float x;
        float y;
        apply(xs[i], ys[i], x, y);
        if (std::isnan(x) || std::isnan(y)) {
            continue;
        }
        any = true;
        out.x0 = std::min(out.x0, x);
        out.y0 = std::min(out.y0, y);
        out.x1 = std::max(out.x1, x);
        out.y1 = std::max(out.y1, y);
    }
    return any ? out : rect;
}

UITimelineTransform UITimelineTransform::inverse() const {
    const float det = a * d - b * c;
    if (det == 0) {
        return {};
    }
    UITimelineTransform out;
    out.a = d / det;
    out.b = -b / det;
    out.c = -c / det;
    out.d = a / det;
    out.tx = -(out.a * tx + out.c * ty);
    out.ty = -(out.b * tx + out.d * ty);
    return out;
}

// ---- Base canvas

UITimelineCanvas::UITimelineCanvas() {
    clip_ = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
             std::numeric_limits<float>::min(), std::numeric_limits<float>::min()};
    labels_.reserve(kTimelineCanvasLabelLimit);
}

UITimelineCanvas::~UITimelineCanvas() {
    // Only the base's own records can be freed here: a derived canvas releases its layouts itself.
    for (LabelEntry& entry : labelOrder_) {
        UITimelineCanvas::releaseTextLayout(entry.layout);
    }
}

bool UITimelineCanvas::setColor(const UITimelineColour& colour) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const uint32_t packed = timelinePackColour(colour);
    if (packed == colour_) {
        return colourGuard_;
    }
    colour_ = packed;
    colourGuard_ = true;
    setColorARGB(packed);
    colourGuard_ = false;
    return true;
}

bool UITimelineCanvas::setColorARGB(uint32_t argb) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (argb == colour_) {
        return colourGuard_;
    }
    colour_ = argb;
    colourGuard_ = true;
    setColor({static_cast<float>(argb >> 24 & 0xFF) * kTimelineCanvasByte,
              static_cast<float>(argb >> 16 & 0xFF) * kTimelineCanvasByte,
              static_cast<float>(argb >> 8 & 0xFF) * kTimelineCanvasByte,
              static_cast<float>(argb & 0xFF) * kTimelineCanvasByte});
    colourGuard_ = false;
    return true;
}

bool UITimelineCanvas::setColorScaled(const UITimelineColour& colour, float factor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UITimelineColour scaled = colour;
    scaled.alpha *= factor;
    return setColor(scaled);
}

bool UITimelineCanvas::unregisterBitmap(UITimelineBitmap) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}

int UITimelineCanvas::reservedQuery() {
    KV_ASSERT_OWNER_THREAD(thread_);
    return 0;
}

bool UITimelineCanvas::reservedRelease(UITimelineBitmap) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}

UITimelineTextLayout* UITimelineCanvas::createTextLayout(const char16_t* text, size_t length, uint64_t font) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto* layout = new UITimelineTextLayout();
    layout->length = static_cast<uint32_t>(std::min(length, UITimelineTextLayout::kMaxUnits));
    if (text != nullptr) {
        std::copy_n(text, layout->length, layout->text);
    }
    layout->text[layout->length] = 0;
    layout->font = font;
    return layout;
}

void UITimelineCanvas::drawTextLayout(UITimelineTextLayout* layout, uint64_t position, float dx, float y,
                                      uint32_t anchor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (layout != nullptr) {
        drawText(layout->text, layout->length, position, dx, y, layout->font, anchor);
    }
}

void UITimelineCanvas::releaseTextLayout(UITimelineTextLayout* layout) {
    KV_ASSERT_OWNER_THREAD(thread_);
    delete layout;
}

void UITimelineCanvas::setStyle(int) {}

void UITimelineCanvas::beginFrame() {}

void UITimelineCanvas::endFrame() {
    KV_ASSERT_OWNER_THREAD(thread_);
    pixelBias_ = 0;
}

bool UITimelineCanvas::setClipRect(const UITimelineRect&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}

void UITimelineCanvas::syncTransform() {}

void UITimelineCanvas::drawItem(float y, float scale, UITimelineItem* item) {
    KV_ASSERT_OWNER_THREAD(thread_);
    rowOffset_ = y;
    rowScale_ = scale;
    colour_ = 0;
    colourGuard_ = false;
    pixelBias_ = 0;
    if (item != nullptr) {
        item->draw(*this);
    }
}

void UITimelineCanvas::setModel(UITimelineModel* model) {
    KV_ASSERT_OWNER_THREAD(thread_);
    model_ = model;
    frameTime_ = 0;
}

void UITimelineCanvas::advanceFrame(float dt) {
    KV_ASSERT_OWNER_THREAD(thread_);
    frameTime_ = dt;
    const double next = clock_ + dt;
    sweepLabels(!(dt > 0) || !(next > clock_));
    rowScale_ = 1;
    if (next > clock_) {
        clock_ = next;
    }
}

void UITimelineCanvas::sweepLabels(bool releaseEverything) {
    const size_t count = labels_.size();
    size_t limit = kTimelineCanvasLabelLimit;
    if (frameCounter_ == kTimelineCanvasHalfCycle) {
        labelExpiry_ = clock_;
    }
    if (count == kTimelineCanvasLabelLimit) {
        labelExpiry_ = clock_;
        limit = frameCounter_ > 15 ? 64 : 128;
    }
    if (frameCounter_ >= kTimelineCanvasCycle || releaseEverything || count == kTimelineCanvasLabelLimit) {
        size_t released = 0;
        for (auto it = labelOrder_.begin(); it != labelOrder_.end();) {
            if (!releaseEverything && released > limit) {
                break;
            }
            if (releaseEverything || it->lastUse < labelExpiry_) {
                releaseTextLayout(it->layout);
                ++released;
                if (!releaseEverything) {
                    labels_.erase(it->key);
                    it = labelOrder_.erase(it);
                    continue;
                }
            }
            ++it;
        }
        if (releaseEverything) {
            labels_.clear();
            labelOrder_.clear();
        }
        frameCounter_ = 0;
    }
    ++frameCounter_;
}

void UITimelineCanvas::purgeLabels() {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (LabelEntry& entry : labelOrder_) {
        releaseTextLayout(entry.layout);
    }
    labelOrder_.clear();
    labels_.clear();
    frameCounter_ = 1;
}

void UITimelineCanvas::setRowClip(const UITimelineRect& rect) {
    KV_ASSERT_OWNER_THREAD(thread_);
    clip_ = transform_.mapRect(rect);
    clipActive_ = setClipRect(clip_);
}

uint64_t UITimelineCanvas::pixelToPosition(float x) {
    if (x < 0) {
        const float magnitude = std::min(-x, 2147483647.0f);
        return kTimelinePixelBias + static_cast<uint64_t>(magnitude);
    }
    return static_cast<uint64_t>(std::min(x, 1.0e18f));
}

float UITimelineCanvas::positionToPixel(uint64_t position) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const uint64_t bias = pixelBias_ != 0 ? pixelBias_ : kTimelinePixelBias;
    if (position >= bias) {
        return -static_cast<float>(position - bias);
    }
    return static_cast<float>(position);
}

void UITimelineCanvas::anchorOffset(UITimelineSize size, uint32_t flags, float& x, float& y) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const uint32_t horizontal = flags & 3;
    const uint32_t verticalFlags = flags & 12;
    const float h = horizontal == 2 ? -0.5f : horizontal == 3 ? -1.0f : 0.0f;
    const float v = verticalFlags == 8 ? -0.5f : verticalFlags == 12 ? -1.0f : 0.0f;
    const float u = 2 * h + 1;
    const float w = 2 * v + 1;
    const UITimelineTransform& t = transform_;
    x = (w * t.c + u * t.a - 1) * 0.5f * size.width;
    y = (w * t.d + u * t.b - 1) * 0.5f * size.height;
}

const UITimelineTransform& UITimelineCanvas::setOrientationTransform(int orientation, float width,
                                                                     float height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const int layout = orientation & 0xF;
    const bool mirror = (orientation & 0x10) != 0;
    UITimelineTransform t;
    switch (layout) {
    case 1:
        t = mirror ? UITimelineTransform{0, -1, 1, 0, 0, height} : UITimelineTransform{0, 1, 1, 0, 0, 0};
        break;
    case 2:
        t = mirror ? UITimelineTransform{0, -1, -1, 0, width, height}
                   : UITimelineTransform{0, 1, -1, 0, width, 0};
        break;
    case 3:
        // Upside down: the rows grow from the bottom edge, so y is flipped about the view's height.
        t = mirror ? UITimelineTransform{-1, 0, 0, -1, width, height}
                   : UITimelineTransform{1, 0, 0, -1, 0, height};
        break;
    default:
        t = mirror ? UITimelineTransform{-1, 0, 0, 1, width, 0} : UITimelineTransform{};
        break;
    }
    transform_ = t;
    inverse_ = t.inverse();
    orientation_ = orientation;
    vertical_ = layout == 1 || layout == 2;
    syncTransform();
    return inverse_;
}

void UITimelineCanvas::drawTimeLabel(Time64 time, const char16_t* pattern, bool milliseconds,
                                     uint64_t position, float dx, float y, uint64_t font, uint32_t anchor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const Time64 keyTime = milliseconds ? time : time / 90 * 90;
    LabelKey key{font ^ static_cast<uint64_t>(milliseconds) ^ reinterpret_cast<uintptr_t>(pattern) ^ keyTime,
                 keyTime, pattern, milliseconds, font};
    const uint64_t at = position != 0 ? position : time;
    const auto found = labels_.find(key);
    if (found != labels_.end()) {
        found->second->lastUse = clock_;
        if (found->second->layout != nullptr) {
            drawTextLayout(found->second->layout, at, dx, y, anchor);
        }
        return;
    }
    char16_t buffer[kTimelineCanvasLabelBuffer] = {};
    size_t length =
        pattern != nullptr ? formatTime64Localized(time, pattern, buffer, kTimelineCanvasLabelBuffer) : 0;
    if (milliseconds && length + 4 < kTimelineCanvasLabelBuffer) {
        const unsigned ms = static_cast<unsigned>(time % 90000 / 90);
        buffer[length++] = u'.';
        buffer[length++] = static_cast<char16_t>(u'0' + ms / 100);
        buffer[length++] = static_cast<char16_t>(u'0' + ms / 10 % 10);
        buffer[length++] = static_cast<char16_t>(u'0' + ms % 10);
        buffer[length] = 0;
    }
    if (labels_.size() >= kTimelineCanvasLabelLimit) {
        drawText(buffer, length, at, dx, y, font, anchor);
        return;
    }
    UITimelineTextLayout* layout = createTextLayout(buffer, length, font);
    labelOrder_.push_back({key, layout, clock_});
    labels_.emplace(key, std::prev(labelOrder_.end()));
    if (layout != nullptr) {
        drawTextLayout(layout, at, dx, y, anchor);
    }
}

UITimelineRect UITimelineCanvas::bounds() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return model_ != nullptr ? model_->bounds() : UITimelineRect{};
}

UITimelineSize UITimelineCanvas::viewSize() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return model_ != nullptr ? model_->viewSize() : UITimelineSize{};
}

Time64 UITimelineCanvas::visibleStart() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return model_ != nullptr ? model_->visibleStart(true) : 0;
}

Time64 UITimelineCanvas::visibleEnd() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return model_ != nullptr ? model_->visibleEnd(true) : 0;
}

Time64 UITimelineCanvas::playhead() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return model_ != nullptr ? model_->playhead() : 0;
}

float UITimelineCanvas::axisWidth() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UITimelineRect b = bounds();
    return b.x1 - b.x0;
}

float UITimelineCanvas::edgeSpeed(bool normalised) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (model_ == nullptr) {
        return 0;
    }
    const float speed = model_->edgeSpeed(false, frameTime_);
    const float width = axisWidth();
    return normalised && width > 0 ? speed / width : speed;
}

void UITimelineCanvas::copyFrameStateTo(UITimelineCanvas& other) const {
    other.frameTime_ = frameTime_;
    other.transform_ = transform_;
    other.inverse_ = inverse_;
    other.orientation_ = orientation_;
    other.vertical_ = vertical_;
}

void UITimelineCanvas::copyRowStateTo(UITimelineCanvas& other) const {
    other.rowScale_ = rowScale_;
    other.rowOffset_ = rowOffset_;
    other.clipActive_ = clipActive_;
    other.clip_ = clip_;
}

// ---- Batching canvas

UIBatchingTimelineCanvas::~UIBatchingTimelineCanvas() {
    discardBatches();
}

template<typename Record, size_t N>
Record& UIBatchingTimelineCanvas::next(Batch<Record, N>& batch) {
    if (batch.count == N) {
        flush();
    }
    return batch.records[batch.count++];
}

void UIBatchingTimelineCanvas::drawRect(uint64_t position1, uint64_t position2, float y, float height,
                                        bool filled) {
    KV_ASSERT_OWNER_THREAD(thread_);
    next(rects_) = {position1, position2, y, height, filled, state()};
}

void UIBatchingTimelineCanvas::drawLine(uint64_t position1, float y1, uint64_t position2, float y2) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (position1 == position2) {
        drawTick(position1, y1, y2 - y1);
        return;
    }
    next(lines_) = {position1, y1, position2, y2, state()};
}

void UIBatchingTimelineCanvas::drawTick(uint64_t position, float y, float length) {
    KV_ASSERT_OWNER_THREAD(thread_);
    next(ticks_) = {position, y, length, state()};
}

UITimelineBitmap UIBatchingTimelineCanvas::registerBitmap(const UITimelineBitmapDesc& bitmap) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return inner_.registerBitmap(bitmap);
}

bool UIBatchingTimelineCanvas::unregisterBitmap(UITimelineBitmap handle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    next(bitmaps_) = {handle, 0, 0, 0, 0, 0, state(), true};
    return true;
}

bool UIBatchingTimelineCanvas::drawBitmap(UITimelineBitmap handle, uint64_t position, float y, float scale,
                                          uint32_t anchor, float backing) {
    KV_ASSERT_OWNER_THREAD(thread_);
    next(bitmaps_) = {handle, position, y, scale, anchor, backing, state(), false};
    return true;
}

UITimelineSize UIBatchingTimelineCanvas::getBitmapSize(UITimelineBitmap handle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return inner_.getBitmapSize(handle);
}

bool UIBatchingTimelineCanvas::drawIcon(int kind, uint64_t position, float y, float scale, uint32_t anchor,
                                        float backing) {
    KV_ASSERT_OWNER_THREAD(thread_);
    next(icons_) = {kind, position, y, scale, anchor, backing, state()};
    return true;
}

int UIBatchingTimelineCanvas::reservedQuery() {
    KV_ASSERT_OWNER_THREAD(thread_);
    return inner_.reservedQuery();
}

UITimelineTextLayout* UIBatchingTimelineCanvas::createTextLayout(const char16_t* text, size_t length,
                                                                 uint64_t font) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return inner_.createTextLayout(text, length, font);
}

void UIBatchingTimelineCanvas::drawTextLayout(UITimelineTextLayout* layout, uint64_t position, float dx,
                                              float y, uint32_t anchor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    next(layouts_) = {layout, position, dx, y, anchor, false, state()};
}

void UIBatchingTimelineCanvas::releaseTextLayout(UITimelineTextLayout* layout) {
    KV_ASSERT_OWNER_THREAD(thread_);
    next(layouts_) = {layout, 0, 0, 0, 0, true, state()};
}

void UIBatchingTimelineCanvas::drawText(const char16_t* text, size_t length, uint64_t position, float dx,
                                        float y, uint64_t font, uint32_t anchor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    TextRecord& record = next(texts_);
    record.length = static_cast<uint32_t>(std::min(length, UITimelineTextLayout::kMaxUnits));
    if (text != nullptr) {
        std::copy_n(text, record.length, record.text);
    }
    record.text[record.length] = 0;
    record.p = position;
    record.dx = dx;
    record.y = y;
    record.font = font;
    record.anchor = anchor;
    record.state = state();
}

void UIBatchingTimelineCanvas::setStyle(int style) {
    KV_ASSERT_OWNER_THREAD(thread_);
    inner_.setStyle(style);
}

void UIBatchingTimelineCanvas::beginFrame() {
    KV_ASSERT_OWNER_THREAD(thread_);
    inner_.setModel(model());
    copyFrameStateTo(inner_);
    inner_.beginFrame();
}

void UIBatchingTimelineCanvas::endFrame() {
    KV_ASSERT_OWNER_THREAD(thread_);
    UITimelineCanvas::endFrame();
    inner_.endFrame();
}

bool UIBatchingTimelineCanvas::setClipRect(const UITimelineRect& rect) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return inner_.setClipRect(rect);
}

void UIBatchingTimelineCanvas::syncTransform() {
    KV_ASSERT_OWNER_THREAD(thread_);
    copyFrameStateTo(inner_);
}

void UIBatchingTimelineCanvas::drawItem(float y, float scale, UITimelineItem* item) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UITimelineCanvas::drawItem(y, scale, item);
    flush();
}

void UIBatchingTimelineCanvas::applyState(const State& recorded) {
    inner_.setColorARGB(recorded.colour);
    inner_.setPixelMode(recorded.bias != 0, recorded.bias);
}

void UIBatchingTimelineCanvas::flush() {
    KV_ASSERT_OWNER_THREAD(thread_);
    copyRowStateTo(inner_);
    for (size_t i = 0; i < rects_.count; ++i) {
        const RectRecord& r = rects_.records[i];
        applyState(r.state);
        inner_.drawRect(r.p1, r.p2, r.y, r.height, r.filled);
    }
    for (size_t i = 0; i < lines_.count; ++i) {
        const LineRecord& r = lines_.records[i];
        applyState(r.state);
        inner_.drawLine(r.p1, r.y1, r.p2, r.y2);
    }
    for (size_t i = 0; i < ticks_.count; ++i) {
        const TickRecord& r = ticks_.records[i];
        applyState(r.state);
        inner_.drawTick(r.p, r.y, r.length);
    }
    for (size_t i = 0; i < bitmaps_.count; ++i) {
        const BitmapRecord& r = bitmaps_.records[i];
        if (r.release) {
            inner_.unregisterBitmap(r.handle);
            continue;
        }
        applyState(r.state);
        inner_.drawBitmap(r.handle, r.p, r.y, r.scale, r.anchor, r.backing);
    }
    for (size_t i = 0; i < icons_.count; ++i) {
        const IconRecord& r = icons_.records[i];
        applyState(r.state);
        inner_.drawIcon(r.kind, r.p, r.y, r.scale, r.anchor, r.backing);
    }
    for (size_t i = 0; i < texts_.count; ++i) {
        const TextRecord& r = texts_.records[i];
        applyState(r.state);
        inner_.drawText(r.text, r.length, r.p, r.dx, r.y, r.font, r.anchor);
    }
    for (size_t i = 0; i < layouts_.count; ++i) {
        const LayoutRecord& r = layouts_.records[i];
        if (r.release) {
            inner_.releaseTextLayout(r.layout);
            continue;
        }
        applyState(r.state);
        inner_.drawTextLayout(r.layout, r.p, r.dx, r.y, r.anchor);
    }
    rects_.count = lines_.count = ticks_.count = bitmaps_.count = 0;
    icons_.count = texts_.count = layouts_.count = 0;
}

void UIBatchingTimelineCanvas::discardBatches() {
    KV_ASSERT_OWNER_THREAD(thread_);
    rects_.count = lines_.count = ticks_.count = texts_.count = icons_.count = 0;
    purgeLabels();
    for (size_t i = 0; i < layouts_.count; ++i) {
        if (layouts_.records[i].release) {
            inner_.releaseTextLayout(layouts_.records[i].layout);
        }
    }
    for (size_t i = 0; i < bitmaps_.count; ++i) {
        if (bitmaps_.records[i].release) {
            inner_.unregisterBitmap(bitmaps_.records[i].handle);
        }
    }
    layouts_.count = bitmaps_.count = 0;
}

} // namespace ui
