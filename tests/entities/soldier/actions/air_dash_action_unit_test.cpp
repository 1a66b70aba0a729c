// The soldier's air dash on a soldier laid out as the class is, with a body of its own: the class
// tunables read once (and kept when the class entry is missing), the start test while falling
// (the reserve, something in the way, the refusal cool-down, a soldier steered elsewhere), the
// push of enter (the fall bent within its floor, the forward part scaled to its cap, none when
// the soldier moves backwards), a start request that skips the push, and the effect timer.
#include <gtest/gtest.h>
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/landing_watch.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/support/image_table.h"

namespace entities_air_dash_action_unit_test {
namespace {
using namespace soldier_action_test;
namespace sa = soldier_action;

constexpr u32 COMP = 0x09506000u, HANDLE = 0x09507000u, BODY = 0x09507100u, ITEMS = 0x09507400u;
constexpr u32 MAPPING = 0x09508000u, MVT = 0x09508100u, FN_CHANNEL = 0x09508200u;
constexpr u32 POS = 0x09509000u, ROT = 0x09509100u;
constexpr u32 FN_POS = FN + 0x40, FN_ROT = FN + 0x50, FN_BASE_QUERY = FN + 0x80;
constexpr float DT = 0.1f, NOW = 10.0f, COOLDOWN = 2.0f;
constexpr u32 LOADED = 0, COST = 4, EFFECT = 0x10;

float g_dash_channel;

bool same(Vec3 a, Vec3 b) { return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f; }

class AirDash : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        g_dash_channel = 0.0f;
        put_word(MAPPING, MVT);
        put_word(MVT + 16, FN_CHANNEL);
        register_double(FN_CHANNEL, [](CpuContext& c, u32) { c.setf(0, c.a1() == 10 ? g_dash_channel : 0.0f); });
        set(SOL, controllable::input_mapping, MAPPING);
        set(SOL, controllable::control_flags, controllable::LOCAL_CONTROL);
        guest_fill(ITEMS, 0, 0x100);
        wr8(ITEMS + 124, 2);
        set(SOL, soldier::carried_items, ITEMS);
        set(SOL, soldier::regen_value, 10.0f);
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, 0x300);
        set(HANDLE, simhandle::body, BODY);
        put_word(SOL + 40, HANDLE);
        entry::sim_world_step_scale.set(1.0f);
        entry::simbody_velocity_k.set(1.0f);
        entry::game_delta.set(DT);
        entry::game_time.set(NOW);
        guest_fill(POS, 0, 12);
        guest_fill(ROT, 0, 36);
        for (u32 i = 0; i < 3; ++i) wrf(ROT + 16 * i, 1.0f);
        slot(controllable::vslot::position, FN_POS, [](CpuContext& c, u32) { c.v0() = POS; });
        slot(controllable::vslot::rotation, FN_ROT, [](CpuContext& c, u32) { c.v0() = ROT; });
        // The image's constants (test values): cost default, falling below -1, change 4, floor
        // 6, forward x2 capped at 5, start level, effect time 1.5 then -1, cool-down, level.
        const float k[] = {3.0f, -1.0f, 4.0f, 6.0f, 2.0f, 5.0f, 1.0f, 1.5f, -1.0f, COOLDOWN, 1.0f};
        for (u32 i = 0; i < std::size(k); ++i) wrf(entry::air_dash_constants + 4 * i, k[i]);
        guest_fill(entry::air_dash_tunables, 0, 0x14);
        wrf(entry::air_dash_tunables + COST, 2.0f);
        // The class table: the inherited queries the base enter asks answer 0.
        register_double(FN_BASE_QUERY, [](CpuContext& c, u32) { c.v0() = 0; });
        u32 words[29] = {};
        for (const u32 at : {0x34u, 0x38u, 0x40u, 0x70u}) words[at / 4] = FN_BASE_QUERY;
        words[0x6C / 4] = entry::air_dash_on_finished.addr;
        image_table_put(entry::air_dash_action_vtable, words, 29);
        guest_fill(COMP, 0, 188);
        gcall<entry::air_dash_action_init>(ctx, COMP, SET);
    }
    // The body falls at `vy` with horizontal velocity (vx, vz); its stored velocity has y `wy`.
    static void moving(float vx, float vy, float vz, float wy) {
        vec3_put(BODY + simbody::prev_centre, Vec3{0, 0, 0});
        vec3_put(BODY + simbody::centre, Vec3{vx, vy, vz});
        vec3_put(BODY + simbody::accumulated_velocity, Vec3{0, wy, 0});
        vec3_put(BODY + simbody::step_velocity, Vec3{0, 0, 0});
    }
    u32 can_start() { return gcall<entry::air_dash_can_start>(ctx, COMP); }
    static Vec3 pushed() { return vec3_at(BODY + simbody::step_velocity); }
};

