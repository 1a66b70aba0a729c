// The carrier's action animations on a real model instance: the table lookup by the carrier's
// two indexes and the action, the weapon's own key, a running key started again, a key the
// model finds only in its parent tree, and the carrier's current action refusing. The carrier
// is a test object whose class slots answer from the test.
#include <gtest/gtest.h>
#include <algorithm>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/animation/skeletal_fixture.h"
#include "tests/support/image_table.h"

namespace weapons_weapon_actions_unit_test {
namespace {
using namespace weapon;

constexpr u32 S = 0x09780000u, W = S, C = S + 0x400, VT = S + 0x1000, OWNER = S + 0x1400, ACTION = S + 0x1500,
              ACTION_VT = S + 0x1600, TABLE = S + 0x1800, ROW = S + 0x1900, KEYS = S + 0x1A00, FN = S + 0x2000;
constexpr u32 ID_AT = 0x300, MODEL_AT = 0x200;
constexpr u32 NO_ANIM = 3507, KEY_0 = 0x4000, KEY_5 = 0x4005, OWN_KEY = 0x4100, PARENT_KEY = 0x4200;
constexpr u32 LINK_BUSY = FN + 0x400;

u32 g_table = TABLE, g_t = 1, g_u = 0, g_allow = 1;

class WeaponActions : public SkeletalFixture {
protected:
    void SetUp() override {
        SkeletalFixture::SetUp();
        guest_fill(S, 0, 0x2000);
        g_table = TABLE;
        g_t = 1;
        g_u = 0;
        g_allow = 1;
        // The fade link the weapon gives each track: its deleting destructor as the image holds
        // it; its busy query (routine not known) answers not busy.
        register_double(LINK_BUSY, [](CpuContext& c, u32) { c.v0() = 0; });
        image_table_put(entry::anim_link_a_vtable, {0, guest_entry_address(entry::fade_link_delete), 0, LINK_BUSY});
        // The carrier's table: t 0..1, u 0, actions 0..5; (1, 0) names keys for actions 0 and 5.
        wr32(VT - 16, ID_AT);
        wr32(VT - 12, MODEL_AT);
        set(C, world_obj::vtable, VT);
        slot(328, [](CpuContext& c, u32) { c.v0() = g_table; });
        slot(376, [](CpuContext& c, u32) { c.v0() = g_t; });
        slot(380, [](CpuContext& c, u32) { c.v0() = g_u; });
        wr32(TABLE + 4 + 4 * 1, ROW);
        wr32(TABLE + 56, 2);
        wr32(TABLE + 60, 1);
        wr32(TABLE + 64, 6);
        wr32(ROW, KEYS);
        wr32(KEYS + 4 * 0, KEY_0);
        wr32(KEYS + 4 * 5, KEY_5);
        // Its current action, whose slot +68 may refuse a table animation.
        wr32(ACTION, ACTION_VT);
        wr32(ACTION_VT + 68, FN + 0x500);
        register_double(FN + 0x500, [](CpuContext& c, u32) { c.v0() = g_allow; });
        set(OWNER, compholder::current, ACTION);
        set(C, carrier_view::actions, OWNER);
        model = gcall<entry::cxx_operator_new>(ctx, minst::size);
        gcall<entry::model_instance_construct>(ctx, model, 0u);
        set(C + MODEL_AT + mobj::model, mcomp::instance, model);
        set(W, weapon::carrier, C);
        set(W, anim_key, 0x77u);
    }
    void slot(u32 off, GuestFn fn) {
        wr32(VT + off, FN + off);
        register_double(FN + off, fn);
    }
    u32 track(u32 key) const {
        const u32 n = tree_find(model + minst::tracks, key, LINKS_V4, false);
        return n != 0 ? get(n, ktnode4::value) : 0u;
    }
    bool play(u32 action) {
        ctx.setf(12, 0.25f);
        ctx.setf(13, 0.5f);
        return gcall<entry::weapon_play_action>(ctx, W, action, C) != 0;
    }
    bool known(u32 action) { return gcall<entry::weapon_action_anim_known>(ctx, W, action, C) != 0; }
    u32 model = 0;
};

TEST_F(WeaponActions, TheTableGivesTheKeyAndAnythingMissingIsNoAnimation) {
    struct Case {
        const char* what;
        u32 t, u, action;
        u32 started;  // the key that starts, 0 for none
    };
    const Case cases[] = {
        {"action 5 by the carrier's indexes", 1, 0, 5, KEY_5},
        {"action 0 never starts", 1, 0, 0, 0},
        {"an empty action entry", 1, 0, 3, 0},
        {"an action past the count", 1, 0, 6, 0},
        {"t one past the end", 2, 0, 5, 0},
        {"no row for t", 0, 0, 5, 0},
        {"u past the count", 1, 1, 5, 0},
    };
    // A track already in the root layer, so a new one is joined to the list by its link.
    ASSERT_NE(gcall<entry::anim_track_start>(ctx, model, 0x9999u, 9u, 0u, 0x9999u, new_link(ctx), 0u), 0u);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_t = k.t;
        g_u = k.u;
        const u32 before = get(W, anim_key);
        EXPECT_EQ(play(k.action), k.started != 0);
        EXPECT_EQ(get(W, anim_key), k.started != 0 ? k.started : before);
        if (k.started != 0) {
            const u32 tr = track(k.started);
            ASSERT_NE(tr, 0u);
            EXPECT_EQ(get(tr, atrack::clip_key), k.started);
            EXPECT_EQ(get(tr, atrack::pending_state), 1) << "asked to go into state 1";
            // The joint the track got in the layer's list holds the two times.
            const u32 link = get(tr, aitem::next_link) != 0 ? get(tr, aitem::next_link) : get(tr, aitem::prev_link);
            ASSERT_NE(link, 0u);
            EXPECT_EQ(get(link, afade::fade_in), 0.25f);
            EXPECT_EQ(get(link, afade::fade_out), 0.5f);
        }
        EXPECT_EQ(track(NO_ANIM), 0u) << "the missing-entry key is never started";
        EXPECT_FALSE(known(4)) << "nothing for an empty entry";
    }
    // Known: the key of a started track; action 0 is looked up like any other (entry 0).
    g_t = 1;
    g_u = 0;
    EXPECT_FALSE(gcall<entry::weapon_carrier_anim_known>(ctx, W, 0u, C));
    ASSERT_NE(gcall<entry::anim_track_start>(ctx, model, KEY_0, 9u, 0u, KEY_0, new_link(ctx), 0u), 0u);
    EXPECT_TRUE(gcall<entry::weapon_carrier_anim_known>(ctx, W, 0u, C));
    EXPECT_TRUE(known(5));
    g_t = 2;
    EXPECT_FALSE(known(5)) << "t one past the end";
    EXPECT_FALSE(gcall<entry::weapon_anim_known>(ctx, W, NO_ANIM, C));
}

TEST_F(WeaponActions, TheWeaponsOwnKeyStandsForEveryActionAndSkipsTheRefusal) {
    set(W, carrier_anim, OWN_KEY);
    EXPECT_FALSE(known(5)) << "its own key has no track yet";
    g_allow = 0;
    EXPECT_TRUE(play(0));
    EXPECT_NE(track(OWN_KEY), 0u);
    EXPECT_EQ(track(KEY_5), 0u);
    EXPECT_EQ(get(W, anim_key), OWN_KEY);
    EXPECT_TRUE(known(5));
    // Through the table, the current action's refusal holds; without a current action it does not.
    set(W, carrier_anim, 0u);
    EXPECT_FALSE(play(5));
    EXPECT_EQ(track(KEY_5), 0u);
    set(OWNER, compholder::current, 0u);
    EXPECT_TRUE(play(5));
    EXPECT_NE(track(KEY_5), 0u);
}

TEST_F(WeaponActions, ARunningKeyStartsAgainFromItsBeginning) {
    ASSERT_TRUE(play(5));
    const u32 first = track(KEY_5);
    ASSERT_NE(first, 0u);
    const size_t blocks = heap_live_blocks().size();
    ASSERT_TRUE(play(5));
    const u32 second = track(KEY_5);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(get(model + minst::tracks, ktree::count), 1) << "one track of the key";
    EXPECT_EQ(heap_live_blocks().size(), blocks) << "the old track and its record went back";
}

TEST_F(WeaponActions, AKeyOfTheParentTreeCountsAsKnownAndStarts) {
    // The model's tracks tree asks a parent tree that holds PARENT_KEY with a value.
    const u32 parent = gcall<entry::cxx_operator_new>(ctx, ktree::size);
    guest_fill(parent, 0, ktree::size);
    ASSERT_NE(gcall<entry::anim_track_start>(ctx, model, PARENT_KEY, 9u, 0u, PARENT_KEY, new_link(ctx), 0u), 0u);
    // Move the filed node over to the parent: the model's own tree is left empty.
    const u32 own = model + minst::tracks;
    set(parent, ktree::root, get(own, ktree::root));
    set(parent, ktree::count, 1);
    set(own, ktree::root, 0u);
    set(own, ktree::count, 0);
    set(own, ktree::parent, parent);
    EXPECT_TRUE(gcall<entry::weapon_anim_known>(ctx, W, PARENT_KEY, C));
    set(W, carrier_anim, PARENT_KEY);
    EXPECT_TRUE(play(1));
    EXPECT_NE(track(PARENT_KEY), 0u) << "started on the model itself";
}

TEST_F(WeaponActions, NoModelNoTableOrNoCarrierStartsNothing) {
    const size_t blocks = heap_live_blocks().size();
    g_table = 0;
    EXPECT_FALSE(play(5));
    EXPECT_FALSE(known(5));
    g_table = TABLE;
    set(C + MODEL_AT + mobj::model, mcomp::instance, 0u);
    EXPECT_FALSE(play(5));
    EXPECT_FALSE(known(5));
    set(C + MODEL_AT + mobj::model, mcomp::instance, model);
    EXPECT_FALSE(gcall<entry::weapon_play_action>(ctx, W, 5u, 0u));
    EXPECT_FALSE(gcall<entry::weapon_action_anim_known>(ctx, W, 5u, 0u));
    EXPECT_EQ(heap_live_blocks().size(), blocks);
    EXPECT_EQ(get(W, anim_key), 0x77u);
}

TEST_F(WeaponActions, ATrackThatCannotStartLeavesNoRecordBehind) {
    // A walk holds the tracks tree: no track can be filed.
    set(model + minst::tracks, ktree::busy_flag, u8{1});
    const size_t blocks = heap_live_blocks().size();
    EXPECT_FALSE(play(5));
    EXPECT_EQ(heap_live_blocks().size(), blocks) << "the parameter record was freed";
    EXPECT_EQ(get(W, anim_key), 0x77u);
}
}  // namespace
}  // namespace weapons_weapon_actions_unit_test
