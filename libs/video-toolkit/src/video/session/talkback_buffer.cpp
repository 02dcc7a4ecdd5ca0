#include "video/session/talkback_buffer.h"

#include <cstring>

namespace video {

bool TalkbackBuffer::append(const void* data, uint64_t size) {
    sys::ScopedLock lock(lock_);
    if (size > kCapacity - buffered_) {
        return false;
    }
    std::memcpy(buffer_ + buffered_, data, size);
    buffered_ += size;
    return true;
}

int TalkbackBuffer::sendPackets(Transmit transmit, void* context) {
    sys::ScopedLock lock(lock_);
    int sent = 0;
    while (sent < kPacketsPerPass && buffered_ >= kPacketSize) {
        if (transmit(context, buffer_, uint32_t(kPacketSize)) < int(kPacketSize)) {
            buffered_ = 0;
            break;
        }
        buffered_ -= kPacketSize;
        std::memmove(buffer_, buffer_ + kPacketSize, buffered_);
        ++sent;
    }
    return sent;
}

uint64_t TalkbackBuffer::buffered() {
    sys::ScopedLock lock(lock_);
    return buffered_;
}

} // namespace video