TEST_F(AirDash, ConstructionAndTheTunablesReadOnce) {
    EXPECT_EQ(get(COMP, sa::vtable), u32{entry::air_dash_action_vtable});
    EXPECT_EQ(get(COMP, sa::id), 0xF0D48F47u);
    EXPECT_EQ(get(COMP, sa::code), 39);
    EXPECT_EQ(get(COMP, sa::flags) & 0x3803Cu, 0x28014u & 0x3803Cu);
    // No class entry in the registry: the globals keep what they held, the loaded byte is set.
    EXPECT_EQ(rd8(entry::air_dash_tunables + LOADED), 1u);
    EXPECT_EQ(rdf(entry::air_dash_tunables + COST), 2.0f);
    EXPECT_EQ(rd32(entry::air_dash_tunables + EFFECT), 0u);
    // Once loaded, a second construction does not look again.
    wrf(entry::air_dash_tunables + COST, 7.0f);
    gcall<entry::air_dash_action_init>(ctx, COMP, SET);
    EXPECT_EQ(rdf(entry::air_dash_tunables + COST), 7.0f);
}

TEST_F(AirDash, TheStartWhileFallingAndTheRefusal) {
    struct Case {
        const char* what;
        float vy, press, reserve;
        bool local, dash_bit;
        u8 items;
        u32 want;
        bool refused;
    };
    const Case cases[] = {
        {"falling, pressed, paid", -3.0f, 1.0f, 10.0f, true, false, 2, 1, false},
        {"exactly the cost", -3.0f, 1.0f, 2.0f, true, false, 2, 1, false},
        {"not falling", 0.0f, 1.0f, 10.0f, true, false, 2, 0, false},
        {"not pressed", -3.0f, 0.0f, 10.0f, true, false, 2, 0, false},
        {"short of the cost", -3.0f, 1.0f, 1.5f, true, false, 2, 0, true},
        {"short of the cost, not falling", 0.0f, 1.0f, 1.5f, true, false, 2, 0, true},
        {"items do not allow it", -3.0f, 1.0f, 10.0f, true, false, 1, 0, false},
        {"steered elsewhere, dashing there", 0.0f, 0.0f, 0.0f, false, true, 2, 1, false},
        {"steered elsewhere, not dashing", -3.0f, 1.0f, 10.0f, false, false, 2, 0, false},
    };
    for (const Case& k : cases) {
        moving(0, k.vy, 0, 0);
        g_dash_channel = k.press;
        set(SOL, soldier::regen_value, k.reserve);
        set(SOL, controllable::control_flags, k.local ? controllable::LOCAL_CONTROL : 0u);
        set(SOL, soldier::state_flags, k.dash_bit ? 0x200u : 0u);
        wr8(ITEMS + 124, k.items);
        wrf(COMP + 180, 0.0f);
        EXPECT_EQ(can_start(), k.want) << k.what;
        EXPECT_EQ(rdf(COMP + 180), k.refused ? NOW : 0.0f) << k.what;
    }
    // The refusal sounds once per cool-down: not again before it has passed, again at its end.
    moving(0, -3.0f, 0, 0);
    g_dash_channel = 1.0f;
    set(SOL, controllable::control_flags, controllable::LOCAL_CONTROL);
    set(SOL, soldier::regen_value, 0.0f);
    wrf(COMP + 180, 0.0f);
    can_start();
    entry::game_time.set(NOW + COOLDOWN - 0.5f);
    can_start();
    EXPECT_EQ(rdf(COMP + 180), NOW);
    entry::game_time.set(NOW + COOLDOWN);
    can_start();
    EXPECT_EQ(rdf(COMP + 180), NOW + COOLDOWN);
}

