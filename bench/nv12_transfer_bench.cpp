// YUV 4:2:0 (three planes) to NV12 at 1080p and 4K, into plain memory: the frame transfer's conversion
// (vectorised where the processor allows) against libswscale's unscaled conversion, on the same picture.
#include "support/peer_compare.h"
#include "video/decoder/frame_transfer.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

KV_BENCH_PEERS("/Kelvara", "/Swscale");

struct Picture {
    explicit Picture(int h) : width(h * 16 / 9), height(h) {
        std::mt19937 random(7);
        for (auto* plane : {&y, &u, &v}) {
            const size_t size = plane == &y ? size_t(width) * height : size_t(width / 2) * (height / 2);
            plane->resize(size);
            for (uint8_t& sample : *plane) {
                sample = uint8_t(random());
            }
        }
        nv12.resize(size_t(width) * height * 3 / 2);
    }
    uint64_t hash() const {
        uint64_t value = 14695981039346656037ull;
        for (uint8_t b : nv12) {
            value = (value ^ b) * 1099511628211ull;
        }
        return value;
    }
    int width;
    int height;
    std::vector<uint8_t> y, u, v, nv12;
};

Picture& pictureFor(int height) {
    static std::map<int, Picture> pictures;
    return pictures.try_emplace(height, height).first->second;
}

std::string key(int height) {
    return "nv12/" + std::to_string(height);
}

void BM_Yuv420pToNv12Kelvara(benchmark::State& state) {
    Picture& p = pictureFor(int(state.range(0)));
    video::FramePlanes planes;
    planes.luma = p.y.data();
    planes.chromaU = p.u.data();
    planes.chromaV = p.v.data();
    planes.lumaPitch = uint32_t(p.width);
    planes.chromaUPitch = planes.chromaVPitch = uint32_t(p.width / 2);
    planes.width = uint16_t(p.width);
    planes.height = uint16_t(p.height);
    uint8_t* chroma = p.nv12.data() + size_t(p.width) * p.height;
    auto convert = [&] {
        video::convertYUV420PtoNV12(planes, p.nv12.data(), uint32_t(p.width), chroma, uint32_t(p.width), 0);
    };
    std::fill(p.nv12.begin(), p.nv12.end(), uint8_t(0));
    convert();
    if (!bench_support::checkSameResult(state, key(p.height), p.hash())) {
        return;
    }
    for (auto _ : state) {
        convert();
        benchmark::DoNotOptimize(p.nv12.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(p.nv12.size()));
}

void BM_Yuv420pToNv12Swscale(benchmark::State& state) {
    Picture& p = pictureFor(int(state.range(0)));
    SwsContext* sws = sws_getContext(p.width, p.height, AV_PIX_FMT_YUV420P, p.width, p.height,
                                     AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
    if (sws == nullptr) {
        state.SkipWithError("libswscale has no such conversion");
        return;
    }
    const uint8_t* source[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int sourcePitch[3] = {p.width, p.width / 2, p.width / 2};
    uint8_t* dest[2] = {p.nv12.data(), p.nv12.data() + size_t(p.width) * p.height};
    const int destPitch[2] = {p.width, p.width};
    auto convert = [&] { sws_scale(sws, source, sourcePitch, 0, p.height, dest, destPitch); };
    std::fill(p.nv12.begin(), p.nv12.end(), uint8_t(0));
    convert();
    if (bench_support::checkSameResult(state, key(p.height), p.hash())) {
        for (auto _ : state) {
            convert();
            benchmark::DoNotOptimize(p.nv12.data());
        }
        state.SetBytesProcessed(state.iterations() * int64_t(p.nv12.size()));
    }
    sws_freeContext(sws);
}

} // namespace

BENCHMARK(BM_Yuv420pToNv12Kelvara)
    ->Name("Yuv420pToNv12/Kelvara")
    ->Arg(1080)
    ->Arg(2160)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Yuv420pToNv12Swscale)
    ->Name("Yuv420pToNv12/Swscale")
    ->Arg(1080)
    ->Arg(2160)
    ->Unit(benchmark::kMicrosecond);
