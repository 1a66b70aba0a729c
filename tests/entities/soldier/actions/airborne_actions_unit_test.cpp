// The two airborne moves on a soldier laid out as the class is, with a simulation body of its
// own and the real component base under them: each start condition of the air jump and of the
// directional move, the air jump's faster fall held at its floor, the directional push along
// the stick's main axis, the reserve paid on every enter, the cool-down between two moves, and
// the state bit a finish clears.
#include <gtest/gtest.h>
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/support/image_table.h"

namespace entities_airborne_actions_unit_test {
namespace {
using namespace soldier_action_test;
namespace sa = soldier_action;

constexpr u32 JUMP = 0x09506000u, DIR = 0x09506200u;  // the two components
constexpr u32 HANDLE = 0x09507000u, BODY = 0x09507100u, ITEMS = 0x09507400u;
constexpr u32 MAPPING = 0x09508000u, MVT = 0x09508100u, FN_CHANNEL = 0x09508200u, FN_ANNOUNCE = 0x09508210u;
constexpr u32 POS = 0x09509000u, ROT = 0x09509100u;
constexpr u32 FN_RESERVE = FN + 0x40, FN_POS = FN + 0x50, FN_ROT = FN + 0x60;
constexpr u32 AIRBORNE_MOVE = 0x1000;
constexpr u32 IMPULSE_SCALE = 592;  // the soldier's fourth scale float

float g_ch[32];
float g_reserve = 10.0f;
u32 g_announced = 0;

class Airborne : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        g_announced = 0;
        put_word(MAPPING, MVT);
        put_word(MVT + 16, FN_CHANNEL);
        register_double(FN_CHANNEL, [](CpuContext& c, u32) { c.setf(0, c.a1() < 32 ? g_ch[c.a1()] : 0.0f); });
        set(SOL, controllable::reserve, 10.0f);
        wrf(SOL + IMPULSE_SCALE, 2.0f);
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, 0x300);
        set(HANDLE, simhandle::body, BODY);
        ready();
        entry::sim_world_step_scale.set(1.0f);
        entry::simbody_velocity_k.set(1.0f);
        entry::game_delta.set(0.25f);
        vec3_put(POS, Vec3{1.0f, 2.0f, 3.0f});
        guest_fill(ROT, 0, 36);
        for (u32 i = 0; i < 3; ++i) wrf(ROT + 16 * i, 1.0f);
        slot(0x1AC_vb, FN_RESERVE, [](CpuContext& c, u32) { c.setf(0, g_reserve); });
        slot(0x13C_vb, FN_POS, [](CpuContext& c, u32) { c.v0() = POS; });
        slot(0x138_vb, FN_ROT, [](CpuContext& c, u32) { c.v0() = ROT; });
        // The image's constants of the two classes (test values).
        entry::air_jump_airborne_below.set(0.5f);
        entry::air_jump_cool_down.set(1.0f);
        entry::air_jump_dead_zone.set(0.2f);
        entry::air_jump_impulse_default.set(3.0f);
        entry::air_jump_floor_default.set(4.0f);
        entry::air_jump_cost_default.set(2.0f);
        entry::air_directional_airborne_below.set(0.5f);
        entry::air_directional_cool_down.set(1.0f);
        entry::air_directional_high.set(0.5f);
        entry::air_directional_low.set(-0.5f);
        entry::air_directional_impulse_default.set(1.0f);
        entry::air_directional_impulse_scale.set(0.5f);
        entry::air_directional_cost_default.set(3.0f);
        // The two class tables: each class's own methods at their entries; the inherited
        // queries the base enter asks and the announcement (image entries not known) answer here.
        register_double(FN_ANNOUNCE, [](CpuContext& c, u32 at) {
            if (at == FN_ANNOUNCE) ++g_announced;
            c.v0() = 0;
        });
        register_double(FN_ANNOUNCE + 0x10, [](CpuContext& c, u32) { c.v0() = 0; });
        const struct {
            u32 table, update, is_done, on_finished;
        } classes[] = {{entry::air_jump_action_vtable, entry::air_jump_update.addr, entry::landing_watch_is_done.addr,
                        entry::air_jump_on_finished.addr},
                       {entry::air_directional_action_vtable, entry::air_directional_update.addr,
                        entry::component_base_is_done.addr, entry::air_directional_on_finished.addr}};
        for (const auto& k : classes) {
            u32 words[29] = {};
            for (const u32 at : {0x38u, 0x40u, 0x70u}) words[at / 4] = FN_ANNOUNCE + 0x10;
            words[0x1C / 4] = FN_ANNOUNCE;
            words[0x08 / 4] = k.update;
            words[0x34 / 4] = k.is_done;
            words[0x6C / 4] = k.on_finished;
            image_table_put(k.table, words, 29);
        }
        guest_fill(JUMP, 0, 188);
        guest_fill(DIR, 0, 180);
        gcall<entry::air_jump_action_init>(ctx, JUMP, SET);
        gcall<entry::air_directional_action_init>(ctx, DIR, SET);
    }
    // Every start condition met: airborne, channel 10 pressed, the stick at rest, reserve enough.
    static void ready() {
        for (float& v : g_ch) v = 0.0f;
        g_ch[10] = 1.0f;
        g_reserve = 10.0f;
        set(SOL, controllable::input_mapping, MAPPING);
        set(SOL, controllable::control_flags, controllable::LOCAL_CONTROL);
        set(SOL, soldier::state_flags, 0u);
        guest_fill(ITEMS, 0, 0x100);
        wr32(ITEMS + 124, 1u << 3);  // the weapon holder allows airborne moves
        set(SOL, soldier::carried_items, ITEMS);
        wr32(SOL + 40, HANDLE);
        falling(-1.0f);
        removing(false);
    }
    // The body's velocity as its centre's last step shows it.
    static void falling(float vy) {
        vec3_put(BODY + simbody::prev_centre, Vec3{0.0f, 0.0f, 0.0f});
        vec3_put(BODY + simbody::centre, Vec3{0.0f, vy, 0.0f});
    }
    static Vec3 pushed() { return vec3_at(BODY + simbody::step_velocity); }
    static void clear_push() { vec3_put(BODY + simbody::step_velocity, Vec3{}); }
};

