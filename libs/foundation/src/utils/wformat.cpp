#include "utils/wformat.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>

namespace utils {
namespace {

constexpr int kDefaultFloatPrecision = 6;
constexpr int kMaxFloatPrecision = 19;
constexpr long double kTwoToThe64 = 18446744073709551616.0L;

// The output: units are stored while they fit in front of the terminator, and counted beyond.
class Output {
public:
    Output(char16_t* destination, int capacity)
        : destination_(destination), capacity_(destination != nullptr && capacity > 0 ? capacity : 0) {}

    void put(char16_t unit) {
        if (length_ + 1 < capacity_) {
            destination_[length_] = unit;
        }
        ++length_;
    }

    void repeat(char16_t unit, std::int64_t count) {
        if (count <= 0) {
            return;
        }
        const std::int64_t room = capacity_ - 1 - length_;
        for (std::int64_t i = 0; i < count && i < room; ++i) {
            destination_[length_ + i] = unit;
        }
        length_ += count;
    }

    void write(const char16_t* units, std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            put(units[i]);
        }
    }

    void writeAscii(const char* text) {
        for (; *text != '\0'; ++text) {
            put(static_cast<char16_t>(*text));
        }
    }

    std::int64_t length() const { return length_; }
    bool tooLong() const { return length_ >= INT_MAX; }

    void terminate() {
        if (capacity_ == 0) {
            return;
        }
        destination_[length_ < capacity_ ? length_ : capacity_ - 1] = 0;
    }

private:
    char16_t* destination_;
    std::int64_t capacity_;
    std::int64_t length_ = 0;
};

enum class LengthModifier { None, Short, Long, Wide };

struct FormatDirective {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternative = false;
    bool zero = false;
    bool group = false;
    int width = 0;
    int precision = -1; // none
    LengthModifier length = LengthModifier::None;
    char16_t conversion = 0;
};

// va_list cannot be passed by value and then used again by the caller; the formatter keeps it in one place.
struct Arguments {
    va_list list;
};

bool wformatIsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// A decimal number of the format; false when it does not fit an int.
bool parseNumber(const char16_t*& cursor, int* value) {
    std::int64_t number = 0;
    for (; wformatIsDigit(*cursor); ++cursor) {
        number = number * 10 + (*cursor - u'0');
        if (number > INT_MAX) {
            while (wformatIsDigit(*cursor)) {
                ++cursor;
            }
            return false;
        }
    }
    *value = static_cast<int>(number);
    return true;
}

// Reads flags, width, precision, length modifier and conversion letter after a "%". False on overflow.
bool parseConversion(const char16_t*& cursor, Arguments& arguments, FormatDirective* conv) {
    for (;; ++cursor) {
        const char16_t c = *cursor;
        if (c == u'-') {
            conv->left = true;
        } else if (c == u'+') {
            conv->plus = true;
        } else if (c == u' ') {
            conv->space = true;
        } else if (c == u'#') {
            conv->alternative = true;
        } else if (c == u'0') {
            conv->zero = true;
        } else if (c == u'\'') {
            conv->group = true;
        } else {
            break;
        }
    }
    if (*cursor == u'*') {
        ++cursor;
        const int width = va_arg(arguments.list, int);
        if (width == INT_MIN) {
            return false;
        }
        conv->left = conv->left || width < 0;
        conv->width = width < 0 ? -width : width;
    } else if (!parseNumber(cursor, &conv->width)) {
        return false;
    }
    if (*cursor == u'.') {
        ++cursor;
        if (*cursor == u'*') {
            ++cursor;
            const int precision = va_arg(arguments.list, int);
            conv->precision = precision < 0 ? -1 : precision;
        } else if (!parseNumber(cursor, &conv->precision)) {
            return false;
        }
    }
    switch (*cursor) {
    case u'h':
        conv->length = LengthModifier::Short;
        cursor += cursor[1] == u'h' ? 2 : 1;
        break;
    case u'l':
        conv->length = cursor[1] == u'l' ? LengthModifier::Wide : LengthModifier::Long;
        cursor += cursor[1] == u'l' ? 2 : 1;
        break;
    case u'j':
    case u'z':
    case u't':
        conv->length = LengthModifier::Wide;
        ++cursor;
        break;
    case u'L':
        ++cursor;
        break;
    default:
        break;
    }
    conv->conversion = *cursor;
    if (*cursor != 0) {
        ++cursor;
    }
    return true;
}

void pad(Output& out, std::int64_t count) {
    if (count > 0) {
        out.repeat(u' ', count);
    }
}

// Digits with "," between groups of three when grouping; `leadingZeros` come first and are grouped too.
struct DigitRun {
    const char16_t* digits;
    int count;
    std::int64_t leadingZeros = 0;
    bool group = false;

