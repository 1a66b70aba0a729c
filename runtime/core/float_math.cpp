// FloatMath: our own single-precision math. Nothing here calls the host's math library except
// the square root, which IEEE 754 fixes to the correctly rounded result on every host.
#include "runtime/core/float_math.h"

#include <array>
#include <bit>
#include <cmath>

namespace FloatMath {
namespace {

constexpr double kHalfPi = 1.5707963267948966;   // nearest double to pi/2
constexpr double kLn2 = 0.69314718055994531;      // nearest double to ln 2
constexpr u32 kQuietNan = 0x7FC00000u;

// 2^e as a double built from its exponent bits; e must lie in the normal range [-1022, 1023].
inline double pow2(int e) { return std::bit_cast<double>(static_cast<u64>(e + 1023) << 52); }

inline bool is_nan(double v) { return v != v; }

// A NaN argument comes back quieted with its payload, as explicit bits: a float/double round
// trip would leave a signalling NaN's bits to the optimiser.
inline float quiet(float x) { return std::bit_cast<float>(std::bit_cast<u32>(x) | 0x00400000u); }

// Largest integer <= v for |v| well inside the i64 range.
inline i64 floor_i64(double v) {
    i64 t = static_cast<i64>(v);
    if (static_cast<double>(t) > v) --t;
    return t;
}

// Arcsine as a 30-term power series around 0. Term j is term j-1 times
// y^2 * (2j-1)^2 / (2j * (2j+1)), so no factorials are formed.
// For 0 <= y <= 1/2 the terms are non-negative and shrink, so once one no longer changes the sum
// none of the rest can (rounding is monotonic): stopping there gives the 30-term sum bit for bit.
double asin_series(double y) {
    double y2 = y * y;
    double term = y;
    double sum = term;
    for (int j = 1; j < 30; ++j) {
        term = term * y2 * static_cast<double>((2 * j - 1) * (2 * j - 1)) /
               static_cast<double>(2 * j * (2 * j + 1));
        const double next = sum + term;
        if (next == sum) break;
        sum = next;
    }
    return sum;
}

// The same series as a fixed polynomial in y^2 (coefficients by the same recurrence), with as
// many terms as y needs: 8 up to 1/8, 12 up to 1/4, 20 up to 1/2. Each form stays within a few
// parts in 10^15 of the full series over its range, far inside the margin float_asin allows it.
constexpr int kAsinTerms = 20;
constexpr auto kAsinCoefficients = [] {
    std::array<double, kAsinTerms> c{};
    c[0] = 1.0;
    for (int j = 1; j < kAsinTerms; ++j)
        c[j] = c[j - 1] * static_cast<double>((2 * j - 1) * (2 * j - 1)) / static_cast<double>(2 * j * (2 * j + 1));
    return c;
}();

// The first N terms, as two independent chains (even and odd powers of y^2).
template <int N>
double asin_poly_terms(double y) {
    static_assert(N % 2 == 0 && N >= 2 && N <= kAsinTerms);
    const double z = y * y, w = z * z;
    double even = kAsinCoefficients[N - 2], odd = kAsinCoefficients[N - 1];
    for (int j = N - 4; j >= 0; j -= 2) {
        even = even * w + kAsinCoefficients[j];
        odd = odd * w + kAsinCoefficients[j + 1];
    }
    return y * (even + z * odd);
}

double asin_poly(double y) {
    if (y <= 0.125) return asin_poly_terms<8>(y);
    if (y <= 0.25) return asin_poly_terms<12>(y);
    return asin_poly_terms<20>(y);
}

// The float nearest to r, when every double within r * 2^-40 of it rounds there too; else
// `unsure` is set. Rounding is monotonic, so the two ends of that interval decide it.
float round_if_clear(double r, bool& unsure) {
    const double margin = r * 0x1p-40;
    const float lo = static_cast<float>(r - margin), hi = static_cast<float>(r + margin);
    unsure = lo != hi;
    return lo;
}

}  // namespace

float float_abs(float x) { return std::bit_cast<float>(std::bit_cast<u32>(x) & 0x7FFFFFFFu); }

float float_floor(float x) {
    if (!(x > -8388608.0f && x < 8388608.0f)) return x;   // large, infinite or NaN
    i32 i = static_cast<i32>(x);                         // toward zero
    if (static_cast<float>(i) > x) --i;
    return static_cast<float>(i);
}

double float_sincos_core(double x, int q0) {
    if (is_nan(x)) return x;
    double b = x / kHalfPi;
    if (b > 1e9 || b < -1e9) return 0.0;

    // Nearest quarter turn, ties to even.
    i64 fl = floor_i64(b);
    double rem = b - static_cast<double>(fl);
    i64 d = fl;
    if (rem > 0.5 || (rem == 0.5 && (fl & 1) != 0)) d = fl + 1;

    int q = static_cast<int>((d + q0) & 3);
    double r = x - static_cast<double>(d) * kHalfPi;
    double z = r * r;

    // Taylor series through r^10 of sin(r)/r and cos(r).
    constexpr double s3 = 1.0 / 6.0, s5 = 1.0 / 120.0, s7 = 1.0 / 5040.0, s9 = 1.0 / 362880.0,
                     s11 = 1.0 / 39916800.0;
    constexpr double c2 = 1.0 / 2.0, c4 = 1.0 / 24.0, c6 = 1.0 / 720.0, c8 = 1.0 / 40320.0,
                     c10 = 1.0 / 3628800.0;
    double ps = 1.0 + z * (-s3 + z * (s5 + z * (-s7 + z * (s9 + z * -s11))));
    double pc = 1.0 + z * (-c2 + z * (c4 + z * (-c6 + z * (c8 + z * -c10))));

    switch (q) {
        case 0: return r * ps;
        case 1: return pc;
        case 2: return -r * ps;
        default: return -pc;
    }
}

float float_sin(float x) {
    if (x != x) return quiet(x);
    return static_cast<float>(float_sincos_core(x, 0));
}
float float_cos(float x) {
    if (x != x) return quiet(x);
    return static_cast<float>(float_sincos_core(x, 1));
}

float float_exp2(float x) {
    if (x != x) return quiet(x);
    if (x > 128.0f) return std::bit_cast<float>(0x7F800000u);
    if (x < -150.0f) return 0.0f;

    int i = static_cast<int>(x);   // x is in [-150, 128]: floor through truncation
    if (static_cast<float>(i) > x) --i;
    double f = (static_cast<double>(x) - i) * kLn2;   // 0 <= f < ln 2

    // e^f = sum of f^k / k! for k = 0..13.
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 13; ++k) {
        term = term * f / k;
        sum += term;
    }
    return static_cast<float>(pow2(i) * sum);
}

