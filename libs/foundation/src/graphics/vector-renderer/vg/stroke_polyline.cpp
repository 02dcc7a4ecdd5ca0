// One stroke algorithm for the three kinds of stroke (plain, anti-aliased, thin), every cap and every
// join. A station is the group of vertices emitted for one point of the polyline; it offers "lanes" to
// the segment arriving at it and to the segment leaving it: two for plain strokes (+ side, - side), four
// for anti-aliased ones (outer +, core +, core -, outer -) and three for thin ones (outer +, centre,
// outer -). Neighbouring stations are joined by one quad per pair of adjacent lanes. Vertex and index
// order are fixed: drawings compared against stored images depend on them.

#include "vg/stroker.h"

#include "vg/vg_math.h"

#include <cmath>

namespace vg {

namespace {

enum class Kind { Plain, AntiAliased, Thin };

struct Vec2 {
    float x, y;
};

inline Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, float s) {
    return {a.x * s, a.y * s};
}
inline float dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}

Vec2 direction(Vec2 from, Vec2 to) {
    Vec2 d = to - from;
    normalizeFast(d.x, d.y);
    return d;
}

Vec2 normalOf(Vec2 d) {
    return {-d.y, d.x};
}
float angleOf(Vec2 v) {
    return fastAtan2(v.y, v.x);
}
Vec2 unitAt(float a) {
    return {fastCos(a), fastSin(a)};
}

struct Lanes {
    std::uint16_t v[4];
};

struct Station {
    Lanes in;
    Lanes out;
};

class StrokeBuilder {
public:
    StrokeBuilder(Stroker& stroker, Kind kind, float width, std::uint32_t color, LineCap cap, LineJoin join)
        : m_S(stroker), m_Kind(kind), m_Color(color), m_Cap(cap), m_Join(join) {
        const float f = stroker.fringeWidth();
        m_Fringe = f;
        switch (kind) {
        case Kind::Plain:
            m_Lanes = 2;
            m_Half = width * 0.5f;
            break;
        case Kind::AntiAliased:
            m_Lanes = 4;
            m_Half = (width - f) * 0.5f;
            m_Outer = (width + f) * 0.5f;
            break;
        case Kind::Thin:
            m_Lanes = 3;
            m_Half = f;
            break;
        }
        const float hs = m_Half * stroker.scale();
        m_Theta = 2.0f * fastAcos(hs / (hs + stroker.tessTolerance()));
    }

    void build(Mesh* mesh, const float* points, std::uint32_t n, bool closed);

private:
    Vec2 point(std::uint32_t i) const { return {m_Points[i * 2], m_Points[i * 2 + 1]}; }
    bool reserve(std::uint32_t vertices, std::uint32_t indices);
    std::uint16_t vertex(Vec2 p, std::uint32_t color);
    std::uint16_t core(Vec2 p) { return vertex(p, m_Color); }
    std::uint16_t fringe(Vec2 p) { return vertex(p, 0); }
    void triangle(std::uint16_t a, std::uint16_t b, std::uint16_t c);
    std::uint32_t connectionIndices() const { return 6 * (m_Lanes - 1); }
    void connect(const Lanes& prev, const Lanes& cur);
    std::uint32_t capPoints() const;

    Station startCap(Vec2 p, Vec2 d);
    Station endCap(Vec2 p, Vec2 d, const Lanes& prev);
    Station join(Vec2 p, Vec2 dIn, Vec2 dOut, const Lanes* prev);
    Station miterJoin(Vec2 p, Vec2 m, bool plusInner, const Lanes* prev);
    Station bevelJoin(Vec2 p, Vec2 m, Vec2 dIn, Vec2 dOut, bool plusInner, const Lanes* prev);
    Station roundJoin(Vec2 p, Vec2 m, Vec2 dIn, Vec2 dOut, bool plusInner, const Lanes* prev);
    Station roundCap(Vec2 p, Vec2 n, bool start, const Lanes* prev);

