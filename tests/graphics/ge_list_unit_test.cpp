// GE system functions, the list queue and the display-list interpreter: registers and the draw
// state built from them, matrices, jumps and calls, stalls, the command budget, signal and
// finish callbacks, CLUT loads, block transfers, snapshots and the flush bookkeeping.
#include <string>
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/modules.h"
#include "runtime/core/vblank.h"
#include "runtime/shell/settings.h"
#include "tests/graphics/ge_fixture.h"

namespace graphics_ge_list_unit_test {
namespace {

namespace {
class GeListTest : public GeFixture {};

u32 call0(CpuContext& ctx, void (*fn)(CpuContext&), u32 a0 = 0, u32 a1 = 0) {
    ctx.r[R_A0] = a0;
    ctx.r[R_A1] = a1;
    fn(ctx);
    return ctx.v0();
}
}  // namespace

// Registers written by a list, the draw-state field each one feeds, and the expected value.
TEST_F(GeListTest, DrawStateFollowsTheRegisters) {
    struct Case {
        std::vector<u32> words;
        u32 field;  // word index in GeDrawState
        u32 expected;
    };
    const Case cases[] = {
        {{cmd(0x9C, 0x123456)}, 0, 0x04123450u},
        {{cmd(0x9E, 0xFFFFFF)}, 1, 0x041FFFF0u},
        {{cmd(0x9D, 0xFFFFFF)}, 2, 0x7FCu},
        {{cmd(0xD2, 7)}, 4, 3},
        {{cmd(0xD4, 5 | 7 << 10)}, 6, 7},
        {{cmd(0x9D, 512), cmd(0xD5, 0x3FF | 0x3FF << 10)}, 7, 511},
        {{cmd(0x9D, 256), cmd(0xD5, 0x3FF)}, 7, 255},
        {{cmd(0x9D, 0), cmd(0xD5, 0x300)}, 7, 511},  // stride 0 leaves the value alone
        {{cmd(0xD5, 0x3FF << 10)}, 8, 511},
        {{cmd(0xD3, 0x501)}, 10, 5},
        {{cmd(0xE7, 1)}, 13, 0},
        {{cmd(0xE7, 0)}, 13, 1},
        {{cmd(0xDB, 0x12AB06)}, 16, 0xAB},
        {{cmd(0xDB, 0x12AB06)}, 17, 0x12},
        {{cmd(0xDF, 0x321)}, 20, 2},
        {{cmd(0xDF, 0x321)}, 21, 3},
        {{cmd(0xC9, 0x010103)}, 27, 1},
        {{cmd(0xD2, 3)}, 34, 1},                    // fast write
        {{cmd(0xD2, 3), cmd(0xE9, 1)}, 34, 0},
        {{cmd(0xD2, 3), cmd(0x1F, 1)}, 34, 0},
        {{}, 37, 1},                                // depth range test on
        {{cmd(0x1C, 1)}, 37, 0},
        {{cmd(0x12, VT_THROUGH)}, 37, 0},
        {{cmd(0x1E, 1), cmd(0xA0, 0x123456), cmd(0xA8, 0x090000)}, 38, 0x09123450u},
        {{cmd(0x1E, 1), cmd(0xB8, 0x0308)}, 39, 256},
        {{cmd(0x1E, 1), cmd(0xB8, 0x0308)}, 40, 8},
        {{cmd(0x1E, 1), cmd(0xA8, 0)}, 41, 1},      // buffer width 0 becomes 1
        {{cmd(0x1E, 1), cmd(0xA8, 64), cmd(0xC3, 4)}, 46, 32},
        {{cmd(0x1E, 1), cmd(0xA8, 16), cmd(0xC3, 4)}, 47, 1},   // 64 bits: one block
        {{cmd(0x1E, 1), cmd(0xA8, 64), cmd(0xC3, 3)}, 47, 16},
        {{cmd(0x1E, 1), cmd(0xC3, 9)}, 48, 3},
        {{cmd(0x1E, 1), cmd(0xC3, 7)}, 48, 5},
        {{cmd(0x1E, 0), cmd(0xB8, 0x0308)}, 39, 0},  // untextured: texture fields untouched
        {{cmd(0x1E, 1), cmd(0xC3, 5), cmd(0xC5, 0x1FFF0D)}, 53, 3},
        {{cmd(0x1E, 1), cmd(0xC3, 5), cmd(0xC5, 0x1FFF0D)}, 54, 0xFF},
        {{cmd(0x1E, 1), cmd(0xC3, 5), cmd(0xC5, 0x1FFF0D)}, 55, 0x1F0},
        {{cmd(0x1E, 1), cmd(0xC3, 3), cmd(0xC5, 0x1FFF0D)}, 55, 0},  // not a CLUT format
        {{cmd(0xC6, 0x100)}, 51, 1},
    };
    for (const Case& c : cases) {
        ge_reset();
        for (u32 w : c.words) add(w);
        add(draw(PRIM_NONE, 0));
        ASSERT_EQ(run(), 0u);
        u32 fields[56];
        std::memcpy(fields, &ge_tables().staging, sizeof fields);
        EXPECT_EQ(fields[c.field], c.expected) << "field " << c.field << " first word " << std::hex
                                               << (c.words.empty() ? 0 : c.words[0]);
    }
    // The register file keeps whole words; the command number is reduced to 8 bits.
    add(cmd(0xC5, 0xABCDEF));
    run();
    EXPECT_EQ(call0(ctx, sceGeGetCmd, 0x1C5), 0xC5ABCDEFu);
}

TEST_F(GeListTest, MatrixDataAndIndexes) {
    add(cmd(0x3A, 10));
    add({fcmd(0x3B, 2.0f), fcmd(0x3B, 3.0f), fcmd(0x3B, 4.0f)});  // 4.0 falls past element 11
    add(cmd(0x3A, 13));
    add(fcmd(0x3B, 5.0f));                                        // dropped: index 13
    add(cmd(0x3E, 15));
    add({fcmd(0x3F, 6.0f), fcmd(0x3F, 7.0f)});
    add(cmd(0x2A, 0));
    for (int i = 0; i < 97; ++i) add(fcmd(0x2B, static_cast<float>(i + 1)));
    add(fcmd(0x2B, 500.0f));  // no new index: dropped too
    add(cmd(0x40, 0));
    add(fcmd(0x41, 8.0f));
    run();
    const GeCore& g = ge_core();
    EXPECT_EQ(g.world[10], 2.0f);
    EXPECT_EQ(g.world[11], 3.0f);
    EXPECT_EQ(g.world_index, 13u);
    EXPECT_EQ(g.proj[15], 6.0f);
    EXPECT_EQ(g.bones[0], 1.0f);
    EXPECT_EQ(g.bones[95], 96.0f);
    EXPECT_EQ(g.bone_index, 98u);
    EXPECT_EQ(g.tgen[0], 8.0f);
    for (float f : g.world) EXPECT_NE(f, 5.0f);
}

TEST_F(GeListTest, JumpsCallsReturnsBaseOffsetAndOrigin) {
    // A call through base and offset into a subroutine that sets a marker and returns; the
    // main list goes on after the call.
    add({cmd(0x10, 0x080000), cmd(0x13, 0x0100), cmd(0x0A, 0xA00000), cmd(0x13, 0), cmd(0x02, 0x111111),
         cmd(0x0C)});
    place(LIST_ADDR);
    add({cmd(0x01, 0x222222), cmd(0x0B)});
    place(0x08A10000u);  // 0x08A00000 + offset 0x10000
    enqueue(LIST_ADDR, 0);
    EXPECT_EQ(ge_core().vertex_address, 0x08232222u);  // the offset still applies inside
    EXPECT_EQ(ge_core().index_address, 0x08111111u);
    EXPECT_TRUE(ge_list(0).finished);

    // Origin: the offset becomes the origin command's own address.
    ge_reset();
    add({cmd(0x00), cmd(0x14), cmd(0x01, 0x10), cmd(0x0B), cmd(0x0C)});  // return with empty stack: ignored
    run();
    EXPECT_EQ(ge_core().vertex_address, (LIST_ADDR + 4) + 0x10);
}

TEST_F(GeListTest, ThirtyThirdNestedCallJumpsWithoutPushing) {
    // Call chain: block k (k = 0..32) at 0x08A0k000 calls block k+1, then sets index address
    // marker k and returns. Block 33 returns at once.
    for (u32 k = 0; k <= 32; ++k) {
        add({cmd(0x10, 0x080000), cmd(0x0A, 0xA00000 + (k + 1) * 0x1000),
             k == 32 ? cmd(0x01, 0x999) : cmd(0x02, 0x100 + k)});
        add(k == 0 ? cmd(0x0C) : cmd(0x0B));
        place(0x08A00000u + k * 0x1000);
    }
    add(cmd(0x0B));
    place(0x08A00000u + 33 * 0x1000);
    ASSERT_EQ(enqueue(0x08A00000u, 0), 0u);
    // Block 32's call did not push: block 33's return went to block 31's continuation, so
    // block 32's marker never ran; the last marker is block 0's.
    EXPECT_EQ(ge_core().vertex_address, 0u);
    EXPECT_EQ(ge_core().index_address, 0x08000100u);
    EXPECT_TRUE(ge_list(0).finished);
    EXPECT_EQ(ge_list(0).depth, 0);
}

TEST_F(GeListTest, QueueSlotsStallAndBudget) {
    // A list that stalls at its start runs nothing and keeps its slot.
    wr32(LIST_ADDR, cmd(0x01, 0x123));
    wr32(LIST_ADDR + 4, cmd(0x0C));
    EXPECT_EQ(enqueue(LIST_ADDR, LIST_ADDR), 0u);
    EXPECT_EQ(ge_core().vertex_address, 0u);
    EXPECT_FALSE(ge_list(0).finished);
    // Raising the stall address continues it.
    ctx.r[R_A0] = 0;
    ctx.r[R_A1] = LIST_ADDR + 4;
    sceGeListUpdateStallAddr(ctx);
    EXPECT_EQ(ctx.v0(), 0u);
    EXPECT_EQ(ge_core().vertex_address, 0x123u);
    EXPECT_FALSE(ge_list(0).finished);
    ctx.r[R_A1] = LIST_ADDR + 8;
    sceGeListUpdateStallAddr(ctx);
    EXPECT_TRUE(ge_list(0).finished);
    // Unknown ids.
    for (u32 id : {1u, 64u, 0xFFFFFFFFu}) {
        ctx.r[R_A0] = id;
        sceGeListUpdateStallAddr(ctx);
        EXPECT_EQ(ctx.v0(), 0x80000100u) << id;
    }
    // The stall comparison ignores the top four bits.
    wr32(0x08000000u, cmd(0x01, 0x456));
    EXPECT_EQ(enqueue(0x08000000u, 0x48000000u), 0u);  // slot 0 is finished: reused
    EXPECT_EQ(ge_core().vertex_address, 0x123u);
    // Sixty-four stalled lists fill the queue; the next enqueue fails and runs nothing.
    for (u32 i = 1; i < 64; ++i) EXPECT_EQ(enqueue(LIST_ADDR, LIST_ADDR), i);
    EXPECT_EQ(enqueue(LIST_ADDR + 4, 0), 0xFFFFFFFFu);
    EXPECT_FALSE(ge_list(0).finished);
    // Ending list 5 frees its slot: it is the lowest free one now.
    ctx.r[R_A0] = 5;
    ctx.r[R_A1] = LIST_ADDR + 8;
    sceGeListUpdateStallAddr(ctx);
    EXPECT_EQ(enqueue(LIST_ADDR, LIST_ADDR), 5u);

    // A list that never ends is cut after the budget and goes on from there next time.
    ge_reset();
    wr32(0x08C00000u, cmd(0x08, 0xC00000));
    add({cmd(0x10, 0x080000), cmd(0x08, 0xC00000)});
    place(LIST_ADDR);
    EXPECT_EQ(enqueue(LIST_ADDR, 0), 0u);
    EXPECT_FALSE(ge_list(0).finished);
    EXPECT_EQ(ge_list(0).pc, 0x08C00000u);
    EXPECT_EQ(ge_core().regs[0x08], cmd(0x08, 0xC00000));
}

namespace {
struct CallbackLog {
    u32 func, a0, a1, a2;
};
std::vector<CallbackLog> g_calls;
constexpr u32 SIGNAL_FN = 0x08900000u, FINISH_FN = 0x08900100u;
}  // namespace

TEST_F(GeListTest, SignalAndFinishReachTheGame) {
    g_calls.clear();
    register_double(SIGNAL_FN, +[](CpuContext& c, u32) { g_calls.push_back({SIGNAL_FN, c.r[R_A0], c.r[R_A1], c.r[R_A2]}); });
    register_double(FINISH_FN, +[](CpuContext& c, u32) { g_calls.push_back({FINISH_FN, c.r[R_A0], c.r[R_A1], c.r[R_A2]}); });
    put_words(0x08C00000u, {SIGNAL_FN, 0x51, FINISH_FN, 0x52});
    EXPECT_EQ(call0(ctx, sceGeSetCallback, 0x08C00000u), 0u);
    put_words(0x08C00010u, {0, 0, 0, 0});
    for (u32 i = 1; i < 16; ++i) EXPECT_EQ(call0(ctx, sceGeSetCallback, 0x08C00010u), i);
    EXPECT_EQ(call0(ctx, sceGeSetCallback, 0x08C00010u), 0x80000022u);
    EXPECT_EQ(call0(ctx, sceGeUnsetCallback, 99), 0u);
    EXPECT_EQ(call0(ctx, sceGeUnsetCallback, 3), 0u);
    EXPECT_EQ(call0(ctx, sceGeSetCallback, 0x08C00010u), 3u);

    // Signal behaviour 1, then a jump by signal, a call and return by signal, then finish.
    add({cmd(0x0E, 0x01ABCD), 0x00000000});            // pc after: LIST + 8
    add({cmd(0x0E, 0x110A01), 0x00002000});            // jump to 0x0A012000
    place(LIST_ADDR);
    add({cmd(0x0E, 0x120A01), 0x00003000});            // call 0x0A013000
    add({cmd(0x0F, 0x00BEEF), cmd(0x0C)});
    place(0x0A012000u);
    add({cmd(0x01, 0x777), cmd(0x0E, 0x130000), 0});  // return by signal
    place(0x0A013000u);
    EXPECT_EQ(enqueue(LIST_ADDR, 0, 0), 0u);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].func, SIGNAL_FN);
    EXPECT_EQ(g_calls[0].a0, 0xABCDu);
    EXPECT_EQ(g_calls[0].a1, 0x51u);
    EXPECT_EQ(g_calls[0].a2, LIST_ADDR + 8);
    EXPECT_EQ(g_calls[1].func, FINISH_FN);
    EXPECT_EQ(g_calls[1].a0, 0xBEEFu);
    EXPECT_EQ(g_calls[1].a1, 0x52u);
    EXPECT_EQ(g_calls[1].a2, 0u);
    EXPECT_EQ(ge_core().vertex_address, 0x777u);
    EXPECT_TRUE(ge_list(0).finished);
    EXPECT_EQ(ge_take_flush_cause(FLUSH_SIGNAL), 4u);
    EXPECT_EQ(ge_take_flush_cause(FLUSH_FINISH), 1u);

