#include "video/view/dewarp_view_instance.h"

#include "io/archiver.h"
#include "utils/four_cc.h"
#include "video/session/video_manager.h"
#include "video/video_frame.h"
#include "video/view/dewarp_video_view_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace video {
namespace {

constexpr float kDwiPi = 3.14159265f;
constexpr float kDwiHalfPi = 1.5707964f;
constexpr float kDwiSmallestAngle = 1.1920929e-7f;
constexpr uint32_t kDwiDataTag = utils::fourCC("data");

// The middle of the view, in view coordinates (0 to 1 across and down).
constexpr math::vec2 kDwiViewCentre{0.5f, 0.5f};
// An overhead view whose far edge comes this close to the near one (their polar angles' ratio), while the
// view looks less than kDwiPullInPolar from straight down, is pulled back toward the middle.
constexpr float kDwiPullInRatio = 0.8f;
constexpr float kDwiPullInPolar = 0.4f;
// The zoom factor of one wheel step, and of one pinch step while the view is steered.
constexpr float kDwiWheelZoom = 1.1f;
constexpr float kDwiSteeredPinchZoom = 1.02f;
// A pinch measures the view in points times the plane's distance over this (2.5 pi).
constexpr float kDwiPinchDistanceScale = 7.8539815f;
// One step of a pan, tilt or zoom move. The pan and tilt steps shrink as the plane's distance (counted up to
// kDwiMoveEaseDistance) nears the ease length: the step times the view's width (up to kDwiMoveEaseWidth),
// at most kDwiMoveEaseMost.
constexpr float kDwiMoveStep = 0.04f;
constexpr float kDwiMoveEaseWidth = 200.0f;
constexpr float kDwiMoveEaseMost = 26.0f;
constexpr float kDwiMoveEaseDistance = 4.0f;
// Moves no larger than this together do not count as a move.
constexpr float kDwiNoMotion = 1e-6f;
// The smallest tilt of an overhead view (radians): at 0 its pan has no direction.
constexpr float kDwiOverheadMinTilt = 0.01f;

struct DwiDataPayload {
    float values[4];
};
static_assert(sizeof(DwiDataPayload) == 16);

math::vec3 dwiAdd(math::vec3 a, math::vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
math::vec3 dwiSub(math::vec3 a, math::vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
math::vec3 dwiScale(math::vec3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
float dwiLength(math::vec3 a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
math::vec3 dwiVec(const math::DewarpPlaneVector& v) {
    return {v.x, v.y, v.z};
}

bool dwiInside(math::vec2 p) {
    return p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f;
}

math::vec3 dwiSphere(math::vec2 viewPoint, const math::DewarpViewPlane& plane, const math::DewarpLens* lens) {
    math::vec3 out{0, 0, 0};
    math::dewarpViewPointToSphere(viewPoint, plane, lens, out);
    return out;
}

math::vec3 dwiCartesian(math::vec3 spherical) {
    math::vec3 out{0, 0, 0};
    math::dewarpSphericalToCartesian(spherical, out);
    return out;
}

} // namespace

// --- common -------------------------------------------------------------------------------------------

DewarpViewInstance::DewarpViewInstance(const ViewInstanceDescriptor& descriptor,
                                       DewarpVideoViewStateCompositing* compositing)
    : ViewInstance(descriptor), compositing_(compositing) {}

bool DewarpViewInstance::DewarpData::write(io::Archiver& archive) const {
    DwiDataPayload payload;
    std::memcpy(payload.values, values, sizeof(payload.values));
    return archive.writeValue(kDwiDataTag, payload);
}

bool DewarpViewInstance::DewarpData::read(io::Unarchiver& archive) {
    DwiDataPayload payload;
    if (!archive.readValue(kDwiDataTag, &payload)) {
        return false;
    }
    for (float v : payload.values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    std::memcpy(values, payload.values, sizeof(values));
    return true;
}

std::unique_ptr<ViewInstanceData> DewarpViewInstance::createData() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto data = std::make_unique<DewarpData>();
    getParameters(data->values);
    data->values[3] = 0;
    return data;
}

void DewarpViewInstance::setData(const ViewInstanceData* data) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (const auto* dewarp = dynamic_cast<const DewarpData*>(data)) {
        setParameters(dewarp->values);
    }
}

bool DewarpViewInstance::moveBy(float pan, float tilt, float zoom, bool requireMotion) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)pan;
    (void)tilt;
    (void)zoom;
    (void)requireMotion;
    return false;
}

bool DewarpViewInstance::setPosition(float pan, float tilt, float zoom) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)pan;
    (void)tilt;
    (void)zoom;
    return false;
}

