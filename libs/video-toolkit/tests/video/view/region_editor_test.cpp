#include "support/view_fakes.h"
#include "video/view/region_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace video {
namespace {

using testing_support::touchEvent;

// Region space is view pixels halved.
class HalfScale : public IVideoViewStateTransform {
public:
    math::vec2 viewToState(math::vec2 p) const override { return {p.x / 2, p.y / 2}; }
    math::vec2 stateToView(math::vec2 p) const override { return {p.x * 2, p.y * 2}; }
};

struct RegionEditorTest : ::testing::Test {
    void SetUp() override {
        editor.setTransformer(&converter);
        editor.setBounds({0, 0, 400, 300});
        editor.setEditingEnabled(true);
        rectangle = &editor.addRegion(RegionEditor::Kind::Rectangle);
        rectangle->points = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    }
    // Positions in view pixels.
    bool send(uint32_t kind, float x, float y, uint64_t id = 1) {
        return editor.handleTouch(touchEvent(kind, x, y, id));
    }

    HalfScale converter;
    RegionEditor editor;
    RegionEditor::Region* rectangle = nullptr;
};

TEST_F(RegionEditorTest, CornerDragKeepsAParallelogramAndStopsAtTheMinimumEdge) {
    EXPECT_TRUE(send(kViewEventTouchBegin, 410, 410)); // 5 region units from (200, 200)
    EXPECT_EQ(editor.selectedPoint(), 2);
    EXPECT_TRUE(send(kViewEventTouchMove, 500, 460)); // corner to (250, 230)
    const std::vector<math::vec2> expected = {{100, 100}, {250, 100}, {250, 230}, {100, 230}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(rectangle->points[i].x, expected[i].x, 1e-3f) << i;
        EXPECT_NEAR(rectangle->points[i].y, expected[i].y, 1e-3f) << i;
    }
    // Towards the opposite corner: edges of 80 units or shorter are not shortened further.
    EXPECT_TRUE(send(kViewEventTouchMove, 300, 300)); // (150, 150): the edges become 50 units
    EXPECT_NEAR(rectangle->points[2].x, 150, 1e-3f);
    EXPECT_NEAR(rectangle->points[3].y, 150, 1e-3f);
    EXPECT_TRUE(send(kViewEventTouchMove, 280, 280)); // shorter still: refused
    EXPECT_NEAR(rectangle->points[2].x, 150, 1e-3f);
    // Outside the bounds the corner stops at them.
    EXPECT_TRUE(send(kViewEventTouchMove, 1000, 460));
    EXPECT_NEAR(rectangle->points[2].x, 400, 1e-3f);
    EXPECT_TRUE(send(kViewEventTouchEnd, 1000, 460));
    EXPECT_EQ(editor.selectedPoint(), -1);
    EXPECT_EQ(editor.selectedRegion(), rectangle); // stays selected
}

TEST_F(RegionEditorTest, PressesFarFromEveryPointAndOutsideEveryRegionSelectNothing) {
    const std::vector<math::vec2> lockedPoints = {{300, 20}, {380, 20}, {380, 90}, {300, 90}};
    auto& locked = editor.addRegion(RegionEditor::Kind::Polygon);
    locked.points = lockedPoints;
    locked.flags = RegionEditor::kLocked;
    struct Case {
        float x, y;
        bool selects;
    };
    const Case cases[] = {
        {700, 500, false}, // far from all
        {640, 110, false}, // inside the locked polygon
        {300, 300, true},  // inside the rectangle, 100 units from its corners
        {245, 200, true},  // 40 view pixels from (100, 100)... within the hit radius
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(send(kViewEventTouchBegin, c.x, c.y), c.selects);
        EXPECT_EQ(editor.selectedRegion() != nullptr, c.selects);
        send(kViewEventTouchEnd, c.x, c.y);
        editor.clear();
        rectangle = &editor.addRegion(RegionEditor::Kind::Rectangle);
        rectangle->points = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
        auto& again = editor.addRegion(RegionEditor::Kind::Polygon);
        again.points = lockedPoints;
        again.flags = RegionEditor::kLocked;
    }
}

TEST_F(RegionEditorTest, WholeRegionFollowsTheFinger) {
    ASSERT_TRUE(send(kViewEventTouchBegin, 300, 300));
    EXPECT_EQ(editor.selectedPoint(), -1);
    EXPECT_EQ(editor.activeTouch(), 0);
    editor.update(0.4f);
    // The transform follows the finger once per frame (the owner's step); the region follows the transform.
    ASSERT_TRUE(send(kViewEventTouchMove, 340, 320)); // 20, 10 region units
    editor.update(0.4f);
    ASSERT_TRUE(send(kViewEventTouchMove, 340, 320));
    EXPECT_NEAR(rectangle->points[0].x, 120, 1e-3f);
    EXPECT_NEAR(rectangle->points[0].y, 110, 1e-3f);
    EXPECT_NEAR(rectangle->points[2].x, 220, 1e-3f);
}

TEST_F(RegionEditorTest, SegmentEndsKeepTheirDistance) {
    editor.clear();
    auto& segment = editor.addRegion(RegionEditor::Kind::Segment);
    EXPECT_EQ(segment.serial, 1u);
    segment.points = {{100, 100}, {300, 100}};
    ASSERT_TRUE(send(kViewEventTouchBegin, 600, 200));
    EXPECT_TRUE(send(kViewEventTouchMove, 300, 200)); // (150, 100): 50 from the other end
    EXPECT_NEAR(segment.points[1].x, 300, 1e-3f);
    EXPECT_TRUE(send(kViewEventTouchMove, 400, 200)); // (200, 100): 100 away
    EXPECT_NEAR(segment.points[1].x, 200, 1e-3f);
}

TEST_F(RegionEditorTest, FreePolygonIsThinnedWhenItsDragEndsAndStaysSimple) {
    editor.clear();
    auto& polygon = editor.addRegion(RegionEditor::Kind::Polygon);
    // Corners 100 units (200 view pixels) apart, each followed by a point 3 units on (6 pixels).
    const std::vector<math::vec2> corners = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    for (const math::vec2& c : corners) {
        polygon.points.push_back(c);
        polygon.points.push_back({c.x + 3, c.y + 3});
    }
    ASSERT_TRUE(send(kViewEventTouchBegin, 400, 200)); // the corner (200, 100)
    ASSERT_EQ(editor.selectedPoint(), 2);
    // Dragging it across the far side would make the outline cross itself: undone.
    EXPECT_TRUE(send(kViewEventTouchMove, 100, 500));
    EXPECT_NEAR(polygon.points[2].x, 200, 1e-3f);
    EXPECT_TRUE(send(kViewEventTouchEnd, 400, 200));
    ASSERT_EQ(polygon.points.size(), 4u);
    EXPECT_NEAR(polygon.points[1].x, 200, 1e-3f);
    EXPECT_FALSE(RegionEditor::isNotSimple(polygon.points));

    // Points all closer than the threshold would leave nothing: the outline stays as drawn.
    polygon.points.clear();
    for (int i = 0; i < 12; ++i) {
        const float a = static_cast<float>(i) * 0.5236f;
        polygon.points.push_back({150 + 10 * std::cos(a), 150 + 10 * std::sin(a)});
    }
    ASSERT_TRUE(send(kViewEventTouchBegin, 320, 300)); // (160, 150), the first point
    EXPECT_TRUE(send(kViewEventTouchEnd, 320, 300));
    EXPECT_EQ(polygon.points.size(), 12u);
}

TEST(RegionEditorShapes, TriangulationTellsSimpleFromCrossedOutlines) {
    struct Case {
        std::vector<math::vec2> points;
        bool notSimple;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 0}}, true},                             // too few
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false},         // counter-clockwise square
        {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, false},         // clockwise square
        {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, true},          // bow tie
        {{{0, 0}, {10, 0}, {10, 10}, {5, 2}, {0, 10}}, false}, // concave
        {{{0, 0}, {10, 0}, {20, 0}}, true},                    // collinear
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegionEditor::isNotSimple(c.points), c.notSimple) << c.points.size();
    }
}

TEST(RegionEditorShapes, NewBoundsMapEveryPoint) {
    RegionEditor editor;
    editor.setBounds({0, 0, 100, 100});
    auto& region = editor.addRegion(RegionEditor::Kind::Rectangle);
    region.points = {{50, 50}, {100, 0}};
    editor.setBounds({0, 0, 200, 50});
    EXPECT_FLOAT_EQ(region.points[0].x, 100);
    EXPECT_FLOAT_EQ(region.points[0].y, 25);
    EXPECT_FLOAT_EQ(region.points[1].x, 200);
    EXPECT_EQ(editor.addRegion(RegionEditor::Kind::Rectangle).serial, 2u);
    editor.setEditingEnabled(false);
    EXPECT_FALSE(editor.handleTouch(testing_support::touchEvent(kViewEventTouchBegin, 100, 25)));
}

} // namespace
} // namespace video
