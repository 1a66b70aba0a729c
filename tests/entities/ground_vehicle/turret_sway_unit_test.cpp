// The turret's wobble on the real path: which profile it takes, when it holds, how many draws
// of the generator a frame costs; and the console tuning: the local player's vehicle found
// through the controller, the replica and the vehicle table, the one first read of its values,
// the copy back each frame, and registration and removal of the eight variables.
#include <gtest/gtest.h>
#include <cmath>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_vehicle.h"
#include "game/flow/catalogue/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace entities_ground_vehicle_turret_sway_unit_test {
namespace {

using namespace gveh;

constexpr u32 V = 0x09400000u, VT = 0x09480000u;
constexpr u32 PLAYER = 0x09490000u, PLAYER_VT = 0x09491000u, REPLICA = 0x09492000u, REPLICA_VT = 0x09493000u;
constexpr u32 PLAYER_ID = 2001, VEHICLE_ID = 3001;
constexpr float DT = 0.1f;

u32 g_profile = 0;
float g_hold = 0.0f;
u32 g_profile_calls = 0;

// The profile parameters: the first profile k + 1, the second (k + 1) * 10.
void fill_profiles(u32 v) {
    for (u32 k = 0; k < 5; ++k) {
        wrf(v + sway_params + 4 * (2 * k), float(k + 1));
        wrf(v + sway_params + 4 * (2 * k + 1), float(k + 1) * 10.0f);
    }
}

class TurretSway : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_profile = 0;
        g_hold = 0.0f;
        g_profile_calls = 0;
        // A real run: sway_profile and sway_hold log once and go on with 0 here: profile 0, never held.
        stand_in_placeholder("sway_profile", [](CpuContext& c, u32) {
            ++g_profile_calls;
            c.v0() = g_profile;
        });
        stand_in_placeholder("sway_hold", [](CpuContext& c, u32) { c.setf(0, g_hold); });
        entry::game_delta.set(DT);
        entry::sway_random_scale.set(1.0f / 2147483648.0f);  // the image's: a draw into [0, 1)
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x9abcdefu);
        guest_fill(V, 0, size);
        fill_profiles(V);
    }
    // How many draws took the generator from `a` to its current state (at most 16).
    static int draws_since(u32 a0, u32 b0) {
        const u32 scratch = 0x094F0000u;
        set(scratch, game_rng::a, a0);
        set(scratch, game_rng::b, b0);
        for (int n = 0; n <= 16; ++n) {
            if (get(scratch, game_rng::a) == get(entry::rng_main, game_rng::a) &&
                get(scratch, game_rng::b) == get(entry::rng_main, game_rng::b))
                return n;
            game_rng_step(scratch);
        }
        return -1;
    }
    int step() {
        const u32 a = get(entry::rng_main, game_rng::a), b = get(entry::rng_main, game_rng::b);
        gcall<entry::turret_sway_update>(ctx, u32{V});
        return draws_since(a, b);
    }
};

TEST_F(TurretSway, TheProfileDecidesTheBoundsAndTheDraws) {
    struct Case {
        u32 profile;
        bool tuning;
        float bound;  // the amplitude bound the outputs stay within (0: both outputs 0)
    } cases[] = {{0, false, 0.0f}, {0, true, 50.0f}, {1, false, 5.0f}, {2, false, 50.0f}, {1, true, 50.0f}, {7, false, 0.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "profile " << k.profile << " tuning " << k.tuning);
        guest_fill(V, 0, size);
        fill_profiles(V);
        set(V, sway_pitch, 9.0f);
        set(V, sway_yaw, 9.0f);
        g_profile = k.profile;
        entry::sway_tuning_on.set(k.tuning ? 1 : 0);
        for (int frame = 0; frame < 40; ++frame) {
            const int n = step();
            if (k.profile == 0 && !k.tuning) {
                EXPECT_EQ(n, 0) << "no draw without a profile";
                EXPECT_EQ(get(V, sway_pitch), 0.0f);
                EXPECT_EQ(get(V, sway_yaw), 0.0f);
                continue;
            }
            EXPECT_TRUE(n == 2 || n == 4 || n == 6) << n;
            EXPECT_LE(std::fabs(get(V, sway_amp_pitch)), k.bound);
            EXPECT_LE(std::fabs(get(V, sway_amp_yaw)), k.bound);
            EXPECT_FLOAT_EQ(get(V, sway_pitch), get(V, sway_amp_pitch) * std::sin(get(V, sway_phase_pitch)));
        }
        if (k.bound == 0.0f && k.profile != 0) {
            // A profile number the vehicle has no bounds for runs with all bounds 0.
            EXPECT_EQ(get(V, sway_pitch), 0.0f);
            EXPECT_EQ(get(V, sway_amp_yaw), 0.0f);
        }
    }
}

