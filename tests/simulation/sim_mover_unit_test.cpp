// The mover of motion-type-1 bodies and the step listeners. Everything the mover calls runs for
// real: the sweeps against real triangles of a static world mesh laid out for the test, real
// boxes placed in the body's path and a real collision mesh, the stuck rule's overlap test, and
// the static contacts of a box hull with their responses. Where a case needs a fraction, normal
// or tie, the geometry is chosen so that the real kernels give it.
#include <cmath>
#include <set>
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/simulation/sim_mover.h"
#include "game/simulation/sim_world.h"
#include "tests/platform/services_fixture.h"
#include "tests/simulation/box_hull.h"
#include "tests/simulation/static_world_mesh.h"

namespace sim_mover_unit_test {
using namespace simbody;

constexpr u32 MEM = 0x09200000u;
constexpr u32 BODY = MEM, SHAPE = MEM + 0x200;
constexpr u32 ARRAY_A = MEM + 0x3500, ARRAY_B = MEM + 0x3600, SPARE = MEM + 0x4000;
constexpr u32 CANDIDATES = MEM + 0x8000;  // further candidate bodies, 0x200 apart
constexpr u32 GRID_BLOCKS = MEM + 0x40000;  // the node blocks of the two grids, 0x20000 each
constexpr u32 HULL = MEM + 0x5000;           // a box hull's point record and arrays
constexpr u32 COLLISION_MESH = MEM + 0x6000; // a mesh body's collision mesh
constexpr u32 REAL_WORLD = MEM + 0x80000;    // a static world mesh laid out for real (64 KB)
// Every test body keeps its surface and body touch records, so that touches can be read back.
constexpr u32 RECORDS = bit(simbody::RECORD_SURFACE_TOUCHES) | bit(simbody::RECORD_BODY_TOUCHES);

u32 serial(u32 b) { return (u32)get(b, id); }
u32 flags_of(u32 b) { return get(b, simbody::flags); }
void put_vec(u32 a, Vec3 v, float w = 0.0f) {
    vec3_put(a, v);
    wrf(a + 12, w);
}
Vec3 norm(Vec3 v) { return v * (1.0f / std::sqrt(dot3(v, v))); }

class SimMoverTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        // Flag shifts happen inside a world step only; drive mode 2 rebuilds unit axes.
        entry::sim_in_step.set(1);
        entry::simbody_drive_up.set(1.0f);
        entry::sim_grid_cell_offset.set(0.5f);
        entry::sim_grid_query_cell_offset.set(0.5f);
        entry::sim_grid_size_limit.set(1.0e6f);
        // The image's tuning constants, as chosen for these tests.
        entry::mover_min_move.set(0.01f);
        entry::mover_fall_dot.set(0.25f);
        entry::mover_box_empty_a.set(0x7F000000u);
        entry::mover_box_empty_b.set(0xFF000000u);
        entry::mover_proxy_margin.set(0.1f);
        entry::mover_no_hit.set(1.0f);
        entry::mover_stuck_fraction.set(-0.5f);
        entry::mover_land_dot.set(0.05f);
        entry::mover_min_remaining.set(0.001f);
        entry::mover_skin.set(0.0f);
        entry::mover_mesh_embedded.set(-1.0f);
        entry::mover_ground_dot.set(-0.7f);
        entry::mover_push_min_sq.set(0.01f);
        entry::mover_fall_clamp_sq.set(4.0f);
        entry::mover_fall_clamp.set(1.0f);
        entry::mover_ground_dot_flagged.set(-0.5f);
        entry::mover_rest_sq.set(0.0001f);
        entry::mover_steep_dot.set(-0.2f);
        entry::mover_steep_bias.set(0.5f);
        entry::mover_slide_factor.set(1.0f);
        entry::mover_min_edge.set(0.1f);
        entry::mover_min_slide_probe.set(0.02f);
        entry::mover_probe_raise.set(0.05f);
        entry::mover_ground_decay.set(0.5f);
        entry::simbody_box_empty_min.set(1.0e30f);
        entry::simbody_box_empty_max.set(-1.0e30f);
        entry::simbody_proxy_margin.set(0.1f);
        // The static-world contacts of a hull, the responses to them and the push out of their
        // planes, with natural values (units of 1, small rest speeds, no bounce).
        const struct {
            GuestVar<float> v;
            float x;
        } contact_constants[] = {
            {entry::sim_tri_det_lo, -1e-9f}, {entry::sim_tri_det_hi, 1e-9f}, {entry::sim_tri_unit, 1.0f},
            {entry::sim_line_par, 1e-9f}, {entry::sim_line_unit, 1.0f}, {entry::sim_tri_box_points_scale, 0.5f},
            {entry::sim_contact_tolerance, 1e-6f}, {entry::sim_contact_support_start, -1e30f},
            {entry::simbody_ground_threshold, -0.5f}, {entry::segment_clamp_hi4, 1.0f},
            {entry::simbody_facing_threshold, 0.0f}, {entry::simbody_face_search_start, 1e30f},
            {entry::simbody_solve_one, 1.0f}, {entry::simbody_solve_bounce_max, -0.1f},
            {entry::simbody_solve_rest, 1e-3f}, {entry::simbody_solve_spin_damp, 0.5f},
            {entry::simbody_solve_all_one, 1.0f}, {entry::simbody_solve_all_bounce_max, -0.1f},
            {entry::simbody_solve_all_rest, 1e-3f}, {entry::simbody_push_linear, 1.0f},
            {entry::simbody_push_torque, 1.0f}, {entry::simbody_push_gain, 1.0f}, {entry::simbody_depen_bias, 0.0f},
            {entry::simbody_depen_share, 1.0f}, {entry::simbody_depen_stop, 1e-4f},
        };
        for (const auto& k : contact_constants) k.v.set(k.x);
        // The proxies' entry pools, for bodies whose proxy gathers from a real world mesh.
        world_mesh_test::proxies_start(ctx);
        // The box-against-triangle sweep and overlap. A contact must start inside the step
        // (after time 0): a box already in a triangle gets the no-entry answer the stuck rule
        // looks for.
        const struct {
            GuestVar<float> v;
            float x;
        } triangle_constants[] = {
            {entry::sim_tri_sweep_no_contact, 1e30f}, {entry::sim_tri_sweep_entry_start, 0.0f},
            {entry::sim_tri_sweep_end, 1.0f}, {entry::sim_tri_sweep_third, 1.0f / 3.0f},
            {entry::sim_tri_sweep_min_axis_len2, 1e-6f}, {entry::sim_tri_sweep_half, 0.5f},
            {entry::sim_tri_sweep_min_speed, 1e-6f}, {entry::sim_tri_sweep_no_entry, -7.0f},
            {entry::sim_tri_sweep_face_cos, 0.7f}, {entry::sim_tri_overlap_third, 1.0f / 3.0f},
            {entry::sim_tri_overlap_depth_init, 1e30f}, {entry::sim_tri_overlap_min_axis_len2, 1e-6f},
            {entry::sim_tri_overlap_half, 0.5f}, {entry::sim_tri_overlap_depth_start, 1e30f},
        };
        for (const auto& k : triangle_constants) k.v.set(k.x);
        // The box-against-box sweep: a contact must start inside the step (after time 0).
        entry::sim_box_sweep_first_start.set(0.0f);
        entry::sim_box_sweep_unit.set(1.0f);
        entry::sim_box_sweep_min_axis_sq.set(1e-6f);
        entry::sim_box_sweep_min_speed.set(1e-6f);
        // The world: unit gravity down y, a step of one time unit.
        put_vec(entry::sim_world_gravity, {0, -1, 0});
        entry::sim_world_step_scale.set(1.0f);
        lay_out();
    }
    // The body and its world as a test starts from (again, for each case of a table): the touch
    // and contact pools without records, empty broad-phase grids with unit cells, no listed
    // bodies, no static world until a test lays one out, and the body at the origin.
    void lay_out() {
        put_words(entry::sim_touch_pool, {0, 16, 12});
        put_words(entry::sim_geometry_touch_pool, {0, 16, 32});
        for (const u32 g : {u32{entry::sim_grid_dynamic}, u32{entry::sim_grid_static}}) {
            guest_fill(g, 0, sgrid::size);
            const u32 block = g == entry::sim_grid_dynamic ? GRID_BLOCKS : GRID_BLOCKS + 0x20000;
            set(g, sgrid::base, block);
            set(g, sgrid::next_free, block);
            set(g, sgrid::cell_scale, 1.0f);
        }
        entry::sim_moving_bodies.set(0);
        entry::sim_static_bodies.set(0);
        entry::sim_statics_dirty.set(0);
        put_words(entry::sim_contact_pool, {0, 16, simcontact::size});
        guest_fill(entry::sim_world_mesh, 0, simwmesh::size);
        make_body(BODY, SHAPE, 1, bit(MOTION_1) | bit(DRIVE_MODE_2));
    }
    // A box body with half extents 0.5, axes the identity, at the world origin. Its proxy's fat
    // box holds all of the test's world, so the proxy gathers nothing until a test lays out a
    // real world (real_world empties the fat box).
    void make_body(u32 b, u32 s, u32 serial_no, u32 flags, Vec3 at = {0, 0, 0}) {
        for (u32 o = 0; o < simbody::size; o += 4) wr32(b + o, 0);
        for (u32 o = 0; o < simshape::size; o += 4) wr32(s + o, 0);
        put_vec(b + rows, {1, 0, 0});
        put_vec(b + rows + 16, {0, 1, 0});
        put_vec(b + rows + 32, {0, 0, 1});
        put_vec(b + centre, at);
        put_vec(b + origin, at);
        set(b, simbody::flags, flags | RECORDS);
        set(b, shape, s);
        set(b, id, (i32)serial_no);
        set(b, ignored_id, -1);
        set(b, category_mask, ~0u);
        set(b, accept_mask, ~0u);
        box_put(b + simbody::proxy + simproxy::box, MinMaxBox{{-1000, -1000, -1000}, {1000, 1000, 1000}});
        set(s, simshape::extent_x, 0.5f);
        set(s, simshape::extent_y, 0.5f);
        set(s, simshape::extent_z, 0.5f);
    }
    // A candidate body at x = its serial with a box shape whose bounds run from x = 0 to twice
    // the serial. A kinematic one is filed in the moving grid, where the mover's collection finds
    // it; any other goes on the list of moving bodies.
    u32 unfiled(u32 serial_no, u32 flags) {
        const u32 b = CANDIDATES + 0x200 * serial_no, s = b + 0x190;
        const float x = (float)serial_no;
        make_body(b, s, serial_no, flags, {x, 0, 0});
        set(s, simshape::extent_x, x);
        box_put(b + bounds, MinMaxBox{{0, -0.5f, -0.5f}, {2 * x, 0.5f, 0.5f}});
        return b;
    }
    u32 candidate(u32 serial_no, u32 flags) {
        const u32 b = unfiled(serial_no, flags | bit(KINEMATIC));
        gcall<entry::sim_grid_insert_box>(ctx, u32{entry::sim_grid_dynamic}, b, b + bounds, 0u, 1u);
        return b;
    }
    // A box body the real box sweep meets: axis-aligned, centre `c`, half extents `half`, its
    // bounds its own box. A kinematic one is filed in the moving grid; any other is put on the
    // list of moving bodies.
    u32 box_body(u32 serial_no, u32 flags, Vec3 c, Vec3 half) {
        const u32 b = CANDIDATES + 0x200 * serial_no, s = b + 0x190;
        make_body(b, s, serial_no, flags, c);
        set(s, simshape::extent_x, half.x);
        set(s, simshape::extent_y, half.y);
        set(s, simshape::extent_z, half.z);
        box_put(b + bounds, MinMaxBox{{c.x - half.x, c.y - half.y, c.z - half.z}, {c.x + half.x, c.y + half.y, c.z + half.z}});
        if ((flags & bit(KINEMATIC)) != 0) {
            gcall<entry::sim_grid_insert_box>(ctx, u32{entry::sim_grid_dynamic}, b, b + bounds, 0u, 1u);
        } else {
            set(b, list_next, entry::sim_moving_bodies.get());
            entry::sim_moving_bodies.set(b);
        }
        return b;
    }
    // A unit cube in the body's path along +x, its near face `gap` ahead of the body's.
    u32 ahead(u32 serial_no, u32 flags, float gap) {
        return box_body(serial_no, flags, {1.0f + gap, 0, 0}, {0.5f, 0.5f, 0.5f});
    }
    // The static world as a real mesh of the given quads (replacing the hand-made one), and the
    // body as a box hull whose proxy has gathered nothing yet, so that its next update gathers
    // from the mesh; its world corners go to ARRAY_A and ARRAY_B. `features` gives quads contact
    // edges and corners (bits 0 to 3 the edges from corner 0, 1, 2, 3; bits 4 to 7 the corners).
    std::vector<u32> real_world(const std::vector<world_mesh_test::Quad>& quads, const std::vector<u8>& features = {}) {
        const std::vector<u32> number = world_mesh_test::put(REAL_WORLD, quads);
        for (size_t i = 0; i < features.size(); ++i) wr8(REAL_WORLD + 0x6000 + number[i], features[i]);
        box_put(BODY + simbody::proxy + simproxy::box, MinMaxBox{{0, 0, 0}, {0, 0, 0}});
        set(SHAPE, simshape::points, box_hull::put(HULL, {0.5f, 0.5f, 0.5f}));
        set(BODY, world_points_a, ARRAY_A);
        set(BODY, world_points_b, ARRAY_B);
        return number;
    }
    // The body's proxy gathered over `box` ahead of the step (its pool chunks taken), so that a
    // step whose swept boxes stay inside it gathers nothing more.
    void gather_over(const MinMaxBox& box) {
        box_put(SPARE + 0xC00, box);
        gcall<entry::sim_proxy_update>(ctx, BODY + simbody::proxy, SPARE + 0xC00, 0.0f);
    }
    void command(Vec3 c, Vec3 fall = {0, 0, 0}) {
        put_vec(BODY + mover_body::command, c);
        put_vec(BODY + mover_body::fall, fall);
    }
    void run() { gcall<entry::sim_mover_kernel>(ctx, BODY); }
