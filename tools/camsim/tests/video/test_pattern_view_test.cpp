// The pan of the camera's head turns the test pattern's view: the colour bars move by a picture width every
// 90 degrees, while the moving box and the frame band stay where they are.
#include "camsim/test_pattern.h"

#include <gtest/gtest.h>

namespace camsim {
namespace {

TEST(TestPatternView, PanShiftsTheBarsAndWrapsAfterNinetyDegrees) {
    const TestPattern pattern(320, 240);
    YuvFrame straight;
    pattern.render(0, straight, 0);
    const int row = 4; // above the box, inside the bars
    for (int pan : {1125, 4500, 8999}) {
        YuvFrame turned;
        pattern.render(0, turned, pan);
        const int shift = pattern.viewShift(pan);
        EXPECT_GT(shift, 0) << pan;
        for (int col = 0; col < 320; col += 7) {
            ASSERT_EQ(turned.y[row * 320 + col], straight.y[row * 320 + (col + shift) % 320])
                << "pan " << pan << " column " << col;
        }
        EXPECT_EQ(turned.y[239 * 320], straight.y[239 * 320]) << "the frame band does not move";
    }
    YuvFrame full;
    pattern.render(0, full, 9000);
    EXPECT_EQ(full.y, straight.y);
}

} // namespace
} // namespace camsim