    std::int64_t total() const { return leadingZeros + count; }
    std::int64_t width() const { return total() + (group && total() > 0 ? (total() - 1) / 3 : 0); }

    void write(Output& out) const {
        if (!group) {
            out.repeat(u'0', leadingZeros);
            out.write(digits, count);
            return;
        }
        const std::int64_t all = total();
        for (std::int64_t k = 0; k < all; ++k) {
            if (k > 0 && (all - k) % 3 == 0) {
                out.put(u',');
            }
            out.put(k < leadingZeros ? u'0' : digits[k - leadingZeros]);
        }
    }
};

// Writes sign or prefix, zero padding, the body and the blanks around it, as the flags ask.
void writePadded(Output& out, const FormatDirective& conv, const char* prefix, bool zeroPad,
                 std::int64_t bodyWidth, auto writeBody) {
    std::int64_t prefixWidth = 0;
    while (prefix[prefixWidth] != '\0') {
        ++prefixWidth;
    }
    const std::int64_t padding = conv.width - prefixWidth - bodyWidth;
    if (!conv.left && !zeroPad) {
        pad(out, padding);
    }
    out.writeAscii(prefix);
    if (!conv.left && zeroPad && padding > 0) {
        out.repeat(u'0', padding);
    }
    writeBody();
    if (conv.left) {
        pad(out, padding);
    }
}

const char* signPrefix(const FormatDirective& conv, bool negative) {
    if (negative) {
        return "-";
    }
    if (conv.plus) {
        return "+";
    }
    return conv.space ? " " : "";
}

void formatInteger(Output& out, const FormatDirective& conv, std::uint64_t magnitude, bool negative,
                   bool isSigned) {
    const char16_t conversion = conv.conversion;
    const int base = conversion == u'o' ? 8 : (conversion == u'x' || conversion == u'X') ? 16 : 10;
    const char* digitSet = conversion == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char16_t buffer[24];
    int count = 0;
    for (std::uint64_t value = magnitude; value != 0; value /= base) {
        buffer[sizeof(buffer) / sizeof(buffer[0]) - 1 - count++] =
            static_cast<char16_t>(digitSet[value % base]);
    }
    const int minimumDigits = conv.precision < 0 ? 1 : conv.precision;
    DigitRun run{buffer + sizeof(buffer) / sizeof(buffer[0]) - count, count};
    run.leadingZeros = minimumDigits > count ? minimumDigits - count : 0;
    run.group = conv.group;
    if (base == 8 && conv.alternative && run.leadingZeros == 0) {
        run.leadingZeros = 1; // octal's alternative form starts with a zero
    }

    const char* prefix = isSigned ? signPrefix(conv, negative) : "";
    if (base == 16 && conv.alternative && magnitude != 0) {
        prefix = conversion == u'X' ? "0X" : "0x";
    }
    const bool zeroPad = conv.zero && conv.precision < 0;
    writePadded(out, conv, prefix, zeroPad, run.width(), [&] { run.write(out); });
}

// Decimal digits of a non-negative value below 2^64, rounded half up to `fractionDigits` digits.
struct FixedDigits {
    char16_t integral[24];
    int integralCount = 0;
    char16_t fraction[48];
    int fractionCount = 0;
};

bool fixedDigits(long double value, int fractionDigits, FixedDigits* digits) {
    if (!(value < kTwoToThe64)) {
        return false;
    }
    auto whole = static_cast<std::uint64_t>(value);
    long double rest = value - static_cast<long double>(whole);
    digits->fractionCount = fractionDigits;
    for (int i = 0; i < fractionDigits; ++i) {
        rest *= 10;
        const int digit = static_cast<int>(rest);
        rest -= digit;
        digits->fraction[i] = static_cast<char16_t>(u'0' + digit);
    }
    if (rest >= 0.5L) {
        int i = fractionDigits - 1;
        while (i >= 0 && digits->fraction[i] == u'9') {
            digits->fraction[i--] = u'0';
        }
        if (i >= 0) {
            ++digits->fraction[i];
        } else if (whole == UINT64_MAX) {
            return false;
        } else {
            ++whole;
        }
    }
    char16_t reversed[24];
    int count = 0;
    do {
        reversed[count++] = static_cast<char16_t>(u'0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    digits->integralCount = count;
    for (int i = 0; i < count; ++i) {
        digits->integral[i] = reversed[count - 1 - i];
    }
    return true;
}

// One digit before the point and `fractionDigits` after it, with the decimal exponent of the rounded value.
void scientificDigits(long double value, int fractionDigits, FixedDigits* digits, int* exponent) {
    int power = 0;
    long double mantissa = value;
    if (value != 0) {
        power = static_cast<int>(std::floor(std::log10(value)));
        mantissa = power >= 0 ? value / std::pow(10.0L, power) : value * std::pow(10.0L, -power);
        while (mantissa >= 10) {
            mantissa /= 10, ++power;
        }
        while (mantissa < 1) {
            mantissa *= 10, --power;
        }
    }
    fixedDigits(mantissa, fractionDigits, digits);
    if (digits->integralCount > 1) { // rounding carried 9.99… up to 10
        ++power;
        fixedDigits(1.0L, fractionDigits, digits);
    }
    *exponent = power;
}

void trimFractionZeros(FixedDigits* digits) {
    while (digits->fractionCount > 0 && digits->fraction[digits->fractionCount - 1] == u'0') {
        --digits->fractionCount;
    }
}

bool formatFloat(Output& out, const FormatDirective& conv, double value) {
    const char16_t conversion = conv.conversion;
    const bool upper = conversion == u'F' || conversion == u'E' || conversion == u'G' || conversion == u'A';
    const char16_t kind =
        conversion == u'a' || conversion == u'A' ? u'f' : static_cast<char16_t>(conversion | 0x20);
    const char* prefix = signPrefix(conv, std::signbit(value));

    if (!std::isfinite(value)) {
        const char* text = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        writePadded(out, conv, prefix, false, 3, [&] { out.writeAscii(text); });
        return true;
    }

    const long double magnitude = std::fabs(static_cast<long double>(value));
    const int precision = conv.precision < 0
                              ? kDefaultFloatPrecision
                              : (conv.precision > kMaxFloatPrecision ? kMaxFloatPrecision : conv.precision);
    FixedDigits digits;
    bool scientific = kind == u'e';
    int exponent = 0;
    if (kind == u'f') {
        if (!fixedDigits(magnitude, precision, &digits)) {
            return false;
        }
    } else if (kind == u'e') {
        scientificDigits(magnitude, precision, &digits, &exponent);
    } else {
        const int significant = precision == 0 ? 1 : precision;
        scientificDigits(magnitude, significant - 1, &digits, &exponent);
        scientific = exponent < -4 || exponent >= significant;
        if (!scientific) {
            fixedDigits(magnitude, significant - 1 - exponent, &digits);
        }
        if (!conv.alternative) {
            trimFractionZeros(&digits);
        }
    }

    char16_t exponentText[8];
    int exponentCount = 0;
    if (scientific) {
        exponentText[exponentCount++] = upper ? u'E' : u'e';
        exponentText[exponentCount++] = exponent < 0 ? u'-' : u'+';
        const int absolute = exponent < 0 ? -exponent : exponent;
        if (absolute >= 100) {
            exponentText[exponentCount++] = static_cast<char16_t>(u'0' + absolute / 100);
        }
        exponentText[exponentCount++] = static_cast<char16_t>(u'0' + absolute / 10 % 10);
        exponentText[exponentCount++] = static_cast<char16_t>(u'0' + absolute % 10);
    }

    DigitRun integral{digits.integral, digits.integralCount};
    integral.group = conv.group;
    const bool point = digits.fractionCount > 0 || conv.alternative;
    const std::int64_t bodyWidth = integral.width() + (point ? 1 : 0) + digits.fractionCount + exponentCount;
    writePadded(out, conv, prefix, conv.zero, bodyWidth, [&] {
        integral.write(out);
        if (point) {
            out.put(u'.');
        }
        out.write(digits.fraction, digits.fractionCount);
        out.write(exponentText, exponentCount);
    });
    return true;
}

void formatText(Output& out, const FormatDirective& conv, const char16_t* text) {
    if (text == nullptr) {
        text = u"(null)";
    }
    std::int64_t count = 0;
    while ((conv.precision < 0 || count < conv.precision) && text[count] != 0) {
        ++count;
    }
    writePadded(out, conv, "", false, count, [&] { out.write(text, count); });
}

void formatPointer(Output& out, FormatDirective conv, const void* pointer) {
    if (pointer == nullptr) {
        writePadded(out, conv, "", false, 5, [&] { out.writeAscii("(nil)"); });
        return;
    }
    conv.conversion = u'x';
    conv.alternative = true;
    conv.zero = false;
    conv.group = false;
    formatInteger(out, conv, reinterpret_cast<std::uintptr_t>(pointer), false, false);
}

std::int64_t signedArgument(Arguments& arguments, LengthModifier length) {
    switch (length) {
    case LengthModifier::Short:
        return static_cast<std::int16_t>(va_arg(arguments.list, int));
    case LengthModifier::Long:
        return va_arg(arguments.list, long);
    case LengthModifier::Wide:
        return va_arg(arguments.list, long long);
    default:
        return va_arg(arguments.list, int);
    }
}

std::uint64_t unsignedArgument(Arguments& arguments, LengthModifier length) {
    switch (length) {
    case LengthModifier::Short:
        return static_cast<std::uint16_t>(va_arg(arguments.list, unsigned));
    case LengthModifier::Long:
        return va_arg(arguments.list, unsigned long);
    case LengthModifier::Wide:
        return va_arg(arguments.list, unsigned long long);
    default:
        return va_arg(arguments.list, unsigned);
    }
}

// One conversion; false when it cannot be written (errno is set).
bool convert(Output& out, const FormatDirective& conv, Arguments& arguments) {
    switch (conv.conversion) {
    case u'%':
        out.put(u'%');
        return true;
    case u'c':
        out.put(static_cast<char16_t>(va_arg(arguments.list, int)));
        return true;
    case u's':
        formatText(out, conv, va_arg(arguments.list, const char16_t*));
        return true;
    case u'd':
    case u'i': {
        const std::int64_t value = signedArgument(arguments, conv.length);
        const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
        formatInteger(out, conv, magnitude, value < 0, true);
        return true;
    }
    case u'u':
    case u'o':
    case u'x':
    case u'X':
        formatInteger(out, conv, unsignedArgument(arguments, conv.length), false, false);
        return true;
    case u'p':
        formatPointer(out, conv, va_arg(arguments.list, const void*));
        return true;
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
        if (formatFloat(out, conv, va_arg(arguments.list, double))) {
            return true;
        }
        errno = EOVERFLOW;
        return false;
    default:
        // Unknown conversions write nothing and take no argument. "%n" is one of them: a format that comes
        // from a translated text ("100% nie" reads as "% n") must not make the formatter write through an
        // argument that was never passed.
        return true;
    }
}

int finish(Output& out, int result) {
    out.terminate();
    return result;
}

} // namespace

int wideFormatV(char16_t* destination, int capacity, const char16_t* format, va_list list) {
    Output out(destination, capacity);
    if (format == nullptr) {
        errno = EINVAL;
        return finish(out, -1);
    }
    Arguments arguments;
    va_copy(arguments.list, list);
    int result = 0;
    for (const char16_t* cursor = format; *cursor != 0;) {
        if (*cursor != u'%') {
            out.put(*cursor++);
        } else {
            ++cursor;
            FormatDirective conv;
            if (!parseConversion(cursor, arguments, &conv)) {
                errno = EOVERFLOW;
                result = -1;
                break;
            }
            if (conv.conversion == 0) {
                break;
            }
            if (!convert(out, conv, arguments)) {
                result = -1;
                break;
            }
        }
        if (out.tooLong()) {
            errno = ERANGE;
            result = -1;
            break;
        }
    }
    va_end(arguments.list);
    if (result == 0 && out.tooLong()) {
        errno = ERANGE;
        result = -1;
    }
    return finish(out, result == 0 ? static_cast<int>(out.length()) : -1);
}

int wideFormat(char16_t* destination, int capacity, const char16_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = wideFormatV(destination, capacity, format, arguments);
    va_end(arguments);
    return result;
}

int formatWideString(char16_t* destination, int capacity, const char16_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = wideFormatV(destination, capacity, format, arguments);
    va_end(arguments);
    return result;
}

} // namespace utils
