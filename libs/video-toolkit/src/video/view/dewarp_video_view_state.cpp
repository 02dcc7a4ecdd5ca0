#include "video/view/dewarp_video_view_state.h"

#include "video/session/video_manager.h"

#include <algorithm>
#include <cmath>

namespace video {
namespace {

constexpr float kDwsQuarterPi = 0.7853982f;
constexpr float kDwsEighthPi = 0.3926991f;
constexpr uint32_t kDwsTargetStep = 64;
// The compositing target stays below this size in each direction (pixels).
constexpr float kDwsTargetLimit = 65536.0f;
// With the mount chosen from the lens: a lens radius above this is a wall camera's, any other a ceiling
// camera's.
constexpr float kDwsWallLensRadius = 0.6f;

uint32_t dwsRoundUp(uint32_t side) {
    return (side + kDwsTargetStep - 1) / kDwsTargetStep * kDwsTargetStep;
}

void dwsFullRegion(IVideo* video) {
    if (video != nullptr) {
        RegionOfInterest region;
        region.values[0] = 0.5f;
        region.values[1] = 0.5f;
        region.values[2] = 1;
        region.values[3] = 1;
        video->setRegionOfInterest(region, true, 0);
    }
}

DewarpLayoutEntry dwsEntry(uint16_t kind, uint8_t column, uint8_t row, uint8_t columnSpan, uint8_t rowSpan,
                           float a, float b, float c) {
    DewarpLayoutEntry entry;
    entry.kind = kind;
    entry.column = column;
    entry.row = row;
    entry.columnSpan = columnSpan;
    entry.rowSpan = rowSpan;
    entry.parameters[0] = a;
    entry.parameters[1] = b;
    entry.parameters[2] = c;
    return entry;
}

} // namespace

// --- compositing ----------------------------------------------------------------------------------------

DewarpVideoViewStateCompositingDefault::~DewarpVideoViewStateCompositingDefault() {
    releaseTarget();
}

void DewarpVideoViewStateCompositingDefault::setProcessors(gfx::ImageProcessing* processing,
                                                           gfx::ImageProcessingDewarp* dewarp) {
    processing_ = processing;
    dewarp_ = dewarp;
}

void DewarpVideoViewStateCompositingDefault::releaseTarget() {
    if (target_ != nullptr && processing_ != nullptr) {
        processing_->destroyRenderTarget(target_);
    }
    target_ = nullptr;
    if (image_.valid() && images_ != nullptr) {
        images_->destroyTargetImage(image_);
    }
    image_ = {};
    width_ = 0;
    height_ = 0;
}

ViewRect DewarpVideoViewStateCompositingDefault::targetSize() const {
    return {0, 0, static_cast<float>(width_), static_cast<float>(height_)};
}

void DewarpVideoViewStateCompositingDefault::ensureTarget(math::vec2 size, float scale) {
    const float w = size.x * scale;
    const float h = size.y * scale;
    if (!(w > 0.0f && h > 0.0f) || !(w < kDwsTargetLimit && h < kDwsTargetLimit)) {
        return;
    }
    const uint32_t wantedW = std::max(kDwsTargetStep, static_cast<uint32_t>(std::ceil(w)));
    const uint32_t wantedH = std::max(kDwsTargetStep, static_cast<uint32_t>(std::ceil(h)));
    if (width_ > 0 && width_ >= wantedW && wantedW > width_ / 2 && height_ >= wantedH &&
        wantedH > height_ / 2) {
        return;
    }
    releaseTarget();
    width_ = dwsRoundUp(wantedW);
    height_ = dwsRoundUp(wantedH);
    if (images_ != nullptr) {
        image_ = images_->createTargetImage(width_, height_);
    }
    if (processing_ != nullptr && image_.valid()) {
        target_ = processing_->createRenderTarget(image_, gfx::kImageProcessingTargetClear);
    }
}

void DewarpVideoViewStateCompositingDefault::queue(gfx::ImageProcessingJobId job,
                                                   const ViewRect& destination) {
    if (job == gfx::kImageProcessingNoJob) {
        return;
    }
    const gfx::ImageProcessingRect rect{
        static_cast<int32_t>(destination.left), static_cast<int32_t>(destination.top),
        static_cast<int32_t>(destination.right), static_cast<int32_t>(destination.bottom)};
    processing_->queueJob(job, target_, rect, 0);
    ++jobsSubmitted_;
}

void DewarpVideoViewStateCompositingDefault::submitPanoramaJob(const gfx::DewarpPanoramaParams& job,
                                                               const ViewRect& destination) {
    if (processing_ == nullptr || dewarp_ == nullptr || target_ == nullptr) {
        return;
    }
    gfx::ImageProcessingJobId id = gfx::kImageProcessingNoJob;
    dewarp_->createPanoramaJob(id, job);
    queue(id, destination);
}

void DewarpVideoViewStateCompositingDefault::submitPTZJob(const gfx::DewarpVirtualPTZParams& job,
                                                          const ViewRect& destination) {
    if (processing_ == nullptr || dewarp_ == nullptr || target_ == nullptr) {
        return;
    }
    gfx::ImageProcessingJobId id = gfx::kImageProcessingNoJob;
    dewarp_->createVirtualPTZJob(id, job);
    queue(id, destination);
}

// --- factory ------------------------------------------------------------------------------------------

ViewInstance* DewarpViewInstanceFactory::create(const ViewInstanceDescriptor& descriptor,
                                                const ViewInstanceData* data) {
    ViewInstance* instance = nullptr;
    switch (descriptor.kind) {
    case kDewarpInstancePTZ:
        instance = new DewarpViewInstancePTZ(descriptor, compositing_);
        break;
    case kDewarpInstancePanorama:
        instance = new DewarpViewInstancePanorama(descriptor, compositing_);
        break;
    case kDewarpInstanceOriginal:
        instance = new DewarpViewInstanceOriginal(descriptor, compositing_);
        break;
    default:
        return nullptr;
    }
    if (data != nullptr) {
        instance->setData(data);
    }
    return instance;
}

void DewarpViewInstanceFactory::destroy(ViewInstance* instance) {
    delete instance;
}

// --- layouts ------------------------------------------------------------------------------------------

bool buildLayout(uint32_t preset, uint8_t mount, DewarpLayout& out) {
    if (preset >= kDewarpLayoutPresetCount) {
        return false;
    }
    out = DewarpLayout{};
    out.mount = mount;
    auto& e = out.entries;
    switch (preset) {
    case 0:
        e.push_back(dwsEntry(kDewarpLayoutOriginal, 0, 0, 1, 1, 0, 0, 0));
        break;
    case 1:
        e.push_back(dwsEntry(kDewarpLayoutPTZ, 0, 0, 1, 1, 0, 0.25f, 1));
        break;
    case 2:
        e.push_back(dwsEntry(kDewarpLayoutPTZ, 0, 0, 1, 1, -0.45f, 0.45f, kDwsEighthPi));
        e.push_back(dwsEntry(kDewarpLayoutPTZ, 1, 0, 1, 1, 0.45f, 0.45f, kDwsEighthPi));
        e.push_back(dwsEntry(kDewarpLayoutPTZ, 0, 1, 1, 1, -0.45f, -0.45f, kDwsEighthPi));
        e.push_back(dwsEntry(kDewarpLayoutPTZ, 1, 1, 1, 1, 0.45f, -0.45f, kDwsEighthPi));
        break;
    case 3:
        e.push_back(dwsEntry(kDewarpLayoutPanorama, 0, 0, 1, 1, 0, 1, 1));
        break;
    case 4:
        e.push_back(dwsEntry(kDewarpLayoutPanorama, 0, 0, 1, 1, 0.25f, 0.5f, 0.5f));
        e.push_back(dwsEntry(kDewarpLayoutPanorama, 0, 1, 1, 1, 0.75f, 0.5f, 0.5f));
        break;
    case 5:
        e.push_back(dwsEntry(kDewarpLayoutPanorama, 0, 0, 1, 1, 0, 1, 1));
        e.push_back(dwsEntry(kDewarpLayoutPanorama, 1, 0, 1, 1, 0.5f, 1, 1));
        break;
    case 6:
        e.push_back(dwsEntry(kDewarpLayoutPanorama, 0, 0, 4, 1, 1, 1, 1));
        e.push_back(dwsEntry(kDewarpLayoutPTZ, 0, 1, 2, 2, -0.45f, 0, kDwsQuarterPi));
        e.push_back(dwsEntry(kDewarpLayoutPTZ, 2, 1, 2, 2, 0.45f, 0, kDwsQuarterPi));
        break;
    default:
        e.push_back(dwsEntry(kDewarpLayoutOriginal, 0, 0, 2, 2, 1, 1, 1));
        e.push_back(dwsEntry(kDewarpLayoutPanorama, 2, 0, 1, 1, 1, 1, 1));
        e.push_back(dwsEntry(kDewarpLayoutPTZ, 2, 1, 1, 1, 1, 1, 1));
        out.flags = kDewarpLayoutEdit;
        break;
    }
    return true;
}

// --- state --------------------------------------------------------------------------------------------

DewarpVideoViewState::DewarpVideoViewState(DewarpVideoViewStateCompositing* compositing)
    : compositing_(compositing != nullptr ? compositing : &builtIn_), factory_(compositing_),
      instances_(&factory_) {
    lensData_.mode = math::DewarpMountMode::Ceiling;
    math::dewarpInitLens(lensData_.lens, 1.0f);
    math::dewarpResetLensRotation(lensData_.lens);
    math::dewarpBuildIdealTables(lensData_);
    reset();
}

DewarpVideoViewState::~DewarpVideoViewState() {
    if (control() != nullptr && control()->instanceSet() == &instances_) {
        control()->setViewInstances(nullptr);
    }
    instances_.clear();
}

DewarpViewInstance* DewarpVideoViewState::instanceAt(size_t index) const {
    if (index >= instances_.size()) {
        return nullptr;
    }
    return static_cast<DewarpViewInstance*>(instances_.at(index));
}

void DewarpVideoViewState::giveLensData() {
    for (size_t i = 0; i < instances_.size(); ++i) {
        instanceAt(i)->setLensData(&lensData_);
    }
}

void DewarpVideoViewState::reset() {
    KV_ASSERT_OWNER_THREAD(thread_);
    resetJoystick();
    current_ = nullptr;
    dwsFullRegion(video());
}

bool DewarpVideoViewState::setLayout(uint32_t preset) {
    KV_ASSERT_OWNER_THREAD(thread_);
    DewarpLayout layout;
    const uint8_t mount = autoMount_ ? kDewarpMountAuto : static_cast<uint8_t>(lensData_.mode);
    if (!buildLayout(preset, mount, layout)) {
        return false;
    }
    applyLayout(layout, false);
    return true;
}

void DewarpVideoViewState::applyLayout(const DewarpLayout& layout, bool applyLens) {
    KV_ASSERT_OWNER_THREAD(thread_);
    current_ = nullptr;
    instances_.clear();
    dwsFullRegion(video());
    uint32_t ptzViews = 0;
    uint32_t panoramas = 0;
    for (const DewarpLayoutEntry& entry : layout.entries) {
        ViewInstanceDescriptor descriptor;
        descriptor.kind = entry.kind == kDewarpLayoutPTZ        ? kDewarpInstancePTZ
                          : entry.kind == kDewarpLayoutPanorama ? kDewarpInstancePanorama
                                                                : kDewarpInstanceOriginal;
        descriptor.column = entry.column;
        descriptor.row = entry.row;
        descriptor.columnSpan = entry.columnSpan;
        descriptor.rowSpan = entry.rowSpan;
        auto* instance = static_cast<DewarpViewInstance*>(instances_.createInstance(descriptor));
        if (descriptor.kind == kDewarpInstanceOriginal) {
            static_cast<DewarpViewInstanceOriginal*>(instance)->setState(this);
        }
        instance->setParameters(entry.parameters);
        ptzViews += descriptor.kind == kDewarpInstancePTZ ? 1 : 0;
        panoramas += descriptor.kind == kDewarpInstancePanorama ? 1 : 0;
    }
    if (applyLens) {
        if ((layout.flags & kDewarpLayoutHasLens) != 0) {
            lensData_.lens = layout.lens;
            math::dewarpBuildIdealTables(lensData_);
        }
        if (layout.mount == kDewarpMountAuto) {
            autoMount_ = true;
            lensData_.mode = lensData_.lens.radius > kDwsWallLensRadius ? math::DewarpMountMode::Wall
                                                                        : math::DewarpMountMode::Ceiling;
            orientation_ = {kNoOrientation, kNoOrientation, kNoOrientation};
        } else {
            autoMount_ = false;
            lensData_.mode = layout.mount == 0   ? math::DewarpMountMode::Wall
                             : layout.mount == 2 ? math::DewarpMountMode::Floor
                                                 : math::DewarpMountMode::Ceiling;
            orientation_ = {0, 0, 0};
            math::dewarpResetLensRotation(lensData_.lens);
        }
    }
    editFlag_ = (layout.flags & kDewarpLayoutEdit) != 0;
    regionCount_ = 0;
    for (size_t i = 0; i < instances_.size(); ++i) {
        DewarpViewInstance* instance = instanceAt(i);
        if (instance->kind() == kDewarpInstanceOriginal) {
            instance->setRegionIndex(-1);
        } else {
            instance->setRegionIndex(static_cast<int32_t>(regionCount_++));
        }
        instance->setRegionReporting(false);
        if (instance->kind() == kDewarpInstancePanorama) {
            static_cast<DewarpViewInstancePanorama*>(instance)->setPanoramaOnly(ptzViews == 0 &&
                                                                                panoramas > 0);
        }
        instance->setLensData(&lensData_);
        instance->setOverlay(editFlag_);
    }
    if (control() != nullptr) {
        control()->setViewInstances(&instances_); // lays the instances out and calls attach
    } else {
        instancesArrived();
    }
}

void DewarpVideoViewState::attach(ViewInstanceSet* set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    VideoViewRelativeJoystickControlState::attach(set);
    if (set == &instances_) {
        instancesArrived();
    }
}

void DewarpVideoViewState::instancesArrived() {
    hasPTZ_ = false;
    for (size_t i = 0; i < instances_.size(); ++i) {
        hasPTZ_ = hasPTZ_ || instanceAt(i)->kind() == kDewarpInstancePTZ;
    }
    current_ = nullptr;
    IVideo* v = video();
    if (v == nullptr) {
        return;
    }
    const bool accepted = v->setTileCount(regionCount_);
    if (accepted || regionCount_ == 1) {
        for (size_t i = 0; i < instances_.size(); ++i) {
            instanceAt(i)->setVideo(v);
            instanceAt(i)->setRegionReporting(true);
        }
    }
}

// The filter (the host's pinch recogniser) sees every pointer event here, also those that a layer above
// takes, so that it always knows where the fingers are; handleEvent then answers with its verdict.
void DewarpVideoViewState::observeEvent(VideoViewEvent& event, ViewInstanceSet* set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    VideoViewRelativeJoystickControlState::observeEvent(event, set);
    observedEvent_ = nullptr;
    if (!event.hasPoint() || (event.kind == kViewEventMouse && event.action == kViewMouseWheel) ||
        !eventFilter_) {
        return;
    }
    observedTaken_ = eventFilter_(event);
    observedEvent_ = &event;
}

bool DewarpVideoViewState::handleEvent(VideoViewEvent& event, ViewInstanceSet* set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const bool observed = observedEvent_ == &event;
    observedEvent_ = nullptr;
    if (!event.hasPoint()) {
        return false;
    }
    if (event.kind == kViewEventMouse && event.action == kViewMouseWheel) {
        return false; // the view control gives wheel steps to the instance under the pointer
    }
    if (observed ? observedTaken_ : (eventFilter_ && eventFilter_(event))) {
        return true;
    }
    if (!hasPTZ_) {
        return false;
    }
    const VideoViewPointer& pointer = event.pointers[0];
    const bool release = event.kind == kViewEventTouchEnd || event.kind == kViewEventCancel;
    const bool inside = release || (joystickShown_ && joystickRect_.contains(pointer.x, pointer.y));
    const bool mousePress = event.deviceKind == kViewDeviceMouse;
    if (!inside && !mousePress) {
        return false;
    }
    if (event.kind == kViewEventTouchBegin) {
        if (!(inside && current_ != nullptr)) {
            current_ = nullptr;
            for (size_t i = 0; i < instances_.size(); ++i) {
                DewarpViewInstance* instance = instanceAt(i);
                if (instance->kind() == kDewarpInstancePTZ &&
                    instance->getBounds().contains(pointer.x, pointer.y)) {
                    current_ = static_cast<DewarpViewInstancePTZ*>(instance);
                    if (control() != nullptr) {
                        control()->setActiveInstance(current_);
                    }
                    break;
                }
            }
            if (current_ == nullptr) {
                return inside && !release;
            }
        }
    }
    if (current_ == nullptr) {
        return false;
    }
    return VideoViewRelativeJoystickControlState::handleEvent(event, set);
}

int DewarpVideoViewState::draw(gfx::ICanvas* canvas, const VideoViewDrawInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const int result = hasPTZ_ ? VideoViewRelativeJoystickControlState::draw(canvas, info) : 0;
    drawRegionFrame(info);
    return result;
}

// While the active view's outline shows, a frame of the lens's aspect in the middle of the view, drawn in
// the outline's colours. An outline of more points than the control makes is not one of its own: ignored.
bool DewarpVideoViewState::drawRegionFrame(const VideoViewDrawInfo& info) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const VideoViewShape* outline = info.highlight;
    if (outline == nullptr || info.drawStyle == nullptr || outline->count == 0 ||
        outline->count > VideoViewControl::VERTEX_NUM) {
        return false;
    }
    const ViewRect frame = regionFrame(info.viewRect, lensData_.lens.aspect);
    if (frame.isEmpty()) {
        return false;
    }
    math::vec2 corners[2] = {{frame.left, frame.top}, {frame.right, frame.bottom}};
    VideoViewShape shape = *outline;
    shape.kind = kShapeRectangle;
    shape.count = 2;
    shape.points = corners;
    shape.markerStep = 0;
    return info.drawStyle->drawShapes(&shape, 1, 3) == 1;
}

