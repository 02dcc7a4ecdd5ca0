#include "device/talkback_log.h"
#include "voqplus/wire.h"

namespace camsim {

bool TalkbackLog::add(const uint8_t* data, size_t size) {
    constexpr size_t kFixedHeader = 12;
    if (size < kFixedHeader || (data[0] >> 6) != 2) {
        return false;
    }
    size_t start = kFixedHeader + 4 * size_t(data[0] & 0x0F); // contributing sources
    if ((data[0] & 0x10) != 0) {                              // header extension
        if (size < start + 4) {
            return false;
        }
        start += 4 + 4 * ((size_t(data[start + 2]) << 8) | data[start + 3]);
    }
    size_t end = size;
    if ((data[0] & 0x20) != 0) { // padding: its count is the last octet
        end = data[size - 1] <= size ? size - data[size - 1] : 0;
    }
    if (start > end) {
        return false;
    }
    TalkbackPacket packet;
    packet.payloadType = data[1] & 0x7F;
    packet.sequence = uint16_t((data[2] << 8) | data[3]);
    packet.timestamp = voqplus::wire::load32(data + 4);
    packet.payload.assign(data + start, data + end);
    {
        std::lock_guard lock(mutex_);
        packets_.push_back(std::move(packet));
    }
    arrived_.notify_all();
    return true;
}

std::vector<TalkbackPacket> TalkbackLog::packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
}

bool TalkbackLog::waitFor(const std::function<bool(const std::vector<TalkbackPacket>&)>& done,
                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return done(packets_); });
}

} // namespace camsim
