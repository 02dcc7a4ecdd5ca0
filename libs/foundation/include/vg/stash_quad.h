#pragma once

namespace vg {

// One glyph of a laid-out text run: the screen rectangle (x0, y0)-(x1, y1) and its atlas texture
// coordinates (s0, t0)-(s1, t1).
struct StashQuad {
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
};

} // namespace vg
