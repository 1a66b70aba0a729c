#include <gtest/gtest.h>
#include <vector>
#include "runtime/core/dispatch.h"
#include "runtime/core/dispatch_bind.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "tests/support/guest_fixture.h"

namespace core_dispatch_unit_test {
namespace {

namespace {
u32 g_seen_entry = 0;
int g_calls = 0;
void record_entry(CpuContext& ctx, u32 entry) {
    g_seen_entry = entry;
    ++g_calls;
    ctx.r[R_V0] = 0x1234;
}
void stub_handler(CpuContext& ctx) { ctx.r[R_V0] = 77; }

class DispatchTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_seen_entry = 0;
        g_calls = 0;
    }
};
}  // namespace

TEST_F(DispatchTest, CallAddrMasksMirrorAddressesAndPassesMaskedEntry) {
    register_double(0x08810000, record_entry);
    for (u32 a : {0x08810000u, 0x48810000u, 0x88810000u}) {
        g_seen_entry = 0;
        EXPECT_EQ(call_at(a), 0x1234u);
        EXPECT_EQ(g_seen_entry, 0x08810000u);
    }
}

TEST_F(DispatchTest, ReturnAddressReturnsWithoutEffect) {
    ctx.r[R_V0] = 5;
    call_addr(ctx, 0x08000000);
    EXPECT_EQ(ctx.r[R_V0], 5u);
}

TEST_F(DispatchTest, UnknownAddressIsFatalWithRegisterDump) {
    ctx.r[R_RA] = 0x08812345;
    try {
        call_addr(ctx, 0x08000104);
        FAIL() << "no fatal";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(),
                     "Jump to unknown address 08000104. This target was not found during static recompilation.");
    }
    auto lines = log_lines();
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(lines[0], "call_addr: no code at 08000104 (ra=08812345 sp=09F00000)");
    EXPECT_EQ(lines[1], "thread '?' uid=0");
    EXPECT_EQ(lines[2].substr(0, 6), "  r0  ");
    EXPECT_EQ(lines[9].substr(0, 6), "  r28 ");
    EXPECT_EQ(lines.back(),
              "FATAL: Jump to unknown address 08000104. This target was not found during static recompilation.");
}

TEST_F(DispatchTest, StubAddressDispatchesLikeADirectSystemCall) {
    StubEntry st[2] = {{"sceTest", 0x11111111, 0x08BFBD1C}, {"sceTest", 0x22222222, 0x08BFBD24}};
    hle_set_stubs(st, 2);
    hle_register(0x22222222, "sceTestTwo", stub_handler);
    hle_resolve_stubs();
    EXPECT_EQ(call_at(0x88BFBD24, {1, 2, 3, 4}), 77u);
    EXPECT_EQ(hle_stub_total_calls(1), 1u);
    EXPECT_TRUE(log_contains("[-] sceTestTwo(00000001, 00000002, 00000003, 00000004)"));
}

TEST_F(DispatchTest, CallSiteResolvesOnceAndFollowsNewTables) {
    // Not in the table: goes through call_addr and ends in the fatal path.
    auto site_call = [this] { GUEST_CALL(ctx, 0x88900000u); };
    EXPECT_THROW(site_call(), FatalError);
    register_double(0x08900000, record_entry);
    site_call();
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_seen_entry, 0x08900000u);
}

TEST_F(DispatchTest, RegionLabelFatalNamesRegionAndLabel) {
    try {
        region_label_fatal(ctx, 0x08810000, 0x08810010);
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "region 08810000 entered at unknown label 08810010");
    }
}

TEST_F(DispatchTest, FpuControlRegisters) {
    fcr_write(ctx, 31, 0x00800000);
    EXPECT_EQ(ctx.fpcond, 1u);
    EXPECT_EQ(fcr_read(ctx, 31), 0x00800000u);
    ctx.fpcond = 0;
    EXPECT_EQ(fcr_read(ctx, 31), 0u);
    fcr_write(ctx, 31, 0x00000003);
    ctx.fpcond = 1;
    EXPECT_EQ(fcr_read(ctx, 31), 0x00800003u);
    EXPECT_EQ(fcr_read(ctx, 0), 0x00003351u);
    EXPECT_EQ(fcr_read(ctx, 25), 0u);
    fcr_write(ctx, 25, 0xFFFFFFFF);
    EXPECT_EQ(ctx.fcr31, 0x00000003u);
}