    // An unregistered callback slot or a null function calls nothing.
    g_calls.clear();
    call0(ctx, sceGeUnsetCallback, 0);
    add({cmd(0x0E, 0x01ABCD), 0, cmd(0x0F)});
    run(LIST_ADDR, 0);
    add({cmd(0x0E, 0x01ABCD), 0, cmd(0x0F)});
    run(LIST_ADDR, 1);  // slot 1 has null functions
    add({cmd(0x0E, 0x01ABCD), 0});
    run(LIST_ADDR, 77);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(GeListTest, ClutLoadsAndConversion) {
    // Raw CLUT: RGB565 words; converted on the first textured CLUT draw.
    const u32 clut = 0x08C10000u;
    for (u32 i = 0; i < 512; ++i) wr16(clut + 2 * i, static_cast<u16>(i == 1 ? 0xF800 : 0x001F));
    add({cmd(0xB0, clut & 0xFFFFFF), cmd(0xB1, (clut >> 8) & 0xFF0000), cmd(0xC4, 32)});  // 1024 bytes
    add({cmd(0x1E, 1), cmd(0xC3, 5), cmd(0xC5, 0), draw(PRIM_NONE, 0)});
    run();
    const GeDrawState& s = ge_tables().staging;
    EXPECT_EQ(s.clut[0], 0xFF0000FFu);
    EXPECT_EQ(s.clut[1], 0xFFFF0000u);
    EXPECT_EQ(s.clut[511], 0xFF0000FFu);
    // An RGBA8888 load converts only 256 entries.
    for (u32 i = 0; i < 256; ++i) wr32(clut + 4 * i, 0x11223344u);
    add({cmd(0xC4, 32), cmd(0xC5, 3), draw(PRIM_NONE, 0)});
    run();
    EXPECT_EQ(s.clut[255], 0x11223344u);
    EXPECT_EQ(s.clut[256], 0xFF0000FFu);
    // Address 0 loads nothing but still forces a new conversion; a CLUT near the end of guest
    // memory is clipped there.
    wr16(0x0FFFFFF0u, 0x07E0);
    add({cmd(0xB0, 0xFFFFF0), cmd(0xB1, 0x0F0000), cmd(0xC4, 0x3F), cmd(0xC5, 0), draw(PRIM_NONE, 0)});
    run();
    EXPECT_EQ(s.clut[0], 0xFF00FF00u);
    EXPECT_EQ(s.clut[1], 0xFF000000u);
    EXPECT_EQ(s.clut[8], ge_color16(0x3344, 0));  // past the end: the older bytes stay
    ge_core().clut_raw[0] = 0;
    ge_core().clut_raw[1] = 0;
    add({cmd(0xB0, 0), cmd(0xB1, 0), cmd(0xC4, 1), draw(PRIM_NONE, 0)});
    run();
    EXPECT_EQ(s.clut[0], 0xFF000000u);
}

TEST_F(GeListTest, BlockTransfersMoveRowsAndStayInsideMemory) {
    const u32 src = 0x08C20000u;
    for (u32 i = 0; i < 128; ++i) wr8(src + i, static_cast<u8>(i));
    // 4 x 2 pixels of 2 bytes from (1, 1) in a 16-pixel-wide source into (2, 0) of an 8-wide
    // destination.
    const u32 dst = 0x04000000u;
    add({cmd(0xB2, src & 0xFFFFFF), cmd(0xB3, ((src >> 8) & 0xFF0000) | 16), cmd(0xB4, dst & 0xFFFFFF),
         cmd(0xB5, ((dst >> 8) & 0xFF0000) | 8), cmd(0xEB, 1 | 1 << 10), cmd(0xEC, 2), cmd(0xEE, 3 | 1 << 10),
         cmd(0xEA, 0)});
    run();
    for (u32 row = 0; row < 2; ++row)
        for (u32 b = 0; b < 8; ++b) EXPECT_EQ(rd8(dst + row * 16 + 4 + b), (16 * (1 + row) + 1) * 2 + b) << row;
    EXPECT_EQ(rd8(dst + 3), 0u);
    EXPECT_EQ(ge_take_flush_cause(FLUSH_BLOCK_TRANSFER), 1u);
    // Overlapping move one pixel to the right inside the same row (32-bit pixels).
    for (u32 i = 0; i < 16; ++i) wr8(src + i, static_cast<u8>(i + 1));
    add({cmd(0xB2, src & 0xFFFFFF), cmd(0xB3, ((src >> 8) & 0xFF0000) | 4), cmd(0xB4, src & 0xFFFFFF),
         cmd(0xB5, ((src >> 8) & 0xFF0000) | 4), cmd(0xEB, 0), cmd(0xEC, 1), cmd(0xEE, 2), cmd(0xEA, 1)});
    run();
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rd8(src + 4 + i), i + 1);
    // Rows running past the end of guest memory are clipped.
    add({cmd(0xB2, 0xFFFF00), cmd(0xB3, 0x0F0000 | 1024), cmd(0xB4, 0xFFFF00), cmd(0xB5, 0x0F0000 | 1024),
         cmd(0xEB, 0), cmd(0xEC, 100), cmd(0xEE, 0x3FF | 0x3FF << 10), cmd(0xEA, 1)});
    run();
    EXPECT_TRUE(ge_list(0).finished);
}

