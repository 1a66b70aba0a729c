// The free-spot search's moves in a real simulation world (its grids, a static obstacle and an
// empty level mesh): the column below the point, the random steps off an obstacle, and twenty
// failed moves that leave the outputs alone. The entity's team word holds the never-snap bit.
#include <gtest/gtest.h>
#include <cmath>
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"
#include "game/simulation/sim_world_mesh.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/team_word.h"

namespace entities_free_spot_moves_unit_test {
namespace {
using namespace simbody;
constexpr u32 E = 0x09600000u, VT = 0x09600800u, HANDLE = 0x09601000u, SOURCE = 0x09601100u;
constexpr u32 P = 0x09602000u, OUT = 0x09602100u, ROT = 0x09602200u, OBSTACLE = 0x09603000u;
constexpr u32 SIM_AT = 0x200, ROOT_AT = 0x300;
// The root part carries this key as its category, and with it the search reads the
// free_spot_soldier settings that the tests below adjust.
constexpr u32 SOLDIER_KEY = 0x203E217Du;

class FreeSpotMoves : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::sim_grid_cell_offset, 0.5f},       {&entry::sim_grid_query_cell_offset, 0.5f},
            {&entry::sim_grid_obb_cell_offset, 0.5f},   {&entry::sim_grid_size_limit, 1.0e6f},
            {&entry::sim_grid_static_cell_scale, 1.0f}, {&entry::sim_shape_box_k, 0.5f},
            {&entry::sim_proxy_reset_min, 1.0e30f},     {&entry::sim_proxy_reset_max, -1.0e30f},
            {&entry::math_half, 0.5f},
        };
        for (const auto& [var, v] : consts) var->set(v);
        for (const u32 pool : {u32{entry::sim_proxy_face_pool}, u32{entry::sim_proxy_edge_pool}, u32{entry::sim_proxy_vertex_pool}})
            put_words(pool, {0, 32, 16});
        // Both grids start empty, with the next free node at the very start of their block. The
        // insertion doesn't allocate that block, so it has to exist before any search.
        for (const u32 g : {u32{entry::sim_grid_dynamic}, u32{entry::sim_grid_static}}) {
            guest_fill(g, 0, sgrid::size);
            const u32 block = gcall<entry::cxx_operator_new>(ctx, 0x20000u);  // the node block the insertion assumes
            set(g, sgrid::base, block);
            set(g, sgrid::next_free, block);
            set(g, sgrid::cell_scale, 1.0f);
        }
        entry::sim_moving_bodies.set(0);
        entry::sim_static_bodies.set(0);
        entry::sim_kinematic_bodies.set(0);
        entry::sim_statics_dirty.set(0);
        // A zeroed level mesh has nothing to hit, which leaves the obstacle as the one thing that
        // can refuse a spot.
        guest_fill(entry::sim_world_mesh, 0, simwmesh::size);
        // The entity: a soldier-class companion whose body is a cube of half side 0.5.
        guest_fill(E, 0, 0x400);
        put_word(E, VT);
        put_words(VT - 16, {ROOT_AT, SIM_AT});
        put_word(E + SIM_AT + 4, HANDLE);
        guest_fill(HANDLE, 0, 0x40);
        put_word(HANDLE + 8, 0xFFFFFFFFu);  // no body of its own to pass over
        put_word(HANDLE + 16, SOURCE);
        guest_fill(SOURCE, 0, 0x40);
        // The box is stored as a low and high pair per axis: x at +4 and +8, y at +12 and +16, z
        // at +20 and +24.
        for (u32 i = 0; i < 3; ++i) put_float(SOURCE + 4 + 8 * i, -0.5f), put_float(SOURCE + 8 + 8 * i, 0.5f);
        set(E + ROOT_AT, oroot::ref_category, SOLDIER_KEY);
        team_word::mask_put(tbase::TEAM_BITS);
        team_word::give(ctx, E + ROOT_AT, 4);  // never snaps
        // The fraction is 1 / 2^32 and the heading scale a full turn in radians, so a 32-bit draw
        // of 0x40000000 becomes 0.25 and then a quarter turn, about 1.57.
        entry::free_spot_draw_fraction.set(1.0f / 4294967296.0f);
        entry::free_spot_heading_scale.set(6.2831855f);
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        // The pattern makes any write to the output visible, which the failing search relies on.
        guest_fill(OUT, 0xAB, 12);
    }
    // A static box centred at c with half extents h.
    void obstacle(Vec3 c, Vec3 h) {
        // The shape record shares the body's block, 0x1A0 in. There is one such block, so a second
        // call in the same test would overwrite a body that is already on the list.
        const u32 b = OBSTACLE, s = b + 0x1A0;
        guest_fill(b, 0, 0x200);
        // Rows are 16 bytes wide, so a stride of 20 walks the diagonal and leaves the box
        // unturned.
        for (u32 i = 0; i < 3; ++i) wrf(b + rows + 20 * i, 1.0f);
        vec3_put(b + centre, c);
        vec3_put(b + origin, c);
        set(b, shape, s);
        set(s, simshape::extent_x, h.x), set(s, simshape::extent_y, h.y), set(s, simshape::extent_z, h.z);
        set(b, flags, bit(STATIC));
        set(b, id, 7);
        set(b, ignored_id, -1);
        set(b, category_mask, ~0u);
        set(b, accept_mask, ~0u);
        // The bounds are world coordinates and must agree with centre and extents: a centre of 0
        // with a half height of 0.6 gives -0.6 to 0.6.
        box_put(b + bounds, MinMaxBox{{c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y + h.y, c.z + h.z}});
        // The body only joins the list here; the dirty mark set next is what tells the world that
        // its static grid is out of date.
        sim_body_list_push_front(entry::sim_static_bodies.addr, b);
        entry::sim_statics_dirty.set(1);
    }
    // The point is the origin, so the tests can read OUT directly as the offset the search settled
    // on.
    u32 search() {
        vec3_put(P, Vec3{0, 0, 0});
        return gcall<entry::companion_place_search>(ctx, u32{E}, u32{P}, u32{OUT}, u32{ROT}, 0u);
    }
};

