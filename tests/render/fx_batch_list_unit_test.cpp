// Effect batch list: one batch per definition however often it syncs, removals held back until
// the last walk ends, and the draw pass's state and depth offset.
#include <gtest/gtest.h>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/sdk/entries.h"
#include "game/text/entries.h"
#include "tests/support/guest_fixture.h"

namespace render_fx_batch_list_unit_test {
namespace {

namespace {
constexpr u32 OWNER = 0x09000000u, NODES = 0x09000100u, PENDING = 0x09000800u, HOOK = 0x09000900u;
std::vector<u32> g_inits, g_hooked, g_drawn;
std::vector<i32> g_offsets;

u32 node(u32 i) { return NODES + 48 * i; }
}  // namespace

class FxBatchListTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_inits.clear();
        g_hooked.clear();
        g_drawn.clear();
        g_offsets.clear();
        // The batch constructor keeps the definition's word +28 (the node's key) at +8.
        register_double(entry::strip_batch_init, [](CpuContext& c, u32) {
            g_inits.push_back(c.a1());
            wr32(c.a0() + 4, 0);
            wr32(c.a0() + 8, rd32(c.a1() + 28));
        });
        register_double(entry::strip_batch_draw_list, [](CpuContext& c, u32) { g_drawn.push_back(c.a0()); });
        register_double(HOOK, [](CpuContext& c, u32) { g_hooked.push_back(c.a0()); });
        stand_in(entry::gelib_depth_offset, [](CpuContext& c, u32) { g_offsets.push_back((i32)c.a0()); });
        auto nothing = [](CpuContext&, u32) {};
        for (u32 e : {u32{entry::gfx_fog_disable}, u32{entry::gfx_fog_enable}, u32{entry::gfx_set_depth_test},
                      u32{entry::gfx_set_depth_write}, u32{entry::gfx_set_cull_mode}, u32{entry::gfx_set_draw_mode},
                      u32{entry::gfx_set_fragment_double}, u32{entry::gfx_set_lighting}, u32{entry::gfx_set_render_mode}})
            register_double(e, nothing);
        for (const GuestEntry* e : {&entry::matlib_matrix_mode, &entry::matlib_push, &entry::matlib_load_identity, &entry::matlib_pop})
            stand_in(*e, nothing);
        guest_fill(entry::fx_definition_set, 0, ktree::size);
        guest_fill(OWNER, 0, 16);
        guest_fill(NODES, 0, 48 * 8);
        // Three definitions: tree keys (+0) 20 (root), 10 (left), 30 (right); the batch key (+32)
        // is the definition's own word, here the same numbers.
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
    std::vector<u32> batch_keys() {
        std::vector<u32> keys;
        for (u32 b = rd32(OWNER + 4); b != 0; b = rd32(b + 4)) keys.push_back(rd32(b + 8));
        return keys;
    }
};

TEST_F(FxBatchListTest, SyncMakesOneBatchPerDefinition) {
    gcall<entry::fx_batch_list_sync>(ctx, OWNER);
    // Walked in key order, each new batch pushed at the head.
    EXPECT_EQ(batch_keys(), (std::vector<u32>{30, 20, 10}));
    EXPECT_EQ(g_inits, (std::vector<u32>{node(1) + 4, node(0) + 4, node(2) + 4}));
    gcall<entry::fx_batch_list_sync>(ctx, OWNER);
    EXPECT_EQ(batch_keys().size(), 3u);
    // A definition added later gets its batch at the next sync.
    wr32(node(3) + 32, 40);
    wr32(node(2) + 44, node(3));
    set(entry::fx_definition_set, ktree::count, 4);
    gcall<entry::fx_batch_list_sync>(ctx, OWNER);
    EXPECT_EQ(batch_keys(), (std::vector<u32>{40, 30, 20, 10}));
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
    wr32(PENDING, 30);  // removals wait by tree key
    set(s, ktree::deferred, PENDING);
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

TEST_F(FxBatchListTest, DrawRestoresTheDepthOffset) {
    gcall<entry::fx_batch_list_draw>(ctx, OWNER);
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_TRUE(g_offsets.empty());
    gcall<entry::fx_batch_list_sync>(ctx, OWNER);
    entry::depth_offset_cache.set(0);
    gcall<entry::fx_batch_list_draw>(ctx, OWNER);
    EXPECT_EQ(g_drawn, (std::vector<u32>{rd32(OWNER + 4)}));
    EXPECT_EQ(g_offsets, (std::vector<i32>{-10, 0}));
    EXPECT_EQ(entry::depth_offset_cache.get(), 0);
}

}  // namespace
}  // namespace render_fx_batch_list_unit_test
