// JPEG over RTP, RFC 2435: baseline 4:2:0 or 4:2:2 pictures whose quantization tables travel in the first
// packet of each frame (Q = 255); the receiver rebuilds the headers and the standard Huffman tables.
#pragma once

#include "camsim/rtp_packetizer.h"

namespace camsim {

class JpegPacketizer : public RtpPacketizer {
public:
    using RtpPacketizer::RtpPacketizer;
    [[nodiscard]] bool packetize(const uint8_t* data, size_t size, uint32_t timestamp,
                                 const RtpSink& sink) override;
};

} // namespace camsim
