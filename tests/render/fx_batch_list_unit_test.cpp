// Effect batch list: one batch per definition however often it syncs, removals held back until
// the last walk ends, and the draw pass's state and depth offset.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/strip_batches.h"
#include "game/engine/fog_settings.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/sdk/entries.h"
#include "game/sdk/gelib.h"
#include "game/text/entries.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"

namespace render_fx_batch_list_unit_test {
namespace {

namespace {
constexpr u32 OWNER = 0x09000000u, NODES = 0x09000100u, PENDING = 0x09000800u, HOOK = 0x09000900u;
constexpr u32 LIST_WORDS = 0x09100000u, MATRICES = 0x09110000u, VEC = 0x09110400u, SRC = 0x09120000u;
std::vector<u32> g_hooked;

u32 node(u32 i) { return NODES + 48 * i; }

// The depth offset the GE library holds, read the way the library uses it: a depth range asked
// for now carries it in its depth centre. Runs on a context of its own (it is asked from inside a
// system call) and takes its four words back out of the list.
CpuContext g_probe{};
i32 depth_offset_in_force() {
    g_probe = CpuContext{};
    g_probe.sp() = 0x09E00000u;
    const u32 at = entry::gelib_list_ptr.get();
    gcall<entry::gelib_depth_range>(g_probe, 0u, 0u);
    EXPECT_EQ(rd32(at + 4) >> 24, 0x47u);
    const i32 offset = f32_to_i32(u2f((rd32(at + 4) & 0xFFFFFFu) << 8));
    entry::gelib_list_ptr.set(at);
    return offset;
}
}  // namespace

class FxBatchListTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        use_real_heap();
        g_hooked.clear();
        register_double(HOOK, [](CpuContext& c, u32) { g_hooked.push_back(c.a0()); });
        guest_fill(entry::fx_definition_set, 0, ktree::size);
        guest_fill(OWNER, 0, 16);
        guest_fill(NODES, 0, 48 * 8);
        // Three definitions: tree keys (+0) 20 (root), 10 (left), 30 (right); the batch key (+32,
        // the definition's texture word) is the definition's own word, here the same numbers.
        const u32 keys[3] = {20, 10, 30};
        for (u32 i = 0; i < 3; ++i) {
            wr32(node(i), keys[i]);
            wr32(node(i) + 32, keys[i]);
        }
        wr32(node(0) + 40, node(1));
        wr32(node(0) + 44, node(2));
        set(entry::fx_definition_set, ktree::root, node(0));
        set(entry::fx_definition_set, ktree::count, 3);
    }
    std::vector<u32> batches() {
        std::vector<u32> out;
        for (u32 b = rd32(OWNER + 4); b != 0; b = rd32(b + 4)) out.push_back(b);
        return out;
    }
    std::vector<u32> batch_keys() {
        std::vector<u32> keys;
        for (u32 b : batches()) keys.push_back(rd32(b + 8));
        return keys;
    }
    // Each batch is a fresh, empty strip batch of its definition's texture, a live heap block.
    void expect_fresh_batches() {
        const std::vector<u32> live = heap_live_blocks();
        for (u32 b : batches()) {
            EXPECT_EQ(get(b, sbatch::vtable), (u32)entry::strip_batch_vtable) << b;
            EXPECT_EQ(get(b, sbatch::capacity), sbatch::CAPACITY) << b;
            EXPECT_EQ(get(b, sbatch::draw_count), 0u) << b;
            EXPECT_EQ(get(b, sbatch::write_pos), 0u) << b;
            EXPECT_NE(std::find(live.begin(), live.end(), b), live.end()) << b;
        }
    }
};

