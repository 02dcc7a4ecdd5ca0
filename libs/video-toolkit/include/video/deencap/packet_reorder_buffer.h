#pragma once
// Puts the packets of one RTP stream back into sequence order before de-encapsulation, as RTP receivers do:
// a packet that arrives ahead of a missing one waits for it, at most kMaxHeld packets or kMaxWaitMs of
// arrival time; then the missing packets count as lost and the waiting ones go on in order. A packet that
// arrives again after it went on (or while it waits) is a duplicate, and one that arrives after it was given
// up is late: both are dropped. A new SSRC, or a sequence number far from the expected one, starts afresh.
//
// Usage per received packet: push; when it answers Pass, hand that packet on; then hand on every packet that
// popReady gives. One thread at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace video {

struct RtpPacketStatistics {
    uint64_t received = 0;   // packets taken
    uint64_t reordered = 0;  // arrived after a later one, in time to go on in order
    uint64_t duplicated = 0; // a repeat of a packet that went on or waits (dropped)
    uint64_t late = 0;       // arrived after it had been given up as lost (dropped)
    uint64_t lost = 0;       // given up: not there when the window ran out
};

namespace deencap {

class PacketReorderBuffer {
public:
    static constexpr size_t kMaxHeld = 8;
    static constexpr uint64_t kMaxWaitMs = 40;
    // RFC 3550 Appendix A.1: farther than this from the expected number, the sender has started afresh.
    static constexpr uint32_t kMaxDropout = 3000;
    static constexpr uint32_t kMaxMisorder = 100;

    enum class Verdict { Pass, Held, Dropped };

    // `nowMs`: arrival time in milliseconds (any origin). A packet too short for an RTP header passes.
    Verdict push(const uint8_t* packet, size_t size, uint64_t nowMs);
    // The next waiting packet that is now in order; its bytes stay valid until the next push.
    bool popReady(const uint8_t*& packet, size_t& size);
    const RtpPacketStatistics& statistics() const { return statistics_; }

private:
    struct Slot {
        bool used = false;
        uint16_t sequence = 0;
        uint64_t arrivalMs = 0;
        std::vector<uint8_t> bytes;
        size_t size = 0;
    };
    void restart(uint16_t sequence, uint32_t ssrc);
    void advance();
    bool wentOn(uint16_t behind) const;
    Slot* findHeld(uint16_t sequence);
    void hold(const uint8_t* packet, size_t size, uint16_t sequence, uint64_t nowMs);
    // Gives up the missing packets before the earliest waiting one.
    void giveUpMissing();

    bool started_ = false;
    uint32_t ssrc_ = 0;
    uint16_t expected_ = 0;
    // Bit i: packet expected_ - 1 - i went on.
    uint64_t wentOnBits_ = 0;
    // One more than kMaxHeld: a packet is stored before the window is checked.
    Slot slots_[kMaxHeld + 1];
    size_t heldCount_ = 0;
    RtpPacketStatistics statistics_;
};

} // namespace deencap
} // namespace video