    Stroker& m_S;
    Kind m_Kind;
    std::uint32_t m_Color;
    LineCap m_Cap;
    LineJoin m_Join;
    std::uint32_t m_Lanes = 2;
    float m_Half = 0.0f;  // plain: half width; anti-aliased: core half width; thin: fringe width
    float m_Outer = 0.0f; // anti-aliased: outer half width (core plus fringe)
    float m_Fringe = 0.0f;
    float m_Theta = 0.0f;
    const float* m_Points = nullptr;
    bool m_Ok = true;
};

bool StrokeBuilder::reserve(std::uint32_t vertices, std::uint32_t indices) {
    if (m_Ok && !(m_S.reserveVertices(vertices) && m_S.reserveIndices(indices))) {
        m_Ok = false;
    }
    return m_Ok;
}

std::uint16_t StrokeBuilder::vertex(Vec2 p, std::uint32_t color) {
    if (!m_Ok) {
        return 0;
    }
    const std::uint32_t i = m_S.m_NumVertices++;
    m_S.m_PosBuffer[i * 2] = p.x;
    m_S.m_PosBuffer[i * 2 + 1] = p.y;
    if (m_Kind != Kind::Plain) {
        m_S.m_ColorBuffer[i] = color;
    }
    return static_cast<std::uint16_t>(i);
}

void StrokeBuilder::triangle(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    if (!m_Ok) {
        return;
    }
    std::uint16_t* idx = m_S.m_IndexBuffer + m_S.m_NumIndices;
    idx[0] = a;
    idx[1] = b;
    idx[2] = c;
    m_S.m_NumIndices += 3;
}

void StrokeBuilder::connect(const Lanes& prev, const Lanes& cur) {
    for (std::uint32_t j = 0; j + 1 < m_Lanes; ++j) {
        triangle(prev.v[j], prev.v[j + 1], cur.v[j + 1]);
        triangle(prev.v[j], cur.v[j + 1], cur.v[j]);
    }
}

std::uint32_t StrokeBuilder::capPoints() const {
    const std::uint32_t n = segmentCount(kPi / m_Theta);
    return n < 2 ? 2 : n;
}

Station StrokeBuilder::startCap(Vec2 p, Vec2 d) {
    const Vec2 n = normalOf(d);
    const bool round = m_Cap == LineCap::Round;
    if (round && m_Kind != Kind::Thin) {
        return roundCap(p, n, true, nullptr);
    }
    const float h = m_Half;
    Station st{};
    switch (m_Kind) {
    case Kind::Plain: {
        const Vec2 back = m_Cap == LineCap::Square ? d * h : Vec2{0, 0};
        reserve(2, 0);
        st.out.v[0] = core(p + n * h - back);
        st.out.v[1] = core(p - n * h - back);
        break;
    }
    case Kind::AntiAliased: {
        const float c = m_Outer;
        const bool square = m_Cap == LineCap::Square;
        const Vec2 backOuter = d * (square ? c : m_Fringe);
        const Vec2 backCore = square ? d * h : Vec2{0, 0};
        reserve(4, 6);
        st.out.v[0] = fringe(p + n * c - backOuter);
        st.out.v[1] = core(p + n * h - backCore);
        st.out.v[2] = core(p - n * h - backCore);
        st.out.v[3] = fringe(p - n * c - backOuter);
        const std::uint16_t b = st.out.v[0];
        triangle(b, static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 1));
        triangle(b, static_cast<std::uint16_t>(b + 3), static_cast<std::uint16_t>(b + 2));
        break;
    }
    case Kind::Thin: {
        const Vec2 back = m_Cap != LineCap::Butt ? d * h : Vec2{0, 0};
        reserve(3, 0);
        st.out.v[0] = fringe(p + n * h - back);
        st.out.v[1] = core(p);
        st.out.v[2] = fringe(p - n * h - back);
        break;
    }
    }
    st.in = st.out;
    return st;
}