TEST_F(AirDash, TheDashPushesTheBodyAndPays) {
    struct Case {
        const char* what;
        float vx, vz, wy;
        Vec3 want;
    };
    // Change 4 within floor 6; the horizontal velocity again with its forward part doubled
    // (capped at 5); the soldier faces +z.
    const Case cases[] = {
        {"forward, below the cap", 1.0f, 2.0f, -1.0f, Vec3{1.0f, -4.0f, 4.0f}},
        {"forward, capped", 0.0f, 4.0f, -1.0f, Vec3{0.0f, -4.0f, 5.0f}},
        {"the floor holds the fall", 0.0f, 1.0f, -5.0f, Vec3{0.0f, -1.0f, 2.0f}},
        {"backwards: vertical only", 3.0f, -2.0f, 0.0f, Vec3{0.0f, -4.0f, 0.0f}},
        {"standing still: vertical only", 0.0f, 0.0f, 0.0f, Vec3{0.0f, -4.0f, 0.0f}},
    };
    for (const Case& k : cases) {
        moving(k.vx, -3.0f, k.vz, k.wy);
        set(SOL, soldier::state_flags, soldier::FLAG_13);
        set(SOL, soldier::regen_value, 10.0f);
        wrf(COMP + 184, -1.0f);
        gcall<entry::air_dash_enter>(ctx, COMP, 0u);
        EXPECT_TRUE(same(pushed(), k.want)) << k.what << ": " << pushed().x << "," << pushed().y << "," << pushed().z;
        EXPECT_EQ(get(SOL, soldier::state_flags) & (0x200u | soldier::FLAG_13), 0x200u) << k.what;
        EXPECT_EQ(get(SOL, soldier::regen_value), 8.0f) << k.what;
        EXPECT_EQ(rdf(COMP + 184), 0.0f) << k.what;
    }
    // A start request from elsewhere: no push and no dash bit, but the cost is paid.
    moving(0.0f, -3.0f, 2.0f, -1.0f);
    set(SOL, soldier::state_flags, 0u);
    set(SOL, soldier::regen_value, 10.0f);
    gcall<entry::air_dash_enter>(ctx, COMP, 0x09509400u);
    EXPECT_TRUE(same(pushed(), Vec3{0, 0, 0}));
    EXPECT_EQ(get(SOL, soldier::state_flags) & 0x200u, 0u);
    EXPECT_EQ(get(SOL, soldier::regen_value), 8.0f);
    // No input mapping: nothing happens.
    set(SOL, controllable::input_mapping, 0u);
    wrf(COMP + 184, -1.0f);
    EXPECT_EQ(gcall<entry::air_dash_enter>(ctx, COMP, 0u), 0u);
    EXPECT_EQ(rdf(COMP + 184), -1.0f);
}

TEST_F(AirDash, TheEffectTimerAndTheFinish) {
    struct Step {
        float before, after;
    };
    // Time 1.5 then the expiry value -1; a negative timer stays.
    const Step steps[] = {{0.0f, 0.1f}, {1.5f, 1.6f}, {1.6f, -1.0f}, {-1.0f, -1.0f}};
    for (const Step& s : steps) {
        wrf(COMP + 184, s.before);
        gcall<entry::air_dash_update>(ctx, COMP);
        EXPECT_FLOAT_EQ(rdf(COMP + 184), s.after) << s.before;
    }
    set(SOL, soldier::state_flags, 0x200u | 0x1u);
    gcall<entry::air_dash_on_finished>(ctx, COMP);
    EXPECT_EQ(get(SOL, soldier::state_flags), 0x1u);
}
}  // namespace
}  // namespace entities_air_dash_action_unit_test
