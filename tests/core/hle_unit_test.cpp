/*
 * Checks the table that connects the game's import stubs to host handlers, and the SHA-1 digest
 * and the NIDs of function names. Most tests follow one path: the fixture installs stub rows, the
 * test registers handlers by NID or name, hle_resolve_stubs joins the two, and a dispatch by stub
 * index or a syscall macro runs the result. Resolving comes after registering, and replacing the
 * rows calls for another resolve before a dispatch. Outcomes are read from v0, the two global
 * counters, the captured log and the text of FatalError.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "runtime/core/hle.h"
#include "runtime/core/sha1.h"
#include "tests/support/guest_fixture.h"

namespace core_hle_unit_test {
namespace {

namespace {
int g_first = 0, g_second = 0;
void first_handler(CpuContext& ctx) { ++g_first; ctx.r[R_V0] = 1; }
void second_handler(CpuContext& ctx) { ++g_second; ctx.r[R_V0] = 2; }

std::string hex(const u8* d, int n) {
    std::string s;
    char b[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

// Upper case and padded to eight digits, as the fatal messages print a NID; hex above is lower
// case to match the digest strings.
std::string hex32(u32 v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

class HleTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The counters are globals and would otherwise carry counts from one test into the next.
        g_first = g_second = 0;
        // Row order sets the stub index the tests use: 0 and 1 are ModA's, 2 is ModB's.
        StubEntry st[3] = {{"ModA", 0xAAAA0001, 0x08BFBD1C}, {"ModA", 0xAAAA0002, 0x08BFBD24},
                           {"ModB", 0xBBBB0001, 0x08BFBD2C}};
        hle_set_stubs(st, 3);
    }
};
}  // namespace

TEST(HleSha1, Fips180Vectors) {
    struct Case {
        std::string in;
        const char* digest;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        // Padding boundaries: the length fits the last block, or needs one more.
        {std::string(55, 'x'), "cef734ba81a024479e09eb5a75b6ddae62e6abf1"},
        {std::string(56, 'x'), "901305367c259952f4e7af8323f480d59f81335b"},
        {std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
        {std::string(119, 'x'), "4300320394f7ee239bcdce7d3b8bcee173a0cd5c"},
    };
    // SHA-1 appends one marker byte and an 8-byte length: 55 + 9 = 64 fills one block exactly, 56
    // + 9 = 65 spills into a second, and 119 + 9 = 128 fills two.
    for (const auto& c : cases) {
        u8 d[20];
        sha1_digest(c.in.data(), c.in.size(), d);
        EXPECT_EQ(hex(d, 20), c.digest) << c.in.size();
    }
}

TEST(HleSha1, NidOfAKnownFunction) {
    EXPECT_EQ(psp_nid("sceKernelCreateThread"), 0x446D8DE6u);
}

TEST_F(HleTest, LastRegistrationWins) {
    hle_register(0xAAAA0001, "first", first_handler);
    hle_register(0xAAAA0001, "second", second_handler);
    hle_register(0xAAAA0002, "only", first_handler);
    hle_resolve_stubs();
    EXPECT_STREQ(hle_stub_name(0), "second");
    EXPECT_STREQ(hle_stub_name(1), "only");
    // No handler was registered for 0xBBBB0001, so this row has no name and is the one
    // unimplemented import in the log line below.
    EXPECT_STREQ(hle_stub_name(2), "?");
    EXPECT_TRUE(log_contains("hle: 3 imports, 1 unimplemented (return 0)"));
    hle_dispatch(ctx, 0);
    EXPECT_EQ(ctx.r[R_V0], 2u);
    EXPECT_EQ(g_second, 1);
    EXPECT_EQ(g_first, 0);
}

TEST_F(HleTest, CallLinesForTheFirstTwoCallsOnly) {
    hle_register(0xAAAA0002, "sceModAFunc", first_handler);
    hle_resolve_stubs();
    // Drops what resolving logged, so the line count below covers the calls alone.
    log_capture_clear();
    for (u32 i = 0; i < 3; ++i) {
        ctx.r[R_A0] = i;
        ctx.r[R_A1] = 0xFFFFFFFF;
        hle_dispatch(ctx, 1);
    }
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[-] sceModAFunc(00000000, FFFFFFFF, 00000000, 00000000)");
    EXPECT_EQ(lines[1], "[-] sceModAFunc(00000001, FFFFFFFF, 00000000, 00000000)");
    EXPECT_EQ(hle_stub_total_calls(1), 3u);
    EXPECT_EQ(hle_stub_period_calls(1), 3u);
    // Clears the period count only; the total must stay at 3.
    hle_clear_period_counts();
    EXPECT_EQ(hle_stub_period_calls(1), 0u);
    EXPECT_EQ(hle_stub_total_calls(1), 3u);
}

TEST_F(HleTest, UnimplementedLogsThreeTimesAndReturnsZero) {
    hle_resolve_stubs();
    log_capture_clear();
    for (int i = 0; i < 4; ++i) {
        // A nonzero value put back before each call, so the zero expected below has to come from
        // the dispatch, also on the fourth call, which logs nothing.
        ctx.r[R_V0] = 99;
        ctx.r[R_A0] = 0x10;
        ctx.r[R_A1] = 0x20;
        ctx.r[R_A2] = 0x30;
        ctx.r[R_RA] = 0x08812340;
        hle_dispatch(ctx, 2);
        EXPECT_EQ(ctx.r[R_V0], 0u);
    }
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "UNIMPLEMENTED ModB BBBB0001 (?) a0=00000010 a1=00000020 a2=00000030 ra=08812340");
}

TEST_F(HleTest, RegistrationTableFullIsFatal) {
    for (u32 i = 0; i < HLE_MAX_REGISTRATIONS; ++i) hle_register(i, "x", first_handler);
    try {
        hle_register(0xFFFF, "y", first_handler);
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "hle: registration table full");
    }
}

TEST_F(HleTest, GameCodeCallsByNidThroughTheStub) {
    hle_register_name("sceKernelCreateThread", second_handler);
    // Replaces the fixture's three rows, so this import becomes stub 0. The handler was registered
    // by name and the row holds only a NID, so they meet only if the name hashes to 0x446D8DE6.
    StubEntry st[1] = {{"ThreadManForUser", 0x446D8DE6, 0x08BFBD1C}};
    hle_set_stubs(st, 1);
    hle_resolve_stubs();
    GUEST_SYSCALL(ctx, 0x446D8DE6);
    GUEST_SYSCALL_NAME(ctx, "sceKernelCreateThread");
    EXPECT_EQ(g_second, 2);
    // Both macro forms, by NID and by name, count on the same stub.
    EXPECT_EQ(hle_stub_total_calls(0), 2u);
    auto missing = [this] { GUEST_SYSCALL_NAME(ctx, "sceNotImported"); };
    EXPECT_THROW(missing(), FatalError);
}

// Stubs found by address answer as a search of the rows in order would: the image's full table
// (modules whose stub blocks are not in address order), a second row at a taken address (the
// first wins), rows off the 8-byte grid or far away, and addresses between stubs.
TEST_F(HleTest, StubsAreFoundByAddressAsARowSearchWould) {
    // The plain search the real lookup must agree with: it masks the address asked for but not the
    // row's, and returns the lowest index when rows share an address.
    auto reference = [](u32 addr) {
        addr &= 0x0FFFFFFFu;
        for (u32 i = 0; i < hle_stub_count(); ++i)
            if (hle_stub(i)->addr == addr) return (int)i;
        return -1;
    };
    // Steps by single bytes, so addresses inside a stub are tried too; `to` is excluded. A failed
    // ASSERT_EQ leaves only this lambda, and the test goes on.
    auto check_all = [&](u32 from, u32 to) {
        for (u32 a = from; a < to; ++a) ASSERT_EQ(hle_stub_index_by_addr(a), reference(a)) << std::hex << a;
    };
    std::vector<StubEntry> rows;
    // Module B's block sits above module A's in memory but comes first in the table.
    for (u32 i = 0; i < 100; ++i) rows.push_back({"ModB", 0xB0000000u + i, STUB_AREA_START + 8u * (146 + i)});
    for (u32 i = 0; i < 146; ++i) rows.push_back({"ModA", 0xA0000000u + i, STUB_AREA_START + 8u * i});
    hle_set_stubs(rows.data(), (u32)rows.size());
    ASSERT_EQ(hle_stub_count(), 246u);
    // Slot 0 in memory belongs to ModA's first row, which follows ModB's 100 rows in the table,
    // hence index 100. The last slot, 146 + 99 = 245, is ModB's row 99.
    EXPECT_EQ(hle_stub_index_by_addr(STUB_AREA_START), 100);
    EXPECT_EQ(hle_stub_index_by_addr(STUB_AREA_END - 8), 99);
    EXPECT_EQ(hle_stub_index_by_addr((STUB_AREA_END - 8) | 0x80000000u), 99);
    check_all(STUB_AREA_START - 64, STUB_AREA_END + 64);

    // Rows 0 and 2 share an address, row 3 lies 18 bytes past row 1 and so off the 8-byte grid,
    // row 4 is far from the rest, and row 5 has a bit above the mask.
    StubEntry odd[] = {{"M", 1, 0x08BFBD24u}, {"M", 2, 0x08BFBD1Cu}, {"M", 3, 0x08BFBD24u},
                       {"M", 4, 0x08BFBD2Eu}, {"M", 5, 0x08C40000u}, {"M", 6, 0x88BFBD34u}};
    hle_set_stubs(odd, 6);
    EXPECT_EQ(hle_stub_index_by_addr(0x08BFBD24u), 0);
    EXPECT_EQ(hle_stub_index_by_addr(0x08BFBD2Eu), 3);
    EXPECT_EQ(hle_stub_index_by_addr(0x08C40000u), 4);
    EXPECT_EQ(hle_stub_index_by_addr(0x08BFBD34u), -1);  // a row above the mask never matches
    check_all(0x08BFBD00u, 0x08BFBD80u);
    hle_reset();
    // This address was row 1's before the reset, so a hit here would mean a lookup left over from
    // the old rows.
    EXPECT_EQ(hle_stub_index_by_addr(0x08BFBD1Cu), -1);
}

// A function the game code calls that the image does not import: the fatal error names it where
// the registry knows the name, else gives the NID.
TEST_F(HleTest, CallOfAFunctionTheImageLacksNamesIt) {
    hle_register_name("sceKernelCreateThread", second_handler);
    hle_resolve_stubs();  // the stubs of the fixture import other NIDs
    const u32 create = psp_nid("sceKernelCreateThread");
    // The std::string return type matters: e.what() is copied before the exception dies, where a
    // deduced const char* could dangle. If nothing is thrown, the placeholder text makes the
    // comparison fail.
    auto fatal_of = [](auto call) -> std::string {
        try {
            call();
        } catch (const FatalError& e) {
            return e.what();
        }
        return "(no fatal error)";
    };
    const std::string tail = ", which the game code calls: EBOOT.BIN is a different build of the game";
    // Three sources for the name: the registry for a registered NID, the caller's own string for
    // the name form, and none for an unknown NID, where the number stands alone.
    EXPECT_EQ(fatal_of([&] { GUEST_SYSCALL(ctx, 0x446D8DE6); }),
              "hle: the image imports no function sceKernelCreateThread (NID 446D8DE6)" + tail);
    EXPECT_EQ(fatal_of([&] { GUEST_SYSCALL_NAME(ctx, "sceNotImported"); }),
              "hle: the image imports no function sceNotImported (NID " + hex32(psp_nid("sceNotImported")) + ")" + tail);
    EXPECT_EQ(fatal_of([&] { GUEST_SYSCALL(ctx, 0x12345678); }),
              "hle: the image imports no function with NID 12345678" + tail);
    // Having a registered handler is not enough: without an import row the call ends in the fatal
    // error and the handler does not run.
    EXPECT_EQ(g_second, 0);
    EXPECT_EQ(create, 0x446D8DE6u);
}

}  // namespace
}  // namespace core_hle_unit_test
