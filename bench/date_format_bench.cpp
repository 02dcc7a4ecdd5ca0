// Formatting 100,000 time stamps through a skeleton: our pattern cache and formatter against ICU's
// DateTimePatternGenerator and SimpleDateFormat, on the same stamps, with the ratio printed at the end.

#include "support/peer_compare.h"
#include "ui/date_format.h"

#include <benchmark/benchmark.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

KV_BENCH_PEERS("/Kelvara", "/Icu");

constexpr size_t kStampCount = 100000;
constexpr double kMillisecondsPerTick = 1.0 / 90.0;
// 2000-01-01 in ICU's milliseconds since 1970.
constexpr double kIcuMillisecondsAt2000 = 946684800000.0;

struct Case {
    const char* locale;
    const char16_t* skeleton;
    bool use24Hour;
};

// Skeletons for which both engines choose the same pattern, so that their texts can be compared.
constexpr Case kCases[] = {
    {"en-US", u"EEE, MMM d, yyyy", false},
    {"de-DE", u"HH:mm:ss", true},
};

const std::vector<ui::Time64>& stamps() {
    static const std::vector<ui::Time64> values = [] {
        std::mt19937_64 random(7);
        // 1970 to 2100, in whole milliseconds.
        std::uniform_int_distribution<int64_t> milliseconds(-946684800000, 3155760000000);
        std::vector<ui::Time64> result(kStampCount);
        for (ui::Time64& value : result) {
            value = static_cast<ui::Time64>(milliseconds(random) * 90);
        }
        return result;
    }();
    return values;
}

double icuDate(ui::Time64 stamp) {
    return static_cast<double>(static_cast<int64_t>(stamp)) * kMillisecondsPerTick + kIcuMillisecondsAt2000;
}

std::u16string ours(ui::Time64 stamp, const char16_t* pattern) {
    char16_t out[64];
    const size_t length = ui::formatTime64Localized(stamp, pattern, out, 64);
    return std::u16string(out, length);
}

struct IcuFormatter {
    std::unique_ptr<icu::SimpleDateFormat> format;

    explicit IcuFormatter(const Case& c) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = icu::Locale::forLanguageTag(c.locale, status);
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(c.skeleton), status);
        format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        format->setTimeZone(*icu::TimeZone::getGMT());
        if (U_FAILURE(status)) {
            std::fprintf(stderr, "ICU: %s\n", u_errorName(status));
            std::abort();
        }
    }
};

// Checked once before timing: both engines write the same text for every stamp.
void checkSameResults(const Case& c) {
    ui::setDateLocale(c.locale, c.use24Hour);
    const char16_t* pattern = ui::acquireLocalizedDatePattern(c.skeleton);
    IcuFormatter icu(c);
    for (ui::Time64 stamp : stamps()) {
        icu::UnicodeString text;
        icu.format->format(icuDate(stamp), text);
        if (ours(stamp, pattern) != std::u16string(text.getBuffer(), static_cast<size_t>(text.length()))) {
            std::string utf8;
            text.toUTF8String(utf8);
            std::fprintf(stderr, "%s: results differ, ICU wrote \"%s\"\n", c.locale, utf8.c_str());
            std::abort();
        }
    }
    ui::releaseLocalizedDatePattern(pattern);
}

void formatWithSkeletonKelvara(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    checkSameResults(c);
    ui::setDateLocale(c.locale, c.use24Hour);
    char16_t out[64];
    size_t characters = 0;
    for (auto _ : state) {
        const char16_t* pattern = ui::acquireLocalizedDatePattern(c.skeleton);
        for (ui::Time64 stamp : stamps()) {
            characters += ui::formatTime64Localized(stamp, pattern, out, 64);
        }
        ui::releaseLocalizedDatePattern(pattern);
    }
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kStampCount));
    state.SetLabel(c.locale);
}

void formatWithSkeletonIcu(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    size_t characters = 0;
    for (auto _ : state) {
        IcuFormatter icu(c);
        icu::UnicodeString text;
        for (ui::Time64 stamp : stamps()) {
            text.remove();
            icu.format->format(icuDate(stamp), text);
            characters += static_cast<size_t>(text.length());
        }
    }
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kStampCount));
    state.SetLabel(c.locale);
}

BENCHMARK(formatWithSkeletonKelvara)
    ->Name("formatWithSkeleton/Kelvara")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(formatWithSkeletonIcu)
    ->Name("formatWithSkeleton/Icu")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond);

} // namespace
