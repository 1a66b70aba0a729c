/*
 * Calls the guest math functions through a register context and checks the bits left in f0 against
 * the host's C library or fixed patterns. One fixture helper loads f12 and f13 from floats, the
 * other from raw bits, so that a NaN's exact pattern reaches the function. Exact operations must
 * match bit for bit, while transcendental ones may be one ulp off.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "game/libc/libc.h"
#include "tests/support/guest_fixture.h"

namespace libc_math_unit_test {
namespace {

namespace {
class LibcMathTest : public GuestFixture {
protected:
    static constexpr u32 kPoison = 0x7FC0BAD1u;
    float run(GuestFn fn, float x, float y = 0.0f) {
        ctx.setf(12, x);
        ctx.setf(13, y);
        ctx.f[14] = kPoison;  // a second argument read from f14 would show in every result
        // Filler for the result register: without it, a function that never writes f0 could pass
        // on the value left by the previous call.
        ctx.f[0] = 0xDEADBEEF;
        fn(ctx, 0);
        return ctx.getf(0);
    }
    u32 run_bits(GuestFn fn, u32 x, u32 y = 0) {
        ctx.f[12] = x;
        ctx.f[13] = y;
        ctx.f[14] = kPoison;
        fn(ctx, 0);
        return ctx.f[0];
    }
};

// Distance in units in the last place between two finite floats of the same sign.
i64 ulps(float a, float b) { return std::llabs((i64)(i32)f2u(a) - (i64)(i32)f2u(b)); }

// Includes both zeros, a subnormal (1e-40f) and values near the ends of expf's range: e^88 is
// about 1.7e38, still finite, and e^-87 about 1.6e-38, still normal.
const float kValues[] = {0.0f, -0.0f, 1e-40f, 0.25f, -0.5f, 1.0f, 1.5f, -2.75f, 3.14159265f, 10.0f, -100.5f,
                         1e6f, 12345.678f, 1e30f, -1e-3f, 0.7071f, 88.0f, -87.0f};
}  // namespace

TEST_F(LibcMathTest, ExactFunctionsGiveTheExactResult) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float x : kValues) {
        // -0.0f passes this condition, so the sign of sqrt(-0) = -0 is checked too.
        if (x >= 0) {
            EXPECT_EQ(f2u(run(libc_sqrtf, x)), f2u(std::sqrt(x))) << x;
        }
        EXPECT_EQ(f2u(run(libc_floorf, x)), f2u(std::floor(x))) << x;
        EXPECT_EQ(f2u(run(libc_ceilf, x)), f2u(std::ceil(x))) << x;
        EXPECT_EQ(f2u(run(libc_fabsf, x)), f2u(std::fabs(x))) << x;
        for (float y : {1.0f, -0.3f, 7.5f, 1e-40f, inf})
            EXPECT_EQ(f2u(run(libc_fmodf, x, y)), f2u(std::fmod(x, y))) << x << " " << y;
    }
}

TEST_F(LibcMathTest, TranscendentalsAreWithinOneUlp) {
    struct Fn {
        GuestFn guest;
        float (*host)(float);
        const char* name;
    } fns[] = {{libc_sinf, ::sinf, "sinf"},   {libc_cosf, ::cosf, "cosf"},   {libc_tanf, ::tanf, "tanf"},
               {libc_asinf, ::asinf, "asinf"}, {libc_acosf, ::acosf, "acosf"}, {libc_atanf, ::atanf, "atanf"},
               {libc_expf, ::expf, "expf"},   {libc_logf, ::logf, "logf"}};
    for (const auto& f : fns)
        for (float x : kValues) {
            const float want = f.host(x);
            // Skips cases such as logf(0), asinf(1.5f) and expf(1e30f), since ulps needs finite
            // values.
            if (!std::isfinite(want)) continue;
            EXPECT_LE(ulps(run(f.guest, x), want), 1) << f.name << "(" << x << ")";
        }
    for (float y : kValues)
        for (float x : {1.0f, -2.0f, 0.5f, -1e-3f}) {
            EXPECT_LE(ulps(run(libc_atan2f, y, x), ::atan2f(y, x)), 1) << y << " " << x;
            // The absolute value keeps a negative base with exponent 0.5 from giving NaN. Zero to
            // the power -2 (infinity) and 1e30 to the power -2 (underflows to 0) are skipped
            // below.
            const float p = ::powf(std::fabs(y), x);
            if (std::isfinite(p) && p != 0) {
                EXPECT_LE(ulps(run(libc_powf, std::fabs(y), x), p), 1) << y << " " << x;
            }
        }
    // f12 is y and f13 is x for atan2f; f12 the base and f13 the exponent for powf.
    EXPECT_NEAR(run(libc_atan2f, 1.0f, -1.0f), 2.3561945f, 1e-6f);
    EXPECT_EQ(run(libc_powf, 2.0f, 10.0f), 1024.0f);
    EXPECT_EQ(run(libc_powf, -2.0f, 3.0f), -8.0f);
}

// The sign of the NaN from an invalid operation differs between processors (x86 sets it, ARM does
// not), so the expected bits are written out instead of computed on the host.
TEST_F(LibcMathTest, NaNResultsDoNotDependOnTheHost) {
    const u32 inf = 0x7F800000u, neg1 = 0xBF800000u;
    EXPECT_EQ(run_bits(libc_sqrtf, neg1), 0x7FC00000u);
    EXPECT_EQ(run_bits(libc_logf, neg1), 0x7FC00000u);
    EXPECT_EQ(run_bits(libc_sinf, inf), 0x7FC00000u);
    EXPECT_EQ(run_bits(libc_acosf, 0x40000000u), 0x7FC00000u);
    EXPECT_EQ(run_bits(libc_fmodf, 0x3F800000u, 0), 0x7FC00000u);
    // A NaN argument's payload is kept, made quiet.
    EXPECT_EQ(run_bits(libc_sinf, 0x7F800123u), 0x7FC00123u);
    EXPECT_EQ(run_bits(libc_atan2f, 0x3F800000u, 0xFFC00042u), 0xFFC00042u);
    EXPECT_EQ(run_bits(libc_powf, 0x7FC00005u, 0), 0x3F800000u);  // powf(NaN, 0) = 1
    EXPECT_EQ(run_bits(libc_fabsf, 0xFFC00042u), 0x7FC00042u);
    EXPECT_EQ(run_bits(libc_logf, 0), 0xFF800000u);  // -infinity
}

}  // namespace
}  // namespace libc_math_unit_test
