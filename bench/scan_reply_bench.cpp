// Parsing 1024 scan replies (XML descriptions and binary forms) into discovery records, against rapidxml's
// bare parse of the same texts. Checks once that both found the same devices, and prints the ratio.
#include <benchmark/benchmark.h>

#include "support/peer_compare.h"

#include "cfg/scan_reply.h"

#include <rapidxml/rapidxml.hpp>
#include <voqplus/stream.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

KV_BENCH_PEERS("/IntoRecords", "/RapidxmlParseOnly");

constexpr int kReplies = 1024;

std::vector<std::vector<uint8_t>> replies() {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < kReplies; ++i) {
        if (i % 2 == 1) {
            out.push_back({0x99,
                           0x39,
                           0xA4,
                           0x27,
                           1,
                           0,
                           0x06,
                           0xDC,
                           0,
                           7,
                           0x5F,
                           0,
                           static_cast<uint8_t>(i >> 8),
                           static_cast<uint8_t>(i),
                           0,
                           1,
                           10,
                           0,
                           static_cast<uint8_t>(i >> 8),
                           static_cast<uint8_t>(i),
                           255,
                           0,
                           0,
                           0,
                           10,
                           0,
                           0,
                           1,
                           0,
                           0,
                           0,
                           0});
            continue;
        }
        char text[2048];
        std::snprintf(
            text, sizeof text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><device><deviceTypeGUI>SIMCAM 5000 HD"
            "</deviceTypeGUI><friendlyName>SIMCAM 5000</friendlyName><unitName>camera %d</unitName>"
            "<serialNumber>F0002A8A.00000610</serialNumber><physAddress>00-07-5F-00-%02X-%02X"
            "</physAddress><unitIPAddress>10.0.%d.%d</unitIPAddress><unitSubnetMask>255.0.0.0"
            "</unitSubnetMask><unitGatewayIp>10.0.0.1</unitGatewayIp><unitIPV6Address>::"
            "</unitIPV6Address><VOQPort>1756</VOQPort><HTTPPort>80</HTTPPort><HTTPSPort>443"
            "</HTTPSPort><dhcp>0</dhcp><deviceCapabilities>000000090001000102000500020001000700010100"
            "08000101000900010300"
            "1B000800000140000000F000240001010002C000400000000002F000100</deviceCapabilities>"
            "<BcJpeg>1</BcJpeg></device></root>",
            i, i >> 8, i & 0xFF, i >> 8, (i & 0xFF) + 1);
        out.emplace_back(text, text + std::strlen(text));
    }
    return out;
}

const std::vector<std::vector<uint8_t>>& sample() {
    static const std::vector<std::vector<uint8_t>> s = replies();
    return s;
}

int parseAll() {
    int found = 0;
    for (const auto& reply : sample()) {
        voqplus::VoqInputStream payload(reply.data(), reply.size());
        cfg::DiscoveredDevice device;
        uint8_t mac[6];
        found += cfg::parseScanReply(payload, device, mac) == cfg::ScanReplyKind::Description ? 1 : 0;
    }
    return found;
}

// rapidxml alone: copy the text into a parse buffer and find root/device, skipping binary forms.
int bareParseAll() {
    int found = 0;
    char buffer[cfg::kMaxScanDescription + 1];
    for (const auto& reply : sample()) {
        if (reply.size() >= 4 && reply[0] == 0x99 && reply[1] == 0x39) {
            continue;
        }
        std::memcpy(buffer, reply.data(), reply.size());
        buffer[reply.size()] = 0;
        rapidxml::xml_document<char> document;
        document.parse<0>(buffer);
        const auto* root = document.first_node("root");
        found += root != nullptr && root->first_node("device") != nullptr ? 1 : 0;
    }
    return found;
}

void BM_ScanReplies(benchmark::State& state) {
    int found = 0;
    for (auto _ : state) {
        found = parseAll();
        benchmark::DoNotOptimize(found);
    }
    bench_support::checkSameResult(state, "scan replies", static_cast<uint64_t>(found));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReplies);
}
BENCHMARK(BM_ScanReplies)->Name("ScanReplies/IntoRecords");

void BM_RapidxmlBareParse(benchmark::State& state) {
    int found = 0;
    for (auto _ : state) {
        found = bareParseAll();
        benchmark::DoNotOptimize(found);
    }
    bench_support::checkSameResult(state, "scan replies", static_cast<uint64_t>(found));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReplies);
}
BENCHMARK(BM_RapidxmlBareParse)->Name("ScanReplies/RapidxmlParseOnly");

} // namespace
