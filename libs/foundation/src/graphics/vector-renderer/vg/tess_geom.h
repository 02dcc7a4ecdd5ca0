#pragma once

// Predicates of the tessellator's sweep over projected (s, t) coordinates. u <= v means vertLeq(u, v):
// vertices are ordered by s, then by t.

#include "tess_mesh.h"

#include <algorithm>

namespace vg::tess {

inline bool vertEq(const Vertex* u, const Vertex* v) {
    return u->s == v->s && u->t == v->t;
}

inline bool vertLeq(const Vertex* u, const Vertex* v) {
    return u->s < v->s || (u->s == v->s && u->t <= v->t);
}

inline bool transLeq(const Vertex* u, const Vertex* v) {
    return u->t < v->t || (u->t == v->t && u->s <= v->s);
}

inline bool edgeGoesLeft(const HalfEdge* e) {
    return vertLeq(e->dst(), e->org);
}

inline bool edgeGoesRight(const HalfEdge* e) {
    return vertLeq(e->org, e->dst());
}

// Signed t-distance of v above the segment u-w, for u <= v <= w.
inline float edgeEval(const Vertex* u, const Vertex* v, const Vertex* w) {
    const float gapL = v->s - u->s;
    const float gapR = w->s - v->s;
    if (gapL + gapR > 0.0f) {
        if (gapL < gapR) {
            return (v->t - u->t) + (u->t - w->t) * (gapL / (gapL + gapR));
        }
        return (v->t - w->t) + (w->t - u->t) * (gapR / (gapL + gapR));
    }
    return 0.0f;
}

// The sign of edgeEval without its division.
inline float edgeSign(const Vertex* u, const Vertex* v, const Vertex* w) {
    const float gapL = v->s - u->s;
    const float gapR = w->s - v->s;
    if (gapL + gapR > 0.0f) {
        return (v->t - w->t) * gapL + (v->t - u->t) * gapR;
    }
    return 0.0f;
}

// edgeEval and edgeSign with s and t exchanged.
inline float transEval(const Vertex* u, const Vertex* v, const Vertex* w) {
    const float gapL = v->t - u->t;
    const float gapR = w->t - v->t;
    if (gapL + gapR > 0.0f) {
        if (gapL < gapR) {
            return (v->s - u->s) + (u->s - w->s) * (gapL / (gapL + gapR));
        }
        return (v->s - w->s) + (w->s - u->s) * (gapR / (gapL + gapR));
    }
    return 0.0f;
}

inline float transSign(const Vertex* u, const Vertex* v, const Vertex* w) {
    const float gapL = v->t - u->t;
    const float gapR = w->t - v->t;
    if (gapL + gapR > 0.0f) {
        return (v->s - w->s) * gapL + (v->s - u->s) * gapR;
    }
    return 0.0f;
}

inline bool vertCCW(const Vertex* u, const Vertex* v, const Vertex* w) {
    return u->s * (v->t - w->t) + v->s * (w->t - u->t) + w->s * (u->t - v->t) >= 0.0f;
}

// The point between x and y that splits the distance in the ratio a : b (negative weights count as 0).
inline float tessInterpolate(float a, float x, float b, float y) {
    a = std::max(a, 0.0f);
    b = std::max(b, 0.0f);
    if (a <= b) {
        if (b == 0.0f) {
            return (x + y) / 2.0f;
        }
        return x + (y - x) * (a / (a + b));
    }
    return y + (x - y) * (b / (a + b));
}

// Where the edges (o1, d1) and (o2, d2) cross; sets v->s and v->t.
void edgeIntersect(const Vertex* o1, const Vertex* d1, const Vertex* o2, const Vertex* d2, Vertex* v);

} // namespace vg::tess