public:
    Vec3 at(u32 a) const { return vec3_at(a); }
};

void expect_vec(Vec3 got, Vec3 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}
void expect_box(const MinMaxBox& got, const MinMaxBox& want, const char* what) {
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_NEAR(got.lo[k], want.lo[k], 1e-5f) << what << " low " << k;
        EXPECT_NEAR(got.hi[k], want.hi[k], 1e-5f) << what << " high " << k;
    }
}
// The box a refresh gives a box body: from one centre to the other, widened by extents `e`.
MinMaxBox swept_box(Vec3 a, Vec3 b, Vec3 e) {
    MinMaxBox r;
    for (u32 k = 0; k < 3; ++k) {
        r.lo[k] = std::fmin(a[k], b[k]) - e[k];
        r.hi[k] = std::fmax(a[k], b[k]) + e[k];
    }
    return r;
}
// A square of the static world about `o` in the plane of the unit vectors u and v, facing
// -(u x v). Its near triangle (half 0) holds the points a u + b v with a, b >= -5 and a + b <= 4;
// the other (half 1) lies beyond a + b = 4, off the paths of the test bodies.
world_mesh_test::Quad plane_quad(Vec3 o, Vec3 u, Vec3 v, u16 surface = 0) {
    return {{o + u * 9 - v * 5, o - u * 5 - v * 5, o - u * 5 + v * 9, o + u * 9 + v * 9}, surface};
}
const Vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
// A wall across x facing -x, and a floor across y facing up.
world_mesh_test::Quad wall_at(float x) { return plane_quad({x, 0, 0}, Y, Z); }
world_mesh_test::Quad floor_at(float y, u16 surface = 0) { return plane_quad({0, y, 0}, X, Z, surface); }
// The item a hit on the near triangle of quad `number` names.
u32 near_item(u32 number) { return wkey::face(0, number, 0); }
const MinMaxBox SENTINEL_BOX{{-7, -7, -7}, {7, 7, 7}};  // bounds no refresh would write here
// The items of the body's surface touch records, oldest first.
std::vector<u32> touched_items(u32 b) {
    std::vector<u32> out;
    for (u32 t = get(b, surface_touches); t != 0 && out.size() < 64; t = rd32(t + 20)) out.insert(out.begin(), rd32(t + 16));
    return out;
}
// Whether the body keeps a touch record naming the other body.
bool touched_body(u32 b, u32 other) {
    u32 n = 0;
    for (u32 t = get(b, body_touches); t != 0 && n < 64; t = rd32(t + 8), ++n)
        if (rd32(t) == (u32)get(other, id)) return true;
    return false;
}
constexpr u32 B25 = 1u << 25, B26 = 1u << 26, B27 = 1u << 27, B28 = 1u << 28;

// ---- The kernel's frame ------------------------------------------------------------------------

TEST_F(SimMoverTest, DisplacementBelowTheMinimumLeavesTheBodyWhereItIsWithoutAGroundPass) {
    set(BODY, simbody::flags, bit(MOTION_1) | bit(DRIVE_MODE_2) | bit(ROTATION_RESPONSE) | B25 | B27);
    put_vec(BODY + centre, {1, 2, 3});
    put_vec(BODY + prev_centre, {9, 9, 9});
    put_vec(BODY + mover_body::command, {0.005f, 0, 0}, 7.0f);
    put_vec(BODY + mover_body::fall, {0, 0, 0});
    real_world({wall_at(1.2f)});  // a proxy that has gathered nothing: a sweep would gather
    box_put(BODY + bounds, SENTINEL_BOX);
    const u32 refreshes = entry::sim_proxy_refresh_count.get();
    run();
    expect_vec(at(BODY + centre), {1, 2, 3}, "centre");
    expect_vec(at(BODY + prev_centre), {1, 2, 3}, "previous centre");
    expect_vec(at(BODY + mover_body::step), {0.005f, 0, 0}, "step displacement");
    EXPECT_EQ(rdf(BODY + mover_body::step + 12), 7.0f);
    EXPECT_EQ(flags_of(BODY) & (B25 | B27 | (1u << 24)), 1u << 24) << "the per-step bits were shifted";
    // A ground pass would have lowered and raised the centre and left the probe's step.
    EXPECT_EQ(entry::sim_proxy_refresh_count.get(), refreshes) << "no sweep: the proxy was not updated";
    expect_box(box_at(BODY + bounds), SENTINEL_BOX, "no box refresh");
}