bool DewarpViewInstance::getPosition(float& pan, float& tilt, float& zoom) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)pan;
    (void)tilt;
    (void)zoom;
    return false;
}

bool DewarpViewInstance::getPositionRange(math::vec2& pan, math::vec2& tilt, math::vec2& zoom) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)pan;
    (void)tilt;
    (void)zoom;
    return false;
}

void DewarpViewInstance::onBoundsChanged(int row, int columnEnd) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)row;
    (void)columnEnd;
    layoutChanged();
}

void DewarpViewInstance::setBounds(const ViewRect& bounds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    bounds_ = bounds;
    layoutChanged();
}

float DewarpViewInstance::viewAspect() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const float w = bounds_.width();
    const float h = bounds_.height();
    return (w > 0.0f && h > 0.0f) ? w / h : 1.0f;
}

ViewRect DewarpViewInstance::sourceBounds() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    static constexpr math::vec2 kBorder[8] = {{0, 0}, {0.5f, 0}, {1, 0},    {1, 0.5f},
                                              {1, 1}, {0.5f, 1}, {0, 1.0f}, {0, 0.5f}};
    math::vec2 mapped[8];
    viewToSource(kBorder, 8, mapped);
    ViewRect out{1, 1, 0, 0};
    for (const math::vec2& p : mapped) {
        const float x = std::clamp(p.x, 0.0f, 1.0f);
        const float y = std::clamp(p.y, 0.0f, 1.0f);
        out.left = std::min(out.left, x);
        out.top = std::min(out.top, y);
        out.right = std::max(out.right, x);
        out.bottom = std::max(out.bottom, y);
    }
    return out;
}

void DewarpViewInstance::reportRegion(bool immediate) {
    if (video_ == nullptr || !regionReporting_ || regionIndex_ < 0) {
        return;
    }
    const ViewRect b = sourceBounds();
    const float width = b.width();
    const float height = b.height();
    const float aspect = lensData_ != nullptr ? lensData_->lens.aspect : 1.0f;
    const float size = height > width ? height * aspect : width;
    RegionOfInterest region;
    region.values[0] = (b.left + b.right) * 0.5f;
    region.values[1] = (b.top + b.bottom) * 0.5f;
    region.values[2] = size;
    region.values[3] = 0;
    video_->setRegionOfInterest(region, immediate, static_cast<uint32_t>(regionIndex_));
}

void DewarpViewInstance::frameRects(const DewarpFrameInfo& info, ViewRect& source, float region[4]) const {
    source = info.crop;
    region[0] = 0;
    region[1] = 0;
    region[2] = 1;
    region[3] = 1;
    if (video_ == nullptr || info.frame == nullptr || regionIndex_ < 0) {
        return;
    }
    const FrameMetadata& metadata = info.frame->metadata;
    const uint32_t index = static_cast<uint32_t>(regionIndex_);
    const uint32_t subViews = std::min(metadata.numSubViews, FrameMetadata::kMaxSubViews);
    constexpr float kUnit = 1.0f / 32768.0f;
    if (index >= subViews) {
        const FrameMetadataHeader& header = metadata.header;
        const float w = header.region[2] * kUnit;
        const float h = header.region[3] * kUnit;
        if ((header.flags & FrameMetadataHeader::FlagRegion) != 0 && w > 0.0f && h > 0.0f) {
            const float x = header.region[0] * kUnit;
            const float y = header.region[1] * kUnit;
            source = {0.5f - x / w, 0.5f - y / h, 0.5f - x / w + 1.0f / w, 0.5f - y / h + 1.0f / h};
        }
        return;
    }
    const FrameMetadata::SubView& view = metadata.subViews[index];
    if (view.subviewID != index) {
        return; // another view's record: keep showing the whole picture
    }
    if ((view.header.flags & FrameMetadataHeader::Flag136) != 0) {
        for (int i = 0; i < 4; ++i) {
            region[i] = static_cast<float>(view.header.values136[i]) * kUnit;
        }
    }
    if ((view.header.flags & FrameMetadataHeader::FlagRegion) != 0) {
        const float x0 = view.header.region[0] * kUnit;
        const float y0 = view.header.region[1] * kUnit;
        const float x1 = view.header.region[2] * kUnit;
        const float y1 = view.header.region[3] * kUnit;
        const float w = x1 - x0;
        const float h = y1 - y0;
        if (w > 0.0f && h > 0.0f) {
            source = {-x0 / w, -y0 / h, (1.0f - x0) / w, (1.0f - y0) / h};
        }
    }
}

