// Strip batches: the framing of each strip by repeated vertices, the wrap of a full ring with the
// collapse of the strip it cuts into, one batch per texture (newest first), the refusal of a strip
// that can never fit, the chain draw with its statistics and the list draw's state bracket.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/strip_batches.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/sdk/entries.h"
#include "game/text/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace effects_strip_batches_unit_test {
namespace {

namespace {
constexpr u32 BATCH = 0x09000000u, SRC = 0x09100000u, LIST = 0x09110000u;
constexpr u32 MAT_A = 0x09120000u, MAT_B = 0x09120040u;
u32 g_list = 0;  // a list taken from the game heap
std::vector<std::string> g_calls;

using Vtx = std::array<float, 5>;  // as stored: u, v, x, y, z

// Source vertex i of strip `tag`: x = tag * 100 + i, y = 1, z = 2, u = i, v = tag.
Vtx stored(float tag, u32 i) { return {static_cast<float>(i), tag, tag * 100.0f + static_cast<float>(i), 1.0f, 2.0f}; }

void put_strip(float tag, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const Vtx s = stored(tag, i);
        const float src[5] = {s[2], s[3], s[4], s[0], s[1]};
        for (u32 k = 0; k < 5; ++k) wrf(SRC + 20 * i + 4 * k, src[k]);
    }
}

Vtx slot(u32 batch, u32 i) {
    Vtx v;
    for (u32 k = 0; k < 5; ++k) v[k] = rdf(batch + sbatch::vertices + sbatch::VERTEX_BYTES * i + 4 * k);
    return v;
}

void note(const std::string& s) { g_calls.push_back(s); }
}  // namespace

class StripBatchTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_calls.clear();
        put_vtable(entry::strip_batch_vtable, {0, entry::strip_batch_delete.addr});
        put_vtable(entry::holder_object_vtable, {0, entry::holder_object_delete.addr, entry::strip_batch_list_draw.addr});
        guest_fill(MAT_A, 0, 0x80);
        put_word(MAT_A + 28, 7);
        put_word(MAT_B + 28, 9);
        gcall<entry::strip_batch_init>(ctx, BATCH, MAT_A);
    }
    void append(float tag, u32 n) {
        put_strip(tag, n);
        gcall<entry::strip_batch_append>(ctx, BATCH, SRC, n);
    }
    u32 w() const { return get(BATCH, sbatch::write_pos); }
    u32 drawn() const { return get(BATCH, sbatch::draw_count); }
};

TEST_F(StripBatchTest, StripsAreFramedByRepeatedVerticesAndOddOnesPadded) {
    EXPECT_EQ(get(BATCH, sbatch::texture), 7);
    EXPECT_EQ(get(BATCH, sbatch::capacity), 2048u);
    append(1, 4);
    const std::vector<Vtx> first = {stored(1, 0), stored(1, 0), stored(1, 1), stored(1, 2), stored(1, 3), stored(1, 3)};
    for (u32 i = 0; i < first.size(); ++i) EXPECT_EQ(slot(BATCH, i), first[i]) << "slot " << i;
    EXPECT_EQ(w(), 6u);
    EXPECT_EQ(drawn(), 6u);
    append(2, 3);
    const std::vector<Vtx> second = {stored(2, 0), stored(2, 0), stored(2, 1), stored(2, 2), stored(2, 2), stored(2, 2)};
    for (u32 i = 0; i < second.size(); ++i) EXPECT_EQ(slot(BATCH, 6 + i), second[i]) << "slot " << 6 + i;
    EXPECT_EQ(w(), 12u);
    EXPECT_EQ(drawn(), 12u);
}

