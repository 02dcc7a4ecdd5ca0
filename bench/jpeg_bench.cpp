// JPEG decoding of a 1920 x 1080 camera-sized picture reduced to 1/2 and 1/4, next to libjpeg-turbo's own
// command-line decoder doing the same (fast integer transform, no smoothing) in a fresh process per
// iteration. DjpegStartup decodes an 8 x 8 picture: the process cost to subtract from the djpeg numbers.
#include "io/jpeg.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kDjpeg = "/usr/bin/djpeg";

// A picture with smooth areas and edges, like a camera view, so that the entropy decoder has real work.
std::vector<std::uint8_t> makeJPEG(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
            const bool stripe = ((x / 64) + (y / 48)) % 2 == 0;
            p[0] = static_cast<std::uint8_t>(x * 255 / width + (seed >> 29));
            p[1] = static_cast<std::uint8_t>(stripe ? 200 : y * 255 / height);
            p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
            p[3] = 255;
        }
    }
    io::EncodedJPEG encoded =
        io::encodeJPEG(nullptr, pixels.data(), width, height, width * 4, io::kJPEGEncodeRGBA, 85);
    std::vector<std::uint8_t> stream(encoded.data, encoded.data + encoded.size);
    io::freeEncodedJPEG(&encoded);
    return stream;
}

struct Picture {
    std::vector<std::uint8_t> stream;
    std::string path;

    Picture(std::uint32_t width, std::uint32_t height) : stream(makeJPEG(width, height)) {
        char name[] = "/tmp/kv_jpeg_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) {
            const bool written =
                write(fd, stream.data(), stream.size()) == static_cast<ssize_t>(stream.size());
            close(fd);
            if (written)
                path = name;
        }
    }
    ~Picture() {
        if (!path.empty())
            unlink(path.c_str());
    }
};

Picture& fullHD() {
    static Picture picture(1920, 1080);
    return picture;
}

Picture& tiny() {
    static Picture picture(8, 8);
    return picture;
}

// Limits that make the decoder reduce 1920 x 1080 by `denominator`.
void BM_DecodeScaled(benchmark::State& state) {
    const auto denominator = static_cast<std::uint32_t>(state.range(0));
    const std::uint32_t maximum = 1920 / denominator;
    const Picture& picture = fullHD();
    for (auto _ : state) {
        io::JPEGImage image = io::decodeJPEG(nullptr, picture.stream.data(), picture.stream.size(),
                                             io::kJPEGPixelRGB, 0, maximum, maximum);
        if (image.width != 1920 / denominator) {
            state.SkipWithError("unexpected output size");
            break;
        }
        benchmark::DoNotOptimize(image.pixels);
        io::freeDecodedJPEG(&image);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picture.stream.size()));
}
BENCHMARK(BM_DecodeScaled)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

bool runDjpeg(const std::string& scale, const std::string& path) {
    std::vector<std::string> args = {kDjpeg,      "-scale",   scale,       "-dct", "fast",
                                     "-nosmooth", "-outfile", "/dev/null", path};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, kDjpeg, nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void runDjpegBenchmark(benchmark::State& state, const std::string& scale, const Picture& picture) {
    if (access(kDjpeg, X_OK) != 0 || picture.path.empty()) {
        state.SkipWithError("djpeg (libjpeg-turbo-progs) is not installed");
        return;
    }
    for (auto _ : state) {
        if (!runDjpeg(scale, picture.path)) {
            state.SkipWithError("djpeg failed");
            break;
        }
    }
}

void BM_DjpegScaled(benchmark::State& state) {
    runDjpegBenchmark(state, "1/" + std::to_string(state.range(0)), fullHD());
}
BENCHMARK(BM_DjpegScaled)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DjpegStartup(benchmark::State& state) {
    runDjpegBenchmark(state, "1/1", tiny());
}
BENCHMARK(BM_DjpegStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
