#include "audio/audio.h"

#include <array>

namespace audio {
namespace {

constexpr int kClip = 32635;
constexpr int kBias = 132;

// floor(log2(i)) for i in 1..255, 0 for 0: the segment of a biased magnitude shifted right by 7.
constexpr std::array<std::uint8_t, 256> kExponent = [] {
    std::array<std::uint8_t, 256> table{};
    for (int i = 2; i < 256; ++i) {
        table[i] = static_cast<std::uint8_t>(table[i / 2] + 1);
    }
    return table;
}();

std::uint8_t encodeSample(std::int16_t sample) {
    const int sign = sample < 0 ? 0x80 : 0;
    int magnitude = sample < 0 ? -static_cast<int>(sample) : sample;
    if (magnitude > kClip) {
        magnitude = kClip;
    }
    magnitude += kBias;
    const int exponent = kExponent[(magnitude >> 7) & 0xFF];
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

std::int16_t decodeSample(std::uint8_t code) {
    const int bits = ~code & 0xFF;
    const int exponent = (bits >> 4) & 0x07;
    const int magnitude = (((bits & 0x0F) << 3) + kBias) << exponent;
    return static_cast<std::int16_t>((bits & 0x80) != 0 ? kBias - magnitude : magnitude - kBias);
}

} // namespace

void decodeMuLaw(const std::uint8_t* codes, std::uint64_t count, std::int16_t* out) {
    for (std::uint64_t i = 0; i < count; ++i) {
        out[i] = decodeSample(codes[i]);
    }
}

void encodeMuLaw(const std::int16_t* samples, std::uint64_t count, std::uint8_t* out) {
    for (std::uint64_t i = 0; i < count; ++i) {
        out[i] = encodeSample(samples[i]);
    }
}

std::uint32_t bitsPerSample(SampleFormat format) {
    switch (format) {
    case SampleFormat::PCM8:
    case SampleFormat::MuLaw:
        return 8;
    case SampleFormat::PCM16:
        return 16;
    }
    return 0;
}

} // namespace audio
