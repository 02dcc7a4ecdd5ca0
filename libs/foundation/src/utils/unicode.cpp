#include "utils/unicode.h"

#include "utils/cpu_features.h"
#include "utils/unicode_tables.h"
#include "utils/utf16_to_utf8_encoder.h"
#include "utils/utf8_bulk_decode.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace utils {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kCombiningDotAbove = 0x0307;
// Marks gathered after a Lithuanian soft-dotted letter; longer runs are not seen as one cluster.
constexpr int kMaxCollectedMarks = 30;

struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes one code point from `text` (at least one byte). Bad sequences give U+FFFD; a broken sequence
// consumes only the bytes read before the break, so the byte that broke it starts the next code point.
Decoded decodeUtf8(const unsigned char* text, std::size_t size) {
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        return {lead, 1};
    }
    if (lead < 0xC0 || lead >= 0xFE) {
        return {kReplacementCharacter, 1};
    }
    if (lead >= 0xF8) {
        const std::size_t sequence = lead >= 0xFC ? 6 : 5;
        std::size_t consumed = 1;
        while (consumed < sequence && consumed < size && isContinuation(text[consumed])) {
            ++consumed;
        }
        return {kReplacementCharacter, consumed};
    }
    std::size_t sequence;
    char32_t codePoint;
    char32_t minimum;
    if (lead < 0xE0) {
        sequence = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if (lead < 0xF0) {
        sequence = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else {
        sequence = 4, codePoint = lead & 0x07, minimum = 0x10000;
    }
    for (std::size_t i = 1; i < sequence; ++i) {
        if (i >= size || !isContinuation(text[i])) {
            return {kReplacementCharacter, i};
        }
        codePoint = (codePoint << 6) | (text[i] & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return {kReplacementCharacter, sequence};
    }
    return {codePoint, sequence};
}

std::size_t utf8Length(char32_t codePoint) {
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// `codePoint` is below U+110000; `out` has room for utf8Length(codePoint) bytes.
void encodeUtf8(char32_t codePoint, char* out) {
    const auto byte = [](char32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
    switch (utf8Length(codePoint)) {
    case 1:
        out[0] = byte(codePoint);
        break;
    case 2:
        out[0] = byte(0xC0 | (codePoint >> 6));
        out[1] = byte(0x80 | (codePoint & 0x3F));
        break;
    case 3:
        out[0] = byte(0xE0 | (codePoint >> 12));
        out[1] = byte(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = byte(0x80 | (codePoint & 0x3F));
        break;
    default:
        out[0] = byte(0xF0 | (codePoint >> 18));
        out[1] = byte(0x80 | ((codePoint >> 12) & 0x3F));
        out[2] = byte(0x80 | ((codePoint >> 6) & 0x3F));
        out[3] = byte(0x80 | (codePoint & 0x3F));
        break;
    }
}

// Output of whole characters: a character that does not fit completely is not written, and every later
// write fails too, so the output always ends at a character boundary. A null buffer only counts.
template<typename Unit>
class Sink {
public:
    Sink(Unit* buffer, std::size_t capacityBytes)
        : buffer_(buffer), capacity_(capacityBytes / sizeof(Unit)) {}

    // Where the next units go; null when only counting.
    Unit* cursor() const { return buffer_ == nullptr ? nullptr : buffer_ + used_; }
    // Units that still fit.
    std::size_t room() const { return full_ ? 0 : buffer_ == nullptr ? SIZE_MAX : capacity_ - used_; }

    // Accounts for `count` units stored at cursor(); false (and full from then on) when they do not fit.
    bool reserve(std::size_t count) {
        if (count > room()) {
            full_ = true;
            return false;
        }
        used_ += count;
        return true;
    }

    bool write(const Unit* units, std::size_t count) {
        Unit* out = cursor();
        if (!reserve(count)) {
            return false;
        }
        if (out != nullptr && count > 0) {
            std::memcpy(out, units, count * sizeof(Unit));
        }
        return true;
    }

    std::size_t bytes() const { return used_ * sizeof(Unit); }
    bool full() const { return full_; }

private:
    Unit* buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    bool full_ = false;
};

using Utf8Sink = Sink<char>;
using Utf16Sink = Sink<char16_t>;

bool writeUtf8(Utf8Sink& sink, char32_t codePoint) {
    if (codePoint >= 0x110000) {
        codePoint = kReplacementCharacter;
    }
    char* out = sink.cursor();
    if (!sink.reserve(utf8Length(codePoint))) {
        return false;
    }
    if (out != nullptr) {
        encodeUtf8(codePoint, out);
    }
    return true;
}

bool writeUtf16(Utf16Sink& sink, char32_t codePoint) {
    if (codePoint >= 0x110000 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        codePoint = kReplacementCharacter;
    }
    char16_t* out = sink.cursor();
    if (codePoint < 0x10000) {
        if (!sink.reserve(1)) {
            return false;
        }
        if (out != nullptr) {
            out[0] = static_cast<char16_t>(codePoint);
        }
        return true;
    }
    if (!sink.reserve(2)) {
        return false;
    }
    if (out != nullptr) {
        const char32_t offset = codePoint - 0x10000;
        out[0] = static_cast<char16_t>(0xD800 + (offset >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
    return true;
}

// Copies the ASCII characters at the start of `input` while they fit: the bulk of most texts, converted
// without the per-character checks. Returns the number of units consumed.
template<typename From, typename To>
std::size_t copyAsciiRun(const From* input, std::size_t available, Sink<To>& sink) {
    const std::size_t limit = std::min(available, sink.room());
    To* const out = sink.cursor();
    std::size_t count = 0;
    if (out == nullptr) {
        while (count < limit && static_cast<std::make_unsigned_t<From>>(input[count]) < 0x80) {
            ++count;
        }
    } else {
        while (count < limit && static_cast<std::make_unsigned_t<From>>(input[count]) < 0x80) {
            out[count] = static_cast<To>(input[count]);
            ++count;
        }
    }
    sink.reserve(count);
    return count;
}

// Bulk conversion for the stretch of text whose worst-case output surely fits: no per-character room
// checks, runs of ASCII sixteen at a time and the well-formed multi-byte forms decoded in place. Anything
// unusual (a malformed sequence, a sequence cut by the end of the stretch) stops the stretch, and the
// checked loop takes over at that point, so the results are exactly those of the checked loop.
// Progress is counted in input units and output units.
using BulkProgress = utf8_bulk::Progress;

#if defined(__SSE2__)
// Whether a unit of `units` is above `limit` (below 0x8000): adding 0x7FFF - limit with saturation sets a
// unit's top bit exactly then.
inline bool anyUnitAbove(__m128i units, std::uint16_t limit) {
    const __m128i offset = _mm_set1_epi16(static_cast<short>(0x7FFF - limit));
    return (_mm_movemask_epi8(_mm_adds_epu16(units, offset)) & 0xAAAA) != 0;
}

// Sixteen ASCII units packed into bytes; false, writing nothing, when one of them is above 0x7F.
inline bool storeSixteenAsciiUtf8(const char16_t* units, char* out) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
    if (anyUnitAbove(_mm_or_si128(low, high), 0x7F)) {
        return false;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
    return true;
}

// The UTF-8 forms of eight units that are not surrogates, side by side without a branch per unit (text that
// changes script every few characters would mispredict one at every change): the first two bytes of each in
// `head`, the third (or zero) in `tail`. The masks mark the units below 0x80 and those below 0x800.
struct Utf8FormsOfEight {
    __m128i head;
    __m128i tail;
};

[[gnu::always_inline]] inline Utf8FormsOfEight utf8FormsOfEight(__m128i eight, __m128i oneByte,
                                                                __m128i upToTwoBytes) {
    const __m128i sixBits = _mm_set1_epi16(0x3F);
    const __m128i continuation = _mm_set1_epi16(0x80);
    const __m128i last = _mm_or_si128(_mm_and_si128(eight, sixBits), continuation);
    const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(eight, 6), sixBits), continuation);
    const __m128i three = _mm_or_si128(_mm_or_si128(_mm_srli_epi16(eight, 12), _mm_set1_epi16(0xE0)),
                                       _mm_slli_epi16(middle, 8));
    const __m128i two =
        _mm_or_si128(_mm_or_si128(_mm_srli_epi16(eight, 6), _mm_set1_epi16(0xC0)), _mm_slli_epi16(last, 8));
    const __m128i upToTwo = _mm_or_si128(_mm_and_si128(oneByte, eight), _mm_andnot_si128(oneByte, two));
    return {_mm_or_si128(_mm_and_si128(upToTwoBytes, upToTwo), _mm_andnot_si128(upToTwoBytes, three)),
            _mm_andnot_si128(upToTwoBytes, last)};
}

// Eight units in halves of four, their forms interleaved into 32-bit lanes (a form's bytes first), all-ASCII
// blocks packed. `Half::storeHalf` writes the used bytes of four lanes (up to 16 bytes in all, room for the
// rest being the caller's), given the lanes of two or more bytes (bits 0-3) and of three (bits 4-7). Converts
// the units up to the first surrogate in whole halves and returns how many (0, 4 or 8), so that a surrogate
// pair costs only its half.
template<typename Half>
[[gnu::always_inline]] inline std::size_t storeEightUtf8(const char16_t* units, char* out,
                                                         std::size_t& written) {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i zero = _mm_setzero_si128();
    const __m128i top5 = _mm_and_si128(eight, _mm_set1_epi16(static_cast<short>(0xF800)));
    // A unit is a surrogate when its top five bits are 11011; two mask bits per unit, bits 0-7 for the first
    // half.
    const int surrogates =
        _mm_movemask_epi8(_mm_cmpeq_epi16(top5, _mm_set1_epi16(static_cast<short>(0xD800))));
    if ((surrogates & 0xFF) != 0) {
        return 0;
    }
    const __m128i oneByte =
        _mm_cmpeq_epi16(_mm_and_si128(eight, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
    const __m128i upToTwoBytes = _mm_cmpeq_epi16(top5, zero);
    // Bit k: unit k takes two bytes or more; bit 8 + k: unit k takes three.
    const unsigned longer =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(oneByte, upToTwoBytes))) & 0xFFFF;
    if (longer == 0) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), _mm_packus_epi16(eight, eight));
        written += 8;
        return 8;
    }
    const auto [head, tail] = utf8FormsOfEight(eight, oneByte, upToTwoBytes);
    Half::storeHalf(_mm_unpacklo_epi16(head, tail), (longer & 0x0F) | ((longer >> 4) & 0xF0), out, written);
    if ((surrogates & 0xFF00) != 0) {
        return 4;
    }
    Half::storeHalf(_mm_unpackhi_epi16(head, tail), ((longer >> 4) & 0x0F) | ((longer >> 8) & 0xF0), out,
                    written);
    return 8;
}

// How the used bytes of four forms lie once they are written together: indexed by the lanes of two or more
// bytes (bits 0-3) and of three bytes (bits 4-7), the shuffle that moves them together, each form's offset
// (byte k for lane k) and the number of them.
struct Utf16ToUtf8Compactions {
    alignas(16) std::uint8_t shuffles[256][16];
    std::uint32_t offsets[256];
    std::uint8_t lengths[256];
};

constexpr Utf16ToUtf8Compactions makeUtf16ToUtf8Compactions() {
    Utf16ToUtf8Compactions table{};
    for (unsigned index = 0; index < 256; ++index) {
        unsigned used = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            table.offsets[index] |= used << (lane * 8);
            const unsigned bytes = 1 + ((index >> lane) & 1) + ((index >> (lane + 4)) & 1);
            for (unsigned byte = 0; byte < bytes; ++byte) {
                table.shuffles[index][used++] = static_cast<std::uint8_t>(lane * 4 + byte);
            }
        }
        table.lengths[index] = static_cast<std::uint8_t>(used);
        for (unsigned rest = used; rest < 16; ++rest) {
            table.shuffles[index][rest] = 0x80; // a zero byte
        }
    }
    return table;
}

constexpr Utf16ToUtf8Compactions kUtf16ToUtf8Compactions = makeUtf16ToUtf8Compactions();

// Block encoders for the stretch loop below: storeSixteenAscii() as storeSixteenAsciiUtf8(), storeEight() as
// storeEightUtf8().

// SSE2: each form written whole at its offset, in lane order so that a form's unused bytes are overwritten
// by the next.
struct Utf16ToUtf8Sse2Blocks {
    static void storeHalf(__m128i forms, unsigned lanes, char* out, std::size_t& written) {
        std::uint32_t form[4];
        std::memcpy(form, &forms, sizeof form);
        const std::uint32_t offsets = kUtf16ToUtf8Compactions.offsets[lanes];
        char* const at = out + written;
        for (unsigned lane = 0; lane < 4; ++lane) {
            std::memcpy(at + ((offsets >> (lane * 8)) & 0xFF), &form[lane], 4);
        }
        written += kUtf16ToUtf8Compactions.lengths[lanes];
    }

    static bool storeSixteenAscii(const char16_t* units, char* out) {
        return storeSixteenAsciiUtf8(units, out);
    }

    static std::size_t storeEight(const char16_t* units, char* out, std::size_t& written) {
        return storeEightUtf8<Utf16ToUtf8Sse2Blocks>(units, out, written);
    }
};

// SSSE3: the forms compacted with one shuffle and written with one store.
struct Utf16ToUtf8Ssse3Blocks {
    [[gnu::target("ssse3")]] static void storeHalf(__m128i forms, unsigned lanes, char* out,
                                                   std::size_t& written) {
        const __m128i shuffle =
            _mm_load_si128(reinterpret_cast<const __m128i*>(kUtf16ToUtf8Compactions.shuffles[lanes]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), _mm_shuffle_epi8(forms, shuffle));
        written += kUtf16ToUtf8Compactions.lengths[lanes];
    }

    [[gnu::target("ssse3")]] static bool storeSixteenAscii(const char16_t* units, char* out) {
        return storeSixteenAsciiUtf8(units, out);
    }

    [[gnu::target("ssse3")]] static std::size_t storeEight(const char16_t* units, char* out,
                                                           std::size_t& written) {
        return storeEightUtf8<Utf16ToUtf8Ssse3Blocks>(units, out, written);
    }
};
#endif

// Without vector instructions: every character goes through the per-character loop.
struct Utf16ToUtf8ScalarBlocks {
    static bool storeSixteenAscii(const char16_t*, char*) { return false; }
    static std::size_t storeEight(const char16_t*, char*, std::size_t&) { return 0; }
};

// UTF-16 to UTF-8 writes at most three bytes per unit (a surrogate pair four for its two units), so a stretch
// of (room - 1) / 3 units fits without watching the room per character, with a byte to spare for the 4-byte
// stores. The last unit of a stretch is left to the next one, so that a pair never crosses a stretch's end.
// Stops before an unpaired surrogate.
//
// The block stores write past their characters: at any point of a stretch starting at (in0, written0),
// written - written0 <= 3 * (in - in0), and room - written0 >= 3 * (end - in0 + 1) + 1, so
// room - written >= 3 * (end - in + 1) + 1. A block half starts at in <= end - 4, where that is at least
// 3 * 5 + 1 = 16 bytes: its 16-byte store stays inside the room; so do the 8- and 16-byte ASCII stores.
template<typename Blocks>
[[gnu::always_inline]] inline BulkProgress bulkUtf16ToUtf8Using(const char16_t* units, std::size_t count,
                                                                char* out, std::size_t room) {
    std::size_t in = 0;
    std::size_t written = 0;
    while (room - written >= 7) {
        const std::size_t stretch = std::min(count - in, (room - written - 1) / 3);
        if (stretch < 2) {
            break;
        }
        const std::size_t end = in + stretch - 1;
        while (in < end) {
            while (in + 16 <= end && Blocks::storeSixteenAscii(units + in, out + written)) {
                in += 16;
                written += 16;
            }
            if (in + 8 <= end) {
                const std::size_t done = Blocks::storeEight(units + in, out, written);
                if (done != 0) {
                    in += done;
                    continue;
                }
            }
            // One character at a time: near the stretch's end, and for the half block with a surrogate.
            const std::size_t blockEnd = std::min(end, in + 4);
            while (in < blockEnd) {
                char32_t codePoint = units[in];
                std::size_t consumed = 1;
                if (codePoint - 0xD800 < 0x800) {
                    const char32_t low = units[in + 1];
                    if (codePoint > 0xDBFF || low < 0xDC00 || low > 0xDFFF) {
                        return {in, written};
                    }
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                    consumed = 2;
                }
                encodeUtf8(codePoint, out + written);
                written += utf8Length(codePoint);
                in += consumed;
            }
        }
    }
    return {in, written};
}

using BulkUtf16ToUtf8 = BulkProgress (*)(const char16_t* units, std::size_t count, char* out,
                                         std::size_t room);

BulkProgress bulkUtf16ToUtf8Scalar(const char16_t* units, std::size_t count, char* out, std::size_t room) {
    return bulkUtf16ToUtf8Using<Utf16ToUtf8ScalarBlocks>(units, count, out, room);
}

#if defined(__SSE2__)
BulkProgress bulkUtf16ToUtf8Sse2(const char16_t* units, std::size_t count, char* out, std::size_t room) {
    return bulkUtf16ToUtf8Using<Utf16ToUtf8Sse2Blocks>(units, count, out, room);
}

[[gnu::target("ssse3")]] BulkProgress bulkUtf16ToUtf8Ssse3(const char16_t* units, std::size_t count,
                                                           char* out, std::size_t room) {
    return bulkUtf16ToUtf8Using<Utf16ToUtf8Ssse3Blocks>(units, count, out, room);
}
#endif

BulkUtf16ToUtf8 bulkUtf16ToUtf8For(Utf16ToUtf8Encoder encoder) {
    switch (encoder) {
#if defined(__SSE2__)
    case Utf16ToUtf8Encoder::Ssse3:
        return bulkUtf16ToUtf8Ssse3;
    case Utf16ToUtf8Encoder::Sse2:
        return bulkUtf16ToUtf8Sse2;
#endif
    default:
        return bulkUtf16ToUtf8Scalar;
    }
}

bool buffersOverlap(const void* input, std::size_t inputBytes, const void* output, std::size_t outputBytes) {
    if (input == output) {
        return true;
    }
    // Twice the distance between the middles against the sum of the sizes, without halving anything.
    const auto in = static_cast<unsigned __int128>(reinterpret_cast<std::uintptr_t>(input)) * 2 + inputBytes;
    const auto out =
        static_cast<unsigned __int128>(reinterpret_cast<std::uintptr_t>(output)) * 2 + outputBytes;
    const unsigned __int128 distance = in > out ? in - out : out - in;
    return distance < static_cast<unsigned __int128>(inputBytes) + outputBytes;
}

struct Outcome {
    std::size_t bytes;
    int error;
};

std::size_t report(Outcome outcome, int* error) {
    if (error != nullptr) {
        *error = outcome.error;
    }
    return outcome.bytes;
}

// The checks shared by all four operations, in their fixed order. `minimumInput` is the size of one input
// unit; `replacementBytes` the size of U+FFFD in the output encoding. Returns the outcome when the
// operation must not go on.
std::optional<Outcome> checkParameters(const void* input, std::size_t inputBytes, std::size_t minimumInput,
                                       void* output, std::size_t outputBytes, std::size_t replacementBytes,
                                       const int* locale) {
    if (input == nullptr) {
        return Outcome{0, kUnicodeInvalidData};
    }
    if (inputBytes < minimumInput) {
        if (output == nullptr) {
            return Outcome{replacementBytes, kUnicodeInvalidData};
        }
        if (outputBytes < replacementBytes) {
            return Outcome{0, kUnicodeNoSpace};
        }
        if (replacementBytes == 2) {
            const char16_t replacement = static_cast<char16_t>(kReplacementCharacter);
            std::memcpy(output, &replacement, 2);
        } else {
            std::memcpy(output, "\xEF\xBF\xBD", 3);
        }
        return Outcome{replacementBytes, kUnicodeInvalidData};
    }
    if (output != nullptr) {
        if (outputBytes == 0) {
            return Outcome{0, kUnicodeNoSpace};
        }
        if (buffersOverlap(input, inputBytes, output, outputBytes)) {
            return Outcome{0, kUnicodeOverlap};
        }
    }
    if (locale != nullptr && (*locale < kCaseMappingDefault || *locale > kCaseMappingTurkic)) {
        return Outcome{0, kUnicodeInvalidLocale};
    }
    return std::nullopt;
}

bool writeMapping(Utf8Sink& sink, std::uint16_t offset, std::uint8_t length) {
    return sink.write(reinterpret_cast<const char*>(unicode_tables::kCaseText + offset), length);
}

bool writeFolded(Utf8Sink& sink, char32_t codePoint, int locale) {
    if (locale == kCaseMappingTurkic) {
        if (codePoint == U'I') {
            return writeUtf8(sink, 0x0131);
        }
        if (codePoint == 0x0130) {
            return writeUtf8(sink, U'i');
        }
    }
    if (codePoint < 0x80) {
        const char c = static_cast<char>(codePoint >= 'A' && codePoint <= 'Z' ? codePoint + 32 : codePoint);
        return sink.write(&c, 1);
    }
    const auto& record = unicode_tables::caseRecord(codePoint);
    if (record.foldLength == 0) {
        return writeUtf8(sink, codePoint);
    }
    return writeMapping(sink, record.foldOffset, record.foldLength);
}

bool writeUpper(Utf8Sink& sink, char32_t codePoint) {
    if (codePoint < 0x80) {
        const char c = static_cast<char>(codePoint >= 'a' && codePoint <= 'z' ? codePoint - 32 : codePoint);
        return sink.write(&c, 1);
    }
    const auto& record = unicode_tables::caseRecord(codePoint);
    if (record.upperLength == 0) {
        return writeUtf8(sink, codePoint);
    }
    return writeMapping(sink, record.upperOffset, record.upperLength);
}

bool isLithuanianSoftDotted(char32_t codePoint) {
    return codePoint == U'i' || codePoint == U'j' || codePoint == 0x012F;
}

// After a Lithuanian soft-dotted letter the dot above is implied by the lower-case form only: the marks
// that follow are brought into canonical order and written without U+0307. Returns the input position
// after the marks, or nothing when the output filled up.
std::optional<std::size_t> writeMarksWithoutDotAbove(Utf8Sink& sink, const unsigned char* text,
                                                     std::size_t size, std::size_t position) {
    struct Mark {
        char32_t codePoint;
        std::uint8_t combiningClass;
    };
    Mark marks[kMaxCollectedMarks];
    int count = 0;
    while (position < size && count < kMaxCollectedMarks) {
        const Decoded next = decodeUtf8(text + position, size - position);
        const std::uint8_t combiningClass = unicode_tables::caseRecord(next.codePoint).combiningClass;
        if (combiningClass == 0) {
            break;
        }
        marks[count++] = {next.codePoint, combiningClass};
        position += next.length;
    }
    std::stable_sort(marks, marks + count,
                     [](const Mark& a, const Mark& b) { return a.combiningClass < b.combiningClass; });
    for (int i = 0; i < count; ++i) {
        if (marks[i].codePoint != kCombiningDotAbove && !writeUpper(sink, marks[i].codePoint)) {
            return std::nullopt;
        }
    }
    return position;
}

bool matchesLocalePrefix(const char* name, const char* prefix) {
    for (; *prefix != '\0'; ++name, ++prefix) {
        char c = *name;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
        if (c == '-') {
            c = '_';
        }
        if (c != *prefix) {
            return false;
        }
    }
    return true;
}

const char* environmentLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return nullptr;
}

constexpr int kLocaleNotChosen = -1;
std::atomic<int> processCaseMappingLocale{kLocaleNotChosen};

} // namespace

