// Parsing a 1 MB JSON document with our reader and with RapidJSON, side by side. Both parse a fresh copy
// of the text in place on every iteration; RapidJSON's copying parser is shown as well.

#include "io/json.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace {

// About 1 MB of camera records: objects with strings, integers, numbers, booleans and a nested array.
const std::string& document() {
    static const std::string text = [] {
        std::string out = "{\"devices\": [";
        for (int i = 0; out.size() < 1024 * 1024; ++i) {
            if (i != 0)
                out += ",";
            out += "{\"name\": \"Camera " + std::to_string(i) + "\", \"ip\": \"10.0." +
                   std::to_string(i % 256) + "." + std::to_string(i % 200) +
                   "\", \"port\": " + std::to_string(443 + i % 10) + ", \"tilt\": " + std::to_string(i % 90) +
                   ".25, \"online\": " + (i % 3 != 0 ? "true" : "false") +
                   ", \"comment\": \"line\\nbreak \\u00e9\", \"zones\": [1, 2, 3, 4]}";
        }
        out += "]}";
        return out;
    }();
    return text;
}

void BM_KelvaraParse(benchmark::State& state) {
    const std::string& text = document();
    std::vector<char> copy(text.size());
    utils::LinearHeap heap(nullptr, 16 * 1024 * 1024, 1024 * 1024);
    for (auto _ : state) {
        copy.assign(text.begin(), text.end());
        heap.reset();
        io::JsonNode* root = io::parseJson(copy.data(), nullptr, nullptr, nullptr, &heap, copy.size());
        benchmark::DoNotOptimize(root);
        if (root == nullptr)
            state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_KelvaraParse);

void BM_RapidJsonParseInsitu(benchmark::State& state) {
    const std::string& text = document();
    std::vector<char> copy(text.size() + 1);
    for (auto _ : state) {
        copy.assign(text.begin(), text.end());
        copy.push_back('\0');
        rapidjson::Document parsed;
        parsed.ParseInsitu(copy.data());
        benchmark::DoNotOptimize(parsed.IsObject());
        if (parsed.HasParseError())
            state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RapidJsonParseInsitu);

void BM_RapidJsonParse(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        rapidjson::Document parsed;
        parsed.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(parsed.IsObject());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RapidJsonParse);

} // namespace
