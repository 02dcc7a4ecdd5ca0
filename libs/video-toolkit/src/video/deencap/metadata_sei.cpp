#include "metadata_sei.h"

#include <cstring>

namespace video::deencap {
namespace {

// An SEI number: a run of 0xFF bytes (255 each) plus the next byte.
bool readSeiNumber(const uint8_t* p, size_t size, size_t& at, uint32_t& value) {
    value = 0;
    while (at < size && p[at] == 0xFF) {
        value += 255;
        ++at;
        if (value > 0xFFFFFF) {
            return false;
        }
    }
    if (at >= size) {
        return false;
    }
    value += p[at++];
    return true;
}

} // namespace

bool findMetadataSei(const uint8_t* rbsp, size_t size, const uint8_t*& metadata, size_t& metadataSize) {
    size_t at = 0;
    uint32_t type = 0;
    uint32_t payloadSize = 0;
    if (!readSeiNumber(rbsp, size, at, type) || type != kSeiUserDataUnregistered ||
        !readSeiNumber(rbsp, size, at, payloadSize) || payloadSize < kMinMetadataSeiPayload) {
        return false;
    }
    if (payloadSize > size - at || std::memcmp(rbsp + at, kMetadataSeiUuid, sizeof(kMetadataSeiUuid)) != 0) {
        return false;
    }
    metadata = rbsp + at + sizeof(kMetadataSeiUuid);
    metadataSize = payloadSize - sizeof(kMetadataSeiUuid);
    return true;
}

bool hasSeiMessage(const uint8_t* rbsp, size_t size, uint32_t type) {
    constexpr uint8_t kTrailingBits = 0x80;
    size_t at = 0;
    while (at < size && rbsp[at] != kTrailingBits) {
        uint32_t messageType = 0;
        uint32_t payloadSize = 0;
        if (!readSeiNumber(rbsp, size, at, messageType) || !readSeiNumber(rbsp, size, at, payloadSize)) {
            return false;
        }
        if (messageType == type) {
            return true;
        }
        if (payloadSize > size - at) {
            return false;
        }
        at += payloadSize;
    }
    return false;
}

} // namespace video::deencap