bool utf16ToUtf8EncoderSupported(Utf16ToUtf8Encoder encoder) {
    switch (encoder) {
    case Utf16ToUtf8Encoder::Scalar:
        return true;
#if defined(__SSE2__)
    case Utf16ToUtf8Encoder::Sse2:
        return true;
    case Utf16ToUtf8Encoder::Ssse3:
        return cpuHasSsse3();
#endif
    default:
        return false;
    }
}

std::size_t convertUtf16ToUtf8With(Utf16ToUtf8Encoder encoder, const char16_t* input, std::size_t inputBytes,
                                   char* output, std::size_t outputBytes, int* error) {
    if (auto early = checkParameters(input, inputBytes, 2, output, outputBytes, 3, nullptr)) {
        return report(*early, error);
    }
    const BulkUtf16ToUtf8 bulk = bulkUtf16ToUtf8For(encoder);
    Utf8Sink sink(output, outputBytes);
    int status = kUnicodeOk;
    const std::size_t units = inputBytes / 2;
    for (std::size_t i = 0; i < units; ++i) {
        // A bulk stretch while there is room for a few characters; then one through the checks.
        if (output != nullptr && sink.room() >= 16) {
            const BulkProgress progress = bulk(input + i, units - i, sink.cursor(), sink.room());
            sink.reserve(progress.produced);
            i += progress.consumed;
            if (i == units) {
                break;
            }
        }
        if (input[i] < 0x80) {
            i += copyAsciiRun(input + i, units - i, sink);
            if (i == units) {
                break;
            }
        }
        char32_t codePoint = input[i];
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            if (i + 1 == units) {
                writeUtf8(sink, kReplacementCharacter);
                status = sink.full() ? kUnicodeNoSpace : kUnicodeInvalidData;
                break;
            }
            const char32_t low = input[i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                codePoint = kReplacementCharacter;
                status = kUnicodeInvalidData;
            }
        } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
            codePoint = kReplacementCharacter;
            status = kUnicodeInvalidData;
        }
        if (!writeUtf8(sink, codePoint)) {
            status = kUnicodeNoSpace;
            break;
        }
    }
    return report({sink.bytes(), status}, error);
}