float float_log2(float x) {
    u32 bits = std::bit_cast<u32>(x);
    if (x != x || x < 0.0f) return std::bit_cast<float>(kQuietNan);
    if ((bits & 0x7FFFFFFFu) == 0) return -std::bit_cast<float>(0x7F800000u);

    u32 exp_field = (bits >> 23) & 0xFF;
    if (exp_field == 0) return float_log2(x * 8388608.0f) - 23.0f;   // denormal: scale by 2^23

    // x = m * 2^k with 1 <= m < 2, then m moved into [sqrt(1/2), sqrt(2)].
    double m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    int k = static_cast<int>(exp_field) - 127;
    if (m > 1.41421356) {
        m = m / 2.0;
        ++k;
    }

    // ln m = 2 * atanh((m - 1) / (m + 1)), ten odd terms.
    double d = (m - 1.0) / (m + 1.0);
    double d2 = d * d;
    double term = d;
    double sum = 0.0;
    for (int j = 0; j < 10; ++j) {
        sum += term / (2 * j + 1);
        term *= d2;
    }
    double ln_m = 2.0 * sum;
    return static_cast<float>(ln_m / kLn2 + k);
}

// The answer is the series' sum rounded once to float. The polynomial gets within far less than
// 2^-40 of that sum, relative, so whenever that whole neighbourhood rounds to one float it is the
// series' float too; only a value lying that close to a rounding boundary (a few in 10^5) pays
// for the series itself.
float float_asin(float x) {
    if (!(x >= -1.0f && x <= 1.0f)) return std::bit_cast<float>(kQuietNan);
    const bool negative = (std::bit_cast<u32>(x) & 0x80000000u) != 0;
    const double a = float_abs(x);
    const bool direct = a < 0.5;
    const double y = direct ? a : std::sqrt((1.0 - a) / 2.0);
    bool unsure = false;
    float f = round_if_clear(direct ? asin_poly(y) : kHalfPi - 2.0 * asin_poly(y), unsure);
    if (unsure) f = static_cast<float>(direct ? asin_series(y) : kHalfPi - 2.0 * asin_series(y));
    return negative ? -f : f;
}

float float_ldexp(float x, i32 n) {
    if (x != x) return quiet(x);
    double v = x;
    // Steps of at most 2^60; once the value is zero, infinite or NaN, further steps cannot change
    // it, which keeps huge exponents (integers read from arbitrary bits) cheap.
    while (n > 0) {
        int s = n < 60 ? n : 60;
        v *= pow2(s);
        n -= s;
        if (v == 0.0 || v - v != 0.0) break;
    }
    while (n < 0) {
        int s = n > -60 ? -n : 60;
        v /= pow2(s);
        n += s;
        if (v == 0.0 || v - v != 0.0) break;
    }
    return static_cast<float>(v);
}

float half_to_float(u32 h) {
    h &= 0xFFFFu;
    u32 sign = (h >> 15) & 1;
    u32 e = (h >> 10) & 0x1F;
    u32 m = h & 0x3FF;
    if (e == 31) return std::bit_cast<float>((sign << 31) | 0x7F800000u | (m << 13));
    if (e != 0) return std::bit_cast<float>(((sign << 31) | ((h & 0x7FFF) << 13)) + 0x38000000u);
    float v = float_ldexp(static_cast<float>(m), -24);
    return sign ? -v : v;
}

i32 float_to_int_clamped(float x) {
    if (x != x) return 0;
    if (x >= 2147483648.0f) return INT32_MAX;
    if (x <= -2147483648.0f) return INT32_MIN;
    return static_cast<i32>(x);
}

}  // namespace FloatMath
