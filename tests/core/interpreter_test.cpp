// The image's own code run by the interpreter: clang's output for the PSP's CPU (programs.c)
// against the same C built for the host, hand-encoded words for the forms a compiler seldom
// makes and for the PSP CPU's own instructions, the calls between image code and translated
// routines, the fatals, and guest threads inside interpreted code.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/call.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/host.h"
#include "runtime/core/hle.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/modules.h"
#include "runtime/core/vfpu.h"
#include "runtime/kernel/kernel.h"
#include "runtime/shell/settings.h"
#include "tests/core/interpreter/program_image.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/kernel_harness.h"

namespace interp_host {
#include "tests/core/interpreter/programs.c"
}

namespace interpreter_test {
namespace {
using namespace program_image;

// ---- Hand encoding -------------------------------------------------------------------------
enum : u32 { ZERO = 0, V0 = 2, A0 = 4, A1 = 5, A2 = 6, A3 = 7, T0 = 8, T1 = 9, T2 = 10, T3 = 11, SP = 29, FP = 30, RA = 31 };
constexpr u32 rtype(u32 funct, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr u32 itype(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }
constexpr u32 special3(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct) {
    return (0x1Fu << 26) | (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr u32 NOP = 0;
constexpr u32 JR_RA = rtype(0x08, RA, 0, 0);
constexpr u32 addu(u32 d, u32 s, u32 t) { return rtype(0x21, s, t, d); }
constexpr u32 addiu(u32 t, u32 s, i32 imm) { return itype(0x09, s, t, (u32)imm); }
constexpr u32 lui(u32 t, u32 imm) { return itype(0x0F, 0, t, imm); }
constexpr u32 ori(u32 t, u32 s, u32 imm) { return itype(0x0D, s, t, imm); }
constexpr u32 lw(u32 t, i32 off, u32 s) { return itype(0x23, s, t, (u32)off); }
constexpr u32 sw(u32 t, i32 off, u32 s) { return itype(0x2B, s, t, (u32)off); }
constexpr u32 beq(u32 s, u32 t, i32 off) { return itype(0x04, s, t, (u32)off); }
constexpr u32 beql(u32 s, u32 t, i32 off) { return itype(0x14, s, t, (u32)off); }
constexpr u32 bne(u32 s, u32 t, i32 off) { return itype(0x05, s, t, (u32)off); }
constexpr u32 bnel(u32 s, u32 t, i32 off) { return itype(0x15, s, t, (u32)off); }
constexpr u32 jal(u32 target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFFu); }
constexpr u32 jr(u32 s) { return rtype(0x08, s, 0, 0); }
constexpr u32 sll(u32 d, u32 t, u32 sa) { return rtype(0x00, 0, t, d, sa); }
constexpr u32 mfhi(u32 d) { return rtype(0x10, 0, 0, d); }
constexpr u32 mflo(u32 d) { return rtype(0x12, 0, 0, d); }
constexpr u32 mthi(u32 s) { return rtype(0x11, s, 0, 0); }
constexpr u32 mtlo(u32 s) { return rtype(0x13, s, 0, 0); }
constexpr u32 mtv(u32 rt, u32 k) { return 0x48E00000u | (rt << 16) | k; }
constexpr u32 mfv(u32 rt, u32 k) { return 0x48600000u | (rt << 16) | k; }
constexpr u32 bv(u32 kind, u32 cc, i32 off) { return 0x49000000u | (cc << 18) | (kind << 16) | ((u32)off & 0xFFFFu); }
constexpr u32 VFPU_CC_REG = 128u + 3u;

std::string hex8(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

float f32_of(u32 w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Places hand-written programs one after another from HAND_AT; each gets its address.
struct HandCode {
    std::vector<u32> words;
    u32 add(const std::vector<u32>& program) {
        const u32 at = HAND_AT + 4u * (u32)words.size();
        words.insert(words.end(), program.begin(), program.end());
        return at;
    }
};

constexpr u32 DATA = 0x09000000u;  // the tests' guest data (user partition)
const Build* g_build = &clang_build;  // the build loaded last

class ImageCode : public GuestFixture {
protected:
    TempDir dir;

    void load(const std::vector<u32>& hand = {}, const std::vector<EbootBuilder::Import>& imports = {}, const Build& build = clang_build) {
        g_build = &build;
        ASSERT_EQ(program_image::load(dir.file("EBOOT.BIN"), hand, imports, build), 0) << load_eboot_problem();
        ctx.gp() = loaded_image_gp();
    }
    u32 run(u32 addr, std::initializer_list<u32> args = {}) { return call_at(addr, args); }
    float run_f(u32 addr, float a, float b, u32 second = 14) {
        ctx.setf(12, a);
        ctx.setf(second, b);  // the second float argument: f14 in o32, f13 in GCC's single-float form
        call_at(addr, {});
        return ctx.getf(0);
    }
};

// ---- The same C, both builds ------------------------------------------------------------------
// Each test below runs clang's bytes and GCC's (likely branches, small data through gp).
class ImageCodeBuilds : public ImageCode, public ::testing::WithParamInterface<const Build*> {
protected:
    const Build& p = *GetParam();
    void load() { ImageCode::load({}, {}, p); }
};
INSTANTIATE_TEST_SUITE_P(Compilers, ImageCodeBuilds, ::testing::Values(&clang_build, &gcc_build),
                         [](const ::testing::TestParamInfo<const Build*>& i) { return std::string(i.param->compiler); });

TEST_P(ImageCodeBuilds, IntegersDivisionAndFloatsMatchTheHostBuild) {
    load();
    const struct {
        i32 a, b;
    } ints[] = {{100, 7}, {-100, 7}, {7, -3}, {-2147483647, 13}, {123456789, -98765}, {-7, 31}, {5, 1}, {1 << 30, 3}};
    for (const auto& c : ints)
        EXPECT_EQ(run(p.int_mix, {(u32)c.a, (u32)c.b}), interp_host::int_mix(c.a, c.b)) << c.a << ", " << c.b;
    const struct {
        float a, b;
    } floats[] = {{2.5f, 4.0f}, {-9.0f, 0.75f}, {3.0f, 3.0f}, {1e-3f, -2.0f}, {100.0f, 7.25f}, {-0.0f, 0.5f}};
    for (const auto& c : floats) {
        const float got = run_f(p.float_mix, c.a, c.b, p.second_float), want = interp_host::float_mix(c.a, c.b);
        EXPECT_EQ(std::memcmp(&got, &want, 4), 0) << c.a << ", " << c.b << ": " << got << " vs " << want;
    }
}

TEST_P(ImageCodeBuilds, MemoryRoutinesMatchTheHostBuild) {
    load();
    // CRC over bytes, insertion sort of words, packed (unaligned) records, a float matrix.
    std::vector<u8> bytes(3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = (u8)(i * 131u + 7u);
    guest_write_bytes(DATA, bytes.data(), (u32)bytes.size());
    EXPECT_EQ(run(p.crc32_bits, {DATA, (u32)bytes.size()}), interp_host::crc32_bits(bytes.data(), (u32)bytes.size()));

    std::vector<int> list(300);
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = (int)((i * 2654435761u) >> 7) - 0x800000;
    guest_write_bytes(DATA, list.data(), 4u * (u32)list.size());
    run(p.insertion_sort, {DATA, (u32)list.size()});
    interp_host::insertion_sort(list.data(), (int)list.size());
    std::vector<int> got(list.size());
    guest_read_bytes(DATA, got.data(), 4u * (u32)got.size());
    EXPECT_EQ(got, list);

    interp_host::rec recs[5];
    for (int i = 0; i < 5; ++i) recs[i] = interp_host::rec{(unsigned char)(i + 3), 1000 * i - 1700, (short)(-40 * i + 3), 1.5f * (float)i, 0x01010101u * (unsigned)i};
    static_assert(sizeof recs == 75, "packed records of 15 bytes");
    const u32 at = DATA + 1;  // odd, so every field is unaligned somewhere
    guest_write_bytes(at, recs, sizeof recs);
    EXPECT_EQ(run(p.rec_update, {at, 5}), (u32)interp_host::rec_update(recs, 5));
    interp_host::rec back[5];
    guest_read_bytes(at, back, sizeof back);
    EXPECT_EQ(std::memcmp(back, recs, sizeof recs), 0);

    float a[64], b[64], c[64];
    for (int i = 0; i < 64; ++i) a[i] = 0.25f * (float)(i % 9) - 1.0f, b[i] = 0.5f - 0.125f * (float)(i % 5), c[i] = (float)i;
    guest_write_bytes(DATA, a, sizeof a);
    guest_write_bytes(DATA + 0x100, b, sizeof b);
    guest_write_bytes(DATA + 0x200, c, sizeof c);
    run(p.mat8_mul, {DATA, DATA + 0x100, DATA + 0x200, 3});
    interp_host::mat8_mul(a, b, c, 3);
    float gc[64];
    guest_read_bytes(DATA + 0x200, gc, sizeof gc);
    EXPECT_EQ(std::memcmp(gc, c, sizeof c), 0);
}

TEST_P(ImageCodeBuilds, SwitchRecursionAndFunctionPointersMatchTheHostBuild) {
    load();
    for (i32 k = -2; k <= 13; ++k)  // the dense switch goes through its jump table in .rodata
        EXPECT_EQ((i32)run(p.classify, {(u32)k, 1234}), interp_host::classify(k, 1234)) << k;
    EXPECT_EQ(run(p.fib, {18}), (u32)interp_host::fib(18));
    // Deep recursion stays in one activation: 20000 guest frames, no host frame each.
    wr32(DATA, 5);
    unsigned seen = 5;
    EXPECT_EQ(run(p.depth, {20000, DATA}), interp_host::depth(20000, &seen));
    EXPECT_EQ(rd32(DATA), seen);

    EXPECT_EQ(run(p.apply, {p.op_sub, 50, 8}), 42u);
    const u32 ops[] = {p.op_add, p.op_mul, p.op_xor, p.op_sub};
    const interp_host::op_fn host_ops[] = {interp_host::op_add, interp_host::op_mul, interp_host::op_xor, interp_host::op_sub};
    const int xs[] = {3, 9, -4, 1000, 77, 5, 0x1234, -9, 12};
    for (int i = 0; i < 4; ++i) wr32(DATA + 4u * i, ops[i]);
    guest_write_bytes(DATA + 0x40, xs, sizeof xs);
    // GCC guards the loop with a likely branch whose delay slot sets the answer of no pass: it
    // runs for no element and is annulled for some, where the table's address must stay.
    for (int n : {9, 0})
        EXPECT_EQ((i32)run(p.fold_ops, {DATA, DATA + 0x40, (u32)n}), interp_host::fold_ops(host_ops, xs, n)) << n;
    EXPECT_EQ(run(p.sum_va, {3, 100, 20, 3}), 123u);
}

// Small data read and written through gp (GCC) or through full addresses (clang): the image's
// initial words first, then calls on both builds from the same start.
TEST_P(ImageCodeBuilds, SmallDataMatchesTheHostBuild) {
    load();
    EXPECT_EQ(run(p.tally, {5}), 4u * 16u + (5u + 7u)) << "the count 3 and the words 7, -7 the image starts with";
    run(p.tally_start, {10});
    interp_host::tally_start(10);
    for (int v : {4, -9, 100, 3, 0})
        EXPECT_EQ(run(p.tally, {(u32)v}), interp_host::tally(v)) << v;
}

// ---- Calls between image code and translated routines ----------------------------------------
bool g_combine_frame_closed = false;
struct FrameMark {
    ~FrameMark() { g_combine_frame_closed = true; }
};
// The translated routine programs.c calls: it calls back into the image (twice), so the chain is
// interpreted -> translated -> interpreted.
constexpr u32 TRANSLATED_SUB = 0x08B7E100u;
void translated_sub(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() - ctx.a1(); }
void translated_combine(CpuContext& ctx, u32) {
    FrameMark mark;
    GuestFrame frame(ctx, 16);
    const i32 a = (i32)ctx.a0(), b = (i32)ctx.a1(), c = (i32)ctx.a2(), d = (i32)ctx.a3();
    call_addr(ctx, g_build->twice);  // a0 is still a
    ctx.v0() = (u32)(a + b * c - d) + ctx.v0();
}
}  // namespace
}  // namespace interpreter_test

int interp_host::host_combine(int a, int b, int c, int d) { return a + b * c - d + twice(a); }

namespace interpreter_test {
namespace {

TEST_P(ImageCodeBuilds, ImageCodeCallsTranslatedRoutinesWhichCallImageCodeAgain) {
    load();
    register_double(programs_fn_host_combine, translated_combine);
    register_double(TRANSLATED_SUB, translated_sub);
    const u32 sp = ctx.sp();
    ctx.r[16] = 0x5150u, ctx.r[30] = 0xF00Du;
    EXPECT_EQ(run(p.call_out, {11}), (u32)interp_host::call_out(11));
    EXPECT_EQ(run(p.call_out, {(u32)-3}), (u32)interp_host::call_out(-3));
    EXPECT_EQ(ctx.sp(), sp);
    EXPECT_EQ(ctx.ra(), GUEST_RETURN_ADDR);
    EXPECT_EQ(ctx.r[16], 0x5150u);
    EXPECT_EQ(ctx.r[30], 0xF00Du);
    // A translated routine reached through a function pointer is a host call too.
    EXPECT_EQ(run(p.apply, {TRANSLATED_SUB, 50, 8}), 42u);

    // Each address's first run from call_addr is logged once, then its slot holds the interpreter.
    EXPECT_EQ(dispatch_lookup(p.call_out), &image_code_run);
    int lines = 0;
    for (const std::string& l : log_lines()) lines += l == "image code: running 0x" + hex8(p.call_out) + ", ra 0x08000000";
    EXPECT_EQ(lines, 1);
    // Calls that stay inside an activation never reach call_addr: twice ran only from translated
    // code, call_out's own callees from image code.
    EXPECT_TRUE(log_contains("image code: running 0x" + hex8(p.twice) + ", ra 0x08B7"));
}

// The host-call hook: run before each call out of an activation, so the callee already sees
// what it did; none once it is cleared.
int g_hook_runs = 0;
int g_hook_runs_at_callee = -1;
void count_hook_run() { ++g_hook_runs; }
void combine_after_hook(CpuContext& ctx, u32 entry) {
    g_hook_runs_at_callee = g_hook_runs;
    translated_combine(ctx, entry);
}
struct HookCleared {
    ~HookCleared() { image_code_set_host_call_hook(nullptr); }
};

TEST_F(ImageCode, TheHostCallHookRunsBeforeEachCallOutOfTheImagesCode) {
    load();
    const HookCleared cleared;
    register_double(programs_fn_host_combine, combine_after_hook);
    register_double(TRANSLATED_SUB, translated_sub);
    g_hook_runs = 0;
    g_hook_runs_at_callee = -1;
    image_code_set_host_call_hook(&count_hook_run);
    EXPECT_EQ(run(programs_fn_call_out, {11}), (u32)interp_host::call_out(11));
    EXPECT_GE(g_hook_runs_at_callee, 1);
    EXPECT_GE(g_hook_runs, g_hook_runs_at_callee);
    image_code_set_host_call_hook(nullptr);
    const int before = g_hook_runs;
    EXPECT_EQ(run(programs_fn_call_out, {11}), (u32)interp_host::call_out(11));
    EXPECT_EQ(g_hook_runs, before);
}

void breaks_s3(CpuContext& ctx, u32) { ctx.r[19] ^= 1u; }

TEST_F(ImageCode, TranslatedCalleesMustKeepTheCalleeSavedRegisters) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is built only with assertions on (not at the release flags of the clang test build)";
#endif
    load();
    register_double(programs_fn_host_combine, breaks_s3);
    u32 call = 0;  // call_out's first call of host_combine
    for (u32 i = 0; i < programs_text_words && !call; ++i)
        if (programs_text[i] == jal(programs_fn_host_combine)) call = programs_text_at + 4u * i;
    char want[160];
    std::snprintf(want, sizeof want,
                  "image code: the routine at 08B7E000 changed s3 across a call from %08X (00000000 before, 00000001 after)", call);
    ctx.r[19] = 0;
    EXPECT_EQ(fatal_message_of([&] { run(programs_fn_call_out, {1}); }), want);
}

// A variadic routine of the image's convention (registers t0-t3 stored at the top of its own
// frame, right under the caller's stack arguments, then one walk up through both) finds all five
// stack words where the caller put them and leaves the caller's words above them as they were.
// clang's o32 form writes its register arguments into the 16 bytes above its sp, which its
// caller leaves free for it (here a frame of 16 bytes).
TEST_F(ImageCode, VariadicCalleesWalkTheirArgumentsWhereTheCallerPutThem) {
    HandCode h;
    // a0: how many stack words follow t0-t3; the sum of all of them.
    const u32 walk = h.add({addiu(SP, SP, -32), sw(T0, 16, SP), sw(T1, 20, SP), sw(T2, 24, SP), sw(T3, 28, SP),
                            addiu(T0, SP, 16), addiu(A0, A0, 4), addu(V0, ZERO, ZERO), lw(T1, 0, T0),
                            addiu(A0, A0, -1), addiu(T0, T0, 4), bne(A0, ZERO, -4), addu(V0, V0, T1), JR_RA,
                            addiu(SP, SP, 32)});
    load(h.words);
    GuestFrame caller(ctx, 16);  // the caller's own words just above its stack arguments
    for (u32 i = 0; i < 4; ++i) wr32(caller.at(4 * i), 0xC0DE0000u + i);
    EXPECT_EQ(gcall_addr(ctx, walk, 5u, 0u, 0u, 0u, 1u, 2u, 3u, 4u, 10u, 20u, 30u, 40u, 50u), 160u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(caller.at(4 * i)), 0xC0DE0000u + i) << i;
    EXPECT_EQ(run(programs_fn_sum_va, {3, 100, 20, 3}), 123u);
}

// ---- Hand-written forms -------------------------------------------------------------------------
TEST_F(ImageCode, DelaySlotsLikelyBranchesCallsHiLoAndComputedJumps) {
    HandCode h;
    struct Case {
        const char* what;
        u32 at;
        std::initializer_list<u32> args;
        u32 v0;
    };
    const u32 likely = h.add({addiu(V0, ZERO, 1), beql(A0, A1, 2), addiu(V0, V0, 10), addiu(V0, V0, 100), JR_RA, NOP});
    const u32 bnel_form = h.add({addiu(V0, ZERO, 1), bnel(A0, A1, 2), addiu(V0, V0, 10), addiu(V0, V0, 100), JR_RA, NOP});
    // The branch reads a0 before its delay slot writes it.
    const u32 slot_writes = h.add({addiu(V0, ZERO, 0), beq(A0, ZERO, 2), addiu(A0, ZERO, 0), addiu(V0, V0, 5), JR_RA,
                                   addu(V0, V0, A0)});
    // The call's delay slot sets its argument; the callee returns through the link.
    const u32 callee = HAND_AT + 4u * ((u32)h.words.size() + 9u);
    const u32 call = h.add({addiu(SP, SP, -8), sw(RA, 0, SP), jal(callee), addiu(A0, ZERO, 21), lw(RA, 0, SP),
                            addiu(SP, SP, 8), JR_RA, NOP, NOP, addu(V0, A0, A0), JR_RA, addiu(V0, V0, 1)});
    const u32 hilo = h.add({rtype(0x18, A0, A1, 0), mfhi(T0), mflo(T1), rtype(0x1A, A2, A3, 0), mfhi(A2), mflo(A3),
                            addu(V0, T0, A2), sll(V0, V0, 8), addu(V0, V0, T1), JR_RA, addu(V0, V0, A3)});
    // A computed jump into a table of two-word cases.
    const u32 table = HAND_AT + 4u * ((u32)h.words.size() + 6u);
    const u32 computed = h.add({lui(T0, table >> 16), ori(T0, T0, table & 0xFFFFu), sll(T1, A0, 3),
                                addu(T0, T0, T1), jr(T0), NOP, JR_RA, addiu(V0, ZERO, 10), JR_RA, addiu(V0, ZERO, 11),
                                JR_RA, addiu(V0, ZERO, 12)});
    // VFPU branches on the condition bits (set through mtvc).
    const u32 vfpu_branch = h.add({mtv(A0, VFPU_CC_REG), addiu(V0, ZERO, 0), bv(1, 2, 2), addiu(V0, V0, 1),
                                   addiu(V0, V0, 10), bv(3, 0, 2), addiu(V0, V0, 100), addiu(V0, V0, 1000), JR_RA, NOP});
    load(h.words);
    const Case cases[] = {
        {"beql taken: the delay slot runs", likely, {5, 5}, 11},
        {"beql not taken: the delay slot is annulled", likely, {5, 6}, 101},
        {"bnel taken", bnel_form, {5, 6}, 11},
        {"bnel not taken", bnel_form, {5, 5}, 101},
        {"a delay slot writing the branch's register", slot_writes, {7}, 5},
        {"a call whose delay slot sets the argument", call, {}, 43},
        {"hi/lo of mult (-3 * 7) and div (-50 / 7)", hilo, {(u32)-3, 7, (u32)-50, 7}, (((0xFFFFFFFFu + 0xFFFFFFFFu) << 8) + 0xFFFFFFEBu) + 0xFFFFFFF9u},
        {"computed jump, case 0", computed, {0}, 10},
        {"computed jump, case 2", computed, {2}, 12},
        {"bvt taken on bit 2, bvtl not taken on bit 0", vfpu_branch, {4}, 1 + 1000},
        {"bvt not taken, bvtl taken", vfpu_branch, {1}, 1 + 10 + 100},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.at, c.args), c.v0) << c.what;
    EXPECT_EQ(ctx.r[SP], TEST_STACK_TOP);
}

TEST_F(ImageCode, PspCpuInstructionsGiveTheirDefinedResults) {
    // Each row: words run with v0 = a1 first, then v0 is the result.
    struct Row {
        const char* what;
        std::vector<u32> words;
        u32 a0, a1, a2, a3, v0;
    };
    const Row rows[] = {
        {"max", {rtype(0x2C, A0, A1, V0)}, (u32)-5, 3, 0, 0, 3},
        {"min", {rtype(0x2D, A0, A1, V0)}, (u32)-5, 3, 0, 0, (u32)-5},
        {"clz", {rtype(0x16, A0, 0, V0)}, 0x00010000u, 0, 0, 0, 15},
        {"clo", {rtype(0x17, A0, 0, V0)}, 0xFFF00000u, 0, 0, 0, 12},
        {"movz taken", {rtype(0x0A, A0, A2, V0)}, 9, 77, 0, 0, 9},
        {"movn not taken", {rtype(0x0B, A0, A2, V0)}, 9, 77, 0, 0, 77},
        {"madd hi", {mthi(A2), mtlo(A3), rtype(0x1C, A0, A1, 0), mfhi(V0)}, (u32)-3, 5, 0, 10, 0xFFFFFFFFu},
        {"madd lo", {mthi(A2), mtlo(A3), rtype(0x1C, A0, A1, 0), mflo(V0)}, (u32)-3, 5, 0, 10, 0xFFFFFFFBu},
        {"maddu", {mthi(A2), mtlo(A3), rtype(0x1D, A0, A1, 0), mfhi(V0)}, 0xFFFFFFFFu, 2, 0, 1, 1},
        {"msub", {mthi(A2), mtlo(A3), rtype(0x2E, A0, A1, 0), mflo(V0)}, (u32)-3, 5, 0, 10, 25},
        {"msubu", {mthi(A2), mtlo(A3), rtype(0x2F, A0, A1, 0), mfhi(V0)}, 1, 1, 0, 0, 0xFFFFFFFFu},
        {"div by zero: lo 0", {rtype(0x1A, A0, A2, 0), mflo(V0)}, 9, 0, 0, 0, 0},
        {"div by zero: hi the dividend", {rtype(0x1A, A0, A2, 0), mfhi(V0)}, 9, 0, 0, 0, 9},
        {"ext 8 bits at 4", {special3(A0, V0, 7, 4, 0x00)}, 0x12345678u, 0, 0, 0, 0x67},
        {"ins 4 bits at 8", {special3(A0, V0, 11, 8, 0x04)}, 0xABCDu, 0xFFFFFFFFu, 0, 0, 0xFFFFFDFFu},
        {"seb", {special3(0, A0, V0, 0x10, 0x20)}, 0x1280u, 0, 0, 0, 0xFFFFFF80u},
        {"seh", {special3(0, A0, V0, 0x18, 0x20)}, 0x18001u, 0, 0, 0, 0xFFFF8001u},
        {"wsbh", {special3(0, A0, V0, 0x02, 0x20)}, 0x11223344u, 0, 0, 0, 0x22114433u},
        {"wsbw", {special3(0, A0, V0, 0x03, 0x20)}, 0x11223344u, 0, 0, 0, 0x44332211u},
        {"bitrev", {special3(0, A0, V0, 0x14, 0x20)}, 0x12345678u, 0, 0, 0, 0x1E6A2C48u},
        {"rotr by 8", {rtype(0x02, 1, A0, V0, 8)}, 0x12345678u, 0, 0, 0, 0x78123456u},
        {"rotrv by a1", {rtype(0x06, A1, A0, V0, 1)}, 0x12345678u, 4, 0, 0, 0x81234567u},
        {"sc stores and succeeds", {itype(0x38, A0, A1, 0), lw(V0, 0, A0), addu(V0, V0, A1)}, DATA, 41, 0, 0, 42},
        {"ll loads", {itype(0x30, A0, V0, 4)}, DATA, 0, 0, 0, 0x77},
        {"sltiu compares with the sign-extended immediate", {itype(0x0B, A0, V0, 0xFFFF)}, 0xFFFFFFF0u, 0, 0, 0, 1},
    };
    HandCode h;
    std::vector<u32> at;
    for (const Row& r : rows) {
        std::vector<u32> p = {addu(V0, A1, ZERO)};
        p.insert(p.end(), r.words.begin(), r.words.end());
        p.push_back(JR_RA);
        p.push_back(NOP);
        at.push_back(h.add(p));
    }
    load(h.words);
    for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const Row& r = rows[i];
        wr32(DATA + 4, 0x77);
        EXPECT_EQ(run(at[i], {r.a0, r.a1, r.a2, r.a3}), r.v0) << r.what;
    }
}

TEST_F(ImageCode, VfpuWordsRunThroughTheVfpuInterpreter) {
    // mtv, vadd.s and friends as vfpu_exec runs them; then an unknown VFPU word is fatal.
    const std::vector<u32> vfpu_words = {mtv(A0, 0), mtv(A1, 1), 0x60000000u | (1u << 16) | (0u << 8) | 2u, mfv(V0, 2)};
    HandCode h;
    std::vector<u32> p = vfpu_words;
    p.push_back(JR_RA);
    p.push_back(NOP);
    const u32 add = h.add(p);
    const u32 unknown = h.add({addiu(V0, ZERO, 1), 0x63000000u, JR_RA, NOP});
    load(h.words);
    CpuContext ref = ctx;
    ref.r[A0] = 0x3FC00000u, ref.r[A1] = 0x40100000u;  // 1.5 and 2.25
    for (u32 w : vfpu_words) ASSERT_TRUE(vfpu_exec_known(ref, w));
    EXPECT_EQ(f32_of(ref.r[V0]), 3.75f);
    EXPECT_EQ(run(add, {0x3FC00000u, 0x40100000u}), ref.r[V0]);
    char at[16];
    std::snprintf(at, sizeof at, "%08X", unknown + 4);
    EXPECT_EQ(fatal_message_of([&] { run(unknown); }),
              "image code: unknown VFPU instruction at " + std::string(at) + " (word 63000000, ra 08000000)");
}

u32 g_stub_calls = 0;
void stub_handler(CpuContext& ctx) {
    ++g_stub_calls;
    ctx.v0() = ctx.a0() * 3u;
}

TEST_F(ImageCode, StubCallsGoThroughDispatchAndSyscallWordsAreLogged) {
    // The stub's own words (jr ra; nop) never run: the system function's handler answers.
    const u32 stub = STUB_AREA_START;
    HandCode h;
    const u32 calls = h.add({addiu(SP, SP, -8), sw(RA, 0, SP), jal(stub), addiu(A0, ZERO, 14), lw(RA, 0, SP),
                             addiu(SP, SP, 8), JR_RA, addiu(V0, V0, 1)});
    const u32 sys = h.add({(0x1234u << 6) | 0x0Cu, JR_RA, addiu(V0, ZERO, 5)});
    load(h.words, {{"TestModule", {0xABCD0001u}}});
    hle_register(0xABCD0001u, "TestStubFunction", stub_handler);
    hle_resolve_stubs();
    g_stub_calls = 0;
    EXPECT_EQ(run(calls), 43u);
    EXPECT_EQ(g_stub_calls, 1u);
    EXPECT_EQ(run(sys), 5u);
    EXPECT_TRUE(log_contains("syscall 1234 at " + hex8(sys) + " ignored"));
}

// `jalr t1, t0` into a translated routine and into a stub: the link goes to t1 and ra keeps the
// caller's return, so the routine's own `jr ra` returns to its caller.
TEST_F(ImageCode, JalrWithAnotherLinkRegisterIntoRegisteredTargetsKeepsRa) {
    const u32 stub = STUB_AREA_START;
    HandCode h;
    std::vector<u32> at;
    for (const u32 target : {TRANSLATED_SUB, stub})
        at.push_back(h.add({addiu(SP, SP, -8), lui(T0, target >> 16), ori(T0, T0, target & 0xFFFFu), rtype(0x09, T0, 0, T1),
                            addiu(A1, ZERO, 8), addiu(SP, SP, 8), JR_RA, NOP}));
    load(h.words, {{"TestModule", {0xABCD0001u}}});
    hle_register(0xABCD0001u, "TestStubFunction", stub_handler);
    hle_resolve_stubs();
    register_double(TRANSLATED_SUB, translated_sub);
    const u32 want[] = {50u - 8u, 50u * 3u};
    for (std::size_t i = 0; i < at.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "translated routine" : "stub");
        ctx.r[T1] = 0;
        EXPECT_EQ(run(at[i], {50}), want[i]);
        EXPECT_EQ(ctx.r[T1], at[i] + 20u);  // the word after the delay slot
        EXPECT_EQ(ctx.sp(), TEST_STACK_TOP);
    }
}

// A caller of ours hands 13 arguments: eight in registers, five on the stack from sp + 0. The
// routine finds the fifth stack word (the 13th argument) where the caller put it however it
// reaches it: based on sp from its entry or from a frame, in a delay slot, through a frame
// pointer set from sp, through an address of its frame (read, and written then read back).
TEST_F(ImageCode, StackArgumentsLieWhereTheCallerPutThem) {
    HandCode h;
    const struct {
        const char* what;
        u32 at;
        u32 v0;
    } cases[] = {
        {"the first and the fourth",
         h.add({addiu(SP, SP, -16), lw(V0, 16, SP), lw(T0, 28, SP), addiu(SP, SP, 16), JR_RA, addu(V0, V0, T0)}),
         109u + 112u},
        {"sp at entry", h.add({lw(V0, 16, SP), JR_RA, NOP}), 113u},
        {"sp in a frame", h.add({addiu(SP, SP, -16), lw(V0, 32, SP), addiu(SP, SP, 16), JR_RA, NOP}), 113u},
        {"a delay slot", h.add({JR_RA, lw(V0, 16, SP)}), 113u},
        {"a frame pointer",
         h.add({addiu(SP, SP, -8), sw(FP, 0, SP), addu(FP, SP, ZERO), lw(V0, 24, FP), addu(SP, FP, ZERO), lw(FP, 0, SP),
                JR_RA, addiu(SP, SP, 8)}),
         113u},
        {"an address of the frame", h.add({addiu(SP, SP, -8), addiu(A1, SP, 24), lw(V0, 0, A1), JR_RA, addiu(SP, SP, 8)}),
         113u},
        {"a store through an address", h.add({addiu(A1, SP, 16), sw(A0, 0, A1), lw(V0, 16, SP), JR_RA, NOP}), 101u},
    };
    load(h.words);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gcall_addr(ctx, c.at, 101u, 102u, 103u, 104u, 105u, 106u, 107u, 108u, 109u, 110u, 111u, 112u, 113u), c.v0);
        EXPECT_EQ(ctx.sp(), TEST_STACK_TOP);
    }
}

// Image code rewrites a word of a routine (`addiu v0, zero, 1` becomes `addiu v0, zero, 2`) and
// publishes it with a `cache` instruction naming an address in the word's line (the word itself,
// or the line's start); the call that follows runs the new word, and so does every later one.
TEST_F(ImageCode, CodeWrittenAndPublishedByCacheRunsAsWritten) {
    HandCode h;
    const u32 new_word = addiu(V0, ZERO, 2), cache_hit_invalidate = 0x08u;
    std::vector<u32> line(16, NOP);  // a routine filling one cache line
    line[0] = JR_RA;
    line[1] = addiu(V0, ZERO, 1);
    const u32 routines[] = {h.add(line), h.add(line)};
    const i32 offsets[] = {0, -4};
    u32 patchers[2];
    for (int i = 0; i < 2; ++i) {
        const u32 word = routines[i] + 4u;
        patchers[i] = h.add({addiu(SP, SP, -8), sw(RA, 0, SP), lui(T0, word >> 16), ori(T0, T0, word & 0xFFFFu),
                             lui(T1, new_word >> 16), ori(T1, T1, new_word & 0xFFFFu), sw(T1, 0, T0),
                             itype(0x2F, T0, cache_hit_invalidate, (u32)offsets[i]), jal(routines[i]), NOP, lw(RA, 0, SP),
                             JR_RA, addiu(SP, SP, 8)});
    }
    load(h.words);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "the word's address" : "the line's start");
        ASSERT_EQ(routines[i] % 64u, 0u);
        EXPECT_EQ(run(routines[i]), 1u);
        EXPECT_EQ(run(patchers[i]), 2u);
        EXPECT_EQ(run(routines[i]), 2u);
    }
}