TEST_F(SimMoverTest, FreeFallMovesTheWholeDisplacementInOneIteration) {
    set(BODY, simbody::flags, bit(MOTION_1) | bit(DRIVE_MODE_2) | B25 | B26 | B27 | B28);
    put_vec(BODY + mover_body::ground, {3, 3, 3});
    put_vec(BODY + rows, {0, 0, 2});  // axes the drive mode replaces
    for (u32 o = 0; o < 48; o += 4) wrf(BODY + world_inv_inertia + o, 5.0f);
    command({0.5f, 0, 0}, {0, -2, 0});
    // A wall near by, 0.6 past where the move leaves the body's front: the sweep does not reach
    // it. The proxy has gathered it over a box that holds the whole move.
    real_world({wall_at(1.6f)});
    gather_over({{-1, -3, -1}, {2, 1, 1}});
    const u32 listed = rd32(BODY + mover_body::proxy_faces);
    ASSERT_NE(listed, 0u);
    const u32 refreshes = entry::sim_proxy_refresh_count.get();
    const size_t blocks = live_blocks();
    run();
    expect_vec(at(BODY + centre), {0.5f, -2, 0}, "centre");
    expect_vec(at(BODY + mover_body::step), {0.5f, -2, 0}, "step displacement");
    expect_vec(at(BODY + mover_body::ground), {0, 0, 0}, "ground vector without bit 7");
    EXPECT_EQ(flags_of(BODY) & (B25 | B26 | B27 | B28), 0u);
    EXPECT_NE(flags_of(BODY) & (1u << 24), 0u) << "bit 24 takes the old bit 25";
    EXPECT_TRUE(touched_items(BODY).empty()) << "the wall was not hit";
    expect_box(box_at(BODY + bounds), swept_box({0, 0, 0}, {0.5f, -2, 0}, {0.5f, 0.5f, 0.5f}),
               "the box refreshed over the whole move");
    EXPECT_EQ(entry::sim_proxy_refresh_count.get(), refreshes) << "the swept box stayed in the proxy's fat box";
    EXPECT_EQ(rd32(BODY + mover_body::proxy_faces), listed) << "the proxy kept its entries";
    expect_vec(at(BODY + rows), {1, 0, 0}, "drive mode 2 rebuilt axis 0");
    for (u32 o = 0; o < 48; o += 16) expect_vec(at(BODY + world_inv_inertia + o), {0, 0, 0}, "no rotation: no world inertia");
    EXPECT_EQ(live_blocks(), blocks) << "the candidate list was released";
}

TEST_F(SimMoverTest, TheEleventhIterationNeverRuns) {
    set(BODY, simbody::flags, bit(MOTION_1) | bit(DRIVE_MODE_2) | bit(SOLVER_OPTION_B) | RECORDS);
    entry::mover_skin.set(0.01f);
    // A wedge narrowing along +x: walls through x = 1.2, z = +-0.5 closing in by 1 in z for 2 in
    // x, facing the body. Its front edges meet both at once 0.7 along; every slide along one
    // wall then runs into the other a little further in, so each of the ten sweeps has a hit
    // and keeps a direction (the remaining distance is kept: bit 12).
    const float k = 1.0f / std::sqrt(1.25f);
    const Vec3 along_a{k, 0, -0.5f * k}, along_b{k, 0, 0.5f * k};
    real_world({plane_quad({1.2f, 0, 0.5f}, along_a, Y), plane_quad({1.2f, 0, -0.5f}, Y, along_b)});
    command({0.5f, 0, 0}, {0.5f, 0, 0});
    run();
    // Only the step cap sets the landing bit here (the walls are not ground and the body does
    // not fall), and it drops the fall velocity the slides kept along the walls.
    EXPECT_NE(flags_of(BODY) & B28, 0u);
    expect_vec(at(BODY + mover_body::fall), {0, 0, 0}, "fall velocity");
    EXPECT_EQ(touched_items(BODY).size(), 2u) << "both walls were hit";
    EXPECT_GT(at(BODY + centre).x, 0.65f) << "wedged between the walls";
}

struct RefreshCase {
    u32 kind;
    bool own_rotation;
    bool rebuilds;
};
class SimMoverRefresh : public SimMoverTest, public ::testing::WithParamInterface<RefreshCase> {};
TEST_P(SimMoverRefresh, BoxBodiesWithoutTheirOwnRotationRebuildTheirContactsEachStep) {
    const RefreshCase& c = GetParam();
    // A wall in the plane x = 0.45 facing -x, inside the body's box (x from -0.5 to 0.5); its
    // diagonal stays clear of where the corners' rays meet it.
    real_world({{{Vec3{0.45f, -20, -7}, {0.45f, -20, 13}, {0.45f, 20, 13}, {0.45f, 20, -7}}}});
    set(BODY, simbody::flags, bit(MOTION_1) | RECORDS | (c.own_rotation ? bit(DRIVE_MODE_2) : 0u));
    set(BODY, shape_type, c.kind);
    for (int i = 0; i < 2; ++i) {
        const u32 n = gcall<entry::pool_alloc>(ctx, u32{entry::sim_contact_pool});
        wr32(n, get(BODY, contacts));
        set(BODY, contacts, n);
    }
    const u32 held = get(BODY, contacts);
    put_vec(SHAPE + simshape::centre_offset, {-1, 0, 0});  // the origin lies 1 along x of the centre
    put_vec(BODY + origin, {1, 0, 0});
    // The hull's corners lie about the origin: x from 0.5 to 1.5. Those of the last pass are
    // where they are now (the body has not moved).
    for (u32 i = 0; i < 8; ++i) put_vec(ARRAY_A + 16 * i, Vec3{1, 0, 0} + box_hull::sign_of(i) * 0.5f);
    box_put(BODY + bounds, SENTINEL_BOX);
    command({0, 0, 0});
    run();
    expect_vec(at(ARRAY_B + 16 * 7), {1.5f, 0.5f, 0.5f}, "current points from origin and axes");
    expect_vec(at(ARRAY_B), {0.5f, -0.5f, -0.5f}, "current points from origin and axes");
    EXPECT_NE(flags_of(BODY) & bit(POINTS_CURRENT), 0u);
    if (!c.rebuilds) {
        EXPECT_EQ(get(BODY, contacts), held) << "the contacts are kept";
        expect_vec(at(BODY + centre), {0, 0, 0}, "not pushed");
        return;
    }
    // The pass ran on the box refreshed around the body: the four +x corners stand 1.05 behind
    // the wall and the rays from the centre to them cross it from the front, so the rebuilt
    // list is one record of those four points on the wall's normal (the two held nodes went
    // back). The push out of its plane then carries the centre 1.05 along -x; the origin the
    // corners were placed from is not moved by it.
    const u32 rec = get(BODY, contacts);
    ASSERT_NE(rec, 0u);
    EXPECT_NE(rec, held);
    EXPECT_EQ(get(rec, simcontact::next), 0u) << "one record";
    EXPECT_EQ(get(rec, simcontact::count), 4u);
    expect_vec(at(rec + simcontact::normal), {-1, 0, 0}, "the wall's normal");
    for (u32 k = 0; k < 4; ++k) EXPECT_NEAR(rdf(rec + simcontact::points + 16 * k), 1.5f, 1e-6f) << "a +x corner";
    expect_vec(at(BODY + centre), {-1.05f, 0, 0}, "pushed out of the wall's plane");
    expect_vec(at(ARRAY_A + 16 * 7), {1.5f, 0.5f, 0.5f}, "the pass placed the corners too");
}
INSTANTIATE_TEST_SUITE_P(Kinds, SimMoverRefresh,
                         ::testing::Values(RefreshCase{SHAPE_BOX, false, true}, RefreshCase{SHAPE_BOX, true, false},
                                           RefreshCase{SHAPE_MESH, false, false}));

// ---- The sweep ---------------------------------------------------------------------------------

