// Single-precision math library on the float registers: arguments in f12 (and f14), result in
// f0.
//
// The transcendental functions are evaluated in double precision by the host's math library
// and rounded to float once, which gives the float result to within half a unit (and the
// correctly rounded one in nearly every case). sqrtf, fmodf, floorf, ceilf and fabsf are exact.
// A NaN result keeps a NaN argument's payload (made quiet); a NaN made from ordinary arguments
// is 0x7FC00000, so the bits do not depend on the host.
#include <cmath>
#include "game/libc/libc.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"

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
    const float x = ctx.getf(12), y = ctx.getf(14);
    ctx.f[0] = nan_result(fn(x, y), x, y);
}
}  // namespace

void libc_sinf(CpuContext& ctx, u32) { unary(ctx, [](float x) { return (float)std::sin((double)x); }); }
void libc_cosf(CpuContext& ctx, u32) { unary(ctx, [](float x) { return (float)std::cos((double)x); }); }
void libc_tanf(CpuContext& ctx, u32) { unary(ctx, [](float x) { return (float)std::tan((double)x); }); }
void libc_asinf(CpuContext& ctx, u32) { unary(ctx, [](float x) { return (float)std::asin((double)x); }); }
void libc_acosf(CpuContext& ctx, u32) { unary(ctx, [](float x) { return (float)std::acos((double)x); }); }
void libc_atanf(CpuContext& ctx, u32) { unary(ctx, [](float x) { return (float)std::atan((double)x); }); }
void libc_atan2f(CpuContext& ctx, u32) {
    binary(ctx, [](float y, float x) { return (float)std::atan2((double)y, (double)x); });
}
void libc_sqrtf(CpuContext& ctx, u32) { unary(ctx, [](float x) { return std::sqrt(x); }); }
void libc_powf(CpuContext& ctx, u32) {
    binary(ctx, [](float x, float y) { return (float)std::pow((double)x, (double)y); });
}
void libc_expf(CpuContext& ctx, u32) { unary(ctx, [](float x) { return (float)std::exp((double)x); }); }
void libc_logf(CpuContext& ctx, u32) { unary(ctx, [](float x) { return (float)std::log((double)x); }); }
void libc_fmodf(CpuContext& ctx, u32) { binary(ctx, [](float x, float y) { return std::fmod(x, y); }); }
void libc_floorf(CpuContext& ctx, u32) { unary(ctx, [](float x) { return std::floor(x); }); }
void libc_ceilf(CpuContext& ctx, u32) { unary(ctx, [](float x) { return std::ceil(x); }); }
void libc_fabsf(CpuContext& ctx, u32) { ctx.f[0] = ctx.f[12] & 0x7FFFFFFFu; }