// An ignored syscall word's line: once per address, at most 40 addresses, and every other run
// counted, with a line at each power of two.
TEST_F(ImageCode, IgnoredSyscallLinesAreOncePerAddressThenCounted) {
    HandCode h;
    const u32 once = h.add({(0x1234u << 6) | 0x0Cu, JR_RA, NOP});
    std::vector<u32> many(41, (0x77u << 6) | 0x0Cu);
    many.push_back(JR_RA);
    many.push_back(NOP);
    const u32 many_at = h.add(many);
    load(h.words);
    for (int i = 0; i < 5; ++i) run(once);
    auto count = [](const std::string& prefix) {
        int n = 0;
        for (const std::string& l : log_lines()) n += l.rfind(prefix, 0) == 0;
        return n;
    };
    EXPECT_EQ(count("syscall 1234 at " + hex8(once) + " ignored"), 1);
    EXPECT_EQ(count("image code: 4 more runs of ignored syscall words"), 1);
    EXPECT_EQ(count("image code: 3 more runs"), 0);
    run(many_at);
    EXPECT_EQ(count("syscall 77 at "), 39);  // with the first one's, 40 addresses
    EXPECT_EQ(count("syscall 77 at " + hex8(many_at + 4u * 38u) + " ignored"), 1);
    EXPECT_EQ(count("syscall 77 at " + hex8(many_at + 4u * 39u)), 0);
    EXPECT_EQ(count("image code: ignored syscall words at more than 40 addresses; further ones are only counted"), 1);
}

