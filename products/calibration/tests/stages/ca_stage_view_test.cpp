// The stages' work kept in a project view: what each stage stores comes back when the view is set again,
// the document's scenario codes map to the kernel's viewing kinds, and damaged or oversized views are taken
// in without overrunning a stage.

#include "project/ca_project_data.h"
#include "stages/ca_stage_finish.h"
#include "stages/ca_stage_perspective.h"
#include "stages/ca_stage_rectification.h"
#include "stages/ca_stage_scenario.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct StageViewSet {
    StageViewSet()
        : scenario(CaStageScenario::create(utils::defaultHeap(), {})),
          rectification(CaStageRectification::create(utils::defaultHeap(), {})),
          perspective(CaStagePerspective::create(utils::defaultHeap())),
          finish(CaStageFinish::create(utils::defaultHeap(), {})) {}
    ~StageViewSet() {
        CaStageCommon::destroy(scenario);
        CaStageCommon::destroy(rectification);
        CaStageCommon::destroy(perspective);
        CaStageCommon::destroy(finish);
    }
    void setView(CaProjectView* view) {
        for (CaStageCommon* stage : all()) {
            stage->setView(nullptr, nullptr, view);
        }
    }
    void storeView(CaProjectView* view) {
        for (CaStageCommon* stage : all()) {
            stage->storeView(nullptr, nullptr, view);
        }
    }
    std::array<CaStageCommon*, 4> all() const { return {scenario, rectification, perspective, finish}; }

    CaStageScenario* scenario;
    CaStageRectification* rectification;
    CaStagePerspective* perspective;
    CaStageFinish* finish;
};

CaLineElement stageViewLine(float x, float length, uint64_t id) {
    CaLineElement line;
    line.x0 = x;
    line.y0 = 0.8f;
    line.x1 = x + 0.1f;
    line.y1 = 0.7f;
    line.length = length;
    line.elementId = id;
    return line;
}

TEST(CaStageViewTest, WorkStoredInAViewComesBack) {
    StageViewSet stages;
    CaProjectView view;
    initProjectView(&view);
    view.vertical_lines_b.push_back(stageViewLine(0.5f, 2.5f, 0));
    view.pose.kind = CaProjectViewPose::KindReference;
    view.pose.orientation[0] = 0.25f;
    view.pose.orientation[1] = -0.5f;
    view.pose.orientation[2] = 6.0f;
    stages.setView(&view);
    EXPECT_EQ(stages.perspective->state().reference.valid, 1) << "the view's recorded head position";
    EXPECT_FLOAT_EQ(stages.perspective->state().reference.headAngle2, -0.5f);

    stages.scenario->chooseScenario({static_cast<uint32_t>(CaViewingKind::BirdsEye), kCaRangeNear, 4});
    stages.scenario->setKnownValues({2, 4.5f}, {1, 0}, {2, -0.3f});
    CaPolyline polyline;
    polyline.pointCount = 3;
    polyline.points[0] = {0.1f, 0.2f};
    polyline.points[1] = {0.3f, 0.25f};
    polyline.points[2] = {0.6f, 0.27f};
    polyline.elementId = 7;
    ASSERT_TRUE(stages.rectification->addPolyline(polyline, 1280, 960));
    stages.rectification->setKnownDistortion({2, -0.12f, 0});
    CaElementSet elements;
    elements.groundLines[0] = stageViewLine(0.1f, 3.0f, 11);
    elements.groundLines[1] = stageViewLine(0.4f, 5.0f, 12);
    elements.groundLineCount = 2;
    elements.verticalLines[0] = stageViewLine(0.7f, 1.8f, 13);
    elements.verticalLineCount = 1;
    elements.angles[0] = {0.1f, 0.9f, 0.2f, 0.8f, 0.3f, 0.9f, 1.5707964f, 0, 14};
    elements.angleCount = 1;
    stages.perspective->setElements(elements);
    stages.perspective->setKnownHeight({2, 4.0f});
    stages.storeView(&view);

    EXPECT_EQ(view.scenario, 1u) << "bird's eye";
    EXPECT_EQ(view.scenario_range, kCaRangeNear);
    EXPECT_EQ(view.scenario_option, 4u);
    EXPECT_EQ(view.focal_length, (CaKnownParam{2, 4.5f}));
    EXPECT_EQ(view.roll, (CaKnownParam{1, 0}));
    EXPECT_EQ(view.tilt, (CaKnownParam{2, -0.3f}));
    ASSERT_EQ(view.distortion_lines.size(), 1u);
    EXPECT_EQ(view.distortion_mode, (CaKnownParam{2, -0.12f}));
    ASSERT_EQ(view.ground_lines.size(), 2u);
    ASSERT_EQ(view.vertical_lines.size(), 1u);
    ASSERT_EQ(view.angles.size(), 1u);
    EXPECT_EQ(view.height, (CaKnownParam{2, 4.0f}));
    EXPECT_EQ(view.vertical_lines_b.size(), 1u) << "elements no stage holds stay in the view";

    // Another view in between, then this one again.
    const CaProjectView stored = view;
    CaProjectView other;
    initProjectView(&other);
    stages.setView(&other);
    EXPECT_EQ(stages.perspective->state().elements.groundLineCount, 0u);
    EXPECT_EQ(stages.scenario->state().scenario.viewingKind, 0u);
    stages.setView(&view);
    const CaStageScenario::State& scenario = stages.scenario->state();
    EXPECT_EQ(scenario.scenario.viewingKind, static_cast<uint32_t>(CaViewingKind::BirdsEye));
    EXPECT_EQ(scenario.scenario.range, kCaRangeNear);
    EXPECT_EQ(scenario.scenario.extra, 4u);
    EXPECT_FLOAT_EQ(scenario.focalLength.value, 4.5f);
    EXPECT_EQ(scenario.roll.mode, 1u);
    EXPECT_FLOAT_EQ(scenario.tilt.value, -0.3f);
    const CaStageRectification::State& rectification = stages.rectification->state();
    ASSERT_EQ(rectification.polylines.lineCount, 1u);
    EXPECT_EQ(rectification.polylines.lines[0].pointCount, 3u);
    EXPECT_FLOAT_EQ(rectification.polylines.lines[0].points[2].x, 0.6f);
    EXPECT_EQ(rectification.distortion.mode, 2u);
    EXPECT_FLOAT_EQ(rectification.distortion.k1, -0.12f);
    const CaElementSet& restored = stages.perspective->state().elements;
    ASSERT_EQ(restored.groundLineCount, 2u);
    EXPECT_FLOAT_EQ(restored.groundLines[1].length, 5.0f);
    EXPECT_EQ(restored.groundLines[1].elementId, 0u) << "element ids are not kept";
    ASSERT_EQ(restored.verticalLineCount, 1u);
    EXPECT_FLOAT_EQ(restored.verticalLines[0].x0, 0.7f);
    ASSERT_EQ(restored.angleCount, 1u);
    EXPECT_FLOAT_EQ(restored.angles[0].y2, 0.9f);
    EXPECT_FLOAT_EQ(stages.perspective->state().height.value, 4.0f);

    // Storing what was set changes nothing.
    stages.storeView(&view);
    EXPECT_EQ(view.scenario, stored.scenario);
    EXPECT_EQ(view.focal_length, stored.focal_length);
    EXPECT_EQ(view.distortion_mode, stored.distortion_mode);
    EXPECT_EQ(view.ground_lines.size(), stored.ground_lines.size());
    EXPECT_EQ(view.height, stored.height);
}

