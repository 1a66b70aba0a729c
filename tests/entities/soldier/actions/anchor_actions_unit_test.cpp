// The two anchor actions on a soldier laid out as the class is and filed in the real soldier
// table, with anchors in the hint-area table and their partners in the partner table: which
// anchor states each action starts on, the animation a reachable anchor brings (one without is
// used up at once), where the hold steers the soldier in its three states (the partner's place,
// the soldier's own shifted by the partner's offset, the partner's with the transform handed
// over), and the soldier's state bit the hold puts back when it ends.
#include <gtest/gtest.h>
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/support/image_table.h"

namespace entities_anchor_actions_unit_test {
namespace {
using namespace soldier_action_test;

constexpr u32 REACH = 0x09506000u, HOLD = 0x09506200u;  // the two components
constexpr u32 ANCHOR = 0x09509000u, AVT = 0x09509400u, ANCHOR_ROOT_AT = 0x100;
constexpr u32 PARTNER = 0x0950A000u, PVT = 0x0950A400u, PARTNER_ROOT_AT = 0x100;
constexpr u32 POS = 0x0950B000u;
constexpr u32 FN_ALLOWED = FN + 0x40, FN_POS = FN + 0x50, FN_TAKE = FN + 0x60, FN_BASE = 0x0950C000u;
constexpr u32 ANCHOR_ID = 500, PARTNER_ID = 600;
constexpr Field<u32, 216> picked_anchor;   // of the soldier
constexpr Field<u32, 168> anchor_in_use;   // of the component
constexpr Field<u32, 172> partner_of;

u32 g_allowed = 1, g_prepared = 0;
Vec3 g_taken{};

void put_vec(u32 at, Vec3 v) { vec3_put(at, v); }
Vec3 reference(u32 c) { return vec3_at(c + acomp::reference_position); }

class Anchors : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        g_allowed = 1, g_prepared = 0, g_taken = Vec3{};
        slot(0x118_vb, FN_ALLOWED, [](CpuContext& c, u32) { c.v0() = g_allowed; });
        slot(0x13C_vb, FN_POS, [](CpuContext& c, u32) { c.v0() = POS; });
        slot(0xBC_vb, FN_TAKE, [](CpuContext& c, u32) {
            g_taken = vec3_at(c.a1());
            c.v0() = 0;
        });
        put_vec(POS, Vec3{10.0f, 0.0f, 10.0f});
        // The anchors' and partners' tables as the hint areas keep them.
        id_table_init(ctx, entry::hint_area_objects, 2);
        id_table_init(ctx, entry::anchor_partner_table, 2);
        // The two classes' tables: the inherited queries (image entries not known) answer 0;
        // the hold's preparation slot counts its calls.
        register_double(FN_BASE, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_BASE + 0x10, [](CpuContext& c, u32) {
            ++g_prepared;
            c.v0() = 0;
        });
        for (const u32 table : {u32{entry::anchor_reach_action_vtable}, u32{entry::anchor_hold_action_vtable}}) {
            u32 words[29] = {};
            for (u32& w : words) w = FN_BASE;
            words[0x2C / 4] = FN_BASE + 0x10;
            image_table_put(table, words, 29);
        }
        guest_fill(REACH, 0, 172);
        guest_fill(HOLD, 0, 180);
        gcall<entry::anchor_reach_action_init>(ctx, REACH, SET);
        gcall<entry::anchor_hold_action_init>(ctx, HOLD, SET);
        set(SOL, picked_anchor, ANCHOR_ID);
    }
    // The picked anchor in `state`, at (1, 2, 3), with its animation key and partner id.
    void anchor(i32 state, u32 key, u32 partner_id = 999) {
        if (!filed_) {
            guest_fill(ANCHOR, 0, 0x200);
            put_word(ANCHOR, AVT);
            put_word(AVT - 16, ANCHOR_ROOT_AT);
            set(ANCHOR + ANCHOR_ROOT_AT, oroot::id, ANCHOR_ID);
            id_table_insert(ctx, entry::hint_area_objects, ANCHOR, Flavour::id_vbase);
            filed_ = true;
        }
        put_vec(ANCHOR + 4, Vec3{1.0f, 2.0f, 3.0f});
        for (u32 i = 0; i < 3; ++i) wrf(ANCHOR + 16 + 16 * i, 1.0f);
        wr32(ANCHOR + 52, partner_id);
        wr32(ANCHOR + 56, (u32)state);
        wr32(ANCHOR + 60, 999);
        wr32(ANCHOR + 72, key);
    }
    bool filed_ = false;
    // The anchor's partner at (4, 6, 8) in the partner table.
    void partner() {
        guest_fill(PARTNER, 0, 0x200);
        put_word(PARTNER, PVT);
        put_word(PVT - 12, PARTNER_ROOT_AT);
        set(PARTNER + PARTNER_ROOT_AT, oroot::id, PARTNER_ID);
        put_vec(PARTNER + 8, Vec3{4.0f, 6.0f, 8.0f});
        for (u32 i = 0; i < 3; ++i) wrf(PARTNER + 20 + 16 * i, 1.0f);
        id_table_insert(ctx, entry::anchor_partner_table, PARTNER, Flavour::shared);
    }
};

