// Map tile decoding: 256 x 256 PNG and JPEG tiles from the fake map proxy decoded by the tile provider's
// decoder into one upload block (as the provider does for every tile), next to lodepng and libjpeg-turbo's
// libjpeg interface called directly in this process on the same tiles (with the io layer's settings). Both
// must give the same RGBA pixels. The second pair adds the upload: our decoder followed by the provider's
// upload into the layers of a tile texture on the headless OpenGL device (one resource context, executed),
// against the two libraries decoding alone; the goal is at least 0.8 of their tiles per second.
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "map/tile_decode.h"
#include "mapproxy/map_proxy.h"
#include "support/peer_compare.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lodepng.h>

namespace {

KV_BENCH_PEERS("/Kelvara/", "/Direct/");
KV_BENCH_BASELINE("/DecodeUpload/", "/DecodeOnly/");

constexpr std::uint32_t kMapBenchTile = 256;
constexpr int kMapBenchTiles = 16;

const std::vector<std::vector<std::uint8_t>>& mapBenchTiles(mapproxy::TileFormat format) {
    static std::vector<std::vector<std::uint8_t>> tiles[2];
    std::vector<std::vector<std::uint8_t>>& set = tiles[format == mapproxy::TileFormat::Png ? 0 : 1];
    if (set.empty()) {
        for (int i = 0; i < kMapBenchTiles; ++i) {
            set.push_back(mapproxy::encodeTile(format, 16, 35000 + i, 22000 + i * 3, kMapBenchTile));
        }
    }
    return set;
}

std::string mapBenchOurs(const std::vector<std::uint8_t>& tile, std::vector<std::uint8_t>& block) {
    map::TileImage image;
    if (!map::decodeTileImage(tile.data(), tile.size(), block.data(), block.size(), kMapBenchTile, &image)) {
        return {};
    }
    std::string pixels;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        pixels.append(reinterpret_cast<const char*>(image.pixels + std::size_t{y} * image.rowPitch),
                      std::size_t{image.width} * 4);
    }
    return pixels;
}

bool mapBenchLibjpeg(const std::vector<std::uint8_t>& tile, std::vector<std::uint8_t>& out) {
    jpeg_decompress_struct decoder{};
    jpeg_error_mgr errors{};
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, tile.data(), static_cast<unsigned long>(tile.size()));
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_EXT_RGBA;
    // The settings the io layer decodes with: fast integer transform, no fancy upsampling.
    decoder.dct_method = JDCT_IFAST;
    decoder.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&decoder);
    out.resize(std::size_t{decoder.output_width} * decoder.output_height * 4);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = &out[std::size_t{decoder.output_scanline} * decoder.output_width * 4];
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return true;
}

std::string mapBenchDirect(mapproxy::TileFormat format, const std::vector<std::uint8_t>& tile) {
    std::vector<unsigned char> pixels;
    if (format == mapproxy::TileFormat::Png) {
        unsigned width = 0;
        unsigned height = 0;
        if (lodepng::decode(pixels, width, height, tile) != 0) {
            return {};
        }
    } else {
        mapBenchLibjpeg(tile, pixels);
    }
    return std::string(pixels.begin(), pixels.end());
}

std::string mapBenchResultKey(mapproxy::TileFormat format) {
    return format == mapproxy::TileFormat::Png ? "png tiles" : "jpeg tiles";
}

// The headless render system and a tile texture of one layer per bench tile, made once.
struct MapBenchGpu {
    MapBenchGpu() {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        // Nothing is drawn: an empty shader folder of its own.
        std::filesystem::create_directories(shaderFolder);
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = shaderFolder.c_str();
        rs = gfx::rsCreateRenderSystem(nullptr, desc);
        if (rs == nullptr) {
            return;
        }
        gfx::ImageDescriptor image;
        image.desc.type = gfx::ERHITextureType::Texture2DArray;
        image.desc.format = gfx::ERHIFormat::RGBA8_UNORM;
        image.desc.width = kMapBenchTile;
        image.desc.height = kMapBenchTile;
        image.desc.layerCount = kMapBenchTiles;
        gfx::ResourceContext* context = gfx::rsAcquireResourceContext();
        texture = gfx::rsCreateImage(context, image, nullptr, 0);
        (void)gfx::rsCommitResourceContext(context);
        gfx::rsExecute();
    }
    std::string shaderFolder = (std::filesystem::temp_directory_path() / "kv-map-bench-shaders").string();
    gfx::RenderSystem* rs = nullptr;
    gfx::ResourceHandle texture;
};

