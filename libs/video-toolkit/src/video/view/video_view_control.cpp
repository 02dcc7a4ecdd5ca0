#include "video/view/video_view_control.h"

#include "utils/assert.h"

#include <algorithm>
#include <cmath>

namespace video {
namespace {

constexpr float kControlHighlightSeconds = 1.5f;

bool controlIsGestureStart(const VideoViewEvent& event) {
    return event.kind == kViewEventTouchBegin ||
           (event.kind == kViewEventMouse && event.action == kViewMouseWheel);
}

} // namespace

// ---- layers

void VideoViewLayer::observeEvent(VideoViewEvent& event, ViewInstanceSet* set) {
    (void)event;
    (void)set;
}

bool VideoViewLayer::handleEvent(VideoViewEvent& event, ViewInstanceSet* set) {
    (void)event;
    (void)set;
    return false;
}

int VideoViewLayer::draw(gfx::ICanvas* canvas, const VideoViewDrawInfo& info) {
    (void)canvas;
    (void)info;
    return 0;
}

void VideoViewLayer::update(float seconds) {
    (void)seconds;
}

void VideoViewLayer::setViewSize(math::vec2 size) {
    (void)size;
}

void VideoViewLayer::attach(ViewInstanceSet* set) {
    (void)set;
}

void VideoViewLayer::prepareRender(math::vec2 viewSize, const VideoViewDrawParams& params) {
    (void)viewSize;
    (void)params;
}

void VideoViewLayer::removeFromControl() {
    if (control_ != nullptr) {
        control_->removeLayer(this);
    }
}

void forwardBelow(VideoViewLayer& layer, VideoViewEvent& event) {
    if (layer.control() != nullptr) {
        layer.control()->dispatchEvent(event, layer.order() - 1);
    }
}

void forwardBelowAsBegin(VideoViewLayer& layer, VideoViewEvent& event) {
    event.kind = kViewEventTouchBegin;
    forwardBelow(layer, event);
}

// ---- helpers

bool pointCarryOver(const ViewInstance& from, const ViewInstance& to, math::vec2 point, math::vec2& out,
                    bool toView) {
    const ViewRect fromBounds = from.getBounds();
    const math::vec2 normalised{(point.x - fromBounds.left) / fromBounds.width(),
                                (point.y - fromBounds.top) / fromBounds.height()};
    math::vec2 source{};
    from.toSource(&normalised, 1, &source);
    math::vec2 mapped{};
    if (to.fromSource(&source, 1, &mapped) != 1) {
        return false;
    }
    if (toView) {
        const ViewRect toBounds = to.getBounds();
        mapped = {toBounds.left + toBounds.width() * mapped.x, toBounds.top + toBounds.height() * mapped.y};
    }
    out = mapped;
    return true;
}

size_t sampleLine(math::vec2* out, size_t count, math::vec2 start, math::vec2 end) {
    KV_CHECK(count >= 2);
    const float last = static_cast<float>(count - 1);
    for (size_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / last;
        out[i] = {start.x + t * (end.x - start.x), start.y + t * (end.y - start.y)};
    }
    out[count - 1] = end;
    return count;
}

size_t sampleRectOutline(math::vec2* out, size_t n, const ViewRect& rect) {
    const size_t k = (n - 1) / 4;
    KV_CHECK(k >= 1);
    const float dx = rect.width() / static_cast<float>(k);
    const float dy = rect.height() / static_cast<float>(k);
    size_t i = 0;
    auto put = [&](float x, float y) {
        KV_CHECK(i < n);
        out[i++] = {x, y};
    };
    for (size_t s = 0; s < k; ++s) {
        put(rect.left + dx * static_cast<float>(s), rect.top);
    }
    for (size_t s = 0; s < k; ++s) {
        put(rect.right, rect.top + dy * static_cast<float>(s));
    }
    for (size_t s = 0; s <= k; ++s) {
        put(rect.right - dx * static_cast<float>(s), rect.bottom);
    }
    for (size_t s = 0; s <= k; ++s) {
        put(rect.left, rect.bottom - dy * static_cast<float>(s));
    }
    KV_CHECK_MSG(i <= n, "i <= (int)size");
    return i;
}

// ---- control

VideoViewControl::VideoViewControl() {
    layers_.reserve(6);
}

void VideoViewControl::addLayer(VideoViewLayer* layer, int32_t order) {
    KV_ASSERT_OWNER_THREAD(thread_);
    size_t at = 0;
    for (const Entry& entry : layers_) {
        KV_CHECK_MSG(entry.layer != layer, "it->layer != layer");
    }
    while (at < layers_.size() && layers_[at].order < order) {
        ++at;
    }
    layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(at), Entry{layer, order});
    layer->video_ = video_;
    layer->control_ = this;
    layer->order_ = order;
    layer->attach(instanceSet_);
    layer->setViewSize({viewRect_.width(), viewRect_.height()});
}

