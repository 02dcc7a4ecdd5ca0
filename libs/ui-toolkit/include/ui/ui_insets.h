#pragma once

// Insets from the four edges of a view, in view units, stored left, top, right, bottom (not the order of
// UIRect).
struct UIInsets {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    bool operator==(const UIInsets&) const = default;
};