struct TieCase {
    const char* name;
    std::vector<float> fractions;  // one wall each, that far along the unit move
    std::vector<u32> kept;         // the walls whose hits the response touches
    float centre_x;
};
void PrintTo(const TieCase& c, std::ostream* os) { *os << c.name; }
class SimMoverTies : public SimMoverTest, public ::testing::WithParamInterface<TieCase> {};
TEST_P(SimMoverTies, StaticHitsWithinTheToleranceAreKeptTogether) {
    const TieCase& c = GetParam();
    command({1, 0, 0});
    std::vector<world_mesh_test::Quad> walls;
    for (const float f : c.fractions) walls.push_back(wall_at(0.5f + f));
    const std::vector<u32> number = real_world(walls);
    set(BODY, simbody::flags, bit(MOTION_1) | bit(DRIVE_MODE_2) | RECORDS);
    run();
    // The hits are kept in the order the proxy lists the walls' triangles (the gather decides
    // it); ties past the eighth find no room.
    std::vector<u32> want;
    for (u32 e = rd32(BODY + mover_body::proxy_faces); e != 0; e = get(e, proxy_face::next))
        for (const u32 w : c.kept)
            if (get(e, proxy_face::item) == near_item(number[w]) && want.size() < sweephit::MAX) want.push_back(near_item(number[w]));
    EXPECT_EQ(touched_items(BODY), want);
    EXPECT_EQ(want.size(), std::min<size_t>(c.kept.size(), sweephit::MAX));
    // The face normal is straight against the move: the direction vanishes and the loop ends.
    EXPECT_NEAR(at(BODY + centre).x, c.centre_x, 1e-6f);
}
INSTANTIATE_TEST_SUITE_P(
    Hits, SimMoverTies,
    ::testing::Values(TieCase{"two within the tolerance", {0.5f, 0.5005f}, {0, 1}, 0.5f},
                      TieCase{"a nearer one replaces them", {0.5f, 0.5005f, 0.25f}, {2}, 0.25f},
                      TieCase{"a farther one is dropped", {0.5f, 0.6f}, {0}, 0.5f},
                      TieCase{"the ninth tie is ignored",
                              {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
                              {0, 1, 2, 3, 4, 5, 6, 7, 8},
                              0.5f}),
    [](const auto& i) { return "case" + std::to_string(i.index); });

TEST_F(SimMoverTest, ATriangleItemNamingANodePastTheMeshIsSkipped) {
    command({1, 0, 0});
    const std::vector<u32> number = real_world({wall_at(1.0f)});
    set(BODY, simbody::flags, bit(MOTION_1) | bit(DRIVE_MODE_2) | RECORDS);
    gather_over({{-1, -1, -1}, {2, 1, 1}});
    // A damaged entry ahead of the gathered ones: node 7 of the mesh's one part.
    const u32 bad = SPARE + 0xD00;
    put_words(bad, {7u << 16 | 2u, 0, 0, rd32(BODY + mover_body::proxy_faces)});
    wr32(BODY + mover_body::proxy_faces, bad);
    log_capture_start();
    run();
    EXPECT_NEAR(at(BODY + centre).x, 0.5f, 1e-6f) << "stopped by the good wall";
    EXPECT_EQ(touched_items(BODY), (std::vector<u32>{near_item(number[0])})) << "only the good triangle was hit";
    EXPECT_TRUE(log_contains("names node 7 of 1"));
}

TEST_F(SimMoverTest, ABodyHitReplacesTheStaticHits) {
    command({1, 0, 0});
    set(BODY, simbody::flags, bit(MOTION_1) | bit(DRIVE_MODE_2) | RECORDS);
    real_world({wall_at(1.0f), wall_at(1.0f)});  // two static hits, tied at 0.5
    // The static hits at 0.5 leave a move of 0.5; a sleeping cube whose near face is 0.25 ahead
    // is met halfway through it, its face normal (-1, 0, 0).
    const u32 q = ahead(2, bit(KINEMATIC) | bit(ASLEEP), 0.25f);
    set(q, sleep_timer, 5.0f);
    run();
    EXPECT_NEAR(at(BODY + centre).x, 0.25f, 1e-6f);
    EXPECT_TRUE(touched_items(BODY).empty()) << "the static hits were dropped";
    EXPECT_TRUE(touched_body(BODY, q));
    EXPECT_TRUE(touched_body(q, BODY));
    EXPECT_EQ(flags_of(q) & bit(ASLEEP), 0u);
    EXPECT_EQ(get(q, sleep_timer), 0.0f);
    // The cube's face normal, straight against the move, ends the loop there.
}

// The world for the sphere sweep: one triangle in the plane x = `wall` whose edge along z at
// y = 0 faces the body, its back turned to it, and twelve quads of the static mesh that all hold
// it (surface flags 0), listed in the body's proxy with that edge.
void edge_world(float wall) {
    constexpr u32 W = MEM + 0xA000, QUADS = W + 0x100, VERTS = W + 0x200, SURF = W + 0x300, MATS = W + 0x340;
    constexpr u32 N = 12, ENTRIES = W + 0x400;
    guest_fill(W, 0, 0x600);
    const u32 mesh = entry::sim_world_mesh;
    guest_fill(mesh, 0, simwmesh::size);
    set(mesh, simwmesh::parts, W), set(mesh, simwmesh::part_count, 1u);
    set(mesh, simwmesh::quads, QUADS), set(mesh, simwmesh::quad_count, N);
    set(mesh, simwmesh::vertices, VERTS), set(mesh, simwmesh::vertex_count, 3u);
    set(mesh, simwmesh::surfaces, SURF), set(mesh, simwmesh::surface_count, N);
    set(mesh, simwmesh::materials, MATS), set(mesh, simwmesh::material_count, N);
    put_vec(VERTS, {wall, 0, 1}), put_vec(VERTS + 16, {wall, 0, -1}), put_vec(VERTS + 32, {wall, 2, 0});
    u32 link = BODY + mover_body::proxy_faces;
    for (u32 j = 0; j < N; ++j) {
        for (u32 k = 0; k < 3; ++k) wr16(QUADS + 8 * j + 2 * k, (u16)k);
        wr16(QUADS + 8 * j + 6, simwmesh::NO_CORNER);
        wr16(MATS + 2 * j, 0xFFFF);
        const u32 e = ENTRIES + 16 * j;
        guest_fill(e, 0, 16);
        wr32(e, wkey::face(0, j, 0));
        wr32(link, e), link = e + 12;
    }
    const u32 edge = ENTRIES + 16 * N;
    guest_fill(edge, 0, 16);
    wr32(edge + 4, 1);  // vertices 0 and 1
    wr32(BODY + simbody::proxy + 28, edge);
}

TEST_F(SimMoverTest, SphereShapesSweepTheirCoverAroundTheirPath) {
    struct Case {
        const char* what;
        float wall, centre_x;
        size_t touched;
    };
    const Case cases[] = {
        // The sphere of radius 0.75 meets the edge 0.75 short of it, less the back-off.
        {"stopped by the edge: its faces are touched, no more than the hits hold", 1.5f, 0.5f, sweephit::MAX},
        {"an edge past the asked distance (2) and the radius is not reached", 2.8f, 2.0f, 0},
    };
    for (const Case& c : cases) {
        lay_out();
        entry::sim_tri_unit.set(1.0f), entry::sim_tri_det_lo.set(-1e-6f), entry::sim_tri_det_hi.set(1e-6f);
        entry::sim_sweep_time_start.set(1.0f), entry::sim_sweep_one.set(1.0f);
        entry::sim_sweep_point_min_a.set(1e-6f), entry::sim_sweep_point_disc_factor.set(4.0f);
        entry::sim_sweep_segment_min_a.set(1e-6f), entry::sim_sweep_segment_disc_factor.set(4.0f);
        entry::sim_sweep_contacts_back_off.set(0.25f);
        entry::sim_sweep_corner_near_sq.set(1e-4f);
        entry::mover_skin.set(0.1f);
        set(BODY, shape_type, SHAPE_SPHERE);
        set(SHAPE, simshape::extent_z, 0.75f);
        edge_world(c.wall);
        command({2, 0, 0});
        const u32 refreshes = entry::sim_proxy_refresh_count.get();
        run();
        EXPECT_NEAR(at(BODY + centre).x, c.centre_x, 1e-5f) << c.what << ": the free distance, with no skin taken off";
        // The end of the step refreshes the box: the radius around the start and the end.
        expect_box(box_at(BODY + bounds), swept_box({0, 0, 0}, {c.centre_x, 0, 0}, {0.75f, 0.75f, 0.75f}), c.what);
        EXPECT_EQ(entry::sim_proxy_refresh_count.get(), refreshes) << c.what << ": the proxy kept its entries";
        const std::vector<u32> touched = touched_items(BODY);
        ASSERT_EQ(touched.size(), c.touched) << c.what;
        for (size_t i = 0; i < touched.size(); ++i) EXPECT_EQ(touched[i], wkey::face(0, (u32)i, 0)) << c.what;
    }
}

// Two mesh triangles at the same fraction: the normal more against the direction wins,
// whichever comes first.
class SimMoverMeshTie : public SimMoverTest, public ::testing::WithParamInterface<bool> {};
TEST_P(SimMoverMeshTie, TheMoreOpposingNormalWinsATie) {
    // The move (1, -0.5, 0) meets a wall at x = 1 (normal (-1, 0, 0)) and a floor at y = -0.75
    // (normal (0, 1, 0)) both exactly halfway. The wall is more against the direction. Sliding
    // along it leaves a direction of length 0.45, under the minimum move chosen here (0.5), so
    // the loop ends there; along the floor it would go on, and the floor would be ground.
    entry::mover_min_move.set(0.5f);
    set(BODY, simbody::flags, bit(MOTION_1) | bit(DRIVE_MODE_2) | RECORDS);
    command({1, -0.5f, 0});
    const u32 q = candidate(2, 0);  // its origin at x = 2, its axes the identity
    set(q, shape_type, SHAPE_MESH);
    set(get(q, shape), simshape::mesh_or_word, COLLISION_MESH);
    // A collision mesh of two triangles in the body's own space; its faces carry no flags.
    const u32 m = COLLISION_MESH, verts = m + 0x80, tris = m + 0x100;
    guest_fill(m, 0, 0x140);
    set(m, cmesh::vertex_count, 6u), set(m, cmesh::vertices, verts);
    set(m, cmesh::face_count, 2u), set(m, cmesh::faces, tris);
    set(m, cmesh::material, (i16)-1);
    const Vec3 wall[3] = {{-1, -20, -20}, {-1, -20, 30}, {-1, 30, -20}};
    const Vec3 floor[3] = {{-22, -0.75f, -20}, {-22, -0.75f, 30}, {28, -0.75f, -20}};
    for (u32 v = 0; v < 3; ++v) {
        vec3_put(verts + cmesh::VERTEX_BYTES * v, GetParam() ? floor[v] : wall[v]);
        vec3_put(verts + cmesh::VERTEX_BYTES * (3 + v), GetParam() ? wall[v] : floor[v]);
    }
    for (u32 f = 0; f < 2; ++f)
        for (u32 k = 0; k < 4; ++k) wr16(tris + cmesh::FACE_BYTES * f + 2 * k, k == 3 ? cmesh::NO_CORNER : (u16)(3 * f + k));
    run();
    EXPECT_EQ(flags_of(BODY) & B25, 0u) << "the wall, not the floor, was kept";
    expect_vec(at(BODY + centre), {0.5f, -0.25f, 0}, "stopped halfway");
    EXPECT_TRUE(touched_body(BODY, q));
}
INSTANTIATE_TEST_SUITE_P(Orders, SimMoverMeshTie, ::testing::Bool());

TEST_F(SimMoverTest, CandidatesOutsideTheGroupsOrPairingRulesAreNeverSwept) {
    command({1, 0, 0});
    // The body itself, found on the moving list.
    set(BODY, simbody::flags, bit(MOTION_1) | bit(DRIVE_MODE_2) | bit(SEARCH_MOVING) | RECORDS);
    entry::sim_moving_bodies.set(BODY);
    // The bodies the rules leave out stand 0.125 ahead, the fair one 0.25 ahead: any of the
    // others swept would stop the body sooner (and the body swept against itself, overlapping,
    // would not let it move at all).
    const u32 K = bit(KINEMATIC);
    const u32 left_out[] = {
        ahead(2, K, 0.125f),                    // the serial the body never collides with
        ahead(3, K, 0.125f),                    // its group misses the body's mask
        ahead(4, K, 0.125f),                    // its mask misses the body's group
        ahead(5, K | bit(UNTOUCHABLE), 0.125f)  // bit 23
    };
    set(BODY, ignored_id, 2);
    set(left_out[1], category_mask, 0u);
    set(left_out[2], accept_mask, 0u);
    const u32 fair = ahead(6, K, 0.25f);
    run();
    EXPECT_NEAR(at(BODY + centre).x, 0.25f, 1e-6f) << "stopped by the fair candidate alone";
    EXPECT_TRUE(touched_body(BODY, fair));
    for (const u32 q : left_out) EXPECT_FALSE(touched_body(BODY, q)) << serial(q);
}

struct CollectCase {
    u32 flags;
    std::set<u32> swept;  // which of the four kinds of body below the mover meets
};
class SimMoverCollect : public SimMoverTest, public ::testing::WithParamInterface<CollectCase> {};
TEST_P(SimMoverCollect, TheOverlapQueryFollowsTheGridAndListBits) {
    const u32 kinds[] = {
        bit(KINEMATIC),        // 2: kinematic, in the moving grid
        bit(MOTION_1),         // 3: another motion-type-1 body
        bit(FOUND_BY_MOVING),  // 4: a body the moving ones search for
        0u,                    // 5: neither
    };
    // Each kind alone, 0.25 ahead in the body's path: a swept one stops the body there and
    // takes a touch, one left out of the query lets it move its whole unit.
    for (u32 i = 0; i < 4; ++i) {
        lay_out();
        set(BODY, simbody::flags, bit(MOTION_1) | bit(DRIVE_MODE_2) | GetParam().flags | RECORDS);
        command({1, 0, 0});
        const u32 q = ahead(2 + i, kinds[i], 0.25f);
        run();
        const bool swept = GetParam().swept.count(2 + i) != 0;
        EXPECT_NEAR(at(BODY + centre).x, swept ? 0.25f : 1.0f, 1e-6f) << "body " << 2 + i;
        EXPECT_EQ(touched_body(BODY, q), swept) << "body " << 2 + i;
    }
}
INSTANTIATE_TEST_SUITE_P(Bits, SimMoverCollect,
                         ::testing::Values(CollectCase{0, {2}}, CollectCase{bit(SKIP_MOVING_GRID), {}},
                                           CollectCase{bit(SEARCH_MOVING), {2, 3, 4}},
                                           CollectCase{bit(SEARCH_MOVING) | bit(UNTOUCHABLE), {2}}));

struct StuckCase {
    float depth;  // how far the body's bottom lies below a floor facing up
    float push;   // how far the centre moves up
};
class SimMoverStuck : public SimMoverTest, public ::testing::WithParamInterface<StuckCase> {};
TEST_P(SimMoverStuck, AnEmbeddedBodyIsPushedOutAndEndsItsStep) {
    const StuckCase& c = GetParam();
    set(BODY, simbody::flags, bit(MOTION_1) | bit(DRIVE_MODE_2) | bit(ROTATION_RESPONSE) | RECORDS);
    // The floor cuts the body's box at the start: the sweep finds no moment of entry.
    real_world({plane_quad({0, c.depth - 0.5f, 0}, X, Z)});
    command({1, 0, 0}, {0, -1, 0});
    gather_over({{-2, -3, -2}, {3, 2, 2}});
    const size_t blocks = live_blocks();
    run();
    expect_vec(at(BODY + centre), {0, c.push, 0}, "centre");
    expect_vec(at(BODY + mover_body::step), {0, c.push, 0}, "step displacement");
    expect_vec(at(BODY + mover_body::fall), {0, 0, 0}, "fall velocity");
    EXPECT_EQ(flags_of(BODY) & (B26 | B28), B26 | B28);
    EXPECT_TRUE(touched_items(BODY).empty()) << "no hit was kept";
    expect_box(box_at(BODY + bounds), swept_box({0, 0, 0}, {0, c.push, 0}, {0.5f, 0.5f, 0.5f}),
               "the box refreshed where the push left the body");
    EXPECT_EQ(live_blocks(), blocks) << "the candidate list was released";
    // No ground pass after the stuck rule: it would have lowered and raised the centre and left
    // the probe's step, so the centre and step checks above show it.
}
// The least overlap is the depth along the floor's normal: pushed out by it (at least the
// landing dot 0.05) below the fall dot 0.25, not at all from there on. At 0.7 the centre lies
// 0.2 behind the floor: the least overlap (0.3) is then towards its back, and the overlap test
// does not answer.
INSTANTIATE_TEST_SUITE_P(Depths, SimMoverStuck,
                         ::testing::Values(StuckCase{0.2f, 0.2f}, StuckCase{0.01f, 0.05f}, StuckCase{0.3f, 0.0f},
                                           StuckCase{0.7f, 0.0f}));

// ---- The response --------------------------------------------------------------------------------

struct ResponseCase {
    const char* name;
    void (*setup)(SimMoverTest&);
    void (*check)(SimMoverTest&);
};
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }
class SimMoverResponse : public SimMoverTest, public ::testing::WithParamInterface<ResponseCase> {
public:
    void cmd(Vec3 c, Vec3 f = {0, 0, 0}) { command(c, f); }
    // The one static surface the body meets.
    void face_hit(const world_mesh_test::Quad& q) { real_world({q}); }
    // A kinematic pushing box (serial 2) at `c` with half extents `half`.
    u32 pusher(Vec3 c, Vec3 half) { return box_body(2, bit(KINEMATIC) | bit(SOLVER_OPTION_A), c, half); }
    void bits(u32 b) { set(BODY, simbody::flags, bit(MOTION_1) | bit(DRIVE_MODE_2) | b); }
};
TEST_P(SimMoverResponse, Case) {
    GetParam().setup(*this);
    run();
    GetParam().check(*this);
}
SimMoverResponse& R(SimMoverTest& t) { return static_cast<SimMoverResponse&>(t); }

