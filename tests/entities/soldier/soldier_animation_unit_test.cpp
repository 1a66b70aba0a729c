// The soldier's animation playback on a real model instance: the action layer made once, the
// track and its blend link, the second copy of a busy clip (or its stop when no copy can be
// made), a start that files nothing giving its link back, the one-shot on the root layer with
// its refusals, and the soldier's resting key.
#include <gtest/gtest.h>
#include <algorithm>
#include "game/entities/controllable/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/vehicles/entries.h"
#include "tests/entities/soldier/soldier_action_fixture.h"

namespace entities_soldier_animation_unit_test {
namespace {
using namespace soldier_action_test;

constexpr u32 LAYER = 0xC052BFB6u, ALIAS = 0x5B2A4D03u;
constexpr u32 FN_TRACK_ADDITIVE = FN + 0x100, FN_LINK_BUSY = FN + 0x110;
u32 g_busy = 0;
constexpr u32 RUNNING_ACTION = 0x0950A000u;  // a component the soldier runs (its words 0)

class SoldierAnimation : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        g_busy = 0;
        // The image's class tables of tracks, layers and the two fade link classes, holding the
        // built routines; the track's additive query and the links' busy query are not built.
        register_double(FN_TRACK_ADDITIVE, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_LINK_BUSY, [](CpuContext& c, u32) { c.v0() = g_busy; });
        put_vtable(entry::anim_track_vtable, {guest_entry_address(entry::anim_track_destroy),
                                              guest_entry_address(entry::anim_track_delete), 0, 0, 0, 0, 0, 0, 0,
                                              FN_TRACK_ADDITIVE});
        put_vtable(entry::anim_layer_vtable, {guest_entry_address(entry::anim_layer_destroy),
                                              guest_entry_address(entry::anim_layer_delete), 0, 0, 0, 0, 0, 0, 0,
                                              guest_entry_address(entry::anim_layer_is_additive)});
        for (const u32 t : {u32{entry::anim_link_a_vtable}, u32{entry::anim_link_b_vtable}})
            put_vtable(t, {0, guest_entry_address(entry::fade_link_delete), 0, FN_LINK_BUSY});
        entry::soldier_oneshot_blend.set(0.2f);
        model = gcall<entry::cxx_operator_new>(ctx, minst::size);
        gcall<entry::model_instance_construct>(ctx, model, 0u);
        set(SOL + soldier::model_component, mcomp::instance, model);
        set(SOL, controllable::active_sequence_key, -1);
    }
    u32 model = 0;

    void play(u32 index, u32 flags = 0x20, u32 kind = 1) {
        gcall<entry::soldier_play_animation>(ctx, SOL, index, flags, kind, 0.25f);
    }
    u32 track(u32 key) const {
        const u32 n = tree_find(model + minst::tracks, key, LINKS_V4, false);
        return n != 0 ? get(n, ktnode4::value) : 0u;
    }
    u32 layers() const { return (u32)get(model + minst::layers, ktree::count); }
    static size_t live() { return heap_live_blocks().size(); }
};

TEST_F(SoldierAnimation, PlaysOnTheActionLayerMadeOnce) {
    const u32 before = layers();
    play(1);
    const u32 a = track(KEY_A);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(layers(), before + 1);
    EXPECT_EQ(get(a, aitem::parent_key), LAYER);
    EXPECT_EQ(get(a, aitem::flags) & 0x21u, 0x21u) << "the caller's flags and the playing bit";
    EXPECT_EQ(get(a, aitem::priority), 1u);
    EXPECT_EQ(get(a, atrack::clip_key), KEY_A);
    EXPECT_EQ(get(a, atrack::pending_state), 1);
    EXPECT_EQ(get(SOL, soldier::state_number), 1u);
    for (const u32 kind : {1u, 0u}) {
        SCOPED_TRACE(kind);
        gcall<entry::anim_stop_by_key>(ctx, model, KEY_B);
        play(0, 0x20, kind);
        EXPECT_EQ(layers(), before + 1) << "found again by its key";
        ASSERT_NE(track(KEY_B), 0u);
        EXPECT_EQ(get(SOL, soldier::state_number), 0u);
        // The newer track leads the layer; its link joins it to the older one.
        const u32 link = get(a, aitem::prev_link);
        ASSERT_NE(link, 0u);
        EXPECT_EQ(get(link, alink::vtable), kind != 0 ? entry::anim_link_b_vtable : entry::anim_link_a_vtable);
    }
}

// The layer's newest track leads; the one behind it hangs from the link whose busy answer counts.
TEST_F(SoldierAnimation, ABusyClipPlaysOnUnderASecondKeyOrIsStopped) {
    auto lead_with_b = [&] {
        gcall<entry::anim_stop_by_key>(ctx, model, KEY_B);
        play(0);
    };
    play(1);
    lead_with_b();
    const u32 first = track(KEY_A);
    g_busy = 1;
    play(1);
    EXPECT_EQ(track(KEY_A + ALIAS), first) << "the running one took the second key";
    EXPECT_NE(track(KEY_A), 0u);
    EXPECT_NE(track(KEY_A), first);
    // The second key is taken now: the running track stops and a fresh one starts.
    lead_with_b();
    set(track(KEY_A), atrack::phase, 0.5f);
    play(1);
    EXPECT_EQ(track(KEY_A + ALIAS), first);
    ASSERT_NE(track(KEY_A), 0u);
    EXPECT_EQ(get(track(KEY_A), atrack::phase), 0.0f);
    // Not busy: nothing is copied or stopped, the start files nothing and its link goes back.
    lead_with_b();
    g_busy = 0;
    set(track(KEY_A), atrack::phase, 0.5f);
    const size_t blocks = live();
    set(SOL, soldier::state_number, 9u);
    play(1);
    EXPECT_EQ(live(), blocks);
    EXPECT_EQ(get(track(KEY_A), atrack::phase), 0.5f);
    EXPECT_EQ(get(SOL, soldier::state_number), 9u);
}