void DewarpViewInstance::pushBoundsClip(gfx::ICanvas* canvas) const {
    if (canvas != nullptr) {
        canvas->pushClipRect({bounds_.left, bounds_.top, bounds_.right, bounds_.bottom});
    }
}

void DewarpViewInstance::popBoundsClip(gfx::ICanvas* canvas) const {
    if (canvas != nullptr) {
        canvas->popClipRect();
    }
}

void DewarpViewInstance::drawCompositedPicture(VideoViewDrawStyle* style,
                                               const VideoViewDrawParams& params) const {
    if (style != nullptr && compositing_ != nullptr && compositing_->targetImage().valid()) {
        const ViewRect target = compositing_->targetSize();
        if (target.width() > 0.0f && target.height() > 0.0f) {
            VideoViewDrawParams picture = params;
            picture.image = static_cast<int>(compositing_->targetImage().id);
            picture.size = {target.width(), target.height()};
            picture.imageRect[0] = renderRect_.left / target.width();
            picture.imageRect[1] = renderRect_.top / target.height();
            picture.imageRect[2] = renderRect_.right / target.width();
            picture.imageRect[3] = renderRect_.bottom / target.height();
            picture.chromaImage = 0;
            style->drawImage(picture, bounds_);
        }
    }
}

// --- virtual PTZ --------------------------------------------------------------------------------------

DewarpViewInstancePTZ::DewarpViewInstancePTZ(const ViewInstanceDescriptor& descriptor,
                                             DewarpVideoViewStateCompositing* compositing)
    : DewarpViewInstance(descriptor, compositing) {
    job_.source.id = 0;
    job_.secondImage.id = 0xFFFFFFFFu;
    lens_.radius = 1.0f;
    lens_.aspect = 1.0f;
    std::memcpy(job_.lens, &lens_, sizeof(job_.lens));
    buildPlane(plane_, centre_);
}

void DewarpViewInstancePTZ::buildPlane(math::DewarpViewPlane& plane, const math::vec3& centre) const {
    math::dewarpSetupVirtualPTZPlane(plane, centre, viewAspect(), mode());
}

void DewarpViewInstancePTZ::limitFieldOfView(math::DewarpViewPlane& plane) const {
    const float fov = math::dewarpPlaneFieldOfView(plane);
    if (fov < minFieldOfView_) {
        math::dewarpSetPlaneFieldOfView(plane, minFieldOfView_);
    } else if (fov > maxFieldOfView_) {
        math::dewarpSetPlaneFieldOfView(plane, maxFieldOfView_);
    }
}

