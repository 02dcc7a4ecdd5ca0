#pragma once
// JPEG over RTP, RFC 2435: rebuilds one baseline JPEG image per frame around the received scan data. Types 0
// and 1 (4:2:2 and 4:2:0 sampling) and their restart-marker forms 64 and 65 are supported; other types are
// refused. Quantisation tables come from the Q factor (Q 0 to 127, computed as the RFC's Appendix A does and
// cached per Q), from the packet (Q 128 to 255; Q 128 to 254 are cached for later images), and the camera may
// send JPEG segments of its own (DQT, SOF0, DHT, DRI, SOS) in the RTP header extension, optionally behind a
// 16-byte 0xABAC block.
//
//   main header:  | type-specific (8) | fragment offset (24) | type (8) | Q (8) | width/8 (8) | height/8 (8)
//   | restart header (types 64-127): | restart interval (16) | F (1) | L (1) | count (14) | table header (Q
//   >= 128, offset 0): | MBZ (8) | precision (8) | length (16) | tables |
//
// Every frame is a key frame. One thread at a time (see DeencapsulatorBase).
#include "video/deencap/deencapsulator_base.h"

#include <cstddef>
#include <cstdint>

namespace video::deencap {

class DeencapsulatorJpeg final : public DeencapsulatorBase {
public:
    static constexpr uint32_t kPayloadType = 26;
    static constexpr size_t kTableBytes = 128;        // luminance then chrominance, 64 each, in zig-zag order
    static constexpr size_t kOneTableBytes = 64;      // one table that serves both (RFC 2435 allows it)
    static constexpr uint32_t kCachedQualities = 255; // Q 0 to 254
    static constexpr size_t kSavedSegmentCapacity = 128;

    explicit DeencapsulatorJpeg(IEncodedFrameFactory* frameFactory);

    bool ProcessPacket(const RtpPacket& packet, uint32_t reserved, bool& gapDetected) override;
    bool IsFrameStart(const RtpPacket& packet) const override;
    bool BeginFrame(const RtpPacket& packet, uint32_t reserved) override;

    // The tables for Q 1 to 99 as RFC 2435 Appendix A computes them (scaled Tables K.1 and K.2, zig-zag
    // order).
    static void makeQuantTables(uint32_t q, uint8_t out[kTableBytes]);

private:
    struct Header {
        uint32_t fragmentOffset = 0;
        uint32_t type = 0;
        uint32_t q = 0;
        uint32_t width = 0;  // in 8-pixel units
        uint32_t height = 0; // in 8-pixel units
        uint32_t restartInterval = 0;
        const uint8_t* tables = nullptr;
        uint32_t tablesLength = 0;
        size_t headerSize = 0; // bytes before the scan data
    };
    PayloadResult readHeader(const RtpPacket& packet, Header& header) const;
    PayloadResult beginImage(const RtpPacket& packet, const Header& header);
    bool updateTables(const Header& header);
    // Copies the packet's tables into `out`: both, or one that serves luminance and chrominance alike.
    static void copyTables(const Header& header, uint8_t out[kTableBytes]);
    PayloadResult takeExtensionSegments(const RtpPacket& packet);
    size_t buildHeaderSegments(const Header& header);
    void finishImage(const RtpPacket& packet);
    void clearImageState();

    uint8_t headerScratch_[2048] = {};
    bool extensionSof0Seen_ = false;
    uint32_t extensionDhtCount_ = 0;
    bool extensionSosSeen_ = false;
    bool extensionDriSeen_ = false;
    uint8_t quantTables_[kCachedQualities][kTableBytes] = {};
    bool quantTableValid_[kCachedQualities] = {};
    const uint8_t* inbandTables_ = nullptr; // the current image's in-band tables (Q 255), or null
    uint8_t inbandScratch_[kTableBytes] = {};
    uint8_t savedSof0_[kSavedSegmentCapacity] = {};
    uint32_t savedSof0Size_ = 0;
    uint8_t savedSos_[kSavedSegmentCapacity] = {};
    uint32_t savedSosSize_ = 0;
    uint64_t scanBytes_ = 0; // scan bytes of the image so far: the next fragment's offset
};

} // namespace video::deencap
