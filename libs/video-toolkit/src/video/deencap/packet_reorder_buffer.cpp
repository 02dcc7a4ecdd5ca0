#include "video/deencap/packet_reorder_buffer.h"

#include "utils/byte_order.h"

#include <cstring>

namespace video::deencap {
namespace {

constexpr size_t kReorderHeaderSize = 12;
constexpr uint32_t kReorderHistoryBits = 64;

} // namespace

PacketReorderBuffer::Verdict PacketReorderBuffer::push(const uint8_t* packet, size_t size, uint64_t nowMs) {
    if (packet == nullptr || size < kReorderHeaderSize) {
        return Verdict::Pass;
    }
    ++statistics_.received;
    const uint16_t sequence = utils::loadBe16(packet + 2);
    const uint32_t ssrc = utils::loadBe32(packet + 8);
    if (!started_ || ssrc != ssrc_) {
        restart(sequence, ssrc);
        return Verdict::Pass;
    }
    const auto ahead = static_cast<uint16_t>(sequence - expected_);
    const auto behind = static_cast<uint16_t>(expected_ - sequence);
    Verdict verdict = Verdict::Held;
    if (ahead == 0) {
        if (heldCount_ != 0) {
            ++statistics_.reordered;
        }
        advance();
        verdict = Verdict::Pass;
    } else if (behind != 0 && behind <= 0x8000) {
        if (wentOn(behind)) {
            ++statistics_.duplicated;
            return Verdict::Dropped;
        }
        if (behind > kMaxMisorder) {
            restart(sequence, ssrc);
            return Verdict::Pass;
        }
        ++statistics_.late;
        return Verdict::Dropped;
    } else if (ahead > kMaxDropout) {
        restart(sequence, ssrc);
        return Verdict::Pass;
    } else if (findHeld(sequence) != nullptr) {
        ++statistics_.duplicated;
        return Verdict::Dropped;
    } else {
        hold(packet, size, sequence, nowMs);
    }
    bool expired = false;
    for (const Slot& slot : slots_) {
        expired = expired || (slot.used && nowMs - slot.arrivalMs >= kMaxWaitMs);
    }
    if (heldCount_ > kMaxHeld || expired) {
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

void PacketReorderBuffer::restart(uint16_t sequence, uint32_t ssrc) {
    started_ = true;
    ssrc_ = ssrc;
    for (Slot& slot : slots_) {
        slot.used = false;
    }
    heldCount_ = 0;
    expected_ = sequence;
    wentOnBits_ = 0;
    advance();
}

void PacketReorderBuffer::advance() {
    wentOnBits_ = (wentOnBits_ << 1) | 1u;
    ++expected_;
}

bool PacketReorderBuffer::wentOn(uint16_t behind) const {
    return behind <= kReorderHistoryBits && ((wentOnBits_ >> (behind - 1)) & 1u) != 0;
}

PacketReorderBuffer::Slot* PacketReorderBuffer::findHeld(uint16_t sequence) {
    for (Slot& slot : slots_) {
        if (slot.used && slot.sequence == sequence) {
            return &slot;
        }
    }
    return nullptr;
}

void PacketReorderBuffer::hold(const uint8_t* packet, size_t size, uint16_t sequence, uint64_t nowMs) {
    for (Slot& slot : slots_) {
        if (slot.used) {
            continue;
        }
        if (slot.bytes.size() < size) {
            slot.bytes.resize(size);
        }
        std::memcpy(slot.bytes.data(), packet, size);
        slot.size = size;
        slot.sequence = sequence;
        slot.arrivalMs = nowMs;
        slot.used = true;
        ++heldCount_;
        return;
    }
}

void PacketReorderBuffer::giveUpMissing() {
    uint16_t nearest = 0;
    uint16_t earliest = 0xFFFF;
    for (const Slot& slot : slots_) {
        const auto distance = static_cast<uint16_t>(slot.sequence - expected_);
        if (slot.used && distance < earliest) {
            earliest = distance;
            nearest = slot.sequence;
        }
    }
    if (earliest == 0xFFFF) {
        return;
    }
    statistics_.lost += earliest;
    wentOnBits_ = earliest >= kReorderHistoryBits ? 0 : wentOnBits_ << earliest;
    expected_ = nearest;
}

} // namespace video::deencap
