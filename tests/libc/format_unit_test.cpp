#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "game/libc/libc.h"
#include "runtime/core/hle.h"
#include "tests/libc/guest_args.h"
#include "tests/support/guest_fixture.h"

namespace libc_format_unit_test {
namespace {

namespace {
constexpr u32 FMT = 0x09000000;
constexpr u32 ARGS = 0x09001000;
constexpr u32 STRS = 0x09002000;
constexpr u32 DST = 0x09010000;
constexpr u32 DST_CAP = 8192;

std::string g_written;
std::vector<u32> g_write_sizes;
void io_write(CpuContext& ctx) {
    g_written.append(reinterpret_cast<const char*>(gptr(ctx.a1())), ctx.a2());
    g_write_sizes.push_back(ctx.a2());
    ctx.v0() = ctx.a2();
}

class LibcFormatTest : public GuestFixture {
protected:
    // Formats with the host's snprintf (format `host`) and with the guest vsnprintf (format
    // `guest`, the same arguments laid out as a guest argument list); both must agree.
    template <typename... A>
    void expect_as(const std::string& guest, const std::string& host, A... args) {
        static char want[DST_CAP];
        const int wn = std::snprintf(want, sizeof want, host.c_str(), args...);
        GuestArgs ga(ARGS, STRS);
        (ga.add(args), ...);
        put_string(FMT, guest);
        const i32 gn = libc::vsnprintf(DST, DST_CAP, FMT, ARGS);
        EXPECT_EQ(gn, wn) << guest;
        EXPECT_EQ(get_string(DST, DST_CAP), std::string(want)) << guest;
    }
    template <typename... A>
    void expect_host(const std::string& fmt, A... args) {
        expect_as(fmt, fmt, args...);
    }
};

const char* const kFlags[] = {"", "-", "+", " ", "#", "0", "-0", "+0", " 0", "#0", "-#", "+ "};
const char* const kWidths[] = {"", "1", "9", "*"};
const char* const kPrecs[] = {"", ".", ".0", ".3", ".12", ".*"};
}  // namespace

TEST_F(LibcFormatTest, IntegerConversionsMatchTheHost) {
    const int ivals[] = {0, 1, -1, 42, -42, 7, INT_MAX, INT_MIN, 0x1234abcd};
    for (const char* fl : kFlags)
        for (const char* w : kWidths)
            for (const char* p : kPrecs)
                for (char conv : std::string("diuoxX"))
                    for (int v : ivals) {
                        const std::string f = std::string("[%") + fl + w + p + conv + "]";
                        const bool sw = w[0] == '*', spr = std::strchr(p, '*') != nullptr;
                        if (sw && spr) expect_host(f, -11, 5, v);
                        else if (sw) expect_host(f, 11, v);
                        else if (spr) expect_host(f, -3, v);  // negative precision: none
                        else expect_host(f, v);
                    }
    // Length modifiers: hh and h narrow the word, ll reads an aligned 64-bit value.
    for (char conv : std::string("dixXou")) {
        const std::string c(1, conv);
        expect_host("%hh" + c, 0x1FF80);
        expect_host("%h" + c, 0x18001);
        expect_host("%08h" + c, -2);
        expect_host("%ll" + c, 0x8000000000000001ll);
        expect_host("%d %ll" + c, 1, -1234567890123ll);          // skips a word to align
        expect_host("%d %d %ll" + c, 1, 2, 9876543210ll);        // already aligned
        expect_host("%-+25ll" + c + "|", 123456789012345ll);
        expect_as("%l" + c, "%" + c, 0x80000000u);             // long is one word
        expect_as("%z" + c + "%t" + c, "%" + c + "%" + c, 5, -6);
        expect_as("%j" + c, "%ll" + c, 1ll << 40);
    }
    expect_host("%*d|%-*d|%*.*d", -6, 1, 6, 2, 8, 5, 3);
    expect_host("%.*d", 0, 0);
}

TEST_F(LibcFormatTest, FloatConversionsMatchTheHost) {
    const double vals[] = {0.0, -0.0, 1.0, -1.5, 0.1, 2.5, 123456.789, 1e-5, 1e-300, 5e-324,
                           1.7976931348623157e308, 1e21, 9.9999999, 0.5, HUGE_VAL, -HUGE_VAL, std::nan(""),
                           -std::nan("")};
    const char* const precs[] = {"", ".0", ".3", ".17", ".*"};
    const char* const widths[] = {"", "12", "*"};
    for (const char* fl : kFlags)
        for (const char* w : widths)
            for (const char* p : precs)
                for (char conv : std::string("fFeEgGaA"))
                    for (double v : vals) {
                        const std::string f = std::string("<%") + fl + w + p + conv + ">";
                        const bool sw = w[0] == '*', spr = std::strchr(p, '*') != nullptr;
                        if (sw && spr) expect_host(f, -14, 4, v);
                        else if (sw) expect_host(f, 14, v);
                        else if (spr) expect_host(f, 6, v);
                        else expect_host(f, v);
                    }
    // Precisions beyond every double's exact digits: the rest are zeros, as the host gives. The
    // hex mantissas of 1.875 and -0x1.abcdefp+10 hold the digits e/E, which are no exponent mark.
    for (const char* f : {"%.1200f", "%.1300e", "%#.1250g", "%.1250g", "%.1150a", "%+#1400.1180E", "%.1101a",
                          "%#-1500.1200A", "%01300.1101a"})
        for (double v : {1.0 / 3.0, 5e-324, 1.7976931348623157e308, -2.5, 1.875, -0x1.abcdefp+10})
            expect_host(f, v);
    // A double after an odd number of words sits at the next 8-aligned address; L is a double.
    expect_as("%d %f %d %Lg", "%d %f %d %g", 7, 2.25, 9, 1e100);
}

TEST_F(LibcFormatTest, StringsAndCharactersMatchTheHost) {
    for (const char* fl : {"", "-"})
        for (const char* w : {"", "3", "10", "*"})
            for (const char* p : {"", ".", ".2", ".20", ".*"}) {
                const std::string f = std::string("(%") + fl + w + p + "s)";
                const bool sw = w[0] == '*', spr = std::strchr(p, '*') != nullptr;
                if (sw && spr) expect_host(f, 7, 4, "abcdef");
                else if (sw) expect_host(f, -9, "abcdef");
                else if (spr) expect_host(f, 2, "abcdef");
                else expect_host(f, "abcdef");
            }
    expect_host("%c%-3c|%3c%%%s", 'a', 'b', 'c', "");
    expect_host("a%%b%5%c", 'x');
}

TEST_F(LibcFormatTest, PointersCountsAndUnknownDirectives) {
    GuestArgs ga(ARGS, STRS);
    ga.word(0x08812345);
    ga.word(0);
    ga.word(0x09020000);  // %n target
    ga.word(0x09020010);  // %hhn target
    ga.word(0x09020020);  // %lln target
    ga.word(0);           // %.3s with a null address
    ga.add("ok");
    put_words(0x09020000, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                           0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    put_string(FMT, "%p %-6p|%n%hhn%lln%.3s%s%y%");
    const i32 n = libc::vsprintf(DST, FMT, ARGS);
    EXPECT_EQ(get_string(DST), "0x8812345 0x0   |(nuok%y%");
    EXPECT_EQ(n, 25);
    EXPECT_EQ(rd32(0x09020000), 17u);
    EXPECT_EQ(rd32(0x09020010), 0xFFFFFF11u);  // one byte written
    EXPECT_EQ(rd32(0x09020020), 17u);          // eight bytes written
    EXPECT_EQ(rd32(0x09020024), 0u);
    // %c of 0 writes and counts a zero byte; %lln at the block end stops there (no wrap to 0).
    GuestArgs gc(ARGS, STRS);
    gc.word(0);
    gc.word(0x4FFFFFFC);
    wr32(0, 0x11111111);
    put_string(FMT, "a%cb%lln");
    EXPECT_EQ(libc::vsprintf(DST, FMT, ARGS), 3);
    EXPECT_EQ(std::memcmp(gptr(DST), "a\0b", 4), 0);
    EXPECT_EQ(rd32(0x0FFFFFFC), 3u);
    EXPECT_EQ(rd32(0), 0x11111111u);
    for (u32 i = 4; i < 16; ++i) EXPECT_EQ(rd8(i), 0) << i;  // the bytes a wrap past the end reaches
    // A wide string of units below 256 is printed byte by byte; a larger unit is an error.
    const u16 wide[] = {'h', 'i', 0xE9, 0};
    put_bytes(0x09021000, wide, sizeof wide);
    GuestArgs gw(ARGS, STRS);
    gw.word(0x09021000);
    gw.word(0x263A);
    put_string(FMT, "%ls");
    EXPECT_EQ(libc::vsprintf(DST, FMT, ARGS), 3);
    EXPECT_EQ(get_string(DST), "hi\xE9");
    put_string(FMT, "%ls%lc");
    EXPECT_EQ(libc::vsprintf(DST, FMT, ARGS), -1);
}

TEST_F(LibcFormatTest, OutputIsBoundedWhateverTheWidthOrPrecision) {
    put_words(DST + 0x100, {0xAAAAAAAA});
    GuestArgs ga(ARGS, STRS);
    ga.word(100000000);
    ga.word(5);
    put_string(FMT, "%*d");
    EXPECT_EQ(libc::vsnprintf(DST, 16, FMT, ARGS), 100000000);
    EXPECT_EQ(get_string(DST), std::string(15, ' '));
    EXPECT_EQ(rd32(DST + 0x100), 0xAAAAAAAAu);
    // Size 0 writes nothing at all, even with a null destination.
    put_string(FMT, "%.500000d");
    wr8(DST, 'q');
    EXPECT_EQ(libc::vsnprintf(DST, 0, FMT, ARGS), 500000);
    EXPECT_EQ(rd8(DST), 'q');
    EXPECT_EQ(libc::vsnprintf(0, 0, FMT, ARGS), 500000);
    // vsprintf near the block end stops there: nothing wraps to address 0 or spills past it.
    put_string(FMT, "%40d");
    const u32 end_dst = 0x0FFFFFF0;
    EXPECT_EQ(libc::vsprintf(0x4FFFFFF0, FMT, ARGS), 40);
    EXPECT_EQ(get_string(end_dst, 16), std::string(15, ' '));
    EXPECT_EQ(rd8(0x0FFFFFFF), 0);
    EXPECT_EQ(rd32(0), 0u);
    for (u32 i = 0; i < 64; ++i) EXPECT_EQ(rd8(i), 0) << i;  // the bytes a wrap past the end reaches
    // A count beyond INT_MAX is an error.
    GuestArgs gb(ARGS, STRS);
    for (int i = 0; i < 3; ++i) {
        gb.word(0x7FFFFFFF);
        gb.word(1);
    }
    put_string(FMT, "%*d%*d%*d");
    EXPECT_EQ(libc::vsnprintf(DST, 8, FMT, ARGS), -1);
    put_string(FMT, "%2147483648d");
    EXPECT_EQ(libc::vsnprintf(DST, 8, FMT, ARGS), -1);
}

TEST_F(LibcFormatTest, VariadicEntriesReadRegistersThenTheCallersStack) {
    // sprintf(dst, fmt, 1, 2.5, 3, 4, 5, 6): a2 = 1, a3 unused (the double takes the even
    // pair t0:t1), t2 = 3, t3 = 4, then 5 and 6 at the caller's sp + 0 and + 4.
    double d = 2.5;
    u64 b;
    std::memcpy(&b, &d, 8);
    put_string(FMT, "%d %f %d %d %d %d");
    const u32 sp = ctx.sp();
    put_words(sp, {5, 6});
    const u32 saved_sp = ctx.sp();
    ctx.r[R_S0] = 0x5050;
    call(libc_sprintf, 0, {DST, FMT, 1, 0xDEAD, (u32)b, (u32)(b >> 32), 3, 4});
    EXPECT_EQ(get_string(DST), "1 2.500000 3 4 5 6");
    EXPECT_EQ(ctx.v0(), 18u);
    EXPECT_EQ(ctx.sp(), saved_sp);
    EXPECT_EQ(ctx.r[R_S0], 0x5050u);
    EXPECT_EQ(rd32(sp), 5u);
    // snprintf(dst, 6, fmt, 7, 8, 9, 10, 11, 12): variadic from a3.
    put_string(FMT, "%d%d%d%d%d%d");
    put_words(sp, {12});
    call(libc_snprintf, 0, {DST, 6, FMT, 7, 8, 9, 10, 11});
    EXPECT_EQ(get_string(DST), "78910");
    EXPECT_EQ(ctx.v0(), 9u);
    // vsprintf is reachable at its guest entry.
    GuestArgs ga(ARGS, STRS);
    ga.add(-5);
    put_string(FMT, "[%03d]");
    EXPECT_EQ(call_at(0x08B88784, {DST, FMT, ARGS}), 5u);
    EXPECT_EQ(get_string(DST), "[-05]");
}

TEST_F(LibcFormatTest, PrintfWritesToStandardOutputInChunks) {
    StubEntry st[1] = {{"IoFileMgrForUser", psp_nid("sceIoWrite"), 0x08BFBD1C}};
    hle_set_stubs(st, 1);
    hle_register_name("sceIoWrite", io_write);
    hle_resolve_stubs();
    g_written.clear();
    g_write_sizes.clear();
    put_string(FMT, "x=%d %s|%1200d\n");
    put_string(STRS, "text");
    const u32 saved_sp = ctx.sp();
    call(libc_printf, 0, {FMT, 42, STRS, 7});
    std::string want = "x=42 text|" + std::string(1199, ' ') + "7\n";
    EXPECT_EQ(g_written, want);
    EXPECT_EQ(ctx.v0(), (u32)want.size());
    EXPECT_EQ(ctx.sp(), saved_sp);
    ASSERT_EQ(g_write_sizes.size(), 3u);
    for (u32 s : g_write_sizes) EXPECT_LE(s, 512u);
}

}  // namespace
}  // namespace libc_format_unit_test
