// Parsing a 21 MB JSON document of mixed content and an 8 MB one of numbers only with our reader, with
// RapidJSON (at full precision) and with simdjson, side by side. Each parses a fresh copy of the text on
// every iteration (made outside the timed section), into memory it reuses and that was touched before timing
// (our linear heap's caller block, RapidJSON's pool block, simdjson's tape). The trees are walked once and
// must agree in their counts and sums and in the exact value of every number. For steady figures on a busy
// machine: --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true (medians).

#include "io/json.h"
#include "support/peer_compare.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

KV_BENCH_PEERS("/Kelvara", "/RapidJson");
KV_BENCH_PEERS("/Kelvara", "/Simdjson");

const char* const kNames[] = {"Eingang Nord", "caméra d'entrée",   "Cámara 3",    "Склад",     "倉庫 入口",
                              "Gate",         "Parking \\\"B\\\"", "Lobby\\tcam", "Büro 2.OG", "tür\\u00e9"};

// About 21 MB: device records with strings (some escaped), integers, fractions, exponents, booleans, nulls,
// nested objects and arrays of varied length.
const std::string& document() {
    static const std::string text = [] {
        std::mt19937 random(21);
        std::string out = "{\"site\": \"commissioning export\", \"devices\": [\n";
        char number[64];
        for (int i = 0; out.size() < 21u * 1024 * 1024; ++i) {
            if (i != 0) {
                out += ",\n";
            }
            out += "  {\"name\": \"";
            out += kNames[random() % std::size(kNames)];
            out += " " + std::to_string(i) + "\", \"ip\": \"10." + std::to_string(random() % 256) + "." +
                   std::to_string(random() % 256) + "." + std::to_string(random() % 256) + "\", ";
            out += "\"port\": " + std::to_string(80 + random() % 9000) + ", ";
            std::snprintf(number, sizeof number, "\"tilt\": %.3f, \"gain\": %.2e, ",
                          static_cast<double>(random() % 180000) / 1000.0 - 90.0,
                          static_cast<double>(random() % 100000) * 1.7e-3);
            out += number;
            out += "\"online\": ";
            out += random() % 3 ? "true" : "false";
            out += ", \"location\": ";
            out += random() % 4 ? "{\"lat\": " + std::to_string(47 + random() % 3) + ".51, \"lon\": -" +
                                      std::to_string(8 + random() % 3) + ".5e0}"
                                : std::string("null");
            out += ", \"zones\": [";
            const unsigned zones = random() % 7;
            for (unsigned z = 0; z < zones; ++z) {
                out += (z ? ", " : "") + std::to_string(static_cast<int>(random() % 2000) - 1000);
            }
            out += "], \"tags\": [";
            const unsigned tags = random() % 4;
            for (unsigned t = 0; t < tags; ++t) {
                out += std::string(t ? ", " : "") + "\"" + kNames[random() % std::size(kNames)] + "\"";
            }
            out += "]}";
        }
        out += "\n]}";
        return out;
    }();
    return text;
}

// About 8 MB of numbers: rows of doubles of every magnitude printed with 17 significant digits (each must
// read back as the same double), of short fractions and of integers.
const std::string& numbersDocument() {
    static const std::string text = [] {
        std::mt19937_64 random(8);
        std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
        std::uniform_int_distribution<int> magnitude(-300, 300);
        std::string out = "[\n";
        char number[64];
        for (int row = 0; out.size() < 8u * 1024 * 1024; ++row) {
            out += row != 0 ? ",\n  [" : "  [";
            for (int i = 0; i < 16; ++i) {
                const double value = mantissa(random) * std::pow(10.0, magnitude(random));
                if (i % 4 == 3) {
                    std::snprintf(number, sizeof number, "%.3f", mantissa(random) * 1000.0);
                } else {
                    std::snprintf(number, sizeof number, "%.17g", value);
                }
                out += i != 0 ? ", " : "";
                out += std::strpbrk(number, ".eE") != nullptr ? number : std::string(number) + ".0";
            }
            out += ", " + std::to_string(static_cast<std::int64_t>(random() % 2000000) - 1000000) + "]";
        }
        out += "\n]";
        return out;
    }();
    return text;
}

