#include "vg/path.h"

#include "vg/allocator.h"
#include "vg/batch_kernels.h"
#include "vg/vg_math.h"

#include <cmath>
#include <cstddef>
#include <new>

namespace vg {

namespace {

// Two points closer than this squared distance are the same point.
constexpr float kDuplicateDistance2 = 1e-5f;
constexpr std::uint32_t kSubPathGrowth = 16;
// Buffers never grow past this many vertices: far beyond what a frame draws, and small enough that no size
// computation overflows.
constexpr std::uint64_t kMaxVertices = 1u << 26;
// A cubic is split at most this deep (1024 segments per curve).
constexpr int kMaxCurveDepth = 10;

bool samePoint(float ax, float ay, float bx, float by) {
    const float dx = bx - ax;
    const float dy = by - ay;
    return dx * dx + dy * dy < kDuplicateDistance2;
}

// Angles above 2 pi are brought down by whole turns. Very large angles would need millions of steps, so
// they are first reduced with fmod; the stepwise loop then finishes as for ordinary angles.
float reduceAngle(float a) {
    if (a > kTwoPi * 64.0f) {
        a = std::fmod(a, kTwoPi) + kTwoPi;
    }
    while (a > kTwoPi) {
        a -= kTwoPi;
    }
    return a;
}

bool isFinite(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

} // namespace

Path::~Path() {
    VG_REALLOC(m_Allocator, m_Vertices, 0, 16);
    VG_REALLOC(m_Allocator, m_SubPaths, 0, alignof(SubPath));
}

void Path::reset(float scale, float tessTolerance) {
    KV_ASSERT_OWNER_THREAD(thread_);
    m_Scale = scale;
    m_TessTolerance = tessTolerance;
    m_Complete = true;
    if (m_SubPathCapacity == 0) {
        void* table = VG_REALLOC(m_Allocator, nullptr, kSubPathGrowth * sizeof(SubPath), alignof(SubPath));
        if (table != nullptr) {
            m_SubPaths = static_cast<SubPath*>(table);
            m_SubPathCapacity = kSubPathGrowth;
        }
    }
    m_NumSubPaths = 0;
    m_NumVertices = 0;
    if (m_SubPaths != nullptr) {
        m_SubPaths[0] = SubPath{0, 0, 0};
    }
    m_CurSubPath = nullptr;
}

float* Path::allocVertices(std::uint32_t n) {
    if (static_cast<std::uint64_t>(m_NumVertices) + n > m_VertexCapacity) {
        std::uint64_t capacity =
            m_VertexCapacity == 0 ? 16 : static_cast<std::uint64_t>(m_VertexCapacity) * 3 / 2;
        if (capacity < static_cast<std::uint64_t>(m_VertexCapacity) + n) {
            capacity = static_cast<std::uint64_t>(m_VertexCapacity) + n;
        }
        if (static_cast<std::uint64_t>(m_NumVertices) + n > kMaxVertices) {
            m_Complete = false;
            return nullptr;
        }
        if (capacity > kMaxVertices) {
            capacity = kMaxVertices;
        }
        void* grown = VG_REALLOC(m_Allocator, m_Vertices, capacity * 2 * sizeof(float), 16);
        if (grown == nullptr) {
            m_Complete = false;
            return nullptr;
        }
        m_Vertices = static_cast<float*>(grown);
        m_VertexCapacity = static_cast<std::uint32_t>(capacity);
    }
    float* v = m_Vertices + static_cast<std::size_t>(m_NumVertices) * 2;
    m_NumVertices += n;
    return v;
}

bool Path::lastVertex(float& x, float& y) const {
    if (m_CurSubPath == nullptr || m_CurSubPath->numVertices == 0) {
        return false;
    }
    const float* v =
        m_Vertices + static_cast<std::size_t>(m_CurSubPath->firstVertex + m_CurSubPath->numVertices - 1) * 2;
    x = v[0];
    y = v[1];
    return true;
}

void Path::addPoint(float x, float y) {
    if (m_CurSubPath == nullptr) {
        return;
    }
    float lx;
    float ly;
    if (lastVertex(lx, ly) && samePoint(lx, ly, x, y)) {
        return;
    }
    float* v = allocVertices(1);
    if (v == nullptr) {
        return;
    }
    v[0] = x;
    v[1] = y;
    ++m_CurSubPath->numVertices;
}

bool Path::newSubPath() {
    if (m_NumSubPaths == m_SubPathCapacity) {
        const std::uint32_t capacity = m_SubPathCapacity + kSubPathGrowth;
        void* grown = VG_REALLOC(m_Allocator, m_SubPaths, capacity * sizeof(SubPath), alignof(SubPath));
        if (grown == nullptr) {
            m_Complete = false;
            return false;
        }
        m_SubPaths = static_cast<SubPath*>(grown);
        m_SubPathCapacity = capacity;
    }
    m_CurSubPath = &m_SubPaths[m_NumSubPaths++];
    *m_CurSubPath = SubPath{m_NumVertices, 0, 0};
    return true;
}

void Path::moveTo(float x, float y) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (m_CurSubPath == nullptr || m_CurSubPath->numVertices != 0) {
        if (!newSubPath()) {
            // Without a sub-path of its own the point would extend the previous one.
            m_CurSubPath = nullptr;
            return;
        }
    }
    addPoint(x, y);
}

void Path::lineTo(float x, float y) {
    KV_ASSERT_OWNER_THREAD(thread_);
    addPoint(x, y);
}

void Path::cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    KV_ASSERT_OWNER_THREAD(thread_);
    float p0x;
    float p0y;
    if (!lastVertex(p0x, p0y)) {
        return;
    }
    const float k = m_TessTolerance / (m_Scale * m_Scale);
    // The pending second halves live on this call's stack, so curves may be flattened on any number of
    // threads at once. Each segment knows how often it was split: a segment split kMaxCurveDepth times is
    // emitted as a chord even when it is not flat, which bounds a curve at 1024 segments whatever its input.
    struct CurveSegment {
        float p[8];
        int level;
    };
    CurveSegment stack[kMaxCurveDepth];
    int depth = 0;
    CurveSegment cur{{p0x, p0y, c1x, c1y, c2x, c2y, x, y}, 0};
    for (;;) {
        const float* p = cur.p;
        const float dx = p[6] - p[0];
        const float dy = p[7] - p[1];
        const float d2 = std::fabs((p[2] - p[6]) * dy - (p[3] - p[7]) * dx);
        const float d3 = std::fabs((p[4] - p[6]) * dy - (p[5] - p[7]) * dx);
        const bool flat = (dx * dx + dy * dy) * k >= (d2 + d3) * (d2 + d3);
        if (flat || cur.level == kMaxCurveDepth) {
            // A segment still bent at the deepest level is emitted as a chord rather than dropped, which
            // would leave the following segment to bridge the gap; a segment that ends at no finite point
            // (not-a-number input) has nothing to emit.
            if (isFinite(p[6], p[7])) {
                addPoint(p[6], p[7]);
            }
            if (depth == 0) {
                return;
            }
            cur = stack[--depth];
            continue;
        }
        const float q0x = (p[0] + p[2]) * 0.5f, q0y = (p[1] + p[3]) * 0.5f;
        const float q1x = (p[2] + p[4]) * 0.5f, q1y = (p[3] + p[5]) * 0.5f;
        const float q2x = (p[4] + p[6]) * 0.5f, q2y = (p[5] + p[7]) * 0.5f;
        const float r0x = (q0x + q1x) * 0.5f, r0y = (q0y + q1y) * 0.5f;
        const float r1x = (q1x + q2x) * 0.5f, r1y = (q1y + q2y) * 0.5f;
        const float sx = (r0x + r1x) * 0.5f, sy = (r0y + r1y) * 0.5f;
        const int level = cur.level + 1;
        stack[depth++] = CurveSegment{{sx, sy, r1x, r1y, q2x, q2y, p[6], p[7]}, level};
        cur = CurveSegment{{p[0], p[1], q0x, q0y, r0x, r0y, sx, sy}, level};
    }
}

