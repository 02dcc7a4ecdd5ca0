// Ray casts against a 100,000-triangle mesh: the mesh's bounding-volume hierarchy against the same watertight
// test run over every triangle. Both must find the same nearest hits (goal: the hierarchy at least 100 times
// faster). Loading a 50 MB mesh file: parsing it in place from a memory mapping against reading the same file
// into memory (goal: near the read rate, so that parsing adds little to the mapping's page faults).

#include "scn/mesh_file.h"
#include "scn/mesh_intersector.h"
#include "support/peer_compare.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

KV_BENCH_BASELINE("/Hierarchy", "/EveryTriangle");
KV_BENCH_BASELINE("/MappedParse", "/ReadFile");

constexpr int kRaycastGrid = 224; // 224 × 224 × 2 = 100,352 triangles
constexpr int kRaycastRays = 256;

struct RaycastInput {
    RaycastInput() {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> height(-0.05f, 0.05f);
        for (int y = 0; y <= kRaycastGrid; ++y) {
            for (int x = 0; x <= kRaycastGrid; ++x) {
                const float fx = static_cast<float>(x) / kRaycastGrid;
                const float fy = static_cast<float>(y) / kRaycastGrid;
                vertices.push_back({fx, fy, 0.1f * std::sin(fx * 12) * std::cos(fy * 9) + height(random)});
            }
        }
        for (int y = 0; y < kRaycastGrid; ++y) {
            for (int x = 0; x < kRaycastGrid; ++x) {
                const auto a = static_cast<std::uint32_t>(y * (kRaycastGrid + 1) + x);
                const auto c = static_cast<std::uint32_t>(a + kRaycastGrid + 1);
                indices.insert(indices.end(), {a, a + 1, c + 1, a, c + 1, c});
            }
        }
        gfx::meshIntersectorBuild(intersector, vertices.data(), static_cast<std::uint32_t>(vertices.size()),
                                  indices.data(), static_cast<std::uint32_t>(indices.size()));
        std::uniform_real_distribution<float> coordinate(-0.2f, 1.2f);
        for (int i = 0; i < kRaycastRays; ++i) {
            const math::vec3 origin{coordinate(random), coordinate(random), 2};
            math::vec3 d{coordinate(random) - origin.x, coordinate(random) - origin.y, -2};
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            rays.push_back({origin, {d.x / length, d.y / length, d.z / length}});
        }
    }
    struct BenchRay {
        math::vec3 origin;
        math::vec3 direction;
    };
    std::vector<math::vec3> vertices;
    std::vector<std::uint32_t> indices;
    gfx::MeshIntersector intersector;
    std::vector<BenchRay> rays;
};

RaycastInput& raycastInput() {
    static RaycastInput input;
    return input;
}

// The hit distances as text, for the comparison of both ways.
std::string raycastHits(const std::vector<float>& distances) {
    std::string text;
    for (const float d : distances) {
        text += std::to_string(d) + ",";
    }
    return text;
}

void BM_Raycast_Hierarchy(benchmark::State& state) {
    RaycastInput& in = raycastInput();
    std::vector<float> distances(in.rays.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.rays.size(); ++i) {
            math::vec3 normal{};
            float distance = -1;
            if (!gfx::meshIntersectorRaycast(in.intersector, in.rays[i].origin, in.rays[i].direction, 100,
                                             &distance, &normal)) {
                distance = -1;
            }
            distances[i] = distance;
        }
        benchmark::DoNotOptimize(distances.data());
    }
    bench_support::checkSameResult(state, "raycast", raycastHits(distances));
    state.SetItemsProcessed(state.iterations() * kRaycastRays);
}
BENCHMARK(BM_Raycast_Hierarchy)->Name("Raycast/Hierarchy");

void BM_Raycast_EveryTriangle(benchmark::State& state) {
    RaycastInput& in = raycastInput();
    std::vector<float> distances(in.rays.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.rays.size(); ++i) {
            const gfx::WatertightRay ray(in.rays[i].origin, in.rays[i].direction);
            float best = 100;
            bool hit = false;
            for (std::size_t t = 0; t < in.indices.size(); t += 3) {
                float d = 0;
                if (ray.intersect(in.vertices[in.indices[t]], in.vertices[in.indices[t + 1]],
                                  in.vertices[in.indices[t + 2]], 0, best, &d)) {
                    best = d;
                    hit = true;
                }
            }
            distances[i] = hit && best < 100 ? best : -1;
        }
        benchmark::DoNotOptimize(distances.data());
    }
    bench_support::checkSameResult(state, "raycast", raycastHits(distances));
    state.SetItemsProcessed(state.iterations() * kRaycastRays);
}
BENCHMARK(BM_Raycast_EveryTriangle)->Name("Raycast/EveryTriangle");

