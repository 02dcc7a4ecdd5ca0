#pragma once
// The capture file: a 24-byte header, the RTP packets of a recorded stream grouped by frame (each packet a
// u32 length and its bytes) and an index of the frames at the end. Little-endian throughout.
//
//   0 "ccap" | 4 version (1, 0 while written) | 8 data offset (24) | 12 data size | 16 index offset |
//   20 index size (4 + 24 * count) | 24 packet data | index: u32 count, then the entries

#include "sys/clock.h"

#include <cstdint>

inline constexpr uint32_t kCaCaptureHeaderSize = 24;
inline constexpr uint32_t kCaCaptureEntrySize = 24;
inline constexpr uint32_t kCaCaptureVersion = 1;
inline constexpr uint64_t kCaCaptureSizeLimit = 314572800; // 300 MiB
inline constexpr char kCaCaptureMagic[4] = {'c', 'c', 'a', 'p'};

struct CaCaptureHeader {
    uint32_t version = 0;
    uint32_t dataOffset = 0;
    uint32_t dataSize = 0;
    uint32_t indexOffset = 0;
    uint32_t indexSize = 0;
};

struct CaCaptureEntry {
    static constexpr uint32_t FLAG_KEY = 0x1;

    uint32_t frameOffset = 0; // relative to the data offset
    uint32_t frameLength = 0; // the frame's packet run, length words included
    uint32_t rtpTime = 0;
    uint32_t flags = 0; // bit 0 key frame, bits 1 and 2 the encoded frame's P and B bits
    sys::Time64 time = 0;
};

// Only these RTP payload types are recorded and played: JPEG, H.264 and H.265.
inline bool caCaptureKeepsPayloadType(const uint8_t* packet, uint64_t length) {
    if (length < 12) {
        return false;
    }
    const uint8_t type = packet[1] & 0x7F;
    return type == 26 || type == 35 || type == 102;
}

void caCaptureEncodeHeader(const CaCaptureHeader& header, uint8_t out[kCaCaptureHeaderSize]);
// False when the magic is wrong.
bool caCaptureDecodeHeader(const uint8_t in[kCaCaptureHeaderSize], CaCaptureHeader* header);
void caCaptureEncodeEntry(const CaCaptureEntry& entry, uint8_t out[kCaCaptureEntrySize]);
CaCaptureEntry caCaptureDecodeEntry(const uint8_t in[kCaCaptureEntrySize]);
