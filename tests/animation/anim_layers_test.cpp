// Layers and tracks of a model instance: keyed creation, list order, removal and rekeying.
#include <algorithm>
#include <functional>
#include "game/resources/anim/anim_chunks.h"
#include "tests/animation/skeletal_fixture.h"

namespace animation_anim_layers_test {

namespace {
// Runs the track and layer routines on a model instance through gcall, then reads guest memory
// back to see what they did. The checks look at the same items from several sides: the linked list
// of a layer, the separate key trees for tracks and layers, and the live heap blocks. One table of
// cases covers creation, order, stopping and rekeying, with an instance constructed for each case.
// The two later tests follow nested layers until their blocks are released, and a track as it
// binds to its clip.
class AnimLayersTest : public SkeletalFixture {};

// Returns the track's address, or 0 when the start is refused. Without a link the insert stops the
// other items of the layer, so tests that build up a list pass with_link = true. A layer of 0 puts
// the track in the root layer, and the clip key passed is 0, so these tracks ask for no clip.
u32 start(CpuContext& ctx, u32 inst, u32 key, u32 prio, bool with_link, u32 flags = 1, u32 layer = 0) {
    const u32 link = with_link ? new_link(ctx) : 0u;
    return gcall<entry::anim_track_start>(ctx, inst, key, flags, prio, 0u, link, layer);
}
// Searches the track tree only, so a layer that holds the same key does not count.
bool has_track(u32 inst, u32 key) { return tree_find(inst + minst::tracks, key, WORD_NODE_LEFT, false) != 0; }
u32 root_of(u32 inst) { return get(inst, minst::root_layer); }
// Compares block start addresses. A block that was freed and then handed out again at the same
// address would count as live, so ask before anything else allocates.
bool heap_released(u32 block) {
    const std::vector<u32> live = heap_live_blocks();
    return std::find(live.begin(), live.end(), block) == live.end();
}

struct Case {
    const char* name;
    std::function<void(CpuContext&, u32 inst)> check;
};

// The cases check return values together with list order, counts and tree contents, because a
// refused call must also leave the structures as they were.
TEST_F(AnimLayersTest, TracksAndLayersAreKeyedOrderedRemovedAndRekeyed) {
    const std::vector<Case> cases = {
        {"a taken key or key 0 gives no track",
         [](CpuContext& ctx, u32 inst) {
             EXPECT_NE(start(ctx, inst, 5, 0x10, true), 0u);
             EXPECT_EQ(start(ctx, inst, 5, 0x10, true), 0u);
             EXPECT_EQ(start(ctx, inst, 0, 0x10, true), 0u);
             // One accepted start and two refused ones: the count of 1 shows that neither refusal
             // left a node in the tree.
             EXPECT_EQ(get(inst + minst::tracks, ktree::count), 1);
         }},
        {"the free-key flag moves on to the first unused key",
         [](CpuContext& ctx, u32 inst) {
             start(ctx, inst, 7, 1, true);
             start(ctx, inst, 8, 1, true);
             // Keys 7 and 8 are taken, so the request for 7 steps past both and the track gets 9.
             const u32 t = start(ctx, inst, 7, 1, true, aitem::FLAG_FREE_KEY | 1);
             ASSERT_NE(t, 0u);
             EXPECT_EQ(get(t, aitem::key), 9u);
             EXPECT_TRUE(has_track(inst, 9));
             set(inst + minst::tracks, ktree::busy_flag, 1);
             // Key 20 is unused, so only the busy flag can cause this refusal. The flag is cleared
             // again before the case ends.
             EXPECT_EQ(start(ctx, inst, 20, 1, false, aitem::FLAG_FREE_KEY), 0u) << "busy tree";
             set(inst + minst::tracks, ktree::busy_flag, 0);
         }},
        {"equal priorities put the newest at the head; extremes go to the ends",
         [](CpuContext& ctx, u32 inst) {
             // Each new track goes in front of those with an equal priority, so starting 1, 2, 3
             // reads back as 3, 2, 1.
             for (u32 k : {1u, 2u, 3u}) start(ctx, inst, k, 0x8000, true);
             EXPECT_EQ(list_keys(root_of(inst)), (std::vector<u32>{3, 2, 1}));
             start(ctx, inst, 4, 0, true);
             // Smaller priorities sit nearer the head. 0xFFFFFFFF landing at the tail also shows
             // an unsigned comparison: read as signed it would be -1 and come before the 0 of key
             // 4.
             start(ctx, inst, 5, 0xFFFFFFFFu, true);
             EXPECT_EQ(list_keys(root_of(inst)), (std::vector<u32>{4, 3, 2, 1, 5}));
             EXPECT_EQ(get(root_of(inst), alayer::count), 5);
             const u32 head = get(root_of(inst), alayer::head);
             EXPECT_EQ(get(head, aitem::prev_link), 0u);
             // An item refers to its layer by key, not by address.
             EXPECT_EQ(get(head, aitem::parent_key), ROOT_LAYER_KEY);
         }},
        {"an insert without a link stops everything else in the layer",
         [](CpuContext& ctx, u32 inst) {
             start(ctx, inst, 1, 0x10, true);
             start(ctx, inst, 2, 0x20, true);
             // Priority 0x30 would only have placed key 3 last. The missing link is what removes 1
             // and 2, from the list and from the track tree alike.
             start(ctx, inst, 3, 0x30, false);
             EXPECT_EQ(list_keys(root_of(inst)), std::vector<u32>{3});
             EXPECT_EQ(get(root_of(inst), alayer::count), 1);
             EXPECT_FALSE(has_track(inst, 1));
             EXPECT_FALSE(has_track(inst, 2));
             EXPECT_EQ(get(inst + minst::tracks, ktree::count), 1);
         }},
        {"stopping removes one item from the middle, the tail or a sub-layer",
         [](CpuContext& ctx, u32 inst) {
             // The key doubles as the priority, giving the list 1, 2, 3. Stopping 2, then 3, then
             // 1 covers the middle, the tail and the last item left.
             for (u32 k : {1u, 2u, 3u}) start(ctx, inst, k, k, true);
             EXPECT_EQ(gcall<entry::anim_stop_by_key>(ctx, inst, 2u), 1u);
             EXPECT_EQ(list_keys(root_of(inst)), (std::vector<u32>{1, 3}));
             EXPECT_EQ(gcall<entry::anim_stop_by_key>(ctx, inst, 3u), 1u);
             EXPECT_EQ(gcall<entry::anim_stop_by_key>(ctx, inst, 1u), 1u);
             // The OR is 0 only if head and tail are both 0, as an empty list requires.
             EXPECT_EQ(get(root_of(inst), alayer::head) | get(root_of(inst), alayer::tail), 0u);
             EXPECT_EQ(get(root_of(inst), alayer::count), 0);
             EXPECT_EQ(gcall<entry::anim_stop_by_key>(ctx, inst, 1u), 0u);
             EXPECT_NE(start(ctx, inst, 1, 1, true), 0u) << "the key is free again";

             // The new layer goes into the root with a link, so track 1, started just before,
             // stays beside it.
             const u32 sub = gcall<entry::anim_layer_create>(ctx, inst, 50u, 1u, 0x100u, new_link(ctx), 0u);
             ASSERT_NE(sub, 0u);
             EXPECT_EQ(get(sub, aitem::owner), inst);
             EXPECT_EQ(get(sub, aitem::vtable), entry::anim_layer_vtable);
             start(ctx, inst, 60, 1, true, 1, sub);
             EXPECT_EQ(list_keys(sub), std::vector<u32>{60});
             EXPECT_EQ(gcall<entry::anim_stop_by_key>(ctx, inst, 60u), 1u) << "found through its layer key";
             EXPECT_EQ(get(sub, alayer::count), 0);
             start(ctx, inst, 50, 1, true);  // tracks and layers have separate trees
             EXPECT_EQ(gcall<entry::anim_stop_by_key>(ctx, inst, 50u), 1u);
             EXPECT_TRUE(has_track(inst, 50)) << "the layer hides the track of the same key";
             EXPECT_EQ(list_keys(root_of(inst)), (std::vector<u32>{50, 1})) << "the sub-layer left, the newer equal priority leads";
         }},
        {"an item still linked is refused",
         [](CpuContext& ctx, u32 inst) {
             start(ctx, inst, 1, 1, true);
             const u32 t = start(ctx, inst, 2, 2, true);
             // The track is already in the root's list. The insert returns 0 and the order 1, 2
             // stays intact.
             EXPECT_EQ(gcall<entry::anim_layer_insert>(ctx, root_of(inst), t, 0u), 0u);
             EXPECT_EQ(list_keys(root_of(inst)), (std::vector<u32>{1, 2}));
         }},
        {"rekeying moves a track unless the new key is taken",
         [](CpuContext& ctx, u32 inst) {
             const u32 a = start(ctx, inst, 10, 1, true);
             start(ctx, inst, 20, 1, true);
             // Both refusals come first: 20 belongs to another track, and 11 names no track at
             // all. Neither may disturb the track under key 10.
             EXPECT_EQ(gcall<entry::anim_track_rekey>(ctx, inst, 10u, 20u), 0u);
             EXPECT_EQ(get(a, aitem::key), 10u);
             EXPECT_EQ(gcall<entry::anim_track_rekey>(ctx, inst, 11u, 30u), 0u);
             EXPECT_EQ(gcall<entry::anim_track_rekey>(ctx, inst, 10u, 5u), 1u);
             EXPECT_EQ(get(a, aitem::key), 5u);
             EXPECT_FALSE(has_track(inst, 10));
             // Finding the node under 5 with the track's address in the word at offset 4 shows
             // that the tree was reordered, not just the key field rewritten. A count of 2 rules
             // out a leftover node for key 10.
             const u32 node = tree_find(inst + minst::tracks, 5u, WORD_NODE_LEFT, false);
             ASSERT_NE(node, 0u);
             EXPECT_EQ(rd32(node + 4), a);
             EXPECT_EQ(get(inst + minst::tracks, ktree::count), 2);
         }},
    };
    run([&](CpuContext& ctx) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A new instance for each case keeps keys, lists and counts from carrying over to the
            // next one.
            const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
            gcall<entry::model_instance_construct>(ctx, inst, 0u);
            c.check(ctx, inst);
        }
    });
}

