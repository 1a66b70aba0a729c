// A firing of the default kind behaviour on a test carrier, with the real shot pool: the shots it
// makes (read back from the pool and their trails), the fire action, heat, counter and the shot
// speed factor. The fire action is a double that notes the action and the factor it sees.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/projectiles/projectiles.h"
#include "game/replicated/base/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/weapons/weapon_image.h"
#include "tests/weapons/weapon_shots.h"

namespace weapons_weapon_fire_unit_test {
namespace {
using namespace weapon;
using weapon_shots::S;
using weapon_shots::W;
using weapon_shots::CARRIER;
using weapon_shots::TARGET;
using weapon_shots::image_f;
using weapon_shots::CARRIER_ID;
using weapon_shots::TARGET_ID;
// KIND has shot data from the fixture on. ALT_KIND gets its data in the test that fires it, so a
// definition read back from a shot tells which of the two names was used.
constexpr u32 KIND = 0x1234ABCDu, ALT_KIND = 0x0BADF00Du, PLAYER_ID = 5;
constexpr float SPREAD_FACTOR = 0.5f, NEUTRAL = 1.0f;

class WeaponFire : public weapon_shots::ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        // The limit is on squared motion: the homing cases below use a speed of 3, whose square 9
        // passes 4, and a speed of 1, whose square 1 does not.
        image_f(entry::shot_homing_min_motion_sq, 4.0f);
        // Differs from the 30, 40 and 9 in the definitions, so a shot carrying 7 can only have
        // taken the default.
        image_f(entry::shot_value_default, 7.0f);
        image_f(entry::shot_speed_neutral, NEUTRAL);
        image_f(entry::shot_spread_factor, SPREAD_FACTOR);
        // The shot definition of KIND gives both values.
        flow_registry::RegistryFile f;
        // The number after a type is its count of entries, and the number after an entry its count
        // of properties; both must match the calls that follow. The first property comes back as a
        // shot's damage_soldier (30), the second as its damage_other (40).
        f.start(1).type(0x8B251982u, 1).entry(KIND, 2).float_prop(0x8FBB8757u, 30.0f).float_prop(0xBDDE31C2u, 40.0f);
        flow_registry::load(ctx, f);
        weapon_test::ready_weapon(W, CARRIER, KIND);
        set(W, definition_key, 0x0D0Du);
        set(W, heat_per_use, 2.0f);
        set(W, counter, 3);
        carrier_type(0x801E);
        weapon_shots::g.player_id = PLAYER_ID;
        weapon_shots::g.aim = {0.0f, 0.0f, 10.0f};  // straight ahead along z
    }
    // Clears the log of actions first, so that it holds one firing, but leaves the pool alone: a
    // test that fires repeatedly must call clear_shots itself or it counts the earlier shots too.
    u32 fire(u32 k = KIND, u32 flag = 0) {
        weapon_shots::log_clear();
        return gcall<entry::weapon_fire_projectiles>(ctx, W, k, flag);
    }
};

