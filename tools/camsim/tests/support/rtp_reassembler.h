// Test side of the RTP payload formats: turns the packets of one access unit back into an Annex B stream or
// a complete JPEG file, checking the packet fields on the way.
#pragma once

#include "camsim/camera.h"

#include <string>

namespace camsim::test {

struct RtpPacketView {
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    const uint8_t* payload = nullptr;
    size_t payloadSize = 0;
};
// False when the packet is shorter than its fixed header or not version 2.
bool parseRtp(const Bytes& packet, RtpPacketView& out);

class Reassembler {
public:
    explicit Reassembler(VideoCodec codec) : codec_(codec) {}
    // Adds one packet; false (with a reason in error()) when it breaks its payload format.
    bool add(const RtpPacketView& packet);
    // The assembled access unit, after the packet with the marker bit.
    Bytes take();
    const std::string& error() const { return error_; }
    // Which packet forms were seen: single units, aggregations, fragments.
    int singles = 0;
    int aggregates = 0;
    int fragments = 0;

private:
    bool addH264(const uint8_t* p, size_t n);
    bool addH265(const uint8_t* p, size_t n);
    bool addJpeg(const uint8_t* p, size_t n);
    bool fail(const std::string& why);
    void startCode();

    VideoCodec codec_;
    Bytes unit_;
    bool inFragment_ = false;
    std::string error_;
    // JPEG state
    Bytes scan_;
    Bytes tables_;
    int width_ = 0;
    int height_ = 0;
    int type_ = -1;
};

} // namespace camsim::test