TEST_F(TurretSway, AHoldKeepsTheOutputsAndTheGenerator) {
    g_profile = 2;
    step();
    set(V, sway_pitch, 0.25f);
    set(V, sway_yaw, -0.5f);
    const float phase = get(V, sway_phase_pitch);
    g_hold = 1.0f;
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(get(V, sway_pitch), 0.25f);
    EXPECT_EQ(get(V, sway_yaw), -0.5f);
    EXPECT_EQ(get(V, sway_phase_pitch), phase);
}

TEST_F(TurretSway, ANoughtMeanTimeDrawsNewPhaseSpeedsEveryFrame) {
    g_profile = 1;
    wrf(V + sway_params + 0, 0.0f);          // parameter 0 of the first profile
    wrf(V + sway_params + 4 * 4, 1.0e30f);   // parameter 2: the amplitude speeds (nearly) never change
    float last = 1.0e9f;
    for (int frame = 0; frame < 10; ++frame) {
        EXPECT_EQ(step(), 4) << "one test draw, two speeds, one test draw";
        const float s = get(V, sway_phase_speed_pitch);
        EXPECT_NE(s, last);
        EXPECT_GE(s, -2.0f);
        EXPECT_LT(s, 2.0f) << "within the bound of parameter 1";
        last = s;
    }
    EXPECT_GE(g_profile_calls, 30u) << "the profile is asked three times a frame";
}

// ---- The console tuning ---------------------------------------------------------------------------
class SwayTuning : public TurretSway {
protected:
    void SetUp() override {
        TurretSway::SetUp();
        gcall<entry::controller_file_statics_ctor>(ctx);  // table D, which the player walk searches
        gcall<entry::player_replica_statics_ctor>(ctx);  // the replicas' table
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_vehicle_type_descriptor);
        gcall<entry::vehicle_entity_register_ctor>(ctx);  // the ground vehicles' table
        place_chain();
        for (auto* v : {&entry::sway_tune_phase_time, &entry::sway_tune_phase_speed, &entry::sway_tune_amp_time,
                        &entry::sway_tune_amp_speed, &entry::sway_tune_amp_bound, &entry::sway_tune_extra,
                        &entry::launch_tune_value})
            v->set(-1.0f);  // the image's first values
        entry::sway_tuning_max.set(100.0f);
    }
    // Local player 0's controller (its root 216 bytes in), its replica, and the vehicle.
    void place_chain() {
        guest_fill(PLAYER, 0, 0x100);
        put_word(PLAYER, PLAYER_VT);
        put_word(PLAYER_VT - 12, 216);
        put_word(PLAYER + 220, PLAYER_ID);
        guest_fill(REPLICA, 0, 0x100);
        put_word(REPLICA, REPLICA_VT);
        put_word(REPLICA_VT - 12, 0x80);
        put_word(REPLICA + 0x84, PLAYER_ID);
        put_word(REPLICA + 8, VEHICLE_ID);
        put_word(V, VT);
        put_word(VT - 16, REPLICATED_AT);
        put_word(V + REPLICATED_AT + 4, VEHICLE_ID);
        id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
        id_table_insert(ctx, entry::player_replica_table, REPLICA, Flavour::shared);
        id_table_insert(ctx, entry::ground_vehicle_table, V, Flavour::id_vbase);
        set(V, sway_extra, 0.75f);
    }
};

