#include "app/platform/display_scale.h"

#include <SDL.h>

#include <cmath>

namespace app {

namespace {

constexpr float kDisplayScaleBaseDpi = 96.0f;
constexpr float kDisplayScaleMillimetresPerInch = 25.4f;

} // namespace

float snapScale(float scale) {
    if (!(scale >= 1.0f)) {
        return 1.0f;
    }
    const float whole = std::floor(scale);
    const float fraction = scale - whole;
    if (scale < 2.0f) {
        return whole + std::floor(fraction * 4.0f) / 4.0f;
    }
    // Multiples of 0.4, with a little room for the float error of values like 2.8.
    return whole + std::floor(fraction / 0.4f + 1e-4f) * 0.4f;
}

float physicalScale(float pixelsPerMillimetre) {
    return snapScale(pixelsPerMillimetre * 9.0f / 50.0f);
}

DisplayScales sdlDisplayScales(int display) {
    float dpi = 0;
    if (SDL_GetDisplayDPI(display, nullptr, &dpi, nullptr) != 0 || !(dpi > 0)) {
        return {};
    }
    return {dpi / kDisplayScaleBaseDpi, physicalScale(dpi / kDisplayScaleMillimetresPerInch)};
}

} // namespace app