void Path::quadraticTo(float cx, float cy, float x, float y) {
    KV_ASSERT_OWNER_THREAD(thread_);
    float p0x;
    float p0y;
    if (!lastVertex(p0x, p0y)) {
        return;
    }
    constexpr float kTwoThirds = 0.6666667f;
    cubicTo(p0x + (cx - p0x) * kTwoThirds, p0y + (cy - p0y) * kTwoThirds, x + (cx - x) * kTwoThirds,
            y + (cy - y) * kTwoThirds, x, y);
}

float Path::segmentAngle(float r) const {
    const float rs = r * m_Scale;
    return 2.0f * fastAcos(rs / (rs + m_TessTolerance));
}

void Path::arc(float cx, float cy, float r, float a0, float a1, std::int32_t direction) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!std::isfinite(a0) || !std::isfinite(a1)) {
        return;
    }
    a0 = reduceAngle(a0);
    a1 = reduceAngle(a1);
    float lo = a0 < a1 ? a0 : a1;
    const float hi = a0 < a1 ? a1 : a0;
    float start;
    float end;
    if (direction == 0) {
        if (hi - lo > kTwoPi * 64.0f) {
            lo = hi - std::fmod(hi - lo, kTwoPi);
        }
        while (hi > lo) {
            lo += kTwoPi;
        }
        start = hi;
        end = lo;
    } else {
        start = lo;
        end = hi;
    }
    const float span = end - start;
    std::uint32_t n = segmentCount(span / segmentAngle(r));
    if (n < 2) {
        n = 2;
    }
    const float step = span / static_cast<float>(n);
    float c = fastCos(start);
    float s = fastSin(start);
    if (m_CurSubPath != nullptr && m_CurSubPath->numVertices != 0) {
        addPoint(cx + r * c, cy + r * s);
    } else {
        moveTo(cx + r * c, cy + r * s);
    }
    corner(cx, cy, r, c, s, n, fastCos(step), fastSin(step));
}

