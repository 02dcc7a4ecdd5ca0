#pragma once

#include <cstdint>

namespace vg {

// Incremental UTF-8 decoder of the text stash. Valid text decodes as usual; an invalid byte or an interrupted
// sequence yields U+FFFD and decoding goes on with the next sequence, so one bad byte never hides the rest
// of a string.
class Utf8Decoder {
public:
    enum class Step {
        NeedMore,     // the byte was taken; the code point is not complete yet
        Done,         // the byte completed `codePoint()`
        DoneRetryByte // an interrupted sequence gave U+FFFD; feed the same byte again
    };

    static constexpr std::uint32_t kReplacement = 0xFFFD;

    Step feed(std::uint8_t byte) {
        if (remaining_ == 0) {
            return start(byte);
        }
        if (byte < low_ || byte > high_) {
            remaining_ = 0;
            codePoint_ = kReplacement;
            return Step::DoneRetryByte;
        }
        codePoint_ = (codePoint_ << 6) | (byte & 0x3Fu);
        low_ = 0x80;
        high_ = 0xBF;
        return --remaining_ == 0 ? Step::Done : Step::NeedMore;
    }

    std::uint32_t codePoint() const { return codePoint_; }
    bool inSequence() const { return remaining_ != 0; }
    void reset() { remaining_ = 0; }

private:
    Step start(std::uint8_t byte) {
        low_ = 0x80;
        high_ = 0xBF;
        if (byte < 0x80) {
            codePoint_ = byte;
            return Step::Done;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            remaining_ = 1;
            codePoint_ = byte & 0x1Fu;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            remaining_ = 2;
            codePoint_ = byte & 0x0Fu;
            low_ = byte == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
            high_ = byte == 0xED ? 0x9F : 0xBF; // no surrogates
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            remaining_ = 3;
            codePoint_ = byte & 0x07u;
            low_ = byte == 0xF0 ? 0x90 : 0x80;
            high_ = byte == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        } else {
            codePoint_ = kReplacement;
            return Step::Done;
        }
        return Step::NeedMore;
    }

    std::uint32_t codePoint_ = 0;
    std::uint8_t remaining_ = 0;
    std::uint8_t low_ = 0x80;
    std::uint8_t high_ = 0xBF;
};

} // namespace vg