TEST_F(GeListTest, SnapshotsAreSharedAndPoolOverflowFlushes) {
    identity_transform();
    put_positions({{0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}});
    vertices(VT_PF | VT_THROUGH);
    add(draw(PRIM_TRIANGLES, 3));
    vertices(VT_PF | VT_THROUGH);
    add(draw(PRIM_TRIANGLES, 3));
    // Texture registers change between untextured draws: no new snapshot.
    add({cmd(0xB8, 0x0404)});
    vertices(VT_PF | VT_THROUGH);
    add(draw(PRIM_TRIANGLES, 3));
    // A, B, A gives two more.
    add(cmd(0xE0, 1));
    vertices(VT_PF | VT_THROUGH);
    add(draw(PRIM_TRIANGLES, 3));
    add(cmd(0xE0, 0));
    vertices(VT_PF | VT_THROUGH);
    add(draw(PRIM_TRIANGLES, 3));
    run();
    ASSERT_EQ(job_count(), 5u);
    EXPECT_EQ(ge_tables().pool_count, 3u);
    EXPECT_EQ(job(0).state, job(1).state);
    EXPECT_EQ(job(1).state, job(2).state);
    EXPECT_NE(job(3).state, job(2).state);
    EXPECT_NE(job(4).state, job(3).state);
    EXPECT_EQ(std::memcmp(job(4).state, job(2).state, sizeof(GeDrawState)), 0);

    // With a CLUT texture the converted colours are compared too: the same registers after a
    // load of other colours make a new snapshot.
    ge_flush();
    const u32 clut = 0x08C10000u;
    wr16(clut, 0x001F);
    const std::vector<u32> clut_draw = {cmd(0x1E, 1), cmd(0xC3, 4), cmd(0xC5, 0), cmd(0xB0, clut & 0xFFFFFF),
                                        cmd(0xB1, (clut >> 8) & 0xFF0000)};
    auto textured_draw = [&](bool load) {
        for (u32 w : clut_draw) add(w);
        if (load) add(cmd(0xC4, 1));
        vertices(VT_PF | VT_THROUGH);
        add(draw(PRIM_TRIANGLES, 3));
    };
    textured_draw(true);
    textured_draw(false);
    run();
    EXPECT_EQ(ge_tables().pool_count, 1u);
    wr16(clut, 0x07E0);
    textured_draw(true);
    run();
    ASSERT_EQ(job_count(), 3u);
    EXPECT_EQ(job(0).state, job(1).state);
    EXPECT_NE(job(2).state, job(1).state);
    EXPECT_EQ(job(0).state->clut[0], 0xFF0000FFu);
    EXPECT_EQ(job(2).state->clut[0], 0xFF00FF00u);

    // 513 distinct states: the last one flushes (cause 3) and becomes pool entry 0.
    ge_flush();
    for (u32 i = 0; i < 513; ++i) {
        add(cmd(0xE0, i + 1));
        vertices(VT_PF | VT_THROUGH);
        add(draw(PRIM_TRIANGLES, 3));
    }
    run();
    EXPECT_EQ(ge_take_flush_cause(FLUSH_STATE_POOL_FULL), 1u);
    EXPECT_EQ(ge_tables().last_flush_jobs, 512u);
    EXPECT_EQ(ge_tables().pool_count, 1u);
    ASSERT_EQ(job_count(), 1u);
    EXPECT_EQ(job(0).state, &ge_tables().pool[0]);
    EXPECT_EQ(job(0).state->blend_fix_a, 513u);
}