void VideoViewControl::detachEntry(size_t index) {
    VideoViewLayer* layer = layers_[index].layer;
    layer->order_ = layers_[index].order;
    layer->video_ = nullptr;
    layer->control_ = this;
    layer->attach(nullptr);
    layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(index));
    if (capturedLayer_ == layer) {
        capturedLayer_ = nullptr;
    }
}

void VideoViewControl::removeLayer(VideoViewLayer* layer) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (size_t i = layers_.size(); i-- > 0;) {
        if (layers_[i].layer == layer) {
            detachEntry(i);
        }
    }
}

void VideoViewControl::attachLayers() {
    for (const Entry& entry : layers_) {
        entry.layer->video_ = video_;
        entry.layer->attach(instanceSet_);
    }
}

void VideoViewControl::setViewInstances(ViewInstanceSet* set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (instanceSet_ != nullptr) {
        for (size_t i = 0; i < instanceSet_->size(); ++i) {
            ViewInstance* instance = instanceSet_->at(i);
            instance->control_ = nullptr;
            instance->video_ = nullptr;
            instance->reset();
        }
    }
    instanceSet_ = set;
    if (set != nullptr) {
        for (size_t i = 0; i < set->size(); ++i) {
            ViewInstance* instance = set->at(i);
            instance->control_ = this;
            instance->video_ = video_;
            instance->reset();
        }
        attachLayers();
    }
    layoutInstances();
    capturedLayer_ = nullptr;
    activeInstance_ = nullptr;
    transferInstance_ = nullptr;
}

void VideoViewControl::setVideo(IVideo* video) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (instanceSet_ != nullptr) {
        for (size_t i = 0; i < instanceSet_->size(); ++i) {
            ViewInstance* instance = instanceSet_->at(i);
            instance->control_ = this;
            instance->video_ = video;
            instance->reset();
        }
    }
    video_ = video;
    attachLayers();
}

void VideoViewControl::setViewSize(math::vec2 size) {
    KV_ASSERT_OWNER_THREAD(thread_);
    viewRect_.right = viewRect_.left + size.x;
    viewRect_.bottom = viewRect_.top + size.y;
    layoutInstances();
    for (const Entry& entry : layers_) {
        entry.layer->setViewSize(size);
    }
}

void VideoViewControl::layoutInstances() {
    if (instanceSet_ == nullptr) {
        return;
    }
    int columns = 1;
    int rows = 1;
    for (size_t i = 0; i < instanceSet_->size(); ++i) {
        const ViewInstanceDescriptor& d = instanceSet_->at(i)->descriptor();
        columns = std::max(columns, d.column + d.columnSpan);
        rows = std::max(rows, d.row + d.rowSpan);
    }
    const float cellWidth = std::floor(viewRect_.width() / static_cast<float>(columns) + 0.5f);
    const float cellHeight = std::floor(viewRect_.height() / static_cast<float>(rows) + 0.5f);
    for (size_t i = 0; i < instanceSet_->size(); ++i) {
        ViewInstance* instance = instanceSet_->at(i);
        const ViewInstanceDescriptor& d = instance->descriptor();
        const int columnEnd = d.column + d.columnSpan;
        const int rowEnd = d.row + d.rowSpan;
        ViewRect bounds;
        bounds.left = viewRect_.left + static_cast<float>(d.column) * cellWidth;
        bounds.top = viewRect_.top + static_cast<float>(d.row) * cellHeight;
        bounds.right =
            viewRect_.left + static_cast<float>(columnEnd) * cellWidth - (columnEnd < columns ? 1 : 0);
        bounds.bottom = viewRect_.top + static_cast<float>(rowEnd) * cellHeight - (rowEnd < rows ? 1 : 0);
        instance->bounds_ = bounds;
        instance->onBoundsChanged(d.row, columnEnd);
    }
}

