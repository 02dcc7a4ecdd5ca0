// H265 over RTP, RFC 7798: single NAL unit packets, aggregation packets for the small parameter sets,
// fragmentation units for NAL units larger than a packet.
#pragma once

#include "camsim/rtp_packetizer.h"

namespace camsim {

class H265Packetizer : public RtpPacketizer {
public:
    using RtpPacketizer::RtpPacketizer;
    [[nodiscard]] bool packetize(const uint8_t* data, size_t size, uint32_t timestamp,
                                 const RtpSink& sink) override;
};

} // namespace camsim