// A compare and a branch on its result against zero, which run as one record: every compare with
// beqz and bnez, taken and not, the compare's register written either way; and such a compare in
// a delay slot, where the branch after it does not run.
TEST_F(ImageCode, CompareAndBranchPairsGiveTheSeparateWordsResults) {
    constexpr u32 AT = 1;
    const struct {
        const char* what;
        u32 cmp;
    } compares[] = {{"slt", rtype(0x2A, A0, A1, AT)}, {"sltu", rtype(0x2B, A0, A1, AT)},
                    {"slti 1", itype(0x0A, A0, AT, 1)}, {"sltiu 1", itype(0x0B, A0, AT, 1)}};
    HandCode h;
    std::vector<u32> at;
    for (const auto& c : compares)
        for (const u32 branch_op : {0x04u, 0x05u})  // beqz, bnez: to the jr ra
            at.push_back(h.add({addiu(V0, ZERO, 0), c.cmp, itype(branch_op, AT, ZERO, 2), addiu(V0, V0, 1), addiu(V0, V0, 10),
                                JR_RA, addiu(V0, V0, 100)}));
    const u32 in_slot = h.add({addiu(V0, ZERO, 0), beq(ZERO, ZERO, 2), compares[0].cmp, itype(0x04, AT, ZERO, 1), JR_RA,
                               addu(V0, V0, AT)});
    load(h.words);
    for (std::size_t k = 0; k < at.size(); ++k) {
        const bool on_zero = k % 2 == 0;
        for (const u32 a0 : {0xFFFFFFFFu, 1u}) {
            const u32 a1 = a0 == 1u ? 0xFFFFFFFFu : 1u;
            const u32 want = k / 2 == 0 ? (u32)((i32)a0 < (i32)a1)
                           : k / 2 == 1 ? (u32)(a0 < a1)
                           : k / 2 == 2 ? (u32)((i32)a0 < 1)
                                        : (u32)(a0 < 1u);
            SCOPED_TRACE(std::string(compares[k / 2].what) + (on_zero ? " beqz" : " bnez") + " a0 " + hex8(a0));
            const bool taken = (want == 0) == on_zero;
            EXPECT_EQ(run(at[k], {a0, a1}), taken ? 101u : 111u);
            EXPECT_EQ(ctx.r[AT], want);
        }
    }
    EXPECT_EQ(run(in_slot, {0xFFFFFFFFu, 1u}), 1u);
    EXPECT_EQ(run(in_slot, {1u, 0xFFFFFFFFu}), 0u);
}

