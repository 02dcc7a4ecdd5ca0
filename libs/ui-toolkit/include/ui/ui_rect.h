#pragma once

// A rectangle in view units, stored top, left, bottom, right.
struct UIRect {
    float top = 0;
    float left = 0;
    float bottom = 0;
    float right = 0;

    float width() const { return right - left; }
    float height() const { return bottom - top; }
    bool operator==(const UIRect&) const = default;
};