// A mesh file of about 50 MB (positions, normals, texture coordinates and 32-bit indices of a large grid),
// written once into the temporary folder.
struct MeshFileInput {
    MeshFileInput() {
        gfx::MeshFileSource source;
        const int grid = 1100;
        for (int y = 0; y <= grid; ++y) {
            for (int x = 0; x <= grid; ++x) {
                source.positions.push_back({static_cast<float>(x), static_cast<float>(y), 0});
                source.texcoords.push_back({static_cast<float>(x) / grid, static_cast<float>(y) / grid});
            }
        }
        source.normals.assign(source.positions.size(), math::vec3{0, 0, 1});
        for (int y = 0; y < grid; ++y) {
            for (int x = 0; x < grid; ++x) {
                const auto a = static_cast<std::uint32_t>(y * (grid + 1) + x);
                const auto c = static_cast<std::uint32_t>(a + grid + 1);
                source.indices.insert(source.indices.end(), {a, a + 1, c + 1, a, c + 1, c});
            }
        }
        source.materials.resize(1);
        source.withIntersector = false;
        const std::vector<std::uint8_t> bytes = gfx::writeMeshFile(source);
        path = "/tmp/kv_scene_mesh_bench_" + std::to_string(getpid()) + ".mesh";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        size = bytes.size();
    }
    ~MeshFileInput() { std::remove(path.c_str()); }
    std::string path;
    std::size_t size = 0;
};

MeshFileInput& meshFileInput() {
    static MeshFileInput input;
    return input;
}

// Touches one byte per page of the vertex streams and indices, as the GPU upload does with all of them.
std::uint64_t meshFileTouch(const std::uint8_t* data, std::uint64_t size) {
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < size; i += 4096) {
        sum += data[i];
    }
    return sum;
}

void BM_MeshFile_MappedParse(benchmark::State& state) {
    MeshFileInput& in = meshFileInput();
    std::uint64_t vertices = 0;
    for (auto _ : state) {
        const int fd = ::open(in.path.c_str(), O_RDONLY);
        void* mapped = ::mmap(nullptr, in.size, PROT_READ, MAP_PRIVATE, fd, 0);
        gfx::MeshFileContent content;
        if (gfx::parseMeshFile(mapped, in.size, content) != nullptr) {
            state.SkipWithError("the mesh file did not parse");
        }
        vertices = content.vertexCount;
        benchmark::DoNotOptimize(
            meshFileTouch(content.position.data, content.position.size) +
            meshFileTouch(content.normal.data, content.normal.size) +
            meshFileTouch(content.texcoord.data, content.texcoord.size) +
            meshFileTouch(content.indices, std::uint64_t{content.indexCount} * content.indexSize));
        ::munmap(mapped, in.size);
        ::close(fd);
    }
    bench_support::checkSameResult(state, "meshfile", std::to_string(in.size));
    state.counters["vertices"] = static_cast<double>(vertices);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size));
}
BENCHMARK(BM_MeshFile_MappedParse)->Name("MeshFile/MappedParse")->Unit(benchmark::kMillisecond);

void BM_MeshFile_ReadFile(benchmark::State& state) {
    MeshFileInput& in = meshFileInput();
    std::vector<std::uint8_t> buffer(in.size);
    for (auto _ : state) {
        std::FILE* file = std::fopen(in.path.c_str(), "rb");
        const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), file);
        std::fclose(file);
        benchmark::DoNotOptimize(buffer.data());
        if (read != in.size) {
            state.SkipWithError("the mesh file was not read whole");
        }
    }
    bench_support::checkSameResult(state, "meshfile", std::to_string(in.size));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size));
}
BENCHMARK(BM_MeshFile_ReadFile)->Name("MeshFile/ReadFile")->Unit(benchmark::kMillisecond);

} // namespace
