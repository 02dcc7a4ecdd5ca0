#include "tools/ca_stage_finish_actor_tool.h"

#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A camera 6 m above the ground looking along +y over a 200 x 200 view: rows above 100 look at the sky, row
// 100 along the horizon, rows below it at the ground.
class CaActorTestView final : public CaCameraRenderView {
public:
    bool worldRay(int32_t x, int32_t y, math::vec3* origin, math::vec3* direction) const override {
        if (!hasCamera) {
            return false;
        }
        *origin = {0, 0, 6};
        *direction = {(x - 100) / 100.0f, 1.0f, -(y - 100) / 100.0f};
        return true;
    }
    uint32_t groundReferenceMode() const override { return mode; }
    float referenceHeight() const override { return 2.0f; }

    bool hasCamera = true;
    uint32_t mode = GroundAtZero;
};

class CaActorTestPerson final : public CaActorPerson {
public:
    void setVisible(bool v) override { visible = v; }
    void setIdle(bool i) override { idle = i; }
    void moveTo(const math::vec3& p) override { places.push_back(p); }
    void advanceAnimation(uint32_t ms) override { animated += ms; }

    bool visible = false;
    bool idle = false;
    std::vector<math::vec3> places;
    uint32_t animated = 0;
};

TEST(CaStageFinishActorStageTool, PlacesThePersonOnTheGroundAndRecordsPositions) {
    CaActorTestView view;
    CaActorTestPerson person;
    CaKernelParameterSnapshot verification;
    CaStageFinishActorStageTool tool(&person, &verification);
    tool.activate();
    EXPECT_TRUE(person.visible);
    EXPECT_TRUE(person.idle);

    struct Case {
        const char* what;
        int16_t x, y;
        bool hit;
        float gx, gy;
    };
    const Case cases[] = {
        {"above the horizon", 100, 40, false, 0, 0}, {"along the horizon", 100, 100, false, 0, 0},
        {"straight ahead", 100, 160, true, 0, 10},   {"to the left", 40, 130, true, -12, 20},
        {"to the right", 190, 200, true, 5.4f, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t placesBefore = person.places.size();
        const uint32_t positionsBefore = verification.positionCount;
        EXPECT_EQ(tool.onPointerDown(view, {c.x, c.y}), c.hit);
        EXPECT_EQ(tool.dragging(), c.hit);
        EXPECT_EQ(person.idle, !c.hit);
        ASSERT_EQ(person.places.size(), placesBefore + (c.hit ? 1 : 0));
        EXPECT_EQ(verification.positionCount, positionsBefore + (c.hit ? 1 : 0));
        if (c.hit) {
            EXPECT_NEAR(person.places.back().x, c.gx, 1e-4);
            EXPECT_NEAR(person.places.back().y, c.gy, 1e-4);
            EXPECT_NEAR(person.places.back().z, 0, 1e-5);
        }
        tool.onPointerRelease(view, {c.x, c.y});
        EXPECT_FALSE(tool.dragging());
        EXPECT_TRUE(person.idle);
    }
    EXPECT_EQ(verification.positionCount, 3u) << "three ground points, three verification positions";

    // Dragging moves the person and keeps the drag; a drag over the sky leaves it where it was.
    ASSERT_TRUE(tool.onPointerDown(view, {100, 150}));
    tool.onPointerDrag(view, {120, 150});
    tool.onPointerDrag(view, {120, 20});
    EXPECT_TRUE(tool.dragging());
    EXPECT_NEAR(person.places.back().x, 2.4f, 1e-4);
    tool.update(16);
    EXPECT_EQ(person.animated, 16u);
    tool.deactivate();
    EXPECT_FALSE(tool.dragging());
    EXPECT_TRUE(person.idle);
    EXPECT_FALSE(person.visible);

    CaActorTestView blind;
    blind.hasCamera = false;
    EXPECT_FALSE(tool.onPointerDown(blind, {100, 160}));
}

TEST(CaStageFinishActorStageTool, GroundBelowTheCameraAndWithoutARecord) {
    CaActorTestView view;
    view.mode = CaCameraRenderView::GroundBelowCamera; // the ground 2 m below the camera
    CaActorTestPerson person;
    CaStageFinishActorStageTool tool(&person, nullptr);
    ASSERT_TRUE(tool.onPointerDown(view, {100, 120}));
    EXPECT_NEAR(person.places.back().y, 10.0f, 1e-4);
    EXPECT_NEAR(person.places.back().z, 4.0f, 1e-5);
}

TEST(CaStageFinishActorStageTool, VerificationPositionsAreTheirHull) {
    CaKernelParameterSnapshot v;
    const math::vec3 corners[] = {{0, 0, 0.5f}, {10, 0, 0}, {10, 10, 0}, {0, 10, 1.0f}};
    for (const math::vec3& p : corners) {
        CaStageFinishActorStageTool::addVerificationPosition(v, p);
    }
    ASSERT_EQ(v.positionCount, 4u);
    CaStageFinishActorStageTool::addVerificationPosition(v, {5, 5, 0});
    EXPECT_EQ(v.positionCount, 4u) << "a point inside the hull is not kept";
    CaStageFinishActorStageTool::addVerificationPosition(v, {20, 5, 0.25f});
    EXPECT_EQ(v.positionCount, 5u);
    bool heightKept = false;
    for (uint32_t i = 0; i < v.positionCount; ++i) {
        heightKept =
            heightKept || (v.positions[i].x == 0 && v.positions[i].y == 10 && v.positions[i].z == 1.0f);
    }
    EXPECT_TRUE(heightKept) << "each position keeps its height";
}

TEST(CaStageFinishActorStageTool, UsageHintWhileTheListHasRoom) {
    CaActorTestPerson person;
    CaStageFinishActorStageTool tool(&person, nullptr);
    CaUsageHints hints;
    tool.addUsageHints(hints, 1);
    ASSERT_EQ(hints.count, 1u);
    EXPECT_EQ(hints.entries[0].icon, 6u);
    const int language = ui::getCurrentLanguage();
    EXPECT_EQ(std::u16string(hints.entries[0].texts[0]), ui::localized(ui::TextId::ClickOrDrag, language));
    EXPECT_EQ(std::u16string(hints.entries[0].texts[1]),
              ui::localized(ui::TextId::MovePersonAroundVerify, language));
    tool.addUsageHints(hints, 0);
    EXPECT_EQ(hints.entries[1].icon, 1u);
    while (hints.count < CaUsageHints::kCapacity - 1) {
        hints.add({});
    }
    tool.addUsageHints(hints, 0);
    EXPECT_EQ(hints.count, CaUsageHints::kCapacity);
    EXPECT_EQ(hints.entries[CaUsageHints::kCapacity - 1].icon, 1u);
    tool.addUsageHints(hints, 0);
    EXPECT_EQ(hints.count, CaUsageHints::kCapacity) << "a full list takes no more hints";
}

} // namespace
