// The drift of a player's companion whose body is placed by positions, on the real body
// placement and the real world query: who drifts, how far one frame carries the body, the slow
// mode's countdown, and a pose that runs into another body.
#include <gtest/gtest.h>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/rotation.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"
#include "tests/support/guest_fixture.h"

namespace entities_companion_drift_unit_test {
namespace {
// Steps one hand-built companion whose handle points at a body, and reads the pose back through
// the engine's own getters. SetUp leaves both world grids empty, the slow mode off and the
// companion under a player's controller. Each test then sets a pose and rates, calls the step with
// a chosen frame time and compares positions or matrices. Only the slow mode test files a second
// body in a grid, so only there can a pose be blocked.
constexpr u32 C = 0x09600000u, HANDLE = 0x09601000u, BODY = 0x09602000u, OTHER = 0x09603000u;
constexpr u32 SOURCE = 0x09604000u, GRIDS = 0x09640000u;
constexpr u32 SIM_AT = 0x2A0, VT = 0x09700400u;

class CompanionDrift : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        entry::sim_grid_obb_cell_offset.set(0.5f);
        entry::sim_grid_cell_offset.set(0.5f);
        entry::sim_grid_query_cell_offset.set(0.5f);
        entry::sim_grid_size_limit.set(1.0e6f);
        entry::sim_shape_box_k.set(0.5f);
        u32 block = GRIDS;
        // Each grid gets its own 0x20000 byte block, and base equal to next_free means nothing is
        // stored yet. A query therefore meets only what a test inserts.
        for (const u32 g : {u32{entry::sim_grid_dynamic}, u32{entry::sim_grid_static}}) {
            guest_fill(g, 0, sgrid::size);
            set(g, sgrid::base, block);
            set(g, sgrid::next_free, block);
            set(g, sgrid::cell_scale, 1.0f);
            block += 0x20000;
        }
        guest_fill(C, 0, 0x400);
        put_words(VT - 16, {0x340, SIM_AT});
        put_word(C, VT);
        put_word(C + SIM_AT + 4, HANDLE);
        set(C, companion::controller_id, 1000u);
        // The handle's body_id matches the id given to BODY below, and motion type 3 is the one
        // placed by positions.
        guest_fill(HANDLE, 0, simhandle::size);
        set(HANDLE, simhandle::motion_type, 3u);
        set(HANDLE, simhandle::body_id, 5);
        set(HANDLE, simhandle::body, BODY);
        set(HANDLE, simhandle::shape_source, SOURCE);
        // Minimum and maximum alternate for each axis, giving a unit cube from -0.5 to 0.5.
        for (u32 i = 0; i < 6; ++i) put_float(SOURCE + 4 + 4 * i, i % 2 == 0 ? -0.5f : 0.5f);
        body(BODY, 5, {1, 1, 1});
        entry::companion_drift_throttle.set(0);
        // With a scale of zero the random draw can't change the length, so a re-armed period is
        // exactly 2.0.
        entry::drift_period_base.set(2.0f);
        entry::drift_period_scale.set(0.0f);
    }
    // A body with identity rows at c; the other one is filed in the moving bodies' grid.
    void body(u32 b, i32 id, Vec3 c, bool with_shape = false) {
        using namespace simbody;
        guest_fill(b, 0, 0x200);
        // Rows are 16 bytes apart and elements 4, so a step of 20 bytes walks the diagonal.
        for (u32 i = 0; i < 3; ++i) wrf(b + rows + 20 * i, 1.0f);
        vec3_put(b + centre, c);
        vec3_put(b + origin, c);
        set(b, simbody::id, id);
        set(b, ignored_id, -1);
        set(b, category_mask, ~0u);
        set(b, accept_mask, ~0u);
        // The shape record lives inside the 0x200 bytes cleared above, so no separate memory is
        // needed.
        const u32 s = b + 0x1A0;
        set(b, shape, s);
        set(s, simshape::extent_x, 0.5f), set(s, simshape::extent_y, 0.5f), set(s, simshape::extent_z, 0.5f);
        // The bounds are in world space: a body at x = 5 spans 4.5 to 5.5. They must agree with
        // the centre, because the grid insertion takes this box.
        box_put(b + bounds, MinMaxBox{{c.x - 0.5f, c.y - 0.5f, c.z - 0.5f}, {c.x + 0.5f, c.y + 0.5f, c.z + 0.5f}});
        if (!with_shape) set(b, shape, 0u);  // the companion's own body needs none
    }
    // The step reads its frame time from the global, so it has to be set before the call.
    void step(float dt) {
        entry::game_delta.set(dt);
        gcall<entry::companion_body_drift_step>(ctx, C);
    }
    Vec3 position() { return vec3_at(gcall<entry::simbody_get_position>(ctx, HANDLE)); }
    Mat3 rotation() { return mat3_at(gcall<entry::simbody_get_rotation>(ctx, HANDLE)); }
    // One 48 byte buffer serves both calls, so the position must be handed over before the matrix
    // overwrites it.
    void pose(Vec3 p, const Mat3& r) {
        GuestFrame frame(ctx, 48);
        vec3_put(frame.at(0), p);
        gcall<entry::simbody_set_position>(ctx, HANDLE, frame.at(0));
        mat3_put(frame.at(0), r);
        gcall<entry::simbody_set_rotation>(ctx, HANDLE, frame.at(0));
    }
    // The linear rate is at 68 and the angular rate at 80, both per second.
    static void rates(Vec3 v, Vec3 w) {
        vec3_put(C + 68, v);
        vec3_put(C + 80, w);
    }
};