ViewRect DewarpVideoViewState::regionFrame(const ViewRect& view, float lensAspect) {
    const float margin = 0.33f * std::min(view.width(), view.height());
    const ViewRect inner{view.left + margin, view.top + margin, view.right - margin, view.bottom - margin};
    if (inner.isEmpty() || !(lensAspect > 0.0f)) {
        return inner;
    }
    float w = inner.width();
    float h = w / lensAspect;
    if (h > inner.height()) {
        h = inner.height();
        w = h * lensAspect;
    }
    const float cx = (inner.left + inner.right) * 0.5f;
    const float cy = (inner.top + inner.bottom) * 0.5f;
    return {cx - w * 0.5f, cy - h * 0.5f, cx + w * 0.5f, cy + h * 0.5f};
}

void DewarpVideoViewState::setViewSize(math::vec2 size) {
    KV_ASSERT_OWNER_THREAD(thread_);
    viewSize_ = size;
    VideoViewRelativeJoystickControlState::setViewSize(size);
    giveLensData();
}

void DewarpVideoViewState::prepareRender(math::vec2 viewSize, const VideoViewDrawParams& params) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (enabled()) {
        compositing_->ensureTarget(viewSize, params.uiScale);
    }
}

void DewarpVideoViewState::onPressed() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (current_ != nullptr) {
        current_->beginMove();
    }
}

