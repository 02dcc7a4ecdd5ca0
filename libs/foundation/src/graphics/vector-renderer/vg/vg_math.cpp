#include "vg/vg_math.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <xmmintrin.h>

namespace vg {

namespace {

// The powers of two fastExp can add to the exponent of a value between 0.7 and 1.5 without leaving the
// normal range of floats.
constexpr float kVgExpMaxPower = 127.0f;
constexpr float kVgExpMinPower = -125.0f;

} // namespace

float fastAcos(float x) {
    const float a = std::fabs(x);
    const float r =
        std::sqrt(1.0f - a) * (1.5707288f + a * (-0.2121144f + a * (0.0742610f + a * (-0.0187293f))));
    return x >= 0.0f ? r : kPi - r;
}

float fastAtan2(float y, float x) {
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float mx = ax > ay ? ax : ay;
    if (mx == 0.0f) {
        return 0.0f;
    }
    const float mn = ax < ay ? ax : ay;
    const float t = mn / mx;
    const float u = t * t;
    float p =
        t *
        (0.99999565f +
         u * (-0.3329946f + u * (0.19563593f + u * (-0.12123907f + u * (0.057477314f + u * -0.01348047f)))));
    if (ay > ax) {
        p = kHalfPi - p;
    }
    if (x < 0.0f) {
        p = kPi - p;
    }
    return y < 0.0f ? -p : p;
}

float fastCos(float x) {
    const float q = floorFloat(x * 2.0f * 0.31830987f);
    const float r = x - q * kHalfPi;
    // The quadrant is q modulo 4, taken in floats: q is a whole number of any size, which no integer type
    // need hold (from 2^25 on it is a multiple of 4). Only an infinite or undefined q leaves no quadrant.
    const float quadrant = q - 4.0f * floorFloat(q * 0.25f);
    if (!(quadrant >= 0.0f && quadrant < 4.0f)) {
        return std::numeric_limits<float>::quiet_NaN(); // x infinite, not a number, or beyond 1.7e38
    }
    const auto b = static_cast<std::uint32_t>(quadrant);
    const float u = r * r;
    float c;
    if (b == 0 || b == 2) {
        c = 1.0f +
            u * (-0.5f + u * (0.04166664f + u * (-0.001388833f + u * (2.4756235e-5f + u * -2.5963018e-7f))));
    } else {
        c = r * (1.0f +
                 u * (-0.16666667f +
                      u * (0.008333348f + u * (-1.9842605e-4f + u * (2.7600126e-6f + u * -2.5029328e-8f)))));
    }
    return (b == 1 || b == 2) ? -c : c;
}

float fastExp(float x) {
    if (std::fabs(x) <= 3.7252903e-9f) {
        return 1.0f + x;
    }
    const float k = floorFloat(x * 1.442695f + 0.5f);
    // Beyond these powers of two the exponent field below would wrap: the result is infinite or zero.
    if (!(k <= kVgExpMaxPower)) {
        return k > kVgExpMaxPower ? std::numeric_limits<float>::infinity() : x; // x not a number stays so
    }
    if (k < kVgExpMinPower) {
        return 0.0f;
    }
    const float hi = x - k * 0.6931472f;
    const float lo = k * 1.908215e-10f;
    const float r = hi - lo;
    const float u = r * r;
    const float c =
        r - u * (0.16666667f +
                 u * (-0.0027777778f + u * (6.613756e-5f + u * (-1.6533902e-6f + u * 4.138137e-8f))));
    const float y = 1.0f - ((lo - r * c / (2.0f - c)) - hi);
    // Adding k to the exponent field scales by 2^k; k keeps the field within its range (checked above).
    std::uint32_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    bits += static_cast<std::uint32_t>(static_cast<std::int32_t>(k)) << 23;
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

float floorFloat(float x) {
    if (!(std::fabs(x) < 2147483648.0f)) {
        return std::floor(x); // outside the integer range (or not a number): no conversion is possible
    }
    if (x >= 0.0f) {
        return static_cast<float>(static_cast<std::int32_t>(x));
    }
    const float nx = -x;
    const auto t = static_cast<float>(static_cast<std::int32_t>(nx));
    return nx > t ? -(t + 1.0f) : -t;
}

void makeOrthoProjection(float* m, float l, float r, float b, float t, float n, float f, float offset,
                         bool homogeneous) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 2.0f / (r - l);
    m[5] = 2.0f / (t - b);
    m[10] = (homogeneous ? 2.0f : 1.0f) / (f - n);
    m[12] = (l + r) / (l - r) + offset;
    m[13] = (b + t) / (b - t);
    m[14] = (homogeneous ? n + f : n) / (n - f);
    m[15] = 1.0f;
}

std::uint32_t segmentCount(float value) {
    return truncatedCount(ceilFloat(value));
}

std::uint32_t truncatedCount(float c) {
    if (!(c > 0.0f)) {
        return 0;
    }
    if (c >= static_cast<float>(kMaxSegmentCount)) {
        return kMaxSegmentCount;
    }
    return static_cast<std::uint32_t>(c);
}

void normalizeFast(float& x, float& y) {
    const float len2 = x * x + y * y;
    if (!(len2 >= 1e-5f)) {
        x = 0.0f;
        y = 0.0f;
        return;
    }
    const float y0 = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(len2)));
    const float inv = y0 * (3.0f - len2 * y0 * y0) * 0.5f;
    x *= inv;
    y *= inv;
}

} // namespace vg
