#pragma once
// The audio a talkback channel holds between capture and sending: up to 10240 bytes of mu-law samples,
// appended by the capture thread and sent in whole packets by the playout thread.

#include "sys/mutex.h"

#include <cstddef>
#include <cstdint>

namespace video {

class TalkbackBuffer {
public:
    static constexpr uint64_t kCapacity = 10240;
    static constexpr uint64_t kPacketSize = 640; // 80 ms at 8 kHz
    static constexpr int kPacketsPerPass = 4;

    // Sends one packet; answers the bytes it sent.
    using Transmit = int (*)(void* context, const uint8_t* data, uint32_t size);

    // Appends the chunk when it fits; a chunk that does not fit is dropped whole (false).
    bool append(const void* data, uint64_t size);
    // Sends up to four whole packets from the start, under the lock. A packet sent short drops everything
    // held. Answers the number of packets sent in full.
    int sendPackets(Transmit transmit, void* context);
    uint64_t buffered();

private:
    sys::Mutex lock_{"TARSELVideoTalkbackChannel: out packet buffer"};
    uint8_t buffer_[kCapacity] = {};
    uint64_t buffered_ = 0;
};

} // namespace video