ViewInstance* VideoViewControl::chooseInstance(VideoViewEvent& event, math::vec2& point) {
    for (size_t i = 0; i < instanceSet_->size(); ++i) {
        ViewInstance* candidate = instanceSet_->at(i);
        if (!candidate->getBounds().contains(point.x, point.y)) {
            continue;
        }
        if (activeInstance_ != nullptr && activeInstance_ != candidate &&
            (candidate->capabilities() & activeInstance_->descriptor().kind) != 0) {
            math::vec2 carried{};
            if (pointCarryOver(*candidate, *activeInstance_, point, carried, true) &&
                activeInstance_->getBounds().contains(carried.x, carried.y) &&
                activeInstance_->handleEvent(event, carried, candidate)) {
                point = carried;
                transferInstance_ = candidate;
                return activeInstance_;
            }
        }
        if (candidate->handleEvent(event, point, nullptr)) {
            return candidate;
        }
    }
    return nullptr;
}

void VideoViewControl::dispatchEvent(VideoViewEvent& event, int32_t maximumOrder) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (video_ == nullptr || instanceSet_ == nullptr || !event.hasPoint()) {
        event.handled = true;
        return;
    }
    math::vec2 point{std::trunc(event.pointers[0].x), std::trunc(event.pointers[0].y)};
    VideoViewLayer* taker = nullptr;
    for (size_t i = layers_.size(); i-- > 0;) {
        if (i >= layers_.size()) {
            continue; // a layer removed itself while handling
        }
        VideoViewLayer* layer = layers_[i].layer;
        if (layers_[i].order <= maximumOrder) {
            layer->observeEvent(event, instanceSet_);
            if (taker == nullptr && layer->handleEvent(event, instanceSet_)) {
                taker = layer;
                capturedLayer_ = layer;
            }
        } else if (layer == capturedLayer_) {
            capturedLayer_ = nullptr;
        }
    }
    if (taker != nullptr) {
        lastPoint_ = point;
        event.handled = true;
        return;
    }
    if (controlIsGestureStart(event)) {
        capturedLayer_ = nullptr;
        transferInstance_ = nullptr;
        ViewInstance* chosen = chooseInstance(event, point);
        if (chosen != activeInstance_) {
            activeInstance_ = chosen;
            if (chosen != nullptr) {
                highlightActiveInstance(chosen);
                capturedLayer_ = nullptr;
            }
        }
    } else if (activeInstance_ != nullptr && capturedLayer_ == nullptr) {
        if (transferInstance_ != nullptr) {
            const ViewRect bounds = transferInstance_->getBounds();
            math::vec2 held = point;
            if (held.x >= bounds.left && held.x <= bounds.right) {
                clampPoint_.x = held.x;
            } else {
                held.x = std::trunc(clampPoint_.x);
            }
            if (held.y >= bounds.top && held.y <= bounds.bottom) {
                clampPoint_.y = held.y;
            } else {
                held.y = std::trunc(clampPoint_.y);
            }
            math::vec2 carried{};
            if (pointCarryOver(*transferInstance_, *activeInstance_, held, carried, true)) {
                activeInstance_->handleEvent(event, carried, transferInstance_);
            }
        } else {
            activeInstance_->handleEvent(event, point, nullptr);
        }
    }
    if (event.kind == kViewEventTouchEnd) {
        capturedLayer_ = nullptr;
        transferInstance_ = nullptr;
    }
    lastPoint_ = point;
    event.handled = true;
}