// A ring of 16: strips of 6 (slots 0-7) and 4 (8-13); a strip of 2 then wraps to slot 0 and the
// two old vertices behind it up to the first strip's closing pair become its last vertex.
TEST_F(StripBatchTest, WrapCollapsesTheRemainsOfTheCutStripAndKeepsTheHighMark) {
    set(BATCH, sbatch::capacity, 16u);
    append(1, 6);
    append(2, 4);
    ASSERT_EQ(w(), 14u);
    append(3, 2);
    EXPECT_EQ(w(), 4u);
    EXPECT_EQ(drawn(), 14u);
    EXPECT_EQ(get(BATCH, sbatch::erase_limit), 14u);
    const std::vector<Vtx> want = {stored(3, 0), stored(3, 0), stored(3, 1), stored(3, 1), stored(3, 1), stored(3, 1),
                                   stored(1, 5), stored(1, 5), stored(2, 0)};
    for (u32 i = 0; i < want.size(); ++i) EXPECT_EQ(slot(BATCH, i), want[i]) << "slot " << i;
    // The next strip continues behind the wrapped one and overwrites within the old range only.
    append(4, 2);
    EXPECT_EQ(w(), 8u);
    EXPECT_EQ(slot(BATCH, 8), stored(2, 0));
    EXPECT_EQ(drawn(), 14u);
}

TEST_F(StripBatchTest, StripsThatCanNeverFitAreRefused) {
    append(1, 4);
    for (const u32 n : {2047u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        gcall<entry::strip_batch_append>(ctx, BATCH, SRC, n);
        EXPECT_EQ(w(), 6u) << n;
        EXPECT_EQ(drawn(), 6u) << n;
        EXPECT_EQ(slot(BATCH, 0), stored(1, 0)) << n;
    }
    // A damaged capacity word cannot stretch the ring past its array.
    set(BATCH, sbatch::capacity, 0xFFFFFFFFu);
    gcall<entry::strip_batch_append>(ctx, BATCH, SRC, 2047u);
    EXPECT_EQ(w(), 6u);
    set(BATCH, sbatch::capacity, 2048u);
    // The largest strip that fits takes the whole ring.
    gcall<entry::strip_batch_append>(ctx, BATCH, SRC, 2046u);
    EXPECT_EQ(w(), 2048u);
    EXPECT_EQ(drawn(), 2048u);
}

TEST_F(StripBatchTest, SubmitKeepsOneBatchPerTextureNewestFirstAndDrawsEach) {
    g_list = gcall<entry::mem_alloc>(ctx, 8u);
    put_words(g_list, {entry::holder_object_vtable, 0});
    put_strip(1, 4);
    gcall<entry::strip_batch_submit>(ctx, g_list, SRC, 4u, 0u, MAT_A);
    gcall<entry::strip_batch_submit>(ctx, g_list, SRC, 3u, 0u, MAT_B);
    gcall<entry::strip_batch_submit>(ctx, g_list, SRC, 4u, 0u, MAT_A);
    const u32 newer = rd32(g_list + 4);
    ASSERT_NE(newer, 0u);
    const u32 older = get(newer, sbatch::next);
    ASSERT_NE(older, 0u);
    EXPECT_EQ(get(older, sbatch::next), 0u);
    EXPECT_EQ(get(newer, sbatch::texture), 9);
    EXPECT_EQ(get(older, sbatch::texture), 7);
    EXPECT_EQ(get(newer, sbatch::draw_count), 6u);
    EXPECT_EQ(get(older, sbatch::draw_count), 12u);

    std::vector<StubEntry> rows;
    add_stub(rows, "Test", "sceKernelDcacheWritebackRange");
    install_stubs(rows);
    hle_register_name("sceKernelDcacheWritebackRange", [](CpuContext& c) {
        note("writeback " + std::to_string(c.a1()) + (c.a0() == rd32(g_list + 4) + sbatch::vertices ? " head" : " tail"));
        c.v0() = 0;
    });
    hle_resolve_stubs();
    register_double(entry::gfx_bind_texture, [](CpuContext& c, u32) { note("bind " + std::to_string(c.a0())); });
    stand_in(entry::matlib_draw_array, [](CpuContext& c, u32) {
        note("draw " + std::to_string(c.a0()) + " " + std::to_string(c.a1()) + " " + std::to_string(c.a2()) + " " +
             std::to_string(c.a3()) + (c.t0() == rd32(g_list + 4) + sbatch::vertices ? " head" : " tail"));
    });
    const u32 stats = entry::render_state_block + 100;
    put_words(stats, {1000, 2000});
    gcall<entry::strip_batch_draw_list>(ctx, newer);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"bind 9", "writeback 120 head", "draw 4 387 6 0 head", "bind 7",
                                                 "writeback 240 tail", "draw 4 387 12 0 tail"}));
    EXPECT_EQ(rd32(stats), 1000u + 4 + 10);
    EXPECT_EQ(rd32(stats + 4), 2000u + 4 + 10);

    // Deleting the list through its class table frees both batches and the list itself.
    const auto blocks = heap_live_blocks();
    for (const u32 b : {older, newer, g_list}) ASSERT_NE(std::find(blocks.begin(), blocks.end(), b), blocks.end());
    gcall_virtual(ctx, g_list, 0x4_vb);
    const auto after = heap_live_blocks();
    for (const u32 b : {older, newer, g_list}) EXPECT_EQ(std::find(after.begin(), after.end(), b), after.end()) << b;
}

