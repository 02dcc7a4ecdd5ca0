#include "video/deencap/packet_reorder_buffer.h"

#include "utils/byte_order.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace video::deencap {
namespace {

constexpr size_t kReorderHeaderSize = 12;
constexpr uint32_t kReorderHistoryBits = 64;
constexpr uint64_t kTicksPerMs = 90;
// The wait is this many times the stream's mean jitter.
constexpr uint64_t kJitterFactor = 3;
// Arrival steps beyond this (a pause, a clock jump) say nothing about the stream's jitter.
constexpr int64_t kLargestJitterStep = int64_t(PacketReorderBuffer::kMaxWaitMs * 90 * 4);
// The largest picture is forgotten slowly: by 1/64 at every new picture.
constexpr size_t kLargestPictureDecay = 64;
// The wait is the largest recent reorder delay, a quarter more, and a margin for the arrival clock.
constexpr uint64_t kDelayHeadroomDivisor = 4;
constexpr uint64_t kDelayMarginMs = 5;
constexpr uint64_t kDelayDecayPeriodMs = 1000;
constexpr uint64_t kDelayDecayDivisor = 8;
constexpr uint8_t kMarkerBit = 0x80;

size_t reorderSlotOf(uint16_t sequence) {
    return sequence & (PacketReorderBuffer::kCapacity - 1);
}

} // namespace

PacketReorderBuffer::PacketReorderBuffer() : slots_(kCapacity) {}

PacketReorderBuffer::Verdict PacketReorderBuffer::push(const uint8_t* packet, size_t size, uint64_t nowMs) {
    if (packet == nullptr || size < kReorderHeaderSize) {
        return Verdict::Pass;
    }
    ++statistics_.received;
    const uint16_t sequence = utils::loadBe16(packet + 2);
    const uint32_t timestamp = utils::loadBe32(packet + 4);
    const uint32_t ssrc = utils::loadBe32(packet + 8);
    if (nowMs - lastDecayMs_ >= kDelayDecayPeriodMs) {
        reorderDelayMs_ -= reorderDelayMs_ / kDelayDecayDivisor;
        lastDecayMs_ = nowMs;
    }
    if (!started_ || ssrc != ssrc_) {
        restart(sequence, ssrc);
        measure(timestamp, nowMs);
        return Verdict::Pass;
    }
    const auto ahead = static_cast<uint16_t>(sequence - expected_);
    const auto behind = static_cast<uint16_t>(expected_ - sequence);
    Verdict verdict = Verdict::Held;
    if (ahead == 0) {
        if (heldCount_ != 0) {
            ++statistics_.reordered;
            noteLateness(waitingSinceMs(), nowMs);
        }
        advance();
        verdict = Verdict::Pass;
    } else if (behind != 0 && behind <= 0x8000) {
        if (wentOn(behind)) {
            ++statistics_.duplicated;
            return Verdict::Dropped;
        }
        if (behind > kMaxMisorder && strayStartsAfresh(sequence)) {
            restart(sequence, ssrc);
            measure(timestamp, nowMs);
            return Verdict::Pass;
        }
        if (static_cast<uint16_t>(sequence - givenUpFrom_) < givenUpCount_) {
            noteLateness(givenUpWaitSinceMs_, nowMs);
        }
        ++statistics_.late;
        return Verdict::Dropped;
    } else if (ahead > kMaxDropout) {
        if (strayStartsAfresh(sequence)) {
            restart(sequence, ssrc);
            measure(timestamp, nowMs);
            return Verdict::Pass;
        }
        ++statistics_.late;
        return Verdict::Dropped;
    } else if (findHeld(sequence) != nullptr) {
        ++statistics_.duplicated;
        return Verdict::Dropped;
    } else {
        hold(packet, size, sequence, nowMs);
    }
    probation_ = false;
    measure(timestamp, nowMs);
    if (shouldGiveUp(nowMs)) {
        giveUpMissing();
    }
    return verdict;
}

