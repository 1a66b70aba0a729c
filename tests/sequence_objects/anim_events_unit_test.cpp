// The animation events fired through the real factory's class tables at a real model actor (and
// a path actor, which they leave alone). The model actor's handle plays, its blend play, its stop
// and its clock control are not built: doubles at their placeholders note each call.
#include <string>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/kernel_harness.h"

namespace sequence_objects_anim_events_unit_test {
namespace {
constexpr u32 NODE = 0x09100000u, TEXT = 0x09102000u;
constexpr u32 B = cut_event::size;
std::vector<std::string> g_calls;

// A play noted as "what index flags loop tTIME"; it answers handle 40.
void note(const char* what, CpuContext& c) {
    g_calls.push_back(std::string(what) + " " + std::to_string(c.a1()) + " " + std::to_string(c.a2()) + " " + std::to_string(c.a3()) + " t" +
                      std::to_string(c.getf(12)));
    c.v0() = 40;
}

class AnimEvents : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_calls.clear();
        guest_fill(NODE, 0, cutscene::size);
        set(NODE, cutscene::event_slot_mask, 0xFFFFFFFFu);
        put_string(entry::cutscene_default_literal, "none");
        entry::model_actor_colour_default.set(1.0f);
        entry::anim_event_blend_default.set(0.25f);
        entry::timed_anim_event_blend_default.set(0.5f);
        entry::model_control_event_value_default.set(3.0f);
        stand_in_placeholder("scene_actor_create_hook", [](CpuContext& c, u32) { c.v0() = 0; });
        stand_in_placeholder("model_actor_play_anim_blend", [](CpuContext& c, u32) {
            g_calls.push_back("blend " + std::to_string(c.a1()) + " " + std::to_string(c.a2()) + " t" + std::to_string(c.getf(12)) + " b" +
                              std::to_string(c.getf(15)));
        });
        stand_in_placeholder("model_actor_play_anim_handle", [](CpuContext& c, u32) { note("handle", c); });
        stand_in_placeholder("model_actor_play_anim_handle_ext", [](CpuContext& c, u32) { note("handle_ext", c); });
        stand_in_placeholder("model_actor_stop_anim", [](CpuContext& c, u32) { g_calls.push_back("stop " + std::to_string(c.a1())); });
        stand_in_placeholder("model_actor_set_instance_clock", [](CpuContext& c, u32) {
            g_calls.push_back("clock " + std::to_string(c.a1()) + " " + std::to_string(c.a2()) + " " + std::to_string(c.getf(12)));
        });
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

TEST_F(AnimEvents, PlayChoosesTheFormAndMarksTheStart) {
    struct Case {
        i32 index;
        u32 flags;
        std::vector<std::string> calls;
        u8 started;
    };
    const Case cases[] = {
        {2, 0x80000003u, {"blend 2 2 t1.000000 b0.250000"}, 0},  // the extended form drops bit 0 too
        {2, 0xC0000005u, {"blend 2 4 t1.000000 b0.250000"}, 1},
        {2, 0x40000001u, {}, 1},                          // the plain play: no instance, no play
        {-1, 0xC0000001u, {}, 0},                         // no animation: nothing, not even the mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        g_calls.clear();
        const u32 a = actor(2);
        const u32 ev = event(0, a);
        set(ev, cut_event::time, 1.0f);
        gcall_virtual(ctx, ev, 0x0C_vb, NODE);
        wr32(ev + B, (u32)c.index);
        wr32(ev + B + 4, c.flags);
        tick(ev, 1.0f);
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_EQ(get(a, mactor::started), c.started);
    }
}

TEST_F(AnimEvents, TimedPlayKeepsItsHandleForItsLength) {
    const u32 a = actor(2);
    // Length 0: a looping play, no handle kept.
    const u32 endless = event(3, a);
    wr32(endless + B, 1);
    set(endless, cut_event::time, 10.0f);
    gcall_virtual(ctx, endless, 0x0C_vb, NODE);
    tick(endless, 10.0f);
    EXPECT_EQ(rd32(endless + B + 28), 0xFFFFFFFFu);
    // Length 2 fired at 10: stopped on the first tick at or after 12, once.
    const u32 ev = event(3, a);
    wr32(ev + B, 1);
    wr32(ev + B + 4, 0x80000007u);
    set(ev, cut_event::time, 10.0f);
    wrf(ev + B + 24, 2.0f);
    gcall_virtual(ctx, ev, 0x0C_vb, NODE);
    for (const float t : {10.0f, 11.5f, 12.0f, 13.0f}) tick(ev, t);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"handle 1 1 1 t10.000000", "handle_ext 1 6 0 t10.000000", "stop 40"}));
    EXPECT_EQ(rd32(ev + B + 28), 0xFFFFFFFFu);
    // The node's stop ends a held play; a start forgets one without stopping it.
    gcall_virtual(ctx, ev, 0x0C_vb, NODE);
    tick(ev, 10.0f);
    gcall_virtual(ctx, ev, 0x10_vb, NODE);
    wr32(ev + B + 28, 41);
    gcall_virtual(ctx, ev, 0x0C_vb, NODE);
    EXPECT_EQ(rd32(ev + B + 28), 0xFFFFFFFFu);
    EXPECT_EQ(g_calls.back(), "stop 40");
    EXPECT_EQ(g_calls.size(), 5u) << "the start stopped nothing";
}

TEST_F(AnimEvents, ModelCallsReachOnlyModelActors) {
    const u32 a = actor(2), path = actor(1);
    for (const u32 target : {a, path, 0u}) {
        const u32 timed = event(3, target);
        wr32(timed + B, 1);
        tick(timed, 0.0f);
        const u32 control = event(14, target);
        wr32(control + B, 7);
        wr32(control + B + 8, 2);
        tick(control, 0.0f);
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{"handle 1 1 1 t0.000000", "clock 7 2 3.000000"}));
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