TEST_F(StripBatchTest, ListDrawBracketsTheChainWithItsStateAndOnlyFogWhenEmpty) {
    register_double(entry::gfx_fog_disable, [](CpuContext&, u32) { note("fog off"); });
    register_double(entry::gfx_fog_enable, [](CpuContext&, u32) { note("fog on"); });
    register_double(entry::gfx_set_depth_test, [](CpuContext& c, u32) { note("depth test " + std::to_string(c.a1())); });
    register_double(entry::gfx_set_depth_write, [](CpuContext& c, u32) { note("depth write " + std::to_string(c.a1())); });
    register_double(entry::gfx_set_cull_mode, [](CpuContext& c, u32) { note("cull " + std::to_string(c.a1())); });
    register_double(entry::gfx_set_draw_mode, [](CpuContext& c, u32) { note("draw mode " + std::to_string(c.a1())); });
    register_double(entry::gfx_set_fragment_double, [](CpuContext&, u32) { note("double"); });
    register_double(entry::gfx_set_lighting, [](CpuContext&, u32) { note("lighting"); });
    register_double(entry::gfx_set_render_mode, [](CpuContext& c, u32) { note("render mode " + std::to_string(c.a0())); });
    register_double(entry::strip_batch_draw_list, [](CpuContext& c, u32) { note(c.a0() == BATCH ? "chain" : "?"); });
    stand_in(entry::gelib_depth_offset, [](CpuContext& c, u32) { note("offset " + std::to_string((i32)c.a0())); });
    stand_in(entry::matlib_matrix_mode, [](CpuContext& c, u32) { note("mode " + std::to_string(c.a0())); });
    stand_in(entry::matlib_push, [](CpuContext&, u32) { note("push"); });
    stand_in(entry::matlib_load_identity, [](CpuContext&, u32) { note("identity"); });
    stand_in(entry::matlib_pop, [](CpuContext&, u32) { note("pop"); });
    const u32 block = entry::render_state_block;
    guest_fill(block, 0, rsb::size);
    set(block, rsb::depth_write, u8{1});
    entry::depth_offset_cache.set(0);

    put_words(LIST, {entry::holder_object_vtable, 0});
    gcall<entry::strip_batch_list_draw>(ctx, LIST);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"fog on"}));

    g_calls.clear();
    put_words(LIST, {entry::holder_object_vtable, BATCH});
    gcall_virtual(ctx, LIST, 0x8_vb);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"fog off", "offset -10", "depth test 1", "depth write 0", "cull 2",
                                                 "draw mode 4", "double", "lighting", "render mode 1", "mode 2", "push",
                                                 "identity", "chain", "pop", "offset 0", "fog on"}));
    EXPECT_EQ(entry::depth_offset_cache.get(), 0);
}

}  // namespace
}  // namespace effects_strip_batches_unit_test
