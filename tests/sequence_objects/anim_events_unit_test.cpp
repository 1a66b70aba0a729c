// The animation events fired through the real factory's class tables at a real model actor (and
// a path actor, which they leave alone). The model actor is started with a named model, so its
// plays land on a real instance: each play takes a key of the run's play counter and files a
// track on the instance's root layer. The animation link classes' destructors and a track's
// additive question are not built: doubles at test addresses in their image tables.
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/libcxx/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/kernel_harness.h"

namespace sequence_objects_anim_events_unit_test {
namespace {
constexpr u32 NODE = 0x09100000u, TEXT = 0x09102000u;
constexpr u32 B = cut_event::size;
constexpr u32 LINK_DELETE = test_entry(1), TRACK_ADDITIVE = test_entry(2);

class AnimEvents : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(NODE, 0, cutscene::size);
        set(NODE, cutscene::event_slot_mask, 0xFFFFFFFFu);
        put_string(image_data_stand_in(entry::sequence_event_default_name), "none");
        entry::model_actor_colour_default.set(1.0f);
        entry::scene_actor_start_coordinate.set(0.0f);
        entry::anim_event_blend_default.set(0.25f);
        entry::timed_anim_event_blend_default.set(0.5f);
        entry::model_control_event_value_default.set(3.0f);
        // A real run: scene_actor_create_hook logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("scene_actor_create_hook", [](CpuContext& c, u32) { c.v0() = 0; });
        image_table_put(entry::anim_layer_vtable, {guest_entry_address(entry::anim_layer_destroy), guest_entry_address(entry::anim_layer_delete)});
        image_table_put(entry::anim_layer_vtable + 0x20, {guest_entry_address(entry::anim_layer_advance)});
        register_double(LINK_DELETE, [](CpuContext&, u32) {});
        for (const u32 t : {u32{entry::anim_link_vtable}, u32{entry::anim_link_a_vtable}, u32{entry::anim_link_b_vtable},
                            u32{entry::anim_link_c_vtable}, u32{entry::anim_link_d_vtable}})
            image_table_put(t, {0u, LINK_DELETE});
        register_double(TRACK_ADDITIVE, [](CpuContext& c, u32) { c.v0() = 0; });
        image_table_put(entry::anim_track_vtable + 0x24, {TRACK_ADDITIVE});
        entry::anim_play_key_counter.set(100);  // where the run's play counter stands
        // The node's model table names one model and its animation table holds "walk" texts.
        const u32 models = gcall<entry::cxx_operator_new>(ctx, heap_string::record_size);
        guest_fill(models, 0, heap_string::record_size);
        put_string(TEXT + 0x100, "crate");
        heap_string_set(ctx, models, TEXT + 0x100);
        set(cutscene::pool(NODE, 0), string_pool::entries, models);
        set(cutscene::pool(NODE, 0), string_pool::count, 1u);
        set(cutscene::pool(NODE, 0), string_pool::capacity, 1u);
        table(2, 3);
    }
    // A model actor started with the node's model: it has an instance to play on.
    u32 model() {
        const u32 a = actor(2);
        set(a, mactor::model_index, 0);
        gcall<entry::model_actor_start>(ctx, a);
        EXPECT_NE(get(a, mactor::instance), 0u);
        return a;
    }
    static u32 root_of(u32 a) { return get(get(a, mactor::instance), minst::root_layer); }
    // The track filed under `key` (0: the instance's own play key), or 0.
    u32 track(u32 a, u32 key) { return gcall<entry::anim_handle_find_track>(ctx, minst::self.at(get(a, mactor::instance)), key); }
    // Whether `t` is on the root layer's list, walking from its head.
    static bool playing(u32 a, u32 t) {
        u32 at = get(root_of(a), alayer::head);
        for (int guard = 0; at != 0 && guard < 64; ++guard) {
            if (at == t) return true;
            const u32 link = get(at, aitem::next_link);
            at = link == 0 ? 0 : get(link, alink::after);
        }
        return false;
    }
    u32 actor(u32 kind) { return gcall<entry::cutscene_actor_create>(ctx, kind, 0u, NODE); }
    u32 event(u32 type, u32 target) {
        const u32 ev = gcall<entry::subclass_factory27>(ctx, type, NODE);
        set(ev, cut_event::actor, target);
        gcall_virtual(ctx, ev, 0x0C_vb, NODE);
        return ev;
    }
    void tick(u32 ev, float now) {
        set(NODE, cutscene::elapsed, now);
        gcall<entry::sequence_event_tick>(ctx, ev, NODE);
    }
    // One of the node's animation tables with `cap` entries, each holding a text.
    void table(u32 pool, u32 cap) {
        const u32 t = cutscene::pool(NODE, pool);
        const u32 entries = gcall<entry::cxx_operator_new_array>(ctx, heap_string::record_size * cap);
        guest_fill(entries, 0, heap_string::record_size * cap);
        put_string(TEXT, "walk");
        for (u32 i = 0; i < cap; ++i) heap_string_set(ctx, entries + heap_string::record_size * i, TEXT);
        set(t, string_pool::entries, entries);
        set(t, string_pool::count, cap);
        set(t, string_pool::capacity, cap);
    }
};