TEST_F(SwayTuning, TheFirstFrameReadsTheVehicleAndLaterPeriodsKeepTheVariables) {
    gcall<entry::vehicle_frame_update>(ctx);
    EXPECT_EQ(entry::sway_tune_phase_time.get(), -1.0f) << "the switch off: nothing happens";
    EXPECT_EQ(entry::sway_tuning_seen.get(), 0);

    entry::sway_tuning_on.set(1);
    gcall<entry::vehicle_frame_update>(ctx);
    EXPECT_EQ(entry::sway_tune_phase_time.get(), 10.0f) << "the second profile's values";
    EXPECT_EQ(entry::sway_tune_amp_bound.get(), 50.0f);
    EXPECT_EQ(entry::sway_tune_extra.get(), 0.75f);
    EXPECT_EQ(rdf(V + sway_params), 10.0f) << "written back into both profiles";

    entry::sway_tune_amp_speed.set(3.5f);
    entry::sway_tuning_on.set(0);
    gcall<entry::vehicle_frame_update>(ctx);
    set(V, sway_extra, 9.0f);
    entry::sway_tuning_on.set(1);
    gcall<entry::vehicle_frame_update>(ctx);
    EXPECT_EQ(rdf(V + sway_params + 4 * 6), 3.5f);
    EXPECT_EQ(rdf(V + sway_params + 4 * 7), 3.5f);
    EXPECT_EQ(get(V, sway_extra), 0.75f) << "the second period does not read the vehicle again";
}

TEST_F(SwayTuning, WithoutTheChainTheGettersAnswerNoughtAndTheSettersDoNothing) {
    struct Case {
        const char* what;
        void (*cut)();
    } cases[] = {
        {"no vehicle in its table", [] { wr32(REPLICA + 8, 999); }},
        {"the player without an id", [] { wr32(PLAYER + 220, 999); }},
        {"no replica for the player", [] { wr32(REPLICA + 0x84, 77); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        place_chain();
        k.cut();
        EXPECT_EQ(gcall<entry::local_ground_vehicle>(ctx), 0u);
        EXPECT_EQ(gcall_f<entry::sway_param_get_3>(ctx), 0.0f);
        EXPECT_EQ(gcall_f<entry::sway_extra_get>(ctx), 0.0f);
        gcall<entry::sway_param_set_3>(ctx, 5.0f);
        EXPECT_EQ(rdf(V + sway_params + 4 * 7), 40.0f);
    }
    place_chain();
    EXPECT_EQ(gcall<entry::local_ground_vehicle>(ctx), V);
}

// The names are ours, written by the start-up: a run registers all eight without the image's
// texts, and a user finds each by the name (typed here as the console holds names, in UTF-16).
TEST_F(SwayTuning, RegistrationAddsEightVariablesByOurNamesAndRemovalTakesThemAllAway) {
    const char* names[] = {"SwayTuning",   "SwayPhaseTime", "SwayPhaseSpeed", "SwayAmpTime",
                           "SwayAmpSpeed", "SwayAmpBound",  "SwayExtra",      "LaunchTune"};
    constexpr u32 TYPED = 0x09494000u, ROOM = 64;
    for (u32 i = 0; i < 8; ++i) {
        const u32 at = TYPED + ROOM * i;
        u32 k = 0;
        for (; names[i][k] != 0; ++k) wr16(at + 2 * k, (u8)names[i][k]);
        wr16(at + 2 * k, 0);
    }
    gcall<entry::vehicle_tunables_register>(ctx);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(gcall<entry::console_has>(ctx, TYPED + ROOM * i), 1u) << names[i];
    gcall<entry::vehicle_tunables_unregister>(ctx);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(gcall<entry::console_has>(ctx, TYPED + ROOM * i), 0u) << names[i];
}

}  // namespace
}  // namespace entities_ground_vehicle_turret_sway_unit_test