MapBenchGpu& mapBenchGpu() {
    static MapBenchGpu gpu;
    return gpu;
}

void BM_TileDecodeOurs(benchmark::State& state) {
    const auto format = static_cast<mapproxy::TileFormat>(state.range(0));
    const auto& tiles = mapBenchTiles(format);
    std::vector<std::uint8_t> block(std::size_t{kMapBenchTile} * kMapBenchTile * 8);
    std::string all;
    for (const auto& tile : tiles) {
        all += mapBenchOurs(tile, block);
    }
    for (auto _ : state) {
        for (const auto& tile : tiles) {
            map::TileImage image;
            benchmark::DoNotOptimize(map::decodeTileImage(tile.data(), tile.size(), block.data(),
                                                          block.size(), kMapBenchTile, &image));
        }
    }
    bench_support::checkSameResult(state, mapBenchResultKey(format), all);
    state.counters["tiles/s"] = benchmark::Counter(static_cast<double>(state.iterations() * tiles.size()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TileDecodeOurs)->Name("TileDecode/Kelvara")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// lodepng or libjpeg decoding every tile; its pixels are checked under `key`.
void mapBenchRunDirect(benchmark::State& state, const std::string& key) {
    const auto format = static_cast<mapproxy::TileFormat>(state.range(0));
    const auto& tiles = mapBenchTiles(format);
    std::string all;
    for (const auto& tile : tiles) {
        all += mapBenchDirect(format, tile);
    }
    if (!bench_support::checkSameResult(state, key, all)) {
        return;
    }
    for (auto _ : state) {
        for (const auto& tile : tiles) {
            std::vector<unsigned char> pixels;
            if (format == mapproxy::TileFormat::Png) {
                unsigned width = 0;
                unsigned height = 0;
                benchmark::DoNotOptimize(lodepng::decode(pixels, width, height, tile));
            } else {
                benchmark::DoNotOptimize(mapBenchLibjpeg(tile, pixels));
            }
        }
    }
    state.counters["tiles/s"] = benchmark::Counter(static_cast<double>(state.iterations() * tiles.size()),
                                                   benchmark::Counter::kIsRate);
}

void BM_TileDecodeDirect(benchmark::State& state) {
    mapBenchRunDirect(state, mapBenchResultKey(static_cast<mapproxy::TileFormat>(state.range(0))));
}
BENCHMARK(BM_TileDecodeDirect)->Name("TileDecode/Direct")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TileDecodeUpload(benchmark::State& state) {
    const auto format = static_cast<mapproxy::TileFormat>(state.range(0));
    const auto& tiles = mapBenchTiles(format);
    MapBenchGpu& gpu = mapBenchGpu();
    if (gpu.rs == nullptr || !gpu.texture.valid()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    std::vector<std::uint8_t> block(std::size_t{kMapBenchTile} * kMapBenchTile * 8);
    std::string all;
    for (const auto& tile : tiles) {
        all += mapBenchOurs(tile, block);
    }
    if (!bench_support::checkSameResult(state, "upload " + mapBenchResultKey(format), all)) {
        return;
    }
    for (auto _ : state) {
        gfx::ResourceContext* context = gfx::rsAcquireResourceContext();
        std::uint32_t layer = 0;
        for (const auto& tile : tiles) {
            map::TileImage image;
            if (map::decodeTileImage(tile.data(), tile.size(), block.data(), block.size(), kMapBenchTile,
                                     &image)) {
                map::uploadTileImage(context, gpu.texture, layer++, image);
            }
        }
        (void)gfx::rsCommitResourceContext(context);
        gfx::rsExecute();
    }
    state.counters["tiles/s"] = benchmark::Counter(static_cast<double>(state.iterations() * tiles.size()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TileDecodeUpload)
    ->Name("TileUpload/DecodeUpload")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_TileDecodeOnly(benchmark::State& state) {
    mapBenchRunDirect(state,
                      "upload " + mapBenchResultKey(static_cast<mapproxy::TileFormat>(state.range(0))));
}
BENCHMARK(BM_TileDecodeOnly)->Name("TileUpload/DecodeOnly")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
