// FloatMath: single-precision math computed by our own algorithms instead of the host's math
// library, so every host, compiler and optimisation level gives the same bits. Series are
// evaluated in double precision and rounded to float once at the end.
//
// Users: the VFPU interpreter (transcendental and conversion instructions), GE lighting and the
// display-list interpreter (powers as float_exp2(k * float_log2(x)), float_floor), the mouse
// steering hook (float_abs) and the settings and mouse-aim log lines (float_to_int_clamped).
// Translated game code converts floats to words as the guest FPU does (float_trunc_word).
#pragma once
#include "runtime/core/types.h"

namespace FloatMath {

// x with the sign bit cleared (a NaN keeps its payload).
float float_abs(float x);
// Largest integer <= x for -8388608 < x < 8388608; x itself otherwise (large values,
// infinities, NaN).
float float_floor(float x);
// Sine and cosine of x radians.
float float_sin(float x);
float float_cos(float x);
// Shared core of float_sin (q0 = 0) and float_cos (q0 = 1): quarter-turn reduction and
// degree-10 polynomials, in double. Arguments beyond +-1e9 quarter turns give 0.
double float_sincos_core(double x, int q0);
// 2^x.
float float_exp2(float x);
// Base-2 logarithm; negative or NaN gives NaN (0x7FC00000), +-0 gives -infinity.
float float_log2(float x);
// Arcsine in radians; |x| > 1 gives NaN (0x7FC00000).
float float_asin(float x);
// x * 2^n, rounded to float once.
float float_ldexp(float x, i32 n);
// Float value of the IEEE half in the low 16 bits of h.
float half_to_float(u32 h);
// x truncated toward zero, saturating at the i32 limits; NaN gives 0 (for log lines, where a
// plain conversion of an out-of-range value would be undefined).
i32 float_to_int_clamped(float x);
// The guest FPU's float-to-word conversion (trunc.w.s): truncation toward zero; NaN and values
// of 2^31 or more give 0x7FFFFFFF, values below -2^31 give 0x80000000.
u32 float_trunc_word(float x);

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
