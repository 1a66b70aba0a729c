// Float and integer conversions with the guest FPU's results. Game code converts only through
// these (the build rejects silent float/double/int conversions in game/).
#pragma once
#include "runtime/core/float_math.h"
#include "runtime/core/types.h"

// trunc.w.s: toward zero; NaN and values >= 2^31 give 0x7FFFFFFF, values below -2^31 give
// 0x80000000.
inline i32 f32_to_i32(float x) { return (i32)float_trunc_word(x); }
inline u32 f32_to_word(float x) { return float_trunc_word(x); }
// cvt.s.w: a signed word to float, rounded to nearest.
inline float i32_to_f32(i32 v) { return static_cast<float>(v); }
// A word the guest treats as unsigned (the toolchain adds 2^32 when the sign bit is set).
inline float u32_to_f32(u32 v) { return static_cast<float>(v); }
// Widening for host maths that must run in double; narrowing back rounds once.
inline double f32_to_f64(float x) { return static_cast<double>(x); }
inline float f64_to_f32(double x) { return static_cast<float>(x); }