bool DewarpViewInstancePTZ::constrain(const math::DewarpViewPlane& trial, math::vec2 point, bool steering,
                                      bool apply, math::vec3& centre, bool& limited) const {
    limited = false;
    const bool inside = dwiInside(point);
    const math::vec3 view = dwiSphere(kDwiViewCentre, trial, nullptr);
    const float azimuth = view.x;
    float polar = view.y;
    const float length = view.z;
    const math::DewarpMountMode m = mode();
    const bool overhead = m == math::DewarpMountMode::Ceiling || m == math::DewarpMountMode::Floor;
    if (overhead) {
        const math::vec2 edge =
            m == math::DewarpMountMode::Ceiling ? math::vec2{0.5f, 0} : math::vec2{0.5f, 1};
        const float edgePolar = dwiSphere(edge, trial, &lens_).y;
        if (edgePolar > kDwiHalfPi) {
            polar -= edgePolar - kDwiHalfPi;
        }
    }
    if (apply) {
        const float g = dwiSphere(kDwiViewCentre, plane_, nullptr).y;
        bool pulledIn = false;
        if (overhead && g > 0.0f) {
            const math::vec2 opposite =
                m == math::DewarpMountMode::Ceiling ? math::vec2{0.5f, 1} : math::vec2{0.5f, 0};
            const float h = dwiSphere(opposite, trial, nullptr).y;
            const float ratio = h / g;
            const float f = std::min(ratio, 1.0f);
            if (ratio >= 0.0f && f > kDwiPullInRatio && g < kDwiPullInPolar) {
                polar -= (f - kDwiPullInRatio) * 0.5f * (g - h);
                limited = !steering;
                pulledIn = true;
            }
        }
        if (!pulledIn) {
            limited = !steering && !inside;
        }
    }
    if (m == math::DewarpMountMode::Wall) {
        static constexpr math::vec2 kSides[6] = {{0, 0}, {0, 0.5f}, {0, 1}, {1, 0}, {1, 0.5f}, {1, 1}};
        float widest = 0;
        for (const math::vec2& p : kSides) {
            widest = std::max(widest, dwiSphere(p, trial, &lens_).y);
        }
        if (widest > kDwiHalfPi) {
            polar = view.y - (widest - kDwiHalfPi);
            limited = inside;
        }
    }
    if (!(polar > kDwiSmallestAngle)) {
        return false;
    }
    centre = dwiCartesian({azimuth, polar, length});
    return true;
}

void DewarpViewInstancePTZ::applyCentre(const math::vec3& centre) {
    centre_ = centre;
    buildPlane(plane_, centre_);
    reportRegion(false);
}

math::vec3 DewarpViewInstancePTZ::directionAt(math::vec2 viewPoint, bool lensFrame) const {
    return dwiCartesian(dwiSphere(viewPoint, plane_, lensFrame ? &lens_ : nullptr));
}

void DewarpViewInstancePTZ::startDrag(math::vec2 viewPoint, bool steering, bool keepRadius) {
    dragAnchor_ = viewPoint;
    dragStart_ = directionAt(viewPoint, steering);
    if (!keepRadius) {
        dragRadius_ = dwiLength(dragStart_);
    }
}

