#include "video/view/video_view_roi_state.h"

#include "video/session/video_manager.h"
#include "video/video_frame.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace video {

VideoViewROIState::VideoViewROIState(const ViewInstanceDescriptor& descriptor) : ViewInstance(descriptor) {}

void VideoViewROIState::toSource(const math::vec2* points, size_t count, math::vec2* out) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (size_t i = 0; i < count; ++i) {
        out[i] = {(points[i].x - transform_[4]) / transform_[0],
                  (points[i].y - transform_[5]) / transform_[3]};
    }
}

size_t VideoViewROIState::fromSource(const math::vec2* points, size_t count, math::vec2* out) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (size_t i = 0; i < count; ++i) {
        out[i] = {points[i].x * transform_[0] + transform_[4], points[i].y * transform_[3] + transform_[5]};
    }
    return count;
}

bool VideoViewROIState::handleEvent(VideoViewEvent& event, math::vec2 point, ViewInstance* source) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)source;
    if (event.kind == kViewEventMouse) {
        highlight();
        indicatorTime_ = kIndicatorSeconds;
    }
    ui::TouchTransformInput input;
    input.kind = event.kind;
    input.count = std::min(event.pointerCount, kMaxViewEventPointers);
    input.wheelDelta = event.wheel;
    input.fromPinch = event.fromPinch;
    // The event's first point may have been carried over from another instance.
    const float dx = point.x - event.pointers[0].x;
    const float dy = point.y - event.pointers[0].y;
    for (uint32_t i = 0; i < input.count; ++i) {
        input.pointers[i] = {event.pointers[i].id, event.pointers[i].x + dx - bounds_.left,
                             event.pointers[i].y + dy - bounds_.top};
    }
    const bool handled = zoom_.handleEvent(input);
    if (handled && zoom_.isAnimating()) {
        indicatorTime_ = kIndicatorSeconds;
    }
    return handled;
}

bool VideoViewROIState::update(float seconds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    float pending[4] = {};
    bool hasPending = false;
    if (video_ != nullptr) {
        const int32_t sign = video_->getMode(nullptr) != kSessionModeLive ? -1 : 1;
        auto frame = std::make_unique<VideoFrame>();
        if (video_->copyCurrentFrame(*frame)) {
            const float aspect =
                frame->pixelAspectY != 0 ? float(frame->pixelAspectX) / float(frame->pixelAspectY) : 1.0f;
            const float displayedWidth = float(frame->width) * aspect;
            const float ratio = displayedWidth > 0 ? float(frame->height) / displayedWidth : 0.0f;
            if (displayedWidth > 0 && frame->height > 0 && (ratio != sourceAspect_ || sign != modeSign_)) {
                zoom_.setContentSize(std::floor(displayedWidth), float(frame->height), sign != modeSign_);
                sourceAspect_ = ratio;
            }
            if (frame->flags & VFF_Region) {
                std::copy(frame->region, frame->region + 4, pending);
                hasPending = true;
            }
        }
        modeSign_ = sign;
    }
    zoom_.update(seconds, hasPending ? pending : nullptr);
    if (zoom_.valid()) {
        zoom_.normalizedTransform(transform_);
    }
    if (zoom_.isAnimating()) {
        highlight();
        indicatorTime_ = kIndicatorSeconds;
        return true;
    }
    const float before = indicatorTime_;
    indicatorTime_ -= seconds;
    if (before >= 0 && indicatorTime_ < 0 && !zoom_.hasActiveTouch()) {
        deactivate();
    }
    return zoom_.hasActiveTouch();
}