std::size_t convertUtf16ToUtf8(const char16_t* input, std::size_t inputBytes, char* output,
                               std::size_t outputBytes, int* error) {
    static const Utf16ToUtf8Encoder fastest =
        utf16ToUtf8EncoderSupported(Utf16ToUtf8Encoder::Ssse3)  ? Utf16ToUtf8Encoder::Ssse3
        : utf16ToUtf8EncoderSupported(Utf16ToUtf8Encoder::Sse2) ? Utf16ToUtf8Encoder::Sse2
                                                                : Utf16ToUtf8Encoder::Scalar;
    return convertUtf16ToUtf8With(fastest, input, inputBytes, output, outputBytes, error);
}

std::size_t convertUtf8ToUtf16(const char* input, std::size_t inputBytes, char16_t* output,
                               std::size_t outputBytes, int* error) {
    if (auto early = checkParameters(input, inputBytes, 1, output, outputBytes, 2, nullptr)) {
        return report(*early, error);
    }
    Utf16Sink sink(output, outputBytes);
    const auto* text = reinterpret_cast<const unsigned char*>(input);
    for (std::size_t position = 0; position < inputBytes;) {
        // A bulk stretch while one unit per byte surely fits; then one character through the checks.
        if (const std::size_t stretch = std::min(inputBytes - position, sink.room());
            output != nullptr && stretch >= 16) {
            const BulkProgress progress = utf8_bulk::decode(text + position, stretch, sink.cursor());
            sink.reserve(progress.produced);
            position += progress.consumed;
            if (position == inputBytes) {
                break;
            }
        }
        if (text[position] < 0x80) {
            position += copyAsciiRun(text + position, inputBytes - position, sink);
            if (position == inputBytes) {
                break;
            }
        }
        const Decoded decoded = decodeUtf8(text + position, inputBytes - position);
        if (!writeUtf16(sink, decoded.codePoint)) {
            return report({sink.bytes(), kUnicodeNoSpace}, error);
        }
        position += decoded.length;
    }
    return report({sink.bytes(), kUnicodeOk}, error);
}

