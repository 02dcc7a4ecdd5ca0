#pragma once
// The camera's video-analytics metadata stream, RTP payload type 98. The payloads of consecutive packets form
// one byte stream of tag fragments; each fragment opens with a 32-bit word:
//
//   | C (1) | M (1) | tag kind (14) | format (4) | payload length (12) |
//   C: continues the current tag, M: more fragments of this tag follow.
//
// Tag kinds: 1 frame header {u16 unused, u16 width, u16 height}; 4 object {u32 id, u8 flags, [u32 when flags
// has 0x20], sub-tags}; 7 time reference {u32 RTP timestamp, u32 high, u32 low}. Sub-tags open with a u16
// {id (8), C (1), M (1), length (6)} and join their fragments in place. The packet with the RTP marker bit
// ends the picture, which goes to the sink.
//
// Malformed data never stops the stream: unreadable fields count as 0, fragments that fit no tag are dropped,
// a lost packet drops the buffered data, and objects, points and entries beyond the record's room are
// dropped.
//
// Thread: none of its own, and no locks. Its owner (the RTP feed's analytics handler) calls it one call at a
// time from the protocol library's threads: packets on the receive thread, the reset on a connection change.
// The sink is called on the calling thread.
#include "sys/clock.h"
#include "video/deencap/big_endian_buffer.h"
#include "video/deencap/vca_frame.h"

#include <cstddef>
#include <cstdint>

namespace video {

class VcaTagStreamReader {
public:
    static constexpr size_t kAreaSize = 8192;
    static constexpr uint32_t kPayloadType = 98;

    // Takes one RTP packet; false when it is not an analytics packet (or too short for its header).
    bool feed(const uint8_t* packet, size_t size);
    bool tagReady() const { return ready_; }
    uint32_t tagKind() const { return kind_; }
    uint32_t tagFormat() const { return format_; }
    // The current tag's payload; the view may be modified (sub-tags are joined in place).
    BigEndianBuffer payload() { return makeView(area_, uint32_t(payloadSize_)); }
    // Moves to the next complete tag, if the input holds one.
    void advance();
    uint32_t timestamp() const { return lastTimestamp_; }

private:
    static BigEndianBuffer makeView(uint8_t* data, uint32_t size) {
        BigEndianBuffer view;
        view.init(data, size);
        return view;
    }
    void dropAll();
    bool append(const uint8_t* bytes, size_t count);

    uint8_t area_[kAreaSize] = {};
    size_t fill_ = 0;
    size_t payloadSize_ = 0; // the payload is at the start of the area
    size_t inputAt_ = 0;     // unconsumed bytes: [inputAt_, fill_)
    uint32_t kind_ = 0;
    uint32_t format_ = 0;
    bool ready_ = false;
    bool haveSequence_ = false;
    uint16_t lastSequence_ = 0;
    uint32_t lastTimestamp_ = 0;
};

class VcaFrameParser {
public:
    using FrameSink = void (*)(void* context, const VcaFrame& frame);

    VcaFrameParser(FrameSink sink, void* context) : sink_(sink), context_(context) {}

    void processPacket(const uint8_t* packet, size_t size);
    // When the session stops: the clock and the picture start afresh; `sequence` keeps counting.
    void reset();
    const VcaFrame& currentFrame() const { return frame_; }

private:
    void handleTag();
    void frameHeader(BigEndianBuffer payload);
    void object(BigEndianBuffer payload);
    void applySubTag(VcaObject& object, uint32_t id, BigEndianBuffer value);
    void outline(VcaObject& object, BigEndianBuffer value);
    VcaWorldInfo* worldEntry(uint32_t id);
    VcaGeoInfo* geoEntry(uint32_t id);
    void addPoint(float x, float y, VcaObject& object);

    VcaTagStreamReader reader_;
    VcaFrame frame_;
    FrameSink sink_;
    void* context_;
    bool inFrame_ = false;
    uint32_t headerCounter_ = 0;
    sys::StreamClock clock_;
};

} // namespace video