TEST_F(GeListTest, FullJobArrayFlushesAndKeepsTheSnapshot) {
    // 8192 through-mode points fill the array; the next command's first job flushes with
    // cause 4 and the command refills from index 0 with its snapshot in pool entry 0.
    for (u32 i = 0; i < 4096; ++i) {
        wr16(VERT_ADDR + 6 * i, static_cast<u16>(i & 255));
        wr16(VERT_ADDR + 6 * i + 2, 1);
        wr16(VERT_ADDR + 6 * i + 4, 0);
    }
    add(cmd(0xE0, 1));
    vertices(VT_P16 | VT_THROUGH);
    add(draw(PRIM_POINTS, 4096));
    vertices(VT_P16 | VT_THROUGH);
    add(draw(PRIM_POINTS, 4096));
    run();
    EXPECT_EQ(ge_take_flush_cause(FLUSH_JOBS_FULL), 0u);
    EXPECT_EQ(job_count(), 8192u);
    add(cmd(0xE0, 3));
    vertices(VT_P16 | VT_THROUGH);
    add(draw(PRIM_POINTS, 20));
    run();
    EXPECT_EQ(ge_take_flush_cause(FLUSH_JOBS_FULL), 1u);
    EXPECT_EQ(ge_tables().last_flush_jobs, 8192u);
    ASSERT_EQ(job_count(), 20u);
    EXPECT_EQ(ge_tables().pool_count, 1u);
    EXPECT_EQ(job(0).state, &ge_tables().pool[0]);
    EXPECT_EQ(job(19).state->blend_fix_a, 3u);
    EXPECT_EQ(job(19).v[0].x, 19.0f);
}