TEST_F(Anchors, TheReachStartsOnStatesZeroAndFourAndUsesUpAnAnchorWithoutAnimation) {
    EXPECT_EQ(gcall<entry::anchor_reach_can_start>(ctx, REACH), 0u) << "no anchor under the picked id";
    struct Case {
        i32 state;
        u32 key, want;
    };
    for (const Case& k : {Case{0, 0x77, 1}, Case{4, 0x77, 1}, Case{1, 0x77, 0}, Case{3, 0x77, 0}, Case{0, 0, 0}}) {
        SCOPED_TRACE(k.state);
        anchor(k.state, k.key);
        set(REACH, anchor_in_use, 999u);
        set(REACH, soldier_action::anim_key, 0u);
        EXPECT_EQ(gcall<entry::anchor_reach_can_start>(ctx, REACH), k.want);
        const bool taken = k.state == 0 || k.state == 4;
        EXPECT_EQ(get(REACH, anchor_in_use), taken ? ANCHOR_ID : 999u);
        EXPECT_EQ(get(REACH, soldier_action::anim_key), k.want ? k.key : 0u);
        if (taken) {
            const Vec3 r = reference(REACH);
            EXPECT_EQ(r.x, 1.0f);
            EXPECT_EQ(r.z, 3.0f);
        }
    }
    g_allowed = 0;
    EXPECT_EQ(gcall<entry::anchor_reach_can_start>(ctx, REACH), 0u) << "the soldier may not use anchors";
    g_allowed = 1;
    set(SOL, picked_anchor, 999u);
    EXPECT_EQ(gcall<entry::anchor_reach_can_start>(ctx, REACH), 0u) << "none picked";
}

TEST_F(Anchors, TheHoldNeedsItsPartnerAndSteersByTheAnchorsState) {
    anchor(0, 0x88, PARTNER_ID);
    partner();
    EXPECT_EQ(gcall<entry::anchor_hold_can_start>(ctx, HOLD), 0u) << "state 0 is the reach's";
    struct Case {
        i32 state;
        Vec3 want;
        u32 prepared;
    };
    // State 2 shifts the soldier's own place (10, 0, 10) by the partner's offset (3, 4, 5).
    for (const Case& k : {Case{1, {4.0f, 6.0f, 8.0f}, 0}, Case{2, {13.0f, 4.0f, 15.0f}, 0}, Case{3, {4.0f, 6.0f, 8.0f}, 1}}) {
        SCOPED_TRACE(k.state);
        wr32(ANCHOR + 56, (u32)k.state);
        g_prepared = 0;
        g_taken = Vec3{};
        ASSERT_EQ(gcall<entry::anchor_hold_can_start>(ctx, HOLD), 1u);
        EXPECT_EQ(get(HOLD, partner_of), PARTNER);
        EXPECT_EQ(get(HOLD, soldier_action::anim_key), 0x88u);
        const Vec3 r = reference(HOLD);
        EXPECT_EQ(r.x, k.want.x);
        EXPECT_EQ(r.y, k.want.y);
        EXPECT_EQ(r.z, k.want.z);
        EXPECT_EQ(g_prepared, k.prepared);
        EXPECT_EQ(g_taken.x, k.prepared ? 4.0f : 0.0f) << "state 3 hands the partner's transform over";
    }
    // A partner id that names nothing, or none at all.
    wr32(ANCHOR + 52, 601);
    EXPECT_EQ(gcall<entry::anchor_hold_can_start>(ctx, HOLD), 0u);
    EXPECT_EQ(get(HOLD, partner_of), 0u);
    wr32(ANCHOR + 52, 999);
    EXPECT_EQ(gcall<entry::anchor_hold_can_start>(ctx, HOLD), 0u);
}

TEST_F(Anchors, TheHoldPutsTheSoldiersStateBitBackWhenItEnds) {
    anchor(1, 0x88, PARTNER_ID);
    partner();
    for (const u32 bit : {0u, 1u}) {
        SCOPED_TRACE(bit);
        set(SOL, soldier::state_flags, 0x100u | bit);
        ASSERT_EQ(gcall<entry::anchor_hold_can_start>(ctx, HOLD), 1u);
        set(SOL, soldier::state_flags, 0x100u | (bit ^ 1u));  // changed while held
        gcall<entry::anchor_hold_on_finished>(ctx, HOLD);
        EXPECT_EQ(get(SOL, soldier::state_flags), 0x100u | bit);
    }
}

}  // namespace
}  // namespace entities_anchor_actions_unit_test