bool PacketReorderBuffer::popReady(const uint8_t*& packet, size_t& size) {
    Slot* slot = heldCount_ != 0 ? findHeld(expected_) : nullptr;
    if (slot == nullptr) {
        return false;
    }
    slot->used = false;
    --heldCount_;
    advance();
    packet = slot->bytes.data();
    size = slot->size;
    return true;
}

uint64_t PacketReorderBuffer::waitMs() const {
    const uint64_t jitterMs = (jitter16_ >> 4) / kTicksPerMs;
    const uint64_t reorderMs = reorderDelayMs_ + reorderDelayMs_ / kDelayHeadroomDivisor + kDelayMarginMs;
    return std::clamp(std::max(jitterMs * kJitterFactor, reorderMs), kMinWaitMs, kMaxWaitMs);
}

void PacketReorderBuffer::noteLateness(uint64_t sinceMs, uint64_t nowMs) {
    if (nowMs >= sinceMs) {
        reorderDelayMs_ = std::max(reorderDelayMs_, std::min(nowMs - sinceMs, kMaxWaitMs));
    }
}

// What the stream sends while a packet waits: its largest recent picture and the pictures of the wait.
size_t PacketReorderBuffer::heldLimit() const {
    const size_t largest = std::max(largestFramePackets_, framePackets_);
    const uint64_t pictures = frameStep_ != 0 ? waitMs() * kTicksPerMs / frameStep_ : 0;
    const uint64_t limit = uint64_t(largest) * (std::min<uint64_t>(pictures, kCapacity) + 2);
    return size_t(std::clamp<uint64_t>(limit, kMinHeld, kCapacity - 1));
}

void PacketReorderBuffer::restart(uint16_t sequence, uint32_t ssrc) {
    started_ = true;
    ssrc_ = ssrc;
    if (heldCount_ != 0) {
        for (Slot& slot : slots_) {
            slot.used = false;
        }
    }
    heldCount_ = 0;
    probation_ = false;
    expected_ = sequence;
    wentOnBits_ = 0;
    givenUpCount_ = 0;
    framePackets_ = 0;
    measured_ = false;
    advance();
}

bool PacketReorderBuffer::strayStartsAfresh(uint16_t sequence) {
    if (probation_ && sequence == probationSequence_) {
        return true;
    }
    probation_ = true;
    probationSequence_ = static_cast<uint16_t>(sequence + 1);
    return false;
}

void PacketReorderBuffer::advance() {
    wentOnBits_ = (wentOnBits_ << 1) | 1u;
    ++expected_;
}

bool PacketReorderBuffer::wentOn(uint16_t behind) const {
    return behind <= kReorderHistoryBits && ((wentOnBits_ >> (behind - 1)) & 1u) != 0;
}

PacketReorderBuffer::Slot* PacketReorderBuffer::findHeld(uint16_t sequence) {
    Slot& slot = slots_[reorderSlotOf(sequence)];
    return slot.used && slot.sequence == sequence ? &slot : nullptr;
}

void PacketReorderBuffer::hold(const uint8_t* packet, size_t size, uint16_t sequence, uint64_t nowMs) {
    Slot& slot = slots_[reorderSlotOf(sequence)];
    if (slot.bytes.size() < size) {
        slot.bytes.resize(size);
    }
    std::memcpy(slot.bytes.data(), packet, size);
    slot.size = size;
    slot.sequence = sequence;
    slot.timestamp = utils::loadBe32(packet + 4);
    slot.marker = (packet[1] & kMarkerBit) != 0;
    slot.arrivalMs = nowMs;
    slot.used = true;
    ++heldCount_;
}

// The missing packet has waited since the first packet after it arrived.
uint64_t PacketReorderBuffer::waitingSinceMs() const {
    if (heldCount_ == 0) {
        return 0;
    }
    for (uint32_t ahead = 1; ahead <= kMaxDropout; ++ahead) {
        const Slot& slot = slots_[reorderSlotOf(static_cast<uint16_t>(expected_ + ahead))];
        if (slot.used && slot.sequence == static_cast<uint16_t>(expected_ + ahead)) {
            return slot.arrivalMs;
        }
    }
    return 0;
}