Station StrokeBuilder::endCap(Vec2 p, Vec2 d, const Lanes& prev) {
    const Vec2 n = normalOf(d);
    if (m_Cap == LineCap::Round && m_Kind != Kind::Thin) {
        return roundCap(p, n, false, &prev);
    }
    const float h = m_Half;
    Station st{};
    switch (m_Kind) {
    case Kind::Plain: {
        const Vec2 ahead = m_Cap == LineCap::Square ? d * h : Vec2{0, 0};
        reserve(2, connectionIndices());
        st.in.v[0] = core(p + n * h + ahead);
        st.in.v[1] = core(p - n * h + ahead);
        connect(prev, st.in);
        break;
    }
    case Kind::AntiAliased: {
        const float c = m_Outer;
        const bool square = m_Cap == LineCap::Square;
        const Vec2 aheadOuter = d * (square ? c : m_Fringe);
        const Vec2 aheadCore = square ? d * h : Vec2{0, 0};
        reserve(4, connectionIndices() + 6);
        st.in.v[0] = fringe(p + n * c + aheadOuter);
        st.in.v[1] = core(p + n * h + aheadCore);
        st.in.v[2] = core(p - n * h + aheadCore);
        st.in.v[3] = fringe(p - n * c + aheadOuter);
        connect(prev, st.in);
        const std::uint16_t b = st.in.v[0];
        triangle(b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2));
        triangle(b, static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 3));
        break;
    }
    case Kind::Thin: {
        const Vec2 ahead = m_Cap != LineCap::Butt ? d * h : Vec2{0, 0};
        reserve(3, connectionIndices());
        st.in.v[0] = fringe(p + n * h + ahead);
        st.in.v[1] = core(p);
        st.in.v[2] = fringe(p - n * h + ahead);
        connect(prev, st.in);
        break;
    }
    }
    st.out = st.in;
    return st;
}

// Start caps run from +n round the back to -n, end caps from +n round the front; the vertices are a
// fan (plain) or core and fringe pairs (anti-aliased).
Station StrokeBuilder::roundCap(Vec2 p, Vec2 n, bool start, const Lanes* prev) {
    const std::uint32_t count = capPoints();
    const float a0 = angleOf(n);
    const float step = (start ? kPi : -kPi) / static_cast<float>(count - 1);
    const bool aa = m_Kind == Kind::AntiAliased;
    const std::uint32_t conn = prev != nullptr ? connectionIndices() : 0;
    Station st{};
    if (!aa) {
        if (!reserve(count, conn + 3 * (count - 2))) {
            return st;
        }
        std::uint16_t b = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint16_t v = core(p + unitAt(a0 + static_cast<float>(i) * step) * m_Half);
            b = i == 0 ? v : b;
        }
        st.out.v[0] = b;
        st.out.v[1] = static_cast<std::uint16_t>(b + count - 1);
        st.in = st.out;
        if (prev != nullptr) {
            connect(*prev, st.in);
        }
        for (std::uint32_t i = 0; i + 2 < count; ++i) {
            const auto v1 = static_cast<std::uint16_t>(b + i + 1);
            const auto v2 = static_cast<std::uint16_t>(b + i + 2);
            start ? triangle(b, v1, v2) : triangle(b, v2, v1);
        }
        return st;
    }
    if (!reserve(2 * count, conn + 9 * count - 12)) {
        return st;
    }
    std::uint16_t b = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Vec2 u = unitAt(a0 + static_cast<float>(i) * step);
        const std::uint16_t c = core(p + u * m_Half);
        fringe(p + u * m_Outer);
        b = i == 0 ? c : b;
    }
    auto C = [b](std::uint32_t i) { return static_cast<std::uint16_t>(b + 2 * i); };
    auto G = [b](std::uint32_t i) { return static_cast<std::uint16_t>(b + 2 * i + 1); };
    st.out = Lanes{{G(0), C(0), C(count - 1), G(count - 1)}};
    st.in = st.out;
    if (prev != nullptr) {
        connect(*prev, st.in);
    }
    for (std::uint32_t i = 0; i + 2 < count; ++i) {
        start ? triangle(C(0), C(i + 1), C(i + 2)) : triangle(C(0), C(i + 2), C(i + 1));
    }
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        if (start) {
            triangle(C(i), G(i), G(i + 1));
            triangle(C(i), G(i + 1), C(i + 1));
        } else {
            triangle(C(i), G(i + 1), G(i));
            triangle(C(i), C(i + 1), G(i + 1));
        }
    }
    return st;
}