std::size_t caseFoldUtf8(const char* input, std::size_t inputBytes, char* output, std::size_t outputBytes,
                         int locale, int* error) {
    if (auto early = checkParameters(input, inputBytes, 1, output, outputBytes, 3, &locale)) {
        return report(*early, error);
    }
    Utf8Sink sink(output, outputBytes);
    const auto* text = reinterpret_cast<const unsigned char*>(input);
    for (std::size_t position = 0; position < inputBytes;) {
        const Decoded decoded = decodeUtf8(text + position, inputBytes - position);
        if (!writeFolded(sink, decoded.codePoint, locale)) {
            return report({sink.bytes(), kUnicodeNoSpace}, error);
        }
        position += decoded.length;
    }
    return report({sink.bytes(), kUnicodeOk}, error);
}

std::size_t upperCaseUtf8(const char* input, std::size_t inputBytes, char* output, std::size_t outputBytes,
                          int locale, int* error) {
    if (auto early = checkParameters(input, inputBytes, 1, output, outputBytes, 3, &locale)) {
        return report(*early, error);
    }
    Utf8Sink sink(output, outputBytes);
    const auto* text = reinterpret_cast<const unsigned char*>(input);
    for (std::size_t position = 0; position < inputBytes;) {
        const Decoded decoded = decodeUtf8(text + position, inputBytes - position);
        const char32_t codePoint = decoded.codePoint;
        position += decoded.length;
        bool written;
        if (locale == kCaseMappingTurkic && codePoint == U'i') {
            written = writeUtf8(sink, 0x0130);
        } else if (locale == kCaseMappingTurkic && codePoint == 0x0131) {
            written = writeUtf8(sink, U'I');
        } else if (locale == kCaseMappingLithuanian && isLithuanianSoftDotted(codePoint)) {
            written = writeUpper(sink, codePoint);
            if (written) {
                const auto next = writeMarksWithoutDotAbove(sink, text, inputBytes, position);
                written = next.has_value();
                position = next.value_or(position);
            }
        } else {
            written = writeUpper(sink, codePoint);
        }
        if (!written) {
            return report({sink.bytes(), kUnicodeNoSpace}, error);
        }
    }
    return report({sink.bytes(), kUnicodeOk}, error);
}

