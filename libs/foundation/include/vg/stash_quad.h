#pragma once

namespace vg {

// One glyph of a laid-out text run: the screen rectangle (x0, y0)-(x1, y1) and its atlas texture
// coordinates (s0, t0)-(s1, t1).
struct StashQuad {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
};

} // namespace vg
