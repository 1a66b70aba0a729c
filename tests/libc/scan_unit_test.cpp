/*
 * Checks the guest's text-to-number functions and its scanf family. Each text is placed in guest
 * memory at a fixed address, the function runs on it, and both its value and how far it read are
 * compared. Integer parsing is held to a table of expected results, while floating point and scanf
 * run the host's own function on the same input as the reference.
 */
#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "game/libc/libc.h"
#include "tests/libc/guest_args.h"
#include "tests/support/guest_fixture.h"

namespace libc_scan_unit_test {
namespace {

namespace {
constexpr u32 TEXT = 0x09000000;
constexpr u32 FMT = 0x09100000;
constexpr u32 ARGS = 0x09101000;
constexpr u32 OUT = 0x09102000;
constexpr u32 ENDP = 0x09103000;

// Compares doubles by pattern, so that -0 and 0 count as different.
u64 bits(double d) {
    u64 b;
    std::memcpy(&b, &d, 8);
    return b;
}

class LibcScanTest : public GuestFixture {};
}  // namespace

// strtol clamps to the signed range, while strtoul negates modulo 2^32: "-2147483649" gives
// 4294967296 - 2147483649 = 2147483647. Once the magnitude itself exceeds 32 bits, strtoul gives
// 0xFFFFFFFF even after a minus sign.
TEST_F(LibcScanTest, IntegerConversions) {
    struct Case {
        const char* text;
        int base;
        i32 l;      // strtol
        u32 ul;     // strtoul
        u32 used;   // characters consumed (0: none, end = start)
    } cases[] = {
        {"  42xyz", 10, 42, 42, 4},
        {"\t\n-17", 10, -17, 0xFFFFFFEF, 5},
        {"+0x1fZ", 16, 31, 31, 5},
        {"0x1f", 0, 31, 31, 4},
        {"0755", 0, 0755, 0755, 4},
        {"0x", 16, 0, 0, 1},  // "0" only: the x is not followed by a hex digit
        {"0xg", 0, 0, 0, 1},
        {"zz", 36, 35 * 36 + 35, 35 * 36 + 35, 2},
        {"2147483647", 10, INT_MAX, 2147483647u, 10},
        {"2147483648", 10, INT_MAX, 2147483648u, 10},
        {"-2147483648", 10, INT_MIN, 2147483648u, 11},
        {"-2147483649", 10, INT_MIN, 2147483647u, 11},
        {"4294967296", 10, INT_MAX, 0xFFFFFFFFu, 10},
        {"-4294967296", 10, INT_MIN, 0xFFFFFFFFu, 11},
        {"99999999999999999999999", 10, INT_MAX, 0xFFFFFFFFu, 23},
        {"   ", 10, 0, 0, 0},
        {"-", 10, 0, 0, 0},
        {"12", 1, 0, 0, 0},  // invalid base
        {"12", 37, 0, 0, 0},
    };
    for (const auto& c : cases) {
        put_string(TEXT, c.text);
        EXPECT_EQ(libc::strtol(TEXT, ENDP, c.base), c.l) << c.text;
        EXPECT_EQ(rd32(ENDP), TEXT + c.used) << c.text;
        // Clears the end pointer left by strtol, so the check below passes only if strtoul stores
        // its own.
        wr32(ENDP, 0);
        call(libc_strtoul, 0, {TEXT, ENDP, (u32)c.base});
        EXPECT_EQ(ctx.v0(), c.ul) << c.text;
        EXPECT_EQ(rd32(ENDP), TEXT + c.used) << c.text;
        // atoi takes no base, so only the decimal rows apply; out of range it must clamp as strtol
        // does, a case the C standard leaves undefined.
        if (c.base == 10) {
            EXPECT_EQ((i32)call(libc_atoi, 0, {TEXT}), c.l) << c.text;
        }
    }
}

TEST_F(LibcScanTest, StrtodMatchesTheHostOnAnyLength) {
    // The deciding digit can lie hundreds of places in, so a parser that cuts its input short
    // fails: the first text gives 9007199254740992, the second 9007199254740994. In the third,
    // 2000 leading zeros and the exponent 2005 cancel to 12300.
    std::string longs[] = {
        // 2^53 + 1 is halfway: rounds to even, unless any later digit is non-zero.
        "9007199254740993." + std::string(900, '0'),
        "9007199254740993." + std::string(900, '0') + "1",
        "0." + std::string(2000, '0') + "123e2005",
        std::string(1500, '9') + ".5e-1400",
        "0x1." + std::string(40, '0') + "1p0",
        "0x1.00000000000008" + std::string(50, '0') + "1p0",
    };
    // Many of these break off inside an exponent, prefix or name, where the end must fall back to
    // the last complete number: "1e+" uses one character and "nan(" three.
    const char* plain[] = {"0", "-0", "1.5", "  -2.5e3xyz", ".5", "5.", ".", "1e", "1e+", "1e-5", "+.e1", "0x1p-3",
                           "0X1.8P1q", "0x", "0x.8", "inf", "-Infinity", "INFINITE", "nan", "NaN(123abc)", "nan(",
                           "1e400", "1e-400", "4.9406564584124654e-324", "2.2250738585072011e-308",
                           "1.7976931348623157e308", "123456789012345678901234567890", "1e999999999999999999"};
    auto check = [&](const std::string& s) {
        put_string(TEXT, s);
        char* hend = nullptr;
        const double want = std::strtod(s.c_str(), &hend);
        call(libc_strtod, 0, {TEXT, ENDP});
        const u64 got = (u64)ctx.v0() | (u64)ctx.v1() << 32;
        // NaN patterns may differ from the host's, so only being NaN is required. This second call
        // also passes 0 as the end pointer, leaving ENDP from the first call for the check below.
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(libc::strtod(TEXT, 0))) << s;
        else
            EXPECT_EQ(got, bits(want)) << s.substr(0, 40);
        EXPECT_EQ(rd32(ENDP) - TEXT, (u32)(hend - s.c_str())) << s.substr(0, 40);
    };
    for (const auto& s : longs) check(s);
    for (const char* s : plain) check(s);
    put_string(TEXT, "0.25");
    call(libc_atof, 0, {TEXT});
    EXPECT_EQ((u64)ctx.v0() | (u64)ctx.v1() << 32, bits(0.25));
}

TEST_F(LibcScanTest, SscanfMatchesTheHost) {
    struct Case {
        const char* text;
        const char* fmt;
    } cases[] = {
        {"HTTP/1.1 200 OK", "HTTP/%d.%d %d%n"},
        {"HTTP/1.0 404", "HTTP/%d.%d %d%n"},
        {"HTTX/1.1 200", "HTTP/%d.%d %d%n"},
        {"  12 -34 0x1F 077 abc", "%d %i %x %o %s"},
        {"12abc", "%d%s"},
        {"abc", "%d"},
        {"", "%d"},
        {"   ", "%d"},
        {"5", "%d %d"},
        {"123456", "%3d%2d%d"},
        {"hello world", "%5s%n%*s%n"},
        {"xy z", "%c%c%c%c"},
        {"key=value;rest", "%[a-z]=%[^;];%s"},
        {"]a-b", "%[]a-]%n"},
        {"3.5 -1e3 0x1p4 inf", "%f %lf %g %lf"},
        {"100%", "%d%%"},
        {"7 8", "%*d %d"},
        {"255 65535", "%hhd %hd"},
        {"12:34:56", "%d:%d:%d"},
        {"12-34", "%d:%d"},
    };
    for (const auto& c : cases) {
        // Host: up to eight outputs of 64 bytes each; the guest gets the same layout.
        alignas(8) char host_out[8][64];
        // Both sides start zeroed and are compared over all 64 bytes, so a store of the wrong
        // width shows: %hhd may change one byte only.
        std::memset(host_out, 0, sizeof host_out);
        void* p[8];
        for (int i = 0; i < 8; ++i) p[i] = host_out[i];
        // Every format gets all eight pointers; scanf ignores the ones it has no conversion for.
        const int want = std::sscanf(c.text, c.fmt, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        guest_fill(OUT, 0, 8 * 64);
        GuestArgs ga(ARGS, ARGS + 0x100);
        for (u32 i = 0; i < 8; ++i) ga.word(OUT + 64 * i);
        put_string(TEXT, c.text);
        put_string(FMT, c.fmt);
        const i32 got = libc::vsscanf(TEXT, FMT, ARGS);
        // Tells end of input from a mismatch: "" with %d returns -1, "abc" returns 0.
        EXPECT_EQ(got, want) << c.text << " | " << c.fmt;
        for (u32 i = 0; i < 8; ++i)
            EXPECT_EQ(std::memcmp(gptr(OUT + 64 * i), host_out[i], 64), 0)
                << c.text << " | " << c.fmt << " output " << i;
    }
    // Through the variadic entry: pointers from a2 on.
    put_string(TEXT, "10 20 30 40 50 60 70");
    put_string(FMT, "%d %d %d %d %d %d %d");
    // TEXT, FMT and six pointers fill the eight argument registers, so the seventh pointer is read
    // from the stack at sp.
    put_words(ctx.sp(), {OUT + 24});
    call(libc_sscanf, 0, {TEXT, FMT, OUT, OUT + 4, OUT + 8, OUT + 12, OUT + 16, OUT + 20});
    EXPECT_EQ(ctx.v0(), 7u);
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(rd32(OUT + 4 * i), 10 * (i + 1));
}

}  // namespace
}  // namespace libc_scan_unit_test
