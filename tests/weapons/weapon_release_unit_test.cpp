// A weapon given up: its effects in the real effect table, its model node on the carrier and
// the model instance the node holds, its part lock and its voices. The node and model instance
// are test objects whose class slots note each call.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/effects.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/live_effects.h"

namespace weapons_weapon_release_unit_test {
namespace {
using namespace weapon;

constexpr u32 W = 0x09780000u, NODE = W + 0x400, MODEL = W + 0x500, NODE_VT = W + 0x600, MODEL_VT = W + 0x700;
constexpr u32 FN = W + 0x1000;

std::vector<std::string> g_log;

class WeaponRelease : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_log.clear();
        use_real_heap();
        guest_fill(W, 0, size);
        set(W, loop_voice, -1);
        set(W, carried_voice, -1);
        // The test node's class: free, detach and the held model; the model's class: free.
        wr32(NODE_VT + 0x4, FN + 0);
        wr32(NODE_VT + 0x10, FN + 1);
        wr32(NODE_VT + 0x28, FN + 2);
        wr32(MODEL_VT + 0x4, FN + 3);
        register_double(FN + 0, [](CpuContext&, u32) { g_log.push_back("node freed"); });
        register_double(FN + 1, [](CpuContext& c, u32) {
            g_log.push_back((get(c.a0(), anode::flags) & anode::OWNED) != 0 ? "node detached, owned" : "node detached");
        });
        register_double(FN + 2, [](CpuContext& c, u32) { c.v0() = MODEL; });
        register_double(FN + 3, [](CpuContext& c, u32) { g_log.push_back(c.a0() == MODEL ? "model freed" : "?"); });
        guest_fill(NODE, 0, anode::size);
        wr32(NODE, NODE_VT);
        wr32(MODEL, MODEL_VT);
    }
    void shutdown() { gcall<entry::weapon_shutdown>(ctx, W); }
    // The effect table with its insertion constants at plain values.
    void effect_table_ready() {
        live_fx::table_constants_put();
        wr32(entry::rng_main, 12345u);
        wr32(entry::rng_main + 4, 0x9E3779B9u);
    }
    // A constructed effect filed in the effect table under handle `h`.
    u32 make_effect(u32 h) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, fxobj::size);
        guest_fill(e, 0, fxobj::size);
        set(e, fxobj::flags, (u16)fxobj::CONSTRUCTED);
        gcall<entry::keyed_table_insert>(ctx, entry::effect_table, e, h);
        return e;
    }
    static bool dead(u32 e) { return get(e, fxobj::state) == fxobj::DEAD; }
};

// Nothing held: the record is left as it was, the two voice words still -1.
TEST_F(WeaponRelease, EmptyWeaponShutsDownWithoutChange) {
    std::vector<u8> before(size);
    for (u32 i = 0; i < size; ++i) before[i] = rd8(W + i);
    shutdown();
    for (u32 i = 0; i < size; ++i) EXPECT_EQ(rd8(W + i), before[i]) << "byte +" << i;
    EXPECT_TRUE(g_log.empty());
}

// The use and hold effects die and their ids go; the part effects the flags name finish and
// keep their ids; the part lock is freed once and its word cleared; voices end at -1.
TEST_F(WeaponRelease, ShutdownReleasesEffectsLockAndVoices) {
    effect_table_ready();
    struct Case {
        const char* name;
        u32 flag_bits;
        bool a_finishes, b_finishes;
    };
    const Case cases[] = {
        {"no part effects", 0, false, false},
        {"one part effect", ONE_PART_EFFECT, true, false},
        {"two part effects", TWO_PART_EFFECTS, true, true},
    };
    u32 id = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const u32 use = make_effect(++id), hold = make_effect(++id);
        const u32 a = make_effect(++id), b = make_effect(++id);
        set(W, use_effect_id, id - 3);
        set(W, hold_effect_id, id - 2);
        set(W, part_effect_id_a, id - 1);
        set(W, part_effect_id_b, id);
        set(W, flags, k.flag_bits);
        set(W, part_lock, gcall<entry::cxx_operator_new>(ctx, 64u));
        set(W, loop_voice, 7);
        set(W, carried_voice, 9);
        shutdown();
        EXPECT_TRUE(dead(use));
        EXPECT_TRUE(dead(hold));
        EXPECT_EQ(dead(a), k.a_finishes);
        EXPECT_EQ(dead(b), k.b_finishes);
        EXPECT_EQ(get(W, use_effect_id), 0u);
        EXPECT_EQ(get(W, hold_effect_id), 0u);
        EXPECT_EQ(get(W, part_effect_id_a), id - 1);
        EXPECT_EQ(get(W, part_effect_id_b), id);
        EXPECT_EQ(get(W, part_lock), 0u);
        EXPECT_EQ(get(W, loop_voice), -1);
        EXPECT_EQ(get(W, carried_voice), -1);
        shutdown();  // a second shutdown finds nothing left to free
    }
}

// A node attached to the carrier's model leaves it through the model's removal (owned, so it
// goes); a loose node is freed by its class. Either way the held model instance is freed after.
TEST_F(WeaponRelease, NodeAndItsModelAreReleased) {
    for (bool attached : {true, false}) {
        SCOPED_TRACE(attached ? "attached" : "loose");
        g_log.clear();
        set(NODE, anode::owner, attached ? MODEL : 0u);
        set(NODE, anode::flags, 0u);
        set(W, node, NODE);
        gcall<entry::weapon_anim_release>(ctx, W);
        const std::vector<std::string> want{attached ? "node detached, owned" : "node freed", "model freed"};
        EXPECT_EQ(g_log, want);
        EXPECT_EQ(get(W, node), 0u);
    }
}

// A voice word already at -1 stays so, whichever word it is.
TEST_F(WeaponRelease, CheckedStopOfAnEmptySlotLeavesIt) {
    const u32 slot = W + 0x300;
    wr32(slot, 0xFFFFFFFFu);
    gcall<entry::voice_stop_checked>(ctx, 0u, slot);
    EXPECT_EQ(rd32(slot), 0xFFFFFFFFu);
}
}  // namespace
}  // namespace weapons_weapon_release_unit_test
