#pragma once

#include <cstdint>

namespace io {

// The double nearest to mantissa × 10^exponent10 (halfway cases to the even neighbour), for a nonzero
// mantissa that holds every significant digit of the number. The product is taken with the power of ten
// to 128 bits: false, with *value untouched, when those bits cannot decide the rounding (the product lies
// too close to the middle between two doubles), when the result would be subnormal, infinite or zero, or
// when the exponent is beyond any double. The caller then asks a general reader.
bool decimalToDouble(std::uint64_t mantissa, int exponent10, double* value);

} // namespace io