TEST(CaStageViewTest, ScenarioCodesOfTheDocument) {
    struct Case {
        uint32_t document;
        CaViewingKind kind;
        uint32_t storedAgain;
    };
    const Case cases[] = {
        {0, CaViewingKind::Perspective, 0},
        {1, CaViewingKind::BirdsEye, 1},
        {CaProjectView::ScenarioNotChosen, CaViewingKind::None, CaProjectView::ScenarioNotChosen},
        {2, CaViewingKind::None, CaProjectView::ScenarioNotChosen}, // unknown code: not chosen
    };
    StageViewSet stages;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        CaProjectView view;
        initProjectView(&view);
        view.scenario = c.document;
        stages.setView(&view);
        EXPECT_EQ(stages.scenario->state().scenario.viewingKind, static_cast<uint32_t>(c.kind));
        stages.storeView(&view);
        EXPECT_EQ(view.scenario, c.storedAgain);
    }
}

TEST(CaStageViewTest, DamagedOrOversizedViewsAreTakenInBounded) {
    StageViewSet stages;
    CaProjectView view;
    initProjectView(&view);
    view.scenario = 0;
    view.scenario_range = 9;
    view.scenario_option = 70;
    CaPolyline polyline;
    polyline.pointCount = 5000;
    view.distortion_lines.assign(kCaPolylineCapacity + 3, polyline);
    view.ground_lines.assign(kCaElementCapacity * 4, stageViewLine(0.2f, 1.0f, 0));
    view.angles.assign(kCaElementCapacity + 1, CaAngleElement{});
    view.verification.positionCount = kCaVerificationCapacity + 100;
    stages.setView(&view);

    EXPECT_EQ(stages.scenario->state().scenario.range, 0u);
    EXPECT_EQ(stages.scenario->state().scenario.extra, 0u);
    const CaPolylineSet& lines = stages.rectification->state().polylines;
    EXPECT_EQ(lines.lineCount, kCaPolylineCapacity);
    EXPECT_EQ(lines.lines[0].pointCount, kCaPolylinePointCapacity);
    EXPECT_EQ(stages.perspective->state().elements.groundLineCount, kCaElementCapacity);
    EXPECT_EQ(stages.perspective->state().elements.angleCount, kCaElementCapacity);
    EXPECT_EQ(stages.finish->verification().positionCount, kCaVerificationCapacity);

    // No view: a fresh start.
    stages.setView(nullptr);
    EXPECT_EQ(stages.rectification->state().polylines.lineCount, 0u);
    EXPECT_EQ(stages.perspective->state().elements.groundLineCount, 0u);
    EXPECT_EQ(stages.finish->verification().positionCount, 0u);
}

} // namespace
