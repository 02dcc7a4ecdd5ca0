#include "video/deencap/deencapsulator_jpeg.h"

#include "utils/byte_order.h"
#include "video/deencap/rtp_packet.h"

#include <cstring>

namespace video::deencap {
namespace {

constexpr size_t kMainHeaderSize = 8;
constexpr size_t kRestartHeaderSize = 4;
constexpr size_t kTableHeaderSize = 4;
constexpr uint32_t kMaxFragmentOffset = 0xFFFFFF;
constexpr uint32_t kFirstRestartType = 64;
constexpr uint32_t kInbandOnlyQ = 255;
constexpr uint32_t kFirstInbandQ = 128;
constexpr uint16_t kAbacProfile = 0xABAC;
constexpr size_t kAbacSkip = 16;
constexpr size_t kAbacMinimum = 18;
constexpr uint32_t kReferencePriority = 3;

constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSof0 = 0xC0;
constexpr uint8_t kDht = 0xC4;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kDri = 0xDD;

// ITU-T T.81 Tables K.1 and K.2 in row order, and the zig-zag scan (position -> row-order index).
constexpr uint8_t kLuminanceBase[64] = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
constexpr uint8_t kChrominanceBase[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                          24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                          99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                          99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ITU-T T.81 Annex K.3: the four DHT segments (marker included), 432 bytes.
constexpr uint8_t kHuffmanSegments[] = {
    // luminance DC
    0xFF, 0xC4, 0x00, 0x1F, 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
    9, 10, 11,
    // luminance AC
    0xFF, 0xC4, 0x00, 0xB5, 0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D, 0x01, 0x02, 0x03, 0x00,
    0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81,
    0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09,
    0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,
    0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9,
    0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8,
    0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5,
    0xF6, 0xF7, 0xF8, 0xF9, 0xFA,
    // chrominance DC
    0xFF, 0xC4, 0x00, 0x1F, 0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
    9, 10, 11,
    // chrominance AC
    0xFF, 0xC4, 0x00, 0xB5, 0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77, 0x00, 0x01, 0x02, 0x03,
    0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08,
    0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16,
    0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79,
    0x7A, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98,
    0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
    0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5,
    0xF6, 0xF7, 0xF8, 0xF9, 0xFA};
static_assert(sizeof(kHuffmanSegments) == 432);

constexpr uint8_t kSosSegment[] = {0xFF, kSos, 0x00, 0x0C, 0x03, 0x01, 0x00,
                                   0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};

} // namespace

DeencapsulatorJpeg::DeencapsulatorJpeg(IEncodedFrameFactory* frameFactory)
    : DeencapsulatorBase(frameFactory, CodecKind::Jpeg, "JPEG") {}

void DeencapsulatorJpeg::makeQuantTables(uint32_t q, uint8_t out[kTableBytes]) {
    uint32_t scale = 2;
    if (q == 0) {
        scale = 5000;
    } else if (q < 50) {
        scale = 5000 / q;
    } else if (q < 100) {
        scale = 200 - 2 * q;
    }
    for (int i = 0; i < 64; ++i) {
        const uint8_t bases[2] = {kLuminanceBase[kZigZag[i]], kChrominanceBase[kZigZag[i]]};
        for (int table = 0; table < 2; ++table) {
            uint32_t value = (scale * bases[table] + 50) / 100;
            value = value < 1 ? 1 : (value > 255 ? 255 : value);
            out[table * 64 + i] = static_cast<uint8_t>(value);
        }
    }
}

bool DeencapsulatorJpeg::IsFrameStart(const RtpPacket& packet) const {
    return packet.payloadSize >= 4 && (packet.payload[1] | packet.payload[2] | packet.payload[3]) == 0;
}

bool DeencapsulatorJpeg::BeginFrame(const RtpPacket& packet, uint32_t reserved) {
    scanBytes_ = 0;
    if (!DeencapsulatorBase::BeginFrame(packet, reserved)) {
        return false;
    }
    m_currentEncodedFrame->pictureType = PictureType::Key;
    return true;
}

void DeencapsulatorJpeg::clearImageState() {
    extensionSof0Seen_ = false;
    extensionDhtCount_ = 0;
    extensionSosSeen_ = false;
    extensionDriSeen_ = false;
    inbandTables_ = nullptr;
}

bool DeencapsulatorJpeg::ProcessPacket(const RtpPacket& packet, uint32_t, bool& gapDetected) {
    if (StartPacket(packet, gapDetected) != PacketStart::Proceed || resyncPending) {
        return true;
    }
    Header header;
    PayloadResult result = readHeader(packet, header);
    if (result == PayloadResult::Accepted && header.fragmentOffset == 0 && scanBytes_ != 0) {
        // The previous image never saw its marker: it is complete all the same.
        finishImage(packet);
        if (!BeginFrame(packet, 0)) {
            return true;
        }
    }
    if (result == PayloadResult::Accepted) {
        result = header.fragmentOffset == 0 ? beginImage(packet, header) : PayloadResult::Accepted;
    }
    if (result == PayloadResult::Accepted && header.fragmentOffset != scanBytes_) {
        result = PayloadResult::InvalidData; // a fragment that does not continue the image
    }
    if (result == PayloadResult::Accepted) {
        const size_t scanSize = packet.payloadSize - header.headerSize;
        if (!m_currentEncodedFrame->append(packet.payload + header.headerSize, scanSize)) {
            result = PayloadResult::OutOfMemory;
        }
        scanBytes_ += scanSize;
    }
    if (result != PayloadResult::Accepted) {
        ReportFailure(result, packet, "image dropped");
        DiscardFrameContent();
        RequestResync();
    }
    if (packet.Marker() && m_currentEncodedFrame != nullptr) {
        finishImage(packet);
    }
    return true;
}

void DeencapsulatorJpeg::finishImage(const RtpPacket& packet) {
    AppendableEncodedFrame* frame = m_currentEncodedFrame;
    if (frame->size == 0) {
        frame->pictureType = PictureType::None; // nothing of it survived: never handed out
    } else if (frame->size < 2 || frame->data()[frame->size - 2] != 0xFF ||
               frame->data()[frame->size - 1] != kEoi) {
        const uint8_t eoi[2] = {0xFF, kEoi};
        if (!frame->append(eoi, sizeof(eoi))) {
            frame->pictureType = PictureType::None;
        }
    }
    frame->referencePriority = kReferencePriority;
    CompleteFrame(m_currentEncodedFrame, packet);
    clearImageState();
    scanBytes_ = 0;
}

PayloadResult DeencapsulatorJpeg::readHeader(const RtpPacket& packet, Header& header) const {
    const uint8_t* p = packet.payload;
    const size_t n = packet.payloadSize;
    if (n < kMainHeaderSize) {
        return PayloadResult::InvalidData;
    }
    header.fragmentOffset = (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    header.type = p[4];
    header.q = p[5];
    header.width = p[6];
    header.height = p[7];
    if (header.type != 0 && header.type != 1 && header.type != 64 && header.type != 65) {
        return PayloadResult::Unsupported;
    }
    if (uint64_t(header.fragmentOffset) + n > kMaxFragmentOffset) {
        return PayloadResult::InvalidData;
    }
    size_t at = kMainHeaderSize;
    if (header.type >= kFirstRestartType) {
        if (n - at < kRestartHeaderSize) {
            return PayloadResult::InvalidData;
        }
        header.restartInterval = utils::loadBe16(p + at);
        at += kRestartHeaderSize;
    }
    if (header.q >= kFirstInbandQ && header.fragmentOffset == 0) {
        if (n - at < kTableHeaderSize) {
            return PayloadResult::InvalidData;
        }
        const uint32_t precision = p[at + 1];
        const uint32_t length = utils::loadBe16(p + at + 2);
        at += kTableHeaderSize;
        // A sender whose luminance and chrominance tables are equal may send that one table only.
        const bool lengthOk =
            length == kTableBytes || length == kOneTableBytes || (length == 0 && header.q != kInbandOnlyQ);
        if ((precision & 3u) != 0 || !lengthOk || n - at < length) {
            return PayloadResult::Unsupported;
        }
        header.tables = length != 0 ? p + at : nullptr;
        header.tablesLength = length;
        at += length;
    }
    header.headerSize = at;
    return PayloadResult::Accepted;
}

bool DeencapsulatorJpeg::updateTables(const Header& header) {
    if (header.q < kFirstInbandQ) {
        if (!quantTableValid_[header.q]) {
            makeQuantTables(header.q, quantTables_[header.q]);
            quantTableValid_[header.q] = true;
        }
        return true;
    }
    if (header.q == kInbandOnlyQ) {
        if (header.tables == nullptr) {
            inbandTables_ = nullptr;
            return false;
        }
        copyTables(header, inbandScratch_);
        inbandTables_ = inbandScratch_;
        return true;
    }
    if (header.tables != nullptr) {
        copyTables(header, quantTables_[header.q]);
        quantTableValid_[header.q] = true;
    }
    return quantTableValid_[header.q];
}

void DeencapsulatorJpeg::copyTables(const Header& header, uint8_t out[kTableBytes]) {
    if (header.tablesLength == kOneTableBytes) {
        std::memcpy(out, header.tables, kOneTableBytes);
        std::memcpy(out + kOneTableBytes, header.tables, kOneTableBytes);
        return;
    }
    std::memcpy(out, header.tables, kTableBytes);
}

PayloadResult DeencapsulatorJpeg::beginImage(const RtpPacket& packet, const Header& header) {
    extensionSosSeen_ = false;
    const bool haveTables = updateTables(header);
    AppendableEncodedFrame& frame = *m_currentEncodedFrame;
    const uint8_t soi[2] = {0xFF, kSoi};
    if (!frame.append(soi, sizeof(soi))) {
        return PayloadResult::OutOfMemory;
    }
    frame.displayWidth = frame.codedWidth = header.width * 8;
    frame.displayHeight = frame.codedHeight = header.height * 8;
    if (packet.extension != nullptr) {
        const PayloadResult result = takeExtensionSegments(packet);
        if (result != PayloadResult::Accepted) {
            return result;
        }
    }
    const bool sizeKnown =
        (header.width != 0 && header.height != 0) || extensionSof0Seen_ || savedSof0Size_ != 0;
    if (!sizeKnown || !haveTables) {
        return PayloadResult::NeedsMore; // no size, or Q tables not received yet
    }
    const size_t headerSize = buildHeaderSegments(header);
    if (!frame.append(headerScratch_, headerSize) ||
        (extensionSosSeen_ && !frame.append(savedSos_, savedSosSize_))) {
        return PayloadResult::OutOfMemory;
    }
    return PayloadResult::Accepted;
}

PayloadResult DeencapsulatorJpeg::takeExtensionSegments(const RtpPacket& packet) {
    const uint8_t* block = packet.extension;
    size_t size = packet.extensionSize;
    if (size >= 2 && utils::loadBe16(block) == kAbacProfile) {
        if (size < kAbacMinimum) {
            return PayloadResult::Accepted;
        }
        block += kAbacSkip;
        size -= kAbacSkip;
    }
    if (size < 2 || block[0] != 0xFF || block[1] != kSoi) {
        return PayloadResult::Accepted;
    }
    // The block opens like an extension header of its own: FF D8 and a 16-bit word; segments follow.
    constexpr size_t kFirstSegment = 4;
    AppendableEncodedFrame& frame = *m_currentEncodedFrame;
    size_t at = kFirstSegment;
    while (true) {
        // The next marker: an FF not followed by FF (fill bytes).
        while (at + 1 < size && !(block[at] == 0xFF && block[at + 1] != 0xFF && block[at + 1] != 0x00)) {
            ++at;
        }
        if (at >= size || size - at < 4) {
            return PayloadResult::Accepted;
        }
        const uint8_t marker = block[at + 1];
        const size_t segmentSize = 2 + utils::loadBe16(block + at + 2);
        if (segmentSize < 4 || segmentSize > size - at) {
            return PayloadResult::Accepted;
        }
        const uint8_t* segment = block + at;
        if (marker == kSof0) {
            extensionSof0Seen_ = true;
            if (segmentSize <= kSavedSegmentCapacity) {
                std::memcpy(savedSof0_, segment, segmentSize);
                savedSof0Size_ = uint32_t(segmentSize);
            }
        } else if (marker == kDht) {
            ++extensionDhtCount_;
        } else if (marker == kDri) {
            extensionDriSeen_ = true;
        }
        if (marker == kSos) {
            extensionSosSeen_ = true;
            if (segmentSize <= kSavedSegmentCapacity) {
                std::memcpy(savedSos_, segment, segmentSize);
                savedSosSize_ = uint32_t(segmentSize);
            }
        } else if (!frame.append(segment, segmentSize)) {
            return PayloadResult::OutOfMemory;
        }
        at += segmentSize;
    }
}

size_t DeencapsulatorJpeg::buildHeaderSegments(const Header& header) {
    uint8_t* p = headerScratch_;
    size_t at = 0;
    const uint8_t* tables = header.q == kInbandOnlyQ ? inbandTables_ : quantTables_[header.q];
    for (uint8_t table = 0; table < 2; ++table) {
        const uint8_t dqt[5] = {0xFF, 0xDB, 0x00, 0x43, table};
        std::memcpy(p + at, dqt, sizeof(dqt));
        std::memcpy(p + at + sizeof(dqt), tables + 64 * table, 64);
        at += sizeof(dqt) + 64;
    }
    if (!extensionDriSeen_ && header.restartInterval != 0) {
        const uint8_t dri[6] = {
            0xFF, kDri, 0x00, 0x04, uint8_t(header.restartInterval >> 8), uint8_t(header.restartInterval)};
        std::memcpy(p + at, dri, sizeof(dri));
        at += sizeof(dri);
    }
    if (!extensionSof0Seen_) {
        if (header.width != 0 && header.height != 0) {
            const uint32_t w = header.width * 8;
            const uint32_t h = header.height * 8;
            const uint8_t sampling = (header.type & 1) ? 0x22 : 0x21;
            const uint8_t sof0[19] = {0xFF,       kSof0,
                                      0x00,       0x11,
                                      0x08,       uint8_t(h >> 8),
                                      uint8_t(h), uint8_t(w >> 8),
                                      uint8_t(w), 0x03,
                                      0x01,       sampling,
                                      0x00,       0x02,
                                      0x11,       0x01,
                                      0x03,       0x11,
                                      0x01};
            std::memcpy(p + at, sof0, sizeof(sof0));
            at += sizeof(sof0);
        } else {
            // Larger than 2040 pixels: the size only the camera's own SOF0 can give.
            std::memcpy(p + at, savedSof0_, savedSof0Size_);
            at += savedSof0Size_;
        }
    }
    if (extensionDhtCount_ == 0) {
        std::memcpy(p + at, kHuffmanSegments, sizeof(kHuffmanSegments));
        at += sizeof(kHuffmanSegments);
    }
    if (!extensionSosSeen_) {
        std::memcpy(p + at, kSosSegment, sizeof(kSosSegment));
        at += sizeof(kSosSegment);
    }
    return at;
}

} // namespace video::deencap