const ResponseCase kResponse[] = {
    {"a flat floor sets ground and landing and ends at the rest test",
     [](SimMoverTest& t) {
         R(t).cmd({0.001f, 0, 0}, {0, -1, 0});
         R(t).face_hit(floor_at(-1.0f));  // met halfway down
     },
     [](SimMoverTest& t) {
         EXPECT_EQ(flags_of(BODY) & (B25 | B28), B25 | B28);
         expect_vec(t.at(BODY + mover_body::fall), {0, 0, 0}, "fall velocity");
         expect_vec(t.at(BODY + centre), {0.0005f, -0.5f, 0}, "resting on the floor, no slide after");
     }},
    // The walls are met halfway (the front at 0.5 + 0.6 / 2 = 0.8); a skin of 0.01 keeps the
    // body off them, so that it can slide along: 0.49 of the move first, 0.51 left.
    {"a wall takes the part into it and the remaining distance shrinks with the direction",
     [](SimMoverTest& t) {
         entry::mover_skin.set(0.01f);
         R(t).cmd({0.6f, 0, 0.8f});
         R(t).face_hit(wall_at(0.8f));
     },
     [](SimMoverTest& t) {
         // Along the wall: (0, 0, 0.8) is left of the direction, so 0.51 x 0.8 = 0.408 of the
         // distance, all along z.
         expect_vec(t.at(BODY + centre), {0.294f, 0, 0.392f + 0.408f}, "centre");
     }},
    {"with bit 12 the wall slide keeps the remaining distance",
     [](SimMoverTest& t) {
         entry::mover_skin.set(0.01f);
         R(t).bits(bit(SOLVER_OPTION_B));
         R(t).cmd({0.6f, 0, 0.8f});
         R(t).face_hit(wall_at(0.8f));
     },
     [](SimMoverTest& t) { expect_vec(t.at(BODY + centre), {0.294f, 0, 0.392f + 0.51f}, "centre: all of 0.51 along z"); }},
    {"straight into the surface with factor 1 the direction vanishes and the loop ends",
     [](SimMoverTest& t) {
         R(t).cmd({1, 0, 0});
         R(t).face_hit(wall_at(1.0f));
     },
     [](SimMoverTest& t) { expect_vec(t.at(BODY + centre), {0.5f, 0, 0}, "stopped at the wall"); }},
    {"straight into the surface the direction becomes (factor - 1) times the normal",
     [](SimMoverTest& t) {
         entry::mover_slide_factor.set(1.5f);
         R(t).cmd({1, 0, 0});
         R(t).face_hit(wall_at(1.0f));
     },
     [](SimMoverTest& t) {
         // Back along the normal by half of the half left.
         expect_vec(t.at(BODY + centre), {0.25f, 0, 0}, "centre");
     }},
    // The pushers are wide kinematic slabs under the body. A skin of 0.01 leaves the body just
    // above the slab after the first leg, so that the second leg, across the slab, is free.
    {"a pusher with a command sends the body along the command and clamps its fall",
     [](SimMoverTest& t) {
         entry::mover_skin.set(0.01f);
         R(t).cmd({0.3f, 0, 0.4f}, {0, -3, 0});
         // Its top at y = -1.5: the displacement (0.3, -3, 0.4) meets it a third of the way.
         R(t).pusher({0, -2, 0}, {4, 0.5f, 4});
     },
     [](SimMoverTest& t) {
         // First leg: along the displacement, a third of its length L less the skin. Second
         // leg: the rest of L along the command's own direction (0.6, 0, 0.8).
         const Vec3 disp{0.3f, -3, 0.4f};
         const float L = std::sqrt(dot3(disp, disp)), first = L / 3 - 0.01f;
         const Vec3 want = norm(disp) * first + Vec3{0.6f, 0, 0.8f} * (L - first);
         expect_vec(t.at(BODY + centre), want, "centre after both legs");
         expect_vec(t.at(BODY + mover_body::fall), {0, -1, 0}, "clamped fall velocity");
         EXPECT_EQ(flags_of(BODY) & (B25 | B28), 0u) << "pushed bodies end off the ground";
         EXPECT_TRUE(touched_body(BODY, CANDIDATES + 0x200 * 2)) << "the pusher (serial 2) was touched";
     }},
    {"a pusher without a command sends the body away from its centre in the contact plane",
     [](SimMoverTest& t) {
         entry::mover_skin.set(0.01f);
         R(t).cmd({0, 0, 0}, {0, -1, 0});
         // Its top at y = -1, its centre at x = -1: met halfway down the unit fall.
         R(t).pusher({-1, -1.5f, 0}, {2, 0.5f, 2});
     },
     [](SimMoverTest& t) {
         // Down 0.5 less the skin, then the 0.51 left along +x: away from the pusher's centre,
         // with no part along the normal (0, 1, 0).
         expect_vec(t.at(BODY + centre), {0.51f, -0.49f, 0}, "centre after both legs");
         expect_vec(t.at(BODY + mover_body::fall), {0, -1, 0}, "a fall within the clamp is kept");
     }},
    {"a slide-down surface is ground at a steep slope and turns the direction down it",
     [](SimMoverTest& t) {
         entry::mover_skin.set(0.01f);
         R(t).cmd({0.5f, -1, 0});
         // The plane 0.8 x + 0.6 y = -0.8 facing (0.8, 0.6, 0): the corner (-0.5, -0.5) is 0.1
         // in front of it and closes at 0.2 a unit of the move, so it is met halfway.
         R(t).face_hit(plane_quad({-0.25f, -1, 0}, Z, {-0.6f, 0.8f, 0}, sweephit::SLIDE_DOWN));
     },
     [](SimMoverTest& t) {
         EXPECT_EQ(flags_of(BODY) & (B25 | B28), B25 | B28);
         // Half of the length L = sqrt(1.25) less the skin along the displacement, then down the
         // slope (off it, its across-gravity part and half of gravity) the whole distance left.
         const float L = std::sqrt(1.25f);
         const Vec3 want = norm(Vec3{0.5f, -1, 0}) * (0.5f * L - 0.01f) + norm(Vec3{0.5f / L, -0.5f, 0}) * (0.5f * L + 0.01f);
         expect_vec(t.at(BODY + centre), want, "centre after both legs");
     }},
};
INSTANTIATE_TEST_SUITE_P(Cases, SimMoverResponse, ::testing::ValuesIn(kResponse),
                         [](const auto& i) { return "case" + std::to_string(i.index); });

