#include "io/json.h"
#include "io/json_writer.h"
#include "utils/string.h"

#include "io/file.h"

#include "decimal_to_double.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace io {

namespace {

constexpr char kUnexpectedCharacter[] = "Unexpected character";
constexpr char kSecondRoot[] = "Second root. Only one root allowed";
constexpr char kMismatchClosing[] = "Mismatch closing brace/bracket";
constexpr char kControlCharacter[] = "Control characters not allowed in strings";
constexpr char kBadEscape[] = "Unrecognized escape sequence";
constexpr char kBadCodepoint[] = "Bad unicode codepoint";
constexpr char kUnknownIdentifier[] = "Unknown identifier";
constexpr char kBadDouble[] = "Bad double number";
constexpr char kBadInteger[] = "Bad integer number";
constexpr char kNotClosed[] = "Not all objects/arrays have been properly closed";
// The heap could not give a node: a bounded linear heap met a larger text than its owner planned for.
constexpr char kOutOfMemory[] = "Out of memory";

// Space, tab, carriage return and line feed as bits of one mask: one compare and one test per byte.
constexpr std::uint64_t kJsonBlankMask = 1ull << ' ' | 1ull << '\t' | 1ull << '\r' | 1ull << '\n';

bool isBlank(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' && (kJsonBlankMask >> byte & 1) != 0;
}

bool isDigit(char c) {
    return static_cast<unsigned char>(c - '0') <= 9;
}

bool endsNumberToken(char c) {
    return isBlank(c) || c == ',' || c == ']' || c == '}' || c == '\0';
}

std::uint64_t loadWord(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

// A decimal of up to 19 significant digits is read in the same pass as its digits: exactly, by one
// multiplication or division of two doubles that hold their values exactly, when its digits' value is at
// most 2^53 and its power of ten at most 10^22; else to the nearest double from a 128-bit power of ten.
constexpr int kJsonShortDigits = 19;
constexpr std::uint64_t kJsonExactMantissa = std::uint64_t{1} << 53;
constexpr int kJsonExactPowers = 22;
// Exponents with more digits than this are left to the general reader.
constexpr int kJsonShortExponentDigits = 3;
// A fraction of fewer digits than a word holds is read byte by byte, a longer one a word at a time.
constexpr int kJsonBytewiseFractionDigits = 8;
constexpr double kJsonPowersOfTen[kJsonExactPowers + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Eight ASCII digits as the bytes of one little-endian word: each byte's high half is 3 and adding 6 to
// its low half does not carry.
constexpr std::uint64_t kJsonDigitHighHalves = 0x3333333333333333ull;
constexpr std::uint64_t kJsonHighHalfMask = 0xF0F0F0F0F0F0F0F0ull;
constexpr std::uint64_t kJsonSixes = 0x0606060606060606ull;
constexpr std::uint64_t kJsonZeros = 0x3030303030303030ull;
constexpr std::uint64_t kJsonEightDigitScale = 100000000;

// How many of a word's bytes, from its first in memory on, are digits: each digit byte's high half is 3
// and adding 6 to its low half does not carry. A carry out of a later byte cannot reach an earlier one.
int leadingDigitBytes(std::uint64_t word) {
    const std::uint64_t halves =
        (word & kJsonHighHalfMask) | (((word + kJsonSixes) & kJsonHighHalfMask) >> 4);
    const std::uint64_t stray = halves ^ kJsonDigitHighHalves;
    return stray == 0 ? 8 : std::countr_zero(stray) / 8;
}

// The value of eight digits, the first in the lowest byte: pairs, then fours, then the eight, each step
// one multiplication that scales the higher-placed half and adds the other.
std::uint32_t eightDigitsValue(std::uint64_t word) {
    word -= kJsonZeros;
    word = word * 10 + (word >> 8);
    constexpr std::uint64_t kPairs = 0x000000FF000000FFull;
    constexpr std::uint64_t kHundredsAndMillions = 100 + (1000000ull << 32);
    constexpr std::uint64_t kOnesAndTenThousands = 1 + (10000ull << 32);
    return static_cast<std::uint32_t>(
        ((word & kPairs) * kHundredsAndMillions + ((word >> 16) & kPairs) * kOnesAndTenThousands) >> 32);
}

constexpr std::uint64_t kJsonSmallPowersOfTen[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The value of the word's first `count` bytes (1 to 7 digits): moved to the word's top, below them zeros.
std::uint32_t leadingDigitsValue(std::uint64_t word, int count) {
    const int emptyBits = 64 - 8 * count;
    return eightDigitsValue(word << emptyBits | kJsonZeros >> (8 * count));
}

// Digits from `p` on, added to *value; where they stop. A word at a time while eight bytes are left (the
// value wraps for more than 19 digits, which callers count and refuse or wrap on purpose).
[[gnu::always_inline]] inline const char* readJsonDigits(const char* p, const char* end,
                                                         std::uint64_t* value) {
    std::uint64_t v = *value;
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            const std::uint64_t word = loadWord(p);
            const int count = leadingDigitBytes(word);
            if (count == 8) {
                v = v * kJsonEightDigitScale + eightDigitsValue(word);
                p += 8;
                continue;
            }
            if (count != 0) {
                v = v * kJsonSmallPowersOfTen[count] + leadingDigitsValue(word, count);
                p += count;
            }
            *value = v;
            return p;
        }
    }
    for (; p < end && isDigit(*p); ++p) {
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    *value = v;
    return p;
}

// At most `limit` digits from `p` on, one byte at a time, added to *value; where they stop. For the few
// digits of a short fraction or an exponent this beats the word-wise reader: the loop's branches are
// predicted, so the next byte's position does not wait on the arithmetic that counts a word's digits, and
// the reader's position is what every later token waits on.
const char* readFewJsonDigits(const char* p, const char* end, int limit, std::uint64_t* value) {
    std::uint64_t v = *value;
    for (const char* stop = end - p > limit ? p + limit : end; p < stop && isDigit(*p); ++p) {
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    *value = v;
    return p;
}

// The number of significant digits among `digits` digits from `p` on (a '.' among them is skipped): the
// leading zeros are not.
std::int64_t significantJsonDigits(const char* p, std::int64_t digits) {
    for (; digits > 0; ++p) {
        if (*p == '.') {
            continue;
        }
        if (*p != '0') {
            break;
        }
        --digits;
    }
    return digits;
}

// mantissa × 10^scale for a mantissa of at most 19 digits, to the nearest double; false when it cannot be
// decided here.
bool scaleJsonDecimal(std::uint64_t mantissa, std::int64_t scale, double* value) {
    if (mantissa == 0) {
        *value = 0.0;
        return true;
    }
    if (mantissa <= kJsonExactMantissa && scale >= -kJsonExactPowers && scale <= kJsonExactPowers) {
        const auto m = static_cast<double>(mantissa);
        *value = scale >= 0 ? m * kJsonPowersOfTen[scale] : m / kJsonPowersOfTen[-scale];
        return true;
    }
    constexpr std::int64_t kBeyondAnyPower = 1000;
    return scale > -kBeyondAnyPower && scale < kBeyondAnyPower &&
           decimalToDouble(mantissa, static_cast<int>(scale), value);
}

// Reads the rest of a number whose integer digits are [integer, rest), of value `integerValue` (wrapped
// when they are many): an optional fraction of at least one digit and an optional exponent, to the end of
// the token. False, with nothing read, for any number it cannot round this way (the general reader
// then takes it) or that does not end its token there.
// Out of line on purpose: inlined into the parser's loop, its values lived on the stack and every digit
// word waited on a reload (about 5 % of a document of numbers). Its answer comes back in two registers.
struct JsonShortDecimal {
    // Where the number ends; null when it was not read.
    const char* stop;
    double value;
};

[[gnu::noinline]] JsonShortDecimal readJsonShortDecimal(const char* integer, const char* rest,
                                                        std::uint64_t integerValue, const char* end,
                                                        bool negative) {
    constexpr JsonShortDecimal kNotRead = {nullptr, 0.0};
    std::int64_t digits = rest - integer;
    if (digits == 0) {
        return kNotRead;
    }
    std::uint64_t mantissa = integerValue;
    const char* p = rest;
    std::int64_t scale = 0;
    if (p < end && *p == '.') {
        const char* fraction = ++p;
        // The branch is predicted, so that a short fraction's end does not wait on the word's arithmetic.
        if (end - p >= 8 && leadingDigitBytes(loadWord(p)) == 8) {
            p = readJsonDigits(p, end, &mantissa);
        } else {
            p = readFewJsonDigits(p, end, kJsonBytewiseFractionDigits, &mantissa);
        }
        if (p == fraction) {
            return kNotRead;
        }
        scale = -(p - fraction);
        digits -= scale;
    }
    if (digits > kJsonShortDigits && significantJsonDigits(integer, digits) > kJsonShortDigits) {
        return kNotRead;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negativeExponent = p < end && *p == '-';
        p += p < end && (*p == '-' || *p == '+') ? 1 : 0;
        const char* exponentStart = p;
        std::uint64_t exponent = 0;
        // One digit past the longest exponent read here tells a longer one apart.
        p = readFewJsonDigits(p, end, kJsonShortExponentDigits + 1, &exponent);
        if (p == exponentStart || p - exponentStart > kJsonShortExponentDigits) {
            return kNotRead;
        }
        const auto signedExponent = static_cast<std::int64_t>(exponent);
        scale += negativeExponent ? -signedExponent : signedExponent;
    }
    double result = 0.0;
    if ((p < end && !endsNumberToken(*p)) || !scaleJsonDecimal(mantissa, scale, &result)) {
        return kNotRead;
    }
    return {p, negative ? -result : result};
}

char* writeUtf8(char* out, std::uint32_t codepoint) {
    if (codepoint < 0x80) {
        *out++ = static_cast<char>(codepoint);
    } else if (codepoint < 0x800) {
        *out++ = static_cast<char>(0xC0 | (codepoint >> 6));
        *out++ = static_cast<char>(0x80 | (codepoint & 0x3F));
    } else if (codepoint < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (codepoint >> 12));
        *out++ = static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (codepoint & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (codepoint >> 18));
        *out++ = static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (codepoint & 0x3F));
    }
    return out;
}

// The four hexadecimal digits of a "\uXXXX" escape at `escape`; -1 when they are not all there.
std::int32_t readEscapedUnit(const char* escape, const char* end) {
    if (end - escape < 6 || escape[0] != '\\' || escape[1] != 'u') {
        return -1;
    }
    std::int32_t unit = 0;
    for (int i = 2; i < 6; ++i) {
        const int digit = utils::hexDigitValue(escape[i]);
        if (digit < 0) {
            return -1;
        }
        unit = unit << 4 | digit;
    }
    return unit;
}

bool isHighSurrogate(std::int32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(std::int32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// For each byte of word below n (n at most 128), or equal to c, its high bit. Borrows may also mark bytes
// above the first match, so only the lowest marked byte is exact.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
std::uint64_t bytesBelow(std::uint64_t word, std::uint8_t n) {
    return (word - kOnes * n) & ~word & kHighBits;
}
std::uint64_t bytesEqual(std::uint64_t word, char c) {
    return bytesBelow(word ^ (kOnes * static_cast<std::uint8_t>(c)), 1);
}

// A string's plain run ends at a quote, a backslash or a control character (NUL included).
bool isStringStop(char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

#if defined(__SSE2__)
constexpr std::size_t kJsonBlockBytes = 16;

// For each of the block's 16 bytes that ends a string's plain run, its bit, the first byte in the lowest
// bit. A control byte is one that the unsigned minimum with 0x1F leaves as it is.
unsigned stringStopBits(__m128i block) {
    const __m128i quotes = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
    const __m128i escapes = _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quotes, escapes), controls)));
}

__m128i loadBlock(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
#endif

// The closing quote of a string that starts at `at` when it is the first stop of the string's first sixteen
// bytes, else null. Most strings are short and plain: they end without a second look at the byte found.
char* plainStringEnd(char* at, const char* end) {
#if defined(__SSE2__)
    if (static_cast<std::size_t>(end - at) >= kJsonBlockBytes) {
        const __m128i block = loadBlock(at);
        const unsigned stops = stringStopBits(block);
        const auto quotes =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('"'))));
        // The lowest stop bit alone, when it is a quote's.
        if ((stops & (0u - stops) & quotes) != 0) {
            return at + std::countr_zero(stops);
        }
    }
