#pragma once
// Puts the packets of one RTP stream back into sequence order before de-encapsulation, as RTP receivers do:
// a packet that arrives ahead of a missing one waits for it. The window is sized by time, from how late the
// stream's packets come behind their sequence neighbours and the jitter it shows (at least kMinWaitMs, at
// most kMaxWaitMs of arrival time), and by packets, what the stream sends in that time at its own rate (its
// largest picture and the pictures of the wait, at least kMinHeld). A missing packet is given up when the
// wait ran out and a later picture waits complete (nothing is gained by waiting longer), when kMaxWaitMs
// ran out, or when the packets run out; the waiting ones then go on in order. A packet that
// arrives again after it went on (or while it waits) is a duplicate, and one that arrives after it was given
// up is late: both are dropped. A new SSRC starts afresh; a sequence number far from the expected one is
// dropped unless the next packet follows it, which starts afresh there (RFC 3550 Appendix A.1).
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
    uint64_t late = 0;       // arrived after it had been given up as lost, or a stray far off (dropped)
    uint64_t lost = 0;       // given up: not there when the window ran out
};

namespace deencap {

class PacketReorderBuffer {
public:
    static constexpr size_t kMinHeld = 8;
    // Slots for waiting packets: more than RFC 3550's dropout, so that every packet the window may hold
    // has a slot of its own.
    static constexpr size_t kCapacity = 4096;
    static constexpr uint64_t kMinWaitMs = 40;
    static constexpr uint64_t kMaxWaitMs = 300;
    // RFC 3550 Appendix A.1: farther than this from the expected number, the sender may have started afresh.
    static constexpr uint32_t kMaxDropout = 3000;
    static constexpr uint32_t kMaxMisorder = 100;

    PacketReorderBuffer();

    enum class Verdict { Pass, Held, Dropped };

    // `nowMs`: arrival time in milliseconds (any origin). A packet too short for an RTP header passes.
    Verdict push(const uint8_t* packet, size_t size, uint64_t nowMs);
    // The next waiting packet that is now in order; its bytes stay valid until the next push.
    bool popReady(const uint8_t*& packet, size_t& size);
    const RtpPacketStatistics& statistics() const { return statistics_; }
    // How long a packet ahead of a missing one waits, and how many may wait, at the stream's jitter and rate.
    uint64_t waitMs() const;
    size_t heldLimit() const;

private:
    struct Slot {
        bool used = false;
        uint16_t sequence = 0;
        uint32_t timestamp = 0;
        bool marker = false;
        uint64_t arrivalMs = 0;
        std::vector<uint8_t> bytes;
        size_t size = 0;
    };
    void restart(uint16_t sequence, uint32_t ssrc);
    // A sequence number far from the expected one: true when it follows the previous stray, so that the
    // sender started afresh.
    bool strayStartsAfresh(uint16_t sequence);
    void advance();
    bool wentOn(uint16_t behind) const;
    Slot* findHeld(uint16_t sequence);
    void hold(const uint8_t* packet, size_t size, uint16_t sequence, uint64_t nowMs);
    // When the first packet after the missing one arrived (0 when none waits).
    uint64_t waitingSinceMs() const;
    bool shouldGiveUp(uint64_t nowMs) const;
    // A picture after the first missing packet has all its packets waiting.
    bool laterPictureComplete() const;
    // A packet came at `nowMs`, behind a packet that follows it in sequence and arrived at `sinceMs`.
    void noteLateness(uint64_t sinceMs, uint64_t nowMs);
    // Gives up the missing packets before the earliest waiting one.
    void giveUpMissing();
    void measure(uint32_t timestamp, uint64_t nowMs);

    bool started_ = false;
    uint32_t ssrc_ = 0;
    uint16_t expected_ = 0;
    // Bit i: packet expected_ - 1 - i went on.
    uint64_t wentOnBits_ = 0;
    // The previous packet was a stray; the sequence number that would start afresh.
    bool probation_ = false;
    uint16_t probationSequence_ = 0;
    std::vector<Slot> slots_;
    size_t heldCount_ = 0;
    // The stream's jitter (RFC 3550 Appendix A.8, in 1/16 90 kHz ticks) and rate: packets of its largest
    // recent picture and the step between pictures.
    bool measured_ = false;
    uint64_t lastArrivalMs_ = 0;
    uint32_t lastTimestamp_ = 0;
    uint64_t jitter16_ = 0;
    uint32_t frameTimestamp_ = 0;
    size_t framePackets_ = 0;
    size_t largestFramePackets_ = 0;
    uint32_t frameStep_ = 0;
    // How late packets come behind their sequence neighbours: the largest recent delay, forgotten by an
    // eighth each second.
    uint64_t reorderDelayMs_ = 0;
    uint64_t lastDecayMs_ = 0;
    // The packets given up last and since when they had been waited for: one that comes after all tells how
    // much longer the wait should have been.
    uint16_t givenUpFrom_ = 0;
    uint16_t givenUpCount_ = 0;
    uint64_t givenUpWaitSinceMs_ = 0;
    RtpPacketStatistics statistics_;
};

} // namespace deencap
} // namespace video
