#include "decimal_to_double.h"

#include <bit>
#include <cstring>

// mantissa × 10^q is mantissa × 5^q × 2^q: the power of two only moves the binary exponent, so the work is
// one product with 5^q. Each 5^q is kept as its leading 128 bits T (top bit set) and a binary exponent,
// 5^q ≈ T × 2^e. With the mantissa shifted up to a top bit of its own, mantissa × T is a 192-bit product
// whose leading 54 bits are the double's 53 and the rounding bit. T is exact for 0 ≤ q ≤ 55 (5^55 < 2^128);
// for the others it is truncated, below 5^q × 2^-e by less than one unit, so the true product exceeds the
// computed one by less than 2^64 (2^65 once shifted to a top bit): only a product whose bits below the
// rounding position lie that close to one half is left undecided.

namespace io {

namespace {

using DecimalWide = unsigned __int128;

constexpr int kDecimalSmallestPower = -342;
constexpr int kDecimalLargestPower = 308;
constexpr int kDecimalPowerCount = kDecimalLargestPower - kDecimalSmallestPower + 1;
// Every 5^q with 0 ≤ q ≤ this holds in 128 bits, so its T is exact.
constexpr int kDecimalExactPowers = 55;
// 5^-n for n ≥ 1 is read off floor(2^kDecimalReciprocalBits / 5^n), which keeps more than 128 bits for n up
// to 342 (5^342 < 2^795).
constexpr int kDecimalReciprocalBits = 1088;
constexpr int kDecimalBigWords = kDecimalReciprocalBits / 64 + 1;

constexpr int kDoubleMantissaBits = 52;
constexpr int kDoubleExponentBias = 1023;
constexpr int kDoubleLargestBiasedExponent = 2046;
// The 192-bit product with its top bit at 191: the double's bits are 191…139, the rounding bit 138. In the
// product's upper 128 bits that leaves 75 bits below the double's, of which the top one is the rounding bit.
constexpr int kDecimalBitsBelowMantissa = 75;
constexpr int kDecimalProductMantissaShift = 64 + kDecimalBitsBelowMantissa;
// The product's possible shortfall, in units of the upper 128 bits' last bit: under 2^65 over the 64 bits
// below them, so a remainder within two units of one half (either side) could round either way.
constexpr DecimalWide kDecimalUndecidedBand = 2;

// A number of up to kDecimalBigWords × 64 bits, least significant word first.
struct DecimalBig {
    std::uint64_t words[kDecimalBigWords] = {};
};

constexpr int decimalBitLength(const DecimalBig& big) {
    for (int i = kDecimalBigWords - 1; i >= 0; --i) {
        if (big.words[i] != 0) {
            return i * 64 + 64 - std::countl_zero(big.words[i]);
        }
    }
    return 0;
}

constexpr void decimalMultiplyByFive(DecimalBig& big) {
    std::uint64_t carry = 0;
    for (std::uint64_t& word : big.words) {
        const DecimalWide product = static_cast<DecimalWide>(word) * 5 + carry;
        word = static_cast<std::uint64_t>(product);
        carry = static_cast<std::uint64_t>(product >> 64);
    }
}

constexpr void decimalDivideByFive(DecimalBig& big) {
    std::uint64_t remainder = 0;
    for (int i = kDecimalBigWords - 1; i >= 0; --i) {
        const DecimalWide current = static_cast<DecimalWide>(remainder) << 64 | big.words[i];
        big.words[i] = static_cast<std::uint64_t>(current / 5);
        remainder = static_cast<std::uint64_t>(current % 5);
    }
}

// The 64 bits of `big` from bit `low` up; bits below bit 0 read as zero.
constexpr std::uint64_t decimalBitsFrom(const DecimalBig& big, int low) {
    std::uint64_t out = 0;
    for (int bit = 0; bit < 64; ++bit) {
        const int at = low + bit;
        if (at >= 0 && at < kDecimalBigWords * 64 && (big.words[at / 64] >> (at % 64) & 1) != 0) {
            out |= std::uint64_t{1} << bit;
        }
    }
    return out;
}

struct DecimalPowerOfFive {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
};

struct DecimalPowerTable {
    DecimalPowerOfFive powers[kDecimalPowerCount];
    // e of 5^q ≈ T × 2^e, kept only to check decimalPowerExponent below.
    int exponents[kDecimalPowerCount] = {};
};

// T and e from a number whose leading 128 bits are T, given the power of two it was scaled by.
constexpr void decimalStorePower(DecimalPowerTable& table, int q, const DecimalBig& big, int scale) {
    const int length = decimalBitLength(big);
    const int index = q - kDecimalSmallestPower;
    table.powers[index].high = decimalBitsFrom(big, length - 64);
    table.powers[index].low = decimalBitsFrom(big, length - 128);
    table.exponents[index] = length - 128 - scale;
}

constexpr DecimalPowerTable makeDecimalPowerTable() {
    DecimalPowerTable table;
    DecimalBig power;
    power.words[0] = 1;
    for (int q = 0; q <= kDecimalLargestPower; ++q) {
        decimalStorePower(table, q, power, 0);
        decimalMultiplyByFive(power);
    }
    DecimalBig reciprocal;
    reciprocal.words[kDecimalReciprocalBits / 64] = std::uint64_t{1} << (kDecimalReciprocalBits % 64);
    for (int q = -1; q >= kDecimalSmallestPower; --q) {
        decimalDivideByFive(reciprocal);
        decimalStorePower(table, q, reciprocal, kDecimalReciprocalBits);
    }
    return table;
}

constexpr DecimalPowerTable kDecimalPowers = makeDecimalPowerTable();

// floor(q × log2(5)) - 127 without a table: 152170 / 2^16 is log2(5) to within 3.2e-6, close enough for
// every q of the table, as the check below confirms.
constexpr int kDecimalLog2OfFiveScaled = 152170;
constexpr int decimalPowerExponent(int q) {
    return ((q * kDecimalLog2OfFiveScaled) >> 16) - 127;
}

constexpr bool decimalExponentsMatch() {
    for (int q = kDecimalSmallestPower; q <= kDecimalLargestPower; ++q) {
        if (decimalPowerExponent(q) != kDecimalPowers.exponents[q - kDecimalSmallestPower]) {
            return false;
        }
    }
    return true;
}
static_assert(decimalExponentsMatch(), "the binary exponent of every power of five follows from q");

// The product, or its upper 128 bits, shifted to a top bit of 127: both factors have their top bit set, so
// the product's is one of two, and either is as likely, so the shift takes no branch.
struct DecimalProduct {
    DecimalWide upper = 0;
    std::uint64_t lower = 0;
    int topShift = 0;
};

DecimalProduct decimalNormalised(DecimalWide upper, std::uint64_t lower) {
    DecimalProduct product;
    product.topShift = static_cast<int>(upper >> 127 ^ 1);
    const auto shift = static_cast<std::uint64_t>(product.topShift);
    product.upper = upper << shift | static_cast<DecimalWide>((lower >> 63) & shift);
    product.lower = lower << shift;
    return product;
}

// The 53 bits of the double and whether they could be found.
struct DecimalRounded {
    std::uint64_t bits = 0;
    int topShift = 0;
    bool decided = false;
};

// From the product with the power's high half only: the low half, with the truncation of the power, adds
// less than 2^65 + 2 units (once shifted), which moves the remainder below the double's bits by less than
// three units of its top 11 bits. Outside five values of those bits around one half the rounding is clear.
constexpr std::uint64_t kDecimalRemainderTopMask = 0x7FF;
constexpr std::uint64_t kDecimalRemainderHalf = 0x400;
constexpr std::uint64_t kDecimalQuickBelow = kDecimalRemainderHalf - 4;
DecimalRounded decimalRoundQuick(std::uint64_t shifted, const DecimalPowerOfFive& power) {
    // Only the top 64 bits of the shifted product count here, so the shift needs no 128-bit arithmetic.
    const DecimalWide product = static_cast<DecimalWide>(shifted) * power.high;
    const auto high = static_cast<std::uint64_t>(product >> 64);
    const auto low = static_cast<std::uint64_t>(product);
    const std::uint64_t topShift = high >> 63 ^ 1;
    const std::uint64_t top = high << topShift | ((low >> 63) & topShift);
    const std::uint64_t remainderTop = top & kDecimalRemainderTopMask;
    DecimalRounded rounded;
    rounded.topShift = static_cast<int>(topShift);
    rounded.decided = remainderTop < kDecimalQuickBelow || remainderTop > kDecimalRemainderHalf;
    rounded.bits = (top >> (kDecimalBitsBelowMantissa - 64)) + (remainderTop > kDecimalRemainderHalf ? 1 : 0);
    return rounded;
}

// From the whole 192-bit product: above one half rounds up, and exactly one half (only possible with an
// exact power) to the even neighbour; with a truncated power a remainder within the shortfall of one half
// stays undecided.
DecimalRounded decimalRoundPrecise(std::uint64_t shifted, const DecimalPowerOfFive& power, bool exact) {
    const DecimalWide high = static_cast<DecimalWide>(shifted) * power.high;
    const DecimalWide low = static_cast<DecimalWide>(shifted) * power.low;
    // The sum cannot carry out of 128 bits.
    const DecimalProduct product = decimalNormalised(high + (low >> 64), static_cast<std::uint64_t>(low));
    constexpr DecimalWide kHalf = DecimalWide{1} << (kDecimalBitsBelowMantissa - 1);
    const DecimalWide remainder = product.upper & ((DecimalWide{1} << kDecimalBitsBelowMantissa) - 1);
    DecimalRounded rounded;
    rounded.topShift = product.topShift;
    rounded.bits = static_cast<std::uint64_t>(product.upper >> kDecimalBitsBelowMantissa);
    bool up = remainder >= kHalf;
    if (exact) {
        up = remainder > kHalf || (remainder == kHalf && (product.lower != 0 || (rounded.bits & 1) != 0));
        rounded.decided = true;
    } else {
        rounded.decided =
            remainder + kDecimalUndecidedBand < kHalf || remainder > kHalf + kDecimalUndecidedBand;
    }
    rounded.bits += up ? 1 : 0;
    return rounded;
}

} // namespace

bool decimalToDouble(std::uint64_t mantissa, int exponent10, double* value) {
    if (mantissa == 0 || exponent10 < kDecimalSmallestPower || exponent10 > kDecimalLargestPower) {
        return false;
    }
    const DecimalPowerOfFive& power = kDecimalPowers.powers[exponent10 - kDecimalSmallestPower];
    const int leadingZeros = std::countl_zero(mantissa);
    const std::uint64_t shifted = mantissa << leadingZeros;
    DecimalRounded rounded = decimalRoundQuick(shifted, power);
    if (!rounded.decided) {
        rounded = decimalRoundPrecise(shifted, power, exponent10 >= 0 && exponent10 <= kDecimalExactPowers);
        if (!rounded.decided) {
            return false;
        }
    }
    std::uint64_t bits = rounded.bits;
    const int topShift = rounded.topShift;
    int binaryExponent = kDecimalProductMantissaShift + decimalPowerExponent(exponent10) + exponent10 -
                         leadingZeros - topShift;
    // Rounding up from 53 ones gives 2^53: one more binary digit.
    if (bits >> (kDoubleMantissaBits + 1) != 0) {
        bits >>= 1;
        ++binaryExponent;
    }
    const int biased = binaryExponent + kDoubleMantissaBits + kDoubleExponentBias;
    if (biased < 1 || biased > kDoubleLargestBiasedExponent) {
        return false;
    }
    const std::uint64_t word = static_cast<std::uint64_t>(biased) << kDoubleMantissaBits |
                               (bits & ((std::uint64_t{1} << kDoubleMantissaBits) - 1));
    std::memcpy(value, &word, sizeof word);
    return true;
}

} // namespace io
