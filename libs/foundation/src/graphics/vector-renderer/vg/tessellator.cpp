// Slab decomposition: the plane is cut into vertical slabs at every vertex and every crossing of two
// edges, so that inside a slab no two edges cross. The edges spanning a slab are ordered bottom to top,
// the winding number is accumulated across them, and every span the rule selects is a trapezoid (two
// triangles, or one where its side collapses). Shared slab boundaries give shared vertices, so the
// triangles meet edge to edge and never overlap.

#include "vg/tessellator.h"

#include "vg/batch_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vg {

namespace {

void* heapAlloc(void*, unsigned int size) {
    return std::malloc(size);
}
void* heapRealloc(void*, void* ptr, unsigned int size) {
    return std::realloc(ptr, size);
}
void heapFree(void*, void* ptr) {
    std::free(ptr);
}

constexpr std::uint32_t kMaxIndexable = 0xffff;

struct Edge {
    double x0, y0, x1, y1; // x0 < x1
    std::int32_t dir;      // +1 when the contour runs towards +x
};

struct Span {
    float yl, yr;
    std::int32_t dir;
};

double yAt(const Edge& e, double x) {
    if (x == e.x0) {
        return e.y0;
    }
    if (x == e.x1) {
        return e.y1;
    }
    return e.y0 + (e.y1 - e.y0) * ((x - e.x0) / (e.x1 - e.x0));
}

bool isInside(WindingRule rule, std::int32_t w) {
    switch (rule) {
    case WindingRule::Odd:
        return (w & 1) != 0;
    case WindingRule::NonZero:
        return w != 0;
    case WindingRule::Positive:
        return w > 0;
    case WindingRule::Negative:
        return w < 0;
    case WindingRule::AbsGeqTwo:
        return w >= 2 || w <= -2;
    }
    return false;
}

std::uint64_t pointKey(float x, float y) {
    std::uint32_t bx;
    std::uint32_t by;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    return (static_cast<std::uint64_t>(bx) << 32) | by;
}

} // namespace

// Growable arrays and the vertex table of one tessellate call, all drawn from the allocation table.
struct Tessellator::Impl {
    template<class T>
    struct Array {
        T* data = nullptr;
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;
    };

    explicit Impl(Tessellator& owner) : tess(owner) {}

    Tessellator& tess;
    bool failed = false;

    template<class T>
    bool grow(Array<T>& a, std::uint32_t need) {
        if (need <= a.capacity) {
            return true;
        }
        std::uint64_t capacity = a.capacity == 0 ? 64 : static_cast<std::uint64_t>(a.capacity) * 2;
        capacity = std::max<std::uint64_t>(capacity, need);
        T* block = static_cast<T*>(tess.alloc(capacity * sizeof(T)));
        if (block == nullptr) {
            failed = true;
            return false;
        }
        vgMemCopy(block, a.data, static_cast<std::size_t>(a.size) * sizeof(T));
        tess.release(a.data);
        a.data = block;
        a.capacity = static_cast<std::uint32_t>(capacity);
        return true;
    }

    template<class T>
    bool push(Array<T>& a, const T& v) {
        if (!grow(a, a.size + 1)) {
            return false;
        }
        a.data[a.size++] = v;
        return true;
    }

    template<class T>
    void free(Array<T>& a) {
        tess.release(a.data);
        a = Array<T>{};
    }

    // Open-addressed table from a point's bit pattern to its output vertex.
    struct Slot {
        std::uint64_t key;
        std::uint32_t value; // output vertex + 1; 0 marks an empty slot
    };
    Array<Slot> table;
    Array<float> outVertices;

    bool rehash(std::uint32_t capacity) {
        Array<Slot> old = table;
        table = Array<Slot>{};
        if (!grow(table, capacity)) {
            table = old;
            return false;
        }
        table.size = capacity;
        vgMemSet(table.data, 0, capacity * sizeof(Slot));
        for (std::uint32_t i = 0; i < old.size; ++i) {
            if (old.data[i].value != 0) {
                *find(old.data[i].key) = old.data[i];
            }
        }
        free(old);
        return true;
    }

    Slot* find(std::uint64_t key) {
        const std::uint32_t mask = table.size - 1;
        std::uint32_t i = static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        while (table.data[i].value != 0 && table.data[i].key != key) {
            i = (i + 1) & mask;
        }
        return &table.data[i];
    }

    std::int32_t lookup(float x, float y) {
        const Slot* s = find(pointKey(x, y));
        return s->value == 0 ? -1 : static_cast<std::int32_t>(s->value - 1);
    }

