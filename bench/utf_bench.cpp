// UTF-8 <-> UTF-16 conversion of the same texts with our converters and with ICU, side by side.

#include "utils/string.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

namespace {

constexpr std::size_t kTextBytes = 64 * 1024;

struct Sample {
    std::string utf8;
    std::u16string utf16;
};

// About 64 KB of UTF-8 made of whole repetitions of `phrase`.
Sample makeSample(const char* phrase) {
    Sample sample;
    while (sample.utf8.size() + std::char_traits<char>::length(phrase) <= kTextBytes)
        sample.utf8 += phrase;
    sample.utf16.resize(sample.utf8.size() + 1);
    const int units = utils::utf8ToUtf16N(sample.utf8.data(), static_cast<int>(sample.utf8.size()),
                                          sample.utf16.data(), static_cast<int>(sample.utf16.size()));
    sample.utf16.resize(static_cast<std::size_t>(units));
    return sample;
}

const Sample& sample(int which) {
    static const Sample samples[] = {
        makeSample("Camera 12 on the north gate: focus set, stream 1 at 25 fps. "),
        makeSample("Größe der Überwachung, caméra réglée à l'entrée, cámara señal, kamera żółta, "
                   "fönster på södra sidan. "),
        makeSample("\xE7\x9B\x91\xE6\x8E\xA7\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA\xE7\x9A\x84\xE7\xBD\x91"
                   "\xE7\xBB\x9C\xE9\x85\x8D\xE7\xBD\xAE\xE3\x80\x81\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9\xE3"
                   "\x81\xAE\xE8\xA8\xAD\xE5\xAE\x9A\xE3\x80\x82"),
    };
    return samples[which];
}

const char* kSampleNames[] = {"ascii", "european", "cjk"};

void utf8ToUtf16Kelvara(benchmark::State& state) {
    const Sample& text = sample(static_cast<int>(state.range(0)));
    std::vector<char16_t> out(text.utf8.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(utils::utf8ToUtf16N(text.utf8.data(), static_cast<int>(text.utf8.size()),
                                                     out.data(), static_cast<int>(out.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.utf8.size()));
    state.SetLabel(kSampleNames[state.range(0)]);
}

void utf8ToUtf16Icu(benchmark::State& state) {
    const Sample& text = sample(static_cast<int>(state.range(0)));
    std::vector<UChar> out(text.utf8.size() + 1);
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        benchmark::DoNotOptimize(
            u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.utf8.data(),
                                 static_cast<int32_t>(text.utf8.size()), 0xFFFD, nullptr, &status));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.utf8.size()));
    state.SetLabel(kSampleNames[state.range(0)]);
}

void utf16ToUtf8Kelvara(benchmark::State& state) {
    const Sample& text = sample(static_cast<int>(state.range(0)));
    std::vector<char> out(text.utf8.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(utils::utf16ToUtf8N(text.utf16.data(), static_cast<int>(text.utf16.size()),
                                                     out.data(), static_cast<int>(out.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.utf8.size()));
    state.SetLabel(kSampleNames[state.range(0)]);
}

void utf16ToUtf8Icu(benchmark::State& state) {
    const Sample& text = sample(static_cast<int>(state.range(0)));
    std::vector<char> out(text.utf8.size() + 1);
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        benchmark::DoNotOptimize(u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length,
                                             reinterpret_cast<const UChar*>(text.utf16.data()),
                                             static_cast<int32_t>(text.utf16.size()), &status));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.utf8.size()));
    state.SetLabel(kSampleNames[state.range(0)]);
}

} // namespace

BENCHMARK(utf8ToUtf16Kelvara)->DenseRange(0, 2);
BENCHMARK(utf8ToUtf16Icu)->DenseRange(0, 2);
BENCHMARK(utf16ToUtf8Kelvara)->DenseRange(0, 2);
BENCHMARK(utf16ToUtf8Icu)->DenseRange(0, 2);