// The plain play keeps option 4 as it is; the blend form (bit 31) is the range play, which adds
// the looping flag 0x10000 and drops option bit 0.
TEST_F(AnimEvents, PlayChoosesTheFormAndMarksTheStart) {
    struct Case {
        const char* what;
        i32 index;
        u32 flags;
        u32 track_flags;  // of the track on the instance's play key; 0: no play
        u8 started;
    };
    const Case cases[] = {
        {"blend form, option 2", 2, 0x80000003u, 0x10009u, 0},
        {"blend form, option 4, marked", 2, 0xC0000005u, 0x30009u, 1},
        {"plain play, option 4, marked", 2, 0x40000004u, 0x20009u, 1},
        {"no animation: nothing, not even the mark", -1, 0xC0000001u, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 a = model();
        const u32 keys = entry::anim_play_key_counter.get();
        const u32 ev = event(0, a);
        set(ev, cut_event::time, 1.0f);
        gcall_virtual(ctx, ev, 0x0C_vb, NODE);
        wr32(ev + B, (u32)c.index);
        wr32(ev + B + 4, c.flags);
        tick(ev, 1.0f);
        EXPECT_EQ(get(a, mactor::started), c.started);
        if (c.track_flags == 0) {
            EXPECT_EQ(entry::anim_play_key_counter.get(), keys);
            continue;
        }
        const u32 t = track(a, 0);
        ASSERT_NE(t, 0u);
        EXPECT_EQ(get(t, aitem::key), keys);
        EXPECT_EQ(get(t, aitem::flags), c.track_flags);
        EXPECT_EQ(get(t, atrack::start_time), 1.0f) << "fired at 1 on the node's clock, the instance's clock at 0";
    }
}

TEST_F(AnimEvents, TimedPlayKeepsItsHandleForItsLength) {
    const u32 a = model();
    // Length 0: a looping play (loop byte: track flag 0x2), no handle kept.
    const u32 endless = event(3, a);
    wr32(endless + B, 1);
    wr32(endless + B + 4, 0x80000000u);
    set(endless, cut_event::time, 10.0f);
    gcall_virtual(ctx, endless, 0x0C_vb, NODE);
    const u32 first = entry::anim_play_key_counter.get();
    tick(endless, 10.0f);
    EXPECT_EQ(rd32(endless + B + 28), 0xFFFFFFFFu);
    ASSERT_NE(track(a, first), 0u);
    EXPECT_EQ(get(track(a, first), aitem::flags), 0x3u);
    EXPECT_TRUE(playing(a, track(a, first)));
    // Length 2 fired at 10: stopped on the first tick at or after 12, once.
    const u32 ev = event(3, a);
    wr32(ev + B, 1);
    wr32(ev + B + 4, 0x80000007u);
    set(ev, cut_event::time, 10.0f);
    wrf(ev + B + 24, 2.0f);
    gcall_virtual(ctx, ev, 0x0C_vb, NODE);
    tick(ev, 10.0f);
    const u32 held = rd32(ev + B + 28);
    EXPECT_EQ(held, first + 1);
    const u32 t = track(a, held);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(get(t, aitem::flags), 0x20009u) << "options 2 and 4, no loop byte";
    tick(ev, 11.5f);
    EXPECT_TRUE(playing(a, t));
    tick(ev, 12.0f);
    EXPECT_FALSE(playing(a, t));
    EXPECT_TRUE(playing(a, track(a, first))) << "the endless play goes on";
    EXPECT_EQ(rd32(ev + B + 28), 0xFFFFFFFFu);
    // The node's stop ends a held play; a start forgets one without stopping it.
    gcall_virtual(ctx, ev, 0x0C_vb, NODE);
    tick(ev, 10.0f);
    const u32 stopped = track(a, rd32(ev + B + 28));
    ASSERT_NE(stopped, 0u);
    gcall_virtual(ctx, ev, 0x10_vb, NODE);
    EXPECT_FALSE(playing(a, stopped));
    EXPECT_EQ(rd32(ev + B + 28), 0xFFFFFFFFu);
    gcall_virtual(ctx, ev, 0x0C_vb, NODE);
    tick(ev, 10.0f);
    const u32 forgotten = track(a, rd32(ev + B + 28));
    ASSERT_NE(forgotten, 0u);
    gcall_virtual(ctx, ev, 0x0C_vb, NODE);
    EXPECT_EQ(rd32(ev + B + 28), 0xFFFFFFFFu);
    EXPECT_TRUE(playing(a, forgotten)) << "the start stopped nothing";
}

// Only a model actor is played on and has its clock set (mode 2: the rate, from the event's float).
TEST_F(AnimEvents, ModelCallsReachOnlyModelActors) {
    const u32 a = model(), path = actor(1);
    const u32 clock = get(a, mactor::instance) + minst::clock;
    set(clock, mclock::rate, 1.0f);
    for (const u32 target : {path, 0u, a}) {
        SCOPED_TRACE(target == a ? "model" : target == 0 ? "none" : "path");
        const u32 keys = entry::anim_play_key_counter.get();
        const u32 timed = event(3, target);
        wr32(timed + B, 1);
        wr32(timed + B + 4, 0x80000000u);
        tick(timed, 0.0f);
        const u32 control = event(14, target);
        wr32(control + B, 7);
        wr32(control + B + 8, 2);
        tick(control, 0.0f);
        EXPECT_EQ(entry::anim_play_key_counter.get(), target == a ? keys + 1 : keys);
        EXPECT_EQ(get(clock, mclock::rate), target == a ? 3.0f : 1.0f);
    }
}

TEST_F(AnimEvents, ReleaseGivesBackOnlyEntriesInsideEachTable) {
    table(2, 3);  // names
    table(3, 6);  // paths
    const u32 ev = event(0, 0u);
    wr32(ev + B, 5);
    gcall_virtual(ctx, ev, 0x08_vb, NODE);
    EXPECT_EQ(get(cutscene::pool(NODE, 2), string_pool::count), 3u);
    EXPECT_EQ(get(cutscene::pool(NODE, 3), string_pool::count), 5u);
    const u32 path5 = get(cutscene::pool(NODE, 3), string_pool::entries) + heap_string::record_size * 5;
    EXPECT_EQ(get(path5, heap_string::data), 0u);
    EXPECT_EQ(get(path5, heap_string::size), 0u);
    EXPECT_EQ(rd32(ev + B), 0xFFFFFFFFu);
    gcall_virtual(ctx, ev, 0x08_vb, NODE);  // index -1 now: nothing more goes back
    EXPECT_EQ(get(cutscene::pool(NODE, 3), string_pool::count), 5u);
}
}  // namespace
}  // namespace sequence_objects_anim_events_unit_test