const std::string& documentOf(int which) {
    return which == 0 ? document() : numbersDocument();
}

const char* const kDocumentKeys[] = {"json 21 MB", "json numbers 8 MB"};

// What both sides must agree on: the number of values of each kind, the integer sum and the bytes of text.
struct Tally {
    std::uint64_t objects = 0, arrays = 0, strings = 0, integers = 0, numbers = 0, booleans = 0, nulls = 0;
    std::int64_t integerSum = 0;
    std::uint64_t textBytes = 0;
    // Every double's bits, mixed in document order: the numbers must be the same values, not only as many.
    std::uint64_t numberBits = 1469598103934665603ull;

    void addNumber(double value) {
        ++numbers;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        numberBits = (numberBits ^ bits) * 1099511628211ull;
    }

    std::string text() const {
        char out[320];
        std::snprintf(
            out, sizeof out, "o%llu a%llu s%llu i%llu n%llu b%llu z%llu sum%lld text%llu bits%016llx",
            static_cast<unsigned long long>(objects), static_cast<unsigned long long>(arrays),
            static_cast<unsigned long long>(strings), static_cast<unsigned long long>(integers),
            static_cast<unsigned long long>(numbers), static_cast<unsigned long long>(booleans),
            static_cast<unsigned long long>(nulls), static_cast<long long>(integerSum),
            static_cast<unsigned long long>(textBytes), static_cast<unsigned long long>(numberBits));
        return out;
    }
};

void tally(const io::JsonNode* node, Tally& t) {
    if (node->name != nullptr) {
        t.textBytes += std::strlen(node->name);
    }
    switch (node->type) {
    case io::kJsonObject:
    case io::kJsonArray:
        ++(node->type == io::kJsonObject ? t.objects : t.arrays);
        for (const io::JsonNode* child = node->first_child; child != nullptr; child = child->next_sibling) {
            tally(child, t);
        }
        break;
    case io::kJsonString:
        ++t.strings;
        t.textBytes += std::strlen(node->string_value);
        break;
    case io::kJsonInteger:
        ++t.integers;
        t.integerSum += node->int_value;
        break;
    case io::kJsonNumber:
        t.addNumber(node->number_value);
        break;
    case io::kJsonBoolean:
        ++t.booleans;
        break;
    default:
        ++t.nulls;
        break;
    }
}

void tally(const rapidjson::Value& value, Tally& t) {
    if (value.IsObject()) {
        ++t.objects;
        for (const auto& member : value.GetObject()) {
            t.textBytes += member.name.GetStringLength();
            tally(member.value, t);
        }
    } else if (value.IsArray()) {
        ++t.arrays;
        for (const auto& element : value.GetArray()) {
            tally(element, t);
        }
    } else if (value.IsString()) {
        ++t.strings;
        t.textBytes += value.GetStringLength();
    } else if (value.IsInt64()) {
        ++t.integers;
        t.integerSum += value.GetInt64();
    } else if (value.IsNumber()) {
        t.addNumber(value.GetDouble());
    } else if (value.IsBool()) {
        ++t.booleans;
    } else {
        ++t.nulls;
    }
}

// simdjson keeps integers that fit 64 bits signed or unsigned apart from doubles, as RapidJSON's Int64 does
// for the values of this document.
void tally(simdjson::dom::element value, Tally& t) {
    switch (value.type()) {
    case simdjson::dom::element_type::OBJECT:
        ++t.objects;
        for (const auto field : simdjson::dom::object(value)) {
            t.textBytes += field.key.size();
            tally(field.value, t);
        }
        break;
    case simdjson::dom::element_type::ARRAY:
        ++t.arrays;
        for (const auto element : simdjson::dom::array(value)) {
            tally(element, t);
        }
        break;
    case simdjson::dom::element_type::STRING:
        ++t.strings;
        t.textBytes += std::string_view(value).size();
        break;
    case simdjson::dom::element_type::INT64:
        ++t.integers;
        t.integerSum += std::int64_t(value);
        break;
    case simdjson::dom::element_type::UINT64:
        t.addNumber(static_cast<double>(std::uint64_t(value)));
        break;
    case simdjson::dom::element_type::DOUBLE:
        t.addNumber(double(value));
        break;
    case simdjson::dom::element_type::BOOL:
        ++t.booleans;
        break;
    default:
        ++t.nulls;
        break;
    }
}

