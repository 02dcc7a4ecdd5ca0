// H264 over RTP, RFC 6184: single NAL unit packets, STAP-A for the small parameter sets, FU-A for NAL units
// larger than a packet.
#pragma once

#include "camsim/rtp_packetizer.h"

namespace camsim {

class H264Packetizer : public RtpPacketizer {
public:
    using RtpPacketizer::RtpPacketizer;
    [[nodiscard]] bool packetize(const uint8_t* data, size_t size, uint32_t timestamp,
                                 const RtpSink& sink) override;
};

} // namespace camsim