void Path::arcTo(float x1, float y1, float x2, float y2, float r) {
    KV_ASSERT_OWNER_THREAD(thread_);
    float x0;
    float y0;
    if (!lastVertex(x0, y0)) {
        return;
    }
    float d0x = x0 - x1;
    float d0y = y0 - y1;
    float d1x = x2 - x1;
    float d1y = y2 - y1;
    normalizeFast(d0x, d0y);
    normalizeFast(d1x, d1y);
    // Rounding can take the dot product of two unit vectors just outside [-1, 1], where the arc cosine has
    // no value.
    float dot = d0x * d1x + d0y * d1y;
    dot = dot > 1.0f ? 1.0f : (dot < -1.0f ? -1.0f : dot);
    const float a = fastAcos(dot) * 0.5f;
    const float d = r / (fastSin(a) / fastCos(a));
    if (d > 10000.0f) {
        addPoint(x1, y1);
        return;
    }
    const float cross = d1x * d0y - d0x * d1y;
    if (cross > 0.0f) {
        arc(x1 + d0x * d + d0y * r, y1 + d0y * d - d0x * r, r, fastAtan2(d0x, -d0y), fastAtan2(-d1x, d1y), 1);
    } else {
        arc(x1 + d0x * d - d0y * r, y1 + d0y * d + d0x * r, r, fastAtan2(-d0x, d0y), fastAtan2(d1x, -d1y), 0);
    }
}

void Path::rect(float x, float y, float w, float h) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (std::fabs(w) < 1e-5f || std::fabs(h) < 1e-5f) {
        return;
    }
    moveTo(x, y);
    lineTo(x, y + h);
    lineTo(x + w, y + h);
    lineTo(x + w, y);
    closePath();
}

std::uint32_t Path::cornerSegments(float r) const {
    std::uint32_t n = segmentCount(kPi / segmentAngle(r));
    if (n < 2) {
        n = 2;
    }
    return n / 2;
}

// n points on a circle around (cx, cy): the start vector (ux, uy) turned by 1 .. n steps, written as one
// block without the duplicate test.
void Path::corner(float cx, float cy, float r, float ux, float uy, std::uint32_t n, float cs, float sn) {
    if (m_CurSubPath == nullptr) {
        return;
    }
    float* v = allocVertices(n);
    if (v == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const float nx = ux * cs - uy * sn;
        uy = ux * sn + uy * cs;
        ux = nx;
        v[i * 2] = cx + r * ux;
        v[i * 2 + 1] = cy + r * uy;
    }
    m_CurSubPath->numVertices += n;
}

void Path::roundedRect(float x, float y, float w, float h, float r) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (r < 0.1f) {
        rect(x, y, w, h);
        return;
    }
    const float aw = std::fabs(w) * 0.5f;
    const float ah = std::fabs(h) * 0.5f;
    const float rx = (w < 0.0f ? -1.0f : 1.0f) * (r < aw ? r : aw);
    const float ry = (h < 0.0f ? -1.0f : 1.0f) * (r < ah ? r : ah);
    const float rr = rx < ry ? rx : ry;
    const std::uint32_t n = cornerSegments(rr);
    const float step = -kHalfPi / static_cast<float>(n);
    const float cs = fastCos(step);
    const float sn = fastSin(step);
    moveTo(x, y + rr);
    lineTo(x, y + h - rr);
    corner(x + rr, y + h - rr, rr, -1.0f, 0.0f, n, cs, sn);
    lineTo(x + w - rr, y + h);
    corner(x + w - rr, y + h - rr, rr, 0.0f, 1.0f, n, cs, sn);
    lineTo(x + w, y + rr);
    corner(x + w - rr, y + rr, rr, 1.0f, 0.0f, n, cs, sn);
    lineTo(x + rr, y);
    corner(x + rr, y + rr, rr, 0.0f, -1.0f, n, cs, sn);
    closePath();
}