TEST_F(DispatchTest, DiagnosticHooks) {
    ctx.r[R_RA] = 0x08811110;
    log_guest_break(ctx, 0x08812000);
    for (int i = 0; i < 51; ++i) log_unknown_instruction(ctx, 0x08812008, 0xDEADBEEF);
    auto lines = log_lines();
    EXPECT_EQ(lines[0], "break at 08812000 (ra=08811110)");
    EXPECT_EQ(lines.size(), 1u + 50u);
    EXPECT_EQ(lines[1], "unknown instruction DEADBEEF at 08812008");
}

TEST_F(DispatchTest, IgnoredSyscallIsLoggedEveryTimeAndLeavesV0) {
    ctx.r[R_V0] = 0x55AA;
    for (int i = 0; i < 60; ++i) log_ignored_syscall(ctx, 0x08812010, 0x2A);
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 60u);
    EXPECT_EQ(lines[0], "syscall 2A at 08812010 ignored");
    EXPECT_EQ(lines[59], "syscall 2A at 08812010 ignored");
    EXPECT_EQ(ctx.r[R_V0], 0x55AAu);
}

TEST_F(DispatchTest, GuestFrameRestoresStackOnEveryExit) {
    const u32 sp0 = ctx.r[R_SP];
    auto body = [&](bool early) -> u32 {
        GuestFrame f(ctx, 20);
        wr32(f.at(0), 1);
        if (early) return f.base();
        return f.base() + 1;
    };
    EXPECT_EQ(body(true), sp0 - 24);
    EXPECT_EQ(ctx.r[R_SP], sp0);
    body(false);
    EXPECT_EQ(ctx.r[R_SP], sp0);

    // A frame's slots stay where they were while a later frame is open inside it.
    GuestFrame outer(ctx, 16);
    const u32 outer_base = outer.base();
    {
        GuestFrame inner(ctx, 8);
        EXPECT_EQ(inner.base(), outer_base - 8);
        EXPECT_EQ(outer.base(), outer_base);
        EXPECT_EQ(outer.at(4), outer_base + 4);
    }
    EXPECT_EQ(ctx.r[R_SP], outer_base);
}

// The constant-time indexes give the same answers as the sorted rows: exact addresses inside and
// outside the image and the reserved block, mirrors, misaligned rows, runs of neighbouring rows,
// neighbours that are not rows, and a new table replaces every answer of the old one.
namespace {
template <u32 N>
void tagged(CpuContext& ctx, u32) { ctx.v0() = N; }
}  // namespace