// ---- Fatals ------------------------------------------------------------------------------------
TEST_F(ImageCode, FatalsNameTheAddressTheWordAndRa) {
    HandCode h;
    const u32 undefined = h.add({addiu(V0, ZERO, 1), 0x7000003Fu, JR_RA, NOP});
    const u32 brk = h.add({addiu(V0, ZERO, 1), 0x0000000Du, JR_RA, NOP});
    const u32 trap = h.add({addiu(V0, ZERO, 1), rtype(0x34, A0, A0, 0), JR_RA, NOP});
    const u32 outside = h.add({lui(T0, 0x0900), jr(T0), NOP});
    const u32 bad_sp = h.add({addiu(SP, SP, -8), JR_RA, NOP});
    const u32 across = h.add({addiu(SP, SP, 32), jr(A0), NOP});
    load(h.words);
    auto hex = [](u32 v) {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", v);
        return std::string(b);
    };
    EXPECT_EQ(fatal_message_of([&] { run(undefined); }),
              "image code: undefined instruction at " + hex(undefined + 4) + " (word 7000003F, ra 08000000)");
    EXPECT_EQ(fatal_message_of([&] { run(brk); }), "image code: break at " + hex(brk + 4) + " (word 0000000D, ra 08000000)");
    EXPECT_EQ(fatal_message_of([&] { run(trap); }),
              "image code: trap taken at " + hex(trap + 4) + " (word 00840034, ra 08000000)");
    EXPECT_EQ(fatal_message_of([&] { run(outside); }),
              "Jump to unknown address 09000000. This target was not found during static recompilation.");
    EXPECT_EQ(fatal_message_of([&] { run(bad_sp); }),
              "image code: the routine at " + hex(bad_sp) + " returned with sp " + hex(TEST_STACK_TOP - 8) +
                  ", not its entry sp " + hex(TEST_STACK_TOP));
    EXPECT_EQ(fatal_message_of([&] { run(across, {programs_fn_twice}); }),
              "image code: jump to " + hex(programs_fn_twice) + " with sp " + hex(TEST_STACK_TOP + 32) + " above the entry sp " +
                  hex(TEST_STACK_TOP) + " of its activation (a jump across host frames)");
    // ra and sp are the caller's again after each of them.
    EXPECT_EQ(ctx.sp(), TEST_STACK_TOP);
    EXPECT_EQ(ctx.ra(), GUEST_RETURN_ADDR);

    ctx.gp() = 0x1234;
    EXPECT_EQ(fatal_message_of([&] { run(programs_fn_twice); }),
              "image code: entered at " + hex(programs_fn_twice) + " with gp 00001234, not the image's gp 08C88000 (ra 08000000)");
}

