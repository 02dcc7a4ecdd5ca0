#include "video/deencap/vca_frame_parser.h"

#include "utils/byte_order.h"

#include <cmath>
#include <cstring>

namespace video {
namespace {

constexpr size_t kRtpHeaderSize = 12;
constexpr size_t kFragmentWordSize = 4;
constexpr uint32_t kContinuationBit = 1u << 31;
constexpr uint32_t kMoreBit = 1u << 30;
constexpr uint32_t kKindShift = 16;
constexpr uint32_t kKindMask = 0x3FFF;
constexpr uint32_t kFormatShift = 12;
constexpr uint32_t kFormatMask = 0xF;
constexpr uint32_t kLengthMask = 0xFFF;

constexpr uint32_t kTagFrameHeader = 1;
constexpr uint32_t kTagObject = 4;
constexpr uint32_t kTagTimeReference = 7;
constexpr uint8_t kObjectExtraWord = 0x20;

constexpr uint32_t kSubTagClass = 6;
constexpr uint32_t kSubTagOutline = 18;
constexpr uint32_t kSubTagPosition = 20;
constexpr uint32_t kSubTagValue = 22;
constexpr uint32_t kSubTagMarker = 24;
constexpr uint32_t kSubTagHeading = 27;
constexpr uint32_t kSubTagSize = 28;
constexpr uint16_t kSubTagContinuation = 0x80;
constexpr uint16_t kSubTagMore = 0x40;
constexpr uint16_t kSubTagLengthMask = 0x3F;

constexpr double kVcaPi = 3.141592653589793;

// RTP fields the stream needs: payload type, marker, sequence, timestamp and where the payload starts.
struct RtpFields {
    uint8_t payloadType = 0;
    bool marker = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    size_t payloadAt = 0;
};

bool readRtp(const uint8_t* p, size_t size, RtpFields& out) {
    if (p == nullptr || size < kRtpHeaderSize) {
        return false;
    }
    out.marker = (p[1] & 0x80) != 0;
    out.payloadType = p[1] & 0x7F;
    out.sequence = static_cast<uint16_t>((p[2] << 8) | p[3]);
    out.timestamp = utils::loadBe32(p + 4);
    size_t at = kRtpHeaderSize + 4 * size_t(p[0] & 0x0F);
    if ((p[0] & 0x10) != 0) {
        if (at + 4 > size) {
            return false;
        }
        at += 4 + 4 * size_t((p[at + 2] << 8) | p[at + 3]);
    }
    if (at > size) {
        return false;
    }
    out.payloadAt = at;
    return true;
}

float fixed16(int32_t value) {
    return static_cast<float>(value / 65536.0);
}

} // namespace

const VcaObject* VcaFrame::findObjectAt(float x, float y) const {
    for (uint32_t i = 0; i < objectCount && i < kMaxObjects; ++i) {
        const VcaObject& o = objects[i];
        if (x >= o.left && x <= o.right && y >= o.top && y <= o.bottom) {
            return &o;
        }
    }
    return nullptr;
}

void VcaTagStreamReader::dropAll() {
    fill_ = 0;
    payloadSize_ = 0;
    inputAt_ = 0;
    ready_ = false;
}

bool VcaTagStreamReader::append(const uint8_t* bytes, size_t count) {
    if (count > kAreaSize - fill_) {
        return false;
    }
    if (count != 0) {
        std::memcpy(area_ + fill_, bytes, count);
    }
    fill_ += count;
    return true;
}

bool VcaTagStreamReader::feed(const uint8_t* packet, size_t size) {
    RtpFields rtp;
    if (!readRtp(packet, size, rtp) || rtp.payloadType != kPayloadType) {
        return false;
    }
    const bool discontinuity = !haveSequence_ || rtp.sequence != static_cast<uint16_t>(lastSequence_ + 1);
    haveSequence_ = true;
    lastSequence_ = rtp.sequence;
    lastTimestamp_ = rtp.timestamp;
    if (discontinuity) {
        dropAll();
    }
    if (payloadSize_ < inputAt_) {
        std::memmove(area_ + payloadSize_, area_ + inputAt_, fill_ - inputAt_);
        fill_ -= inputAt_ - payloadSize_;
        inputAt_ = payloadSize_;
    }
    if (!append(packet + rtp.payloadAt, size - rtp.payloadAt)) {
        dropAll();
        if (!append(packet + rtp.payloadAt, size - rtp.payloadAt)) {
            return true; // larger than the whole area: discarded
        }
    }
    advance();
    return true;
}

void VcaTagStreamReader::advance() {
    if (ready_) {
        ready_ = false;
        payloadSize_ = 0;
    }
    while (!ready_) {
        if (fill_ - inputAt_ < kFragmentWordSize) {
            return;
        }
        const uint32_t word = utils::loadBe32(area_ + inputAt_);
        const size_t length = word & kLengthMask;
        if (fill_ - inputAt_ - kFragmentWordSize < length) {
            return; // wait for the rest of the fragment
        }
        const uint32_t kind = (word >> kKindShift) & kKindMask;
        const uint32_t format = (word >> kFormatShift) & kFormatMask;
        const size_t bodyAt = inputAt_ + kFragmentWordSize;
        if (word & kContinuationBit) {
            if (kind != kind_ || format != format_) {
                payloadSize_ = 0;
            }
            if (payloadSize_ == 0) {
                inputAt_ = bodyAt + length; // belongs to no tag
                continue;
            }
            std::memmove(area_ + payloadSize_, area_ + bodyAt, length);
            payloadSize_ += length;
            inputAt_ = bodyAt + length;
        } else {
            std::memmove(area_, area_ + bodyAt, fill_ - bodyAt);
            fill_ -= bodyAt;
            payloadSize_ = length;
            inputAt_ = length;
            kind_ = kind;
            format_ = format;
        }
        ready_ = (word & kMoreBit) == 0;
    }
}

void VcaFrameParser::reset() {
    clock_.reset();
    inFrame_ = false;
    frame_.objectCount = frame_.pointCount = frame_.geoCount = frame_.worldCount = 0;
    frame_.width = frame_.height = 0;
}

void VcaFrameParser::processPacket(const uint8_t* packet, size_t size) {
    if (!reader_.feed(packet, size)) {
        return;
    }
    if (reader_.tagFormat() == 0) {
        while (reader_.tagReady()) {
            handleTag();
            reader_.advance();
        }
    }
    if ((packet[1] & 0x80) != 0) {
        if (sink_ != nullptr) {
            sink_(context_, frame_);
        }
        inFrame_ = false;
    }
}

void VcaFrameParser::handleTag() {
    BigEndianBuffer payload = reader_.payload();
    switch (reader_.tagKind()) {
    case kTagFrameHeader:
        frameHeader(payload);
        break;
    case kTagObject:
        if (inFrame_ && frame_.objectCount < VcaFrame::kMaxObjects) {
            object(payload);
        }
        break;
    case kTagTimeReference:
        if (inFrame_) {
            uint32_t reference = 0, high = 0, low = 0;
            (void)(payload.readU32(reference) && payload.readU32(high) && payload.readU32(low));
            frame_.absoluteTime = ((uint64_t(high) << 32) | low) + frame_.rtpTimestamp - reference;
        }
        break;
    default:
        break;
    }
}

void VcaFrameParser::frameHeader(BigEndianBuffer payload) {
    ++headerCounter_;
    inFrame_ = true;
    frame_.sequence = headerCounter_;
    frame_.objectCount = frame_.pointCount = frame_.geoCount = frame_.worldCount = 0;
    uint16_t unused = 0, width = 0, height = 0;
    (void)(payload.readU16(unused) && payload.readU16(width) && payload.readU16(height));
    frame_.width = width;
    frame_.height = height;
    frame_.rtpTimestamp = reader_.timestamp();
    frame_.time = clock_.toTicks(frame_.rtpTimestamp);
    frame_.absoluteTime = 0;
}

void VcaFrameParser::object(BigEndianBuffer payload) {
    uint32_t id = 0;
    uint8_t flags = 0;
    uint32_t extra = 0;
    if (!payload.readU32(id) || !payload.readU8(flags) ||
        ((flags & kObjectExtraWord) && !payload.readU32(extra))) {
        return;
    }
    if (payload.remaining() < 2) {
        return; // no sub-tag: not an object
    }
    VcaObject& o = frame_.objects[frame_.objectCount++];
    o = VcaObject{};
    o.id = id;
    while (payload.remaining() >= 2) {
        uint16_t head = 0;
        (void)payload.readU16(head);
        const uint32_t subId = head >> 8;
        uint8_t* start = payload.current();
        uint32_t length = head & kSubTagLengthMask;
        if (!payload.skip(length)) {
            return;
        }
        // Later fragments of the same sub-tag are joined in place behind the first.
        while ((head & kSubTagMore) && payload.remaining() >= 2) {
            (void)payload.readU16(head);
            const uint32_t more = head & kSubTagLengthMask;
            if ((head >> 8) != subId || !(head & kSubTagContinuation) || payload.remaining() < more) {
                return;
            }
            std::memmove(start + length, payload.current(), more);
            (void)payload.skip(more);
            length += more;
        }
        BigEndianBuffer value;
        value.init(start, length);
        applySubTag(o, subId, value);
    }
}

VcaWorldInfo* VcaFrameParser::worldEntry(uint32_t id) {
    for (uint32_t i = 0; i < frame_.worldCount; ++i) {
        if (frame_.world[i].id == id) {
            return &frame_.world[i];
        }
    }
    if (frame_.worldCount >= VcaFrame::kMaxEntries) {
        return nullptr;
    }
    VcaWorldInfo& entry = frame_.world[frame_.worldCount++];
    entry = VcaWorldInfo{};
    entry.id = id;
    return &entry;
}

VcaGeoInfo* VcaFrameParser::geoEntry(uint32_t id) {
    for (uint32_t i = 0; i < frame_.geoCount; ++i) {
        if (frame_.geo[i].id == id) {
            return &frame_.geo[i];
        }
    }
    if (frame_.geoCount >= VcaFrame::kMaxEntries) {
        return nullptr;
    }
    VcaGeoInfo& entry = frame_.geo[frame_.geoCount++];
    entry = VcaGeoInfo{};
    entry.id = id;
    return &entry;
}

void VcaFrameParser::applySubTag(VcaObject& o, uint32_t id, BigEndianBuffer v) {
    switch (id) {
    case kSubTagClass: {
        uint8_t detail = 0, type = 0;
        (void)(v.readU8(detail) && v.readU8(type));
        o.classDetail = detail;
        o.classId = type >= 1 && type <= 7 ? type : 0;
        break;
    }
    case kSubTagOutline:
        outline(o, v);
        break;
    case kSubTagPosition: {
        bool hasWorld = false, hasGeo = false;
        if (!v.readBit(hasWorld) || !v.readBit(hasGeo)) {
            return;
        }
        v.alignToByte();
        uint32_t x = 0, y = 0, z = 0, height = 0;
        uint64_t a1 = 0, a2 = 0;
        if ((hasWorld && !(v.readU32(x) && v.readU32(y) && v.readU32(z))) ||
            (hasGeo && !(v.readU64(a1) && v.readU64(a2) && v.readU32(height)))) {
            return;
        }
        if (VcaWorldInfo* w = hasWorld ? worldEntry(o.id) : nullptr) {
            w->x = fixed16(int32_t(x));
            w->y = fixed16(int32_t(y));
            w->z = fixed16(int32_t(z));
        }
        if (VcaGeoInfo* g = hasGeo ? geoEntry(o.id) : nullptr) {
            g->angle1 = double(int64_t(a1)) * kVcaPi / 9223372036854775808.0;
            g->angle2 = double(int64_t(a2)) * kVcaPi / 9223372036854775808.0;
            g->height = fixed16(int32_t(height));
        }
        break;
    }
    case kSubTagValue: {
        uint16_t value = 0;
        if (v.readU16(value)) {
            o.value = value / 64.0f;
        }
        break;
    }
    case kSubTagMarker: {
        uint8_t marker = 0;
        uint32_t bits = 0;
        if (v.readU8(marker) && v.readBits(bits, 2)) {
            o.marker = marker;
        }
        break;
    }
    case kSubTagHeading: {
        bool forWorld = false, forGeo = false;
        if (!v.readBit(forWorld) || !v.readBit(forGeo)) {
            return;
        }
        v.alignToByte();
        uint8_t heading = 0;
        bool ok = true;
        if (forWorld) {
            ok = v.readU8(heading);
            if (VcaWorldInfo* w = ok ? worldEntry(o.id) : nullptr) {
                w->heading = static_cast<float>(heading * kVcaPi / 128);
            }
        }
        if (forGeo && ok && v.readU8(heading)) {
            if (VcaGeoInfo* g = geoEntry(o.id)) {
                g->heading = static_cast<float>(heading * kVcaPi / 128);
            }
        }
        break;
    }
    case kSubTagSize: {
        bool forWorld = false, forGeo = false;
        if (!v.readBit(forWorld) || !v.readBit(forGeo)) {
            return;
        }
        v.alignToByte();
        uint16_t a = 0, b = 0;
        const bool sizes = v.readU16(a) && v.readU16(b);
        uint8_t worldOrientation = 0, geoOrientation = 0;
        const bool worldRead = forWorld && sizes && v.readU8(worldOrientation);
        if (forGeo && (!forWorld || worldRead)) {
            (void)v.readU8(geoOrientation);
        }
        auto fill = [&](float& sizeA, float& sizeB, float& orientation, uint8_t byte) {
            sizeA = a / 256.0f;
            sizeB = b / 256.0f;
            orientation = static_cast<float>(byte * kVcaPi / 256);
        };
        if (VcaWorldInfo* w = forWorld ? worldEntry(o.id) : nullptr) {
            fill(w->sizeA, w->sizeB, w->orientation, worldOrientation);
        }
        if (VcaGeoInfo* g = forGeo ? geoEntry(o.id) : nullptr) {
            fill(g->sizeA, g->sizeB, g->orientation, geoOrientation);
        }
        break;
    }
    default:
        break;
    }
}

void VcaFrameParser::addPoint(float x, float y, VcaObject& o) {
    if (frame_.pointCount >= VcaFrame::kMaxPoints) {
        return;
    }
    frame_.points[frame_.pointCount][0] = x;
    frame_.points[frame_.pointCount][1] = y;
    ++frame_.pointCount;
    ++o.outlinePoints;
}

void VcaFrameParser::outline(VcaObject& o, BigEndianBuffer v) {
    // A grid without extent would divide by zero: such a picture counts as one unit wide.
    const float w = frame_.width != 0 ? float(frame_.width) : 1.0f;
    const float h = frame_.height != 0 ? float(frame_.height) : 1.0f;
    uint32_t p = 0, s = 0;
    (void)v.readBits(p, 2);
    (void)v.readBits(s, 2);
    const uint32_t positionBits = 4 * p + 4;
    const uint32_t sizeBits = 4 * s + 4;
    auto readSigned = [&](uint32_t bits) {
        int32_t value = 0;
        return v.readSignedBits(value, bits) ? value : 0;
    };
    auto readUnsigned = [&](uint32_t bits) {
        uint32_t value = 0;
        return v.readBits(value, bits) ? value : 0u;
    };
    const int32_t x0 = readSigned(positionBits);
    const int32_t y0 = readSigned(positionBits);
    const uint32_t boxW = readUnsigned(sizeBits);
    const uint32_t boxH = readUnsigned(sizeBits);
    readUnsigned(sizeBits);
    readUnsigned(sizeBits);
    readSigned(positionBits);
    readSigned(positionBits);
    const uint32_t startDx = readUnsigned(sizeBits);
    const uint32_t startDy = readUnsigned(sizeBits);
    readUnsigned(2 * sizeBits);
    const uint32_t count = readUnsigned(16);
    const uint32_t deltaBits = readUnsigned(4) + 1;
    o.left = float(x0) / w;
    o.top = float(y0) / h;
    o.right = float(double(x0) + boxW + 1) / w;
    o.bottom = float(double(y0) + boxH + 1) / h;
    o.firstPoint = 2 * frame_.pointCount;
    o.outlinePoints = 0;
    if (count == 0) {
        addPoint(o.left, o.top, o);
        addPoint(o.right, o.top, o);
        addPoint(o.right, o.bottom, o);
        addPoint(o.left, o.bottom, o);
    } else {
        float x = float(double(x0) + startDx) / w;
        float y = float(double(y0) + startDy) / h;
        addPoint(x, y, o);
        for (uint32_t i = 0; i < count; ++i) {
            int32_t dx = 0, dy = 0;
            if (!v.readSignedBits(dx, deltaBits) || !v.readSignedBits(dy, deltaBits)) {
                break;
            }
            x += float(dx) / w;
            y += float(dy) / h;
            addPoint(x, y, o);
        }
    }
    v.alignToByte();
}

} // namespace video
