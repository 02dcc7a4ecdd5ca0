#include "camsim/rtp_packetizer.h"

#include <openssl/rand.h>

#include <algorithm>

namespace camsim {

RtpPacketizer::RtpPacketizer(uint8_t payloadType, uint32_t ssrc, size_t maxPayload)
    : payloadType_(payloadType & 0x7F), ssrc_(ssrc), maxPayload_(maxPayload < 64 ? 64 : maxPayload) {
    // A random first sequence number, so that a receiver cannot take packets of an earlier stream for ours.
    RAND_bytes(reinterpret_cast<unsigned char*>(&sequence_), sizeof sequence_);
}

void RtpPacketizer::writeHeader(uint8_t* out, bool marker, uint32_t timestamp) {
    out[0] = 0x80; // version 2, no padding, no extension, no CSRC
    out[1] = static_cast<uint8_t>((marker ? 0x80 : 0x00) | payloadType_);
    out[2] = static_cast<uint8_t>(sequence_ >> 8);
    out[3] = static_cast<uint8_t>(sequence_);
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
        out[8 + i] = static_cast<uint8_t>(ssrc_ >> (24 - 8 * i));
    }
    ++sequence_;
}

void RtpPacketizer::sendPayloads(const std::vector<std::vector<uint8_t>>& payloads, uint32_t timestamp,
                                 const RtpSink& sink) {
    std::vector<uint8_t> packet;
    for (size_t i = 0; i < payloads.size(); ++i) {
        packet.resize(kHeaderSize + payloads[i].size());
        writeHeader(packet.data(), i + 1 == payloads.size(), timestamp);
        std::copy(payloads[i].begin(), payloads[i].end(), packet.begin() + kHeaderSize);
        sink(packet.data(), packet.size());
    }
}

std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size) {
    std::vector<NalUnit> units;
    auto startCodeAt = [&](size_t i) {
        return i + 2 < size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1;
    };
    size_t i = 0;
    while (i < size && !startCodeAt(i)) {
        ++i;
    }
    while (i < size) {
        const size_t begin = i + 3;
        size_t end = begin;
        while (end < size && !startCodeAt(end)) {
            ++end;
        }
        size_t last = end;
        // The zero that belongs to a following four-byte start code does not belong to this unit.
        while (last > begin && end < size && data[last - 1] == 0) {
            --last;
        }
        if (last > begin) {
            units.push_back({data + begin, last - begin});
        }
        i = end;
    }
    return units;
}

void appendFragments(std::vector<std::vector<uint8_t>>& payloads, const NalUnit& unit,
                     std::initializer_list<uint8_t> payloadHeader, uint8_t type, size_t maxPayload) {
    const size_t skip = payloadHeader.size();
    const size_t chunk = maxPayload - skip - 1;
    for (size_t at = skip; at < unit.size; at += chunk) {
        const size_t n = std::min(chunk, unit.size - at);
        const bool start = at == skip;
        const bool end = at + n == unit.size;
        std::vector<uint8_t> fu(payloadHeader);
        fu.push_back(static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | type));
        fu.insert(fu.end(), unit.data + at, unit.data + at + n);
        payloads.push_back(std::move(fu));
    }
}

void appendAggregated(std::vector<uint8_t>& out, const std::vector<NalUnit>& units) {
    for (const NalUnit& unit : units) {
        out.push_back(static_cast<uint8_t>(unit.size >> 8));
        out.push_back(static_cast<uint8_t>(unit.size));
        out.insert(out.end(), unit.data, unit.data + unit.size);
    }
}

} // namespace camsim
