// FloatMath: single-precision math computed by our own algorithms instead of the host's math
// library, so every host, compiler and optimisation level gives the same bits. The sums run in
// doubles; the only rounding to float happens on the way out.
//
// Users: the VFPU interpreter (transcendental and conversion instructions), GE lighting and the
// display-list interpreter (powers as float_exp2(k * float_log2(x)), float_floor), the mouse
// steering hook (float_abs) and the settings and mouse-aim log lines (float_to_int_clamped).
// Translated game code converts floats to words as the guest FPU does (float_trunc_word).
#pragma once
#include "runtime/core/types.h"

namespace FloatMath {

// Clears the sign bit and nothing else, so NaN payloads pass through.
float float_abs(float x);
// Rounds toward minus infinity. Inputs of magnitude 2^23 and up are already whole and come
// back unchanged, as do infinities and NaNs.
float float_floor(float x);
// Sine and cosine of an angle in radians. A NaN comes back quiet (quiet bit set) with its sign
// and payload.
float float_sin(float x);
float float_cos(float x);
// Shared core of float_sin (q0 = 0) and float_cos (q0 = 1): quarter-turn reduction and
// degree-10 polynomials, in double. Arguments beyond +-1e9 quarter turns give 0.
double float_sincos_core(double x, int q0);
// Two to the power x; NaN handled as for float_sin.
float float_exp2(float x);
// Base-2 logarithm; negative or NaN gives NaN (0x7FC00000), +-0 gives -infinity.
float float_log2(float x);
// Arcsine in radians; |x| > 1 gives NaN (0x7FC00000).
float float_asin(float x);
// Scales x by 2^n in double and rounds once at the end; NaN handled as for float_sin.
float float_ldexp(float x, i32 n);
// Widens the half-precision pattern held in bits 0-15 of h (upper bits ignored) to float.
float half_to_float(u32 h);
// x truncated toward zero, saturating at the i32 limits; NaN gives 0 (for log lines, where a
// plain conversion of an out-of-range value would be undefined).
i32 float_to_int_clamped(float x);
// Float to word as the guest FPU's trunc.w.s does it: toward zero, with out-of-range inputs
// saturated (too large or NaN -> 0x7FFFFFFF, too negative -> 0x80000000). Inline: translated
// code converts this way in its inner loops.
inline u32 float_trunc_word(float x) {
    if (x >= -2147483648.0f && x < 2147483648.0f) return static_cast<u32>(static_cast<i32>(x));  // NaN fails both
    return x < 0.0f ? 0x80000000u : 0x7FFFFFFFu;
}

}  // namespace FloatMath

using FloatMath::float_abs;
using FloatMath::float_asin;
using FloatMath::float_cos;
using FloatMath::float_exp2;
using FloatMath::float_floor;
using FloatMath::float_ldexp;
using FloatMath::float_log2;
using FloatMath::float_sin;
using FloatMath::float_sincos_core;
using FloatMath::float_to_int_clamped;
using FloatMath::float_trunc_word;
using FloatMath::half_to_float;