// ---- The ground pass ---------------------------------------------------------------------------

struct GroundCase {
    const char* name;
    Vec3 ground;        // the ground vector the last step left (+144 on entry)
    u32 world;          // which world of GROUND_WORLDS lies below
    bool degenerate;    // the axes are zero to begin with
    bool tilts;
    Vec3 ground_after;  // +144 at the end
};
void PrintTo(const GroundCase& c, std::ostream* os) { *os << c.name; }
// The floors: a level one far below, and the plane y = 0.1 x + 0.1 z - 0.75 (its normal
// (-0.1, 1, -0.1) / sqrt(1.02) up), which after the move to x = 1 lies 0.05 below the corner
// (1.5, -0.5, 0.5) and further below the three other bottom corners.
// The other two are walls hanging below the lowered box, facing away from its corners (so their
// faces give none of them a contact): a corner at (1.2, -0.55, 0.2) of a wall facing +z, 0.05
// above the lowered bottom; and an edge along z at x = 1.2, y = -0.55, the top of a wall facing
// +x, crossing under the lowered bottom 0.05 above it.
struct GroundWorld {
    world_mesh_test::Quad quad;
    u8 features;
};
const GroundWorld GROUND_WORLDS[] = {
    {{{Vec3{-20, -10, -20}, {-20, -10, 20}, {20, -10, 20}, {20, -10, -20}}}, 0},
    {{{Vec3{-20, -4.75f, -20}, {-20, -0.75f, 20}, {20, 3.25f, 20}, {20, -0.75f, -20}}}, 0},
    {{{Vec3{1.2f, -0.55f, 0.2f}, {1.2f, -5, 0.2f}, {5, -5, 0.2f}, {5, -0.55f, 0.2f}}}, 0x10},
    {{{Vec3{1.2f, -0.55f, -5}, {1.2f, -0.55f, 5}, {1.2f, -5, 5}, {1.2f, -5, -5}}}, 0x01},
};
constexpr u32 FAR_FLOOR = 0, TILTED_FLOOR = 1, CORNER = 2, EDGE = 3;
class SimMoverGround : public SimMoverTest, public ::testing::WithParamInterface<GroundCase> {};
TEST_P(SimMoverGround, TheGroundPassProbesGathersAndTilts) {
    const GroundCase& c = GetParam();
    entry::mover_skin.set(0.02f);
    entry::mover_min_remaining.set(0.25f);  // tilt threshold 0.125 with r = 0.5
    // No drive mode: the tilt is what the step leaves (drive mode 2 would rebuild unit axes).
    // The box gathers contacts before the move too, but none reach it there.
    real_world({GROUND_WORLDS[c.world].quad}, {GROUND_WORLDS[c.world].features});
    set(BODY, simbody::flags, bit(MOTION_1) | bit(ROTATION_RESPONSE) | RECORDS);
    set(BODY, shape_type, SHAPE_BOX);
    put_vec(BODY + inv_inertia, {1, 2, 3});
    if (c.degenerate)
        for (u32 o = 0; o < 48; o += 4) wr32(BODY + rows + o, 0);
    gcall<entry::simbody_update_inertia>(ctx, BODY);  // as the last step left it
    put_vec(BODY + mover_body::ground, c.ground);
    const Vec3 a0 = at(BODY + rows), a1 = at(BODY + rows + 16), a2 = at(BODY + rows + 32);
    Vec3 e;  // the box's extents on the axes the step starts with
    for (u32 k = 0; k < 3; ++k) e[k] = 0.5f * (std::fabs(a0[k]) + std::fabs(a1[k]) + std::fabs(a2[k]));
    command({1, 0, 0});
    log_capture_start();
    run();
    // The body has no mass to move (inverse mass 0): the response leaves the probe's step.
    expect_vec(at(BODY + mover_body::step), {0, -0.02f, 0}, "probe motion");
    expect_vec(at(BODY + centre), {1, -0.05f, 0}, "lowered by the margin, raised by the probe");
    EXPECT_EQ(get(BODY, contacts), 0u) << "the gathered contacts were given back";
    expect_vec(at(BODY + mover_body::ground), c.ground_after, "ground vector");
    // Only the lowered box reaches any of them: the contacts were gathered there. Hull corners
    // in a static triangle note a touch of it; static corners and edges do not.
    EXPECT_EQ(touched_items(BODY).size(), c.world == TILTED_FLOOR ? 1u : 0u) << "the floor's triangle touched";
    expect_box(box_at(BODY + bounds), swept_box({0, 0, 0}, {1, -0.05f, 0}, e), "box refreshed once raised again");
    const Vec3 n0 = at(BODY + rows), n1 = at(BODY + rows + 16), n2 = at(BODY + rows + 32);
    // The world inertia is rebuilt from the final axes.
    const Vec3 n[3] = {n0, n1, n2};
    for (u32 j = 0; j < 3; ++j)
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(rdf(BODY + world_inv_inertia + 16 * j + 4 * k),
                        1 * n[0][j] * n[0][k] + 2 * n[1][j] * n[1][k] + 3 * n[2][j] * n[2][k], 1e-5f)
                << j << k;
    if (!c.tilts) {
        expect_vec(n0, a0, "axis 0 kept");
        expect_vec(n1, a1, "axis 1 kept");
        expect_vec(n2, a2, "axis 2 kept");
    } else {
        const float l = std::sqrt(1.0f + 0.375f * 0.375f);
        expect_vec(n1, {0, 1 / l, 0.375f / l}, "axis 1 turned about x");
        expect_vec(n0, {1, 0, 0}, "axis 0 from the other two");
        EXPECT_NEAR(dot3(n1, n2), 0.0f, 1e-6f);
        EXPECT_NEAR(dot3(n2, n2), 1.0f, 1e-6f);
    }
    EXPECT_EQ(log_contains("degenerate axes"), c.degenerate);
}
// The contacts each turn the body under the threshold, halved by the decay after.
// The tilted floor: the one contact is the corner p = (1.5, -0.6, 0.5) of the lowered box on the
// normal n, with lever r = p - (1, -0.1, 0) = (0.5, -0.5, 0.5) from the origin. With the world
// inverse inertia W = diag(1, 2, 3) and no linear response, the probe's step (0, -0.02, 0)
// meets n at -0.02 / sqrt(1.02); the point's resistance is n . ((W (r x n)) x r) = 0.81 / 1.02,
// and r x n = (-0.45, 0, 0.45) / sqrt(1.02), so the impulse turns the body by
// W (r x n) * (0.02 / 0.81) = (-1/90, 0, 1/30).
// The static corner p = (1.2, -0.55, 0.2) lies least deep behind the hull's bottom face: a
// contact at p on (0, 1, 0). With r = (0.2, -0.45, 0.2), r x n = (-0.2, 0, 0.2) and the
// resistance (r x n) . W (r x n) = 0.16, the impulse 0.02 / 0.16 turns the body by
// (-0.2, 0, 0.6) / 8 = (-0.025, 0, 0.075).
// The static edge crosses the triangles of the two bottom edges along x with the centre: two
// contacts at (1.2, -0.6, +-0.5) on (0, 1, 0). The passes settle where neither point closes,
// (w x r) . n = 0.02 for r = (0.2, -0.5, +-0.5): w = (0, 0, 0.1).
INSTANTIATE_TEST_SUITE_P(
    Cases, SimMoverGround,
    ::testing::Values(GroundCase{"no ground vector", {0, 0, 0}, FAR_FLOOR, false, false, {0, 0, 0}},
                      GroundCase{"along gravity only", {0, 5, 0}, FAR_FLOOR, false, false, {0, 0, 0}},
                      GroundCase{"at the threshold", {0.125f, 3, 0}, FAR_FLOOR, false, false, {0.0625f, 0, 0}},
                      GroundCase{"above the threshold", {0.5f, 0, 0}, FAR_FLOOR, false, true, {0.25f, 0, 0}},
                      GroundCase{"degenerate axes", {0.5f, 0, 0}, FAR_FLOOR, true, false, {0.25f, 0, 0}},
                      GroundCase{"a hull corner in the tilted floor", {0, 0, 0}, TILTED_FLOOR, false, false,
                                 {-1.0f / 180, 0, 1.0f / 60}},
                      GroundCase{"a static corner in the hull", {0, 0, 0}, CORNER, false, false, {-0.0125f, 0, 0.0375f}},
                      GroundCase{"a static edge through the hull", {0, 0, 0}, EDGE, false, false, {0, 0, 0.05f}}),
    [](const auto& i) { return "case" + std::to_string(i.index); });