int caseMappingLocaleFromName(const char* name) {
    if (name == nullptr) {
        name = environmentLocaleName();
    }
    if (name == nullptr) {
        return kCaseMappingDefault;
    }
    if (matchesLocalePrefix(name, "lt_lt")) {
        return kCaseMappingLithuanian;
    }
    if (matchesLocalePrefix(name, "tr_tr") || matchesLocalePrefix(name, "az_az")) {
        return kCaseMappingTurkic;
    }
    return kCaseMappingDefault;
}

void setCaseMappingLocale(const char* name) {
    processCaseMappingLocale.store(caseMappingLocaleFromName(name), std::memory_order_relaxed);
}

int caseMappingLocale() {
    int locale = processCaseMappingLocale.load(std::memory_order_relaxed);
    if (locale != kLocaleNotChosen) {
        return locale;
    }
    int expected = kLocaleNotChosen;
    processCaseMappingLocale.compare_exchange_strong(expected, caseMappingLocaleFromName(nullptr),
                                                     std::memory_order_relaxed);
    return processCaseMappingLocale.load(std::memory_order_relaxed);
}

std::string toUtf8(std::u16string_view text) {
    constexpr std::size_t kMaxBytesPerUnit = 3;
    std::string out(text.size() * kMaxBytesPerUnit, '\0');
    out.resize(convertUtf16ToUtf8(text.data(), text.size() * sizeof(char16_t), out.data(), out.size()));
    return out;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    const std::size_t bytes =
        convertUtf8ToUtf16(text.data(), text.size(), out.data(), out.size() * sizeof(char16_t));
    out.resize(bytes / sizeof(char16_t));
    return out;
}

} // namespace utils