// A layer goes through its class table's deleting destructor, the image's own routine: stopping
// it (directly, or by stopping the layer above) takes its items, their links and tree nodes and
// its own, and every block it held goes back to the heap.
TEST_F(AnimLayersTest, AStoppedLayerLeavesItsTreesAndGivesBackEveryBlock) {
    run([&](CpuContext& ctx) {
        const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        gcall<entry::model_instance_construct>(ctx, inst, 0u);
        start(ctx, inst, 1, 1, true);
        // Taken after track 1 exists but before the first layer and its link are allocated, so the
        // final comparison covers exactly what the layers brought in.
        const size_t before = heap_live_blocks().size();
        const u32 outer = gcall<entry::anim_layer_create>(ctx, inst, 50u, 1u, 0x100u, new_link(ctx), 0u);
        ASSERT_NE(outer, 0u);
        // The nesting is now root, outer, inner. Tracks 60 and 61 go into inner and 62 into outer,
        // so each stop can be checked one level at a time.
        const u32 inner = gcall<entry::anim_layer_create>(ctx, inst, 51u, 1u, 0x100u, new_link(ctx), outer);
        ASSERT_NE(inner, 0u);
        for (u32 k : {60u, 61u}) ASSERT_NE(start(ctx, inst, k, k, true, 1, inner), 0u);
        ASSERT_NE(start(ctx, inst, 62, 1, true, 1, outer), 0u);
        ASSERT_EQ(list_keys(inner), (std::vector<u32>{60, 61}));
        ASSERT_GT(heap_live_blocks().size(), before);

        EXPECT_EQ(gcall<entry::anim_stop_by_key>(ctx, inst, 51u), 1u);
        EXPECT_EQ(tree_find(inst + minst::layers, 51u, WORD_NODE_LEFT, false), 0u) << "the inner layer left its tree";
        EXPECT_FALSE(has_track(inst, 60));
        EXPECT_FALSE(has_track(inst, 61));
        EXPECT_TRUE(heap_released(inner));
        // The inner layer was an item of outer too, so its removal must leave 62 alone in that
        // list.
        EXPECT_EQ(list_keys(outer), std::vector<u32>{62});

        EXPECT_EQ(gcall<entry::anim_stop_by_key>(ctx, inst, 50u), 1u);
        EXPECT_EQ(tree_find(inst + minst::layers, 50u, WORD_NODE_LEFT, false), 0u);
        EXPECT_FALSE(has_track(inst, 62));
        EXPECT_TRUE(heap_released(outer));
        EXPECT_EQ(heap_live_blocks().size(), before) << "every block of the two layers went back";
        EXPECT_EQ(list_keys(root_of(inst)), std::vector<u32>{1}) << "the root keeps its own track";
        EXPECT_TRUE(has_track(inst, 1));
    });
}