bool PacketReorderBuffer::shouldGiveUp(uint64_t nowMs) const {
    if (heldCount_ == 0) {
        return false;
    }
    if (heldCount_ > heldLimit()) {
        return true;
    }
    const uint64_t waited = nowMs - waitingSinceMs();
    return waited >= kMaxWaitMs || (waited >= waitMs() && laterPictureComplete());
}

// A picture ends at a packet with the marker bit or one whose successor carries another timestamp; one is
// complete when a run of waiting packets holds both its start (the end of the picture before) and its end.
bool PacketReorderBuffer::laterPictureComplete() const {
    size_t seen = 0;
    bool startKnown = false;
    const Slot* previous = nullptr;
    for (uint32_t ahead = 1; ahead <= kMaxDropout && seen < heldCount_; ++ahead) {
        const auto sequence = static_cast<uint16_t>(expected_ + ahead);
        const Slot& slot = slots_[reorderSlotOf(sequence)];
        if (!slot.used || slot.sequence != sequence) {
            previous = nullptr;
            startKnown = false;
            continue;
        }
        ++seen;
        if (previous != nullptr && previous->timestamp != slot.timestamp && !previous->marker) {
            // The previous packet ended a picture without a marker: this one starts the next.
            if (startKnown) {
                return true;
            }
            startKnown = true;
        }
        if (slot.marker) {
            if (startKnown) {
                return true;
            }
            startKnown = true;
        }
        previous = &slot;
    }
    return false;
}

void PacketReorderBuffer::giveUpMissing() {
    const uint64_t waitingSince = waitingSinceMs();
    for (uint32_t ahead = 1; ahead <= kMaxDropout; ++ahead) {
        const auto sequence = static_cast<uint16_t>(expected_ + ahead);
        if (findHeld(sequence) != nullptr) {
            givenUpFrom_ = expected_;
            givenUpCount_ = static_cast<uint16_t>(ahead);
            givenUpWaitSinceMs_ = waitingSince;
            statistics_.lost += ahead;
            wentOnBits_ = ahead >= kReorderHistoryBits ? 0 : wentOnBits_ << ahead;
            expected_ = sequence;
            return;
        }
    }
}

// RFC 3550 Appendix A.8's interarrival jitter on the packets' timestamps, and the stream's pictures: how
// many packets the largest one took and the step between them.
void PacketReorderBuffer::measure(uint32_t timestamp, uint64_t nowMs) {
    // Pictures that come out of presentation order (B-frames) carry earlier times than those sent before
    // them: the transit is measured on the latest time only.
    const int64_t sent = static_cast<int32_t>(timestamp - lastTimestamp_);
    if (!measured_ || sent >= 0) {
        if (measured_) {
            // The change of transit time since the packet of the latest time, in 90 kHz ticks.
            const int64_t arrival =
                (static_cast<int64_t>(nowMs) - static_cast<int64_t>(lastArrivalMs_)) * int64_t(kTicksPerMs);
            const int64_t step = std::min(std::abs(arrival - sent), kLargestJitterStep);
            jitter16_ = jitter16_ + uint64_t(step) - ((jitter16_ + 8) >> 4);
        }
        measured_ = true;
        lastArrivalMs_ = nowMs;
        lastTimestamp_ = timestamp;
    }
    if (framePackets_ != 0 && timestamp != frameTimestamp_) {
        const auto step = static_cast<int32_t>(timestamp - frameTimestamp_);
        if (step > 0 && (frameStep_ == 0 || uint32_t(step) < frameStep_)) {
            frameStep_ = uint32_t(step);
        }
        largestFramePackets_ =
            std::max(framePackets_, largestFramePackets_ - largestFramePackets_ / kLargestPictureDecay);
        framePackets_ = 0;
    }
    frameTimestamp_ = timestamp;
    ++framePackets_;
}

} // namespace video::deencap
