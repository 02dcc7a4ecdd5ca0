#pragma once

#include <cstdint>

// The 32-bit Mersenne Twister. Not for secrets: use the cryptographic random source for those. A
// generator belongs to its user (no locking).

namespace utils {

class MT19937 {
public:
    static constexpr int kStateSize = 624;
    static constexpr std::uint32_t kDefaultSeed = 5489;

    void seed(std::uint32_t value);
    // Seeds from the calendar time in seconds plus the processor time of the process.
    void seedFromClock();
    // An unseeded generator seeds itself with kDefaultSeed first.
    std::uint32_t next();

    std::uint32_t seedUsed() const { return seed_; }

private:
    void regenerate();

    std::uint32_t state_[kStateSize] = {};
    // kStateSize + 1: never seeded.
    std::int32_t index_ = kStateSize + 1;
    std::uint32_t seed_ = 0;
};

} // namespace utils
