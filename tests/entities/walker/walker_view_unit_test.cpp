// The walker's view: the view point between the close and the far point with the one blend all
// walkers share (a real world cast against walls of the level mesh), the head pitch that aims at
// a point ahead or at the locked target, its rate-limited step with the two limits, and the view
// rotation built from the heading and the head pitch. A walker record with its own primary table
// stands in for the image's class table; its slots name built routines where they exist.
#include <gtest/gtest.h>
#include <cmath>
#include "game/console/input/input_mapping.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/entities/walker/walker_motion.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/rotation.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "tests/math/geometry_fixture.h"
#include "tests/platform/services_fixture.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_walker_view_unit_test {
namespace {

using namespace walker;

constexpr u32 S = 0x09300000u;
constexpr u32 W = S + 0x1000, VT = S + 0x400, TARGET = S + 0x2000, TVT = S + 0x2800;
constexpr u32 OUT = S + 0x3800, OUT_ROT = S + 0x3840;
constexpr u32 FN = S + 0x3C00, FN_ZERO = FN, FN_LOCKED = FN + 0x10, FN_AIM_POINT = FN + 0x20;
constexpr u32 WALKER_ID = 321, TARGET_ID = 4321;
constexpr float RATE = 0.4f, DT = 0.5f, MARGIN = 0.25f, LEAST_AHEAD = 0.5f;

// The cache slots the view reads.
constexpr u32 slot(u32 i) { return vehicle::tunable_cache + 4 * i; }
constexpr u32 PITCH_ACCEL = slot(23), PITCH_DECEL = slot(24), PITCH_RATE_MAX = slot(25), PITCH_GAIN = slot(26);
constexpr u32 PIVOT = slot(27), LIMIT_HIGH = slot(32), LIMIT_LOW = slot(33), NEAR_Z = slot(35), EYE_Z = slot(36);
constexpr u32 EYE_Y = slot(38), MARGIN_AT = slot(40), EXTEND_RATE = slot(41), EYE_Z_PER_MOVE = slot(42);

u32 g_locked;
Vec3 g_target_point;

// Heading straight down -x: the walker's backward line runs along +x, where the walls stand.
const Mat3 FACING_MINUS_X{{0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f}};

class WalkerView : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        guest_fill(S, 0, 0x4000);
        g_locked = OBJECT_ID_NONE;
        g_target_point = Vec3{0.0f, 0.0f, 0.0f};
        geo_test::cast_constants_put();
        walls({});
        entry::walker_view_full.set(1.0f);
        entry::walker_view_aim_least_ahead.set(LEAST_AHEAD);
        entry::game_delta.set(DT);
        put_words(image_data_stand_in(entry::walker_ground_position_start), {0, 0, 0});
        // The walker's primary table for the slots the view calls; the rest answer 0.
        set(W, world_obj::vtable, VT);
        put_word(VT - 12, MODEL_AT);
        put_word(VT - 16, REPLICATED_AT);
        for (u32 s = 0; s < 0x300; s += 4) put_word(VT + s, FN_ZERO);
        register_double(FN_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        put_word(VT + vslot::position.bytes, guest_entry_address(entry::walker_get_position));
        put_word(VT + 348, FN_LOCKED);  // the locked-target query: no class of ours answers it yet
        register_double(FN_LOCKED, [](CpuContext& c, u32) { c.v0() = g_locked; });
        set(W + REPLICATED_AT, oroot::vtable, VT);
        set(W + REPLICATED_AT, oroot::id, WALKER_ID);
        set(W, controllable::control_flags, controllable::LOCAL_CONTROL);
        mat3_put(W + orientation, FACING_MINUS_X);
        vec3_put(W + ground_position, Vec3{0.0f, 0.0f, 0.0f});
        // Close point 1 behind, far point 5 behind, half a unit down.
        const std::pair<u32, float> tunables[] = {
            {NEAR_Z, 1.0f},        {EYE_Z, 5.0f},           {EYE_Y, 0.5f},          {EYE_Z_PER_MOVE, 0.0f},
            {MARGIN_AT, MARGIN},   {EXTEND_RATE, RATE},     {PIVOT, 10.0f},         {PITCH_ACCEL, 0.5f},
            {PITCH_DECEL, 0.2f},   {PITCH_RATE_MAX, 10.0f}, {PITCH_GAIN, 1.0f},     {LIMIT_HIGH, 1.0f},
            {LIMIT_LOW, -1.0f},
        };
        for (const auto& [at, v] : tunables) wrf(W + at, v);
        // A target the lock can name: a replicated object in the global id table.
        put_word(TVT - 16, 0x100);
        put_word(TVT + controllable::vslot::aim_point.bytes, FN_AIM_POINT);
        register_double(FN_AIM_POINT, [](CpuContext& c, u32) { vec3_put(c.a1(), g_target_point); });
        set(TARGET, world_obj::vtable, TVT);
        set(TARGET + 0x100, oroot::id, TARGET_ID);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);  // the global id table, as the start-up makes it
    }
    // The level's walls across the +x axis.
    void walls(std::vector<plane_world::Wall> ws) {
        plane_world::build(entry::sim_world_mesh, ws, [this](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    }
    void view() { gcall<entry::walker_view_update>(ctx, W, OUT, OUT_ROT); }
    float blend() { return entry::walker_view_blend.get(); }
    // The input mapping's flag: while it is up the view aims the head every frame.
    void mapping_flag(bool on) {
        const u32 m = gcall<entry::cxx_operator_new>(ctx, imap::size);
        guest_fill(m, 0, imap::size);
        set(m, imap::layout_flag, u8{on ? u8{1} : u8{0}});
        set(W, controllable::input_mapping, m);
    }
};

TEST_F(WalkerView, TheBlendRisesAtItsRateDropsAtOnceAndStaysWithNoLine) {
    // Clear: up by rate times dt a frame, never past the full value; then the view sits on the
    // far point.
    for (const float want : {0.2f, 0.4f, 0.6f, 0.8f}) {
        view();
        EXPECT_NEAR(blend(), want, 1e-6f);
    }
    view();
    view();
    EXPECT_EQ(blend(), 1.0f);
    EXPECT_NEAR(rdf(OUT), 5.0f, 1e-6f);
    EXPECT_NEAR(rdf(OUT + 4), -0.5f, 1e-6f);
    // A wall 2 along the 4-long line: the clear share less the margin, at once.
    walls({{3.0f, 1}});
    view();
    EXPECT_NEAR(blend(), 0.5f - MARGIN, 1e-6f);
    EXPECT_NEAR(rdf(OUT), 1.0f + 4.0f * (0.5f - MARGIN), 1e-5f);
    // A farther wall: the blend follows at the limited rate, may pass the new share by less than
    // a step, and is brought back to it the frame after.
    walls({{4.5f, 1}});
    view();
    EXPECT_NEAR(blend(), 0.45f, 1e-6f);
    view();
    EXPECT_NEAR(blend(), 0.65f, 1e-6f);
    view();
    EXPECT_NEAR(blend(), 0.875f - MARGIN, 1e-6f);
    // The paused clock: the blend may fall but not rise.
    entry::game_delta.set(0.0f);
    walls({});
    view();
    EXPECT_NEAR(blend(), 0.875f - MARGIN, 1e-6f);
    walls({{3.0f, 1}});
    view();
    EXPECT_NEAR(blend(), 0.5f - MARGIN, 1e-6f);
    // Close and far point the same: no cast, the blend stays.
    entry::game_delta.set(DT);
    walls({});
    wrf(W + EYE_Z, 1.0f);
    view();
    EXPECT_NEAR(blend(), 0.5f - MARGIN, 1e-6f);
    // The far point moves out with the walk vector's forward part.
    wrf(W + EYE_Z, 5.0f);
    wrf(W + EYE_Z_PER_MOVE, 1.0f);
    wrf(W + move_vector + 8, 2.0f);
    entry::walker_view_blend.set(1.0f);
    view();
    EXPECT_NEAR(rdf(OUT), 7.0f, 1e-5f);
}

TEST_F(WalkerView, ANearerHitPullsTheViewFurtherInAndAHitAtTheStartLeavesNothingClear) {
    float last = 2.0f;
    for (const float x : {4.5f, 3.0f, 1.5f}) {
        walls({{x, 1}});
        entry::walker_view_blend.set(1.0f);
        view();
        EXPECT_LT(blend(), last) << "a wall at " << x;
        last = blend();
    }
    // Within the margin of the close point, and on it: the view sits on the close point.
    for (const float x : {1.5f, 1.0f}) {
        walls({{x, 1}});
        wrf(W + MARGIN_AT, 0.5f);
        entry::walker_view_blend.set(1.0f);
        view();
        EXPECT_EQ(blend(), 0.0f) << "a wall at " << x;
        EXPECT_FALSE(std::isnan(rdf(OUT)));
        EXPECT_NEAR(rdf(OUT), 1.0f, 1e-6f);
    }
    wrf(W + MARGIN_AT, 0.0f);
    entry::walker_view_blend.set(1.0f);
    view();
    EXPECT_EQ(blend(), 0.0f) << "a hit at distance 0 divides nothing";
}

TEST_F(WalkerView, TheFirstAimTakesTheAngleThenTheStickOrTheMappingMovesTheHead) {
    // The view sits a fifth of the way out (1.8 behind, half a unit down); the pivot 10 ahead.
    const float first = std::atan2(-0.5f, 11.8f);
    view();
    EXPECT_NE(get(W, walker_flags) & HEAD_PITCH_READY, 0u);
    EXPECT_NEAR(get(W, head_pitch), first, 1e-6f);
    EXPECT_EQ(get(W, head_pitch_rate), 0.0f);
    // Set up, with the mapping's flag down: the view leaves the head to the stick's step.
    set(W, head_pitch, 0.3f);
    view();
    EXPECT_EQ(get(W, head_pitch), 0.3f);
    EXPECT_EQ(get(W, head_pitch_rate), 0.0f);
    // With it up the head turns toward the aim: one step at a gain of 1 from rest.
    mapping_flag(true);
    entry::walker_view_blend.set(0.0f);
    set(W, head_pitch, 0.0f);
    view();
    const float v = std::atan2(-0.5f, 11.8f);
    EXPECT_NEAR(get(W, head_pitch_rate), std::fmax(v, -0.5f * DT), 1e-6f);
    // The paused clock: the head stays where it is.
    entry::game_delta.set(0.0f);
    const float held = get(W, head_pitch);
    set(W, head_pitch_rate, 0.0f);
    view();
    EXPECT_EQ(get(W, head_pitch), held);
}

TEST_F(WalkerView, TheLockAimsAtTheTargetWhenAllowedAndFallsBackOtherwise) {
    mapping_flag(true);
    set(W, walker_flags, HEAD_PITCH_READY);
    // Gain and change rates that let one step reach the wanted rate.
    wrf(W + PITCH_ACCEL, 100.0f);
    wrf(W + PITCH_GAIN, 0.5f);
    // The target stands 3 above the ground and 20 ahead of the walker (along -x).
    g_target_point = Vec3{-20.0f, 3.0f, 0.0f};
    const float at_target = std::atan2(-(3.0f + 0.5f), 20.0f + 1.8f);
    const float ahead = std::atan2(-0.5f, 11.8f);
    struct Case {
        const char* what;
        bool allowed, listed;
        u32 locked;
        float want;
    } cases[] = {
        {"locked and allowed", true, true, TARGET_ID, at_target},
        {"the lock not allowed", false, true, TARGET_ID, ahead},
        {"no target", true, true, OBJECT_ID_NONE, ahead},
        {"a target missing from the table", true, false, TARGET_ID, ahead},
    };
    for (const Case& c : cases) {
        if (c.listed) id_table_insert(ctx, entry::object_id_table, TARGET, Flavour::id_vbase);
        else id_table_remove(ctx, entry::object_id_table, TARGET, Flavour::id_vbase);
        set(W, controllable::control_flags, controllable::LOCAL_CONTROL | (c.allowed ? controllable::TARGET_IN_VIEW : 0u));
        g_locked = c.locked;
        entry::walker_view_blend.set(0.0f);
        set(W, head_pitch, 0.0f);
        set(W, head_pitch_rate, 0.0f);
        view();
        EXPECT_NEAR(get(W, head_pitch), 0.5f * c.want * DT, 1e-6f) << c.what;
    }
}

TEST_F(WalkerView, AHeadWithNothingAheadLetsItsRateRunDownEachWayAtItsOwnRate) {
    mapping_flag(true);
    set(W, walker_flags, HEAD_PITCH_READY);
    wrf(W + PIVOT, -10.0f);  // the aim point behind the view: nothing to aim at
    struct Case {
        float rate, want;
    } cases[] = {{1.0f, 1.0f - 0.5f * DT}, {-1.0f, -1.0f + 0.2f * DT}, {0.05f, 0.0f}, {-0.05f, 0.0f}};
    for (const Case& c : cases) {
        set(W, head_pitch, 0.0f);
        set(W, head_pitch_rate, c.rate);
        view();
        EXPECT_NEAR(get(W, head_pitch_rate), c.want, 1e-6f) << c.rate;
        EXPECT_NEAR(get(W, head_pitch), c.want * DT, 1e-6f) << c.rate;
    }
}

TEST_F(WalkerView, PitchStepsChangeTheRateTowardTheWantedOneAndStopAtTheLimits) {
    struct Case {
        const char* what;
        float pitch, rate, target, rate_after, pitch_after;
    } cases[] = {
        // Gain 1: the wanted rate is the error.
        {"speeding up toward a positive rate", 0.0f, 0.0f, 0.8f, 0.25f, 0.125f},
        {"slowing to a smaller positive rate", 0.0f, 2.0f, 0.8f, 1.9f, 0.95f},
        {"speeding up toward a negative rate", 0.0f, 0.0f, -0.8f, -0.25f, -0.125f},
        {"slowing to a smaller negative rate", 0.0f, -2.0f, -0.8f, -1.9f, -0.95f},
        {"a reversed error still accelerates through zero", 0.0f, 0.6f, -0.9f, 0.35f, 0.175f},
        {"never past the wanted rate", 0.0f, 0.0f, 0.1f, 0.1f, 0.05f},
        {"the upper limit stops it", 0.9f, 0.5f, 1.0f, 0.0f, 1.0f},
        {"the lower limit stops it", -0.9f, -0.5f, -1.0f, 0.0f, -1.0f},
    };
    for (const Case& c : cases) {
        set(W, head_pitch, c.pitch);
        set(W, head_pitch_rate, c.rate);
        gcall<entry::walker_head_pitch_step>(ctx, W, c.target);
        EXPECT_NEAR(get(W, head_pitch_rate), c.rate_after, 1e-6f) << c.what;
        EXPECT_NEAR(get(W, head_pitch), c.pitch_after, 1e-6f) << c.what;
    }
    wrf(W + PITCH_RATE_MAX, 0.1f);
    set(W, head_pitch, 0.0f);
    set(W, head_pitch_rate, 0.0f);
    gcall<entry::walker_head_pitch_step>(ctx, W, 0.9f);
    EXPECT_NEAR(get(W, head_pitch_rate), 0.1f, 1e-6f) << "the rate limit";
}

// Rx(a), rows in order.
Mat3 pitch_matrix(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return Mat3{{1.0f, 0.0f, 0.0f, 0.0f, c, -s, 0.0f, s, c}};
}
void expect_mat(const Mat3& a, const Mat3& b, const char* what) {
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], 1e-5f) << what << " element " << i;
}

TEST_F(WalkerView, TheRotationIsTheHeadingPitchedByTheHead) {
    set(W, walker_flags, HEAD_PITCH_READY);  // the head is left alone
    set(W, head_pitch, 0.25f);
    view();
    expect_mat(mat3_at(OUT_ROT), mat3_mul(FACING_MINUS_X, pitch_matrix(0.25f)), "a plain heading");
    // Looking straight down or up: the pitch is a quarter turn each way and the yaw 0.
    const Mat3 down{{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f}};
    const Mat3 up{{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f}};
    mat3_put(W + orientation, down);
    view();
    expect_mat(mat3_at(OUT_ROT), pitch_matrix(1.57079637f + 0.25f), "straight down");
    mat3_put(W + orientation, up);
    view();
    expect_mat(mat3_at(OUT_ROT), pitch_matrix(-1.57079637f + 0.25f), "straight up");
}
}  // namespace
}  // namespace entities_walker_view_unit_test
