// The common base of the RTP packetizers: the fixed RTP header, sequence numbers and the size limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace camsim {

// Receives one complete RTP packet (header and payload); the bytes are valid during the call only.
using RtpSink = std::function<void(const uint8_t* packet, size_t size)>;

class RtpPacketizer {
public:
    static constexpr size_t kHeaderSize = 12;
    static constexpr size_t kDefaultMaxPayload = 1400;

    RtpPacketizer(uint8_t payloadType, uint32_t ssrc, size_t maxPayload = kDefaultMaxPayload);
    virtual ~RtpPacketizer() = default;

    // The first packet's sequence number is random.
    // Splits one access unit into packets stamped with `timestamp` (90 kHz clock); the last packet carries
    // the marker bit. False when the access unit is malformed (nothing is sent then).
    [[nodiscard]] virtual bool packetize(const uint8_t* data, size_t size, uint32_t timestamp,
                                         const RtpSink& sink) = 0;

    uint8_t payloadType() const { return payloadType_; }
    uint16_t nextSequence() const { return sequence_; }
    size_t maxPayload() const { return maxPayload_; }

protected:
    // Writes the 12-byte header into `out` and advances the sequence number.
    void writeHeader(uint8_t* out, bool marker, uint32_t timestamp);
    // Sends each payload behind its header; the last one carries the marker bit.
    void sendPayloads(const std::vector<std::vector<uint8_t>>& payloads, uint32_t timestamp,
                      const RtpSink& sink);

private:
    uint8_t payloadType_;
    uint32_t ssrc_;
    size_t maxPayload_;
    uint16_t sequence_ = 0;
};

// Start and length of the NAL units of an Annex B byte stream (without their start codes).
struct NalUnit {
    const uint8_t* data;
    size_t size;
};
std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size);

// Splits a NAL unit too large for one packet into fragmentation units (H.264 FU-A, H.265 FU): each payload
// is `payloadHeader` (as long as the unit's own header, which it replaces), the fragment header with the
// start and end bits and `type`, then the next fragment of the unit.
void appendFragments(std::vector<std::vector<uint8_t>>& payloads, const NalUnit& unit,
                     std::initializer_list<uint8_t> payloadHeader, uint8_t type, size_t maxPayload);

// Appends each unit behind its 16-bit size: the body of an aggregation packet (H.264 STAP-A, H.265 AP).
void appendAggregated(std::vector<uint8_t>& out, const std::vector<NalUnit>& units);

} // namespace camsim