Station StrokeBuilder::join(Vec2 p, Vec2 dIn, Vec2 dOut, const Lanes* prev) {
    const float cross = dIn.y * dOut.x - dIn.x * dOut.y;
    const Vec2 m = std::fabs(cross) > 1e-5f ? (dIn - dOut) * (1.0f / cross) : normalOf(dIn);
    const bool plusInner = dot(m * m_Half, dOut) >= 0.0f;
    if (m_Join == LineJoin::Miter) {
        return miterJoin(p, m, plusInner, prev);
    }
    if (m_Join == LineJoin::Bevel || m_Kind == Kind::Thin) {
        return bevelJoin(p, m, dIn, dOut, plusInner, prev);
    }
    return roundJoin(p, m, dIn, dOut, plusInner, prev);
}

// The + and - offset lines of both segments meet at p + h m and p - h m; the inner vertex comes first.
Station StrokeBuilder::miterJoin(Vec2 p, Vec2 m, bool plusInner, const Lanes* prev) {
    const std::uint32_t conn = prev != nullptr ? connectionIndices() : 0;
    Station st{};
    if (!reserve(m_Lanes, conn)) {
        return st;
    }
    Vec2 pos[4];
    std::uint32_t colorMask[4] = {1, 1, 1, 1};
    switch (m_Kind) {
    case Kind::Plain:
        pos[0] = p + m * m_Half;
        pos[1] = p - m * m_Half;
        break;
    case Kind::AntiAliased:
        pos[0] = p + m * m_Outer;
        pos[1] = p + m * m_Half;
        pos[2] = p - m * m_Half;
        pos[3] = p - m * m_Outer;
        colorMask[0] = colorMask[3] = 0;
        break;
    case Kind::Thin:
        pos[0] = p + m * m_Half;
        pos[1] = p;
        pos[2] = p - m * m_Half;
        colorMask[0] = colorMask[2] = 0;
        break;
    }
    const std::uint32_t lanes = m_Lanes;
    for (std::uint32_t k = 0; k < lanes; ++k) {
        const std::uint32_t lane = plusInner ? k : lanes - 1 - k;
        st.in.v[lane] = vertex(pos[lane], colorMask[lane] != 0 ? m_Color : 0);
    }
    st.out = st.in;
    if (prev != nullptr) {
        connect(*prev, st.in);
    }
    return st;
}

Station StrokeBuilder::bevelJoin(Vec2 p, Vec2 m, Vec2 dIn, Vec2 dOut, bool plusInner, const Lanes* prev) {
    const float sg = plusInner ? 1.0f : -1.0f;
    const Vec2 nIn = normalOf(dIn);
    const Vec2 nOut = normalOf(dOut);
    const std::uint32_t conn = prev != nullptr ? connectionIndices() : 0;
    const float h = m_Half;
    Station st{};
    if (m_Kind == Kind::Plain) {
        if (!reserve(3, conn + 3)) {
            return st;
        }
        const std::uint16_t v0 = core(p + m * (sg * h));
        const std::uint16_t v1 = core(p - nIn * (sg * h));
        const std::uint16_t v2 = core(p - nOut * (sg * h));
        st.in = plusInner ? Lanes{{v0, v1}} : Lanes{{v1, v0}};
        st.out = plusInner ? Lanes{{v0, v2}} : Lanes{{v2, v0}};
        if (prev != nullptr) {
            connect(*prev, st.in);
        }
        plusInner ? triangle(v0, v1, v2) : triangle(v0, v2, v1);
        return st;
    }
    if (m_Kind == Kind::Thin) {
        if (!reserve(4, conn + 3)) {
            return st;
        }
        const std::uint16_t v0 = fringe(p + m * (sg * h));
        const std::uint16_t v1 = core(p);
        const std::uint16_t v2 = fringe(p - nIn * (sg * h));
        const std::uint16_t v3 = fringe(p - nOut * (sg * h));
        st.in = plusInner ? Lanes{{v0, v1, v2}} : Lanes{{v2, v1, v0}};
        st.out = plusInner ? Lanes{{v0, v1, v3}} : Lanes{{v3, v1, v0}};
        if (prev != nullptr) {
            connect(*prev, st.in);
        }
        plusInner ? triangle(v1, v2, v3) : triangle(v1, v3, v2);
        return st;
    }
    if (!reserve(6, conn + 9)) {
        return st;
    }
    // The outer core points are pulled along their segments by up to one fringe width, leaving room for
    // the fringe along the bevel edge.
    const float q = std::fabs(dot(dIn, dOut));
    const float c = m_Outer;
    const float f = m_Fringe;
    const std::uint16_t v0 = fringe(p + m * (sg * c));
    const std::uint16_t v1 = core(p + m * (sg * h));
    const std::uint16_t v2 = core(p - nIn * (sg * h) - dIn * (f * q));
    const std::uint16_t v3 = fringe(p - nIn * (sg * c));
    const std::uint16_t v4 = core(p - nOut * (sg * h) + dOut * (f * q));
    const std::uint16_t v5 = fringe(p - nOut * (sg * c));
    st.in = plusInner ? Lanes{{v0, v1, v2, v3}} : Lanes{{v3, v2, v1, v0}};
    st.out = plusInner ? Lanes{{v0, v1, v4, v5}} : Lanes{{v5, v4, v1, v0}};
    if (prev != nullptr) {
        connect(*prev, st.in);
    }
    if (plusInner) {
        triangle(v1, v2, v4);
        triangle(v2, v3, v5);
        triangle(v2, v5, v4);
    } else {
        triangle(v1, v4, v2);
        triangle(v2, v5, v3);
        triangle(v2, v4, v5);
    }
    return st;
}

