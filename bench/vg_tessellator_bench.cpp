// Tessellation of a 10,000-vertex polygon (a star-shaped outline with a wavy radius, simple but not
// convex): our tessellator against GLU's on the same points. Both must cover the same area. Ours runs as
// the vector context runs it, through the concave polygon fill with its reused arena; GLU allocates from
// the process heap.

#include "vg/allocator.h"
#include "vg/stroker.h"

#include "support/peer_compare.h"

#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

KV_BENCH_PEERS("Ours", "Glu");

const std::vector<float>& polygon() {
    static const std::vector<float> points = [] {
        std::vector<float> p;
        const int n = 10000;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            const double r = 400 + 100 * std::sin(a * 3) + 4 * std::sin(a * 97);
            p.push_back(float(r * std::cos(a)));
            p.push_back(float(r * std::sin(a)));
        }
        return p;
    }();
    return points;
}

double triangleArea(const float* a, const float* b, const float* c) {
    return std::fabs((double(b[0]) - a[0]) * (double(c[1]) - a[1]) -
                     (double(c[0]) - a[0]) * (double(b[1]) - a[1])) *
           0.5;
}

void BM_TessellateOurs(benchmark::State& state) {
    const std::vector<float>& p = polygon();
    vg::Stroker* stroker = vg::createStroker(vg::defaultAllocator());
    stroker->reset(1.0f, 0.25f, 1.0f);
    double area = 0;
    for (auto _ : state) {
        vg::Mesh mesh;
        if (!stroker->fillConcave(&mesh, p.data(), std::uint32_t(p.size() / 2))) {
            state.SkipWithError("tessellation failed");
            break;
        }
        area = 0;
        for (std::uint32_t i = 0; i < mesh.m_NumIndices; i += 3) {
            const std::uint16_t* t = mesh.m_IndexBuffer + i;
            area += triangleArea(mesh.m_PosBuffer + t[0] * 2, mesh.m_PosBuffer + t[1] * 2,
                                 mesh.m_PosBuffer + t[2] * 2);
        }
    }
    vg::destroyStroker(stroker);
    bench_support::checkSameResult(state, "tess/10000", std::uint64_t(std::llround(area)));
}
BENCHMARK(BM_TessellateOurs)->Unit(benchmark::kMillisecond);

struct GluCollect {
    std::vector<double> pts;
    double area = 0;
};

void onVertex(void* data, void* user) {
    auto* c = static_cast<GluCollect*>(user);
    const auto* d = static_cast<const GLdouble*>(data);
    c->pts.push_back(d[0]);
    c->pts.push_back(d[1]);
    if (c->pts.size() == 6) {
        const float a[2] = {float(c->pts[0]), float(c->pts[1])}, b[2] = {float(c->pts[2]), float(c->pts[3])},
                    e[2] = {float(c->pts[4]), float(c->pts[5])};
        c->area += triangleArea(a, b, e);
        c->pts.clear();
    }
}
void onEdgeFlag(GLboolean, void*) {}

template<class F>
_GLUfuncptr asGlu(F f) {
    return reinterpret_cast<_GLUfuncptr>(reinterpret_cast<void*>(f));
}

void BM_TessellateGlu(benchmark::State& state) {
    const std::vector<float>& p = polygon();
    std::vector<GLdouble> coords;
    for (std::size_t i = 0; i < p.size(); i += 2) {
        coords.insert(coords.end(), {p[i], p[i + 1], 0.0});
    }
    GluCollect collect;
    for (auto _ : state) {
        collect = GluCollect{};
        GLUtesselator* t = gluNewTess();
        gluTessCallback(t, GLU_TESS_VERTEX_DATA, asGlu(onVertex));
        gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, asGlu(onEdgeFlag));
        gluTessProperty(t, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_POSITIVE);
        gluTessBeginPolygon(t, &collect);
        gluTessBeginContour(t);
        for (std::size_t i = 0; i < coords.size(); i += 3) {
            gluTessVertex(t, &coords[i], &coords[i]);
        }
        gluTessEndContour(t);
        gluTessEndPolygon(t);
        gluDeleteTess(t);
    }
    bench_support::checkSameResult(state, "tess/10000", std::uint64_t(std::llround(collect.area)));
}
BENCHMARK(BM_TessellateGlu)->Unit(benchmark::kMillisecond);

} // namespace