    // Output vertex at (x, y), created on first use; -1 when out of memory or past 16-bit indices.
    std::int32_t vertex(float x, float y) {
        Slot* s = find(pointKey(x, y));
        if (s->value != 0) {
            return static_cast<std::int32_t>(s->value - 1);
        }
        const std::uint32_t index = outVertices.size / 2;
        if (index >= kMaxIndexable || !grow(outVertices, outVertices.size + 2)) {
            failed = true;
            return -1;
        }
        outVertices.data[outVertices.size++] = x;
        outVertices.data[outVertices.size++] = y;
        s->key = pointKey(x, y);
        s->value = index + 1;
        if ((index + 1) * 2 > table.size && !rehash(table.size * 2)) {
            return -1;
        }
        return static_cast<std::int32_t>(index);
    }
};

void* Tessellator::alloc(std::uint64_t bytes) {
    if (bytes == 0 || bytes > 0xffffffffu) {
        return nullptr;
    }
    return m_Alloc.memalloc(m_Alloc.userData, static_cast<unsigned int>(bytes));
}

void Tessellator::release(void* ptr) {
    if (ptr != nullptr) {
        m_Alloc.memfree(m_Alloc.userData, ptr);
    }
}

Tessellator* Tessellator::create(const TessAlloc* table) {
    TessAlloc a;
    if (table != nullptr) {
        a = *table;
    } else {
        a.memalloc = heapAlloc;
        a.memrealloc = heapRealloc;
        a.memfree = heapFree;
    }
    void* memory = a.memalloc(a.userData, sizeof(Tessellator));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* tess = new (memory) Tessellator();
    tess->m_Alloc = a;
    return tess;
}

void Tessellator::destroy(Tessellator* tess) {
    if (tess == nullptr) {
        return;
    }
    tess->freeOutputs();
    tess->release(tess->m_InVertices);
    tess->release(tess->m_ContourEnds);
    const TessAlloc a = tess->m_Alloc;
    tess->~Tessellator();
    a.memfree(a.userData, tess);
}

void Tessellator::freeOutputs() {
    release(m_OutVertices);
    release(m_OutVertexIndices);
    release(m_VertexMap);
    release(m_Elements);
    m_OutVertices = nullptr;
    m_OutVertexIndices = nullptr;
    m_VertexMap = nullptr;
    m_Elements = nullptr;
    m_NumOutVertices = 0;
    m_NumElements = 0;
}

void Tessellator::addContour(int coordsPerVertex, const void* points, int strideBytes, int count) {
    if (m_Error || count <= 0) {
        return;
    }
    const std::uint64_t need =
        static_cast<std::uint64_t>(m_NumInVertices) + static_cast<std::uint32_t>(count);
    if (need > kMaxIndexable) {
        m_Error = true;
        return;
    }
    if (need > m_InCapacity) {
        const auto capacity = static_cast<std::uint32_t>(std::max<std::uint64_t>(need, m_InCapacity * 2ull));
        auto* grown = static_cast<float*>(alloc(capacity * 3ull * sizeof(float)));
        if (grown == nullptr) {
            m_Error = true;
            return;
        }
        vgMemCopy(grown, m_InVertices, m_NumInVertices * 3ull * sizeof(float));
        release(m_InVertices);
        m_InVertices = grown;
        m_InCapacity = capacity;
    }
    if (m_NumContours == m_ContourCapacity) {
        const std::uint32_t capacity = m_ContourCapacity == 0 ? 8 : m_ContourCapacity * 2;
        auto* grown = static_cast<std::uint32_t*>(alloc(capacity * sizeof(std::uint32_t)));
        if (grown == nullptr) {
            m_Error = true;
            return;
        }
        vgMemCopy(grown, m_ContourEnds, m_NumContours * sizeof(std::uint32_t));
        release(m_ContourEnds);
        m_ContourEnds = grown;
        m_ContourCapacity = capacity;
    }
    const auto* bytes = static_cast<const unsigned char*>(points);
    for (int i = 0; i < count; ++i) {
        float c[3] = {0, 0, 0};
        vgMemCopy(c, bytes + static_cast<std::ptrdiff_t>(i) * strideBytes,
                  static_cast<std::size_t>(coordsPerVertex >= 3 ? 3 : 2) * sizeof(float));
        float* v = m_InVertices + static_cast<std::size_t>(m_NumInVertices++) * 3;
        v[0] = c[0];
        v[1] = c[1];
        v[2] = c[2];
    }
    m_ContourEnds[m_NumContours++] = m_NumInVertices;
}

