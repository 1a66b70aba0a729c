// The waypoint agent's orientation proposals by level, the quaternion matrix, the ground snap
// through a model's ground provider or the world ray, placement next to the agent and the
// file's colours.
#include <gtest/gtest.h>
#include "game/effects/render/entries.h"
#include "game/gameobjects/model/entries.h"
#include "tests/logic/waypoint_fixture.h"

namespace logic_agent_orientation_unit_test {
namespace {
using namespace waypoint_test;

constexpr u32 SRC = 0x09A00000u;
constexpr u32 SRC2 = 0x09A00040u;
constexpr u32 QUAT = 0x09A00080u;
constexpr u32 BLOCK = 0x09A000C0u;

class Orientation : public WaypointFixture {
protected:
    void SetUp() override {
        WaypointFixture::SetUp();
        build();
        for (u32 i = 0; i < 9; ++i) {
            put_float(SRC + 4 * i, (float)(i + 1));
            put_float(SRC2 + 4 * i, (float)(10 + i));
        }
    }
    float m(u32 i) const { return rdf(AGENT + wagent::orientation + 4 * i); }
    i32 level() const { return get(AGENT, wagent::orientation_level); }
    void quat(float x, float y, float z, float w) {
        put_float(QUAT, x);
        put_float(QUAT + 4, y);
        put_float(QUAT + 8, z);
        put_float(QUAT + 12, w);
        call(orient_propose_quat, entry::orient_propose_quat.addr, {AGENT, QUAT});
    }
};

TEST_F(Orientation, HigherLevelsWinAndEqualLevelsReplace) {
    call(orient_propose_matrix, entry::orient_propose_matrix.addr, {AGENT, SRC});
    EXPECT_EQ(level(), 1);
    EXPECT_EQ(m(0), 1.0f);
    call(orient_propose_matrix, entry::orient_propose_matrix.addr, {AGENT, SRC2});
    EXPECT_EQ(m(0), 10.0f);  // same level: replaced
    quat(0, 0, 0, 1);
    EXPECT_EQ(level(), 2);
    call(orient_propose_matrix, entry::orient_propose_matrix.addr, {AGENT, SRC});
    EXPECT_EQ(level(), 2);
    EXPECT_EQ(m(0), 1.0f);  // the identity stays
    EXPECT_EQ(m(1), 0.0f);
    call(orient_force_matrix, entry::orient_force_matrix.addr, {AGENT, SRC2});
    EXPECT_EQ(level(), 3);
    quat(0, 0, 0, 1);
    EXPECT_EQ(level(), 3);
    EXPECT_EQ(m(0), 10.0f);
}

TEST_F(Orientation, SetMatrixForcesWhileASequencePlays) {
    for (const i32 mode : {0, 1, 2, 3, 4}) {
        set(AGENT, wagent::orientation_level, 0);
        set(AGENT, wagent::motion_mode, mode);
        quat(0, 0, 0, 1);
        call(agent_orient_set_matrix, entry::agent_orient_set_matrix.addr, {AGENT, SRC});
        const bool forced = mode == 2 || mode == 3;
        EXPECT_EQ(level(), forced ? 3 : 2) << mode;
        EXPECT_EQ(m(0), forced ? 1.0f : 1.0f) << mode;
        EXPECT_EQ(m(1), forced ? 2.0f : 0.0f) << mode;
    }
}

TEST_F(Orientation, QuaternionMatrixMatchesTheReference) {
    // Expected rows from a double-precision reference of the same formula (not normalised).
    struct Case {
        float q[4];
        float expect[9];
    };
    const Case cases[] = {
        {{0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {{0, 0.70710678f, 0, 0.70710678f}, {0, 0, 1, 0, 1, 0, -1, 0, 0}},
        {{0, 0, 0, 2}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},          // w alone never enters the diagonal
        {{0.2f, 0.4f, 0.6f, 0.8f}, {-0.04f, -0.8f, 0.88f, 1.12f, 0.2f, 0.16f, -0.4f, 0.8f, 0.6f}},
        {{0.4f, 0.8f, 1.2f, 1.6f}, {-3.16f, -3.2f, 3.52f, 4.48f, -2.2f, 0.64f, -1.6f, 3.2f, -0.6f}}  // length 2,
    };
    for (const Case& c : cases) {
        set(AGENT, wagent::orientation_level, 0);
        quat(c.q[0], c.q[1], c.q[2], c.q[3]);
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(m(i), c.expect[i], 1e-5f) << c.q[0] << " " << i;
    }
}

TEST_F(Orientation, GroundSnapByRayOrSavedHeight) {
    // No model object for the owner: the world ray. With no world nothing is hit, so the saved
    // height is used, unless it is the image's value for none.
    entry::saved_height_none.set(-1.0e5f);
    entry::ground_ray_length.set(-50.0f);
    entry::ground_ray_distance.set(100.0f);
    id_table_init(ctx, entry::fx_model_objects, 4);
    g_position_y = 7.0f;
    for (const float saved : {3.0f, -1.0e5f}) {
        set(AGENT, wagent::saved_height, saved);
        call(agent_snap_to_ground, entry::agent_snap_to_ground.addr, {AGENT});
        EXPECT_EQ(joined(), std::string("get_position,set_position ") + (saved == 3.0f ? "3" : "7") + " 1");
    }
    // The waypoint's block bit 4 clears the flag.
    put_word(BLOCK + 4, wparams::GROUNDED);
    set(AGENT, wagent::params, BLOCK);
    set(AGENT, wagent::saved_height, 3.0f);
    call(agent_snap_to_ground, entry::agent_snap_to_ground.addr, {AGENT});
    EXPECT_EQ(joined(), "get_position,set_position 3 0");
}

TEST_F(Orientation, PlaceNearbyTriesTheSpotThenAboveAndBelow) {
    entry::placement_offset_up.set(2.0f);
    entry::placement_offset_down.set(-3.0f);
    g_position_y = 5.0f;
    g_place_result = 0;
    EXPECT_EQ(call(agent_place_nearby, entry::agent_place_nearby.addr, {AGENT}), 0u);
    EXPECT_EQ(joined(), "get_position,set_position 5 1,set_position 7 1,set_position 2 1");
    EXPECT_EQ(entry::placement_offsets_ready.get(), 1u);
    g_place_result = 1;
    EXPECT_EQ(call(agent_place_nearby, entry::agent_place_nearby.addr, {AGENT}), 1u);
    EXPECT_EQ(joined(), "get_position,set_position 5 1");
}

inline std::vector<float> g_placed;
inline void place_with_rotation(CpuContext& ctx, u32) {
    g_placed.assign({rdf(ctx.a1()), rdf(ctx.a1() + 8)});
    for (u32 i = 0; i < 9; ++i) g_placed.push_back(rdf(ctx.a2() + 4 * i));
    g_placed.push_back((float)ctx.a3());
}

TEST_F(Orientation, ObjectToWaypointDecodesThePackedRotation) {
    constexpr u32 CO_VT = 0x09A00200u;
    register_double(FN + 0x600, place_with_rotation);
    put_word(CO_VT + 0x34, FN + 0x600);
    const u32 o = OBJECTS + 0x800, w = object(1, 300);
    put_word(o, CO_VT);
    put_float(w + 64, 4.0f);
    put_float(w + 72, -6.0f);
    // With c = r / 512 - 1 and the first value at index 1: y = 0.707, z = 0, w = 0.707, and x
    // rebuilt from the unit length (about 0.015): about a quarter turn round y.
    entry::placement_rotation_scale.set(1.0f / 512.0f);
    entry::placement_rotation_offset.set(1.0f);
    entry::placement_rotation_unit.set(1.0f);
    const u32 r_half = 874, r_zero = 512;
    put_word(w + 80, r_half << 22 | r_zero << 12 | r_half << 2 | 1u);
    g_placed.clear();
    call(agent_object_to_waypoint, entry::agent_object_to_waypoint.addr, {AGENT, w});
    EXPECT_TRUE(g_placed.empty());  // no controlled object: nothing
    set(AGENT, wagent::controlled_object, o);
    call(agent_object_to_waypoint, entry::agent_object_to_waypoint.addr, {AGENT, w});
    ASSERT_EQ(g_placed.size(), 12u);
    EXPECT_EQ(g_placed[0], 4.0f);
    EXPECT_EQ(g_placed[1], -6.0f);
    // About a quarter turn round y: row 0 is close to (0, 0, 1), row 2 to (-1, 0, 0).
    EXPECT_NEAR(g_placed[2 + 2], 1.0f, 0.03f);
    EXPECT_NEAR(g_placed[2 + 6], -1.0f, 0.03f);
    EXPECT_NEAR(g_placed[2 + 4], 1.0f, 0.03f);
    EXPECT_NEAR(g_placed[2 + 0], 0.0f, 0.03f);
    EXPECT_EQ(g_placed[11], 1.0f);
    // A rebuilt component whose square would be negative is 0: all three raw values at the top.
    put_word(w + 80, 1023u << 22 | 1023u << 12 | 1023u << 2);
    call(agent_object_to_waypoint, entry::agent_object_to_waypoint.addr, {AGENT, w});
    // x = y = z = c, w = 0: row 0 = (1 - 4c², 2c², 2c²).
    const float c = 1023.0f / 512.0f - 1.0f;
    EXPECT_NEAR(g_placed[2], 1.0f - 4.0f * c * c, 1e-5f);
    EXPECT_NEAR(g_placed[3], 2.0f * c * c, 1e-5f);
}

TEST_F(Orientation, StaticInitFillsTheColours) {
    entry::agent_colour_scale.set(2.0f);
    call(agent_file_static_init, entry::agent_file_static_init.addr, {0u, 0xFFFFu});
    EXPECT_EQ(rdf(entry::agent_colour_blue), 0.0f);
    call(agent_file_static_init_ctor, entry::agent_file_static_init_ctor.addr);
    EXPECT_EQ(rdf(entry::agent_colour_blue + 4), 216.0f);
    EXPECT_EQ(rdf(entry::agent_colour_red), 358.0f);
    EXPECT_EQ(rdf(entry::agent_colour_white + 12), 510.0f);
}
}  // namespace
}  // namespace logic_agent_orientation_unit_test
