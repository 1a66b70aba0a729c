// Typed calls, record views, conversions and guards of the game toolkit.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace toolkit_call_test {
namespace {

namespace {
// What the callee saw.
struct Seen {
    u32 entry = 0;
    u32 r[32] = {};
    u32 f[32] = {};
    std::vector<u32> stack;  // words from sp + 0
    int calls = 0;
};
Seen g_seen;

void capture(CpuContext& ctx, u32 entry) {
    g_seen.entry = entry;
    for (int i = 0; i < 32; ++i) g_seen.r[i] = ctx.r[i], g_seen.f[i] = ctx.f[i];
    g_seen.stack.clear();
    for (u32 i = 0; i < 8; ++i) g_seen.stack.push_back(rd32(ctx.sp() + 4 * i));
    ++g_seen.calls;
    ctx.ra() = 0;  // a callee may clobber ra
    ctx.v0() = 0x1234u;
    ctx.v1() = 0x5678u;
    ctx.setf(0, 0.75f);
}

constexpr u32 BUILT_AT = 0x08A00000u;
constexpr u32 UNBUILT_AT = 0x08A00100u;
constexpr u32 NOWHERE = 0x08A00200u;
inline constexpr GuestEntry kBuilt{BUILT_AT, &capture, true};
inline constexpr GuestEntry kUnbuilt{UNBUILT_AT, nullptr, false};
inline constexpr GuestEntry kMissing{NOWHERE, nullptr, false};

class ToolkitCall : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_seen = Seen{};
        ctx.ra() = 0x08812340u;
        for (u32 i = 0; i < 16; ++i) wr32(ctx.sp() - 64 + 4 * i, 0xEEEEEEEEu);
    }
};
}  // namespace

static_assert(static_cast<u32>(sys::sceKernelCreateThread) == 0x446D8DE6u, "NID from the name");
static_assert(static_cast<u32>(sys::sceImposeGetLanguageMode) == 0x36AA6E91u, "NID given with the name");

// Integers, floats and 64-bit values land where the guest convention puts them; the stack words
// start at the callee's sp + 0, sp and ra are the caller's again afterwards.
TEST_F(ToolkitCall, MixedArgumentsArePlacedByTheGuestConvention) {
    const u32 sp = ctx.sp();
    ctx.a1() = 0xA1A1A1A1u;  // skipped by the pair's alignment, left as it was
    const u32 v = gcall<kBuilt>(ctx, 1u, u64{0x1111111122222222ull}, 2.5f, -3, u8{4}, u64{0x3333444455556666ull}, 7u,
                                8u, 9u, 1.25f, i64{-2}, 10u);
    EXPECT_EQ(v, 0x1234u);
    EXPECT_EQ(g_seen.entry, BUILT_AT);
    const u32 want_regs[][2] = {{R_A0, 1u},          {R_A1, 0xA1A1A1A1u}, {R_A2, 0x22222222u}, {R_A3, 0x11111111u},
                                {R_T0, 0xFFFFFFFDu}, {R_T1, 4u},          {R_T2, 0x55556666u}, {R_T3, 0x33334444u}};
    for (const auto& [reg, want] : want_regs) EXPECT_EQ(g_seen.r[reg], want) << "r" << reg;
    EXPECT_EQ(u2f(g_seen.f[12]), 2.5f);
    EXPECT_EQ(u2f(g_seen.f[13]), 1.25f);
    // 7, 8, 9, a padding word, the 8-aligned pair (low word first), 10: 28 bytes in a 32-byte frame.
    EXPECT_EQ(g_seen.r[R_SP], sp - 32);
    const std::vector<u32> want_stack = {7u, 8u, 9u, g_seen.stack[3], 0xFFFFFFFEu, 0xFFFFFFFFu, 10u, g_seen.stack[7]};
    EXPECT_EQ(g_seen.stack, want_stack);
    EXPECT_EQ(ctx.sp(), sp);
    EXPECT_EQ(g_seen.r[R_RA], 0x08812340u);
    EXPECT_EQ(ctx.ra(), 0x08812340u);
}

// A 64-bit value after seven words takes no split pair: t3 stays free and it goes to the stack,
// as does every later word. Without stack arguments sp does not move.
TEST_F(ToolkitCall, PairThatNoLongerFitsGoesToTheStack) {
    const u32 sp = ctx.sp();
    ctx.t3() = 0x7373u;
    gcall<kBuilt>(ctx, 1u, 2u, 3u, 4u, 5u, 6u, 7u, u64{0x0000000900000008ull}, 10u);
    EXPECT_EQ(g_seen.r[R_T2], 7u);
    EXPECT_EQ(g_seen.r[R_T3], 0x7373u);
    EXPECT_EQ(g_seen.r[R_SP], sp - 16);
    EXPECT_EQ(g_seen.stack[0], 8u);
    EXPECT_EQ(g_seen.stack[1], 9u);
    EXPECT_EQ(g_seen.stack[2], 10u);
    EXPECT_EQ(ctx.sp(), sp);

    gcall<kBuilt>(ctx, 1u, 0.5f);
    EXPECT_EQ(g_seen.r[R_SP], sp);
    EXPECT_EQ(u2f(g_seen.f[12]), 0.5f);
}

TEST_F(ToolkitCall, ResultForms) {
    EXPECT_EQ(gcall_f<kBuilt>(ctx), 0.75f);
    EXPECT_EQ(gcall_64<kBuilt>(ctx), 0x0000567800001234ull);
}