bool Tessellator::tessellate(WindingRule rule, ElementType type, int polySize, int vertexSize,
                             const float* normal) {
    freeOutputs();
    if (m_Error || m_NumContours == 0 || type != ElementType::Polygons || polySize < 3) {
        return false;
    }
    vertexSize = std::clamp(vertexSize, 2, 3);
    Impl im(*this);
    Impl::Array<Edge> edges;
    Impl::Array<double> xs;
    Impl::Array<std::uint32_t> active;
    Impl::Array<Span> spans;
    Impl::Array<std::uint16_t> elements;
    auto cleanup = [&] {
        im.free(edges);
        im.free(xs);
        im.free(active);
        im.free(spans);
        im.free(elements);
        im.free(im.table);
        im.free(im.outVertices);
    };

    // Edges of every contour, oriented left to right; vertical edges bound no slab and are left out.
    double area = 0.0;
    std::uint32_t first = 0;
    for (std::uint32_t c = 0; c < m_NumContours; ++c) {
        const std::uint32_t end = m_ContourEnds[c];
        for (std::uint32_t i = first; i < end; ++i) {
            const float* a = m_InVertices + static_cast<std::size_t>(i) * 3;
            const float* b = m_InVertices + static_cast<std::size_t>(i + 1 == end ? first : i + 1) * 3;
            if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(b[0]) ||
                !std::isfinite(b[1])) {
                cleanup();
                return false;
            }
            area += static_cast<double>(a[0]) * b[1] - static_cast<double>(b[0]) * a[1];
            if (a[0] < b[0]) {
                im.push(edges, Edge{a[0], a[1], b[0], b[1], 1});
            } else if (a[0] > b[0]) {
                im.push(edges, Edge{b[0], b[1], a[0], a[1], -1});
            }
        }
        first = end;
    }
    const bool given = normal != nullptr && (normal[0] != 0.0f || normal[1] != 0.0f || normal[2] != 0.0f);
    if ((given && normal[2] < 0.0f) || (!given && area < 0.0)) {
        for (std::uint32_t i = 0; i < edges.size; ++i) {
            edges.data[i].dir = -edges.data[i].dir;
        }
    }
    std::sort(edges.data, edges.data + edges.size, [](const Edge& a, const Edge& b) { return a.x0 < b.x0; });

    // Slab boundaries: every end point and every crossing of two edges.
    for (std::uint32_t i = 0; i < edges.size && !im.failed; ++i) {
        const Edge& a = edges.data[i];
        im.push(xs, a.x0);
        im.push(xs, a.x1);
        const double aMinY = std::min(a.y0, a.y1);
        const double aMaxY = std::max(a.y0, a.y1);
        for (std::uint32_t j = i + 1; j < edges.size && edges.data[j].x0 < a.x1; ++j) {
            const Edge& b = edges.data[j];
            if (std::max(b.y0, b.y1) < aMinY || std::min(b.y0, b.y1) > aMaxY) {
                continue;
            }
            const double rx = a.x1 - a.x0, ry = a.y1 - a.y0;
            const double sx = b.x1 - b.x0, sy = b.y1 - b.y0;
            const double den = rx * sy - ry * sx;
            if (den == 0.0) {
                continue;
            }
            const double qx = b.x0 - a.x0, qy = b.y0 - a.y0;
            const double t = (qx * sy - qy * sx) / den;
            const double u = (qx * ry - qy * rx) / den;
            if (t > 0.0 && t < 1.0 && u > 0.0 && u < 1.0) {
                const double x = a.x0 + t * rx;
                if (x > a.x0 && x < a.x1 && x > b.x0 && x < b.x1 &&
                    !im.push(xs, static_cast<double>(static_cast<float>(x)))) {
                    break;
                }
            }
        }
    }
    std::sort(xs.data, xs.data + xs.size);
    xs.size = static_cast<std::uint32_t>(std::unique(xs.data, xs.data + xs.size) - xs.data);
    if (im.failed || !im.rehash(64)) {
        cleanup();
        return false;
    }

    std::uint32_t next = 0;
    for (std::uint32_t s = 0; s + 1 < xs.size && !im.failed; ++s) {
        const double xl = xs.data[s];
        const double xr = xs.data[s + 1];
        while (next < edges.size && edges.data[next].x0 <= xl) {
            im.push(active, next++);
        }
        std::uint32_t kept = 0;
        for (std::uint32_t k = 0; k < active.size; ++k) {
            if (edges.data[active.data[k]].x1 > xl) {
                active.data[kept++] = active.data[k];
            }
        }
        active.size = kept;
        if (!im.grow(spans, active.size)) {
            break;
        }
        spans.size = active.size;
        for (std::uint32_t k = 0; k < active.size; ++k) {
            const Edge& e = edges.data[active.data[k]];
            spans.data[k] = Span{static_cast<float>(yAt(e, xl)), static_cast<float>(yAt(e, xr)), e.dir};
        }
        std::sort(spans.data, spans.data + spans.size, [](const Span& a, const Span& b) {
            const float ma = a.yl + a.yr;
            const float mb = b.yl + b.yr;
            return ma != mb ? ma < mb : a.yl < b.yl;
        });
        std::int32_t w = 0;
        const auto fxl = static_cast<float>(xl);
        const auto fxr = static_cast<float>(xr);
        for (std::uint32_t k = 0; k + 1 < spans.size; ++k) {
            w += spans.data[k].dir;
            const Span& lo = spans.data[k];
            const Span& hi = spans.data[k + 1];
            if (!isInside(rule, w) || (lo.yl == hi.yl && lo.yr == hi.yr)) {
                continue;
            }
            const std::int32_t a = im.vertex(fxl, lo.yl);
            const std::int32_t b = im.vertex(fxr, lo.yr);
            const std::int32_t c = im.vertex(fxr, hi.yr);
            const std::int32_t d = im.vertex(fxl, hi.yl);
            if (im.failed) {
                break;
            }
            auto triangle = [&](std::int32_t p, std::int32_t q, std::int32_t r) {
                if (!im.grow(elements, elements.size + static_cast<std::uint32_t>(polySize))) {
                    return;
                }
                elements.data[elements.size++] = static_cast<std::uint16_t>(p);
                elements.data[elements.size++] = static_cast<std::uint16_t>(q);
                elements.data[elements.size++] = static_cast<std::uint16_t>(r);
                for (int pad = 3; pad < polySize; ++pad) {
                    elements.data[elements.size++] = kTessUndef;
                }
            };
            if (a == d) {
                triangle(a, b, c);
            } else if (b == c) {
                triangle(a, b, d);
            } else {
                triangle(a, b, c);
                triangle(a, c, d);
            }
        }
    }
    if (im.failed) {
        cleanup();
        return false;
    }

    // Outputs, in memory of their own so that the temporaries can go.
    const std::uint32_t numOut = im.outVertices.size / 2;
    m_OutVertices =
        static_cast<float*>(alloc(std::max<std::uint64_t>(1, numOut) * vertexSize * sizeof(float)));
    m_OutVertexIndices = static_cast<std::uint16_t*>(alloc(std::max<std::uint64_t>(1, numOut) * 2));
    m_VertexMap = static_cast<std::int32_t*>(alloc(std::max<std::uint64_t>(1, m_NumInVertices) * 4));
    m_Elements = static_cast<std::uint16_t*>(alloc(std::max<std::uint64_t>(1, elements.size) * 2));
    if (m_OutVertices == nullptr || m_OutVertexIndices == nullptr || m_VertexMap == nullptr ||
        m_Elements == nullptr) {
        freeOutputs();
        cleanup();
        return false;
    }
    for (std::uint32_t i = 0; i < numOut; ++i) {
        m_OutVertices[i * vertexSize] = im.outVertices.data[i * 2];
        m_OutVertices[i * vertexSize + 1] = im.outVertices.data[i * 2 + 1];
        if (vertexSize == 3) {
            m_OutVertices[i * 3 + 2] = 0.0f;
        }
        m_OutVertexIndices[i] = kTessUndef;
    }
    for (std::uint32_t i = 0; i < m_NumInVertices; ++i) {
        const std::int32_t o = im.lookup(m_InVertices[i * 3], m_InVertices[i * 3 + 1]);
        m_VertexMap[i] = o;
        if (o >= 0 && m_OutVertexIndices[o] == kTessUndef) {
            m_OutVertexIndices[o] = static_cast<std::uint16_t>(i);
        }
    }
    vgMemCopy(m_Elements, elements.data, elements.size * sizeof(std::uint16_t));
    m_NumOutVertices = numOut;
    m_NumElements = elements.size / static_cast<std::uint32_t>(polySize);
    cleanup();
    return true;
}

} // namespace vg
