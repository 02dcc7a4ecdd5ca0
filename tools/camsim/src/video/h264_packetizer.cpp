#include "camsim/h264_packetizer.h"

#include <algorithm>
#include <vector>

namespace camsim {

namespace {

constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;

} // namespace

bool H264Packetizer::packetize(const uint8_t* data, size_t size, uint32_t timestamp, const RtpSink& sink) {
    const std::vector<NalUnit> units = splitAnnexB(data, size);
    if (units.empty()) {
        return false;
    }
    // Payloads are collected first so that the marker can go on the very last packet of the access unit.
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<NalUnit> pending;
    size_t pendingSize = 1; // the STAP-A header
    auto flush = [&] {
        if (pending.size() == 1) {
            payloads.emplace_back(pending[0].data, pending[0].data + pending[0].size);
        } else if (pending.size() > 1) {
            std::vector<uint8_t> stap;
            uint8_t forbidden = 0;
            uint8_t nri = 0;
            for (const NalUnit& unit : pending) {
                forbidden |= unit.data[0] & 0x80;
                nri = std::max<uint8_t>(nri, unit.data[0] & 0x60);
            }
            stap.push_back(static_cast<uint8_t>(forbidden | nri | kStapA));
            appendAggregated(stap, pending);
            payloads.push_back(std::move(stap));
        }
        pending.clear();
        pendingSize = 1;
    };

    for (const NalUnit& unit : units) {
        if (unit.size > 0xFFFF || unit.size > maxPayload()) {
            flush();
            const uint8_t indicator = static_cast<uint8_t>((unit.data[0] & 0xE0) | kFuA);
            appendFragments(payloads, unit, {indicator}, unit.data[0] & 0x1F, maxPayload());
            continue;
        }
        if (pendingSize + 2 + unit.size > maxPayload()) {
            flush();
        }
        pending.push_back(unit);
        pendingSize += 2 + unit.size;
    }
    flush();

    sendPayloads(payloads, timestamp, sink);
    return true;
}

} // namespace camsim