TEST_F(DispatchTest, LookupAnswersExactlyTheRowsOfTheInstalledTable) {
    auto other = [](CpuContext&, u32) {};
    const DispatchEntry rows[] = {
        {0x00010000u, record_entry},                    // below the image
        {RESERVED_CODE_START, tagged<1>},               // first word of the reserved block
        {RESERVED_CODE_START + 0x102u, other},          // misaligned
        {RESERVED_CODE_START + 0x1000u, tagged<2>},
        {RESERVED_CODE_END - 4, tagged<3>},             // last word of the reserved block
        {IMAGE_BASE, record_entry},                     // first word of the image
        {0x08810002u, other},                           // misaligned
        {0x08A00000u, tagged<4>},                       // a run of rows across index groups
        {0x08A00008u, tagged<5>},
        {0x08A0001Cu, tagged<6>},
        {0x08A00020u, tagged<7>},
        {0x08A00024u, tagged<8>},
        {0x08A00040u, tagged<9>},
        {IMAGE_END - 4, other},                         // last word of the image
        {0x09000000u, other},                           // user partition
    };
    dispatch_install(rows, (u32)std::size(rows));
    auto row_at = [&](u32 a) -> GuestFn {
        for (const DispatchEntry& r : rows)
            if (r.addr == a) return r.fn;
        return nullptr;
    };
    for (const DispatchEntry& r : rows) {
        EXPECT_EQ(dispatch_lookup(r.addr), r.fn) << std::hex << r.addr;
        EXPECT_EQ(dispatch_lookup(r.addr | 0x40000000u), r.fn) << std::hex << r.addr;
        EXPECT_EQ(dispatch_lookup(r.addr + 4), row_at(r.addr + 4)) << std::hex << r.addr;
    }
    // Through call_addr, each tagged row runs its own function.
    u32 tag = 0;
    for (const DispatchEntry& r : rows) {
        if (r.fn == other || r.fn == record_entry) continue;
        ctx.v0() = 0;
        call_addr(ctx, r.addr);
        EXPECT_EQ(ctx.v0(), ++tag) << std::hex << r.addr;
    }
    EXPECT_EQ(tag, 9u);
    for (u32 a : {0x08810001u, 0x08810004u, IMAGE_END, 0x08000000u, 0x08A00004u, 0x08A00018u, 0x08A0003Cu,
                  RESERVED_CODE_START + 4, RESERVED_CODE_END, RESERVED_CODE_START - 4})
        EXPECT_EQ(dispatch_lookup(a), nullptr) << std::hex << a;

    const DispatchEntry next[] = {{0x08A00010u, other}};
    dispatch_install(next, 1);
    for (const DispatchEntry& r : rows) EXPECT_EQ(dispatch_lookup(r.addr), nullptr) << std::hex << r.addr;
    EXPECT_EQ(dispatch_lookup(0x08A00010u), (GuestFn)other);
    dispatch_install(nullptr, 0);
    EXPECT_EQ(dispatch_lookup(0x08A00010u), nullptr);
}

// call_addr's inline step takes only a word of the image as the caller gives it; a mirror, a
// misaligned word or a word just outside the image goes the slow way. Either way a row runs with
// the masked address as its entry, and a word without a row (next to rows, at the image's ends)
// ends in the fatal error rather than in a neighbouring row.
namespace {
template <u32 N>
void tagged_entry(CpuContext& ctx, u32 entry) {
    ctx.v0() = N;
    g_seen_entry = entry;
}
}  // namespace

TEST_F(DispatchTest, CallAddrAtTheEdgesOfTheImageRunsTheRowOrFails) {
    const DispatchEntry rows[] = {
        {IMAGE_BASE - 4, tagged_entry<1>},  // just below the image
        {IMAGE_BASE, tagged_entry<2>},      // first word of the image
        {IMAGE_BASE + 6, tagged_entry<3>},  // misaligned
        {0x08A00000u, tagged_entry<4>},
        {IMAGE_END - 4, tagged_entry<5>},   // last word of the image
        {IMAGE_END, tagged_entry<6>},       // first word past it
    };
    dispatch_install(rows, (u32)std::size(rows));
    StubEntry st[1] = {{"sceTest", 0x22222222, STUB_AREA_START}};
    hle_set_stubs(st, 1);
    hle_register(0x22222222, "sceTestTwo", stub_handler);
    hle_resolve_stubs();
    struct Case {
        u32 addr;
        u32 v0;  // 0: fatal
    };
    const Case cases[] = {
        {IMAGE_BASE - 4, 1},
        {IMAGE_BASE, 2},
        {IMAGE_BASE | 0x40000000u, 2},
        {IMAGE_BASE | 0x80000000u, 2},
        {IMAGE_BASE + 0x10000000u, 2},
        {IMAGE_BASE + 6, 3},
        {0x48A00000u, 4},
        {IMAGE_END - 4, 5},
        {(IMAGE_END - 4) | 0xC0000000u, 5},
        {IMAGE_END, 6},
        {STUB_AREA_START, 77},
        {STUB_AREA_START | 0x40000000u, 77},
        {IMAGE_BASE + 1, 0},
        {IMAGE_BASE + 2, 0},
        {IMAGE_BASE + 3, 0},
        {IMAGE_BASE + 4, 0},  // an unbound word next to the first row
        {0x08A00004u, 0},
        {0x08A00002u, 0},
        {IMAGE_END - 8, 0},
        {IMAGE_END - 2, 0},
        {IMAGE_END + 4, 0},
        {IMAGE_BASE - 8, 0},
        {STUB_AREA_START + 4, 0},
        {STUB_AREA_START + 8, 0},
    };
    for (const Case& c : cases) {
        g_seen_entry = 0;
        ctx.v0() = 0;
        if (c.v0 == 0) {
            EXPECT_THROW(call_addr(ctx, c.addr), FatalError) << std::hex << c.addr;
            continue;
        }
        call_addr(ctx, c.addr);
        EXPECT_EQ(ctx.v0(), c.v0) << std::hex << c.addr;
        if (c.v0 != 77) {
            EXPECT_EQ(g_seen_entry, c.addr & GUEST_ADDR_MASK) << std::hex << c.addr;
        }
    }
}

