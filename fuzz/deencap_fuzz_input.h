// Shared by the de-encapsulator fuzz targets: the input is a run of RTP packets, each behind a 16-bit
// big-endian length (the RFC 4571 framing), relabelled with the payload type under test.
#pragma once

#include "utils/memory.h"
#include "video/deencap/rtp_deencapsulator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace deencap_fuzz {

template<class PacketFn>
void forEachPacket(const uint8_t* data, size_t size, uint8_t payloadType, PacketFn&& packet) {
    std::vector<uint8_t> buffer;
    for (size_t at = 0; size - at >= 2;) {
        const size_t length = (size_t(data[at]) << 8) | data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        buffer.assign(data + at, data + at + take);
        if (buffer.size() >= 2) {
            buffer[1] = static_cast<uint8_t>((buffer[1] & 0x80) | payloadType);
        }
        packet(buffer.data(), buffer.size());
        at += take;
    }
}

// One front per process and payload type: building one (with its pool of 2 MiB frames) per input would cost
// more than the input itself. Inputs therefore also meet the state earlier inputs left, as a long-lived
// stream does.
inline video::RTPDeencapsultor& sharedFront(uint8_t payloadType) {
    static video::RTPDeencapsultor* fronts[128] = {};
    video::RTPDeencapsultor*& front = fronts[payloadType & 0x7F];
    if (front == nullptr) {
        front = video::createRTPDeencapsultor(nullptr, 1, nullptr);
    }
    return *front;
}

// Feeds the process's front; every frame it hands out is read to its end and released.
inline void runFront(const uint8_t* data, size_t size, uint8_t payloadType) {
    video::RTPDeencapsultor* front = &sharedFront(payloadType);
    volatile uint64_t sum = 0;
    forEachPacket(data, size, payloadType, [&](const uint8_t* packet, size_t length) {
        bool gap = false;
        (void)front->processRTPPacket(packet, length, gap);
        bool corrupt = false;
        while (video::EncodedFrameDescriptor* frame = front->getNextFrame(corrupt, video::PictureType::All)) {
            for (uint64_t i = 0; i < frame->size; ++i) {
                sum = sum + frame->data[i];
            }
            front->releaseFrame(frame);
        }
    });
}

} // namespace deencap_fuzz