#else
    (void)at;
    (void)end;
#endif
    return nullptr;
}

// The first byte from `at` on that ends a string's plain run, or `end`. Sixteen bytes at a time while
// sixteen remain, then eight: in memory order the lowest marked byte is the first stop.
char* findStringStop(char* at, const char* end) {
#if defined(__SSE2__)
    while (static_cast<std::size_t>(end - at) >= kJsonBlockBytes) {
        const unsigned stops = stringStopBits(loadBlock(at));
        if (stops != 0) {
            return at + std::countr_zero(stops);
        }
        at += kJsonBlockBytes;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        while (end - at >= 8) {
            const std::uint64_t word = loadWord(at);
            const std::uint64_t stops =
                bytesEqual(word, '"') | bytesEqual(word, '\\') | bytesBelow(word, 0x20);
            if (stops != 0) {
                return at + std::countr_zero(stops) / 8;
            }
            at += 8;
        }
    }
    while (at < end && !isStringStop(*at)) {
        ++at;
    }
    return at;
}

// Moves the plain run from `read` on down to `write` (never after `read`), up to the run's first stop or
// `end`; both advance past it. Whole blocks without a stop are copied as they are loaded: a block's store
// reaches at most as far as its load did, so it never overwrites text not read yet.
void moveStringRun(char** write, char** read, const char* end) {
    char* to = *write;
    char* from = *read;
#if defined(__SSE2__)
    while (static_cast<std::size_t>(end - from) >= kJsonBlockBytes) {
        const __m128i block = loadBlock(from);
        const unsigned stops = stringStopBits(block);
        if (stops != 0) {
            const int count = std::countr_zero(stops);
            // Fewer than a block: byte by byte, which the overlap allows as the copy goes down.
            for (int i = 0; i < count; ++i) {
                to[i] = from[i];
            }
            *write = to + count;
            *read = from + count;
            return;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
        to += kJsonBlockBytes;
        from += kJsonBlockBytes;
    }
#endif
    for (; from < end && !isStringStop(*from); ++from) {
        *to++ = *from;
    }
    *write = to;
    *read = from;
}

char singleEscape(char c) {
    switch (c) {
    case '"':
        return '"';
    case '/':
        return '/';
    case '\\':
        return '\\';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return 0;
    }
}

// How far ahead of the node being written the next nodes' memory is prefetched.
constexpr std::size_t kNodePrefetchDistance = 8 * sizeof(JsonNode);
// Small trees take their nodes from the heap one by one, so that they use no more of a caller's heap than
// they need. Past this many nodes the parser asks for nodes in runs of up to kJsonNodeRun: one heap call per
// run instead of one per node, at the price of at most one run left on the heap with nodes unused.
constexpr std::size_t kJsonNodesBeforeRuns = 256;
constexpr std::size_t kJsonNodeRun = 64;

// The bytes the gap between two tokens is looked at without bounds checks: a separator, a space, a token.
constexpr std::ptrdiff_t kJsonGapLookAhead = 3;

// One pass over the text, left to right. `cursor_` is the next unread byte; the input ends at `end_` or at
// the first NUL byte.
class JsonParser {
public:
    JsonParser(char* text, std::size_t length, utils::IHeap* heap)
        : cursor_(text), end_(text + length), heap_(heap) {}

    JsonNode* parse() {
        while (cursor_ < end_ && *cursor_ != '\0') {
            if (!parseToken()) {
                return nullptr;
            }
            skipGap();
        }
        if (current_ != nullptr) {
            fail(cursor_, kNotClosed);
            return nullptr;
        }
        return root_;
    }

    char* errorPosition() const { return errorPosition_; }
    const char* errorDescription() const { return errorDescription_; }
    int errorLine() const { return errorLine_; }

private:
    // Raw line feeds only ever stand between tokens (a string may not hold one and a number ends at one),
    // so counting them here gives the line of the original text even after strings were decoded. A NUL
    // byte is no blank, so the loop stops at it as at the end.
    void skipBlanks() {
        char* at = cursor_;
        int lines = 0;
        while (at < end_ && isBlank(*at)) {
            lines += *at == '\n';
            ++at;
        }
        line_ += lines;
        cursor_ = at;
    }

    // The ',' or ':' that usually follows a value or a name, and the blanks after it, without a round
    // through parseToken. Where the separator is not allowed it stays for parseToken to report.
    void skipSeparator() {
        if (cursor_ >= end_ || current_ == nullptr) {
            return;
        }
        const char c = *cursor_;
        if (c == ',' || (c == ':' && current_->type == kJsonObject)) {
            ++cursor_;
            skipBlanks();
        }
    }

    // What stands between two tokens: blanks, at most one separator allowed here, blanks. The usual gaps,
    // none, a lone separator and a separator with one space (": ", ", "), are told apart by a few compares
    // while three bytes are left to look at; a byte above ' ' is never a blank and never a NUL.
    [[gnu::always_inline]] void skipGap() {
        char* at = cursor_;
        if (end_ - at >= kJsonGapLookAhead && current_ != nullptr) {
            const auto c = static_cast<unsigned char>(at[0]);
            if (c > ' ' && c != ',' && c != ':') {
                return;
            }
            if (c == ',' || (c == ':' && current_->type == kJsonObject)) {
                const auto next = static_cast<unsigned char>(at[1]);
                if (next > ' ') {
                    cursor_ = at + 1;
                    return;
                }
                if (next == ' ' && static_cast<unsigned char>(at[2]) > ' ') {
                    cursor_ = at + 2;
                    return;
                }
            }
        }
        skipBlanks();
        skipSeparator();
    }

    // Records the error; always false, so that callers can return it.
    bool fail(char* position, const char* description) {
        errorPosition_ = position;
        errorDescription_ = description;
        errorLine_ = line_;
        return false;
    }

    bool parseToken() {
        char* token = cursor_;
        switch (*token) {
        case '{':
            return openContainer(kJsonObject);
        case '[':
            return openContainer(kJsonArray);
        case '}':
            return closeContainer(kJsonObject);
        case ']':
            return closeContainer(kJsonArray);
        case '"':
            return current_ != nullptr ? parseString() : fail(token, kUnexpectedCharacter);
        case 't':
            return parseIdentifier("true", kJsonBoolean, 1);
        case 'f':
            return parseIdentifier("false", kJsonBoolean, 0);
        case 'n':
            return parseIdentifier("null", kJsonNull, 0);
        case ',':
            if (current_ == nullptr) {
                return fail(token, kUnexpectedCharacter);
            }
            ++cursor_;
            return true;
        case ':':
            if (current_ == nullptr || current_->type != kJsonObject) {
                return fail(token, kUnexpectedCharacter);
            }
            ++cursor_;
            return true;
        default:
            if (*token == '-' || (*token >= '0' && *token <= '9')) {
                return parseNumber();
            }
            return fail(token, kUnexpectedCharacter);
        }
    }

    // Every field is written once, straight into the node: the tree is larger than the caches, so a copy
    // from a temporary would cost a second pass over memory that is not cached.
    JsonNode* newNode(std::int32_t type, JsonNode* parent = nullptr, const char* name = nullptr) {
        void* memory = nodeMemory();
        if (memory == nullptr) {
            return nullptr;
        }
        // A linear heap hands out the following nodes next: ask for their cache lines early. A prefetch
        // never faults, so guessing wrong for another heap costs nothing but the hint.
        __builtin_prefetch(static_cast<char*>(memory) + kNodePrefetchDistance, 1);
        auto* node = new (memory) JsonNode;
        node->parent = parent;
        node->next_sibling = nullptr;
        node->first_child = nullptr;
        node->last_child = nullptr;
        node->name = name;
        node->int_value = 0;
        node->type = type;
        return node;
    }

    // Memory for one node: the next one of the current run, else a new run or a single node.
    void* nodeMemory() {
        ++nodesMade_;
        if (runNext_ != runEnd_) {
            return runNext_++;
        }
        if (nodesMade_ > kJsonNodesBeforeRuns) {
            // A sizing hint only: a value takes about two bytes at the least (a digit and what ends it, a
            // bracket pair, a pair of quotes), so the rest of the text holds about half as many nodes.
            const std::size_t nodesLeft = static_cast<std::size_t>(end_ - cursor_) / 2 + 1;
            const std::size_t count = nodesLeft < kJsonNodeRun ? nodesLeft : kJsonNodeRun;
            if (count > 1) {
                auto* run =
                    static_cast<JsonNode*>(heap_->allocate(count * sizeof(JsonNode), alignof(JsonNode)));
                if (run != nullptr) {
                    runNext_ = run + 1;
                    runEnd_ = run + count;
                    return run;
                }
            }
        }
        // Either few nodes so far, or a bounded heap without room for a run: what fits one by one still fits.
        return heap_->allocate(sizeof(JsonNode), alignof(JsonNode));
    }

    // A value inside the current container; it takes the pending member name. Inlined, so that the parser
    // does not leave the loop with its own address and its fields can stay in registers.
    [[gnu::always_inline]] JsonNode* addChild(std::int32_t type) {
        JsonNode* node = newNode(type, current_, pendingName_);
        if (node == nullptr) {
            fail(cursor_, kOutOfMemory);
            return nullptr;
        }
        pendingName_ = nullptr;
        if (current_->last_child != nullptr) {
            current_->last_child->next_sibling = node;
        } else {
            current_->first_child = node;
        }
        current_->last_child = node;
        ++current_->child_count;
        return node;
    }

    bool openContainer(std::int32_t type) {
        JsonNode* node;
        if (current_ != nullptr) {
            node = addChild(type);
        } else {
            if (root_ != nullptr) {
                return fail(cursor_ + 1, kSecondRoot);
            }
            node = newNode(type);
            if (node == nullptr) {
                return fail(cursor_, kOutOfMemory);
            }
            root_ = node;
        }
        if (node == nullptr) {
            return false;
        }
        current_ = node;
        ++cursor_;
        return true;
    }

    bool closeContainer(std::int32_t type) {
        if (current_ == nullptr || current_->type != type) {
            return fail(cursor_, kMismatchClosing);
        }
        // A name without a value belongs to the object that ends here, not to the parent's next value.
        pendingName_ = nullptr;
        current_ = current_->parent;
        ++cursor_;
        return true;
    }

    // Decodes the string in place: the decoded text is never longer than its escaped form, so it is
    // written over the bytes already read.
    bool parseString() {
        char* start = cursor_ + 1;
        char* close = plainStringEnd(start, end_);
        if (close == nullptr) {
            close = decodeString(start);
            if (close == nullptr) {
                return false;
            }
        }
        *close = '\0';
        cursor_ = close + 1;

        if (current_->type == kJsonObject && pendingName_ == nullptr) {
            pendingName_ = start;
            return true;
        }
        JsonNode* node = addChild(kJsonString);
        if (node == nullptr) {
            return false;
        }
        node->string_value = start;
        return true;
    }

    // Decodes the string from `start` on and ends its decoded text with a NUL. Returns its closing quote, or
    // null with the error recorded.
    char* decodeString(char* start) {
        // Up to the first escape the text stays where it is: skip it without copying.
        char* read = findStringStop(start, end_);
        char* write = read;
        for (;;) {
            if (read >= end_ || *read == '\0') {
                cursor_ = read;
                fail(read, kNotClosed);
                return nullptr;
            }
            const char c = *read;
            if (c == '"') {
                break;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                fail(start, kControlCharacter);
                return nullptr;
            }
            if (c != '\\') {
                moveStringRun(&write, &read, end_);
                continue;
            }
            if (read + 1 >= end_) {
                fail(start, kBadEscape);
                return nullptr;
            }
            const char escape = read[1];
            if (escape == 'u') {
                const std::int32_t unit = readEscapedUnit(read, end_);
                if (unit < 0) {
                    fail(read, kBadCodepoint);
                    return nullptr;
                }
                read += 6;
                // Text outside the basic plane comes as a surrogate pair, which is one character; a half
                // on its own is no character and becomes U+FFFD.
                std::uint32_t codepoint = static_cast<std::uint32_t>(unit);
                const std::int32_t next = isHighSurrogate(unit) ? readEscapedUnit(read, end_) : -1;
                if (isLowSurrogate(next)) {
                    codepoint = 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                (static_cast<std::uint32_t>(next) - 0xDC00);
                    read += 6;
                } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
                    codepoint = 0xFFFD;
                }
                write = writeUtf8(write, codepoint);
                continue;
            }
            const char decoded = singleEscape(escape);
            if (decoded == 0) {
                fail(start, kBadEscape);
                return nullptr;
            }
            *write++ = decoded;
            read += 2;
        }
        *write = '\0';
        return read;
    }

    // Most numbers are plain integers: their digits are read once, as the token is found. A decimal's
    // reader goes on from them; only a token it refuses is read again by the general path.
    bool parseNumber() {
        char* token = cursor_;
        if (current_ == nullptr) {
            return fail(token, kUnexpectedCharacter);
        }
        const bool negative = *token == '-';
        char* digit = token + (negative ? 1 : 0);
        std::uint64_t magnitude = 0;
        // Byte by byte: most numbers have few integer digits, and for a few the loop beats the word-wise
        // reader.
        while (digit < end_ && isDigit(*digit)) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(*digit - '0');
            ++digit;
        }
        if (digit < end_ && !endsNumberToken(*digit)) {
            return parseDecimal(token, negative, digit, magnitude);
        }
        if (digit == token + (negative ? 1 : 0)) {
            return fail(token, kBadInteger);
        }
        JsonNode* node = addChild(kJsonInteger);
        if (node == nullptr) {
            return false;
        }
        // Accumulated without an overflow test: out-of-range values wrap as two's complement.
        node->int_value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
        cursor_ = digit;
        return true;
    }

    // A number with a fraction or an exponent: a short one is read at once, any other by the general path.
    bool parseDecimal(char* token, bool negative, char* rest, std::uint64_t integerValue) {
        const char* integer = token + (negative ? 1 : 0);
        const JsonShortDecimal read = readJsonShortDecimal(integer, rest, integerValue, end_, negative);
        if (read.stop == nullptr) {
            return parseNumberToken(token, rest);
        }
        JsonNode* node = addChild(kJsonNumber);
        if (node == nullptr) {
            return false;
        }
        node->number_value = read.value;
        cursor_ = const_cast<char*>(read.stop);
        return true;
    }

    // The rest of a token whose sign and leading digits end at `rest` without ending the token: a number
    // when the token holds '.', 'e' or 'E', else an integer with a stray character, the one at `rest`.
    bool parseNumberToken(char* token, char* rest) {
        char* tokenEnd = rest;
        bool isDouble = false;
        while (tokenEnd < end_ && !endsNumberToken(*tokenEnd)) {
            isDouble = isDouble || *tokenEnd == '.' || *tokenEnd == 'e' || *tokenEnd == 'E';
            ++tokenEnd;
        }
        if (!isDouble) {
            return fail(rest, kBadInteger);
        }
        double value = 0.0;
        const char* stop = parseJsonNumber(token, tokenEnd, &value);
        if (stop != tokenEnd) {
            return fail(const_cast<char*>(stop), kBadDouble);
        }
        JsonNode* node = addChild(kJsonNumber);
        if (node == nullptr) {
            return false;
        }
        node->number_value = value;
        cursor_ = tokenEnd;
        return true;
    }

    bool parseIdentifier(const char* word, std::int32_t type, std::int64_t value) {
        char* token = cursor_;
        if (current_ == nullptr) {
            return fail(token, kUnexpectedCharacter);
        }
        const std::size_t length = std::strlen(word);
        if (static_cast<std::size_t>(end_ - token) < length || std::memcmp(token, word, length) != 0) {
            return fail(token, kUnknownIdentifier);
        }
        JsonNode* node = addChild(type);
        if (node == nullptr) {
            return false;
        }
        node->bool_value = value;
        cursor_ = token + length;
        return true;
    }

    char* cursor_;
    char* end_;
    utils::IHeap* heap_;
    JsonNode* root_ = nullptr;
    JsonNode* current_ = nullptr;
    const char* pendingName_ = nullptr;
    JsonNode* runNext_ = nullptr;
    JsonNode* runEnd_ = nullptr;
    std::size_t nodesMade_ = 0;
    int line_ = 1;
    char* errorPosition_ = nullptr;
    const char* errorDescription_ = nullptr;
    int errorLine_ = 0;
};