TEST_F(GeListTest, TextureAndTargetBookkeepingFlushes) {
    put_positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    auto draw_to = [&](u32 fb, bool textured, u32 tex) {
        add({cmd(0x9C, fb & 0xFFFFF0), cmd(0x9D, 512), cmd(0xD2, 3), cmd(0xD5, 271 << 10 | 479), cmd(0x1E, textured),
             cmd(0xA0, tex & 0xFFFFF0), cmd(0xA8, ((tex >> 8) & 0x0F0000) | 256), cmd(0xB8, 0x0808), cmd(0xC3, 3)});
        vertices(VT_PF | VT_THROUGH);
        add(draw(PRIM_TRIANGLES, 3));
    };
    // Draw to 0x04000000, then texture from inside it: one flush before the textured draw.
    draw_to(0x000000, false, 0);
    draw_to(0x088000, true, 0x04000000u + 0x1000);
    run();
    EXPECT_EQ(ge_take_flush_cause(FLUSH_TEXTURE_OVERLAP), 1u);
    EXPECT_EQ(ge_tables().last_flush_jobs, 1u);
    EXPECT_EQ(job_count(), 1u);
    // A texture outside video memory never flushes.
    draw_to(0x000000, true, 0x08C00000u);
    run();
    EXPECT_EQ(ge_take_flush_cause(FLUSH_TEXTURE_OVERLAP), 0u);
    // A texture just past the drawn range (272 rows of 2048 bytes) does not overlap.
    ge_flush();
    draw_to(0x000000, false, 0);
    draw_to(0x000000, true, 0x04000000u + 272 * 2048);
    run();
    EXPECT_EQ(ge_take_flush_cause(FLUSH_TEXTURE_OVERLAP), 0u);
    EXPECT_EQ(ge_tables().range_count, 1u);
    EXPECT_EQ(ge_tables().ranges[0].end, 0x04000000u + 272u * 2048u);
    // Nine targets: the ninth flushes and the ranges then hold only it.
    ge_flush();
    for (u32 i = 0; i < 9; ++i) draw_to(i * 0x10000, false, 0);
    run();
    EXPECT_EQ(ge_take_flush_cause(FLUSH_TOO_MANY_TARGETS), 1u);
    EXPECT_EQ(ge_tables().range_count, 1u);
    EXPECT_EQ(ge_tables().ranges[0].start, 0x04080000u);
}

