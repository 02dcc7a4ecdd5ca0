// Voronoi diagrams of 1,000 and 100,000 random points: ours against Boost.Polygon's on the same points. Both
// sides build the diagram and then walk every cell's edges once (ours through forEachCellEdge, Boost's around
// each cell's edge ring), and both must give one cell per point. Ours also closes the cells along the
// rectangle, which Boost leaves open.

#include "gfx/voronoi_diagram.h"
#include "support/peer_compare.h"

#include <benchmark/benchmark.h>
#include <boost/polygon/voronoi.hpp>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

KV_BENCH_PEERS("/Ours", "/Boost");

struct Points {
    explicit Points(int n) {
        std::mt19937 random(5);
        std::set<std::pair<int, int>> seen;
        while (int(ours.size()) < n) {
            const int x = int(random() % 1000000), y = int(random() % 1000000);
            if (seen.insert({x, y}).second) {
                ours.push_back({float(x), float(y)});
                boost.emplace_back(x, y);
            }
        }
    }
    std::vector<gfx::VoronoiDiagram::Point> ours;
    std::vector<boost::polygon::point_data<int>> boost;
};

const Points& points(int n) {
    static std::map<int, Points> cache;
    return cache.try_emplace(n, n).first->second;
}

struct CellWalk {
    std::uint64_t cells = 0;
    std::uint64_t edges = 0;
};

void BM_Voronoi_Ours(benchmark::State& state) {
    const Points& p = points(int(state.range(0)));
    gfx::VoronoiDiagram diagram(nullptr);
    CellWalk walk;
    for (auto _ : state) {
        diagram.generate(p.ours.data(), int(p.ours.size()), nullptr);
        walk = {};
        diagram.forEachCellEdge(
            [](void* user, int, const float*, int number, const float*) {
                auto* w = static_cast<CellWalk*>(user);
                w->cells += number == 0 ? 1 : 0;
                ++w->edges;
            },
            &walk);
        benchmark::DoNotOptimize(walk);
    }
    bench_support::checkSameResult(state, "cells of " + std::to_string(state.range(0)), walk.cells);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Voronoi_Ours)->Name("Voronoi/Ours")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Voronoi_Boost(benchmark::State& state) {
    const Points& p = points(int(state.range(0)));
    boost::polygon::voronoi_diagram<double> vd;
    CellWalk walk;
    for (auto _ : state) {
        vd.clear();
        boost::polygon::construct_voronoi(p.boost.begin(), p.boost.end(), &vd);
        walk = {};
        for (const auto& cell : vd.cells()) {
            ++walk.cells;
            const auto* edge = cell.incident_edge();
            do {
                ++walk.edges;
                edge = edge->next();
            } while (edge != cell.incident_edge());
        }
        benchmark::DoNotOptimize(walk);
    }
    bench_support::checkSameResult(state, "cells of " + std::to_string(state.range(0)), walk.cells);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Voronoi_Boost)->Name("Voronoi/Boost")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