void DewarpVideoViewState::sendMove(float panSpeed, float tiltSpeed, float zoomSpeed, bool skipRepeats) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (current_ != nullptr) {
        current_->moveBy(panSpeed, tiltSpeed, zoomSpeed, skipRepeats);
    }
}

void DewarpVideoViewState::onReleased() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (current_ != nullptr) {
        current_->endMove();
    }
}

bool DewarpVideoViewState::setPositionAt(size_t index, float pan, float tilt, float zoom) {
    KV_ASSERT_OWNER_THREAD(thread_);
    DewarpViewInstance* instance = instanceAt(index);
    return instance != nullptr && instance->setPosition(pan, tilt, zoom);
}

bool DewarpVideoViewState::getPositionAt(size_t index, float& pan, float& tilt, float& zoom) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    DewarpViewInstance* instance = instanceAt(index);
    return instance != nullptr && instance->getPosition(pan, tilt, zoom);
}

bool DewarpVideoViewState::getPositionRangeAt(size_t index, math::vec2& pan, math::vec2& tilt,
                                              math::vec2& zoom) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    DewarpViewInstance* instance = instanceAt(index);
    return instance != nullptr && instance->getPositionRange(pan, tilt, zoom);
}

bool DewarpVideoViewState::moveInstanceBy(size_t index, float pan, float tilt, float zoom) {
    KV_ASSERT_OWNER_THREAD(thread_);
    DewarpViewInstance* instance = instanceAt(index);
    if (instance == nullptr) {
        return false;
    }
    instance->beginMove();
    const bool moved = instance->moveBy(pan, tilt, zoom, false);
    instance->endMove();
    return moved;
}