// ---- Step listeners and mover volumes ------------------------------------------------------------

class SimListenerTest : public SimMoverTest {
protected:
    void SetUp() override {
        SimMoverTest::SetUp();
        gcall<entry::sim_listener_registry_static>(ctx, 1u, 0xFFFFu);
        image_table_put(entry::sim_mover_volume_vtable,
                   {guest_entry_address(entry::sim_listener_dtor), guest_entry_address(entry::sim_listener_delete),
                    guest_entry_address(entry::sim_mover_volume_step)});
        entry::sim_moving_bodies.set(0);
    }
    // A volume: an axis box (or one turned an eighth about y) with a velocity.
    u32 volume(Vec3 half, Vec3 c, bool turned, Vec3 v) {
        const float k = std::sqrt(0.5f);
        const u32 box = SPARE + 0x800, vel = box + simobb::size;
        put_vec(box + simobb::half, half);
        put_vec(box + simobb::centre, c);
        put_vec(box + simobb::axes, turned ? Vec3{k, 0, -k} : Vec3{1, 0, 0});
        put_vec(box + simobb::axes + 16, {0, 1, 0});
        put_vec(box + simobb::axes + 32, turned ? Vec3{k, 0, k} : Vec3{0, 0, 1});
        put_vec(vel, v, 9.0f);
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, mover_volume::size);
        gcall<entry::sim_listener_construct>(ctx, obj, vel, box);
        return obj;
    }
    // A body of the dynamic list with the given box (min x, max x), y and z from -1 to 1.
    u32 listed(u32 serial_no, u32 flags, float lo_x, float hi_x) {
        const u32 b = CANDIDATES + 0x200 * serial_no, s = b + 0x190;
        make_body(b, s, serial_no, flags, {0, (float)serial_no, 0});
        box_put(b + bounds, MinMaxBox{{lo_x, -1, -1}, {hi_x, 1, 1}});
        set(b, list_next, entry::sim_moving_bodies.get());
        entry::sim_moving_bodies.set(b);
        return b;
    }
    u32 registered() const { return get(u32{entry::sim_listener_registry}, idtab::count); }
};

TEST_F(SimListenerTest, ThePassStepsActiveVolumesAndDestroysMarkedOnes) {
    const u32 idle = volume({1, 1, 1}, {0, 0, 0}, false, {1, 0, 0});
    const u32 busy = volume({1, 1, 1}, {0, 0, 0}, false, {1, 0, 0});
    const u32 rider = listed(2, 0, -0.5f, 0.5f);  // inside both volumes
    put_vec(rider + centre, {0, 0, 0});
    EXPECT_EQ(get(idle, listener::id), 0u);
    EXPECT_EQ(get(busy, listener::id), 1u);
    EXPECT_EQ(get(busy, listener::flags) & 3u, listener::ACTIVE);
    set(idle, listener::flags, listener::DESTROY);  // switched off, and to be destroyed
    const size_t blocks = live_blocks();
    gcall<entry::sim_listeners_step>(ctx);
    expect_vec(at(rider + origin), {1, 0, 0}, "carried by the active volume alone");
    EXPECT_EQ(registered(), 1u);
    EXPECT_EQ(live_blocks(), blocks - 2) << "the marked volume and its node were freed";
    gcall<entry::sim_listeners_clear>(ctx);
    EXPECT_EQ(registered(), 0u);
    EXPECT_EQ(entry::sim_listener_next_id.get(), 0u);
    EXPECT_EQ(live_blocks(), blocks - 4);
}

TEST_F(SimListenerTest, IdNineHundredNinetyNineAndTakenIdsAreNotFiled) {
    entry::sim_listener_next_id.set(999);
    volume({1, 1, 1}, {0, 0, 0}, false, {1, 0, 0});
    EXPECT_EQ(registered(), 0u);
    EXPECT_EQ(entry::sim_listener_next_id.get(), 1000u);
    volume({1, 1, 1}, {0, 0, 0}, false, {1, 0, 0});
    entry::sim_listener_next_id.set(1000);
    const u32 twin = volume({1, 1, 1}, {0, 0, 0}, false, {1, 0, 0});
    const u32 rider = listed(2, 0, -0.5f, 0.5f);  // inside all three volumes
    put_vec(rider + centre, {0, 0, 0});
    EXPECT_EQ(registered(), 1u);
    gcall<entry::sim_listeners_step>(ctx);
    expect_vec(at(rider + origin), {1, 0, 0}, "carried by the filed volume alone");
    gcall<entry::sim_listener_delete>(ctx, twin);
    EXPECT_EQ(registered(), 1u) << "removing the twin leaves the filed volume of the same id";
}