// After the run: the parsed tree's tally must match the other side's.
template<class Tree>
void finish(benchmark::State& state, int which, bool parsed, const Tree& tree) {
    if (!parsed) {
        state.SkipWithError("parse failed");
        return;
    }
    Tally t;
    tally(tree, t);
    bench_support::checkSameResult(state, kDocumentKeys[which], t.text());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * documentOf(which).size()));
}

void BM_KelvaraParse(benchmark::State& state, int which) {
    const std::string& text = documentOf(which);
    std::vector<char> copy(text.size());
    // One caller block for the whole run, touched before timing as RapidJSON's pool block is below.
    std::vector<char> block(512u * 1024 * 1024);
    utils::LinearHeap heap(block.data(), block.size(), 0, nullptr);
    io::JsonNode* root = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        copy.assign(text.begin(), text.end());
        state.ResumeTiming();
        heap.reset();
        root = io::parseJson(copy.data(), nullptr, nullptr, nullptr, &heap, copy.size());
        benchmark::DoNotOptimize(root);
    }
    finish(state, which, root != nullptr, root);
}
BENCHMARK_CAPTURE(BM_KelvaraParse, mixed, 0)
    ->Name("Json21MB/Kelvara")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK_CAPTURE(BM_KelvaraParse, numbers, 1)
    ->Name("JsonNumbers8MB/Kelvara")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

void BM_RapidJsonParseInsitu(benchmark::State& state, int which) {
    const std::string& text = documentOf(which);
    std::vector<char> copy(text.size() + 1);
    // One block for the whole run: Clear() keeps a block the caller gave, so the pool is reused.
    std::vector<char> block(512u * 1024 * 1024);
    rapidjson::MemoryPoolAllocator<> pool(block.data(), block.size());
    rapidjson::Document parsed(&pool);
    for (auto _ : state) {
        state.PauseTiming();
        copy.assign(text.begin(), text.end());
        copy.push_back('\0');
        state.ResumeTiming();
        parsed.SetNull();
        pool.Clear();
        // Full precision: the default reading is not rounded to the nearest double.
        parsed.ParseInsitu<rapidjson::kParseFullPrecisionFlag>(copy.data());
        benchmark::DoNotOptimize(parsed.IsObject());
    }
    finish(state, which, !parsed.HasParseError(), static_cast<const rapidjson::Value&>(parsed));
}
BENCHMARK_CAPTURE(BM_RapidJsonParseInsitu, mixed, 0)
    ->Name("Json21MB/RapidJson")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK_CAPTURE(BM_RapidJsonParseInsitu, numbers, 1)
    ->Name("JsonNumbers8MB/RapidJson")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

void BM_SimdjsonParse(benchmark::State& state, int which) {
    const std::string& text = documentOf(which);
    simdjson::dom::parser parser;
    if (parser.allocate(text.size()) != simdjson::SUCCESS) {
        state.SkipWithError("simdjson could not allocate");
        return;
    }
    // A padded copy made outside the timed section, as the in-place parsers' copies are: asked to copy, the
    // parser would allocate and fault in a fresh buffer on every call.
    std::vector<char> copy(text.size() + simdjson::SIMDJSON_PADDING);
    simdjson::dom::element root;
    // One untimed parse touches the tape and string buffer, which allocate() only reserved.
    std::copy(text.begin(), text.end(), copy.begin());
    simdjson::error_code error = parser.parse(copy.data(), text.size(), false).get(root);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(text.begin(), text.end(), copy.begin());
        state.ResumeTiming();
        error = parser.parse(copy.data(), text.size(), false).get(root);
        benchmark::DoNotOptimize(error);
    }
    state.SetLabel(simdjson::get_active_implementation()->name());
    finish(state, which, error == simdjson::SUCCESS, root);
}
BENCHMARK_CAPTURE(BM_SimdjsonParse, mixed, 0)
    ->Name("Json21MB/Simdjson")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK_CAPTURE(BM_SimdjsonParse, numbers, 1)
    ->Name("JsonNumbers8MB/Simdjson")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

} // namespace