TEST_F(FxBatchListTest, SyncMakesOneBatchPerDefinition) {
    const size_t blocks_before = heap_live_blocks().size();
    gcall<entry::fx_batch_list_sync>(ctx, OWNER);
    // The walk's snapshot array went back to the heap: only the three batches stay.
    EXPECT_EQ(heap_live_blocks().size(), blocks_before + 3);
    // Walked in key order, each new batch pushed at the head.
    // Each batch took its key from its own definition (the node's word +32), in walk order.
    EXPECT_EQ(batch_keys(), (std::vector<u32>{30, 20, 10}));
    expect_fresh_batches();
    const std::vector<u32> first = batches();
    gcall<entry::fx_batch_list_sync>(ctx, OWNER);
    EXPECT_EQ(batches(), first) << "a second sync makes no batch again";
    // A definition added later gets its batch at the next sync.
    wr32(node(3) + 32, 40);
    wr32(node(2) + 44, node(3));
    set(entry::fx_definition_set, ktree::count, 4);
    gcall<entry::fx_batch_list_sync>(ctx, OWNER);
    EXPECT_EQ(batch_keys(), (std::vector<u32>{40, 30, 20, 10}));
    expect_fresh_batches();
    EXPECT_EQ(get(entry::fx_definition_set, ktree::busy_word), 0u);
    // A node count smaller than the tree never overfills the snapshot.
    guest_fill(OWNER, 0, 16);
    set(entry::fx_definition_set, ktree::count, 2);
    gcall<entry::fx_batch_list_sync>(ctx, OWNER);
    EXPECT_EQ(batch_keys(), (std::vector<u32>{20, 10}));
    // An empty set allocates nothing.
    set(entry::fx_definition_set, ktree::count, 0);
    const std::vector<u32> live = heap_live_blocks();
    const std::vector<u8> state = heap_state_bytes();
    gcall<entry::fx_batch_list_sync>(ctx, OWNER);
    EXPECT_EQ(heap_live_blocks(), live);
    EXPECT_EQ(heap_state_bytes(), state);
}

TEST_F(FxBatchListTest, RemovalWaitsForTheLastWalk) {
    const u32 s = entry::fx_definition_set;
    set(s, ktree::busy_word, 2u);
    // Removals wait by tree key, in an array of the game heap (the flush frees it).
    const u32 pending = gcall<entry::cxx_operator_new_array>(ctx, 4u);
    wr32(pending, 30);
    set(s, ktree::deferred, pending);
    set(s, ktree::deferred_count, 1);
    set(s, ktree::release_fn, HOOK);
    gcall<entry::fx_set_walk_end>(ctx, s);
    EXPECT_TRUE(g_hooked.empty());
    gcall<entry::fx_set_walk_end>(ctx, s);
    EXPECT_EQ(g_hooked, (std::vector<u32>{node(2)}));
    EXPECT_EQ(rd32(node(0) + 44), 0u);
    EXPECT_EQ(get(s, ktree::deferred), 0u);
    EXPECT_EQ(get(s, ktree::deferred_count), 0);
    gcall<entry::fx_set_walk_end>(ctx, s);  // no walk running: nothing happens
    EXPECT_EQ(get(s, ktree::busy_word), 0u);
}