TEST_F(Airborne, EachStartConditionOfTheAirJump) {
    struct Case {
        const char* what;
        void (*change)();
        u32 want;
    };
    const Case cases[] = {
        {"all met", [] {}, 1},
        {"no weapon holder", [] { set(SOL, soldier::carried_items, 0u); }, 0},
        {"the holder forbids it", [] { wr32(ITEMS + 124, 0); }, 0},
        {"steered elsewhere", [] { set(SOL, controllable::control_flags, 0u); }, 0},
        {"no body", [] { wr32(SOL + 40, 0); }, 0},
        {"not falling fast enough", [] { falling(0.5f); }, 0},
        {"no input mapping", [] { set(SOL, controllable::input_mapping, 0u); }, 0},
        {"channel 10 at rest", [] { g_ch[10] = 0.0f; }, 0},
        {"the reserve below the cost (0: no class entry)", [] { g_reserve = -1.0f; }, 0},
        {"the stick is pushed", [] { g_ch[5] = 0.3f; }, 0},
        {"the stick inside its dead zone", [] { g_ch[4] = -0.2f; }, 1},
        {"the soldier is leaving", [] { removing(true); }, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ready();
        k.change();
        EXPECT_EQ(gcall<entry::air_jump_can_start>(ctx, JUMP), k.want);
    }
}

TEST_F(Airborne, TheAirJumpSpeedsTheFallUpToItsFloorAndPays) {
    // No class entry: the cost stays its start value, 0 here; the fall gains 2 x 3 = 6 but is
    // held at 2 x 4 = 8 below zero.
    struct Case {
        float vy, want_push;
    };
    for (const Case& k : {Case{-1.0f, -6.0f}, Case{-5.0f, -3.0f}, Case{-9.0f, 1.0f}}) {
        SCOPED_TRACE(k.vy);
        clear_push();
        wrf(BODY + simbody::accumulated_velocity + 4, k.vy);
        set(SOL, soldier::state_flags, 0u);
        gcall<entry::air_jump_enter>(ctx, JUMP, 0u);
        EXPECT_FLOAT_EQ(pushed().y, k.want_push);
        EXPECT_EQ(get(SOL, soldier::state_flags) & AIRBORNE_MOVE, AIRBORNE_MOVE);
    }
    EXPECT_EQ(g_announced, 3u);
    // A start requested from elsewhere only sounds and pays: no push, no state bit.
    clear_push();
    set(SOL, soldier::state_flags, 0u);
    const u32 request = 0x0950A000u;
    guest_fill(request, 0, 64);
    gcall<entry::air_jump_enter>(ctx, JUMP, request);
    EXPECT_FLOAT_EQ(pushed().y, 0.0f);
    EXPECT_EQ(get(SOL, soldier::state_flags) & AIRBORNE_MOVE, 0u);
}

TEST_F(Airborne, TheCoolDownRunsFromTheEnterAndTheFinishClearsTheBit) {
    gcall<entry::air_jump_enter>(ctx, JUMP, 0u);
    ASSERT_EQ(get(SOL, soldier::state_flags) & AIRBORNE_MOVE, AIRBORNE_MOVE);
    EXPECT_EQ(gcall<entry::air_jump_can_start>(ctx, JUMP), 0u) << "just started";
    for (int i = 0; i < 4; ++i) gcall<entry::air_jump_update>(ctx, JUMP);  // 4 x 0.25 s
    EXPECT_EQ(gcall<entry::air_jump_can_start>(ctx, JUMP), 1u) << "the cool-down is over";
    gcall<entry::air_jump_on_finished>(ctx, JUMP);
    EXPECT_EQ(get(SOL, soldier::state_flags) & AIRBORNE_MOVE, 0u);
    EXPECT_EQ(gcall<entry::air_jump_can_start>(ctx, JUMP), 1u) << "no move running: no cool-down";
}

TEST_F(Airborne, TheDirectionalMoveFollowsTheStickAlongItsMainAxis) {
    struct Case {
        const char* what;
        float x, y;
        u32 want_start;
        Vec3 want_push;  // impulse 1 x scale 2 x 0.5 = 1, always 1 downward
    };
    const Case cases[] = {
        {"at rest", 0.0f, 0.0f, 0, {}},
        {"forward", 0.0f, 0.9f, 1, {1.0f, -1.0f, 0.0f}},
        {"back", 0.0f, -0.9f, 1, {-1.0f, -1.0f, 0.0f}},
        {"right", 0.9f, 0.3f, 1, {0.0f, -1.0f, 1.0f}},
        {"left", -0.9f, 0.0f, 1, {0.0f, -1.0f, -1.0f}},
        {"both as far: the second channel wins", 0.8f, -0.8f, 1, {-1.0f, -1.0f, 0.0f}},
        {"inside the thresholds", 0.4f, -0.4f, 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_ch[4] = k.x;
        g_ch[5] = k.y;
        set(SOL, soldier::state_flags, 0u);
        clear_push();
        ASSERT_EQ(gcall<entry::air_directional_can_start>(ctx, DIR), k.want_start);
        if (k.want_start == 0) continue;
        gcall<entry::air_directional_enter>(ctx, DIR, 0u);
        const Vec3 p = pushed();
        EXPECT_FLOAT_EQ(p.x, k.want_push.x);
        EXPECT_FLOAT_EQ(p.y, k.want_push.y);
        EXPECT_FLOAT_EQ(p.z, k.want_push.z);
        EXPECT_EQ(get(SOL, soldier::state_flags) & AIRBORNE_MOVE, AIRBORNE_MOVE);
        gcall<entry::air_directional_on_finished>(ctx, DIR);
    }
    // A local start without an animation table does not start.
    g_table = 0;
    g_ch[5] = 0.9f;
    ASSERT_EQ(gcall<entry::air_directional_can_start>(ctx, DIR), 1u);
    EXPECT_EQ(gcall<entry::air_directional_enter>(ctx, DIR, 0u), 0u);
}

}  // namespace
}  // namespace entities_airborne_actions_unit_test
