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

// The sweep runs on coordinates the tessellator moved into [2^21, 2^23] (normaliseSweepCoordinates), where
// every float is a multiple of 1/4. There a difference of two coordinates has at most 26 significant bits
// and the product of two differences at most 52, so the sign tests below, evaluated in double, are exact:
// the sweep never sees two tests that contradict each other.

// Signed t-distance of v above the segment u-w, for u <= v <= w.
inline double edgeEval(const Vertex* u, const Vertex* v, const Vertex* w) {
    const double gapL = static_cast<double>(v->s) - u->s;
    const double gapR = static_cast<double>(w->s) - v->s;
    if (gapL + gapR > 0.0) {
        if (gapL < gapR) {
            return (static_cast<double>(v->t) - u->t) +
                   (static_cast<double>(u->t) - w->t) * (gapL / (gapL + gapR));
        }
        return (static_cast<double>(v->t) - w->t) +
               (static_cast<double>(w->t) - u->t) * (gapR / (gapL + gapR));
    }
    return 0.0;
}

// The sign of edgeEval without its division.
inline double edgeSign(const Vertex* u, const Vertex* v, const Vertex* w) {
    const double gapL = static_cast<double>(v->s) - u->s;
    const double gapR = static_cast<double>(w->s) - v->s;
    if (gapL + gapR > 0.0) {
        return (static_cast<double>(v->t) - w->t) * gapL + (static_cast<double>(v->t) - u->t) * gapR;
    }
    return 0.0;
}

// edgeEval and edgeSign with s and t exchanged.
inline double transEval(const Vertex* u, const Vertex* v, const Vertex* w) {
    const double gapL = static_cast<double>(v->t) - u->t;
    const double gapR = static_cast<double>(w->t) - v->t;
    if (gapL + gapR > 0.0) {
        if (gapL < gapR) {
            return (static_cast<double>(v->s) - u->s) +
                   (static_cast<double>(u->s) - w->s) * (gapL / (gapL + gapR));
        }
        return (static_cast<double>(v->s) - w->s) +
               (static_cast<double>(w->s) - u->s) * (gapR / (gapL + gapR));
    }
    return 0.0;
}

inline double transSign(const Vertex* u, const Vertex* v, const Vertex* w) {
    const double gapL = static_cast<double>(v->t) - u->t;
    const double gapR = static_cast<double>(w->t) - v->t;
    if (gapL + gapR > 0.0) {
        return (static_cast<double>(v->s) - w->s) * gapL + (static_cast<double>(v->s) - u->s) * gapR;
    }
    return 0.0;
}

inline bool vertCCW(const Vertex* u, const Vertex* v, const Vertex* w) {
    const double us = u->s;
    const double vs = v->s;
    const double ws = w->s;
    return us * (static_cast<double>(v->t) - w->t) + vs * (static_cast<double>(w->t) - u->t) +
               ws * (static_cast<double>(u->t) - v->t) >=
           0.0;
}

// The point between x and y that splits the distance in the ratio a : b (negative weights count as 0).
inline float tessInterpolate(double a, float x, double b, float y) {
    a = std::max(a, 0.0);
    b = std::max(b, 0.0);
    if (a <= b) {
        if (b == 0.0) {
            return static_cast<float>((static_cast<double>(x) + y) / 2.0);
        }
        return static_cast<float>(x + (static_cast<double>(y) - x) * (a / (a + b)));
    }
    return static_cast<float>(y + (static_cast<double>(x) - y) * (b / (a + b)));
}

// Where the edges (o1, d1) and (o2, d2) cross; sets v->s and v->t.
void edgeIntersect(const Vertex* o1, const Vertex* d1, const Vertex* o2, const Vertex* d2, Vertex* v);

} // namespace vg::tess