void Path::roundedRectVarying(float x, float y, float w, float h, float rtl, float rtr, float rbr,
                              float rbl) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (rtl < 0.1f && rtr < 0.1f && rbr < 0.1f && rbl < 0.1f) {
        rect(x, y, w, h);
        return;
    }
    auto limit = [&](float r) {
        r = r < w * 0.5f ? r : w * 0.5f;
        return r < h * 0.5f ? r : h * 0.5f;
    };
    rtl = limit(rtl);
    rtr = limit(rtr);
    rbr = limit(rbr);
    rbl = limit(rbl);
    auto roundCorner = [&](float cx, float cy, float r, float ux, float uy) {
        const std::uint32_t n = cornerSegments(r);
        const float step = -kHalfPi / static_cast<float>(n);
        corner(cx, cy, r, ux, uy, n, fastCos(step), fastSin(step));
    };
    if (rtl < 0.1f) {
        moveTo(x, y);
    } else {
        moveTo(x + rtl, y);
        roundCorner(x + rtl, y + rtl, rtl, 0.0f, -1.0f);
    }
    if (rbl < 0.1f) {
        lineTo(x, y + h);
    } else {
        lineTo(x, y + h - rbl);
        roundCorner(x + rbl, y + h - rbl, rbl, -1.0f, 0.0f);
    }
    if (rbr < 0.1f) {
        lineTo(x + w, y + h);
    } else {
        lineTo(x + w - rbr, y + h);
        roundCorner(x + w - rbr, y + h - rbr, rbr, 0.0f, 1.0f);
    }
    if (rtr < 0.1f) {
        lineTo(x + w, y);
    } else {
        lineTo(x + w, y + rtr);
        roundCorner(x + w - rtr, y + rtr, rtr, 1.0f, 0.0f);
    }
    closePath();
}

void Path::ellipse(float cx, float cy, float rx, float ry) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::uint32_t half = segmentCount(kPi / segmentAngle((rx + ry) * 0.5f));
    if (half < 2) {
        half = 2;
    }
    const std::uint32_t n = half * 2;
    const float step = -kTwoPi / static_cast<float>(n);
    const float cs = fastCos(step);
    const float sn = fastSin(step);
    moveTo(cx + rx, cy);
    if (m_CurSubPath == nullptr) {
        return;
    }
    float* v = allocVertices(n - 1);
    if (v != nullptr) {
        float c = 1.0f;
        float s = 0.0f;
        for (std::uint32_t i = 0; i + 1 < n; ++i) {
            const float nc = c * cs - s * sn;
            s = c * sn + s * cs;
            c = nc;
            v[i * 2] = cx + rx * c;
            v[i * 2 + 1] = cy + ry * s;
        }
        m_CurSubPath->numVertices += n - 1;
    }
    closePath();
}

void Path::polyline(const float* coords, std::uint32_t numPoints) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (m_CurSubPath == nullptr || numPoints == 0) {
        return;
    }
    float lx;
    float ly;
    if (lastVertex(lx, ly) && samePoint(lx, ly, coords[0], coords[1])) {
        ++coords;
        ++coords;
        --numPoints;
    }
    if (numPoints == 0) {
        return;
    }
    float* v = allocVertices(numPoints);
    if (v == nullptr) {
        return;
    }
    vgMemCopy(v, coords, static_cast<std::size_t>(numPoints) * 2 * sizeof(float));
    m_CurSubPath->numVertices += numPoints;
}

void Path::closePath() {
    KV_ASSERT_OWNER_THREAD(thread_);
    SubPath* sp = m_CurSubPath;
    if (sp == nullptr || sp->isClosed != 0 || sp->numVertices < 3) {
        return;
    }
    sp->isClosed = 1;
    const float* first = m_Vertices + static_cast<std::size_t>(sp->firstVertex) * 2;
    const float* last = first + static_cast<std::size_t>(sp->numVertices - 1) * 2;
    if (samePoint(first[0], first[1], last[0], last[1])) {
        --sp->numVertices;
        --m_NumVertices;
    }
}

Path* createPath(AllocatorI* allocator) {
    void* memory = VG_REALLOC(allocator, nullptr, sizeof(Path), alignof(Path));
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) Path(allocator);
}

void destroyPath(Path* path) {
    if (path == nullptr) {
        return;
    }
    AllocatorI* allocator = path->allocator();
    path->~Path();
    VG_REALLOC(allocator, path, 0, alignof(Path));
}

} // namespace vg