TEST_F(GeListTest, SyncCallsAndFrameFlushCountCauses) {
    // Empty queue: the causes count, the flush count and time do not change.
    EXPECT_EQ(call0(ctx, sceGeListSync, 0, 0), 0u);
    EXPECT_EQ(call0(ctx, sceGeDrawSync, 0), 0u);
    ge_frame_flush();
    int prims = -1, flushes = -1;
    ge_take_stats(&prims, &flushes);
    EXPECT_EQ(flushes, 0);
    EXPECT_EQ(ge_take_flush_time_us(), 0u);
    EXPECT_EQ(ge_take_flush_cause(FLUSH_LIST_SYNC), 1u);
    EXPECT_EQ(ge_take_flush_cause(FLUSH_DRAW_SYNC), 1u);
    EXPECT_EQ(ge_take_flush_cause(FLUSH_FRAME_END), 1u);
    EXPECT_EQ(ge_take_flush_cause(FLUSH_FRAME_END), 0u);
    EXPECT_EQ(ge_take_flush_cause(0), 0u);
    EXPECT_EQ(ge_take_flush_cause(14), 0u);
    // Two drawing commands, one flush.
    put_positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    vertices(VT_PF | VT_THROUGH);
    add({draw(PRIM_TRIANGLES, 3), draw(PRIM_NONE, 0)});
    run();
    ge_frame_flush();
    ge_take_stats(&prims, &flushes);
    EXPECT_EQ(prims, 2);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(job_count(), 0u);
    ge_take_stats(&prims, &flushes);
    EXPECT_EQ(prims, 0);
    EXPECT_EQ(flushes, 0);
}