Station StrokeBuilder::roundJoin(Vec2 p, Vec2 m, Vec2 dIn, Vec2 dOut, bool plusInner, const Lanes* prev) {
    const float sg = plusInner ? 1.0f : -1.0f;
    const Vec2 uFirst = normalOf(dIn) * -sg;
    const Vec2 uLast = normalOf(dOut) * -sg;
    float a0 = angleOf(uFirst);
    float a1 = angleOf(uLast);
    if (plusInner && a0 > a1) {
        a1 += kTwoPi;
    } else if (!plusInner && a0 < a1) {
        a1 -= kTwoPi;
    }
    std::uint32_t k = truncatedCount(std::fabs(a1 - a0) / m_Theta);
    k = k < 2 ? 2 : k;
    const float step = (a1 - a0) / static_cast<float>(k);
    auto arcVector = [&](std::uint32_t j) {
        return j == 0 ? uFirst : (j == k ? uLast : unitAt(a0 + static_cast<float>(j) * step));
    };
    const std::uint32_t conn = prev != nullptr ? connectionIndices() : 0;
    const float h = m_Half;
    Station st{};
    if (m_Kind == Kind::Plain) {
        if (!reserve(k + 2, conn + 3 * k)) {
            return st;
        }
        const std::uint16_t v0 = core(p + m * (sg * h));
        const std::uint16_t o0 = v0 + 1;
        for (std::uint32_t j = 0; j <= k; ++j) {
            core(p + arcVector(j) * h);
        }
        const auto ok = static_cast<std::uint16_t>(o0 + k);
        st.in = plusInner ? Lanes{{v0, o0}} : Lanes{{o0, v0}};
        st.out = plusInner ? Lanes{{v0, ok}} : Lanes{{ok, v0}};
        if (prev != nullptr) {
            connect(*prev, st.in);
        }
        for (std::uint32_t j = 0; j < k; ++j) {
            const auto oj = static_cast<std::uint16_t>(o0 + j);
            const auto on = static_cast<std::uint16_t>(oj + 1);
            plusInner ? triangle(v0, oj, on) : triangle(v0, on, oj);
        }
        return st;
    }
    if (!reserve(2 * k + 4, conn + 9 * k)) {
        return st;
    }
    const float c = m_Outer;
    const std::uint16_t v0 = fringe(p + m * (sg * c));
    const std::uint16_t v1 = core(p + m * (sg * h));
    for (std::uint32_t j = 0; j <= k; ++j) {
        const Vec2 u = arcVector(j);
        core(p + u * h);
        fringe(p + u * c);
    }
    auto C = [v1](std::uint32_t j) { return static_cast<std::uint16_t>(v1 + 1 + 2 * j); };
    auto G = [v1](std::uint32_t j) { return static_cast<std::uint16_t>(v1 + 2 + 2 * j); };
    st.in = plusInner ? Lanes{{v0, v1, C(0), G(0)}} : Lanes{{G(0), C(0), v1, v0}};
    st.out = plusInner ? Lanes{{v0, v1, C(k), G(k)}} : Lanes{{G(k), C(k), v1, v0}};
    if (prev != nullptr) {
        connect(*prev, st.in);
    }
    for (std::uint32_t j = 0; j < k; ++j) {
        if (plusInner) {
            triangle(v1, C(j), C(j + 1));
            triangle(C(j), G(j), G(j + 1));
            triangle(C(j), G(j + 1), C(j + 1));
        } else {
            triangle(v1, C(j + 1), C(j));
            triangle(C(j), G(j + 1), G(j));
            triangle(C(j), C(j + 1), G(j + 1));
        }
    }
    return st;
}