// Addresses the image names for our functions are bound where the table has no row: only code
// addresses of the image, kept across installs until cleared, never over a row of the table;
// call sites that resolved the address before see the binding.
TEST_F(DispatchTest, BindingsFromTheImageFillGapsOfTheTable) {
    auto other = [](CpuContext&, u32) {};
    const DispatchEntry rows[] = {{0x08A00000u, tagged<1>}};
    dispatch_install(rows, 1);
    auto site_call = [this] { GUEST_CALL(ctx, 0x08A00010u); };
    EXPECT_THROW(site_call(), FatalError);

    for (u32 bad : {0x08A00012u, IMAGE_BASE - 4, IMAGE_END, STUB_AREA_START + 8, RESERVED_CODE_START, 0x09000000u})
        EXPECT_FALSE(dispatch_bind(bad, tagged<2>)) << std::hex << bad;
    EXPECT_FALSE(dispatch_bind(0x08A00010u, nullptr));
    EXPECT_FALSE(dispatch_bind(0x08A00000u, tagged<2>));  // the table's row runs another function
    EXPECT_TRUE(dispatch_bind(0x08A00000u, tagged<1>));
    EXPECT_TRUE(dispatch_bind(0x88A00010u, tagged<2>));
    EXPECT_TRUE(dispatch_bind(0x08A00014u, other));
    EXPECT_TRUE(dispatch_bind(0x08A00014u, tagged<3>));  // bound again: the new function
    ctx.v0() = 0;
    site_call();
    EXPECT_EQ(ctx.v0(), 2u);
    EXPECT_EQ(call_at(0x08A00014u), 3u);
    EXPECT_EQ(dispatch_lookup(0x08A00000u), (GuestFn)tagged<1>);

    // A new table keeps the bindings; its own row at a bound address wins.
    const DispatchEntry next[] = {{0x08A00014u, tagged<4>}};
    dispatch_install(next, 1);
    EXPECT_EQ(dispatch_lookup(0x08A00010u), (GuestFn)tagged<2>);
    EXPECT_EQ(dispatch_lookup(0x08A00014u), (GuestFn)tagged<4>);
    EXPECT_EQ(dispatch_lookup(0x08A00000u), nullptr);
    dispatch_bind_clear();
    EXPECT_EQ(dispatch_lookup(0x08A00010u), nullptr);
    EXPECT_EQ(dispatch_lookup(0x08A00014u), (GuestFn)tagged<4>);
}

// A table with a row at every word of a 1 MB stretch of the image: each row is found at its own
// address and runs with its own entry, the words around the stretch stay unknown, and a binding
// beside it and a new install behave as with a sparse table.
namespace {
void entry_even(CpuContext& ctx, u32 entry) {
    ctx.v0() = 2;
    g_seen_entry = entry;
}
void entry_odd(CpuContext& ctx, u32 entry) {
    ctx.v0() = 3;
    g_seen_entry = entry;
}
GuestFn fn_for(u32 addr) { return (addr & 4u) != 0 ? entry_odd : entry_even; }
}  // namespace