TEST_F(GeListTest, CommandsAtTheTopOfGuestMemoryStayInside) {
    // Vertices, indices, a CLUT and the list itself at the very end of the block: every read is
    // masked and clipped, so nothing leaves guest memory (the sanitizers watch).
    const u32 top = 0x0FFFFFF0u;
    for (u32 i = 0; i < 16; ++i) wr8(top + i, static_cast<u8>(0x40 + i));
    add({cmd(0x10, 0x0F0000), cmd(0x01, 0xFFFFF4), cmd(0x02, 0xFFFFFA), cmd(0x12, VT_PF | VT_NF | VT_C8888 | VT_TCF | VT_I32),
         cmd(0x04, PRIM_TRIANGLES << 16 | 6), cmd(0x12, VT_P16 | VT_THROUGH | VT_I16), cmd(0x04, PRIM_RECTS << 16 | 4),
         cmd(0xB0, 0xFFFFF0), cmd(0xB1, 0x0F0000), cmd(0xC4, 0x3F), cmd(0x1E, 1), cmd(0xC3, 5), cmd(0xC5, 3),
         cmd(0x12, VT_P8 | VT_THROUGH), cmd(0x04, PRIM_POINTS << 16 | 3), cmd(0x08, 0xFFFFFC)});
    place(LIST_ADDR);
    wr32(0x0FFFFFFCu, cmd(0x0C));
    EXPECT_EQ(enqueue(LIST_ADDR, 0), 0u);
    EXPECT_TRUE(ge_list(0).finished);
    EXPECT_EQ(ge_stats().primitives, 3u);
}