void VideoViewControl::highlightActiveInstance(ViewInstance* instance) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (activeInstance_ == nullptr) {
        return;
    }
    if (instance == activeInstance_ && instanceSet_ != nullptr) {
        math::vec2 unit[VERTEX_NUM];
        const size_t n = sampleRectOutline(unit, VERTEX_NUM, ViewRect{0, 0, 1, 1});
        KV_CHECK_MSG(n == VERTEX_NUM, "n == VERTEX_NUM");
        activeInstance_->toSource(unit, n, highlightOutline_);
    }
    highlightTime_ = kControlHighlightSeconds;
}

void VideoViewControl::setActiveInstance(ViewInstance* instance) {
    KV_ASSERT_OWNER_THREAD(thread_);
    activeInstance_ = instance;
}

int VideoViewControl::draw(VideoViewDrawStyle* style, const VideoViewDrawParams& params) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const float clamped = std::clamp(highlightTime_, 0.0f, 1.0f);
    const uint32_t b = static_cast<uint32_t>(clamped * 255.0f);
    VideoViewShape highlight;
    highlight.kind = kShapePolygon;
    highlight.count = VERTEX_NUM;
    highlight.points = highlightOutline_;
    highlight.strokeColour = (b << 24) | 0xFFFFFFu;
    highlight.fillColour = (b << 22) | 0xFFFFFFu;
    highlight.width = 1.0f;
    int result = 0;
    gfx::ICanvas* canvas = style != nullptr ? style->canvas : nullptr;
    const size_t instanceCount = instanceSet_ != nullptr ? instanceSet_->size() : 0;
    for (size_t i = 0; i < instanceCount; ++i) {
        ViewInstance* instance = instanceSet_->at(i);
        instance->beginDraw(canvas);
        result |= instance->draw(style, params) == 1 ? 1 : 0;
        instance->endDraw(canvas);
    }
    VideoViewDrawInfo info;
    info.activeInstance = activeInstance_;
    info.instanceSet = instanceSet_;
    info.viewRect = viewRect_;
    info.size = params.size;
    info.drawStyle = style;
    info.highlight = (b != 0 && activeInstance_ != nullptr) ? &highlight : nullptr;
    for (size_t i = 0; i < layers_.size(); ++i) {
        result |= layers_[i].layer->draw(canvas, info) == 1 ? 1 : 0;
    }
    for (size_t i = 0; i < instanceCount; ++i) {
        ViewInstance* instance = instanceSet_->at(i);
        instance->beginDraw(canvas);
        instance->flushShapes(style);
        instance->endDraw(canvas);
    }
    return result;
}

void VideoViewControl::update(float seconds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (size_t i = 0; i < layers_.size(); ++i) {
        layers_[i].layer->update(seconds);
    }
    if (instanceSet_ != nullptr) {
        for (size_t i = 0; i < instanceSet_->size(); ++i) {
            instanceSet_->at(i)->update(seconds);
        }
    }
    highlightTime_ -= seconds;
}

void VideoViewControl::prepareFrame(math::vec2 viewSize, const VideoViewDrawParams& params) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (size_t i = 0; i < layers_.size(); ++i) {
        layers_[i].layer->prepareRender(viewSize, params);
    }
    if (instanceSet_ != nullptr) {
        for (size_t i = 0; i < instanceSet_->size(); ++i) {
            instanceSet_->at(i)->prepareFrame(params);
        }
    }
}

void VideoViewControl::onVideoEvent(IVideo* video, uint32_t statusKind) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (video != video_ || statusKind != 9 || instanceSet_ == nullptr) {
        return;
    }
    for (size_t i = 0; i < instanceSet_->size(); ++i) {
        instanceSet_->at(i)->onVideoRestarted();
    }
}

} // namespace video
