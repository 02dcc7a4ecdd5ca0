#include "camsim/jpeg_packetizer.h"

#include <algorithm>
#include <array>
#include <vector>

namespace camsim {

namespace {

// What the RTP form needs of a baseline JPEG: its type, size, the two 8-bit tables and the scan data.
struct JpegLayout {
    uint8_t type = 0;
    int width = 0;
    int height = 0;
    std::array<std::array<uint8_t, 64>, 4> tables{};
    std::array<bool, 4> haveTable{};
    uint8_t lumaTable = 0; // the table numbers the components use
    uint8_t chromaTable = 1;
    const uint8_t* scan = nullptr;
    size_t scanSize = 0;
};

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

bool readTables(const uint8_t* p, size_t n, JpegLayout& out) {
    while (n > 0) {
        const uint8_t precision = p[0] >> 4;
        const uint8_t id = p[0] & 0x0F;
        if (precision != 0 || id > 3 || n < 65) {
            return false; // 16-bit tables have no place in the RTP header we send
        }
        std::copy(p + 1, p + 65, out.tables[id].begin());
        out.haveTable[id] = true;
        p += 65;
        n -= 65;
    }
    return true;
}

bool readFrameHeader(const uint8_t* p, size_t n, JpegLayout& out) {
    if (n < 6 + 9 || p[0] != 8 || p[5] != 3) {
        return false;
    }
    out.height = be16(p + 1);
    out.width = be16(p + 3);
    const uint8_t lumaSampling = p[7];
    // The receiver rebuilds one table for luma and one shared by both chroma components.
    if (p[10] != 0x11 || p[13] != 0x11 || p[11] != p[14] || p[8] > 3 || p[11] > 3) {
        return false;
    }
    out.lumaTable = p[8];
    out.chromaTable = p[11];
    if (lumaSampling == 0x21) {
        out.type = 0;
    } else if (lumaSampling == 0x22) {
        out.type = 1;
    } else {
        return false;
    }
    // The RTP header carries the size in units of 8 pixels.
    return out.width > 0 && out.height > 0 && out.width <= 2040 && out.height <= 2040 && out.width % 8 == 0 &&
           out.height % 8 == 0;
}

bool parseJpeg(const uint8_t* data, size_t size, JpegLayout& out) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        return false;
    }
    size_t at = 2;
    bool haveFrame = false;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) {
            return false;
        }
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        const size_t length = be16(data + at + 2);
        if (length < 2 || at + 2 + length > size) {
            return false;
        }
        const uint8_t* body = data + at + 4;
        const size_t bodySize = length - 2;
        switch (marker) {
        case 0xDB:
            if (!readTables(body, bodySize, out)) {
                return false;
            }
            break;
        case 0xC0:
            if (!readFrameHeader(body, bodySize, out)) {
                return false;
            }
            haveFrame = true;
            break;
        case 0xDD:
            if (bodySize >= 2 && be16(body) != 0) {
                return false; // restart intervals would need the restart-marker header
            }
            break;
        case 0xDA: {
            const size_t start = at + 2 + length;
            size_t end = size;
            if (end >= start + 2 && data[end - 2] == 0xFF && data[end - 1] == 0xD9) {
                end -= 2;
            }
            out.scan = data + start;
            out.scanSize = end - start;
            return haveFrame && out.haveTable[out.lumaTable] && out.haveTable[out.chromaTable] &&
                   out.scanSize > 0;
        }
        default:
            if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                return false; // not baseline
            }
            break;
        }
        at += 2 + length;
    }
    return false;
}

} // namespace

bool JpegPacketizer::packetize(const uint8_t* data, size_t size, uint32_t timestamp, const RtpSink& sink) {
    JpegLayout jpeg;
    if (!parseJpeg(data, size, jpeg)) {
        return false;
    }
    constexpr size_t kMainHeader = 8;
    constexpr size_t kTableHeader = 4 + 128;
    std::vector<uint8_t> packet;
    size_t offset = 0;
    while (offset < jpeg.scanSize) {
        const bool first = offset == 0;
        const size_t headers = kMainHeader + (first ? kTableHeader : 0);
        const size_t n = std::min(maxPayload() - headers, jpeg.scanSize - offset);
        packet.assign(kHeaderSize + headers + n, 0);
        writeHeader(packet.data(), offset + n == jpeg.scanSize, timestamp);
        uint8_t* h = packet.data() + kHeaderSize;
        h[0] = 0; // type-specific
        h[1] = static_cast<uint8_t>(offset >> 16);
        h[2] = static_cast<uint8_t>(offset >> 8);
        h[3] = static_cast<uint8_t>(offset);
        h[4] = jpeg.type;
        h[5] = 255; // tables in-band
        h[6] = static_cast<uint8_t>(jpeg.width / 8);
        h[7] = static_cast<uint8_t>(jpeg.height / 8);
        uint8_t* body = h + kMainHeader;
        if (first) {
            body[0] = 0; // MBZ
            body[1] = 0; // both tables 8-bit
            body[2] = 0;
            body[3] = 128;
            const auto& luma = jpeg.tables[jpeg.lumaTable];
            const auto& chroma = jpeg.tables[jpeg.chromaTable];
            std::copy(luma.begin(), luma.end(), body + 4);
            std::copy(chroma.begin(), chroma.end(), body + 4 + 64);
            body += kTableHeader;
        }
        std::copy(jpeg.scan + offset, jpeg.scan + offset + n, body);
        sink(packet.data(), packet.size());
        offset += n;
    }
    return true;
}

} // namespace camsim
