#include "data/ca_capture_format.h"

#include <cstring>

namespace {

void caCapturePut32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t caCaptureGet32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

} // namespace

void caCaptureEncodeHeader(const CaCaptureHeader& header, uint8_t out[kCaCaptureHeaderSize]) {
    std::memcpy(out, kCaCaptureMagic, 4);
    caCapturePut32(out + 4, header.version);
    caCapturePut32(out + 8, header.dataOffset);
    caCapturePut32(out + 12, header.dataSize);
    caCapturePut32(out + 16, header.indexOffset);
    caCapturePut32(out + 20, header.indexSize);
}

bool caCaptureDecodeHeader(const uint8_t in[kCaCaptureHeaderSize], CaCaptureHeader* header) {
    if (std::memcmp(in, kCaCaptureMagic, 4) != 0) {
        return false;
    }
    header->version = caCaptureGet32(in + 4);
    header->dataOffset = caCaptureGet32(in + 8);
    header->dataSize = caCaptureGet32(in + 12);
    header->indexOffset = caCaptureGet32(in + 16);
    header->indexSize = caCaptureGet32(in + 20);
    return true;
}

void caCaptureEncodeEntry(const CaCaptureEntry& entry, uint8_t out[kCaCaptureEntrySize]) {
    caCapturePut32(out, entry.frameOffset);
    caCapturePut32(out + 4, entry.frameLength);
    caCapturePut32(out + 8, entry.rtpTime);
    caCapturePut32(out + 12, entry.flags);
    caCapturePut32(out + 16, static_cast<uint32_t>(entry.time));
    caCapturePut32(out + 20, static_cast<uint32_t>(entry.time >> 32));
}

CaCaptureEntry caCaptureDecodeEntry(const uint8_t in[kCaCaptureEntrySize]) {
    CaCaptureEntry entry;
    entry.frameOffset = caCaptureGet32(in);
    entry.frameLength = caCaptureGet32(in + 4);
    entry.rtpTime = caCaptureGet32(in + 8);
    entry.flags = caCaptureGet32(in + 12);
    entry.time = static_cast<uint64_t>(caCaptureGet32(in + 16)) |
                 (static_cast<uint64_t>(caCaptureGet32(in + 20)) << 32);
    return entry;
}
