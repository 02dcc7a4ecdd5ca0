#include "video/deencap/rtp_packet.h"

#include "utils/assert.h"
#include "utils/byte_order.h"

namespace video::deencap {

void RtpPacket::Parse(const uint8_t* bytes, uint64_t count) {
    KV_CHECK(bytes != nullptr);
    *this = RtpPacket{};
    data = bytes;
    size = count;
    if (count < kFixedHeaderSize) {
        return;
    }
    header = bytes;
    headerSize = kFixedHeaderSize;
    const uint64_t csrcCount = bytes[0] & kCsrcCountMask;
    if (csrcCount != 0) {
        const uint64_t needed = kFixedHeaderSize + kCsrcSize * csrcCount;
        if (needed > count) {
            return;
        }
        headerSize = needed;
    }
    if (bytes[0] & kExtensionBit) {
        if (headerSize + kExtensionHeaderSize > count) {
            return;
        }
        const uint8_t* ext = bytes + headerSize;
        const uint64_t extSize = kExtensionHeaderSize + 4 * uint64_t((ext[2] << 8) | ext[3]);
        if (headerSize + extSize > count) {
            return;
        }
        extension = ext;
        extensionSize = extSize;
        headerSize += extSize;
    }
    payloadSize = count - headerSize;
    if ((bytes[0] & kPaddingBit) && payloadSize > 0) {
        const uint64_t padding = bytes[count - 1];
        payloadSize = padding <= payloadSize ? payloadSize - padding : 0;
    }
    payload = payloadSize > 0 ? bytes + headerSize : nullptr;
}

uint16_t RtpPacket::SequenceNumber() const {
    return header != nullptr ? utils::loadBe16(header + 2) : 0;
}

uint32_t RtpPacket::Timestamp() const {
    return header != nullptr ? utils::loadBe32(header + 4) : 0;
}

uint32_t RtpPacket::Ssrc() const {
    return header != nullptr ? utils::loadBe32(header + 8) : 0;
}

} // namespace video::deencap