// The shots of one firing, and what each carries from the firing.
TEST_F(WeaponFire, PatternCountHeatAndWhatEachShotCarries) {
    struct Case {
        const char* what;
        u32 flag;        // the dispatch flag
        i32 per_use;     // +136
        // The sign picks the pattern for a count of 3: above zero one shot leaves, below zero all
        // three leave on one use's heat, and at zero all three leave with heat for each.
        float interval;  // +88
        u32 cluster;     // 0 or CLUSTER
        u32 shots;
        // A multiple of the 2.0 heat per use, not of the shots seen: the flagged dispatch makes
        // one shot yet heats 3 * 2 = 6, and the count of 300 heats 600 although the pool holds
        // fewer shots.
        float heat;      // after the firing, from 0
    } cases[] = {
        {"the dispatch flag fires one", 1, 3, 0.0f, 0, 1, 6.0f},
        {"one a use", 0, 1, 0.0f, 0, 1, 2.0f},
        {"a multi-count use fires one and heats once", 0, 3, 0.5f, 0, 1, 2.0f},
        {"a negative interval fans three and heats once", 0, 3, -0.5f, 0, 3, 2.0f},
        {"a negative interval clusters three and heats once", 0, 3, -0.5f, CLUSTER, 3, 2.0f},
        {"no interval fans three and heats three times", 0, 3, 0.0f, 0, 3, 6.0f},
        {"no interval clusters three and heats three times", 0, 3, 0.0f, CLUSTER, 3, 6.0f},
        {"a count of 0 fires one and heats once", 0, 0, 0.0f, 0, 1, 2.0f},
        {"a count from data past the pool is capped", 0, 300, 0.0f, 0, ppool::CAPACITY, 600.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pool outlives a firing, so shots of the previous case would spoil the count, above
        // all after a case that fills it.
        clear_shots();
        set(W, per_use, c.per_use);
        set(W, burst_interval, c.interval);
        set(W, spread, 0.2f);
        set(W, flags, (get(W, flags) & ~CLUSTER) | c.cluster);
        set(W, heat, 0.0f);
        set(W, counter, 3);
        fire(KIND, c.flag);
        const std::vector<u32> shots = live_shots();
        // Stops the test on a wrong count, since the checks below would then describe the wrong
        // set of shots.
        ASSERT_EQ(shots.size(), c.shots);
        u32 lit = 0;
        for (const u32 s : shots) {
            EXPECT_EQ(get(s, proj::shooter_id), CARRIER_ID);
            EXPECT_EQ(get(s, proj::owner_id), PLAYER_ID);
            EXPECT_EQ(get(s, proj::definition), KIND);
            EXPECT_EQ(get(s, proj::tag), 0x0D0Du);
            EXPECT_EQ(get(s, proj::flags) & proj::AUTHORITATIVE, proj::AUTHORITATIVE);
            EXPECT_EQ(get(s, proj::damage_soldier), 30.0f);
            EXPECT_EQ(get(s, proj::damage_other), 40.0f);
            EXPECT_EQ(get(s, proj::flags) & proj::IGNORE_GIVEN, 0u) << "no homing target";
            lit += (get(s, proj::flags) & proj::HAS_LIGHT) != 0 ? 1u : 0u;
        }
        EXPECT_EQ(lit, 1u) << "only the first shot of a firing is flagged";
        EXPECT_EQ(get(W, heat), c.heat);
        EXPECT_NE(get(W, flags) & HEATED, 0u);
        // The counter goes from 3 to 2 whatever the number of shots: it falls once per firing, not
        // per shot.
        EXPECT_EQ(get(W, counter), 2);
        // Comparing the whole log also proves that a firing of several shots starts the action
        // just once.
        EXPECT_EQ(weapon_shots::actions_log(), std::vector<std::string>{"action 388"});
    }
}

// The fan's directions: an even spread around the aim, narrowed by the hold.
TEST_F(WeaponFire, FanAnglesFollowTheWidthAndTheHold) {
    struct Case {
        const char* what;
        i32 per_use;
        // The hold closes the fan by its share of the full hold: 0.5 of 1.0 leaves half the width,
        // and 2.0 of 1.0 counts as full. With both at 0 the fan stays fully open, unless
        // HOLD_LEVELS is set, which closes it.
        float hold, full;
        u32 hold_levels;
        // The first angle is minus the remaining width times SPREAD_FACTOR, and the steps share
        // that width between the shots. Two at half hold: width 0.4 * 0.5 = 0.2, so -0.1 and then
        // +0.1. Three with no hold: -0.2, 0 and +0.2.
        std::vector<float> angles;  // about the vertical axis, from the aim (+z) towards +x
    } cases[] = {
        {"two at half hold", 2, 0.5f, 1.0f, 0, {-0.4f * 0.5f * SPREAD_FACTOR, -0.4f * 0.5f * SPREAD_FACTOR + 0.4f * 0.5f}},
        {"three with no hold time", 3, 0.0f, 0.0f, 0, {-0.4f * SPREAD_FACTOR, -0.4f * SPREAD_FACTOR + 0.2f, -0.4f * SPREAD_FACTOR + 0.4f}},
        {"full hold closes the fan", 3, 2.0f, 1.0f, 0, {0.0f, 0.0f, 0.0f}},
        {"a full hold by the flag", 2, 0.0f, 0.0f, HOLD_LEVELS, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_shots();
        set(W, per_use, c.per_use);
        set(W, spread, 0.4f);
        set(W, hold_time, c.hold);
        set(W, full_hold, c.full);
        set(W, flags, (get(W, flags) & ~(CLUSTER | HOLD_LEVELS)) | c.hold_levels);
        fire();
        // The angles are matched by index, so the shots are needed in the order they were made.
        const std::vector<u32> shots = spawn_order();
        ASSERT_EQ(shots.size(), c.angles.size());
        for (size_t i = 0; i < shots.size(); ++i) {
            const Vec3 d = trail_direction(shots[i]);
            EXPECT_NEAR(d.x, std::sin(c.angles[i]), 1e-4f) << i;
            EXPECT_NEAR(d.y, 0.0f, 1e-4f) << i;
            EXPECT_NEAR(d.z, std::cos(c.angles[i]), 1e-4f) << i;
        }
    }
}

// Whom the firing aims at, which name it fires, where its speed factor comes from, and the
// homing target it hands on.
TEST_F(WeaponFire, TargetNameHomingAndTheSpeedFactor) {
    set(W, per_use, 1);
    set(W, level2_kind, ALT_KIND);
    flow_registry::RegistryFile f;
    // KIND is listed without properties and ALT_KIND with just the first, so the shot below shows
    // a value from the definition (9) beside a defaulted one (7).
    f.start(1).type(0x8B251982u, 2).entry(KIND, 0).entry(ALT_KIND, 1).float_prop(0x8FBB8757u, 9.0f);
    flow_registry::load(ctx, f);
    // A starfighter carrier lends its own factor while it fires; a flagged dispatch takes +44.
    carrier_type(0x8004);
    wrf(CARRIER + 1264, 2.5f);
    fire(KIND, 1);
    std::vector<u32> shots = live_shots();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(get(shots[0], proj::definition), ALT_KIND);
    EXPECT_EQ(get(shots[0], proj::damage_soldier), 9.0f);
    EXPECT_EQ(get(shots[0], proj::damage_other), 7.0f) << "a missing value takes the default";
    // The double noted this factor while the firing was under way; the check after it reads the
    // global once the firing is over. Both are needed to show that the factor is lent and then
    // returned.
    EXPECT_EQ(weapon_shots::g.factor_at_action, 2.5f);
    EXPECT_EQ(entry::tracer_style_speed_scale.get(), NEUTRAL) << "set back after the firing";
    // A ground vehicle lends the factor of the starfighter its +700 names, when its slot says so.
    call_at(entry::flyer_file_init_ctor.addr);
    // Unlike the carrier's own 2.5, so a factor of 4 can only have come through the id at +700.
    wrf(TARGET + 1264, 4.0f);
    // The id at +700 is resolved through this table, so the target must be entered before the
    // ground vehicle fires.
    id_table_insert(ctx, entry::flyer_table, TARGET, Flavour::id_vbase);
    carrier_type(0x801E);
    wr32(CARRIER + 700, TARGET_ID);
    for (const u32 link : {1u, 0u}) {
        clear_shots();
        // Starts each pass from neutral, so the pass without the link cannot be judged on a value
        // left by the one before.
        entry::tracer_style_speed_scale.set(NEUTRAL);
        weapon_shots::g.flyer_link = link;
        fire(KIND, 1);
        EXPECT_EQ(weapon_shots::g.factor_at_action, link != 0 ? 4.0f : NEUTRAL) << link;
    }
    carrier_type(0x8004);
    // The hold-levels flag keeps the kind's own name.
    clear_shots();
    set(W, flags, get(W, flags) | HOLD_LEVELS);
    // The same flagged dispatch as at the start, with level2_kind still ALT_KIND: the flag on the
    // weapon is what changes the outcome.
    fire(KIND, 1);
    EXPECT_EQ(get(live_shots().at(0), proj::definition), KIND);
    set(W, flags, get(W, flags) & ~HOLD_LEVELS);

    // Flag 0x20: the target of +264, found live, may become the homing target when it moves.
    struct Case {
        const char* what;
        u32 control, type, flyer_flags;
        float motion;
        // Where one of the two is TARGET_ID, the other is a decoy, so the object aimed at shows
        // which source was read. In the last case neither is, and the aim falls back to the
        // carrier's own point.
        u32 target_word, slot_target;
        // Kept apart because aiming at the target does not imply homing on it: several cases do
        // the first without the second.
        bool aimed_at_target, homing;
    } cases[] = {
        {"flag 0x20, a moving starfighter", 0x20, 0x8004, 0, 3.0f, TARGET_ID, 999, true, true},
        {"flag 0x20, too slow", 0x20, 0x8004, 0, 1.0f, TARGET_ID, 999, true, false},
        {"flag 0x20, marked not to home on", 0x20, 0x8004, 8, 3.0f, TARGET_ID, 999, true, false},
        {"flag 0x20, not a starfighter", 0x20, 0x8005, 0, 3.0f, TARGET_ID, 999, true, false},
        {"flag 0x10 keeps +264 and never homes", 0x10, 0x8004, 0, 3.0f, TARGET_ID, 999, true, false},
        {"no flag: the slot's target", 0, 0x8004, 0, 3.0f, 999, TARGET_ID, true, false},
        {"a target not in the table: the own aim point", 0x20, 0x8004, 0, 3.0f, 1234, 999, false, false},
    };
    carrier_type(0x8014);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_shots();
        set(CARRIER, controllable::control_flags, c.control);
        set(TARGET + weapon_shots::ID_AT, oroot::type_id, (u16)c.type);
        wr32(TARGET + 1168, c.flyer_flags);
        weapon_shots::g.motion = {c.motion, 0.0f, 0.0f};
        wr32(CARRIER + 264, c.target_word);
        weapon_shots::obj(CARRIER).current_target = c.slot_target;
        fire();
        shots = live_shots();
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_EQ(weapon_shots::g.aimed_at == TARGET, c.aimed_at_target);
        // This bit stands for a homing target having been handed on; the pattern test above
        // expects it clear when there is none.
        EXPECT_EQ((get(shots[0], proj::flags) & proj::IGNORE_GIVEN) != 0, c.homing);
    }
}

TEST_F(WeaponFire, WithoutACarrierOnlyTheFactorIsSetBack) {
    set(W, carrier, 0u);
    // A value other than neutral, so that the reset is visible even though the firing ends without
    // a shot.
    entry::tracer_style_speed_scale.set(3.0f);
    fire();
    EXPECT_TRUE(live_shots().empty());
    EXPECT_TRUE(weapon_shots::actions_log().empty());
    // Still the 3 from SetUp: with no carrier the use is not counted, and no heat is added either.
    EXPECT_EQ(get(W, counter), 3);
    EXPECT_EQ(get(W, heat), 0.0f);
    EXPECT_EQ(entry::tracer_style_speed_scale.get(), NEUTRAL);
}

TEST_F(WeaponFire, TheSpreadFollowsTheSessionValue) {
    set(W, jitter_mode0, 0.1f);
    set(W, jitter_mode1, 0.2f);
    set(W, jitter_mode2, 0.3f);
    // Values 0, 1 and 2 pick the field of the same number; the 7 shows that a value outside them
    // falls back to jitter_mode1, not to the first or last.
    const std::pair<u32, float> cases[] = {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {7, 0.2f}};
    for (const auto& [value, want] : cases) {
        session_value(value);
        EXPECT_EQ(gcall_f<entry::weapon_spread_for_session>(ctx, W), want) << value;
    }
}
}  // namespace
}  // namespace weapons_weapon_fire_unit_test
