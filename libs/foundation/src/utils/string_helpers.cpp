#include "utils/string.h"

#include "utils/assert.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace utils {
namespace {

constexpr int kMaxFractionDigits = 19;
constexpr int kMaxExponent = 19;
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                   1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

int sign(int difference) {
    return (difference > 0) - (difference < 0);
}

bool stringIsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Where the components of a decimal number lie, as offsets into the text; -1 when absent.
struct NumberLayout {
    int separator = -1;
    int exponent = -1;
    bool negative = false;
};

bool scanNumberLayout(const char16_t* text, int length, NumberLayout* layout) {
    for (int i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (stringIsDigit(c)) {
            continue;
        }
        if (c == u'+' || c == u'-') {
            if (i != 0 && !(layout->exponent >= 0 && i == layout->exponent + 1)) {
                return false;
            }
            if (i == 0 && c == u'-') {
                layout->negative = true;
            }
        } else if (c == u'.' || c == u',') {
            if (layout->separator >= 0 || layout->exponent >= 0) {
                return false;
            }
            layout->separator = i;
        } else if (c == u'e') {
            if (i == 0 || layout->exponent >= 0) {
                return false;
            }
            layout->exponent = i;
        } else {
            return false;
        }
    }
    return true;
}

// The integral digits, exact while they fit 64 bits and approximated beyond, so that a long number keeps its
// magnitude instead of wrapping around.
double integralValue(const char16_t* begin, const char16_t* end) {
    std::uint64_t exact = 0;
    double approximate = 0;
    bool overflowed = false;
    for (const char16_t* p = begin; p < end; ++p) {
        const unsigned digit = *p - u'0';
        if (!overflowed && exact <= (UINT64_MAX - digit) / 10) {
            exact = exact * 10 + digit;
            continue;
        }
        if (!overflowed) {
            approximate = static_cast<double>(exact);
        }
        overflowed = true;
        approximate = approximate * 10 + digit;
    }
    return overflowed ? approximate : static_cast<double>(exact);
}

} // namespace

int copyString(char* destination, int size, const char* source) {
    const int dstSize = size;
    KV_CHECK(dstSize > 0);
    int copied = 0;
    if (source != nullptr) {
        while (copied < dstSize - 1 && source[copied] != '\0') {
            destination[copied] = source[copied];
            ++copied;
        }
    }
    destination[copied] = '\0';
    return copied;
}

int strlenNullSafe(const char* text) {
    return text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
}

int strlenNullSafe(const char16_t* text) {
    if (text == nullptr) {
        return 0;
    }
    int length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

int findSubstring(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr || pattern[0] == '\0') {
        return -1;
    }
    const char* found = std::strstr(text, pattern);
    return found != nullptr ? static_cast<int>(found - text) : -1;
}

int strcmp(const char* a, const char* b) {
    return sign(compareStrings(a, b));
}

int compareStrings(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
    const auto* y = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
    while (*x != 0 && *x == *y) {
        ++x, ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

int compareStringsSigned(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const signed char*>(a != nullptr ? a : "");
    const auto* y = reinterpret_cast<const signed char*>(b != nullptr ? b : "");
    while (*x != 0 && *x == *y) {
        ++x, ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

int compareStrings(const char16_t* a, const char16_t* b) {
    const char16_t* x = a != nullptr ? a : u"";
    const char16_t* y = b != nullptr ? b : u"";
    while (*x != 0 && *x == *y) {
        ++x, ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

int compareWideStrings(const char16_t* a, const char16_t* b) {
    return sign(compareStrings(a, b));
}

int utf8CodePointCount(const char* begin, const char* end) {
    if (begin == nullptr) {
        return 0;
    }
    int count = 0;
    for (const char* p = begin; (end == nullptr || p < end) && *p != '\0'; ++p) {
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

const char* utf8Advance(const char* text, int n) {
    if (text == nullptr) {
        return nullptr;
    }
    int index = -1;
    const char* p = text;
    for (; *p != '\0'; ++p) {
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80 && ++index == n) {
            return p;
        }
    }
    return p;
}

void formatMacAddress(const std::uint8_t* bytes, char16_t* destination) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    char16_t* out = destination;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            *out++ = u'-';
        }
        *out++ = kDigits[bytes[i] >> 4];
        *out++ = kDigits[bytes[i] & 0x0F];
    }
    *out = 0;
}

bool parseDecimalNumber(const char16_t* first, const char16_t* last, double* result) {
    KV_CHECK(result != nullptr);
    *result = 0;
    if (first == nullptr || (last != nullptr && last <= first)) {
        return false;
    }
    const std::ptrdiff_t span = last != nullptr ? last - first : strlenNullSafe(first);
    if (span > INT_MAX) {
        return false;
    }
    const int length = static_cast<int>(span);
    NumberLayout layout;
    if (!scanNumberLayout(first, length, &layout)) {
        return false;
    }

    const int integralBegin = length > 0 && (first[0] == u'+' || first[0] == u'-') ? 1 : 0;
    const int exponentAt = layout.exponent >= 0 ? layout.exponent : length;
    const int integralEnd = layout.separator >= 0 ? layout.separator : exponentAt;
    const double whole = integralValue(first + integralBegin, first + integralEnd);

    double fraction = 0;
    if (layout.separator >= 0) {
        const int digits = exponentAt - layout.separator - 1;
        if (digits > kMaxFractionDigits) {
            return false;
        }
        std::uint64_t value = 0;
        for (int i = layout.separator + 1; i < exponentAt; ++i) {
            value = value * 10 + (first[i] - u'0');
        }
        fraction = static_cast<double>(value) / kPowersOfTen[digits];
    }

    int exponent = 0;
    bool exponentNegative = false;
    if (layout.exponent >= 0) {
        int i = layout.exponent + 1;
        if (i < length && (first[i] == u'+' || first[i] == u'-')) {
            exponentNegative = first[i++] == u'-';
        }
        for (; i < length; ++i) {
            exponent = exponent * 10 + (first[i] - u'0');
            if (exponent > kMaxExponent) {
                return false;
            }
        }
    }

    double value = layout.negative ? -whole - fraction : whole + fraction;
    value = exponentNegative ? value / kPowersOfTen[exponent] : value * kPowersOfTen[exponent];
    *result = value;
    return true;
}

} // namespace utils