// An unbuilt callee is reached through its entry once a function is there, and fails loudly
// before.
TEST_F(ToolkitCall, UnbuiltCalleeGoesThroughItsEntry) {
    register_double(UNBUILT_AT, capture);
    EXPECT_EQ(gcall<kUnbuilt>(ctx, 42u), 0x1234u);
    EXPECT_EQ(g_seen.entry, UNBUILT_AT);
    EXPECT_EQ(g_seen.r[R_A0], 42u);
    EXPECT_EQ(ctx.ra(), 0x08812340u);
    try {
        gcall<kMissing>(ctx);
        FAIL() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("Jump to unknown address 08A00200"), std::string::npos) << e.what();
    }
}

// The object goes in a0, the table entry at the byte offset is the callee, other arguments
// follow.
TEST_F(ToolkitCall, VirtualCallByByteOffset) {
    register_double(UNBUILT_AT, capture);
    const u32 obj = 0x09000000u, table = 0x09000100u;
    put_word(obj, table);
    put_word(table + 0x3C, UNBUILT_AT);
    put_word(table + 0x38, NOWHERE);
    EXPECT_EQ(gcall_virtual(ctx, obj, 0x3C_vb, 5u, 0.25f), 0x1234u);
    EXPECT_EQ(g_seen.r[R_A0], obj);
    EXPECT_EQ(g_seen.r[R_A1], 5u);
    EXPECT_EQ(u2f(g_seen.f[12]), 0.25f);
    EXPECT_EQ(gcall_addr(ctx, UNBUILT_AT | 0x40000000u, 9u), 0x1234u);  // mirrors are masked
    EXPECT_EQ(g_seen.calls, 2);
}

// ---- Record views -------------------------------------------------------------------------
namespace rec {
constexpr Field<i8, 0> tiny;
constexpr Field<u16, 2> half;
constexpr Field<i32, 4> word;
constexpr Field<float, 8> ratio;
constexpr u32 size = 12;
static_assert(fields_fit(size, tiny, half, word, ratio));
static_assert(!fields_fit(10, tiny, half, word, ratio), "a record too small for its fields is caught");
}  // namespace rec

TEST_F(ToolkitCall, FieldsUseTheirOwnWidthAndSignedness) {
    const u32 r = 0x09100000u;
    put_words(r, {0xFFFF80FFu, 0x11111111u, 0u, 0x22222222u});
    EXPECT_EQ(get(r, rec::tiny), -1);
    EXPECT_EQ(get(r, rec::half), 0xFFFFu);
    set(r, rec::half, 0x1234);
    EXPECT_EQ(rd32(r), 0x123480FFu);  // only the two bytes of the field changed
    set(r, rec::word, -2);
    EXPECT_EQ(rd32(r + 4), 0xFFFFFFFEu);
    set(r, rec::ratio, 1.5f);
    EXPECT_EQ(get(r, rec::ratio), 1.5f);
    EXPECT_EQ(rd32(r + 12), 0x22222222u);
    EXPECT_EQ(rec::word.at(r), r + 4);
}

// ---- Conversions and guards ------------------------------------------------------------------
TEST(ToolkitConv, FloatToWordSaturatesLikeTheGuestFpu) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float x;
        i32 want;
    } cases[] = {{1.9f, 1},     {-1.9f, -1},          {2147483648.0f, 0x7FFFFFFF}, {-2147483648.0f, INT32_MIN},
                 {-3e9f, INT32_MIN}, {inf, 0x7FFFFFFF}, {-inf, INT32_MIN},          {nan, 0x7FFFFFFF}};
    for (const auto& c : cases) EXPECT_EQ(f32_to_i32(c.x), c.want) << c.x;
    EXPECT_EQ(i32_to_f32(-7), -7.0f);
    EXPECT_EQ(u32_to_f32(0x80000000u), 2147483648.0f);
}

TEST_F(ToolkitCall, SavedRegsPutTheCallersValuesBack) {
    ctx.r[R_S0] = 1;
    ctx.r[R_S3] = 3;
    {
        SavedRegs<R_S0, R_S3> keep(ctx);
        ctx.r[R_S0] = 100;
        ctx.r[R_S3] = 300;
    }
    EXPECT_EQ(ctx.r[R_S0], 1u);
    EXPECT_EQ(ctx.r[R_S3], 3u);
}

TEST_F(ToolkitCall, LoopBoundEndsACycleInGuestData) {
    // A list whose last node points back at the first never ends on its own.
    put_words(0x09200000u, {0x09200010u});
    put_words(0x09200010u, {0x09200000u});
    LoopBound bound("test list walk", 1000);
    u32 steps = 0;
    try {
        for (u32 n = 0x09200000u; n != 0; n = rd32(n)) {
            bound.step();
            ++steps;
        }
        FAIL() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "test list walk: guest data loop did not end");
    }
    EXPECT_EQ(steps, 1000u);
}

// ---- Static initialisers -----------------------------------------------------------------------
namespace {
std::vector<int> g_statics;
}
GUEST_STATIC_INIT(toolkit_test_statics) { g_statics.push_back(construct ? 1 : 0); }

TEST_F(ToolkitCall, StaticInitialiserRunsOnlyForItsArgumentPairs) {
    g_statics.clear();
    const u32 pairs[][2] = {{1, 0xFFFF}, {0, 0xFFFF}, {1, 0xFFFE}, {2, 0xFFFF}, {0, 0}};
    for (const auto& p : pairs) {
        ctx.a0() = p[0];
        ctx.a1() = p[1];
        toolkit_test_statics(ctx, 0);
    }
    EXPECT_EQ(g_statics, (std::vector<int>{1, 0}));
    toolkit_test_statics_ctor(ctx, 0);
    toolkit_test_statics_dtor(ctx, 0);
    EXPECT_EQ(g_statics, (std::vector<int>{1, 0, 1, 0}));
}

}  // namespace
}  // namespace toolkit_call_test
