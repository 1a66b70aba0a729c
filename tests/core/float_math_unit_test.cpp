// Golden values of the FloatMath helpers, compared bit for bit. Most expected patterns are the
// correctly rounded float results of the exact functions (the algorithms reach them on these
// inputs), plus the functions' defined special cases (range limits, NaN, infinities, denormals). The rows
// marked "ours" are where our algorithm lands on another float than the exact function does
// (truncated series, reduction by a double pi/2): a host sin/cos swapped in fails on them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>

#include "runtime/core/float_math.h"

namespace core_float_math_unit_test {

namespace {

constexpr u32 kAnyNan = 0xFFFFFFFFu;   // expected: some NaN (payload not fixed)
constexpr u32 kInf = 0x7F800000u;
constexpr u32 kNegInf = 0xFF800000u;
constexpr u32 kQNan = 0x7FC00000u;

u32 B(float x) { return std::bit_cast<u32>(x); }
bool is_nan_bits(u32 b) { return (b & 0x7FFFFFFFu) > kInf; }
float F(u32 b) { return std::bit_cast<float>(b); }

struct Case {
    u32 in;
    u32 expected;
};

void check(const char* fn_name, float (*fn)(float), std::initializer_list<Case> table) {
    for (const Case& c : table) {
        u32 got = B(fn(F(c.in)));
        char label[96];
        std::snprintf(label, sizeof label, "%s(%08X = %g)", fn_name, c.in, F(c.in));
        if (c.expected == kAnyNan) {
            EXPECT_TRUE(is_nan_bits(got)) << label << " gave " << std::hex << got;
        } else {
            EXPECT_EQ(c.expected, got) << label << std::hex << " expected " << c.expected << " got " << got;
        }
    }
}

TEST(FloatMathGolden, Sine) {
    check("float_sin", float_sin, {
        {0x00000000, 0x00000000},    // 0
        {0x80000000, 0x80000000},    // -0 keeps its sign
        {0x3FC90FDB, 0x3F800000},    // pi/2 as float -> 1
        {0x40490FDB, 0xB3BBBD2E},    // pi as float -> -8.742278e-8
        {0x3F800000, 0x3F576AA4},    // 1
        {0x3F000000, 0x3EF57744},    // 0.5
        {0xC0200000, 0xBF193578},    // -2.5
        {0x42C80000, 0xBF01A12E},    // 100
        {0x49742400, 0xBEB33259},    // 1e6
        {0xBA83126F, 0xBA83126E},    // -1e-3
        {0x4640E6B6, 0xBF344B08},    // 12345.678
        {0x4EEE6B28, 0x00000000},    // 2e9: beyond 1e9 quarter turns -> 0
        {kInf, 0x00000000},
        {0x407676C9, 0xBF26C11E},    // 3.8509: ours (exact rounds to ...1F)
        {0x401164A6, 0x3F43A3A5},    // 2.2718: ours (exact ...A6)
        {0x4D28C219, 0x3D0E94B8},    // 1.7696e8: ours, reduction error (exact ...B3)
        {0x4E6CD0D3, 0xBD4FE69F},    // 9.9328e8: ours, reduction error (exact ...89)
    });
}

TEST(FloatMathGolden, Cosine) {
    check("float_cos", float_cos, {
        {0x00000000, 0x3F800000},
        {0x3FC90FDB, 0xB33BBD2E},    // pi/2 as float -> -4.371139e-8
        {0x40490FDB, 0xBF800000},
        {0x3F800000, 0x3F0A5140},
        {0x3F000000, 0x3F60A940},
        {0xC0200000, 0xBF4D17BF},
        {0x42C80000, 0x3F5CC0EE},
        {0x49742400, 0x3F6FCEFD},
        {0xBA83126F, 0x3F7FFFF8},
        {0x4640E6B6, 0x3F35BE20},
        {0xCEEE6B28, 0x00000000},    // -2e9 -> 0
        {0x3F207920, 0x3F4F5451},    // 0.6268: ours (exact ...52)
        {0xC0193FB0, 0xBF3BD22D},    // -2.3945: ours (exact ...2E)
        {0x4E3B9643, 0xBD34E3EF},    // 7.868e8: ours, reduction error (exact ...F8)
        {0x4DAC0DBC, 0xBE4C2A7A},    // 3.608e8: ours, reduction error (exact ...78)
    });
}

// A NaN argument of sin, cos, exp2 and ldexp comes back quiet with its sign and payload; log2
// and asin answer every NaN with the one canonical NaN.
TEST(FloatMathGolden, NanPayloads) {
    struct NanCase {
        u32 in, kept, canonical;
    };
    const NanCase table[] = {
        {0x7F812345, 0x7FC12345, kQNan},   // signalling: the quiet bit is set
        {0xFF812345, 0xFFC12345, kQNan},   // the sign stays
        {0x7FC00001, 0x7FC00001, kQNan},   // already quiet
    };
    for (const NanCase& c : table) {
        const float x = F(c.in);
        SCOPED_TRACE(testing::Message() << std::hex << "NaN " << c.in);
        EXPECT_EQ(c.kept, B(float_sin(x)));
        EXPECT_EQ(c.kept, B(float_cos(x)));
        EXPECT_EQ(c.kept, B(float_exp2(x)));
        EXPECT_EQ(c.kept, B(float_ldexp(x, 7)));
        EXPECT_EQ(c.canonical, B(float_log2(x)));
        EXPECT_EQ(c.canonical, B(float_asin(x)));
    }
}

TEST(FloatMathGolden, Exp2) {
    check("float_exp2", float_exp2, {
        {0x40400000, 0x41000000},    // 3 -> 8
        {0x3F000000, 0x3FB504F3},    // 0.5 -> sqrt 2
        {0xBF800000, 0x3F000000},    // -1 -> 0.5
        {0x80000000, 0x3F800000},    // -0 -> 1
        {0x4124CCCD, 0x449D9625},    // 10.3
        {0x3DCCCCCD, 0x3F892FDF},    // 0.1
        {0xBDCCCCCD, 0x3F6EDB40},    // -0.1
        {0x3EAAAAAB, 0x3FA14518},    // 1/3
        {0xC2FD6666, 0x004ECB1D},    // -126.7: denormal result
        {0xC3150000, 0x00000001},    // -149: smallest denormal
        {0xC3158000, 0x00000001},    // -149.5 rounds up to the smallest denormal
        {0xC3160000, 0x00000000},    // -150: half the smallest denormal, ties to even
        {0xC3170000, 0x00000000},    // -151 -> 0
        {0x42FFCCCD, 0x7F6EDB51},    // 127.9
        {0x43000000, kInf},          // 128: beyond the float range
        {0x43010000, kInf},          // 128.5 -> +infinity
        {kNegInf, 0x00000000},
        {kQNan, kAnyNan},
    });
}

TEST(FloatMathGolden, Log2) {
    check("float_log2", float_log2, {
        {0x41000000, 0x40400000},    // 8 -> 3
        {0x3F800000, 0x00000000},    // 1 -> 0
        {0x41200000, 0x40549A78},    // 10
        {0x3DCCCCCD, 0xC0549A78},    // 0.1
        {0x3FC00000, 0x3F15C01A},    // 1.5
        {0x3FB504F3, 0x3EFFFFFF},    // just below sqrt 2: mantissa kept, k = 0
        {0x3FB504F4, 0x3F000002},    // just above sqrt 2: mantissa halved, k = 1
        {0x3F3504F3, 0xBF000000},    // just below sqrt(1/2): k = -1
        {0x3F3504F4, 0xBEFFFFFD},    // just above sqrt(1/2): halved, k = 0
        {0x3FFFFFFF, 0x3F7FFFFF},    // just below 2: halved, k = 1
        {0x7F7FFFFF, 0x43000000},    // largest float: halved, k = 128
        {0x00B504F4, 0xC2FB0000},    // smallest-exponent normal above the split
        {0x3F7FBE77, 0xBABD3069},    // 0.999
        {0x47800040, 0x41800006},    // 65536.5
        {0x7F61B1E6, 0x42FFA2EF},    // 3e38
        {0x00000001, 0xC3150000},    // smallest denormal -> -149
        {0x007FFFFF, 0xC2FC0000},    // largest denormal -> -126
        {0x00000000, kNegInf},
        {0x80000000, kNegInf},
        {kInf, 0x43000000},          // +infinity -> 128
        {0xBF800000, kQNan},         // -1
        {kNegInf, kQNan},
        {0x7FC12345, kQNan},         // NaN input gives the canonical NaN
    });
}

TEST(FloatMathGolden, Arcsine) {
    check("float_asin", float_asin, {
        {0x3F800000, 0x3FC90FDB},    // 1 -> pi/2
        {0xBF800000, 0xBFC90FDB},    // -1 -> -pi/2
        {0x3F000000, 0x3F060A92},    // 0.5: first value on the complement branch
        {0x3EFFFFFF, 0x3F060A91},    // just below 0.5: direct series
        {0xBE99999A, 0xBE9C00AD},    // -0.3
        {0x3F7FF972, 0x3FC74067},    // 0.9999
        {0xBF400000, 0xBF591A99},    // -0.75
        {0x3F3504F4, 0x3F490FDC},    // sqrt(1/2), rounded up
        {0x3F083A1A, 0x3F0FA5B2},    // lies so near a rounding boundary that only the series settles it
        {0x3727C5AC, 0x3727C5AC},    // 1e-5
        {0x00000000, 0x00000000},
        {0x80000000, 0x80000000},    // -0 keeps its sign
        {0x3F800001, kQNan},         // 1.0000001
        {0xBF800001, kQNan},
        {0x7FC12345, kQNan},
    });
}

// The series may stop once a term no longer moves the sum; the answer must still be the full
// 30-term sum's, bit for bit, over the whole argument range (both branches, both signs).
TEST(FloatMathGolden, ArcsineMatchesTheFullSeries) {
    auto full = [](double y) {
        const double y2 = y * y;
        double term = y, sum = y;
        for (int j = 1; j < 30; ++j) {
            term = term * y2 * static_cast<double>((2 * j - 1) * (2 * j - 1)) / static_cast<double>(2 * j * (2 * j + 1));
            sum += term;
        }
        return sum;
    };
    auto reference = [&](float x) {
        const double a = std::fabs(static_cast<double>(x));
        double r = a < 0.5 ? full(a) : 1.5707963267948966 - 2.0 * full(std::sqrt((1.0 - a) / 2.0));
        if (std::signbit(x)) r = -r;
        return static_cast<float>(r);
    };
    for (u32 bits = 0; bits <= 0x3F800000u; bits += 0x1FFFu)
        for (const u32 b : {bits, bits | 0x80000000u, 0x3F800000u - bits % 0x100000u}) {
            const float x = F(b);
            ASSERT_EQ(B(reference(x)), B(float_asin(x))) << std::hex << b;
        }
}

TEST(FloatMathGolden, FloorAndAbs) {
    check("float_floor", float_floor, {
        {0xBF000000, 0xBF800000},    // -0.5 -> -1
        {0x40200000, 0x40000000},    // 2.5 -> 2
        {0xC0000000, 0xC0000000},    // -2 -> -2
        {0xC0200000, 0xC0400000},    // -2.5 -> -3
        {0x3F7FFFFF, 0x00000000},    // 0.99999994 -> 0
        {0x4AFFFFFF, 0x4AFFFFFE},    // 8388607.5 -> 8388607
        {0xCAFFFFFF, 0xCB000000},    // -8388607.5 -> -8388608
        {0x4B000000, 0x4B000000},    // 8388608: returned as it is
        {0x501502F9, 0x501502F9},    // 1e10 -> 1e10
        {kNegInf, kNegInf},
        {0x7FC12345, 0x7FC12345},    // NaN returned as it is
    });
    check("float_abs", float_abs, {
        {0xBF800000, 0x3F800000},
        {0x80000000, 0x00000000},
        {kNegInf, kInf},
        {0xFFC12345, 0x7FC12345},    // NaN keeps its payload
        {0x00000001, 0x00000001},
    });
}

TEST(FloatMathGolden, Ldexp) {
    struct LdexpCase { u32 x; i32 n; u32 expected; };
    const LdexpCase table[] = {
        {0x3F800000, 200, kInf},              // 2^200 -> +infinity after rounding
        {0x3F800000, -149, 0x00000001},       // smallest denormal
        {0x3F800000, -150, 0x00000000},       // half of it, ties to even
        {0x3FC00000, -150, 0x00000001},       // 1.5 * 2^-150 rounds up
        {0x40400000, 4, 0x42400000},          // 3 * 16 = 48
        {0x3FC00000, -1, 0x3F400000},         // 0.75
        {0x7F7FFFFF, 1, kInf},
        {0x00000001, 149, 0x3F800000},        // denormal scaled back to 1
        {0xBF800000, 127, 0xFF000000},        // -2^127
        {0x3F800000, 0x3F800000, kInf},       // huge exponent (float bits read as integer)
        {0x3F800000, INT32_MIN, 0x00000000},  // huge negative exponent
        {0xBF800000, -1000, 0x80000000},      // sign kept on underflow
        {0x7FC00000, 5, kAnyNan},
    };
    for (const LdexpCase& c : table) {
        u32 got = B(float_ldexp(F(c.x), c.n));
        if (c.expected == kAnyNan) {
            EXPECT_TRUE(is_nan_bits(got)) << "float_ldexp of NaN";
        } else {
            EXPECT_EQ(c.expected, got) << std::hex << "float_ldexp(" << c.x << ", " << std::dec << c.n << ")";
        }
    }
}

TEST(FloatMathGolden, HalfToFloat) {
    struct HalfCase { u32 h; u32 expected; };
    const HalfCase table[] = {
        {0x3C00, 0x3F800000},       // 1
        {0xC000, 0xC0000000},       // -2
        {0x7BFF, 0x477FE000},       // 65504, largest half
        {0x0400, 0x38800000},       // smallest normal half, 2^-14
        {0x7C00, kInf},
        {0xFC00, kNegInf},
        {0x7E00, 0x7FC00000},       // NaN keeps its payload
        {0x7C01, 0x7F802000},
        {0x0001, 0x33800000},       // 2^-24
        {0x03FF, 0x387FC000},       // largest denormal half
        {0x8000, 0x80000000},       // -0
        {0x0000, 0x00000000},
        {0xFFFF3C00, 0x3F800000},   // only the low 16 bits count
    };
    for (const HalfCase& c : table)
        EXPECT_EQ(c.expected, B(half_to_float(c.h))) << std::hex << "half_to_float(" << c.h << ")";
}

}  // namespace

}  // namespace core_float_math_unit_test