TEST_F(AnimLayersTest, ANewTrackIsStoppedAndBoundToItsClip) {
    run([&](CpuContext& ctx) {
        // Set before any track is constructed. 2.5 differs from the 1.0 that a binding writes, so
        // the range end tells a bound track from an unbound one.
        put_float(entry::model_track_phase_end_default.addr, 2.5f);
        gcall<entry::resource_context_begin>(ctx, 1u, 0u);
        GuestFrame f(ctx, 8);
        // The clip's address comes back through the frame slot f.at(0) and is read from there
        // below.
        gcall<entry::model_registry_add_clip>(ctx, entry::current_model_registry.get(), guest_text(ctx, "walk"), f.at(0));
        const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        gcall<entry::model_instance_construct>(ctx, inst, 0u);
        const u32 clip_key = gcall<entry::hash_path>(ctx, guest_text(ctx, "walk"));
        const u32 clip = rd32(f.at(0));
        set(clip, aclip::duration, 4.0f);  // the clip lasts 4 s
        put_float(entry::model_track_phase_one.addr, 1.0f);
        // Calls the routine directly because the start helper passes no clip key. The key is the
        // hash of the name the clip was registered under.
        const u32 t = gcall<entry::anim_track_start>(ctx, inst, 3u, 1u, 7u, clip_key, 0u, 0u);
        EXPECT_EQ(get(t, aitem::vtable), entry::anim_track_vtable);
        EXPECT_EQ(get(t, aitem::owner), inst);
        EXPECT_EQ(get(t, atrack::clip), clip);
        EXPECT_EQ(get(t, atrack::pending_state), -1);
        EXPECT_EQ(get(t, aitem::prev_link), 0u);
        // The binding takes the clip's length and resets the play range to the whole clip, over
        // the constructor's default end.
        EXPECT_EQ(get(t, atrack::duration), 4.0f);
        // The rate is the phase covered per second: 1.0 / 4 s = 0.25.
        EXPECT_EQ(get(t, atrack::phase_rate), 0.25f);
        EXPECT_EQ(get(t, atrack::duration_copy), 4.0f);
        EXPECT_EQ(get(t, atrack::range_start), 0.0f);
        EXPECT_EQ(get(t, atrack::range_end), 1.0f);
        EXPECT_EQ(get(t, atrack::phase_now), 0.0f);
        // A key no registry holds binds nothing: the track keeps no clip.
        const u32 lost = gcall<entry::anim_track_start>(ctx, inst, 4u, 1u, 7u, clip_key ^ 1u, 0u, 0u);
        // This start has no link either, so it stops the first track in the root layer. That track
        // must not be read from here on.
        ASSERT_NE(lost, 0u);
        EXPECT_EQ(get(lost, atrack::clip), 0u);
        // With no clip bound, the constructor's default of 2.5 is still in place.
        EXPECT_EQ(get(lost, atrack::range_end), 2.5f);
        gcall<entry::model_registry_module_shutdown>(ctx);
    });
}
}  // namespace

}  // namespace animation_anim_layers_test
