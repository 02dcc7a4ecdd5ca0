#include "video/analytics_packets.h"

namespace camsim {

namespace {

constexpr uint32_t kAnalyticsFrameHeaderTag = 1;
constexpr uint32_t kAnalyticsObjectTag = 4;
constexpr uint8_t kAnalyticsClassSubTag = 6;
constexpr uint8_t kAnalyticsOutlineSubTag = 18;

// Writes bit fields most significant bit first.
class AnalyticsBitWriter {
public:
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ % 8 == 0) {
                bytes_.push_back(0);
            }
            if ((value >> i) & 1u) {
                bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80u >> (used_ % 8)));
            }
            ++used_;
        }
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    int used_ = 0;
};

void putAnalyticsU16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void putAnalyticsU32(Bytes& b, uint32_t v) {
    putAnalyticsU16(b, v >> 16);
    putAnalyticsU16(b, v & 0xFFFF);
}

// A whole tag in one fragment: {C 0, M 0, kind, format 0, length}.
void putTag(Bytes& out, uint32_t kind, const Bytes& body) {
    putAnalyticsU32(out, (kind & 0x3FFF) << 16 | static_cast<uint32_t>(body.size() & 0xFFF));
    out.insert(out.end(), body.begin(), body.end());
}

void putSubTag(Bytes& out, uint8_t id, const Bytes& value) {
    putAnalyticsU16(out, static_cast<uint32_t>(id) << 8 | static_cast<uint32_t>(value.size() & 0x3F));
    out.insert(out.end(), value.begin(), value.end());
}

// The box as an outline without points: 16-bit positions and sizes, the unused fields zero.
Bytes outlineOf(const AnalyticsBox& box) {
    AnalyticsBitWriter w;
    w.put(3, 2);
    w.put(3, 2);
    w.put(static_cast<uint32_t>(box.left) & 0xFFFF, 16);
    w.put(static_cast<uint32_t>(box.top) & 0xFFFF, 16);
    w.put(static_cast<uint32_t>(box.size - 1), 16);
    w.put(static_cast<uint32_t>(box.size - 1), 16);
    for (int i = 0; i < 6; ++i) {
        w.put(0, 16);
    }
    w.put(0, 32);
    w.put(0, 16); // no points
    w.put(0, 4);
    return w.bytes();
}

} // namespace

Bytes analyticsPayload(int width, int height, const AnalyticsBox& box) {
    Bytes header;
    putAnalyticsU16(header, 0);
    putAnalyticsU16(header, static_cast<uint32_t>(width));
    putAnalyticsU16(header, static_cast<uint32_t>(height));
    Bytes object;
    putAnalyticsU32(object, kAnalyticsBoxObjectId);
    object.push_back(0);
    putSubTag(object, kAnalyticsClassSubTag, {0, 1});
    putSubTag(object, kAnalyticsOutlineSubTag, outlineOf(box));
    Bytes out;
    putTag(out, kAnalyticsFrameHeaderTag, header);
    putTag(out, kAnalyticsObjectTag, object);
    return out;
}

Bytes analyticsPacket(const Bytes& payload, uint16_t sequence, uint32_t timestamp, uint32_t ssrc) {
    Bytes packet = {0x80, static_cast<uint8_t>(0x80 | kPayloadTypeAnalytics)};
    putAnalyticsU16(packet, sequence);
    putAnalyticsU32(packet, timestamp);
    putAnalyticsU32(packet, ssrc);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

} // namespace camsim