bool DewarpViewInstancePTZ::handleEvent(VideoViewEvent& event, math::vec2 point, ViewInstance* source) {
    math::vec2 vp{0, 0};
    viewToNormalized(&point, 1, &vp);
    const bool steering = source != nullptr;
    const bool fromPanorama = steering && source->descriptor().kind == kDewarpInstancePanorama;
    switch (event.kind) {
    case kViewEventTouchBegin: {
        if (event.pointerCount > 0 && event.pointers[0].tapCount >= 2) {
            math::DewarpViewPlane trial;
            buildPlane(trial, dwiScale(directionAt(vp, false), dwiLength(centre_)));
            limitFieldOfView(trial);
            math::vec3 centre{0, 0, 0};
            bool limited = false;
            if (constrain(trial, vp, steering, true, centre, limited)) {
                applyCentre(centre);
            }
            recentred_ = true;
            return true;
        }
        recentred_ = false;
        startDrag(vp, steering, false);
        return true;
    }
    case kViewEventTouchMove: {
        if (recentred_) {
            return true;
        }
        math::vec3 d{0, 0, 0};
        if (steering) {
            d = directionAt({1.0f - vp.x, 1.0f - vp.y}, true);
            dragStart_ = directionAt({1.0f - dragAnchor_.x, 1.0f - dragAnchor_.y}, true);
        } else {
            d = directionAt(vp, false);
        }
        math::vec3 centre = dwiSub(centre_, dwiSub(d, dragStart_));
        if (steering) {
            const float length = dwiLength(centre);
            if (length > 0.0f) {
                centre = dwiScale(centre, dragRadius_ / length);
            }
        }
        math::DewarpViewPlane trial;
        buildPlane(trial, centre);
        limitFieldOfView(trial);
        bool limited = false;
        math::vec3 constrained{0, 0, 0};
        if (constrain(trial, vp, steering, true, constrained, limited)) {
            applyCentre(constrained);
        }
        if (limited) {
            math::vec2 restart = vp;
            if (fromPanorama) {
                const math::DewarpMountMode m = mode();
                if ((m == math::DewarpMountMode::Ceiling && vp.y > 0.5f) ||
                    (m == math::DewarpMountMode::Floor && vp.y < 0.5f)) {
                    restart.x = 0.5f;
                } else if (m == math::DewarpMountMode::Wall) {
                    if (vp.x != 0.5f) {
                        restart.y = 0.5f;
                    }
                    if (vp.y != 0.5f) {
                        restart.x = 0.5f;
                    }
                }
            }
            startDrag(restart, steering, true);
        }
        return true;
    }
    case kViewEventTouchEnd:
    case kViewEventCancel:
        reportRegion(false);
        return false;
    case kViewEventMouse:
        if (event.action == kViewMouseWheel) {
            wheel(event, vp, steering);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool DewarpViewInstancePTZ::wheel(const VideoViewEvent& event, math::vec2 viewPoint, bool steering) {
    float factor = event.wheel > 0.0f ? kDwiWheelZoom : 1.0f / kDwiWheelZoom;
    if (event.fromPinch) {
        if (steering) {
            factor = event.wheel > 0.0f ? kDwiSteeredPinchZoom : 1.0f / kDwiSteeredPinchZoom;
        } else {
            const float zoomLength = dwiLength(centre_) / kDwiPinchDistanceScale;
            const float w = bounds_.width() * zoomLength;
            const float h = bounds_.height() * zoomLength;
            const float approach = event.wheel;
            const float sum = (h > 0.0f && w > 0.0f) ? (h + approach) / h + (w + approach) / w : 0.0f;
            if (!(sum > 0.0f)) {
                return false;
            }
            factor = 2.0f / sum;
        }
    }
    math::vec3 trialCentre{0, 0, 0};
    const math::DewarpMountMode m = mode();
    if (m == math::DewarpMountMode::Wall) {
        const math::vec3 d = dwiAdd(dwiVec(plane_.c), dwiAdd(dwiScale(dwiVec(plane_.r), viewPoint.x - 0.5f),
                                                             dwiScale(dwiVec(plane_.u), viewPoint.y - 0.5f)));
        trialCentre = dwiAdd(centre_, dwiScale(d, 1.0f - 1.0f / factor));
    } else {
        math::DewarpViewPlane scaled;
        buildPlane(scaled, dwiScale(centre_, factor));
        const math::vec3 before = dwiSphere(viewPoint, plane_, nullptr);
        const math::vec3 after = dwiSphere(viewPoint, scaled, nullptr);
        const math::vec3 middle = dwiSphere(kDwiViewCentre, scaled, nullptr);
        trialCentre =
            dwiCartesian({middle.x + (before.x - after.x), middle.y + (before.y - after.y), middle.z});
    }
    math::DewarpViewPlane trial;
    buildPlane(trial, trialCentre);
    // The point under the pointer must stay in the view.
    math::vec2 source{0, 0};
    math::dewarpViewPointToSource(viewPoint, plane_, lens_, job_.table, source);
    math::vec2 back{0, 0};
    const math::DewarpTable& inverse = lensData_ != nullptr ? lensData_->inverse : job_.table;
    if (!math::dewarpSourceToViewPoint(source, trial, lens_, inverse, back) || !(back.x > 0.0f) ||
        !(back.x < 1.0f) || !(back.y > 0.0f) || !(back.y < 1.0f)) {
        return false;
    }
    const float fov = math::dewarpPlaneFieldOfView(trial);
    if (!(fov >= minFieldOfView_ && fov <= maxFieldOfView_)) {
        return false;
    }
    math::vec3 constrained{0, 0, 0};
    bool limited = false;
    if (!constrain(trial, viewPoint, steering, true, constrained, limited)) {
        return false;
    }
    applyCentre(constrained);
    return true;
}

bool DewarpViewInstancePTZ::addShape(VideoViewDrawStyle* style, const VideoViewShape& shape) {
    math::vec2 points[16];
    VideoViewShape sampled = shape;
    if (shape.kind == kShapeRectangle && shape.count >= 2 && shape.points != nullptr) {
        const ViewRect rect{shape.points[0].x, shape.points[0].y, shape.points[1].x, shape.points[1].y};
        sampled.count = sampleRectOutline(points, 16, rect);
        sampled.kind = kShapePolygon;
        sampled.points = points;
    } else if (shape.kind == kShapePolyline && shape.count == 2 && shape.points != nullptr) {
        sampled.count = sampleLine(points, 8, shape.points[0], shape.points[1]);
        sampled.points = points;
    }
    return ViewInstance::addShape(style, sampled);
}

void DewarpViewInstancePTZ::viewToSource(const math::vec2* points, size_t count, math::vec2* out) const {
    for (size_t i = 0; i < count; ++i) {
        math::dewarpViewPointToSource(points[i], plane_, lens_, job_.table, out[i]);
    }
}

size_t DewarpViewInstancePTZ::sourceToView(const math::vec2* points, size_t count, math::vec2* out) const {
    if (lensData_ == nullptr) {
        return 0;
    }
    size_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        math::vec2 mapped{0, 0};
        if (math::dewarpSourceToViewPoint(points[i], plane_, lens_, lensData_->inverse, mapped)) {
            out[written++] = mapped;
        }
    }
    return written;
}

void DewarpViewInstancePTZ::beginDraw(gfx::ICanvas* canvas) {
    pushBoundsClip(canvas);
}

void DewarpViewInstancePTZ::endDraw(gfx::ICanvas* canvas) {
    popBoundsClip(canvas);
}

int DewarpViewInstancePTZ::draw(VideoViewDrawStyle* style, const VideoViewDrawParams& params) {
    drawCompositedPicture(style, params);
    return moving_ ? 1 : 0;
}

void DewarpViewInstancePTZ::getParameters(float out[3]) const {
    out[0] = centre_.x;
    out[1] = centre_.y;
    out[2] = centre_.z;
}

void DewarpViewInstancePTZ::setParameters(const float values[3]) {
    centre_ = {values[0], values[1], values[2]};
}

bool DewarpViewInstancePTZ::moveBy(float pan, float tilt, float zoom, bool requireMotion) {
    math::vec3 s = dwiSphere(kDwiViewCentre, plane_, nullptr);
    if (requireMotion && std::fabs(pan) + std::fabs(tilt) + std::fabs(zoom) <= kDwiNoMotion) {
        return false;
    }
    const float e = std::min(kDwiMoveStep * std::min(bounds_.width(), kDwiMoveEaseWidth), kDwiMoveEaseMost);
    float h = e > 0.0f ? std::min(1.0f - std::min(s.z, kDwiMoveEaseDistance) / e, 1.0f) : 1.0f;
    if (h < 0.0f) {
        h = 1.0f / (e * e);
    }
    pan = std::clamp(pan, -1.0f, 1.0f);
    tilt = std::clamp(tilt, -1.0f, 1.0f);
    float t = kDwiMoveStep * h * h;
    math::vec3 centre{0, 0, 0};
    if (mode() == math::DewarpMountMode::Wall) {
        math::vec3 d = centre_;
        math::dewarpNormalize(d);
        const float k = std::sqrt(std::max(kDwiMoveStep - t, 0.0f));
        d.x += pan * k;
        d.y += tilt * k;
        math::dewarpNormalize(d);
        centre = dwiScale(d, s.z + kDwiMoveStep * zoom);
    } else {
        s.z += kDwiMoveStep * zoom;
        if (mode() == math::DewarpMountMode::Floor) {
            t = -t;
        }
        s.x += pan * t;
        s.y += tilt * t;
        if (s.x < -kDwiPi) {
            s.x += 2.0f * kDwiPi;
        }
        centre = dwiCartesian(s);
    }
    math::DewarpViewPlane trial;
    buildPlane(trial, centre);
    limitFieldOfView(trial);
    math::vec3 constrained{0, 0, 0};
    bool limited = false;
    if (constrain(trial, kDwiViewCentre, false, true, constrained, limited)) {
        applyCentre(constrained);
    }
    return true;
}

void DewarpViewInstancePTZ::endMove() {
    reportRegion(false);
    moving_ = false;
}

bool DewarpViewInstancePTZ::setPosition(float pan, float tilt, float zoom) {
    zoom = std::clamp(zoom, 0.0f, 1.0f);
    const math::DewarpMountMode m = mode();
    if (m == math::DewarpMountMode::Ceiling && std::fabs(tilt) < kDwiOverheadMinTilt) {
        tilt = kDwiOverheadMinTilt;
    } else if (m == math::DewarpMountMode::Floor && std::fabs(tilt) < kDwiOverheadMinTilt) {
        tilt = -kDwiOverheadMinTilt;
    }
    const float fov = minFieldOfView_ + (maxFieldOfView_ - minFieldOfView_) * zoom;
    math::vec3 direction{0, 0, 0};
    if (m == math::DewarpMountMode::Wall) {
        const float elevation = kDwiHalfPi - tilt;
        direction = {std::sin(elevation) * fov * std::sin(pan), std::cos(elevation) * fov,
                     std::cos(pan) * std::sin(elevation) * fov};
    } else {
        const float sign = m == math::DewarpMountMode::Floor ? -1.0f : 1.0f;
        direction = dwiCartesian({sign * pan, sign * tilt, 1.0f});
    }
    math::DewarpViewPlane trial;
    buildPlane(trial, direction);
    math::dewarpSetPlaneFieldOfView(trial, fov);
    math::vec3 constrained{0, 0, 0};
    bool limited = false;
    if (!constrain(trial, kDwiViewCentre, false, false, constrained, limited)) {
        return false; // the plane stays as it was
    }
    applyCentre(constrained);
    return true;
}

bool DewarpViewInstancePTZ::getPosition(float& pan, float& tilt, float& zoom) const {
    const math::DewarpMountMode m = mode();
    if (m == math::DewarpMountMode::Wall) {
        math::vec3 c = centre_;
        math::dewarpNormalize(c);
        pan = std::atan2(c.x, c.z);
        tilt = kDwiHalfPi - std::acos(std::clamp(c.y, -1.0f, 1.0f));
    } else {
        const math::vec3 s = dwiSphere(kDwiViewCentre, plane_, nullptr);
        const float sign = m == math::DewarpMountMode::Floor ? -1.0f : 1.0f;
        pan = sign * s.x;
        tilt = sign * s.y;
    }
    zoom = (math::dewarpPlaneFieldOfView(plane_) - minFieldOfView_) / (maxFieldOfView_ - minFieldOfView_);
    return true;
}

bool DewarpViewInstancePTZ::getPositionRange(math::vec2& pan, math::vec2& tilt, math::vec2& zoom) const {
    if (job_.mountMode > static_cast<uint32_t>(math::DewarpMountMode::Floor)) {
        return false;
    }
    pan = {-kDwiPi, kDwiPi};
    tilt = {-kDwiHalfPi, kDwiHalfPi};
    zoom = {0, 1};
    return true;
}

void DewarpViewInstancePTZ::setLensData(const math::DewarpLensData* data) {
    lensData_ = data;
    if (data == nullptr) {
        return;
    }
    lens_ = data->lens;
    std::memcpy(job_.lens, &lens_, sizeof(job_.lens));
    job_.mountMode = static_cast<uint32_t>(data->mode);
    job_.table = data->forward;
    buildPlane(plane_, centre_);
    reportRegion(false);
}

void DewarpViewInstancePTZ::layoutChanged() {
    buildPlane(plane_, centre_);
    reportRegion(false);
    math::DewarpViewPlane limited = plane_;
    limitFieldOfView(limited);
    centre_ = dwiVec(limited.c);
    plane_ = limited;
}

void DewarpViewInstancePTZ::refreshRegion() {
    if (regionReporting_ && regionIndex_ >= 0) {
        buildPlane(plane_, centre_);
        reportRegion(true);
    }
}

void DewarpViewInstancePTZ::render(const DewarpFrameInfo& info) {
    placeJob(info, job_);
    job_.right = plane_.r;
    job_.up = plane_.u;
    job_.centre = plane_.c;
    if (compositing_ != nullptr) {
        compositing_->submitPTZJob(job_, renderRect_);
    }
}

} // namespace video