bool nameMatches(const JsonNode* node, const char* name) {
    return std::strcmp(node->name != nullptr ? node->name : "", name) == 0;
}

} // namespace

JsonNode* parseJson(char* text, char** errorPosition, const char** errorDescription, int* errorLine,
                    utils::IHeap* heap, std::size_t length) {
    if (text == nullptr || length == 0) {
        return nullptr;
    }
    JsonParser parser(text, length, heap != nullptr ? heap : utils::defaultHeap());
    JsonNode* root = parser.parse();
    if (root == nullptr && parser.errorDescription() != nullptr) {
        if (errorPosition != nullptr) {
            *errorPosition = parser.errorPosition();
        }
        if (errorDescription != nullptr) {
            *errorDescription = parser.errorDescription();
        }
        if (errorLine != nullptr) {
            *errorLine = parser.errorLine();
        }
    }
    return root;
}

namespace {

// The decimal exponent of a number's leading significant digit, with its 'e' exponent added (capped, so that
// hostile exponents stay cheap): above 0 for a number too large for a double, below for one too small.
long jsonNumberMagnitude(const char* p, const char* end) {
    constexpr long kExponentCap = 100000;
    long integerDigits = 0;
    long fractionZeros = 0;
    bool significant = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        significant = significant || *p != '0';
        integerDigits += significant && integerDigits < kExponentCap ? 1 : 0;
    }
    if (p < end && *p == '.') {
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (!significant && *p == '0') {
                fractionZeros += fractionZeros < kExponentCap ? 1 : 0;
            } else {
                significant = true;
            }
        }
    }
    long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < end && *p == '-';
        p += p < end && (*p == '-' || *p == '+') ? 1 : 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            exponent = exponent < kExponentCap ? exponent * 10 + (*p - '0') : kExponentCap;
        }
        exponent = negative ? -exponent : exponent;
    }
    return (integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1)) + exponent;
}

} // namespace

