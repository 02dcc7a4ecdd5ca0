#include "camsim/h265_packetizer.h"

#include <algorithm>
#include <vector>

namespace camsim {

namespace {

constexpr uint8_t kAggregation = 48;
constexpr uint8_t kFragmentation = 49;

} // namespace

bool H265Packetizer::packetize(const uint8_t* data, size_t size, uint32_t timestamp, const RtpSink& sink) {
    std::vector<NalUnit> units = splitAnnexB(data, size);
    // Every unit needs its two-byte header.
    units.erase(std::remove_if(units.begin(), units.end(), [](const NalUnit& u) { return u.size < 2; }),
                units.end());
    if (units.empty()) {
        return false;
    }
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<NalUnit> pending;
    size_t pendingSize = 2; // the aggregation packet's payload header
    auto flush = [&] {
        if (pending.size() == 1) {
            payloads.emplace_back(pending[0].data, pending[0].data + pending[0].size);
        } else if (pending.size() > 1) {
            // The payload header takes the lowest layer id and temporal id of the aggregated units.
            uint8_t layer = 0x3F;
            uint8_t tid = 0x07;
            uint8_t forbidden = 0;
            for (const NalUnit& unit : pending) {
                forbidden |= unit.data[0] & 0x80;
                layer = std::min<uint8_t>(
                    layer, static_cast<uint8_t>(((unit.data[0] & 1) << 5) | (unit.data[1] >> 3)));
                tid = std::min<uint8_t>(tid, unit.data[1] & 0x07);
            }
            std::vector<uint8_t> ap{static_cast<uint8_t>(forbidden | (kAggregation << 1) | (layer >> 5)),
                                    static_cast<uint8_t>(((layer & 0x1F) << 3) | tid)};
            appendAggregated(ap, pending);
            payloads.push_back(std::move(ap));
        }
        pending.clear();
        pendingSize = 2;
    };

    for (const NalUnit& unit : units) {
        if (unit.size > 0xFFFF || unit.size > maxPayload()) {
            flush();
            const uint8_t header0 = static_cast<uint8_t>((unit.data[0] & 0x81) | (kFragmentation << 1));
            appendFragments(payloads, unit, {header0, unit.data[1]}, (unit.data[0] >> 1) & 0x3F,
                            maxPayload());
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
