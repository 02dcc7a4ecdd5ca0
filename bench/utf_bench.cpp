// UTF-8 <-> UTF-16 conversion of the same texts with our converters and with ICU, side by side. The texts
// are made of words drawn at random from several scripts, so that runs of each kind vary in length as in
// real names and messages; each pair checks once that both produced the same units.

#include "support/peer_compare.h"
#include "utils/string.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

namespace {

KV_BENCH_PEERS("/Kelvara/", "/Icu/");

struct Sample {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

const std::vector<const char*> kAscii = {"camera", "north", "gate",    "focus",        "stream",
                                         "25",     "fps",   "1080p",   "H.264",        "zoom",
                                         "IR",     "night", "profile", "192.168.0.12", "admin"};
const std::vector<const char*> kEuropean = {
    "Größe",   "Überwachung", "caméra", "réglée", "entrée", "cámara", "señal", "kamera", "żółta",
    "fönster", "södra",       "sidan",  "Straße", "câble",  "µs",     "°C",    "façade", "Ångström"};
const std::vector<const char*> kCyrillic = {"камера", "север", "ворота", "поток", "настройка", "сеть"};
const std::vector<const char*> kCjk = {"监控", "摄像机", "网络配置", "カメラ",
                                       "設定", "入口",   "夜間",     "画質"};
const std::vector<const char*> kSupplementary = {"\xF0\x9F\x93\xB7", "\xF0\x9F\x94\x92", "\xF0\x9F\x98\x80",
                                                 "\xF0\xA0\x80\x8B"};

// About `bytes` of UTF-8: words from the given scripts with their weights, separated by spaces.
std::string makeText(std::size_t bytes,
                     const std::vector<std::pair<const std::vector<const char*>*, int>>& mix,
                     std::uint32_t seed) {
    std::mt19937 random(seed);
    int total = 0;
    for (const auto& [words, weight] : mix) {
        total += weight;
    }
    std::string text;
    while (text.size() < bytes) {
        int pick = static_cast<int>(random() % static_cast<std::uint32_t>(total));
        for (const auto& [words, weight] : mix) {
            if (pick < weight) {
                text += (*words)[random() % words->size()];
                break;
            }
            pick -= weight;
        }
        text += random() % 8 == 0 ? ". " : " ";
    }
    return text;
}

Sample makeSample(const char* name, std::string utf8) {
    Sample sample{name, std::move(utf8), {}};
    sample.utf16.resize(sample.utf8.size() + 1);
    const int units = utils::utf8ToUtf16N(sample.utf8.data(), static_cast<int>(sample.utf8.size()),
                                          sample.utf16.data(), static_cast<int>(sample.utf16.size()));
    sample.utf16.resize(static_cast<std::size_t>(units));
    return sample;
}

const Sample& sample(int which) {
    constexpr std::size_t kSmall = 64 * 1024;
    static const Sample samples[] = {
        makeSample("ascii", makeText(kSmall, {{&kAscii, 1}}, 1)),
        makeSample("european", makeText(kSmall, {{&kEuropean, 3}, {&kAscii, 1}}, 2)),
        makeSample("cyrillic", makeText(kSmall, {{&kCyrillic, 3}, {&kAscii, 1}}, 3)),
        makeSample("cjk", makeText(kSmall, {{&kCjk, 6}, {&kAscii, 1}, {&kSupplementary, 1}}, 4)),
        makeSample(
            "mixed 8 MB",
            makeText(8 << 20,
                     {{&kAscii, 4}, {&kEuropean, 3}, {&kCyrillic, 2}, {&kCjk, 2}, {&kSupplementary, 1}}, 5)),
    };
    return samples[which];
}

std::string key(const char* direction, const Sample& text) {
    return std::string(direction) + " " + text.name;
}

void utf8ToUtf16Kelvara(benchmark::State& state) {
    const Sample& text = sample(static_cast<int>(state.range(0)));
    std::vector<char16_t> out(text.utf8.size() + 1);
    int units = 0;
    for (auto _ : state) {
        units = utils::utf8ToUtf16N(text.utf8.data(), static_cast<int>(text.utf8.size()), out.data(),
                                    static_cast<int>(out.size()));
        benchmark::DoNotOptimize(units);
        benchmark::ClobberMemory();
    }
    bench_support::checkSameResult(
        state, key("to UTF-16", text),
        std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(units) * 2));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.utf8.size()));
    state.SetLabel(text.name);
}

void utf8ToUtf16Icu(benchmark::State& state) {
    const Sample& text = sample(static_cast<int>(state.range(0)));
    std::vector<UChar> out(text.utf8.size() + 1);
    int32_t length = 0;
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        benchmark::DoNotOptimize(
            u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.utf8.data(),
                                 static_cast<int32_t>(text.utf8.size()), 0xFFFD, nullptr, &status));
        benchmark::ClobberMemory();
    }
    bench_support::checkSameResult(
        state, key("to UTF-16", text),
        std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(length) * 2));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.utf8.size()));
    state.SetLabel(text.name);
}

void utf16ToUtf8Kelvara(benchmark::State& state) {
    const Sample& text = sample(static_cast<int>(state.range(0)));
    std::vector<char> out(text.utf8.size() + 1);
    int bytes = 0;
    for (auto _ : state) {
        bytes = utils::utf16ToUtf8N(text.utf16.data(), static_cast<int>(text.utf16.size()), out.data(),
                                    static_cast<int>(out.size()));
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
    }
    bench_support::checkSameResult(state, key("to UTF-8", text),
                                   std::string(out.data(), static_cast<std::size_t>(bytes)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.utf8.size()));
    state.SetLabel(text.name);
}

void utf16ToUtf8Icu(benchmark::State& state) {
    const Sample& text = sample(static_cast<int>(state.range(0)));
    std::vector<char> out(text.utf8.size() + 1);
    int32_t length = 0;
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        benchmark::DoNotOptimize(u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length,
                                             reinterpret_cast<const UChar*>(text.utf16.data()),
                                             static_cast<int32_t>(text.utf16.size()), &status));
        benchmark::ClobberMemory();
    }
    bench_support::checkSameResult(state, key("to UTF-8", text),
                                   std::string(out.data(), static_cast<std::size_t>(length)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.utf8.size()));
    state.SetLabel(text.name);
}

} // namespace

BENCHMARK(utf8ToUtf16Kelvara)->Name("Utf8ToUtf16/Kelvara")->DenseRange(0, 4);
BENCHMARK(utf8ToUtf16Icu)->Name("Utf8ToUtf16/Icu")->DenseRange(0, 4);
BENCHMARK(utf16ToUtf8Kelvara)->Name("Utf16ToUtf8/Kelvara")->DenseRange(0, 4);
BENCHMARK(utf16ToUtf8Icu)->Name("Utf16ToUtf8/Icu")->DenseRange(0, 4);