const char* parseJsonNumber(const char* begin, const char* end, double* value) {
    const char* p = begin;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    // Only digits or a decimal point may follow the sign: the standard reader would also take a second
    // sign, "inf" and "nan".
    if (p == end || !((*p >= '0' && *p <= '9') || *p == '.')) {
        *value = negative ? -0.0 : 0.0;
        return p;
    }
    double result = 0.0;
    const std::from_chars_result read = std::from_chars(p, end, result, std::chars_format::general);
    if (read.ec == std::errc::invalid_argument) {
        *value = negative ? -0.0 : 0.0;
        return p;
    }
    if (read.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: infinite when too large, zero when too small.
        result = jsonNumberMagnitude(p, read.ptr) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    *value = negative ? -result : result;
    return read.ptr;
}

JsonNode* JsonNode::findChild(const JsonNode* node, const char* name, std::int32_t type) {
    if (node == nullptr || name == nullptr) {
        return nullptr;
    }
    for (JsonNode* child = node->first_child; child; child = child->next_sibling) {
        if ((type == kJsonAny || child->type == type) && nameMatches(child, name)) {
            return child;
        }
    }
    return nullptr;
}

JsonNode* JsonNode::findPath(const JsonNode* node, const char* const* names, std::int32_t type) {
    if (node == nullptr || names == nullptr || names[0] == nullptr) {
        return nullptr;
    }
    JsonNode* found = nullptr;
    for (; *names; ++names) {
        const bool last = names[1] == nullptr;
        found = findChild(node, *names, last ? type : kJsonAny);
        if (found == nullptr) {
            return nullptr;
        }
        node = found;
    }
    return found;
}

bool JsonWriter::writeToFile(const char* utf8Path) const {
    std::FILE* file = fileOpen(utf8Path, "wt");
    if (file == nullptr) {
        return false;
    }
    const std::size_t size = length();
    const bool written = std::fwrite(start_, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

} // namespace io