TEST_F(CompanionDrift, OnlyAPlayersBodyPlacedByPositionsDrifts) {
    struct Case {
        const char* what;
        u32 controller, motion;
        bool body, moves;
    };
    const Case cases[] = {
        {"the lowest player id", 1000, 3, true, true},
        {"the highest player id", 99999, 3, true, true},
        {"no controller", 999, 3, true, false},
        {"past the players' ids", 100000, 3, true, false},
        {"a body moved by forces", 1000, 1, true, false},
        {"motion type 2", 1000, 2, true, false},
        {"no body", 1000, 3, false, false},
    };
    rates({1, 0, 0}, {0, 0, 0});
    // The pose is reset for each case because an earlier one may have moved the body. A drifting
    // case goes from 1.0 to 1.0 + 1 * 0.5 = 1.5.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        pose({1, 1, 1}, matrix_from_euler(0, 0, 0));
        set(C, companion::controller_id, k.controller);
        set(HANDLE, simhandle::motion_type, k.motion);
        // Only the companion's link is cleared; position() reads HANDLE directly and still works.
        put_word(C + SIM_AT + 4, k.body ? HANDLE : 0u);
        step(0.5f);
        EXPECT_EQ(position().x, k.moves ? 1.5f : 1.0f);
    }
}

TEST_F(CompanionDrift, OneFrameOfBothRatesIsApplied) {
    const Mat3 start = matrix_from_euler(0.2f, 0.3f, 0.1f);
    pose({1, 2, 3}, start);
    rates({2, -4, 6}, {0.4f, -0.2f, 1.0f});
    // The angles are taken from the stored matrix before the step, since the step also starts from
    // that matrix.
    const Vec3 e = euler_from_matrix(rotation());
    step(0.25f);
    const Vec3 p = position();
    // The position is start plus rate times 0.25, for example 2 - 4 * 0.25 = 1.0. These values are
    // exact in binary, so equality holds, while the rotation goes through trigonometry and needs a
    // tolerance.
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, 1.0f);
    EXPECT_EQ(p.z, 4.5f);
    const Mat3 want = matrix_from_euler(e.x + 0.4f * 0.25f, e.y - 0.2f * 0.25f, e.z + 1.0f * 0.25f);
    const Mat3 got = rotation();
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], want.m[i], 1e-6f) << i;
    // Still rates rebuild the matrix from its angles: a scaled matrix comes back a rotation.
    rates({0, 0, 0}, {0, 0, 0});
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) put_float(BODY + simbody::rows + 16 * r + 4 * c, r == c ? 2.0f : 0.0f);
    // A matrix with 2.0 on the diagonal has zero angles, so rebuilding it gives the identity
    // exactly and the scale is lost.
    step(0.25f);
    const Mat3 back = rotation();
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(back.m[i], i % 4 == 0 ? 1.0f : 0.0f) << i;
}

TEST_F(CompanionDrift, TheSlowModeMovesOncePerPeriodAndGivesUpABlockedPose) {
    entry::companion_drift_throttle.set(1);
    pose({1, 1, 1}, matrix_from_euler(0, 0, 0));
    rates({10, 0, 0}, {0, 0, 0});
    // The countdown runs 0.5, 0.3, 0.1 and then below zero, so the third call of 0.2 is the one
    // that moves.
    put_float(C + 188, 0.5f);
    put_words(entry::rng_main, {0x1234u, 0x5678u});
    const u32 rng_before = rd32(entry::rng_main);
    step(0.2f);
    step(0.2f);
    EXPECT_EQ(position().x, 1.0f) << "the first two calls only count down";
    EXPECT_EQ(rd32(entry::rng_main), rng_before);
    step(0.2f);
    // The move covers a single frame, 10 * 0.2 = 2, not the 0.6 seconds that passed while counting
    // down.
    EXPECT_EQ(position().x, 3.0f);
    EXPECT_EQ(rdf(C + 188), 2.0f) << "the period is drawn anew";
    // The generator advances only when a period is drawn; the two waiting calls left it untouched.
    EXPECT_NE(rd32(entry::rng_main), rng_before);
    // Another body where the next pose would be: the body stays, the period is still re-armed.
    body(OTHER, 9, {5, 1, 1}, true);
    // The next pose is 3 + 2 = 5, right on the other body. Its id, 9, differs from the companion's
    // 5, and it has a shape and open masks, so the query can report it.
    gcall<entry::sim_grid_insert_box>(ctx, u32{entry::sim_grid_dynamic}, OTHER, OTHER + simbody::bounds, 0u, 1u);
    // Makes the next call due at once instead of after a full period.
    put_float(C + 188, 0.0f);
    step(0.2f);
    EXPECT_EQ(position().x, 3.0f);
    EXPECT_EQ(rdf(C + 188), 2.0f);
    // Without the slow mode nothing is asked: the body moves into the other one.
    entry::companion_drift_throttle.set(0);
    // The countdown still holds 2.0 here, yet the body moves, so the normal mode ignores it as
    // well as the obstacle.
    step(0.2f);
    EXPECT_EQ(position().x, 5.0f);
}
}  // namespace
}  // namespace entities_companion_drift_unit_test
