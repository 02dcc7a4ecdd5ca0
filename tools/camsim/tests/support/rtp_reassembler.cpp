#include "support/rtp_reassembler.h"

#include <array>

namespace camsim::test {

namespace {

// The standard Huffman tables of baseline JPEG, which the RTP form leaves out.
constexpr std::array<uint8_t, 16> kLumaDcBits = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<uint8_t, 16> kChromaDcBits = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::array<uint8_t, 12> kDcValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::array<uint8_t, 16> kLumaAcBits = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::array<uint8_t, 162> kLumaAcValues = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
    0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
    0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
    0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
    0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
    0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
    0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr std::array<uint8_t, 16> kChromaAcBits = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr std::array<uint8_t, 162> kChromaAcValues = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
    0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62,
    0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29,
    0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54,
    0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
    0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
    0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

void segment(Bytes& out, uint8_t marker, const Bytes& body) {
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(static_cast<uint8_t>((body.size() + 2) >> 8));
    out.push_back(static_cast<uint8_t>(body.size() + 2));
    out.insert(out.end(), body.begin(), body.end());
}

template<size_t N>
void huffman(Bytes& body, uint8_t id, const std::array<uint8_t, 16>& bits,
             const std::array<uint8_t, N>& values) {
    body.push_back(id);
    body.insert(body.end(), bits.begin(), bits.end());
    body.insert(body.end(), values.begin(), values.end());
}

Bytes makeJpeg(int type, int width, int height, const Bytes& tables, const Bytes& scan) {
    Bytes out{0xFF, 0xD8};
    Bytes dqt{0};
    dqt.insert(dqt.end(), tables.begin(), tables.begin() + 64);
    dqt.push_back(1);
    dqt.insert(dqt.end(), tables.begin() + 64, tables.begin() + 128);
    segment(out, 0xDB, dqt);
    const uint8_t lumaSampling = type == 0 ? 0x21 : 0x22;
    segment(out, 0xC0,
            {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
             static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 3, 0, lumaSampling, 0, 1, 0x11, 1,
             2, 0x11, 1});
    Bytes dht;
    huffman(dht, 0x00, kLumaDcBits, kDcValues);
    huffman(dht, 0x10, kLumaAcBits, kLumaAcValues);
    huffman(dht, 0x01, kChromaDcBits, kDcValues);
    huffman(dht, 0x11, kChromaAcBits, kChromaAcValues);
    segment(out, 0xC4, dht);
    segment(out, 0xDA, {3, 0, 0x00, 1, 0x11, 2, 0x11, 0, 63, 0});
    out.insert(out.end(), scan.begin(), scan.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

} // namespace

bool parseRtp(const Bytes& packet, RtpPacketView& out) {
    if (packet.size() < 12 || (packet[0] >> 6) != 2) {
        return false;
    }
    const size_t csrc = packet[0] & 0x0F;
    const size_t header = 12 + 4 * csrc;
    if (packet.size() < header) {
        return false;
    }
    out.marker = (packet[1] & 0x80) != 0;
    out.payloadType = packet[1] & 0x7F;
    out.sequence = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
    out.timestamp = static_cast<uint32_t>(packet[4]) << 24 | packet[5] << 16 | packet[6] << 8 | packet[7];
    out.ssrc = static_cast<uint32_t>(packet[8]) << 24 | packet[9] << 16 | packet[10] << 8 | packet[11];
    out.payload = packet.data() + header;
    out.payloadSize = packet.size() - header;
    return true;
}

bool Reassembler::fail(const std::string& why) {
    error_ = why;
    return false;
}

void Reassembler::startCode() {
    unit_.insert(unit_.end(), {0, 0, 0, 1});
}

bool Reassembler::add(const RtpPacketView& packet) {
    if (packet.payloadSize == 0) {
        return fail("empty payload");
    }
    switch (codec_) {
    case VideoCodec::H264:
        return addH264(packet.payload, packet.payloadSize);
    case VideoCodec::H265:
        return addH265(packet.payload, packet.payloadSize);
    case VideoCodec::Jpeg:
        return addJpeg(packet.payload, packet.payloadSize);
    }
    return false;
}

bool Reassembler::addH264(const uint8_t* p, size_t n) {
    const uint8_t type = p[0] & 0x1F;
    if (type >= 1 && type <= 23) {
        ++singles;
        startCode();
        unit_.insert(unit_.end(), p, p + n);
        return true;
    }
    if (type == 24) {
        ++aggregates;
        size_t at = 1;
        while (at + 2 <= n) {
            const size_t size = static_cast<size_t>(p[at] << 8 | p[at + 1]);
            at += 2;
            if (size == 0 || at + size > n) {
                return fail("STAP-A unit overruns the packet");
            }
            startCode();
            unit_.insert(unit_.end(), p + at, p + at + size);
            at += size;
        }
        return at == n ? true : fail("STAP-A has trailing bytes");
    }
    if (type == 28) {
        ++fragments;
        if (n < 3) {
            return fail("short FU-A");
        }
        const bool start = (p[1] & 0x80) != 0;
        const bool end = (p[1] & 0x40) != 0;
        if (start == inFragment_) {
            return fail("FU-A start bit out of order");
        }
        if (start) {
            startCode();
            unit_.push_back(static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F)));
        }
        unit_.insert(unit_.end(), p + 2, p + n);
        inFragment_ = !end;
        return true;
    }
    return fail("unexpected H.264 packet type " + std::to_string(type));
}

bool Reassembler::addH265(const uint8_t* p, size_t n) {
    if (n < 3) {
        return fail("short H.265 packet");
    }
    const uint8_t type = (p[0] >> 1) & 0x3F;
    if (type < 48) {
        ++singles;
        startCode();
        unit_.insert(unit_.end(), p, p + n);
        return true;
    }
    if (type == 48) {
        ++aggregates;
        size_t at = 2;
        while (at + 2 <= n) {
            const size_t size = static_cast<size_t>(p[at] << 8 | p[at + 1]);
            at += 2;
            if (size < 2 || at + size > n) {
                return fail("aggregation unit overruns the packet");
            }
            startCode();
            unit_.insert(unit_.end(), p + at, p + at + size);
            at += size;
        }
        return at == n ? true : fail("aggregation packet has trailing bytes");
    }
    if (type == 49) {
        ++fragments;
        const bool start = (p[2] & 0x80) != 0;
        const bool end = (p[2] & 0x40) != 0;
        if (start == inFragment_) {
            return fail("FU start bit out of order");
        }
        if (start) {
            startCode();
            unit_.push_back(static_cast<uint8_t>((p[0] & 0x81) | ((p[2] & 0x3F) << 1)));
            unit_.push_back(p[1]);
        }
        unit_.insert(unit_.end(), p + 3, p + n);
        inFragment_ = !end;
        return true;
    }
    return fail("unexpected H.265 packet type " + std::to_string(type));
}

bool Reassembler::addJpeg(const uint8_t* p, size_t n) {
    if (n < 8) {
        return fail("short JPEG header");
    }
    const size_t offset = static_cast<size_t>(p[1]) << 16 | p[2] << 8 | p[3];
    const int type = p[4];
    const int q = p[5];
    const int width = p[6] * 8;
    const int height = p[7] * 8;
    size_t at = 8;
    if (offset != scan_.size()) {
        return fail("fragment offset " + std::to_string(offset) + " where " + std::to_string(scan_.size()) +
                    " was expected");
    }
    if (offset == 0) {
        if (q < 128) {
            return fail("the camera must send its tables in-band");
        }
        if (n < at + 4) {
            return fail("short table header");
        }
        const size_t length = static_cast<size_t>(p[at + 2] << 8 | p[at + 3]);
        if (p[at + 1] != 0 || length != 128 || n < at + 4 + length) {
            return fail("unexpected table header");
        }
        tables_.assign(p + at + 4, p + at + 4 + length);
        at += 4 + length;
        type_ = type;
        width_ = width;
        height_ = height;
    } else if (type != type_ || width != width_ || height != height_) {
        return fail("JPEG header changed inside a frame");
    }
    ++fragments;
    scan_.insert(scan_.end(), p + at, p + n);
    return true;
}

Bytes Reassembler::take() {
    Bytes out;
    if (codec_ == VideoCodec::Jpeg) {
        if (!scan_.empty() && tables_.size() == 128) {
            out = makeJpeg(type_, width_, height_, tables_, scan_);
        }
        scan_.clear();
    } else {
        out.swap(unit_);
    }
    unit_.clear();
    inFragment_ = false;
    return out;
}

} // namespace camsim::test