TEST_F(FreeSpotMoves, TheColumnBelowThePointFindsRoom) {
    entry::free_spot_soldier_range.set(2.0f);
    entry::free_spot_soldier_height_step.set(0.5f);
    // Slab and cube reach 0.6 and 0.5 from their centres, so the cube needs more than 1.1 of
    // height between them. Offsets -0.5 and -1.0 still overlap, and -1.5 is the first that clears,
    // inside the range of 2.
    obstacle({0, 0, 0}, {1.0f, 0.6f, 1.0f});
    EXPECT_EQ(gcall<entry::entity_shape_test>(ctx, u32{E}, u32{P}, u32{ROT}), 0u) << "the point itself is taken";
    EXPECT_EQ(search(), 1u);
    EXPECT_EQ(rdf(OUT), 0.0f);
    EXPECT_EQ(rdf(OUT + 4), -1.5f) << "the first offset the cube clears the slab at";
    EXPECT_EQ(rdf(OUT + 8), 0.0f);
}

TEST_F(FreeSpotMoves, RandomStepsLeaveAnObstacle) {
    entry::free_spot_soldier_range.set(0.0f);  // no column
    entry::free_spot_soldier_step_scale.set(0.0f);
    entry::free_spot_soldier_step_offset.set(3.0f);  // every step is 3 long
    // A step of 3 has at least 2.12 along x or z, whatever its heading. The obstacle reaches 1 and
    // the cube at most 0.71 even when turned, so the first step is bound to get clear.
    obstacle({0, 0, 0}, {1.0f, 1.0f, 1.0f});
    EXPECT_EQ(search(), 1u);
    const float x = rdf(OUT), z = rdf(OUT + 8);
    // The heading is drawn, so x and z can't be predicted one by one; only the length is fixed, up
    // to rounding.
    EXPECT_NEAR(std::sqrt(x * x + z * z), 3.0f, 1e-4f) << "one step away, on the ground plane";
    EXPECT_EQ(rdf(OUT + 4), 0.0f);
}

TEST_F(FreeSpotMoves, TwentyFailedMovesLeaveTheOutputsAlone) {
    entry::free_spot_soldier_range.set(1.0f);
    entry::free_spot_soldier_height_step.set(0.5f);
    entry::free_spot_soldier_step_scale.set(0.0f);
    entry::free_spot_soldier_step_offset.set(0.25f);  // twenty steps stay well inside
    // Twenty steps of 0.25 cover at most 5 and the column goes down by at most 1, while the cube
    // would have to get 8.5 from the centre along some axis to be clear.
    obstacle({0, 0, 0}, {8.0f, 8.0f, 8.0f});
    // No rotation matrix has an element of 2, so any orientation written by the search would show
    // up in the last check.
    for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, 2.0f);
    EXPECT_EQ(search(), 0u);
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rd8(OUT + i), 0xABu) << i;
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(ROT + 4 * i), 2.0f) << i;
}
}  // namespace
}  // namespace entities_free_spot_moves_unit_test
