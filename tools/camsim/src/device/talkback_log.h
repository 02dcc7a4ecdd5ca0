// The talkback audio a camera received: every RTP packet of a talkback stream, in arrival order.
// Thread-safe: connections add packets, tests read and wait.
#pragma once

#include "camsim/camera.h"

#include <condition_variable>
#include <mutex>

namespace camsim {

class TalkbackLog {
public:
    // Records one RTP packet; false (nothing recorded) when it is not a whole RTP packet.
    bool add(const uint8_t* data, size_t size);
    std::vector<TalkbackPacket> packets() const;
    bool waitFor(const std::function<bool(const std::vector<TalkbackPacket>&)>& done,
                 std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<TalkbackPacket> packets_;
};

} // namespace camsim
