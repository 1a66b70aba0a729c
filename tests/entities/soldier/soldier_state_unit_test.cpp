// The soldier's state accessors on a soldier laid out as the class is: the two flag tests where
// the running action may answer for the soldier, the reserve's draining (its edge at exactly
// nothing and the console's hold), the slot bytes, the weapon request and the release test.
#include <gtest/gtest.h>
#include <vector>
#include "game/entities/controllable/action_component.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameobjects/model/model_object.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/weapons/weapon_image.h"

namespace entities_soldier_state_unit_test {
namespace {
using namespace soldier_action_test;

constexpr u32 COMP = 0x09506000u, ITEMS = 0x09507000u, WEAPON = 0x09508000u;
constexpr float RELOAD_TIME = 1.25f;

class SoldierState : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        // The weapon is real, its magazine full: only a forced reload takes it into state 2,
        // which starts that state's timer.
        guest_fill(WEAPON, 0, weapon::size);
        set(WEAPON, weapon::magazine_size, 20);
        set(WEAPON, weapon::loaded, 20);
        set(WEAPON, weapon::reserve, 40);
        set(WEAPON, weapon::magazines, 2);
        set(WEAPON, weapon::state2_time, RELOAD_TIME);
        weapon_test::entry_table_put();
        guest_fill(COMP, 0, 0x100);
        guest_fill(ITEMS, 0, soldier::items::size);
        set(SOL, soldier::carried_items, ITEMS);
    }
    static u32 model() { return SOL + soldier::MODEL_AT; }
};

TEST_F(SoldierState, TheRunningActionsBitAnswersFirst) {
    struct Case {
        const char* what;
        bool action;
        u32 action_flags, own;
        u32 want_a, want_b;
    };
    constexpr u32 A = 1u << 21, B = 1u << 22, OWN_A = 1u << 6, OWN_B = 1u << 16;
    const Case cases[] = {
        {"no action, no own bits", false, 0, 0, 0, 0},
        {"no action, own bits", false, 0, OWN_A | OWN_B, 1, 1},
        {"an action without the bits: the soldier decides", true, ~(A | B), OWN_B, 0, 1},
        {"the action's bits over clear own bits", true, A | B, 0, 1, 1},
        {"one bit each way", true, A, OWN_B, 1, 1},
        {"the other bit alone", true, B, 0, 0, 1},
    };
    for (const Case& c : cases) {
        set(SET, compholder::current, c.action ? COMP : 0u);
        set(COMP, action_comp::flags, c.action_flags);
        set(SOL, soldier::state_flags, c.own);
        EXPECT_EQ(gcall<entry::soldier_action_flag_a>(ctx, SOL), c.want_a) << c.what;
        EXPECT_EQ(gcall<entry::soldier_action_flag_b>(ctx, SOL), c.want_b) << c.what;
    }
}

TEST_F(SoldierState, TheReserveLastsDownToNothingAndTheHoldStopsIt) {
    struct Step {
        bool hold;
        float take;
        u32 want;
        float left;
    };
    const Step steps[] = {
        {false, 1.5f, 1, 1.0f},   // 2.5 - 1.5
        {true, 5.0f, 1, 1.0f},    // held: nothing taken, nothing runs out
        {false, 1.0f, 1, 0.0f},   // exactly nothing left still lasts
        {false, 0.25f, 0, 0.0f},  // below nothing: clamped, runs out
        {false, 0.25f, 0, 0.0f},  // and stays out
        {true, 0.25f, 1, 0.0f},
    };
    set(SOL, soldier::regen_value, 2.5f);
    for (const Step& s : steps) {
        entry::soldier_reserve_hold.set(u8{s.hold ? u8{1} : u8{0}});
        EXPECT_EQ(gcall<entry::soldier_countdown_step>(ctx, SOL, s.take), s.want) << s.take;
        EXPECT_EQ(get(SOL, soldier::regen_value), s.left) << s.take;
    }
}

TEST_F(SoldierState, SlotBytesAndTheWeaponRequest) {
    wr8(ITEMS + 122, 5);
    EXPECT_EQ(gcall<entry::soldier_holder_index_c>(ctx, SOL), 5u);
    gcall<entry::soldier_set_last_primary_slot>(ctx, SOL, 0x1203u);
    gcall<entry::soldier_set_last_secondary_slot>(ctx, SOL, 0x0104u);
    EXPECT_EQ(rd8(SOL + 680), 3u);
    EXPECT_EQ(rd8(SOL + 681), 4u);
    const struct {
        u32 flag, weapon;
        bool reloads;
    } cases[] = {{0, WEAPON, false}, {1, 0, false}, {1, WEAPON, true}, {0x100, WEAPON, true}};
    for (const auto& c : cases) {
        set(WEAPON, weapon::state, 0);
        set(WEAPON, weapon::timer, 0.0f);
        g_item = c.weapon;
        gcall<entry::soldier_weapon_request>(ctx, SOL, c.flag);
        EXPECT_EQ(get(WEAPON, weapon::state), c.reloads ? 2 : 0) << c.flag << " " << c.weapon;
        EXPECT_EQ(get(WEAPON, weapon::timer), c.reloads ? RELOAD_TIME : 0.0f) << c.flag << " " << c.weapon;
        EXPECT_EQ(get(WEAPON, weapon::loaded), 20);
    }
}

TEST_F(SoldierState, TheReleaseTestClearsAPendingUnhideOnlyOnceTheThresholdIsReached) {
    set(model(), mobj::attach_time, 5.0f);
    set(SOL, soldier::unhide_request, u8{1});
    const u32 hide = 1u << 8;
    set(model(), mobj::flags, hide);
    set(model(), mobj::attach_id, OBJECT_ID_NONE);
    set(model(), mobj::attach_flag, u8{1});
    EXPECT_EQ(gcall<entry::soldier_release_test>(ctx, SOL, 3.0f), 1u);
    EXPECT_EQ(get(SOL, soldier::unhide_request), 1u) << "threshold above the value: nothing changes";
    EXPECT_EQ(get(model(), mobj::flags), hide);
    EXPECT_EQ(get(model(), mobj::attach_flag), 1u);
    // At exactly the threshold the world object's release runs on: the model part, attached to
    // nothing, drops its attach flag and answers 0.
    EXPECT_EQ(gcall<entry::soldier_release_test>(ctx, SOL, 5.0f), 0u);
    EXPECT_EQ(get(SOL, soldier::unhide_request), 0u);
    EXPECT_EQ(get(model(), mobj::flags) & hide, 0u) << "the model part's hide bit, not the soldier's own +80";
    EXPECT_EQ(get(model(), mobj::attach_flag), 0u);
}

}  // namespace
}  // namespace entities_soldier_state_unit_test