TEST_F(DispatchTest, EveryRowOfATableWithARowAtEveryWordIsFound) {
    constexpr u32 FIRST = 0x08900000u, WORDS = 0x40000u;
    std::vector<DispatchEntry> rows;
    for (u32 i = 0; i < WORDS; ++i) rows.push_back({FIRST + 4 * i, fn_for(FIRST + 4 * i)});
    dispatch_install(rows.data(), (u32)rows.size());
    for (const DispatchEntry& r : rows) ASSERT_EQ(dispatch_lookup(r.addr), r.fn) << std::hex << r.addr;
    for (u32 i = 0; i < WORDS; i += 7) {
        const u32 a = FIRST + 4 * i;
        ctx.v0() = 0;
        call_addr(ctx, a);
        ASSERT_EQ(ctx.v0(), fn_for(a) == entry_odd ? 3u : 2u) << std::hex << a;
        ASSERT_EQ(g_seen_entry, a) << std::hex << a;
    }
    for (u32 a : {FIRST - 4, FIRST + 4 * WORDS, FIRST + 4 * WORDS + 4}) {
        EXPECT_EQ(dispatch_lookup(a), nullptr) << std::hex << a;
        EXPECT_THROW(call_addr(ctx, a), FatalError) << std::hex << a;
    }
    EXPECT_TRUE(dispatch_bind(FIRST + 4 * WORDS, entry_odd));
    EXPECT_EQ(call_at(FIRST + 4 * WORDS), 3u);
    EXPECT_FALSE(dispatch_bind(FIRST + 8, entry_odd));  // the row there runs another function

    const DispatchEntry one[] = {{FIRST + 8, entry_odd}};
    dispatch_install(one, 1);
    EXPECT_EQ(call_at(FIRST + 8), 3u);
    EXPECT_EQ(call_at(FIRST + 4 * WORDS), 3u);  // the binding stays
    for (u32 i = 0; i < WORDS; i += 97)
        if (i != 2) { EXPECT_EQ(dispatch_lookup(FIRST + 4 * i), nullptr) << std::hex << FIRST + 4 * i; }
    dispatch_bind_clear();
}

// The import stubs sit in the same index as the rows: a row of the table at a stub's address
// runs instead of the stub, dispatch_lookup never answers a stub, and a new stub table (or none)
// replaces the old one's slots at once.
TEST_F(DispatchTest, StubsShareTheIndexAndFollowTheirTable) {
    StubEntry st[2] = {{"sceTest", 0x11111111, 0x08BFBD1C}, {"sceTest", 0x22222222, 0x08BFBD24}};
    const DispatchEntry rows[] = {{0x08BFBD1Cu, tagged<1>}};
    dispatch_install(rows, 1);
    hle_set_stubs(st, 2);
    hle_register(0x22222222, "sceTestTwo", stub_handler);
    hle_resolve_stubs();
    EXPECT_EQ(call_at(0x08BFBD1C), 1u);
    EXPECT_EQ(call_at(0x08BFBD24), 77u);
    EXPECT_EQ(hle_stub_total_calls(0), 0u);
    EXPECT_EQ(dispatch_lookup(0x08BFBD24), nullptr);
    EXPECT_EQ(dispatch_lookup(0x08BFBD1C), (GuestFn)tagged<1>);

    // Stubs moved by a new table: the old address is no code any more.
    StubEntry moved[1] = {{"sceTest", 0x22222222, 0x08BFBD2C}};
    hle_set_stubs(moved, 1);
    hle_resolve_stubs();
    EXPECT_EQ(call_at(0x08BFBD2C), 77u);
    EXPECT_THROW(call_at(0x08BFBD24), FatalError);
    hle_reset();
    EXPECT_THROW(call_at(0x08BFBD2C), FatalError);
    EXPECT_EQ(call_at(0x08BFBD1C), 1u);
}

}  // namespace
}  // namespace core_dispatch_unit_test
