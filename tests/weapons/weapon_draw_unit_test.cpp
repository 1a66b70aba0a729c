// Drawing and putting away a weapon: the animated draw (its track started on the carrier's model)
// into state 5, the quiet draw, the drawn bit, the carrier's word +200, and the holster's way out
// of states 5 and 11. The states' own entry and exit actions run for real. The carrier is a test
// object whose class slots answer from the test and note a position asked (the first thing a part
// effect's placing and a state's end sound do).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/logic/vehicles/entries.h"
#include "game/objects/objects.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/weapons/weapon_image.h"

namespace weapons_weapon_draw_unit_test {
namespace {
using namespace weapon;

constexpr u32 W = 0x09780000u, CARRIER = W + 0x400, VT = W + 0x1000, FN = W + 0x2000;
constexpr u32 TABLE = W + 0x3000, ROW = W + 0x3100, KEYS = W + 0x3200, MODEL = W + 0x3400, POS = W + 0x3800;
constexpr u32 ID_AT = 0x340, DRAW_KEY = 0x4321, ANIM = 0x4000;

std::vector<std::string> g_log;
u32 g_action = 0;  // the carrier's draw animation, 0 none

void slot(CpuContext& c, u32 e) {
    const u32 n = e - FN;
    if (n == 316) g_log.push_back("position");
    c.v0() = n == 392 ? g_action : n == 328 ? TABLE : n == 316 ? POS : 0u;
}

class WeaponDraw : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(W, 0, 0x3900);
        g_log.clear();
        g_action = 0;
        weapon_test::constants_put();
        weapon_test::entry_table_put();
        weapon_test::exit_and_tick_tables_put();
        weapon_test::carrier_put(CARRIER, VT, FN, ID_AT, slot, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        // The carrier's animation table names key ANIM + a for action a (indexes 0, 0), played on
        // its model; a track's clip lookup takes the resource lock on the one test thread.
        weapon_test::anim_table_put(TABLE, ROW, KEYS, 8);
        for (u32 a = 0; a < 8; ++a) wr32(KEYS + 4 * a, ANIM + a);
        set(controllable::model_base_of(CARRIER) + mobj::model, mcomp::instance, MODEL);
        one_thread_lock_stubs();
        weapon_test::ready_weapon(W, CARRIER, 0x12345678u);
        set(W, pending_state, -1);
        set(W, loop_voice, -1);
        set(W, carried_voice, -1);
        set(W, model_child, -1);
        set(W, draw_key, DRAW_KEY);
    }
    bool drawn() const { return (get(W, flags) & DRAWN) != 0; }
};

TEST_F(WeaponDraw, DrawingAnimatesOrShowsAtOnce) {
    struct Case {
        const char* what;
        u32 action, quiet;
        u8 list;
        std::vector<std::string> log;
        i32 state;
        u32 anim;  // the key of the track the draw started, 0 none
    };
    const Case cases[] = {
        {"the carrier's draw animation and state 5", 7, 0, 0, {}, 5, ANIM + 7},
        {"quiet: no animation", 7, 1, 0, {}, 0, 0},
        {"a secondary item draws at once", 7, 0, 1, {}, 0, 0},
        {"no draw animation on the carrier", 0, 0, 0, {}, 0, 0},
    };
    for (const Case& k : cases) {
        set(W, state, 0);
        set(W, anim_key, 0u);
        guest_fill(MODEL + minst::tracks, 0, ktree::size);
        set(W, flags, get(W, flags) & ~DRAWN);
        set(W, list_byte, k.list);
        set(CARRIER, controllable::word200, 0u);
        g_action = k.action;
        g_log.clear();
        gcall<entry::weapon_draw>(ctx, W, k.quiet);
        EXPECT_EQ(g_log, k.log) << k.what;
        EXPECT_EQ(get(W, state), k.state) << k.what;
        if (k.state == 5) {
            EXPECT_EQ(get(W, pending_state), 0) << "the idle state comes back after the draw";
        }
        EXPECT_EQ(get(W, anim_key), k.anim) << k.what;
        if (k.anim != 0) {
            EXPECT_NE(tree_find(MODEL + minst::tracks, k.anim, LINKS_V4, false), 0u) << k.what << ": a track of it";
        }
        EXPECT_TRUE(drawn()) << k.what;
        EXPECT_EQ(get(CARRIER, controllable::word200), DRAW_KEY) << k.what;
    }
    // Drawn already: only the working sound stops.
    g_log.clear();
    set(W, loop_voice, 5);
    set(CARRIER, controllable::word200, 0u);
    gcall<entry::weapon_draw>(ctx, W, 0u);
    EXPECT_EQ(get(W, loop_voice), -1);
    EXPECT_EQ(get(CARRIER, controllable::word200), 0u);
    EXPECT_TRUE(g_log.empty());
}

// While +392 holds the model back a quiet draw starts no part effect (which would first ask the
// carrier where it is), yet the weapon is drawn.
TEST_F(WeaponDraw, AHeldBackModelStartsNoPartEffect) {
    set(W, flags, get(W, flags) | ONE_PART_EFFECT);
    set(W, part_effect, 0x99u);
    set(W, model_holds, 1);
    gcall<entry::weapon_draw>(ctx, W, 1u);
    EXPECT_TRUE(drawn());
    EXPECT_EQ(g_log, (std::vector<std::string>{}));
    EXPECT_EQ(get(W, part_effect_id_a), 0u);
}

TEST_F(WeaponDraw, HolsterLeavesTheDrawnStates) {
    struct Case {
        i32 state;
        std::vector<std::string> log;
        i32 after;
    };
    const Case cases[] = {
        {5, {}, 0},                   // straight back: state 5's exit does not run
        {11, {"position"}, 0},        // state 11 leaves through its exit, which places its end sound
        {2, {}, 2},
    };
    for (const Case& k : cases) {
        set(W, state, k.state);
        set(W, flags, get(W, flags) | DRAWN | USE_HELD);
        set(W, counter, 3);
        set(W, held_countdown, 1.5f);
        set(W, model_child, 0x55);
        g_log.clear();
        gcall<entry::weapon_holster>(ctx, W);
        EXPECT_EQ(g_log, k.log) << k.state;
        EXPECT_EQ(get(W, state), k.after) << k.state;
        EXPECT_FALSE(drawn());
        EXPECT_EQ(get(W, flags) & USE_HELD, 0u);
        EXPECT_EQ(get(W, counter), 0);
        EXPECT_EQ(get(W, held_countdown), 0.0f);
        EXPECT_EQ(get(W, model_child), -1);
    }
}
}  // namespace
}  // namespace weapons_weapon_draw_unit_test