TEST_F(FxBatchListTest, DrawBracketsEveryBatchWithTheEffectStateAndRestoresTheDepthOffset) {
    using render_test::disable_word;
    using render_test::enable_word;
    const u32 block = entry::render_state_block;
    guest_fill(block, 0, rsb::size);
    set(block, rsb::depth_write, u8{1});
    entry::depth_offset_cache.set(0);
    render_test::mode_case_tables_put();
    entry::render_mode_cache.set(0);
    entry::color_material_cache.set(0);
    entry::lighting_cache.set(1);
    entry::fragment_double_cache.set(1);
    // Fog on for this view: the pass turns it off around the batches and back on afterwards.
    set(entry::fog_settings, fog::on, u8{1});
    entry::view_index.set(0);
    wrf(entry::fog_settings + fog::density_of(0), 0.5f);
    // A model matrix that is not the identity, on a matrix library with room for two levels.
    gcall<entry::matlib_init>(ctx, MATRICES, 1u, 1u, 2u, 1u);
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::MODEL);
    const float shift[3] = {5.0f, 6.0f, 7.0f};
    for (u32 k = 0; k < 3; ++k) wrf(VEC + 4 * k, shift[k]);
    gcall<entry::matlib_translate>(ctx, VEC);
    gcall<entry::matlib_update>(ctx);

    // No batch: nothing is drawn, no depth offset is set; only the fog comes back on.
    open_list(LIST_WORDS);
    gcall<entry::fx_batch_list_draw>(ctx, OWNER);
    EXPECT_EQ(written(LIST_WORDS), (std::vector<GeWord>{ge_decode(enable_word(ge_state::FOG))}));
    EXPECT_EQ(depth_offset_in_force(), 0);
    EXPECT_EQ(entry::depth_offset_cache.get(), 0);

    gcall<entry::fx_batch_list_sync>(ctx, OWNER);
    const std::vector<u32> list = batches();
    ASSERT_EQ(list.size(), 3u);
    // The newest batch holds one strip of four vertices (six with its framing pair).
    for (u32 i = 0; i < 4; ++i)
        for (u32 k = 0; k < 5; ++k) wrf(SRC + 20 * i + 4 * k, static_cast<float>(i + k));
    gcall<entry::strip_batch_append>(ctx, list[0], SRC, 4u);
    ASSERT_EQ(get(list[0], sbatch::draw_count), 6u);

    // Each batch's cache writeback notes the batch and the depth offset the GE library holds then.
    static std::vector<std::pair<u32, i32>> seen;
    seen.clear();
    hle_register_name("sceKernelDcacheWritebackRange", [](CpuContext& c) {
        seen.push_back({c.a0(), depth_offset_in_force()});
        c.v0() = 0;
    });
    hle_resolve_stubs();
    const u32 stats = block + 100;
    put_words(stats, {1000, 2000});
    open_list(LIST_WORDS);
    gcall<entry::fx_batch_list_draw>(ctx, OWNER);

    // Every batch of the list is drawn, in list order, with the effects' depth offset -10; after
    // the pass the offset is 0 again.
    std::vector<std::pair<u32, i32>> want_seen;
    for (u32 b : list) want_seen.push_back({b + sbatch::vertices, -10});
    EXPECT_EQ(seen, want_seen);
    EXPECT_EQ(depth_offset_in_force(), 0);
    EXPECT_EQ(entry::depth_offset_cache.get(), 0);
    // Depth test on, depth writes off, culling 2 and draw mode 1 in the render state.
    EXPECT_EQ(get(block, rsb::depth_test), 1u);
    EXPECT_EQ(get(block, rsb::depth_write), 0u);
    EXPECT_EQ(get(block, rsb::cull_mode), 2);
    EXPECT_EQ(get(block, rsb::draw_mode), 1);
    EXPECT_EQ(entry::render_mode_cache.get(), 1);
    EXPECT_EQ(entry::lighting_cache.get(), 0);
    EXPECT_EQ(entry::fragment_double_cache.get(), 0);
    // The last batch's texture is the one bound; the triangle counts grew by each batch's draw.
    EXPECT_EQ(entry::current_texture.get(), 10);
    EXPECT_EQ(rd32(stats), 1000u + 4 - 2 - 2);
    EXPECT_EQ(rd32(stats + 4), 2000u + 4 - 2 - 2);

    std::vector<GeWord> want = {
        ge_decode(disable_word(ge_state::FOG)),
        ge_decode(enable_word(ge_state::DEPTH_TEST)), gw(0xE7, 1),  // depth test on, writes off
        ge_decode(enable_word(ge_state::CULL_FACE)), gw(0x9B, 0),   // cull mode 2
        ge_decode(disable_word(ge_state::LIGHTING)),
        gw(0x53, 1), gw(0x56, 0xFFFFFF), gw(0x57, 0xFFFFFF)};       // render mode 1
    for (u32 n = 0; n < list.size(); ++n) {
        const u32 b = list[n];
        // Textures 30, 20 and 10 have no record: each bind turns texturing off.
        want.push_back(ge_decode(disable_word(ge_state::TEXTURE_2D)));
        if (n == 0) {
            // The model matrix the batches draw with: the identity pushed over the shifted one.
            want.push_back(gw(0x3A, 0));
            for (u32 col = 0; col < 4; ++col)
                for (u32 row = 0; row < 3; ++row) want.push_back(gwf(0x3B, col == row ? 1.0f : 0.0f));
        }
        for (const GeWord& g : {gw(0x12, 387), gw(0x10, (b >> 8) & 0xF0000), gw(0x01, b + sbatch::vertices),
                                gw(0x04, 4u << 16 | (n == 0 ? 6u : 0u))})
            want.push_back(g);
    }
    want.push_back(ge_decode(enable_word(ge_state::FOG)));
    EXPECT_EQ(written(LIST_WORDS), want);
    // The pop put the shifted matrix back: it is what the next upload sends.
    open_list(LIST_WORDS);
    gcall<entry::matlib_update>(ctx);
    const std::vector<GeWord> next = written(LIST_WORDS);
    ASSERT_EQ(next.size(), 13u);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(next[10 + k], gwf(0x3B, shift[k])) << k;
}

}  // namespace
}  // namespace render_fx_batch_list_unit_test