void StrokeBuilder::build(Mesh* mesh, const float* points, std::uint32_t n, bool closed) {
    m_Points = points;
    m_S.m_NumVertices = 0;
    m_S.m_NumIndices = 0;
    if (n >= 2) {
        if (closed) {
            Station first{};
            Station prev{};
            for (std::uint32_t i = 0; i < n; ++i) {
                const Vec2 p = point(i);
                const Vec2 dIn = direction(point(i == 0 ? n - 1 : i - 1), p);
                const Vec2 dOut = direction(p, point(i + 1 == n ? 0 : i + 1));
                const Station st = join(p, dIn, dOut, i == 0 ? nullptr : &prev.out);
                first = i == 0 ? st : first;
                prev = st;
            }
            if (reserve(0, connectionIndices())) {
                connect(prev.out, first.in);
            }
        } else {
            Station prev = startCap(point(0), direction(point(0), point(1)));
            for (std::uint32_t i = 1; i + 1 < n; ++i) {
                const Vec2 p = point(i);
                prev = join(p, direction(point(i - 1), p), direction(p, point(i + 1)), &prev.out);
            }
            endCap(point(n - 1), direction(point(n - 2), point(n - 1)), prev.out);
        }
    }
    if (!m_Ok) {
        // Out of memory, or more vertices than 16-bit indices can address: nothing is drawn.
        m_S.m_NumVertices = 0;
        m_S.m_NumIndices = 0;
    }
    mesh->m_PosBuffer = m_S.m_PosBuffer;
    mesh->m_ColorBuffer = m_Kind == Kind::Plain ? nullptr : m_S.m_ColorBuffer;
    mesh->m_IndexBuffer = m_S.m_IndexBuffer;
    mesh->m_NumVertices = m_S.m_NumVertices;
    mesh->m_NumIndices = m_S.m_NumIndices;
}

} // namespace

void strokePolyline(Stroker* stroker, Mesh* mesh, const float* points, std::uint32_t numPoints, bool isClosed,
                    float width, std::uint32_t cap, std::uint32_t join) {
    if (cap > 2 || join > 2) {
        return;
    }
    StrokeBuilder(*stroker, Kind::Plain, width, 0, static_cast<LineCap>(cap), static_cast<LineJoin>(join))
        .build(mesh, points, numPoints, isClosed);
}

void strokePolylineAA(Stroker* stroker, Mesh* mesh, const float* points, std::uint32_t numPoints,
                      bool isClosed, std::uint32_t color, float width, std::uint32_t cap,
                      std::uint32_t join) {
    if (cap > 2 || join > 2) {
        return;
    }
    StrokeBuilder(*stroker, Kind::AntiAliased, width, color, static_cast<LineCap>(cap),
                  static_cast<LineJoin>(join))
        .build(mesh, points, numPoints, isClosed);
}

void strokePolylineAAThin(Stroker* stroker, Mesh* mesh, const float* points, std::uint32_t numPoints,
                          bool isClosed, std::uint32_t color, std::uint32_t cap, std::uint32_t join) {
    if (cap > 2 || join > 2) {
        return;
    }
    StrokeBuilder(*stroker, Kind::Thin, 0.0f, color, static_cast<LineCap>(cap), static_cast<LineJoin>(join))
        .build(mesh, points, numPoints, isClosed);
}

} // namespace vg
