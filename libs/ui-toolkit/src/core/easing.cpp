#include "ui/animation.h"

namespace ui {

namespace UIEasing {

float Linear(float x, EEasingStatus) {
    return x;
}

float QuadIn(float x, EEasingStatus) {
    return x * x;
}

float QuadOut(float x, EEasingStatus) {
    return -x * (x - 2);
}

float QuadInOut(float x, EEasingStatus) {
    return x < 0.5f ? 2 * x * x : 4 * x - 2 * x * x - 1;
}

float CubicIn(float x, EEasingStatus) {
    return x * x * x;
}

float CubicOut(float x, EEasingStatus) {
    const float t = x - 1;
    return t * t * t + 1;
}

float CubicInOut(float x, EEasingStatus) {
    if (x < 0.5f) {
        return 4 * x * x * x;
    }
    const float t = 2 * x - 2;
    return (t * t * t + 2) / 2;
}

float BounceOut(float x, EEasingStatus) {
    constexpr float kBounceScale = 7.5625f;
    constexpr float kBounceSpan = 2.75f;
    if (x < 1 / kBounceSpan) {
        return kBounceScale * x * x;
    }
    if (x < 2 / kBounceSpan) {
        const float t = x - 1.5f / kBounceSpan;
        return kBounceScale * t * t + 0.75f;
    }
    if (x < 2.5f / kBounceSpan) {
        const float t = x - 2.25f / kBounceSpan;
        return kBounceScale * t * t + 0.9375f;
    }
    const float t = x - 2.625f / kBounceSpan;
    return kBounceScale * t * t + 0.984375f;
}

float SetTargetWhenDone(float, EEasingStatus status) {
    return status == ES_Completed || status == ES_Stopped ? 1.0f : 0.0f;
}

float LockMinimumTargetValue(float, EEasingStatus) {
    return 1.0f;
}

} // namespace UIEasing

} // namespace ui
