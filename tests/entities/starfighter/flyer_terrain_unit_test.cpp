// The starfighter's terrain avoidance and body probes against a real level of quads and the real
// world cast: the ray's reach, the surface's direction and the turn it starts, the gates that
// keep the probe from running or cancel a turn; the four corner rays; the grid depth answer.
#include <gtest/gtest.h>
#include <cmath>
#include <initializer_list>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/catalogue/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/simulation/entries.h"
#include "tests/entities/starfighter/quad_world.h"
#include "game/entities/vehicle_b/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/height_grid_put.h"

namespace entities_flyer_terrain_unit_test {
namespace {
constexpr u32 CRAFT = 0x09200000u, VT = 0x09210000u, HANDLE = 0x09220000u, BOUNDS = 0x09220100u;
constexpr u32 ROT = 0x09230000u, POS = 0x09230040u, PLAYER = 0x09240000u, PVT = 0x09250000u;
constexpr u32 D_ROT = 0x09400000u, D_POS = 0x09400010u, D_CTRL = 0x09400020u;
constexpr u32 ID_AT = 0x700, PLAYER_ROOT_AT = 0x100;
constexpr float A = 0.70710678f;

float g_table = 0.0f;
u32 g_controller = 999;

void put_floats(u32 a, std::initializer_list<float> v) {
    for (const float f : v) wrf(a, f), a += 4;
}
void put_floats(u32 a, const float (&v)[9]) {
    for (const float f : v) wrf(a, f), a += 4;
}

// The craft's nose along world +x, its side along -z.
constexpr float NOSE_X[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
constexpr float LEVEL[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A wall across +x at x = w facing back toward the origin.
quad_world::Quad wall(float w) { return {Vec3{w, -1, -1}, Vec3{w, -1, 3}, Vec3{w, 1, 3}, Vec3{w, 1, -1}}; }
// A wall meeting the x axis at x = 6 whose face points to (-1, -1, 0).
const quad_world::Quad SLOPE = {Vec3{7, -1, -1}, Vec3{7, -1, 3}, Vec3{5, 1, 3}, Vec3{5, 1, -1}};

class FlyerTerrain : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_table = 0.0f, g_controller = 999;
        guest_fill(CRAFT, 0, 0x800);
        put_word(CRAFT, VT);
        put_word(VT - 16, ID_AT);
        set(CRAFT + ID_AT, oroot::id, 77u);
        put_word(VT + controllable::vslot::rotation.bytes, D_ROT);
        put_word(VT + controllable::vslot::position.bytes, D_POS);
        put_word(VT + controllable::vslot::controller_id.bytes, D_CTRL);
        register_double(D_ROT, [](CpuContext& c, u32) { c.v0() = ROT; });
        register_double(D_POS, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(D_CTRL, [](CpuContext& c, u32) { c.v0() = g_controller; });
        entry::class_angle_scale.set(1.0f);  // the class has no angle: the image's default, in radians
        limit(0.0f);
        register_double(entry::float_table_get.addr, [](CpuContext& c, u32) {
            EXPECT_EQ(c.a0(), 1u);
            c.setf(0, g_table);
        });
        height_grid_put::open(ctx);
        // The body and its extents: x -1..1, y -1..1, z -2..2.
        set(CRAFT, world_obj::sim_handle, HANDLE);
        put_word(HANDLE + 16, BOUNDS);
        for (u32 i = 0; i < 6; ++i) wrf(BOUNDS + 4 + 4 * i, (i % 2 == 0 ? -1.0f : 1.0f) * (i >= 4 ? 2.0f : 1.0f));
        put_floats(CRAFT + vehicle::orientation, NOSE_X);
        put_floats(CRAFT + vehicle::local_velocity, {0.0f, 0.0f, 4.0f});
        // The image's constants.
        entry::game_delta.set(0.25f);
        entry::flyer_avoid_unit.set(0.5f);
        entry::flyer_avoid_bank_limit.set(0.3f);
        entry::flyer_avoid_inset.set(1.0f);
        entry::flyer_avoid_travel.set(1.0f);
        entry::flyer_avoid_reach.set(10.0f);
        entry::flyer_avoid_blend.set(1.5f);
        entry::flyer_corner_shrink.set(0.5f);
        entry::flyer_corner_dir_y.set(-1.0f);
        entry::flyer_corner_drop.set(1.0f);
        entry::flyer_corner_reach.set(4.0f);
        entry::flyer_depth_margin.set(2.0f);
        entry::overturn_probe_length.set(1.0f);
        entry::overturn_probe_offset.set(-1.0f);
        entry::overturn_tolerance.set(0.5f);
        entry::ray_margin.set(0.0f);
        entry::tri_centroid_scale.set(1.0f / 3.0f);
        entry::tri_parallel_hi.set(1e-6f);
        entry::tri_parallel_lo.set(-1e-6f);
        entry::tri_miss_value.set(-1.0f);
        entry::tri_bound.set(1.0f);
    }
    void level(const std::vector<quad_world::Quad>& quads) {
        quad_world::build(entry::sim_world_mesh, quads, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    }
    void avoid() { gcall<entry::flyer_terrain_avoid>(ctx, u32{CRAFT}); }
    static float time_left() { return get(CRAFT, flyer::avoid_time); }
    static Vec3 nose() {
        const u32 m = CRAFT + vehicle::orientation;
        return {rdf(m + 8), rdf(m + 20), rdf(m + 32)};
    }
    static void expect_near(Vec3 got, Vec3 want, const char* what) {
        EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
        EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
        EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
    }
    // The class's angle cosine comes out at c: its default angle is the one with that cosine.
    static void limit(float c) { entry::class_angle_default.set(std::acos(c)); }
    static Vec3 unit(Vec3 v) { return v * (1.0f / std::sqrt(dot3(v, v))); }
};

TEST_F(FlyerTerrain, AShallowSurfaceStartsATurnAlongItAndTheTurnRunsOut) {
    level({SLOPE});
    limit(0.7f);  // below the surface's 0.7071
    avoid();
    expect_near(vec3_at(CRAFT + flyer::avoid_direction), {A, -A, 0.0f}, "the face normal crossed with the side");
    EXPECT_FLOAT_EQ(time_left(), 0.25f) << "started at 0.5 and one frame already taken off";
    expect_near(nose(), unit({A + 0.5f, -A, 0.0f}), "half way from the surface direction to the old nose");
    // The next frame only steers: no probe runs, the time reaches 0 and the nose is the surface's.
    level({});
    avoid();
    EXPECT_EQ(time_left(), 0.0f);
    expect_near(nose(), {A, -A, 0.0f}, "all the surface direction at the end");
}

TEST_F(FlyerTerrain, TheRayReachesTheBaseLengthPlusTheFrameTravel) {
    // The ray starts at x = 1 (the top front of the bounds, inset) and reaches 10 + 0.25 * 4.
    struct Case {
        float wall, limit;
        bool starts;
    } cases[] = {{11.9f, 0.0f, true}, {12.1f, 0.0f, false}, {5.0f, 0.0f, true} /* head on: V.F = 0 = limit */,
                 {5.0f, 0.001f, false}};
    for (const Case& c : cases) {
        SetUp();
        level({wall(c.wall)});
        limit(c.limit);
        avoid();
        EXPECT_EQ(time_left() > 0.0f, c.starts) << c.wall << " " << c.limit;
    }
}

TEST_F(FlyerTerrain, GatesKeepTheProbeFromRunning) {
    struct Case {
        const char* what;
        void (*arrange)();
        float time_after;
    } cases[] = {
        {"axes exactly at the threshold", [] { put_floats(CRAFT + vehicle::steer_pitch.offset, {0.5f, 0.5f}); }, 0.25f},
        {"a hard pull the other way", [] { set(CRAFT, vehicle::steer_yaw, -100.0f); }, 0.25f},
        {"speed exactly the threshold", [] { put_floats(CRAFT + vehicle::local_velocity, {0.0f, 0.0f, 0.5f}); }, 0.25f},
        {"speed below it", [] { put_floats(CRAFT + vehicle::local_velocity, {0.0f, 0.0f, 0.49f}); }, -1.0f},
        {"no body", [] { set(CRAFT, world_obj::sim_handle, 0u); }, -1.0f},
        {"no bounds", [] { wr32(HANDLE + 16, 0); }, -1.0f},
        {"banked past the limit", [] { entry::flyer_avoid_bank_limit.set(-0.1f); }, -1.0f},
        {"bank exactly the limit", [] { entry::flyer_avoid_bank_limit.set(0.0f); }, 0.25f},
        {"the off byte", [] { set(CRAFT, vehicle::always_active, u8{1}); }, -1.0f},
        {"an axis above the threshold", [] { set(CRAFT, vehicle::steer_pitch, 0.51f); }, 0.0f},
        {"held", [] { set(CRAFT, vehicle::flags_b, 0x8u); }, 0.0f},
    };
    for (const Case& c : cases) {
        SetUp();
        level({wall(5.0f)});
        set(CRAFT, flyer::avoid_time, -1.0f);
        c.arrange();
        avoid();
        EXPECT_EQ(time_left(), c.time_after) << c.what;
    }
}

TEST_F(FlyerTerrain, AnAxisAboveTheThresholdEndsARunningTurnWhereItIs) {
    level({});
    set(CRAFT, flyer::avoid_time, 0.4f);
    put_floats(CRAFT + flyer::avoid_direction, {0.0f, 1.0f, 0.0f});
    set(CRAFT, vehicle::steer_yaw, 0.6f);
    avoid();
    EXPECT_EQ(time_left(), 0.0f);
    expect_near(nose(), {1.0f, 0.0f, 0.0f}, "the orientation stays");
    // The steering step alone keeps no time below 0.
    set(CRAFT, flyer::avoid_time, 0.1f);
    gcall<entry::flyer_avoid_steer>(ctx, u32{CRAFT});
    EXPECT_EQ(time_left(), 0.0f);
    expect_near(nose(), {0.0f, 1.0f, 0.0f}, "the wanted direction alone");
}

TEST_F(FlyerTerrain, TheCornerProbeNeedsThreeOfFourRaysOnTheGround) {
    put_floats(ROT, LEVEL);
    put_floats(POS, {10.0f, 3.0f, 0.0f});
    // Corners at x = 10 -+ 0.5, z = -+1; their rays run from y = 3 down to y = -2.
    const float cx[4] = {9.5f, 9.5f, 10.5f, 10.5f}, cz[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    struct Case {
        u32 present;  // bit i: a tile under corner i
        float height;
        u32 want;
    } cases[] = {{0xF, 0.0f, 1}, {0xE, 0.0f, 1}, {0x7, 0.0f, 1}, {0x6, 0.0f, 0}, {0x0, 0.0f, 0}, {0xF, -1.9f, 1}, {0xF, -2.1f, 0}};
    for (const Case& c : cases) {
        std::vector<quad_world::Quad> tiles;
        for (u32 i = 0; i < 4; ++i)
            if ((c.present >> i) & 1u) tiles.push_back(quad_world::floor_tile(cx[i], cz[i], c.height, 0.2f));
        level(tiles);
        EXPECT_EQ(gcall<entry::flyer_corner_probe>(ctx, u32{CRAFT}), c.want) << c.present << " " << c.height;
    }
    level({});
    wrf(ROT + 16, 0.0f);  // tipped over
    EXPECT_EQ(gcall<entry::flyer_corner_probe>(ctx, u32{CRAFT}), 0u);
    put_word(HANDLE + 16, 0);
    EXPECT_EQ(gcall<entry::flyer_corner_probe>(ctx, u32{CRAFT}), 1u) << "no bounds";
}

TEST_F(FlyerTerrain, TheDepthCheckComparesTheGridBelowWithTheHeight) {
    // The craft over the second of four 2-unit cells from (0, -2); the others lie far above, so
    // a sample taken anywhere but under the craft's position reads as deep.
    put_floats(POS, {3.0f, 3.0f, -1.0f});
    gcall<entry::controller_file_statics_ctor>(ctx);  // the players' table, as the start-up makes it
    put_word(PLAYER, PVT);
    put_word(PVT - 12, PLAYER_ROOT_AT);
    set(PLAYER + PLAYER_ROOT_AT, oroot::id, 40u);
    id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
    struct Case {
        const char* what;
        u32 flags_b, flags_c, controller, player_flags;
        float value, ground;
        u32 want;
    } cases[] = {
        {"deep enough", 0, 0, 999, 0, 1.0f, 5.5f, 1},
        {"exactly the margin", 0, 0, 999, 0, 1.0f, 5.0f, 0},
        {"the forcing bit", 0x8, 0x1, 999, 0, 0.0f, 0.0f, 1},
        {"held", 0x8, 0, 999, 0, 1.0f, 5.5f, 0},
        {"value not above the table's", 0, 0, 999, 0, 0.5f, 5.5f, 0},
        {"the player's bit 9", 0, 0, 40, 0x200, 1.0f, 5.5f, 0},
        {"a player without it", 0, 0, 40, 0x100, 1.0f, 5.5f, 1},
    };
    g_table = 0.5f;
    for (const Case& c : cases) {
        set(CRAFT, vehicle::flags_b, c.flags_b);
        set(CRAFT, vehicle::flags_c, c.flags_c);
        g_controller = c.controller;
        put_word(PLAYER + 128, c.player_flags);
        wrf(CRAFT + 608, c.value);
        height_grid_put::put(ctx, 2.0f, 0.0f, -2.0f, 2, 2, {100.0f, c.ground, 100.0f, 100.0f});
        EXPECT_EQ(gcall<entry::flyer_grid_depth_check>(ctx, u32{CRAFT}), c.want) << c.what;
    }
}
}  // namespace
}  // namespace entities_flyer_terrain_unit_test
