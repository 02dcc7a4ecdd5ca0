#include "device/forensic_search.h"

#include "device/camera_state.h"
#include "device/commands.h"
#include "voqplus/wire.h"

#include <algorithm>

namespace camsim {

using namespace cmd;

namespace {

constexpr uint32_t kSearchResultMessage = uint32_t{CONF_HD_REPLAY_FORENSIC_SEARCH_RESULT} << 16 | 0x0C30;
constexpr size_t kSearchSetupHead = 20;
constexpr uint32_t kSearchEventMs = 2000;
constexpr size_t kSearchEventsPerMessage = 4;
constexpr uint8_t kSearchDroppedType = 255;

uint32_t u32At(const Bytes& b, size_t at) {
    return voqplus::wire::load32(b.data() + at);
}

void putSearchU16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void putSearchU32(Bytes& b, uint32_t v) {
    putSearchU16(b, static_cast<uint16_t>(v >> 16));
    putSearchU16(b, static_cast<uint16_t>(v));
}

void putSearchEvent(Bytes& b, uint32_t seconds, uint8_t type, uint32_t id) {
    putSearchU32(b, seconds);
    putSearchU16(b, 0);
    b.push_back(type);
    b.push_back(1);
    putSearchU32(b, kSearchEventMs);
    putSearchU32(b, id);
    b.insert(b.end(), {0x11, 0x22, 0x33, 0x44});
}

} // namespace

Outcome ForensicSearch::setup(const Bytes& payload) {
    Outcome out;
    if (payload.size() < kSearchSetupHead) {
        out.result = kPacketSizeError;
        return out;
    }
    const size_t textLength = static_cast<size_t>(payload[12] << 8 | payload[13]);
    const uint32_t start = u32At(payload, 0);
    const uint32_t end = u32At(payload, 4);
    if (payload.size() != kSearchSetupHead + textLength || end < start) {
        out.result = kInvalidCmd;
        return out;
    }
    const uint32_t id = nextId_++;
    putSearchU32(out.payload, id);
    out.followUps = results(id, start, end);
    return out;
}

Outcome ForensicSearch::cancel(const Bytes& payload) {
    Outcome out;
    if (payload.size() != 4) {
        out.result = kPacketSizeError;
    }
    return out;
}

std::vector<DeviceMessage> ForensicSearch::results(uint32_t id, uint32_t start, uint32_t end) const {
    std::vector<uint32_t> events;
    for (uint32_t minute = start / kEventSpacing;; ++minute) {
        const uint64_t at = uint64_t(minute) * kEventSpacing + kEventSpacing / 2;
        if (at > end || events.size() == kMaxEvents) {
            break;
        }
        if (at >= start) {
            events.push_back(static_cast<uint32_t>(at));
        }
    }
    std::vector<DeviceMessage> messages;
    size_t next = 0;
    do {
        const size_t count = std::min(kSearchEventsPerMessage, events.size() - next);
        const bool first = messages.empty();
        const bool last = next + count == events.size();
        DeviceMessage m;
        m.code = kSearchResultMessage;
        m.delay = std::chrono::milliseconds(10 * (messages.size() + 1));
        putSearchU32(m.payload, id);
        putSearchU16(m.payload, 0);
        m.payload.push_back(static_cast<uint8_t>(count + (first ? 1 : 0)));
        m.payload.push_back(last ? 1 : 0);
        putSearchU32(m.payload, last ? end : events[next + count - 1]);
        m.payload.push_back(1); // steps
        m.payload.push_back(0); // format: events
        putSearchU16(m.payload, 0);
        if (first) {
            putSearchEvent(m.payload, start, kSearchDroppedType, 0);
        }
        for (size_t i = next; i < next + count; ++i) {
            putSearchEvent(m.payload, events[i], 1, static_cast<uint32_t>(i + 1));
        }
        messages.push_back(std::move(m));
        next += count;
    } while (next < events.size());
    return messages;
}

} // namespace camsim
