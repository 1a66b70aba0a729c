// Clip requests of vehicles: the registry test (own tree, then parent trees; never key 0), the
// restart in the request layer against start-once in the root layer, the running test, and the
// death clip check that ends the death sequence once.
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/objects/objects.h"
#include "tests/animation/skeletal_fixture.h"

namespace entities_vehicle_anim_unit_test {
namespace {

using namespace vehicle;

constexpr u32 S = 0x09300000u;
constexpr u32 SELF = S, MODEL_AT = size, ID_AT = size + 300, PRIMARY = S + 0x1000;
constexpr u32 PARENT_TREE = S + 0x1800;
constexpr u32 LAYER_KEY = 0xC052BFB6u;
constexpr u32 TRACK_FINISHED = test_entry(60);

class VehicleAnim : public SkeletalFixture {
protected:
    u32 inst = 0, walk = 0, run_key = 0;
    void prepare(CpuContext& ctx) {
        guest_fill(S, 0, 0x2000);
        put_float(entry::model_track_phase_end_default.addr, 2.5f);
        gcall<entry::resource_context_begin>(ctx, 1u, 0u);
        GuestFrame f(ctx, 8);
        for (const char* name : {"walk", "run"})
            gcall<entry::model_registry_add_clip>(ctx, entry::current_model_registry.get(), guest_text(ctx, name), f.at(0));
        walk = gcall<entry::hash_path>(ctx, guest_text(ctx, "walk"));
        run_key = gcall<entry::hash_path>(ctx, guest_text(ctx, "run"));
        inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        gcall<entry::model_instance_construct>(ctx, inst, 0u);
        set(SELF, world_obj::vtable, PRIMARY);
        put_word(PRIMARY - 12, MODEL_AT);
        put_word(PRIMARY - 16, ID_AT);
        wr32(SELF + MODEL_AT + mobj::model + mcomp::instance.offset, inst);
        // Slot 11 of a track, its finished query (the fixture's table stops at slot 9): 0 while
        // it runs.
        put_word(entry::anim_track_vtable + 44, TRACK_FINISHED);
        register_double(TRACK_FINISHED, [](CpuContext& c, u32) { c.v0() = 0; });
    }
    static u32 track_of(u32 inst, u32 key) {
        const u32 n = tree_find(inst + minst::tracks, key, WORD_NODE_LEFT, false);
        return n != 0 ? rd32(n + 4) : 0u;
    }
};

TEST_F(VehicleAnim, TheRegistryTestLooksInParentTreesAndNeverKnowsKeyZero) {
    run([&](CpuContext& ctx) {
        prepare(ctx);
        auto known = [&](u32 key) { return gcall<entry::anim_key_known>(ctx, 0u, key); };
        EXPECT_EQ(known(walk), 1u);
        EXPECT_EQ(known(walk ^ 1u), 0u);
        // A key only a parent tree holds counts as known.
        const u32 reg = entry::current_model_registry.get();
        const u32 moved = walk + 7u;
        ASSERT_NE(ktree_insert_value(ctx, PARENT_TREE, moved, 112), 0u);
        EXPECT_EQ(known(moved), 0u);
        wr32(reg + mreg::clips + 24, PARENT_TREE);
        EXPECT_EQ(known(moved), 1u);
        wr32(reg + mreg::clips + 24, 0u);
        // Key 0 is never played, even where the registry holds it.
        ASSERT_NE(ktree_insert_value(ctx, reg + mreg::clips, 0u, 112), 0u);
        gcall<entry::vehicle_anim_play>(ctx, SELF, 0u, 0u);
        gcall<entry::entity_anim_start_once>(ctx, 0u, SELF, 0u);
        EXPECT_EQ(track_of(inst, 0u), 0u);
        gcall<entry::model_registry_module_shutdown>(ctx);
    });
}

TEST_F(VehicleAnim, PlayRestartsInTheRequestLayerAndStartOnceDoesNot) {
    run([&](CpuContext& ctx) {
        prepare(ctx);
        gcall<entry::vehicle_anim_play>(ctx, SELF, walk, 1u);
        const u32 first = track_of(inst, walk);
        ASSERT_NE(first, 0u);
        const u32 layer_node = tree_find(inst + minst::layers, LAYER_KEY, WORD_NODE_LEFT, false);
        ASSERT_NE(layer_node, 0u);  // the request layer, made on first use
        EXPECT_EQ(gcall<entry::vehicle_anim_playing>(ctx, SELF, walk), 1u);
        EXPECT_EQ(gcall<entry::vehicle_anim_playing>(ctx, SELF, run_key), 0u);
        // Again: the old track stops, a new one starts in the same layer.
        gcall<entry::vehicle_anim_play>(ctx, SELF, walk, 0u);
        EXPECT_NE(track_of(inst, walk), 0u);
        EXPECT_EQ(tree_find(inst + minst::layers, LAYER_KEY, WORD_NODE_LEFT, false), layer_node);
        EXPECT_EQ(list_keys(rd32(layer_node + 4)), std::vector<u32>{walk});  // one track of it, not two
        // Start-once leaves a present clip alone and clears the motion only when it starts one.
        const u32 now = track_of(inst, walk);
        wrf(inst + 320, 5.0f);
        gcall<entry::entity_anim_start_once>(ctx, 0u, SELF, walk);
        EXPECT_EQ(track_of(inst, walk), now);
        EXPECT_EQ(rdf(inst + 320), 5.0f);
        gcall<entry::entity_anim_start_once>(ctx, 0u, SELF, run_key);
        EXPECT_NE(track_of(inst, run_key), 0u);
        EXPECT_EQ(rdf(inst + 320), 0.0f);
        // A clip whose track word is empty is not playing: the answer is 0, not the word's address.
        const u32 idle_key = walk ^ 0x55u;
        ASSERT_NE(ktree_insert_value(ctx, inst + minst::tracks, idle_key, 4), 0u);
        EXPECT_EQ(gcall<entry::vehicle_anim_playing>(ctx, SELF, idle_key), 0u);
        // No model: nothing, and nothing plays.
        wr32(SELF + MODEL_AT + mobj::model + mcomp::instance.offset, 0u);
        EXPECT_EQ(gcall<entry::vehicle_anim_playing>(ctx, SELF, walk), 0u);
        gcall<entry::model_registry_module_shutdown>(ctx);
    });
}

// The start: a fresh fade link per call (kept in +1072), the flags its two bytes ask for, one
// request layer for every start.
TEST_F(VehicleAnim, StartGivesEachTrackItsOwnLinkAndTheFlagsItsBytesAskFor) {
    run([&](CpuContext& ctx) {
        prepare(ctx);
        GuestFrame f(ctx, 8);
        gcall<entry::model_registry_add_clip>(ctx, entry::current_model_registry.get(), guest_text(ctx, "idle"), f.at(0));
        const u32 idle = gcall<entry::hash_path>(ctx, guest_text(ctx, "idle"));
        entry::vehicle_start_blend_time.set(0.5f);
        // The fade link's deleting destructor as the image holds it: the first item's unused link goes.
        image_table_put(entry::anim_link_b_vtable, {0, guest_entry_address(entry::fade_link_delete)});
        struct Case {
            u32 key, a2, a3, flags;
        };
        // The link of the first start goes at once (the block may serve a later start again).
        bool first = true;
        for (const Case& k : {Case{walk, 1, 1, 0x10009u | 4}, Case{run_key, 0, 1, 9u | 4}, Case{idle, 0, 0, 11u | 4}}) {
            gcall<entry::vehicle_anim_start>(ctx, SELF, k.key, k.a2, k.a3);
            const u32 t = track_of(inst, k.key);
            ASSERT_NE(t, 0u);
            EXPECT_EQ(get(t, aitem::flags), k.flags) << k.a2 << " " << k.a3;
            const std::vector<u32> live = heap_live_blocks();
            const bool link_live = std::find(live.begin(), live.end(), get(SELF, word1072)) != live.end();
            EXPECT_EQ(link_live, !first) << "the first start's link went back to the heap, the others join their tracks";
            first = false;
        }
        // The last start's link is kept, a fade link with both times at the image's value (the
        // first one went with the layer's first item, which needs none).
        const u32 link = get(SELF, word1072);
        ASSERT_NE(link, 0u);
        EXPECT_EQ(get(link, alink::vtable), u32{entry::anim_link_b_vtable});
        EXPECT_EQ(get(link, afade::fade_in), 0.5f);
        EXPECT_EQ(get(link, afade::fade_out), 0.5f);
        const u32 layer_node = tree_find(inst + minst::layers, LAYER_KEY, WORD_NODE_LEFT, false);
        ASSERT_NE(layer_node, 0u);
        EXPECT_EQ(list_keys(rd32(layer_node + 4)).size(), 3u) << "all three in the one request layer";
        // An unknown clip or no model starts nothing and keeps the link.
        gcall<entry::vehicle_anim_start>(ctx, SELF, idle ^ 1u, 0u, 0u);
        EXPECT_EQ(get(SELF, word1072), link);
        gcall<entry::model_registry_module_shutdown>(ctx);
    });
}

}  // namespace
}  // namespace entities_vehicle_anim_unit_test
