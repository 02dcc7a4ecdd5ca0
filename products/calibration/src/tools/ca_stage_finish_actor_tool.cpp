#include "tools/ca_stage_finish_actor_tool.h"

#include "calibration/ca_convex_hull.h"
#include "ui/localized_strings.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Below this a ray runs along the ground and never meets it.
constexpr float kCaActorMinRise = 1.1754944e-38f;

} // namespace

void CaStageFinishActorStageTool::activate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    person_->setIdle(true);
    person_->setVisible(true);
}

void CaStageFinishActorStageTool::deactivate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    endDrag();
    person_->setVisible(false);
}

bool CaStageFinishActorStageTool::onPointerDown(CaCameraRenderView& view, const CaPointerEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!placePerson(view, event)) {
        return false;
    }
    person_->setIdle(false);
    dragging_ = true;
    return true;
}

void CaStageFinishActorStageTool::onPointerDrag(CaCameraRenderView& view, const CaPointerEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    placePerson(view, event);
}

void CaStageFinishActorStageTool::onPointerRelease(CaCameraRenderView&, const CaPointerEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    endDrag();
}

void CaStageFinishActorStageTool::onPointerCancel(CaCameraRenderView&, const CaPointerEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    endDrag();
}

void CaStageFinishActorStageTool::update(uint32_t elapsedMs) {
    KV_ASSERT_OWNER_THREAD(thread_);
    person_->advanceAnimation(elapsedMs);
}

void CaStageFinishActorStageTool::addUsageHints(CaUsageHints& hints, uint32_t mode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    CaUsageHint hint;
    hint.icon = mode == 1 ? 6 : 1;
    const int language = ui::getCurrentLanguage();
    hint.texts[0] = ui::localized(ui::TextId::ClickOrDrag, language);
    hint.texts[1] = ui::localized(ui::TextId::MovePersonAroundVerify, language);
    hints.add(hint);
}

void CaStageFinishActorStageTool::endDrag() {
    dragging_ = false;
    person_->setIdle(true);
}

bool CaStageFinishActorStageTool::groundPoint(const CaCameraRenderView& view, const CaPointerEvent& event,
                                              math::vec3* point) {
    math::vec3 o{};
    math::vec3 d{};
    if (!view.worldRay(event.x, event.y, &o, &d)) {
        return false;
    }
    const float plane = view.groundReferenceMode() == CaCameraRenderView::GroundBelowCamera
                            ? o.z - view.referenceHeight()
                            : 0.0f;
    if (!(std::fabs(d.z) >= kCaActorMinRise)) {
        return false;
    }
    const float t = (plane - o.z) / d.z;
    if (!(t >= 0.0f) || !std::isfinite(t)) {
        return false;
    }
    *point = {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
    return true;
}

void CaStageFinishActorStageTool::addVerificationPosition(CaKernelParameterSnapshot& verification,
                                                          const math::vec3& point) {
    // The hull carries each position's height with it.
    CaConvexHull hull;
    hull.count = std::min(verification.positionCount, kCaVerificationCapacity);
    for (uint32_t i = 0; i < hull.count; ++i) {
        const CaVerificationPosition& p = verification.positions[i];
        hull.points[i] = {p.x, p.y, std::bit_cast<uint32_t>(p.z)};
    }
    CaConvexHull::addPoint(hull, {point.x, point.y, std::bit_cast<uint32_t>(point.z)});
    for (uint32_t i = 0; i < hull.count; ++i) {
        verification.positions[i] = {hull.points[i].x, hull.points[i].y,
                                     std::bit_cast<float>(hull.points[i].value)};
    }
    verification.positionCount = hull.count;
}

bool CaStageFinishActorStageTool::placePerson(CaCameraRenderView& view, const CaPointerEvent& event) {
    math::vec3 point{};
    if (!groundPoint(view, event, &point)) {
        return false;
    }
    if (verification_ != nullptr) {
        addVerificationPosition(*verification_, point);
    }
    person_->moveTo(point);
    hasPlace_ = true;
    place_ = point;
    return true;
}