// A branch in the last word of the image's code: where it goes on past that word (its delay slot,
// or the word after the slot where a likely branch not taken skips it), the run stops there as
// running past the end of the code, whatever form the skip takes.
TEST_F(ImageCode, SkipsFromTheLastWordOfTheCodeStopAtItsEnd) {
    constexpr u32 REGIMM = 1u, BLTZALL = 0x12u, BGEZALL = 0x13u;
    const struct {
        const char* what;
        u32 last;   // the last word, after addiu a0, zero, 1 and addiu t1, zero, -1
        u32 stop;   // where the run stops, from the last word
        bool link;  // the word writes ra (a branch-and-link)
    } cases[] = {
        {"beql not taken", beql(A0, ZERO, -1), 8, false},
        {"bnel not taken", bnel(A0, A0, -1), 8, false},
        {"bltzall not taken", itype(REGIMM, A0, BLTZALL, (u32)-1), 8, true},
        {"bgezall not taken", itype(REGIMM, T1, BGEZALL, (u32)-1), 8, true},
        {"bgtzl not taken", itype(0x17, ZERO, 0, (u32)-1), 8, false},
        {"beq not taken", beq(A0, ZERO, -1), 4, false},
        {"slt with beq, not taken", 0, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HandCode h;
        const u32 at = c.last != 0 ? h.add({addiu(A0, ZERO, 1), addiu(T1, ZERO, -1), c.last})
                                   : h.add({addiu(A0, ZERO, 1), rtype(0x2A, ZERO, A0, T0), beq(T0, ZERO, -2)});
        load(h.words);
        const u32 last = HAND_AT + 4u * ((u32)h.words.size() - 1u);
        ASSERT_GT(last, at);
        EXPECT_EQ(fatal_message_of([&] { run(at); }), "image code: ran past the end of the image's code at " + hex8(last + c.stop) +
                                                           " (ra " + hex8(c.link ? last + 8 : GUEST_RETURN_ADDR) + ")");
    }
}

TEST_F(ImageCode, AThrownFatalUnwindsInterpretedTranslatedInterpretedChains) {
    HandCode h;
    const u32 brk = h.add({addiu(SP, SP, -32), 0x0000000Du, JR_RA, NOP});
    load(h.words);
    // The translated routine's call back into the image breaks.
    register_double(programs_fn_host_combine, [](CpuContext& c, u32) {
        FrameMark mark;
        GuestFrame frame(c, 32);
        call_addr(c, HAND_AT);
    });
    g_combine_frame_closed = false;
    EXPECT_NE(fatal_message_of([&] { run(programs_fn_call_out, {1}); }).find("image code: break at"), std::string::npos);
    EXPECT_TRUE(g_combine_frame_closed);
    EXPECT_EQ(ctx.sp(), TEST_STACK_TOP);
    EXPECT_EQ(ctx.ra(), GUEST_RETURN_ADDR);
    (void)brk;
}

TEST_F(ImageCode, TheSettingAtZeroKeepsTheUnknownAddressFatal) {
    load();
    RuntimeSettings s = settings();
    s.run_image_code = false;
    SettingsRestore restore = settings_set_for_test(s, key_bindings());
    EXPECT_EQ(fatal_message_of([&] { run(programs_fn_twice, {1}); }),
              "Jump to unknown address " + hex8(programs_fn_twice) + ". This target was not found during static recompilation.");
    // Outside the image's code it is that fatal with the setting on too (rodata is no code).
    RuntimeSettings on = settings();
    on.run_image_code = true;
    SettingsRestore restore_on = settings_set_for_test(on, key_bindings());
    EXPECT_EQ(fatal_message_of([&] { run(programs_rodata_at); }),
              "Jump to unknown address 08C80000. This target was not found during static recompilation.");
    EXPECT_TRUE(image_code_contains(programs_fn_twice));
    EXPECT_FALSE(image_code_contains(programs_rodata_at));
    EXPECT_FALSE(image_code_contains(STUB_AREA_START));
}

TEST(ImageCodeSettings, TheTemplateTurnsItOnAndZeroTurnsItOff) {
    RuntimeSettings s = settings_defaults();
    KeyBindingTable keys{};
    EXPECT_TRUE(s.run_image_code);
    settings_parse(SETTINGS_TEMPLATE, s, keys);
    EXPECT_TRUE(s.run_image_code);
    settings_parse("[image]\nrun_image_code = 0\n", s, keys);
    EXPECT_FALSE(s.run_image_code);
}

// Image code calling a translated routine that calls the image code again, without end: past the
// bound on nested activations it is a fatal (not a host stack overflow), and every activation's
// count and registers are given back on the way out, so a shallow chain runs afterwards.
u32 g_nest_left = 0;
constexpr u32 NESTING_ROUTINE = 0x08B7E200u;
void nest_again(CpuContext& ctx, u32) {
    if (g_nest_left == 0) return;
    --g_nest_left;
    call_addr(ctx, HAND_AT);
}

TEST_F(ImageCode, ActivationsNestingPastTheirBoundAreFatal) {
    HandCode h;
    h.add({addiu(SP, SP, -8), sw(RA, 0, SP), jal(NESTING_ROUTINE), NOP, lw(RA, 0, SP), JR_RA, addiu(SP, SP, 8)});
    load(h.words);
    register_double(NESTING_ROUTINE, nest_again);
    g_nest_left = 0xFFFFFFFFu;
    char want[160];
    std::snprintf(want, sizeof want,
                  "image code: activations nest deeper than %u at %08X (ra %08X): the host stack would run out",
                  IMAGE_CODE_MAX_DEPTH, HAND_AT, HAND_AT + 16u);
    EXPECT_EQ(fatal_message_of([&] { run(HAND_AT); }), want);
    EXPECT_EQ(g_nest_left, 0xFFFFFFFFu - IMAGE_CODE_MAX_DEPTH);
    EXPECT_EQ(ctx.sp(), TEST_STACK_TOP);
    EXPECT_EQ(ctx.ra(), GUEST_RETURN_ADDR);
    g_nest_left = IMAGE_CODE_MAX_DEPTH - 1;  // the deepest chain the bound allows
    run(HAND_AT);
    EXPECT_EQ(g_nest_left, 0u);
    EXPECT_EQ(ctx.sp(), TEST_STACK_TOP);
}

// ---- Guest threads -----------------------------------------------------------------------------
// The kernel's import stubs of the harness, kept across the load of the program image (whose own
// import table is empty).
class ImageCodeThreads : public KernelFixture {
protected:
    TempDir dir;
    void load(const std::vector<u32>& hand = {}) {
        std::vector<StubEntry> stubs;
        for (u32 i = 0; i < hle_stub_count(); ++i) stubs.push_back(*hle_stub(i));
        ASSERT_EQ(program_image::load(dir.file("EBOOT.BIN"), hand), 0) << load_eboot_problem();
        hle_set_stubs(stubs.data(), (u32)stubs.size());
        hle_resolve_stubs();
    }
    void shutdown_ends_loop(const std::vector<u32>& loop);
};

u32 g_other_ran = 0;
void other_thread(CpuContext& ctx, u32) { g_other_ran = 1; }
void combine_after_delay(CpuContext& ctx, u32) {
    const u32 a = ctx.a0(), b = ctx.a1(), c = ctx.a2(), d = ctx.a3();
    sys_call(ctx, "sceKernelDelayThread", {2000});  // the other thread runs meanwhile
    ctx.a0() = a;
    call_addr(ctx, programs_fn_twice);
    ctx.v0() += (u32)((i32)a + (i32)b * (i32)c - (i32)d);
}
u32 g_result = 0, g_other_seen = 0, g_main_gp = 0;
void main_with_delay(CpuContext& ctx, u32) {
    g_main_gp = ctx.gp();
    const u32 id = create_thread(ctx, test_entry(1), 0x30);
    sys_call(ctx, "sceKernelStartThread", {id, 0, 0});
    ctx.a0() = 6;
    call_addr(ctx, programs_fn_call_out);
    g_result = ctx.v0();
    g_other_seen = g_other_ran;
}

TEST_F(ImageCodeThreads, AThreadSwitchInsideInterpretedCodeResumesThere) {
    load();
    register_double(programs_fn_host_combine, combine_after_delay);
    register_double(test_entry(1), other_thread);
    run_main(main_with_delay);
    EXPECT_EQ(g_main_gp, GP);  // the main thread starts with the image's gp
    EXPECT_EQ(g_result, (u32)interp_host::call_out(6));
    EXPECT_EQ(g_other_seen, 1u);
}

std::atomic<u32> g_spins{0};
bool g_mid_frame_closed = false;
struct MidMark {
    ~MidMark() { g_mid_frame_closed = true; }
};
// Translated, between two interpreted levels: the inner one is a polling loop with no system call.
void mid_routine(CpuContext& ctx, u32) {
    MidMark mark;
    GuestFrame frame(ctx, 16);
    g_spins.store(1);
    call_addr(ctx, HAND_AT);
}

// Runs `loop` (hand words at HAND_AT that never end by themselves) on the main thread, called
// interpreted -> mid_routine -> interpreted, and shuts the kernel down while it spins. The
// shutdown must return (the looping thread ended and joined); the bound is far above what it
// takes, so only a loop that never looks at the shutdown fails it.
void ImageCodeThreads::shutdown_ends_loop(const std::vector<u32>& loop) {
    g_spins.store(0);
    g_mid_frame_closed = false;
    load(loop);
    register_double(programs_fn_host_combine, mid_routine);
    register_double(test_entry(0), [](CpuContext& ctx, u32) {
        ctx.a0() = 1;
        call_addr(ctx, programs_fn_call_out);  // interpreted -> mid_routine -> interpreted loop
    });
    start_user_main_thread(test_entry(0));
    for (int i = 0; i < 2000 && g_spins.load() == 0; ++i) host_sleep_us(1000);
    ASSERT_EQ(g_spins.load(), 1u);
    host_sleep_us(20000);
    std::atomic<bool> done{false};
    std::thread shut([&] {
        kernel_shutdown();  // returns only once the looping thread has ended and been joined
        done.store(true);
    });
    for (int i = 0; i < 30000 && !done.load(); ++i) host_sleep_us(1000);
    if (!done.load()) {
        ADD_FAILURE() << "kernel_shutdown still waits for the looping thread after 30 s";
        std::fflush(stdout);
        std::fflush(stderr);
        host_exit(1);  // the guest thread never ends: nothing else can run in this process
    }
    shut.join();
    EXPECT_TRUE(g_mid_frame_closed);
}

TEST_F(ImageCodeThreads, AKernelShutdownEndsAPollingLoopOfImageCode) {
    // while (*(u32*)0x09000000 == 0) {}
    shutdown_ends_loop({lui(T0, 0x0900), lw(T1, 0, T0), beq(T1, ZERO, -2), NOP, JR_RA, NOP});
}

// Loops closed by a register jump, and by a register call back to their start (the call's link
// is never used).
TEST_F(ImageCodeThreads, AKernelShutdownEndsALoopClosedByJr) {
    shutdown_ends_loop({lui(T0, HAND_AT >> 16), ori(T0, T0, HAND_AT & 0xFFFFu), jr(T0), NOP});
}

TEST_F(ImageCodeThreads, AKernelShutdownEndsALoopClosedByJalr) {
    shutdown_ends_loop({lui(T0, HAND_AT >> 16), ori(T0, T0, HAND_AT & 0xFFFFu), rtype(0x09, T0, 0, RA), NOP});
}
// Recursion in image code deeper than its thread's stack holds (user_main has 256 KB, each level
// takes 32 bytes) stops at the frame that would go below the stack's base, before it writes there.
u32 g_stack_base = 0, g_stack_top = 0;
void main_recursing(CpuContext& ctx, u32) {
    g_stack_base = ctx.owner->stack_base;
    g_stack_top = ctx.owner->stack_base + ctx.owner->stack_size;
    ctx.a0() = 20000;
    ctx.a1() = DATA;
    call_addr(ctx, programs_fn_depth);
}

TEST_F(ImageCodeThreads, RecursionLeavingTheThreadsStackIsFatal) {
    load();
    wr32(DATA, 0);
    run_main(main_recursing);
    const std::string m = fatal_message.str();
    EXPECT_EQ(m.rfind("image code: sp ", 0), 0u) << m;
    EXPECT_NE(m.find(" at " + hex8(programs_fn_depth) + " leaves the stack " + hex8(g_stack_base) + "-" + hex8(g_stack_top) +
                     " of thread 'user_main' (ra "),
              std::string::npos)
        << m;
    const u32 sp = (u32)std::stoul(m.substr(15, 8), nullptr, 16);
    EXPECT_LT(sp, g_stack_base);
    EXPECT_GE(sp, g_stack_base - 32u);
}
}  // namespace
}  // namespace interpreter_test
