#include "video/view/dewarp_video_view_state.h"
#include "video/view/dewarp_view_instance.h"

#include <algorithm>
#include <cmath>

namespace video {
namespace {

constexpr float kDwpPi = 3.14159265f;
constexpr float kDwpNativeAspect = 4.0f / 3.0f;
constexpr float kDwpMinPolarZoom = 0.21220659f; // 2/(3π)
constexpr size_t kDwpOutlinePoints = 42;

float dwpWrap(float value) {
    if (value > 1.0f) {
        return value - 1.0f;
    }
    if (value < 0.0f) {
        return value + 1.0f;
    }
    return value;
}

// a / b, or 0 where b is 0 (a degenerate panorama that shows everything).
float dwpRatio(float a, float b) {
    return b != 0.0f ? a / b : 0.0f;
}

} // namespace

DewarpViewInstancePanorama::DewarpViewInstancePanorama(const ViewInstanceDescriptor& descriptor,
                                                       DewarpVideoViewStateCompositing* compositing)
    : DewarpViewInstance(descriptor, compositing) {
    job_.source.id = 0;
    job_.secondImage.id = 0xFFFFFFFFu;
    job_.lens[0] = 1;
    job_.lens[1] = 1;
    job_.view[0] = 1; // z
    job_.view[1] = 1; // oh
    job_.view[2] = 1; // ov
    job_.view[3] = 0; // kw
    job_.view[4] = 1; // s
}

math::DewarpPanoramaView DewarpViewInstancePanorama::view() const {
    return {job_.view[0], job_.view[1], job_.view[2], job_.view[3], job_.view[4]};
}

math::DewarpPanoramaLens DewarpViewInstancePanorama::panoramaLens() const {
    return {job_.lens[0], job_.lens[1], job_.lens[2], job_.lens[3],
            static_cast<math::DewarpMountMode>(job_.mountMode)};
}

float DewarpViewInstancePanorama::coverage() const {
    return polar() ? std::fabs(job_.view[3]) * job_.view[0] * job_.view[4] : 1.0f;
}

void DewarpViewInstancePanorama::getParameters(float out[3]) const {
    out[0] = job_.view[1];
    out[1] = job_.view[2];
    out[2] = job_.view[0];
}

void DewarpViewInstancePanorama::setParameters(const float values[3]) {
    job_.view[1] = values[0];
    job_.view[2] = values[1];
    job_.view[0] = values[2];
}

ViewRect DewarpViewInstancePanorama::sourceBounds() const {
    if (polar() && job_.view[0] > 0.25f) {
        return {0, 0, 1, 1};
    }
    return DewarpViewInstance::sourceBounds();
}

void DewarpViewInstancePanorama::setLensData(const math::DewarpLensData* data) {
    lensData_ = data;
    if (data == nullptr) {
        return;
    }
    job_.lens[0] = data->lens.radius;
    job_.lens[1] = data->lens.aspect;
    job_.lens[2] = data->lens.centreX;
    job_.lens[3] = data->lens.centreY;
    job_.mountMode = static_cast<uint32_t>(data->mode);
    job_.table = data->forward;
    updateView(false);
}

void DewarpViewInstancePanorama::refreshRegion() {
    if (regionReporting_ && regionIndex_ >= 0) {
        updateView(true);
    }
}

void DewarpViewInstancePanorama::updateView(bool immediate) {
    const auto mode = static_cast<math::DewarpMountMode>(job_.mountMode);
    job_.view[3] = math::dewarpPanoramaWidthFactor(mode, viewAspect(), kDwpNativeAspect);
    const float radius = job_.lens[0];
    float span = 1.0f;
    if (radius > 0.52f && panoramaOnly_) {
        // A circle larger than the frame's height: the span shrinks to the portion the frame holds.
        span = std::acos(std::min(radius, 1.0f)) / kDwpPi;
        if (!(span > 0.0f)) {
            span = 1.0f;
        }
    }
    job_.view[4] = span;
    reportRegion(immediate);
}

void DewarpViewInstancePanorama::viewToSource(const math::vec2* points, size_t count, math::vec2* out) const {
    const math::DewarpPanoramaView v = view();
    const math::DewarpPanoramaLens l = panoramaLens();
    for (size_t i = 0; i < count; ++i) {
        math::dewarpPanoramaToSourcePoint(points[i], v, l, out[i]);
    }
}

size_t DewarpViewInstancePanorama::sourceToView(const math::vec2* points, size_t count,
                                                math::vec2* out) const {
    const math::DewarpPanoramaView v = view();
    const math::DewarpPanoramaLens l = panoramaLens();
    for (size_t i = 0; i < count; ++i) {
        math::vec2 mapped{0, 0};
        if (!math::dewarpSourceToPanoramaPoint(points[i], v, l, mapped)) {
            return i;
        }
        out[i] = mapped;
    }
    return count;
}

bool DewarpViewInstancePanorama::handleEvent(VideoViewEvent& event, math::vec2 point, ViewInstance* source) {
    const float w = bounds_.width();
    const float h = bounds_.height();
    if (!(w > 0.0f && h > 0.0f)) {
        return false;
    }
    math::vec2 n{0, 0};
    viewToNormalized(&point, 1, &n);
    float& z = job_.view[0];
    float& oh = job_.view[1];
    float& ov = job_.view[2];
    const float kw = job_.view[3];
    const float s = job_.view[4];
    const bool ceiling = job_.mountMode == static_cast<uint32_t>(math::DewarpMountMode::Ceiling);
    switch (event.kind) {
    case kViewEventTouchBegin:
        lastPoint_ = point;
        break;
    case kViewEventTouchMove: {
        float dx = (ceiling ? point.x - lastPoint_.x : lastPoint_.x - point.x) / w;
        float dy = (ceiling ? point.y - lastPoint_.y : lastPoint_.y - point.y) / h;
        const bool steered = source != nullptr;
        math::vec2 steeredSource{0, 0};
        if (steered) {
            math::dewarpPanoramaToSourcePoint(n, view(), panoramaLens(), steeredSource);
            dx = -dx;
            dy = -dy;
        }
        float m = 0;
        if (polar()) {
            oh = dwpWrap(oh + z * dx * s);
            const float e = std::fabs(kw) * z * s;
            m = dwpRatio(dy, 1.0f - e) * e;
        } else if (z < 1.0f) {
            oh = std::clamp(oh + dwpRatio(dx, 1.0f - z * kw) * z * kw, 0.0f, 1.0f);
            m = dwpRatio(dy, 1.0f - z) * z;
        }
        ov = std::clamp(ov + m, 0.0f, 1.0f);
        lastPoint_ = point;
        if (steered) {
            math::vec2 back{0, 0};
            if (math::dewarpSourceToPanoramaPoint(steeredSource, view(), panoramaLens(), back)) {
                normalizedToView(&back, 1, &lastPoint_);
            }
        }
        break;
    }
    case kViewEventMouse: {
        if (event.action != kViewMouseWheel) {
            return false;
        }
        if (ceiling) {
            n = {1.0f - n.x, 1.0f - n.y};
        }
        const float step =
            event.fromPinch ? (polar() ? 2.0f * event.wheel : event.wheel) : -100.0f * event.wheel;
        if (polar()) {
            const float zNew = std::clamp(z * (1.0f + step * kDwpPi * z / w), kDwpMinPolarZoom, 1.0f);
            oh += n.x * z * s - n.x * zNew * s;
            const float shown = std::fabs(kw) * z * s;
            const float u = (1.0f - shown) * ov + n.y * shown;
            const float r = zNew * std::fabs(kw) * s;
            if (r < 1.0f) {
                ov = (u - n.y * r) / (1.0f - r);
            }
            z = zNew;
        } else {
            const float zNew = std::clamp(z * (1.0f + dwpRatio(step * kDwpPi, w * kw)), 0.01f, 1.0f);
            if (zNew * kw < 1.0f) {
                oh = ((1.0f - kw * z) * oh + n.x * kw * z - n.x * kw * zNew) / (1.0f - kw * zNew);
            }
            if (zNew < 1.0f) {
                ov = ((1.0f - z) * ov + n.y * z - n.y * zNew) / (1.0f - zNew);
            }
            z = zNew;
        }
        oh = std::clamp(oh, 0.0f, 1.0f);
        ov = std::clamp(ov, 0.0f, 1.0f);
        break;
    }
    default:
        return false;
    }
    updateView(false);
    return true;
}

void DewarpViewInstancePanorama::splitAtSeam(const math::vec2* viewPoints, size_t count, bool closed,
                                             SeamPaths& out) const {
    (void)closed;
    out.counts[0] = out.counts[1] = 0;
    out.crossings = 0;
    if (count == 0) {
        return;
    }
    constexpr size_t kCapacity = 168;
    auto push = [&out](int path, math::vec2 p) {
        if (out.counts[path] < kCapacity) {
            out.points[path][out.counts[path]++] = p;
        }
    };
    const float w = bounds_.width();
    const float x0 = bounds_.left;
    const float z = job_.view[0];
    const float seamWidth = z > 0.0f ? w / z : w;
    const float right = x0 + seamWidth;
    int path = 0;
    push(path, viewPoints[0]);
    for (size_t i = 1; i < count; ++i) {
        const math::vec2 previous = viewPoints[i - 1];
        const math::vec2 p = viewPoints[i];
        const float jump = p.x - previous.x;
        if (count > 2 && std::fabs(jump) > 0.8f * w) {
            const float span = seamWidth - std::fabs(jump);
            if (jump < 0.0f) {
                const float yc = previous.y + dwpRatio((p.y - previous.y) * (right - previous.x), span);
                push(path, {right, yc});
                path ^= 1;
                push(path, {x0, yc});
            } else {
                const float yc = previous.y - dwpRatio((x0 - previous.x) * (p.y - previous.y), span);
                push(path, {x0, yc});
                path ^= 1;
                push(path, {right, yc});
            }
            ++out.crossings;
        }
        push(path, p);
    }
}

bool DewarpViewInstancePanorama::addShape(VideoViewDrawStyle* style, const VideoViewShape& shape) {
    if (!polar() || style == nullptr || style->canvas == nullptr) {
        return ViewInstance::addShape(style, shape);
    }
    gfx::ICanvas* canvas = style->canvas;
    canvas->pushClipRect({bounds_.left, bounds_.top, bounds_.right, bounds_.bottom});
    math::vec2 points[kDwpOutlinePoints + 1];
    size_t count = 0;
    if (shape.kind == kShapeRectangle && shape.count >= 2 && shape.points != nullptr) {
        math::vec2 outline[kDwpOutlinePoints];
        const ViewRect rect{shape.points[0].x, shape.points[0].y, shape.points[1].x, shape.points[1].y};
        const size_t sampled = sampleRectOutline(outline, kDwpOutlinePoints, rect);
        count = sourceToView(outline, sampled, points);
    } else if (shape.points != nullptr) {
        count = sourceToView(shape.points, std::min<size_t>(shape.count, kDwpOutlinePoints), points);
    }
    const bool closed = shape.kind != kShapePolyline;
    if (closed && count > 0) {
        points[count++] = points[0];
    }
    normalizedToView(points, count, points);
    SeamPaths paths;
    splitAtSeam(points, count, closed, paths);
    const gfx::CanvasColor colour = shapeColour(shape.strokeColour);
    for (int p = 0; p < 2; ++p) {
        const int n = static_cast<int>(paths.counts[p]);
        if (n == 0) {
            continue;
        }
        if (closed && paths.crossings != 1) {
            canvas->strokePolygon(paths.points[p], n, colour, shape.width);
        } else {
            canvas->drawPolyline(paths.points[p], n, shape.width, colour);
        }
    }
    canvas->popClipRect();
    return true;
}

void DewarpViewInstancePanorama::beginDraw(gfx::ICanvas* canvas) {
    pushBoundsClip(canvas);
}

void DewarpViewInstancePanorama::endDraw(gfx::ICanvas* canvas) {
    popBoundsClip(canvas);
}

int DewarpViewInstancePanorama::draw(VideoViewDrawStyle* style, const VideoViewDrawParams& params) {
    drawCompositedPicture(style, params);
    return 0;
}

void DewarpViewInstancePanorama::render(const DewarpFrameInfo& info) {
    placeJob(info, job_);
    if (compositing_ != nullptr) {
        compositing_->submitPanoramaJob(job_, renderRect_);
    }
}

} // namespace video
