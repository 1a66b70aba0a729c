// Single-precision math library on the float registers: arguments in f12 (and f13 for the
// second, as the guest passes consecutive float arguments), result in f0.
//
// The transcendental functions are evaluated in double precision by the host's math library
// and rounded to float once, which gives the float result to within half a unit (and the
// correctly rounded one in nearly every case). sqrtf, fmodf, floorf, ceilf and fabsf are exact.
// A NaN result keeps a NaN argument's payload (made quiet); a NaN made from ordinary arguments
// is 0x7FC00000, so the bits do not depend on the host.
#include <cmath>
#include "game/libc/libc.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DEFAULT_NAN = 0x7FC00000u;

u32 nan_result(float r, float x, float y) {
    if (!std::isnan(r)) return f2u(r);
    if (std::isnan(x)) return f2u(x) | 0x00400000u;
    if (std::isnan(y)) return f2u(y) | 0x00400000u;
    return DEFAULT_NAN;
}

template <typename F>
void unary(CpuContext& ctx, F fn) {
    const float x = ctx.getf(12);
    ctx.f[0] = nan_result(fn(x), x, x);
}

template <typename F>
void binary(CpuContext& ctx, F fn) {
    const float x = ctx.getf(12), y = ctx.getf(13);
    ctx.f[0] = nan_result(fn(x, y), x, y);
}
}  // namespace

GUEST_FUNCTION_DIRECT(libc_sinf) { unary(ctx, [](float x) { return (float)std::sin((double)x); }); }
GUEST_FUNCTION_DIRECT(libc_cosf) { unary(ctx, [](float x) { return (float)std::cos((double)x); }); }
GUEST_FUNCTION_DIRECT(libc_tanf) { unary(ctx, [](float x) { return (float)std::tan((double)x); }); }
GUEST_FUNCTION_DIRECT(libc_asinf) { unary(ctx, [](float x) { return (float)std::asin((double)x); }); }
GUEST_FUNCTION_DIRECT(libc_acosf) { unary(ctx, [](float x) { return (float)std::acos((double)x); }); }
GUEST_FUNCTION_DIRECT(libc_atanf) { unary(ctx, [](float x) { return (float)std::atan((double)x); }); }
GUEST_FUNCTION_DIRECT(libc_atan2f) {
    binary(ctx, [](float y, float x) { return (float)std::atan2((double)y, (double)x); });
}
GUEST_FUNCTION_DIRECT(libc_sqrtf) { unary(ctx, [](float x) { return std::sqrt(x); }); }
GUEST_FUNCTION_DIRECT(libc_powf) {
    binary(ctx, [](float x, float y) { return (float)std::pow((double)x, (double)y); });
}
GUEST_FUNCTION_DIRECT(libc_expf) { unary(ctx, [](float x) { return (float)std::exp((double)x); }); }
GUEST_FUNCTION_DIRECT(libc_logf) { unary(ctx, [](float x) { return (float)std::log((double)x); }); }
GUEST_FUNCTION_DIRECT(libc_fmodf) { binary(ctx, [](float x, float y) { return std::fmod(x, y); }); }
GUEST_FUNCTION_DIRECT(libc_floorf) { unary(ctx, [](float x) { return std::floor(x); }); }
GUEST_FUNCTION_DIRECT(libc_ceilf) { unary(ctx, [](float x) { return std::ceil(x); }); }
GUEST_FUNCTION_DIRECT(libc_fabsf) { ctx.f[0] = ctx.f[12] & 0x7FFFFFFFu; }