int VideoViewROIState::draw(VideoViewDrawStyle* style, const VideoViewDrawParams& params) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!zoom_.valid()) {
        contentRect_ = kEmptyViewRect;
        return 0;
    }
    math::vec2 corners[4];
    zoom_.contentCorners(corners);
    contentRect_ = {corners[0].x + bounds_.left, corners[0].y + bounds_.top, corners[3].x + bounds_.left,
                    corners[3].y + bounds_.top};
    if (style != nullptr) {
        style->drawImage(params, contentRect_);
    }
    if (!(indicatorTime_ > 0)) {
        return 0;
    }
    const math::vec2 unit[2] = {{0, 0}, {1, 1}};
    math::vec2 visible[2];
    toSource(unit, 2, visible);
    const float w = bounds_.width();
    const float h = bounds_.height();
    float shift = 0;
    if (zoom_.verticalAlignment() < 0) {
        shift = h / std::max(visible[1].y - visible[0].y, 1.0f) * 0.5f - h * 0.5f;
    }
    const float margin = 0.33f * std::min(w, h);
    const float aspect = params.size.x > 0 ? params.size.y / params.size.x : 1.0f;
    const ViewRect room{margin, shift + margin, w - margin, h - margin + shift};
    float ow = room.width();
    float oh = ow * aspect;
    if (oh > room.height()) {
        oh = room.height();
        ow = aspect > 0 ? oh / aspect : ow;
    }
    const float cx = (room.left + room.right) / 2 + bounds_.left;
    const float cy = (room.top + room.bottom) / 2 + bounds_.top;
    const ViewRect overview{cx - ow / 2, cy - oh / 2, cx + ow / 2, cy + oh / 2};
    auto place = [&](float u, float v) {
        return math::vec2{overview.left + std::clamp(u, 0.0f, 1.0f) * ow,
                          overview.top + std::clamp(v, 0.0f, 1.0f) * oh};
    };
    const math::vec2 a = place(visible[0].x, visible[0].y);
    const math::vec2 b = place(visible[1].x, visible[1].y);
    if (drawStyle_ != nullptr && style != nullptr) {
        drawStyle_->drawZoomIndicator(*this, style->canvas, std::min(1.0f, indicatorTime_),
                                      ViewRect{a.x, a.y, b.x, b.y}, overview);
    }
    return 1;
}

void VideoViewROIState::onBoundsChanged(int row, int columnEnd) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)row;
    (void)columnEnd;
    zoom_.setViewRect(0, 0, bounds_.width(), bounds_.height());
}

void VideoViewROIState::resetZoom() {
    KV_ASSERT_OWNER_THREAD(thread_);
    contentRect_ = kEmptyViewRect;
    sourceAspect_ = 0;
    modeSign_ = 0;
    zoom_.reset();
}

void VideoViewROIState::reset() {
    KV_ASSERT_OWNER_THREAD(thread_);
    resetZoom();
    regionSent_ = false;
    zoom_.setRegionCallback(&VideoViewROIState::forwardRegion, this);
}

void VideoViewROIState::zoomTo(float left, float top, float width, float height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    zoom_.zoomToRect(left, top, width, height);
}

bool VideoViewROIState::forwardRegion(void* user, const ui::RegionOfInterestReport& report) {
    KV_ASSERT_OWNER_THREAD(static_cast<const VideoViewROIState*>(user)->thread_);
    auto* self = static_cast<VideoViewROIState*>(user);
    if (self->video_ == nullptr) {
        return true;
    }
    const RegionOfInterest region{{report.centreX, report.centreY, report.zoom, report.zoom}};
    if (self->regionSent_ && std::equal(region.values, region.values + 4, self->lastRegion_.values)) {
        return true;
    }
    self->lastRegion_ = region;
    self->regionSent_ = true;
    return self->video_->setRegionOfInterest(region, false, 0);
}

void VideoViewROIStateDrawStyleDefault::drawZoomIndicator(const VideoViewROIState& state,
                                                          gfx::ICanvas* canvas, float alpha,
                                                          const ViewRect& visible, const ViewRect& overview) {
    (void)state;
    if (canvas == nullptr || !(alpha > 0)) {
        return;
    }
    const gfx::CanvasColor white{1, 1, 1, alpha};
    canvas->strokeRect(gfx::CanvasRect{overview.left, overview.top, overview.right, overview.bottom}, white,
                       1);
    const gfx::CanvasRect shown{visible.left, visible.top, visible.right, visible.bottom};
    canvas->fillRect(shown, gfx::CanvasColor{1, 1, 1, 0.2f * alpha});
    canvas->strokeRect(shown, white, 1);
}

} // namespace video