TEST_F(SimListenerTest, AVolumeCarriesTheBodiesInsideItsOrientedBox) {
    // Turned an eighth about y, half extents (2, 1, 0.5): its world box spans x and z from
    // -1.77 to 1.77, y from -1 to 1. The bodies are unit cubes.
    const u32 v = volume({2, 1, 0.5f}, {0, 0, 0}, true, {4, 0, 0});
    entry::sim_world_step_scale.set(0.25f);
    const auto place = [&](u32 b, Vec3 c) {
        put_vec(b + centre, c);
        put_vec(b + origin, c);
        box_put(b + bounds, MinMaxBox{{c.x - 0.5f, c.y - 0.5f, c.z - 0.5f}, {c.x + 0.5f, c.y + 0.5f, c.z + 0.5f}});
    };
    const u32 inside = listed(2, bit(ASLEEP), 0, 0);
    const u32 out = listed(3, 0, 0, 0);
    const u32 missed = listed(4, 0, 0, 0);
    place(inside, {0.5f, 0, -0.5f});  // along the long axis of the oriented box
    place(out, {2.5f, 0, 0});         // outside the world box
    place(missed, {1.5f, 0, 1.5f});   // inside the world box, off the oriented one's short axis
    set(inside, sleep_timer, 3.0f);
    put_vec(get(inside, shape) + simshape::centre_offset, {0, 0.5f, 0});
    gcall<entry::sim_mover_volume_step>(ctx, v);
    // The origin is first brought in line with the centre of mass, then moved.
    expect_vec(at(inside + origin), {1.5f, -0.5f, -0.5f}, "moved by velocity times step");
    expect_vec(at(inside + centre), {1.5f, 0, -0.5f}, "centre from the new origin");
    EXPECT_EQ(flags_of(inside) & bit(ASLEEP), 0u);
    EXPECT_EQ(get(inside, sleep_timer), 0.0f);
    expect_vec(at(missed + origin), {1.5f, 0, 1.5f}, "missed by the oriented box: not moved");
    expect_vec(at(out + origin), {2.5f, 0, 0}, "outside the world box: not moved");
}

struct QueryCase {
    u32 statics, dynamic, type1, type2;
    std::vector<u32> bodies;  // serials, in list order
};
class SimBoxQuery : public SimListenerTest, public ::testing::WithParamInterface<QueryCase> {};
TEST_P(SimBoxQuery, TheBoxQueryTakesTheAskedSources) {
    const QueryCase& c = GetParam();
    listed(2, bit(MOTION_1), -1, 0);            // type 1, overlapping
    listed(3, 0, 1, 2);                         // type 2, touching on the face x = 1
    listed(4, bit(DISABLED), -1, 1);            // disabled
    listed(5, 0, 1.5f, 2);                      // apart
    // Overlapping bodies filed in the moving grid (6) and the static grid (7), on no list.
    for (const u32 serial_no : {6u, 7u}) {
        const u32 b = CANDIDATES + 0x200 * serial_no;
        make_body(b, b + 0x190, serial_no, serial_no == 7 ? bit(STATIC) : 0u);
        box_put(b + bounds, MinMaxBox{{-1, -1, -1}, {0, 1, 1}});
        const u32 grid = serial_no == 7 ? u32{entry::sim_grid_static} : u32{entry::sim_grid_dynamic};
        gcall<entry::sim_grid_insert_box>(ctx, grid, b, b + bounds, 0u, 1u);
    }
    const u32 box = SPARE + 0xA00, result = box + 24;
    box_put(box, MinMaxBox{{-0.5f, -0.5f, -0.5f}, {1, 0.5f, 0.5f}});
    wr32(result, 0xDEAD);
    const size_t blocks = live_blocks();
    gcall<entry::sim_query_result_init>(ctx, result);
    EXPECT_EQ(rd32(result), 0u);
    entry::sim_statics_dirty.set(0);
    gcall<entry::sim_world_box_query>(ctx, result, box, c.statics, c.dynamic, c.type1, c.type2);
    std::vector<u32> bodies;
    for (u32 n = rd32(result); n != 0; n = rd32(n + 4)) bodies.push_back(serial(rd32(n)));
    EXPECT_EQ(bodies, c.bodies);
    gcall<entry::sim_query_result_destroy>(ctx, result);
    EXPECT_EQ(live_blocks(), blocks) << "every node of the result was freed";
    EXPECT_EQ(rd32(result), 0u);
}
INSTANTIATE_TEST_SUITE_P(
    Sources, SimBoxQuery,
    ::testing::Values(QueryCase{0, 0, 1, 1, {2, 3}}, QueryCase{0, 0, 1, 0, {2}}, QueryCase{0, 0, 0, 1, {3}},
                      QueryCase{1, 0, 0, 0, {7}}, QueryCase{0, 1, 0, 0, {6}}, QueryCase{1, 1, 0, 0, {7, 6}}));

struct MoveCase {
    const char* name;
    u32 flags;
    bool dirty, releases, wakes;
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }
class SimMoveOrigin : public SimListenerTest, public ::testing::WithParamInterface<MoveCase> {};
TEST_P(SimMoveOrigin, MovingABodysOrigin) {
    const MoveCase& c = GetParam();
    const u32 b = listed(2, c.flags | bit(ASLEEP), 0, 1);
    set(b, sleep_timer, 2.0f);
    put_vec(b + centre, {7, 7, 7});
    put_vec(get(b, shape) + simshape::centre_offset, {1, 0, 0});
    put_vec(b + rows, {0, 1, 0});  // the local x axis points up
    const u32 p = SPARE + 0xB00;
    put_vec(p, {1, 2, 3}, 4.0f);
    const u32 held = gcall<entry::pool_alloc>(ctx, u32{entry::sim_contact_pool});
    wr32(held, 0);
    set(b, contacts, held);
    entry::sim_statics_dirty.set(0);
    gcall<entry::simbody_move_origin>(ctx, b, p);
    EXPECT_EQ(entry::sim_statics_dirty.get(), c.dirty ? 1u : 0u);
    EXPECT_EQ(get(b, contacts), c.releases ? 0u : held) << "the contacts go with a jump";
    EXPECT_EQ((flags_of(b) & bit(ASLEEP)) == 0, c.wakes);
    expect_vec(at(b + origin), {1, 2, 3}, "origin");
    expect_vec(at(b + prev_centre), {7, 7, 7}, "previous centre");
    expect_vec(at(b + centre), {1, 3, 3}, "centre from origin and offset");
    // The box is refreshed over the jump with the turned axes: extents 0, 1 and 0.5.
    expect_box(box_at(b + bounds), swept_box({7, 7, 7}, {1, 3, 3}, {0, 1, 0.5f}), "box");
}
INSTANTIATE_TEST_SUITE_P(
    Kinds, SimMoveOrigin,
    ::testing::Values(MoveCase{"dynamic", 0, false, true, false}, MoveCase{"static", bit(STATIC), true, true, false},
                      MoveCase{"kinematic", bit(KINEMATIC), false, false, true},
                      MoveCase{"static and kinematic", bit(STATIC) | bit(KINEMATIC), true, false, false}),
    [](const auto& i) { return "case" + std::to_string(i.index); });

TEST_F(SimListenerTest, ABodyWithoutAShapeOnlyTakesTheOrigin) {
    const u32 b = listed(2, 0, 0, 1);
    set(b, shape, 0u);
    put_vec(b + centre, {7, 7, 7});
    const u32 p = SPARE + 0xB00;
    put_vec(p, {1, 2, 3});
    box_put(b + bounds, SENTINEL_BOX);
    gcall<entry::simbody_move_origin>(ctx, b, p);
    expect_vec(at(b + origin), {1, 2, 3}, "origin");
    expect_vec(at(b + centre), {7, 7, 7}, "centre kept");
    expect_box(box_at(b + bounds), SENTINEL_BOX, "no box refresh (it would leave the empty box)");
}

TEST_F(SimListenerTest, TheGravityAccessors) {
    set(BODY, gravity_scale, 2.5f);
    EXPECT_EQ(gcall<entry::sim_body_gravity>(ctx, BODY), u32{entry::sim_world_gravity});
    set(BODY, simbody::flags, bit(OWN_GRAVITY));
    EXPECT_EQ(gcall<entry::sim_body_gravity>(ctx, BODY), BODY + own_gravity);
    EXPECT_EQ(gcall<entry::sim_body_own_gravity>(ctx, BODY), BODY + own_gravity);
    EXPECT_EQ(gcall_f<entry::sim_body_gravity_scale>(ctx, BODY), 2.5f);
}
}  // namespace sim_mover_unit_test
