#include "utils/mt19937.h"

#include <ctime>

namespace utils {

void MT19937::seed(std::uint32_t value) {
    seed_ = value;
    state_[0] = value;
    for (int i = 1; i < kStateSize; ++i) {
        state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    }
    index_ = kStateSize;
}

void MT19937::seedFromClock() {
    const auto seconds = static_cast<std::uint32_t>(std::time(nullptr));
    seed(seconds + static_cast<std::uint32_t>(std::clock()));
}

void MT19937::regenerate() {
    constexpr int kShift = 397;
    constexpr std::uint32_t kMatrix = 0x9908B0DFu;
    constexpr std::uint32_t kUpper = 0x80000000u;
    constexpr std::uint32_t kLower = 0x7FFFFFFFu;
    for (int i = 0; i < kStateSize; ++i) {
        const std::uint32_t y = (state_[i] & kUpper) | (state_[(i + 1) % kStateSize] & kLower);
        state_[i] = state_[(i + kShift) % kStateSize] ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrix : 0u);
    }
    index_ = 0;
}

std::uint32_t MT19937::next() {
    if (index_ >= kStateSize) {
        if (index_ == kStateSize + 1) {
            seed(kDefaultSeed);
        }
        regenerate();
    }
    std::uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

} // namespace utils