void DewarpVideoViewState::setRenderServices(void* host, gfx::ImageProcessing* processing,
                                             gfx::ImageProcessingDewarp* dewarp) {
    KV_ASSERT_OWNER_THREAD(thread_);
    compositing_->setProcessors(processing, dewarp);
    host_ = host;
}

void DewarpVideoViewState::setEditFlag(bool on) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (on == editFlag_) {
        return;
    }
    editFlag_ = on;
    for (size_t i = 0; i < instances_.size(); ++i) {
        instanceAt(i)->setOverlay(on);
    }
}

void DewarpVideoViewState::applyLensDescription(const math::DewarpLensDescription& description,
                                                float frameAspect, bool apply) {
    KV_ASSERT_OWNER_THREAD(thread_);
    math::dewarpApplyLensDescription(lensData_, description, frameAspect);
    if (autoMount_ && apply) {
        lensData_.mode = lensData_.lens.radius > kDwsWallLensRadius ? math::DewarpMountMode::Wall
                                                                    : math::DewarpMountMode::Ceiling;
    }
    giveLensData();
}

bool DewarpVideoViewState::applyOrientation(const math::vec3& angles) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!autoMount_) {
        return false;
    }
    if (angles.x == orientation_.x && angles.y == orientation_.y && angles.z == orientation_.z) {
        return false;
    }
    orientation_ = angles;
    const math::DewarpMountMode mode = math::dewarpMountModeFromOrientation(angles);
    const bool changed = mode != lensData_.mode;
    lensData_.mode = mode;
    giveLensData();
    return changed;
}

void DewarpVideoViewState::resetLens() {
    KV_ASSERT_OWNER_THREAD(thread_);
    math::dewarpInitLens(lensData_.lens, 1.0f);
    orientation_ = {kNoOrientation, kNoOrientation, kNoOrientation};
    math::dewarpResetLensRotation(lensData_.lens);
    lensData_.mode = math::DewarpMountMode::Ceiling;
    autoMount_ = true;
    math::dewarpBuildIdealTables(lensData_);
}

void DewarpVideoViewState::setLensGeometry(const math::DewarpLens& lens, bool tablesChanged) {
    KV_ASSERT_OWNER_THREAD(thread_);
    lensData_.lens = lens;
    if (tablesChanged) {
        math::dewarpBuildIdealTables(lensData_);
    }
    giveLensData();
}

void DewarpVideoViewState::render(const DewarpFrameInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!enabled()) {
        return;
    }
    for (size_t i = 0; i < instances_.size(); ++i) {
        instanceAt(i)->render(info);
    }
}

} // namespace video