TEST_F(SoldierAnimation, OneShotRestartsOnTheRootLayerUnlessRefused) {
    struct Case {
        const char* what;
        float health;
        u32 part64, hold_flag;
        i32 word432;
        bool plays;
    };
    const Case cases[] = {
        {"plays", 50.0f, 0, 0, 5, true},
        {"held flag without a held sequence", 50.0f, 0, 0x100, -1, true},
        {"dead", 0.0f, 0, 0, -1, false},
        {"an action runs", 50.0f, 1, 0, -1, false},
        {"a held sequence", 50.0f, 0, 0x100, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gcall<entry::anim_stop_by_key>(ctx, model, KEY_A);
        play(1);
        set(track(KEY_A), atrack::phase, 0.5f);
        set(SOL, soldier::health, c.health);
        set(SOL, controllable::control_flags, c.hold_flag);
        set(SOL, controllable::active_sequence_key, c.word432);
        // An action runs: the soldier's holder has a current component.
        set(SET, compholder::current, c.part64 != 0 ? RUNNING_ACTION : 0u);
        set(SOL, soldier::state_number, 9u);
        gcall<entry::soldier_play_oneshot>(ctx, SOL, 1u);
        const u32 t = track(KEY_A);
        ASSERT_NE(t, 0u);
        const u32 root = get(model, minst::root_layer);
        EXPECT_EQ(get(t, aitem::parent_key) == get(root, aitem::key), c.plays);
        EXPECT_EQ(get(t, atrack::phase) == 0.0f, c.plays) << "a fresh track from the start";
        if (c.plays) {
            EXPECT_EQ(get(t, aitem::flags), 9u);
            EXPECT_EQ(get(t, atrack::pending_state), 1);
        }
        EXPECT_EQ(get(SOL, soldier::state_number), 9u);
    }
}

// An action that does not keep the root layer's tracks strips those its track test selects when
// it enters: the action layer and a track under the action layer's key stay.
TEST_F(SoldierAnimation, ActionEnterStripsTheRootLayersOwnTracks) {
    constexpr u32 COMP = 0x09506000u, OTHER = 0x10u, CVT = 0x0950B000u, POS = 0x0950B100u;
    // The component base's enter is the real one: it takes the soldier's place and turn (its
    // slots answer them) and the action's class table says it does not follow its clip.
    vec3_put(POS, Vec3{1.0f, 2.0f, 3.0f});
    slot(controllable::vslot::position, FN + 0x300, [](CpuContext& c, u32) { c.v0() = 0x0950B100u; });
    slot(controllable::vslot::rotation, FN + 0x310, [](CpuContext& c, u32) { c.v0() = ORIENT; });
    put_word(CVT + acomp::vslot::follows_animation.bytes, FN + 0x320);
    register_double(FN + 0x320, [](CpuContext& c, u32) { c.v0() = 0; });
    for (const u8 keep : {u8{1}, u8{0}}) {
        SCOPED_TRACE(keep);
        guest_fill(COMP, 0, soldier_action::size);
        set(COMP, soldier_action::vtable, CVT);
        set(COMP, soldier_action::owner, SET);
        set(COMP, soldier_action::keep_tracks, keep);
        play(1);
        const u32 root = get(model, minst::root_layer);
        for (const u32 key : {OTHER, LAYER}) {
            const u32 link = gcall<entry::cxx_operator_new>(ctx, 36u);
            gcall<entry::anim_link_a_construct>(ctx, link, 0u, 0.0f);
            ASSERT_NE(gcall<entry::anim_track_start>(ctx, model, key, 1u, 1u, key, link, 0u), 0u);
        }
        EXPECT_EQ(gcall<entry::soldier_action_enter>(ctx, COMP, 0u), 1u);
        EXPECT_EQ(vec3_at(COMP + acomp::entered_position).z, 3.0f) << "the base's enter took the soldier's place";
        EXPECT_EQ(track(OTHER) != 0, keep != 0);
        EXPECT_NE(track(LAYER), 0u);
        EXPECT_NE(track(KEY_A), 0u) << "the action layer's own track";
        EXPECT_NE(tree_find(model + minst::layers, LAYER, LINKS_V4, false), 0u);
        EXPECT_EQ(get(root, alayer::count), keep != 0 ? 3 : 2);
        // A stop by the layer's key would take the layer: the track goes from the root layer.
        gcall<entry::anim_stop_by_key>(ctx, model, OTHER);
        gcall<entry::anim_layer_remove>(ctx, root, track(LAYER));
    }
}

TEST_F(SoldierAnimation, RestingKey) {
    struct Case {
        const char* what;
        bool table, item;
        u32 row, want;
    };
    const Case cases[] = {
        {"no table", false, true, 0, 0}, {"no item", true, false, 0, 0},
        {"row 0", true, true, 0, KEY_B}, {"an absent row", true, true, 1, 3507},
    };
    for (const Case& c : cases) {
        g_table = c.table ? TBL : 0u;
        g_item = c.item ? 0x09600000u : 0u;
        g_row = c.row;
        EXPECT_EQ(gcall<entry::soldier_default_animation_key>(ctx, SOL), c.want) << c.what;
    }
}
}  // namespace
}  // namespace entities_soldier_animation_unit_test