TEST_F(GeListTest, RandomListsRunWithinBounds) {
    // Deterministic noise: random command words (drawing commands kept small) over random
    // vertex data. Whatever the words say, the run ends within its budget, without undefined
    // behaviour or out-of-block access, and every queued job points into the state pool.
    u32 seed = 0x12345678u;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (u32 i = 0; i < 0x4000; ++i) wr32(VERT_ADDR + 4 * i, next());
    static const u8 ops[] = {0x01, 0x02, 0x04, 0x04, 0x04, 0x08, 0x0A, 0x0B, 0x0E, 0x10, 0x12, 0x12, 0x13, 0x14, 0x17,
                             0x18, 0x1D, 0x1E, 0x1F, 0x2A, 0x2B, 0x2C, 0x3A, 0x3B, 0x3E, 0x3F, 0x42, 0x43, 0x47, 0x4C,
                             0x53, 0x5F, 0x63, 0x6F, 0x7B, 0x87, 0x8B, 0x9B, 0x9C, 0x9D, 0xA0, 0xA8, 0xB8, 0xC0, 0xC3,
                             0xC4, 0xC5, 0xCD, 0xCE, 0xD2, 0xD5, 0xEA, 0xEE};
    for (int round = 0; round < 4; ++round) {
        ge_reset();
        add({cmd(0x10, 0x080000), cmd(0x01, VERT_ADDR & 0xFFFFFF), cmd(0x02, VERT_ADDR & 0xFFFFFF)});
        for (int i = 0; i < 3000; ++i) {
            const u32 op = ops[next() % sizeof ops];
            u32 arg = next() & 0xFFFFFF;
            if (op == 0x04) arg = (arg & 0x70000) | (arg & 0x3F);
            if (op == 0x08 || op == 0x0A) arg = (VERT_ADDR & 0xFFFFFF) + (arg & 0xFFFC);  // into the noise
            if (op == 0xEE) arg &= 0x3F | 0x3F << 10;
            if (op == 0x01 || op == 0x02) arg = (VERT_ADDR & 0xFFFFFF) + (arg & 0xFFF0);
            if (op == 0x10) arg = 0x080000;
            add(cmd(op, arg));
        }
        run();
        const GeTables& t = ge_tables();
        for (u32 j = 0; j < t.job_count; ++j) {
            ASSERT_GE(t.jobs[j].state, t.pool);
            ASSERT_LT(t.jobs[j].state, t.pool + t.pool_count);
        }
        ge_frame_flush();
        EXPECT_EQ(ge_tables().job_count, 0u);
    }
}

}  // namespace
}  // namespace graphics_ge_list_unit_test
