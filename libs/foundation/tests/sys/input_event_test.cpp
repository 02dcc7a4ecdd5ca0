#include "sys/input_event.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

sys::InputEvent touch(std::uint32_t kind, std::int16_t count) {
    sys::InputEvent event;
    event.kind = kind;
    event.pointCount = count;
    for (int i = 0; i < sys::kMaxTouchPoints; ++i) {
        event.touchPoints[i] = {static_cast<std::int16_t>(10 * i), static_cast<std::int16_t>(-i)};
    }
    return event;
}

} // namespace

TEST(InputEvent, GetPointsCopiesWhatTheKindHolds) {
    sys::InputEvent mouse;
    mouse.kind = sys::kInputKindMouse;
    mouse.mouse = {-7, 300};
    sys::InputEvent other = touch(9, 3);
    sys::InputEvent none = touch(0, 3);
    struct Case {
        const char* name;
        sys::InputEvent event;
        std::uint64_t capacity;
        std::vector<std::int16_t> expectedX; // x of each point written
    } cases[] = {
        {"3 touch points, room for 2", touch(1, 3), 2, {0, 10}},
        {"3 touch points, room for 5", touch(7, 3), 5, {0, 10, 20}},
        {"no touch points", touch(4, 0), 5, {}},
        {"negative count", touch(2, -4), 5, {}},
        {"count beyond the array", touch(3, 200), 64, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
        {"mouse, room for 1", mouse, 1, {-7}},
        {"mouse, room for 4", mouse, 4, {-7}},
        {"kind 9", other, 4, {}},
        {"kind 0", none, 4, {}},
    };
    for (const Case& c : cases) {
        std::vector<sys::InputPoint> out(64, sys::InputPoint{1234, 1234});
        const std::uint64_t count = c.event.getPoints(out.data(), c.capacity);
        ASSERT_EQ(count, c.expectedX.size()) << c.name;
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(out[i].x, c.expectedX[i]) << c.name;
        }
        EXPECT_EQ(out[count].x, 1234) << c.name << ": wrote past the points it returned";
    }
    sys::InputPoint point;
    mouse.getPoints(&point, 1);
    EXPECT_EQ(point.y, 300);
}
