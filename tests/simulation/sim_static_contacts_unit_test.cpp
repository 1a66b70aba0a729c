// Bodies against the static world mesh and what they do with the contacts: the hull, static
// point, edge and sphere kernels over hand-filled proxy lists and a small mesh, the two velocity
// solvers (one of them against a double-precision reference), the drive modes, the positional
// push, depenetration, and one box taken through the whole per-body order. The image's
// constants get natural values here (units of 1, small rest speeds).
#include <cmath>
#include <vector>
#include "game/math/entries.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_world_mesh.h"
#include "tests/platform/services_fixture.h"
#include "tests/simulation/box_hull.h"
#include "tests/simulation/plane_world.h"

namespace sim_static_contacts_unit_test {
using namespace simbody;
// The guest scratch area is laid out by hand and nothing checks for overlap. CUR and PREV each
// hold eight corners of 16 bytes, so CUR fills 0x300 to 0x37F and PREV starts on the very next
// byte. Anything larger in one slot writes over its neighbour.
constexpr u32 BODY = services_test::SCRATCH, SHAPE = BODY + 0x200, CUR = BODY + 0x300, PREV = BODY + 0x380;
constexpr u32 HULL = BODY + 0x800, TRIS = HULL + box_hull::TRIS;
// NODES has room for 256 list nodes of 16 bytes before MESH begins, and RECS starts 0x1000 after
// MESH, which bounds how big a hand-made mesh may grow.
constexpr u32 NODES = BODY + 0x1000, MESH = BODY + 0x2000, RECS = BODY + 0x3000, ARGS = BODY + 0x5000;
constexpr u32 HEAP = BODY + 0x10000;
// Both values are written into the guest constants by SetUp and are also read by solve_reference,
// so the routine under test and the reference change together. BOUNCE_MAX is a signed normal
// speed: only an approach faster than 0.1, such as -1.0, bounces, while -0.05 does not.
constexpr float REST = 1e-3f, BOUNCE_MAX = -0.1f;

u32 g_heap = HEAP;
// A bump allocator handed to plane_world::build. Sizes round up to 16 bytes, so a request for 20
// advances the heap by 32 and the next address stays aligned if HEAP is. Nothing is ever given
// back; SetUp rewinds g_heap instead.
u32 heap_take(u32 n) {
    const u32 a = g_heap;
    g_heap += (n + 15u) & ~15u;
    return a;
}

// Double-precision vector used only by the reference solver, so that its rounding is far below the
// 1e-4 the comparison allows.
struct D3 {
    double x, y, z;
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
D3 d3(Vec3 v) { return {v.x, v.y, v.z}; }

// Writes 16 bytes: the three components and the fourth word, which is 0 unless a test passes a
// marker to see whether a routine touches it.
void put(u32 a, Vec3 v, float w = 0.0f) {
    vec3_put(a, v);
    wrf(a + 12, w);
}
// An eps of 0.0f asks for exact equality, which the tests use where a routine must leave a value
// alone or repeat a result to the last bit. A NaN fails at any eps.
void expect_near(Vec3 got, Vec3 want, float eps, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, eps) << what;
    EXPECT_NEAR(got.y, want.y, eps) << what;
    EXPECT_NEAR(got.z, want.z, eps) << what;
}
const Vec3 IDENTITY[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// What the kernels left in the body's contact list: records, points, and the newest record's
// normal and depth (its plane offset less the centre of mass along the normal).
struct Found {
    // With no record in the list these defaults stay, so a zero normal and depth mean "nothing
    // found". That is why the tests skip their normal and depth checks when a case expects no
    // points.
    u32 records = 0, points = 0;
    Vec3 n{};
    float depth = 0.0f;
};

// Holds one guest body, shape, hull and mesh at fixed addresses, reused by each case. The usual
// order in a test is mesh, body, then lists or dynamics, then the routine under test, then
// found(). body() clears the flags, proxy lists and contacts, so anything of that kind set before
// it is lost.
class SimStaticContacts : public ServicesFixture {
protected:
    // Runs before each test, so a test may change a constant from the table below without
    // restoring it for the next one. Within a single test the change does last: a value set in one
    // loop is still in force for the code after that loop.
    void SetUp() override {
        ServicesFixture::SetUp();
        fatal_throw_install();
        g_heap = HEAP;
        const struct {
            GuestVar<float> v;
            float x;
        } constants[] = {
            {entry::sim_tri_det_lo, -1e-9f}, {entry::sim_tri_det_hi, 1e-9f}, {entry::sim_tri_unit, 1.0f},
            {entry::sim_line_par, 1e-9f}, {entry::sim_line_unit, 1.0f}, {entry::sim_tri_box_points_scale, 0.5f},
            {entry::sim_tri_box_face_scale, 0.5f}, {entry::sim_segment_box_half, 0.5f},
            {entry::sim_contact_tolerance, 1e-6f}, {entry::sim_contact_support_start, -1e30f},
            {entry::simbody_ground_threshold, -0.5f}, {entry::segment_clamp_hi4, 1.0f},
            {entry::sim_cover_box_radius_scale, 1.0f}, {entry::simbody_facing_threshold, 0.0f},
            {entry::simbody_face_search_start, 1e30f}, {entry::simbody_capsule_axis_unit, 1.0f},
            {entry::simbody_solve_one, 1.0f}, {entry::simbody_solve_bounce_max, BOUNCE_MAX},
            {entry::simbody_solve_rest, REST}, {entry::simbody_solve_spin_damp, 0.5f},
            {entry::simbody_solve_all_one, 1.0f}, {entry::simbody_solve_all_bounce_max, BOUNCE_MAX},
            {entry::simbody_solve_all_rest, REST}, {entry::simbody_push_linear, 1.0f},
            {entry::simbody_push_torque, 1.0f}, {entry::simbody_push_gain, 1.0f}, {entry::simbody_depen_bias, 0.0f},
            {entry::simbody_depen_share, 1.0f}, {entry::simbody_depen_stop, 1e-4f}, {entry::simbody_drive_up, 1.0f},
            {entry::simbody_drive_tilt_lo, -0.2f}, {entry::simbody_drive_tilt_hi, 0.2f},
            {entry::from_to_opposite_dot, -1.0f}, {entry::from_to_axis_pick, 0.5f}, {entry::from_to_w_bias, 1.0f},
            {entry::simbody_box_empty_min, 1e30f}, {entry::simbody_box_empty_max, -1e30f},
            {entry::simbody_proxy_margin, 0.5f}, {entry::sim_proxy_reset_min, 1e30f},
            {entry::sim_proxy_reset_max, -1e30f},
        };
        // Only the constants in the table are refreshed here. The falling-box test needs sweep and
        // integration constants besides these and sets them itself.
        for (const auto& c : constants) c.v.set(c.x);
        entry::sim_cover_max_spheres.set(2);
        put(entry::sim_world_gravity, Vec3{0, -1, 0});
        // Three of the five start-up routines that sim_start_up runs: the contact pool, the proxy
        // pools and the body map. The link pool and the handle map are not set up, so a test that
        // needs either has to add its routine here.
        for (GuestFn init : {sim_static_init_contact_pool, sim_static_init_proxy_pools, sim_body_map_static_init})
            call(init, 0, {1u, 0xFFFFu});
        // Puts a hull of zero size in place; body() overwrites it with the half sizes of the case.
        box_hull::put(HULL, Vec3{0, 0, 0});
    }

    // A body of half sizes h with its rows, centres and world corners; its swept box from the
    // bounds routine. Kind 0 is the box hull, 1 a sphere, 2 a capsule.
    void body(Vec3 com, Vec3 prev, Vec3 h, u32 kind = 0, const Vec3 (&r)[3] = IDENTITY) {
        // The hand-filled lists belong to no pool: the reset must not give them back.
        set(BODY + proxy, simproxy::faces, 0u), set(BODY + proxy, simproxy::edges, 0u);
        set(BODY + proxy, simproxy::vertices, 0u), set(BODY, contacts, 0u);
        // The fields written below come after the reset so that it cannot undo them. The flags are
        // then cleared, which makes a case start from no flags at all; a test that wants some sets
        // them after body() or through dynamics().
        gcall<entry::sim_body_init>(ctx, BODY, 3u);
        set(BODY, flags, 0u);
        guest_fill(SHAPE, 0, simshape::size);
        set(SHAPE, simshape::points, HULL);
        set(SHAPE, simshape::extent_x, h.x), set(SHAPE, simshape::extent_y, h.y), set(SHAPE, simshape::extent_z, h.z);
        set(BODY, shape, SHAPE);
        set(BODY, shape_type, kind);
        // The rows are stored 16 bytes apart and hold the body's local axes in world space, so a
        // corner is the centre plus each row times its signed half size.
        for (u32 i = 0; i < 3; ++i) put(BODY + rows + 16 * i, r[i]);
        put(BODY + centre, com);
        // Passing the same point for both centres makes a resting body whose corners have no swept
        // path; different points make one that moved during the step.
        put(BODY + prev_centre, prev);
        set(BODY, world_points_a, CUR);
        set(BODY, world_points_b, PREV);
        // Needs the extents, rows and both centres, which is why it comes after all of them have
        // been written.
        corners();
        box_hull::put(HULL, h);
        // Called with 0 because the tests fill the proxy lists by hand afterwards. The wall test
        // calls it with 1 instead and then expects the wall's faces to be in the body's list.
        gcall<entry::simbody_update_box>(ctx, BODY, 0u);
    }
    // The world corners from the rows and the two centres.
    void corners() {
        // Reads the half sizes back from the shape record, not from an argument, so the corners
        // always agree with the shape the kernels see.
        const Vec3 h{get(SHAPE, simshape::extent_x), get(SHAPE, simshape::extent_y), get(SHAPE, simshape::extent_z)};
        for (u32 i = 0; i < 8; ++i) {
            const Vec3 s = box_hull::sign_of(i);
            // The same rotated offset serves both arrays, so the previous corners use the current
            // rows and the sweep is a pure translation. With half size 0.5 and a centre falling
            // from y = 0.6 to 0.4, a lower corner goes from 0.1 to -0.1, crossing a floor at 0.
            const Vec3 off = vec3_at(BODY + rows) * (s.x * h.x) + vec3_at(BODY + rows + 16) * (s.y * h.y) +
                             vec3_at(BODY + rows + 32) * (s.z * h.z);
            put(CUR + 16 * i, vec3_at(BODY + centre) + off);
            put(PREV + 16 * i, vec3_at(BODY + prev_centre) + off);
        }
    }
    // Replaces the swept box that body() computed, so it has to follow body(). The bounds are
    // stored as low and high pairs per axis: x at offsets 0 and 4, y at 8 and 12, z at 16 and 20.
    void box_bounds(float lo, float hi) {
        for (u32 a = 0; a < 3; ++a) wrf(BODY + bounds + 8 * a, lo), wrf(BODY + bounds + 8 * a + 4, hi);
    }

    // One part holding the given vertices and quads (a fourth number 0xFFFF makes a triangle).
    void mesh(const std::vector<Vec3>& verts, const std::vector<std::vector<u16>>& quads) {
        // Rewrites the one global mesh. The quad array lies between MESH + 0x40 and MESH + 0x200
        // at 8 bytes a quad, so more than 56 quads would run into the vertices.
        const u32 m = entry::sim_world_mesh, parts = MESH, q = MESH + 0x40, v = MESH + 0x200;
        guest_fill(m, 0, simwmesh::size);
        guest_fill(parts, 0, simwpart::size);
        set(m, simwmesh::parts, parts), set(m, simwmesh::part_count, 1u);
        set(m, simwmesh::quads, q), set(m, simwmesh::quad_count, (u32)quads.size());
        set(m, simwmesh::vertices, v), set(m, simwmesh::vertex_count, (u32)verts.size());
        for (size_t i = 0; i < verts.size(); ++i) put(v + 16 * (u32)i, verts[i]);
        for (size_t i = 0; i < quads.size(); ++i)
            for (u32 k = 0; k < 4; ++k) wr16(q + 8 * (u32)i + 2 * k, quads[i][k]);
    }
    // The proxy lists, hand-filled: triangles by face key, edges by two vertex keys, vertices.
    u32 next_node = NODES;
    // Takes the next 16-byte node: two key words, a zero word and the link in the fourth. The link
    // is given at creation, so a list has to be built from its tail. Face and vertex nodes leave
    // the second key at 0.
    u32 node(u32 a, u32 b, u32 next) {
        const u32 e = next_node;
        next_node += 16;
        put_words(e, {a, b, 0, next});
        return e;
    }
    void lists(const std::vector<u32>& faces, const std::vector<std::pair<u32, u32>>& edges,
               const std::vector<u32>& verts) {
        // Rewinding the node area reuses the nodes of the previous call, so lists from an earlier
        // case must not be walked any more. All three heads are replaced below, and an empty
        // vector leaves its head at 0.
        next_node = NODES;
        u32 head = 0;
        // Walks backwards so that the finished list has the order of the vector: for {F0, F1} the
        // node of F1 is made first with link 0, then F0 linking to it. The decrement sits in the
        // condition because the index is unsigned and must stop at 0.
        for (size_t i = faces.size(); i-- > 0;) head = node(faces[i], 0, head);
        set(BODY + proxy, simproxy::faces, head);
        head = 0;
        for (size_t i = edges.size(); i-- > 0;) head = node(edges[i].first, edges[i].second, head);
        set(BODY + proxy, simproxy::edges, head);
        head = 0;
        for (size_t i = verts.size(); i-- > 0;) head = node(verts[i], 0, head);
        set(BODY + proxy, simproxy::vertices, head);
    }

    // Reads the list without changing it. The depth uses the centre as it is at the time of the
    // call, so it has to be read before a push moves the body. Example: normal +y, plane offset
    // 0.5 and a centre at y = 0.4 give a depth of 0.1.
    Found found() {
        Found f;
        const Vec3 com = vec3_at(BODY + centre);
        for (u32 r = get(BODY, contacts); r != 0; r = get(r, simcontact::next)) {
            // Only the head of the list, the newest record, supplies the normal and depth; later
            // records add to the counts alone. Tests that care about the normal therefore use
            // geometry that gives a single direction, or also check the record count.
            if (f.records++ == 0) {
                f.n = vec3_at(r + simcontact::normal);
                f.depth = get(r, simcontact::support) - dot3(f.n, com);
            }
            f.points += get(r, simcontact::count);
        }
        return f;
    }
    // A hand-made contact record: normal, plane offset and points.
    u32 record(u32 i, Vec3 n, float offset, const std::vector<Vec3>& pts, u32 next = 0) {
        // Slot i is overwritten on each call, so records that are live together need different
        // numbers. The count is stored as given, without a cap, because the solver test
        // deliberately passes 20 points to see that only 15 are read.
        const u32 r = RECS + simcontact::size * i;
        guest_fill(r, 0, simcontact::size);
        set(r, simcontact::next, next);
        set(r, simcontact::count, (u32)pts.size());
        set(r, simcontact::support, offset);
        put(r + simcontact::normal, n);
        for (size_t k = 0; k < pts.size(); ++k) put(r + simcontact::points + 16 * (u32)k, pts[k]);
        return r;
    }
    // Mass 1, the unit inverse inertia (world rows from the rows), the given velocities.
    void dynamics(Vec3 lin, Vec3 ang, u32 f = 0) {
        set(BODY, flags, f);
        set(BODY, inv_mass, 1.0f);
        // The inverse inertia is a local diagonal. The update call below turns it into world rows
        // using the body's current rows, so the rows must be right before dynamics() is called.
        // With equal entries of 1, an orthonormal body gets the identity whatever its turn.
        put(BODY + inv_inertia, Vec3{1, 1, 1});
        gcall<entry::simbody_update_inertia>(ctx, BODY);
        put(BODY + step_velocity, lin);
        put(BODY + angular_velocity, ang);
    }
    Vec3 row(u32 i) { return vec3_at(BODY + rows + 16 * i); }
};

// A floor at y = 0 of two triangles: face keys 0 (corners 0-1-2) and 1 (2-3-0), both facing +y.
const std::vector<Vec3> FLOOR = {{-2, 0, -2}, {-2, 0, 2}, {2, 0, 2}, {2, 0, -2}};
// Face keys count two triangles per quad, so the second quad of a one-part mesh has keys 2 and 3.
// The two floor triangles share the diagonal x = z: F0 covers the side where z is larger and F1
// the side where x is larger.
constexpr u32 F0 = 0, F1 = 1;

TEST_F(SimStaticContacts, HullCornersAgainstStaticTriangles) {
    // A small triangle under the corner (-0.5, ., -0.5) only: its straight path down meets it,
    // the ray from the centre of mass to it does not.
    const std::vector<Vec3> verts = {FLOOR[0], FLOOR[1], FLOOR[2], FLOOR[3], {-0.55f, 0, -0.55f}, {-0.55f, 0, -0.4f},
                                     {-0.4f, 0, -0.55f}, {0.3f, 0, -2}, {0.3f, 0, 2}};
    // The second quad entry is the small triangle under one corner. The third names vertex 7
    // twice, so it has no area and no usable normal. The bad reference asks for quad 9 of a mesh
    // that has three.
    mesh(verts, {{0, 1, 2, 3}, {4, 5, 6, 0xFFFF}, {7, 7, 8, 0xFFFF}});
    const u32 SMALL = wkey::face(0, 1, 0), FLAT = wkey::face(0, 2, 0), BAD = wkey::face(0, 9, 0);
    // In the first case the corner height is 0.4 - 0.5 = -0.1, hence the depth 0.1. For the small
    // triangle the corner at (-0.5, -0.5) passes straight through it, but the ray from the centre
    // meets the plane 0.8 of the way along, at (-0.4, -0.4), which is outside. Only the swept test
    // can find that contact, and a resting body has no sweep.
    struct Case {
        const char* what;
        Vec3 com, prev;
        std::vector<u32> faces;
        float facing;
        u32 points;
        float depth;
    } cases[] = {
        {"resting corners (m = 0): the centre test alone", {0.3f, 0.4f, 0.2f}, {0.3f, 0.4f, 0.2f}, {F0, F1}, 0.0f, 4, 0.1f},
        {"corners that reach the plane from the front: depth 0", {0.25f, 0.5f, 0.25f}, {0.25f, 0.75f, 0.25f}, {F0, F1}, 0.0f, 4, 0.0f},
        {"corners above the plane", {0.3f, 0.6f, 0.2f}, {0.3f, 0.6f, 0.2f}, {F0, F1}, 0.0f, 0, 0.0f},
        {"centre of mass behind the floor", {0.3f, -0.2f, 0.2f}, {0.3f, -0.2f, 0.2f}, {F0, F1}, 0.0f, 0, 0.0f},
        {"corners facing away (n.d at the threshold)", {0.3f, 0.4f, 0.2f}, {0.3f, 0.4f, 0.2f}, {F0, F1}, -0.5f, 0, 0.0f},
        {"the swept path alone meets the small triangle", {0, 0.4f, 0}, {0, 0.6f, 0}, {SMALL}, 0.0f, 1, 0.1f},
        {"a resting corner over the small triangle: no swept path", {0, 0.4f, 0}, {0, 0.4f, 0}, {SMALL}, 0.0f, 0, 0.0f},
        {"a bad reference and a flat triangle give nothing", {0.3f, 0.4f, 0.2f}, {0.3f, 0.4f, 0.2f}, {BAD, FLAT}, 0.0f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        body(c.com, c.prev, Vec3{0.5f, 0.5f, 0.5f});
        // The vector from the centre to a lower corner has y = -0.5, so n.d is -0.5 for the floor.
        // It passes against the usual threshold of 0 but not against -0.5, which shows that the
        // comparison excludes equality. The last case puts 0 back for the block after the loop.
        entry::simbody_facing_threshold.set(c.facing);
        lists(c.faces, {}, {});
        gcall<entry::simbody_collide_world_vertices>(ctx, BODY);
        const Found f = found();
        EXPECT_EQ(f.points, c.points) << c.what;
        if (c.points == 0) continue;
        // Both floor triangles have the same normal, so their points must gather in one record
        // even when the four corners are split between them.
        EXPECT_EQ(f.records, 1u) << c.what;
        expect_near(f.n, Vec3{0, 1, 0}, 1e-6f, c.what);
        EXPECT_NEAR(f.depth, c.depth, 1e-5f) << c.what;
        EXPECT_NE(get(BODY, flags) & bit(SUPPORTED), 0u) << c.what << ": an upward normal is ground";
    }
    // A body that keeps touch records gets one for the triangle three corners touch, with its
    // normal.
    body(Vec3{0.3f, 0.4f, 0.2f}, Vec3{0.3f, 0.4f, 0.2f}, Vec3{0.5f, 0.5f, 0.5f});
    set(BODY, flags, bit(RECORD_SURFACE_TOUCHES));
    // With only F1 listed, the corner at (-0.2, 0.7) lies over the other triangle and gives
    // nothing, leaving three points.
    lists({F1}, {}, {});
    gcall<entry::simbody_collide_world_vertices>(ctx, BODY);
    EXPECT_EQ(found().points, 3u);
    const u32 t = get(BODY, surface_touches);
    ASSERT_NE(t, 0u);
    // The touch record keeps its vector in the first words, the face key at offset 16 and the link
    // to the next record at offset 20. Three corners touch the same triangle, so a link of 0 shows
    // that repeated touches did not add more records.
    EXPECT_EQ(rd32(t + 16), F1);
    expect_near(vec3_at(t), Vec3{0, 1, 0}, 1e-6f, "the touch record's vector");
    EXPECT_EQ(rd32(t + 20), 0u) << "one record per triangle";
}

TEST_F(SimStaticContacts, StaticCornersInsideTheHull) {
    // Only vertices are needed, since this kernel takes its points from the vertex list. Vertex 2
    // at (0.4, 0.4, 0) is equally far from two faces of the half-size 0.5 hull to test the tie,
    // and vertices 4 and 5 lie on and just beyond a bound of 0.3.
    mesh({{0.1f, 0.4f, 0}, {0, 0.5f, 0}, {0.4f, 0.4f, 0}, {0.7f, 0, 0}, {0.3f, 0, 0}, {0.3001f, 0, 0}}, {});
    // The expected normal is the hull face's normal reversed, as it points the way the body has to
    // move: a static vertex just under the top face pushes the body down. The depth is the
    // distance to that face, for example 0.5 - 0.4 = 0.1.
    struct Case {
        const char* what;
        u32 vertex;
        float box;
        u32 points;
        Vec3 n;
        float depth;
    } cases[] = {
        {"nearest face +y", 0, 1.0f, 1, {0, -1, 0}, 0.1f},
        {"on the +y plane: depth 0", 1, 1.0f, 1, {0, -1, 0}, 0.0f},
        {"equally deep behind +x and +y: the lower face (+x)", 2, 1.0f, 1, {-1, 0, 0}, 0.1f},
        {"in the box, outside the hull", 3, 1.0f, 0, {}, 0.0f},
        {"on the swept box's bound: tested", 4, 0.3f, 1, {-1, 0, 0}, 0.2f},
        {"just outside the swept box", 5, 0.3f, 0, {}, 0.0f},
        {"a key naming no vertex", 77, 1.0f, 0, {}, 0.0f},
    };
    for (const Case& c : cases) {
        body(Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0.5f, 0.5f, 0.5f});
        // Narrows the swept box without touching the hull. Vertex 4 is still inside the hull when
        // it lies on the 0.3 bound, so the two cases at that bound test the box comparison alone.
        box_bounds(-c.box, c.box);
        lists({}, {}, {c.vertex});
        gcall<entry::simbody_collide_world_faces>(ctx, BODY);
        const Found f = found();
        EXPECT_EQ(f.points, c.points) << c.what;
        if (c.points == 0) continue;
        expect_near(f.n, c.n, 1e-6f, c.what);
        EXPECT_NEAR(f.depth, c.depth, 1e-5f) << c.what;
    }
    // The accessors on their own: face 4 (+x) turned by a quarter turn about z, and its corner.
    const Vec3 turned[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    // The first row is (0, 1, 0), so the local x axis points along world y and the normal of the
    // +x face must come out as +y.
    body(Vec3{1, 2, 3}, Vec3{1, 2, 3}, Vec3{0.5f, 0.5f, 0.5f}, 0, turned);
    gcall<entry::simhull_world_face_normal>(ctx, BODY, ARGS, 4u);
    expect_near(vec3_at(ARGS), Vec3{0, 1, 0}, 1e-6f, "world normal of +x");
    gcall<entry::simhull_world_face_vertex>(ctx, ARGS, BODY, 4u, 0u);
    // Each hull face is three 16-bit corner indices, 6 bytes in all, so face 4 starts at byte 24.
    // The accessor must return exactly the world corner named there, hence the tolerance of 0.
    expect_near(vec3_at(ARGS), vec3_at(CUR + 16 * rd16(TRIS + 24)), 0.0f, "corner 0 of face 4");
}

TEST_F(SimStaticContacts, HullEdgesAgainstStaticEdges) {
    // Hull edge 6-7 runs along z at x = y = 0.5; the static edges are given by their ends.
    mesh({{0.2f, 0.7f, 0.1f}, {0.7f, 0.2f, 0.1f}, {0.45f, 0.45f, -0.2f}, {0.45f, 0.45f, 0.2f}, {0.2f, 0.7f, 0.1f},
          {0.4f, 0.5f, 0.1f}, {0.4f, 0.7f, 0.1f}, {0.7f, 0.4f, 0.1f}, {5, 5, 5}, {6, 5, 5}},
         {});
    // The crossing static edge lies on x + y = 0.9 while the hull edge lies on x + y = 1.0. The
    // gap is 0.1 / sqrt(2), the same number as the 0.05 * sqrt(2) expected below, and the normal
    // points diagonally back into the body.
    const float k = 1.0f / std::sqrt(2.0f);
    // The first two cases differ only in the order of the ends, so the normal must not depend on
    // the edge's direction. Vertices 4 and 5 lie on the same line but stop at (0.4, 0.5), short of
    // the nearest point at (0.45, 0.45). Vertices 6 and 7 lie on x + y = 1.1, outside the hull.
    struct Case {
        const char* what;
        u32 p, q;
        u32 points;
    } cases[] = {
        {"a static edge through the corner region", 0, 1, 1},
        {"the same edge the other way round", 1, 0, 1},
        {"parallel to the hull edge", 2, 3, 0},
        {"ending before it reaches the hull edge", 4, 5, 0},
        {"passing beside the corner, outside the body", 6, 7, 0},
        {"outside the swept box", 8, 9, 0},
        {"a key naming no vertex", 0, 99, 0},
    };
    for (const Case& c : cases) {
        body(Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0.5f, 0.5f, 0.5f});
        lists({}, {{c.p, c.q}}, {});
        gcall<entry::simbody_collide_world_edges>(ctx, BODY);
        const Found f = found();
        EXPECT_EQ(f.points, c.points) << c.what;
        if (c.points == 0) continue;
        expect_near(f.n, Vec3{-k, -k, 0}, 1e-5f, c.what);
        EXPECT_NEAR(f.depth, 0.05f * std::sqrt(2.0f), 1e-5f) << c.what;
        const u32 r = get(BODY, contacts);
        // The contact point is the one on the hull edge; the nearest point on the static edge
        // would be (0.45, 0.45, 0.1).
        expect_near(vec3_at(r + simcontact::points), Vec3{0.5f, 0.5f, 0.1f}, 1e-5f, c.what);
    }
    // A body that lost its shape record gets no contact from any kernel (and reads no hull).
    body(Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0.5f, 0.5f, 0.5f});
    // Uses the edge that gave a contact in the first case, so for the edge kernel an empty result
    // comes from the missing shape and not from the geometry.
    lists({}, {{0, 1}}, {});
    set(BODY, shape, 0u);
    for (const GuestEntry& k : {entry::simbody_collide_world_vertices, entry::simbody_collide_world_faces,
                                entry::simbody_collide_world_edges, entry::simbody_collide_world_sphere})
        gcall_addr(ctx, k.addr, BODY);
    EXPECT_EQ(found().points, 0u);
}

TEST_F(SimStaticContacts, SpheresAndCapsulesAgainstTrianglesAndEdges) {
    // Floor (keys 0, 1), a wall at z = 0 facing +z (keys 2, 3), a wall at x = 0 facing +x (4, 5);
    // then a static edge along x at y = 0.1, z = 0.3, and a flat triangle.
    mesh({FLOOR[0], FLOOR[1], FLOOR[2], FLOOR[3], {-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}, {0, -2, -2},
          {0, 2, -2}, {0, 2, 2}, {0, -2, 2}, {-1, 0.1f, 0.3f}, {1, 0.1f, 0.3f}},
         {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 12, 0xFFFF}});
    const u32 FLAT = wkey::face(0, 3, 0);
    // Contact needs a distance strictly below the radius: at height 0.5 the sphere only touches
    // and gives nothing. For the edge case the nearest point is (0, 0.1, 0.3), at distance 0.3 *
    // sqrt(2) = 0.424 from the centre, which leaves a depth of about 0.076.
    struct Case {
        const char* what;
        Vec3 com;
        std::vector<u32> faces;
        bool edge;
        u32 points;
        Vec3 n;
        float depth;
    } cases[] = {
        {"a sphere 0.1 into the floor", {0.3f, 0.4f, 0.2f}, {F0, F1}, false, 1, {0, 1, 0}, 0.1f},
        {"a sphere touching the floor (t = r)", {0.3f, 0.5f, 0.2f}, {F0, F1}, false, 0, {}, 0},
        {"a centre behind the floor", {0.3f, -0.1f, 0.2f}, {F0, F1}, false, 0, {}, 0},
        {"an edge 0.3 below and behind", {0, 0.4f, 0}, {}, true, 1, {0, 0.70710678f, -0.70710678f}, 0.5f - 0.3f * std::sqrt(2.0f)},
        {"a flat triangle and a bad reference", {0.3f, 0.4f, 0.2f}, {FLAT, wkey::face(7, 0, 0)}, false, 0, {}, 0},
    };
    for (const Case& c : cases) {
        // The extents differ on purpose. A depth of 0.1 at height 0.4 needs a radius of 0.5, so
        // the smaller y extent of 0.25 cannot be what the kernel used.
        body(c.com, c.com, Vec3{0.5f, 0.25f, 0.5f}, SHAPE_SPHERE);
        set(BODY, flags, bit(RECORD_SURFACE_TOUCHES));
        lists(c.faces, c.edge ? std::vector<std::pair<u32, u32>>{{12, 13}} : std::vector<std::pair<u32, u32>>{}, {});
        gcall<entry::simbody_collide_world_sphere>(ctx, BODY);
        const Found f = found();
        EXPECT_EQ(f.points, c.points) << c.what;
        // Face contacts leave a touch record, edge contacts none.
        EXPECT_EQ(get(BODY, surface_touches) != 0, c.points != 0 && !c.edge) << c.what;
        if (c.points == 0) continue;
        expect_near(f.n, c.n, 1e-5f, c.what);
        EXPECT_NEAR(f.depth, c.depth, 1e-5f) << c.what;
    }

    // The core axis of a capsule: with an axis length of 2 its contact's normal (±axis) has
    // length 2 and stands apart from the spheres' unit normals. Centre (0.5, 0.5, 0.5): an axis
    // along x, y or z meets the wall, floor or wall behind the centre.
    entry::simbody_capsule_axis_unit.set(2.0f);
    // The axis follows the longest extent, and the last four rows settle the ties: y wins over x,
    // and z wins over both. A change in the order of those comparisons shows up here.
    struct AxisCase {
        Vec3 h;
        Vec3 axis;
    } axes[] = {
        {{1, 0.25f, 0.25f}, {2, 0, 0}}, {{0.25f, 1, 0.25f}, {0, 2, 0}}, {{0.25f, 0.25f, 1}, {0, 0, 2}},
        {{1, 1, 0.25f}, {0, 2, 0}},     {{1, 0.25f, 1}, {0, 0, 2}},     {{0.25f, 1, 1}, {0, 0, 2}},
        {{1, 1, 1}, {0, 0, 2}},
    };
    for (const AxisCase& c : axes) {
        const std::string what = "extents " + std::to_string(c.h.x) + " " + std::to_string(c.h.y) + " " + std::to_string(c.h.z);
        body(Vec3{0.5f, 0.5f, 0.5f}, Vec3{0.5f, 0.5f, 0.5f}, c.h, SHAPE_CAPSULE);
        // Lists both triangles of the floor and of the two walls, so whichever axis the kernel
        // picks there is a surface for it to meet.
        lists({F0, F1, wkey::face(0, 1, 0), wkey::face(0, 1, 1), wkey::face(0, 2, 0), wkey::face(0, 2, 1)}, {}, {});
        gcall<entry::simbody_collide_world_sphere>(ctx, BODY);
        u32 axis_records = 0;
        for (u32 r = get(BODY, contacts); r != 0; r = get(r, simcontact::next)) {
            const Vec3 n = vec3_at(r + simcontact::normal);
            // Separates the records by squared length: 4 for an axis contact with the unit set to
            // 2, and 1 for a sphere contact.
            if (dot3(n, n) < 2.0f) continue;
            ++axis_records;
            expect_near(n, c.axis, 1e-6f, what);
            // Behind the centre by half an axis step: depth = t + L with t = -0.5 / 2.
            const float half = c.axis.x != 0 ? c.h.x : c.axis.y != 0 ? c.h.y : c.h.z;
            EXPECT_NEAR(get(r, simcontact::support) - dot3(n, Vec3{0.5f, 0.5f, 0.5f}), half - 0.25f, 1e-5f) << what;
        }
        // The point straight below or behind the centre has two equal coordinates of 0.5 and so
        // falls on the diagonal shared by the quad's two triangles. There must still be only one
        // axis record.
        EXPECT_EQ(axis_records, 1u) << what;
    }
    // A single sphere never has an axis contact, however the extents lie.
    body(Vec3{0.5f, 0.5f, 0.5f}, Vec3{0.5f, 0.5f, 0.5f}, Vec3{0.25f, 1, 0.25f}, SHAPE_SPHERE);
    lists({F0, F1}, {}, {});
    gcall<entry::simbody_collide_world_sphere>(ctx, BODY);
    for (u32 r = get(BODY, contacts); r != 0; r = get(r, simcontact::next))
        EXPECT_LT(dot3(vec3_at(r + simcontact::normal), vec3_at(r + simcontact::normal)), 1.5f);
}

// ---- Velocity solvers ----------------------------------------------------------------------------

TEST_F(SimStaticContacts, SolverCases) {
    body(Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0.5f, 0.5f, 0.5f});
    const Vec3 up{0, 1, 0};
    // Bouncing: one point under the centre of mass, restitution 0.5.
    struct Bounce {
        // The point lies straight below the centre, so the normal impulse has no lever arm and the
        // result is plain arithmetic: -1.0 with restitution 0.5 gives 0.5. An approach of -0.05 is
        // slower than the bounce limit of 0.1 and ends at 0.
        const char* what;
        float vy;
        bool no_bounce;
        float want;
    } bounces[] = {
        {"fast approach bounces", -1.0f, false, 0.5f},
        {"no-bounce stops it", -1.0f, true, 0.0f},
        {"an approach slower than the bounce speed stops", -0.05f, false, 0.0f},
        {"a separating point keeps its speed", 1.0f, false, 1.0f},
    };
    for (const Bounce& c : bounces) {
        // Resets both velocities, since the solver writes its result over them and the next case
        // would otherwise start from it.
        dynamics(Vec3{0, c.vy, 0}, Vec3{0, 0, 0});
        set(BODY, restitution, 0.5f);
        gcall<entry::simbody_contact_response>(ctx, BODY, record(0, up, 0, {{0, -0.5f, 0}}), c.no_bounce ? 1u : 0u);
        expect_near(vec3_at(BODY + step_velocity), Vec3{0, c.want, 0}, 1e-6f, c.what);
    }

    // 20 points read as 15: the five extra points, far off the centre, change nothing.
    std::vector<Vec3> pts;
    // The first 15 points form a grid of 5 by 3 near the centre. The other five sit at x = z = 3,
    // where their long lever arm would visibly change the spin if the solver read even one of
    // them.
    for (u32 i = 0; i < 20; ++i) pts.push_back(i < 15 ? Vec3{0.1f * (float)(i % 5) - 0.2f, -0.5f, 0.05f * (float)(i / 5)}
                                                      : Vec3{3, -0.5f, 3});
    const Vec3 v0{0.2f, -1, 0.1f}, w0{0.3f, 0, -0.2f};
    dynamics(v0, w0);
    gcall<entry::simbody_contact_response>(ctx, BODY, record(0, up, 0, std::vector<Vec3>(pts.begin(), pts.begin() + 15)), 0u);
    const Vec3 lin15 = vec3_at(BODY + step_velocity), ang15 = vec3_at(BODY + angular_velocity);
    dynamics(v0, w0);
    gcall<entry::simbody_contact_response>(ctx, BODY, record(0, up, 0, pts), 0u);
    expect_near(vec3_at(BODY + step_velocity), lin15, 0.0f, "20 points solve as their first 15");
    expect_near(vec3_at(BODY + angular_velocity), ang15, 0.0f, "20 points solve as their first 15");

    // Four records of 15 give the list solver 50 points: the same as 15, 15, 15 and 5.
    auto list_of = [&](const std::vector<u32>& counts) {
        // Builds from the last record to the first so that record 0 heads the list. Each record
        // has a slightly different normal, and points from the sixth on lie far out at (-2, -0.5,
        // 2), so reading more of the fourth record than its first five points would alter the
        // result.
        u32 next = 0;
        for (size_t i = counts.size(); i-- > 0;) {
            std::vector<Vec3> p;
            for (u32 k = 0; k < counts[i]; ++k)
                p.push_back(k < 5 ? Vec3{0.1f * (float)k - 0.2f, -0.5f, 0.1f * (float)i} : Vec3{-2, -0.5f, 2});
            next = record((u32)i, Vec3{0, 1, 0.1f * (float)i}, 0, p, next);
        }
        set(BODY, contacts, next);
    };
    dynamics(v0, w0);
    list_of({15, 15, 15, 5});
    gcall<entry::simbody_contact_response_alt>(ctx, BODY, 0u);
    const Vec3 lin50 = vec3_at(BODY + step_velocity), ang50 = vec3_at(BODY + angular_velocity);
    dynamics(v0, w0);
    // Offers 60 points where the run before had 50. Equal results to the last bit mean that the
    // final ten of the last record were not used.
    list_of({15, 15, 15, 15});
    gcall<entry::simbody_contact_response_alt>(ctx, BODY, 0u);
    expect_near(vec3_at(BODY + step_velocity), lin50, 0.0f, "the list solver stops at 50 points");
    expect_near(vec3_at(BODY + angular_velocity), ang50, 0.0f, "the list solver stops at 50 points");

    // Bodies the solvers only snap, or leave alone.
    struct Snap {
        // The speed 5e-4 is below the rest limit of 1e-3 and shows whether snapping ran. A static
        // body takes no impulse but is still snapped, whereas the bit 6 body keeps even its slow
        // values, so for that one the routine must leave before the snapping.
        const char* what;
        u32 flags;
        bool list;
        Vec3 lin, ang, want_lin, want_ang;
    } snaps[] = {
        {"static (k = 0): snapped only", bit(STATIC), false, {0, -1, 0}, {0, 5e-4f, 0}, {0, -1, 0}, {0, 0, 0}},
        {"static, slow: both snap", bit(STATIC), false, {5e-4f, 0, 0}, {0, 5e-4f, 0}, {0, 0, 0}, {0, 0, 0}},
        {"bit 6 without 7: untouched", bit(MOTION_1), false, {5e-4f, -1, 0}, {0, 5e-4f, 0}, {5e-4f, -1, 0}, {0, 5e-4f, 0}},
        {"an empty list only snaps", 0, true, {5e-4f, 0, 0}, {0, 2, 0}, {0, 0, 0}, {0, 2, 0}},
    };
    for (const Snap& c : snaps) {
        dynamics(c.lin, c.ang, c.flags);
        if (c.list) {
            set(BODY, contacts, 0u);
            gcall<entry::simbody_contact_response_alt>(ctx, BODY, 0u);
        } else {
            gcall<entry::simbody_contact_response>(ctx, BODY, record(0, up, 0, {{0.3f, -0.5f, 0}}), 0u);
        }
        expect_near(vec3_at(BODY + step_velocity), c.want_lin, 0.0f, c.what);
        expect_near(vec3_at(BODY + angular_velocity), c.want_ang, 0.0f, c.what);
    }
}

// The one-record solver in double precision: pre-step, ten sequential passes, friction and spin
// damping at the mean approaching point, rest snapping.
void solve_reference(D3& lin, D3& ang, const D3 inertia[3], double w_lin, D3 com, D3 n, const std::vector<D3>& pts,
                     double e_body, double friction) {
    // Multiplies by the world inverse inertia. The stored rows serve as columns here, which works
    // because the matrix is symmetric.
    auto R = [&](D3 v) { return inertia[0] * v.x + inertia[1] * v.y + inertia[2] * v.z; };
    struct P {
        D3 r;
        double target, m;
    };
    std::vector<P> ps;
    D3 psum{0, 0, 0};
    double isum = 0, count = 0;
    for (const D3& p : pts) {
        const D3 r = p - com;
        // The velocity change along n that a unit impulse at this point causes: the turning part
        // plus the inverse mass. Its inverse m turns a wanted speed change into an impulse, and a
        // k of 0 gives m = 0, which the passes below skip.
        const double k = dot(n, cross(R(cross(r, n)), r)) + w_lin;
        const double m = k == 0 ? 0 : 1 / k;
        const double vn = dot(n, lin + cross(ang, r));
        // Targets are taken from the velocities before any impulse, so the bounce depends on the
        // incoming speed and not on what earlier points have already corrected. At -1.2 with
        // restitution 0.3 the target is 0.36; a point that is not approaching keeps its own speed
        // as target.
        double target = vn;
        if (vn < 0) {
            const double e = vn > BOUNCE_MAX ? 0 : e_body;
            target = -e * vn;
            // Only approaching points count towards the mean contact point and the mean normal
            // impulse, which later bounds the friction.
            psum = psum + p;
            isum += (1 + e) * -vn * m;
            count += 1;
        }
        ps.push_back({r, target, m});
    }
    // A lone point reaches its target in one pass, so more would change nothing. With several
    // points each correction disturbs the others, hence the repeats.
    for (int pass = 0; pass < (ps.size() == 1 ? 1 : 10); ++pass)
        for (const P& p : ps) {
            if (!(p.m > 0)) continue;
            // The speed is recomputed for each point from velocities already changed by the point
            // before it, so the order of the points matters. The impulse is not clamped and may be
            // negative, pulling back what earlier points overshot.
            const double l = (p.target - dot(n, lin + cross(ang, p.r))) * p.m;
            lin = lin + n * (l * w_lin);
            ang = ang + R(cross(p.r, n * l));
        }
    auto snap = [](D3& v) {
        if (std::sqrt(dot(v, v)) < REST) v = D3{0, 0, 0};
    };
    // The spin is snapped before friction, so the slip speed below sees the snapped value. The
    // linear velocity is snapped only at the very end; moving either step would change the result
    // near the rest limit.
    snap(ang);
    // Without an approaching point there is no mean to divide by and no friction. The final
    // snapping still runs.
    if (count != 0) {
        const D3 mean = psum * (1 / count);
        const double mi = isum / count;
        const D3 vp = lin + cross(ang, mean - com);
        const D3 vt = vp - n * dot(vp, n);
        const double s = std::sqrt(dot(vt, vt));
        const D3 rm = mean - com;
        const D3 t = s != 0 ? vt * (1 / s) : vt;
        if (s > REST) {
            const double kt = dot(t, cross(R(cross(rm, t)), rm)) + w_lin;
            // The impulse that would stop the slip completely, limited to friction times the mean
            // normal impulse, so friction can slow the body but not reverse its slide.
            const double j = std::min(s / kt, friction * std::fabs(mi));
            const D3 imp = t * -j;
            lin = lin + imp * w_lin;
            ang = ang + R(cross(rm, imp));
            // Takes away part of the spin about the normal: half of it at friction 1 or above, and
            // 0.3 of it at the 0.6 used by the test. The 0.5 must match the spin damping constant
            // set in SetUp.
            ang = ang - n * (0.5 * dot(ang, n) * std::min(friction, 1.0));
        }
    }
    snap(ang);
    snap(lin);
}

TEST_F(SimStaticContacts, OneRecordSolveMatchesTheReference) {
    const Vec3 turned[3] = {{0.8f, 0.6f, 0}, {-0.6f, 0.8f, 0}, {0, 0, 1}};
    body(Vec3{0.1f, 0.45f, -0.2f}, Vec3{0.1f, 0.45f, -0.2f}, Vec3{0.5f, 0.5f, 0.5f}, 0, turned);
    set(BODY, inv_mass, 0.7f);
    // Three different inverse inertias on a turned body give world rows that are not diagonal, so
    // swapped rows or a missed rotation would show in the result.
    put(BODY + inv_inertia, Vec3{1.5f, 0.8f, 2.0f});
    gcall<entry::simbody_update_inertia>(ctx, BODY);
    const Vec3 lin{0.4f, -1.2f, 0.3f}, ang{0.5f, -0.2f, 0.9f};
    put(BODY + step_velocity, lin);
    put(BODY + angular_velocity, ang);
    set(BODY, restitution, 0.3f);
    set(BODY, friction, 0.6f);
    const Vec3 n{0, 0.98f, 0.19899749f};
    const std::vector<Vec3> pts = {{-0.3f, 0, -0.5f}, {0.5f, 0.02f, -0.1f}, {0.2f, -0.01f, 0.3f}};
    gcall<entry::simbody_contact_response>(ctx, BODY, record(0, n, 0, pts), 0u);

    D3 rl = d3(lin), ra = d3(ang);
    D3 inertia[3];
    // Takes the world rows the body already holds, so this test compares the solver alone and does
    // not check how those rows were computed.
    for (u32 i = 0; i < 3; ++i) inertia[i] = d3(vec3_at(BODY + world_inv_inertia + 16 * i));
    std::vector<D3> dp;
    for (const Vec3& p : pts) dp.push_back(d3(p));
    // The inverse mass, restitution and friction are repeated here as literals and must be kept
    // equal to the fields set on the body above.
    solve_reference(rl, ra, inertia, 0.7, d3(vec3_at(BODY + centre)), d3(n), dp, 0.3, 0.6);
    const Vec3 got_l = vec3_at(BODY + step_velocity), got_a = vec3_at(BODY + angular_velocity);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_NEAR(got_l[i], i == 0 ? rl.x : i == 1 ? rl.y : rl.z, 1e-4) << "linear " << i;
        EXPECT_NEAR(got_a[i], i == 0 ? ra.x : i == 1 ? ra.y : ra.z, 1e-4) << "angular " << i;
    }
}

// ---- Drive modes -----------------------------------------------------------------------------------

TEST_F(SimStaticContacts, DriveModes) {
    const float s = 0.5f, c = 0.8660254f;  // a turn of 60 degrees
    struct Case {
        // Setting several mode bits at once pins down their priority: bit 19 first, then 20, then
        // 21. The cases that expect unchanged rows matter as much as the others, since a routine
        // that tidied its input there would fail.
        const char* what;
        u32 flags;
        Vec3 in[3], out[3];
    } cases[] = {
        {"bit 19 wins over 20 and 21", bit(DRIVE_MODE_2) | bit(DRIVE_MODE_1) | bit(DRIVE_MODE_3),
         {{c, s, 0}, {-s, c, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"mode 0 keeps rows that are not orthonormal", 0, {{2, 0, 0}, {1, 1, 0}, {0, 0, 3}}, {{2, 0, 0}, {1, 1, 0}, {0, 0, 3}}},
        {"bit 20 wins over 21: upright keeps the heading", bit(DRIVE_MODE_1) | bit(DRIVE_MODE_3),
         {{1, 0, 0}, {0, c, -s}, {0, s, c}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"upright with a vertical forward axis", bit(DRIVE_MODE_1), {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"upright with both axes vertical keeps the rows", bit(DRIVE_MODE_1), {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}},
         {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}}},
        {"an untilted body keeps its rows", bit(DRIVE_MODE_3), {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
         {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
    };
    body(Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0.5f, 0.5f, 0.5f});
    for (const Case& k : cases) {
        set(BODY, flags, k.flags);
        for (u32 i = 0; i < 3; ++i) put(BODY + rows + 16 * i, k.in[i]);
        gcall<entry::simbody_apply_drive_mode>(ctx, BODY);
        for (u32 i = 0; i < 3; ++i) expect_near(row(i), k.out[i], 1e-6f, std::string(k.what) + " row " + std::to_string(i));
    }

    // The tilt limit: q_hi = 0.2 holds a 60-degree tilt about z, and an upside-down body, at the
    // bound; a tilt of 20 degrees (sin 10 < 0.2) stays.
    const float w = std::sqrt(0.96f);
    // The bound of 0.2 limits a quaternion component, the sine of half the tilt. At the bound the
    // up axis has height 1 - 2 * 0.2 * 0.2 = 0.92 and leans by 2 * 0.2 * sqrt(0.96), which is 0.4
    // * w.
    struct Tilt {
        const char* what;
        Vec3 in[3];
        Vec3 up_after;
    } tilts[] = {
        {"60 degrees about z", {{c, s, 0}, {-s, c, 0}, {0, 0, 1}}, {-0.4f * w, 0.92f, 0}},
        {"upside down", {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {0, 0.92f, -0.4f * w}},
        {"20 degrees about z", {{0.9396926f, 0.3420201f, 0}, {-0.3420201f, 0.9396926f, 0}, {0, 0, 1}},
         {-0.3420201f, 0.9396926f, 0}},
    };
    for (const Tilt& t : tilts) {
        set(BODY, flags, bit(DRIVE_MODE_3));
        for (u32 i = 0; i < 3; ++i) put(BODY + rows + 16 * i, t.in[i]);
        gcall<entry::simbody_apply_drive_mode>(ctx, BODY);
        expect_near(row(1), t.up_after, 1e-5f, t.what);
        EXPECT_NEAR(dot3(row(0), row(1)), 0.0f, 1e-5f) << t.what << ": the rows stay orthonormal";
        EXPECT_NEAR(dot3(row(2), row(2)), 1.0f, 1e-5f) << t.what;
    }
    // Bounds wider than the budget u: the root's argument is held at 0, not turned into NaN.
    // (With up of length 0.5 an upside-down body gives dot -0.5, here taken as opposite.)
    entry::simbody_drive_tilt_lo.set(-1.0f), entry::simbody_drive_tilt_hi.set(1.0f), entry::simbody_drive_up.set(0.5f);
    entry::from_to_opposite_dot.set(-0.5f), entry::from_to_axis_pick.set(0.25f);
    // Reuses the upside-down rows. The flags are still those of the last tilt case, so the
    // tilt-limit mode is active without being set again.
    for (u32 i = 0; i < 3; ++i) put(BODY + rows + 16 * i, tilts[1].in[i]);
    gcall<entry::simbody_apply_drive_mode>(ctx, BODY);
    for (u32 i = 0; i < 3; ++i)
        for (u32 k = 0; k < 3; ++k) EXPECT_FALSE(std::isnan(row(i)[k])) << "row " << i;
}

// ---- Push and depenetration --------------------------------------------------------------------------

TEST_F(SimStaticContacts, PushMovesAndTurns) {
    body(Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0.5f, 0.5f, 0.5f});
    const float k = 1.0f / std::sqrt(2.0f);
    const u32 PUSH = ARGS, POINTS = ARGS + 0x40;
    // In the tipping case the push (1, 0, 0) at (0, 1, 0) gives the torque (0, 0, -1), which adds
    // (1, 0, 0) to the up axis; normalised, (1, 1, 0) becomes (k, k, 0). In the rebuild case the
    // second row is normalised, the third is made square to it and the first comes from those two,
    // so the starting (3, 3, 3) leaves no trace.
    struct Case {
        const char* what;
        u32 flags;
        float k_lin;
        Vec3 push, point;
        u32 count;
        Vec3 in[3];
        Vec3 com, out[3];
    } cases[] = {
        {"bit 6: the whole push, rows untouched", bit(MOTION_1), 0.5f, {1, 2, 3}, {0, 1, 0}, 1,
         {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {1, 2, 3}, {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}},
        {"a zero push rebuilds drifted rows", 0, 1.0f, {0, 0, 0}, {0, 1, 0}, 1, {{3, 3, 3}, {0, 2, 0}, {0, 1, 1}}, {0, 0, 0},
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"through the centre of mass (tau = 0): no turn", 0, 0.5f, {0, 2, 0}, {0, -0.5f, 0}, 1, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {0, 1, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"+x at the top tips the up axis to +x", 0, 1.0f, {1, 0, 0}, {0, 1, 0}, 1, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {1, 0, 0}, {{k, -k, 0}, {k, k, 0}, {0, 0, 1}}},
        {"a kinematic body (no divisor) moves without turning", bit(KINEMATIC), 1.0f, {1, 0, 0}, {0, 1, 0}, 1,
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"no points: nothing at all", 0, 1.0f, {1, 0, 0}, {0, 1, 0}, 0, {{3, 3, 3}, {0, 2, 0}, {0, 1, 1}}, {0, 0, 0},
         {{3, 3, 3}, {0, 2, 0}, {0, 1, 1}}},
        {"a second row of length 0: the rows are kept", 0, 1.0f, {0, 0, 0}, {0, 1, 0}, 1, {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}},
         {0, 0, 0}, {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}},
        {"a third row along the second: the rows are kept", 0, 1.0f, {0, 0, 0}, {0, 1, 0}, 1, {{1, 0, 0}, {0, 1, 0}, {0, 2, 0}},
         {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 2, 0}}},
    };
    for (const Case& c : cases) {
        body(Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0.5f, 0.5f, 0.5f});
        dynamics(Vec3{0.25f, 0, 0}, Vec3{0, 0.5f, 0}, c.flags);
        // Written after dynamics(), so the world inverse inertia comes from the identity rows.
        // Computed from scaled or drifted rows it would change the size of the turn.
        for (u32 i = 0; i < 3; ++i) put(BODY + rows + 16 * i, c.in[i]);
        entry::simbody_push_linear.set(c.k_lin);
        // The fourth words 7 and 9 are markers; the check below confirms that the points' marker
        // survives.
        put(PUSH, c.push, 7.0f);
        put(POINTS, c.point, 9.0f);
        gcall<entry::simbody_contact_correct>(ctx, BODY, PUSH, POINTS, c.count);
        expect_near(vec3_at(BODY + centre), c.com, 1e-6f, c.what);
        for (u32 i = 0; i < 3; ++i) expect_near(row(i), c.out[i], 1e-6f, std::string(c.what) + " row " + std::to_string(i));
        expect_near(vec3_at(POINTS), c.point, 0.0f, std::string(c.what) + ": the points stay");
        EXPECT_EQ(rdf(POINTS + 12), 9.0f) << c.what;
        expect_near(vec3_at(BODY + step_velocity), Vec3{0.25f, 0, 0}, 0.0f, std::string(c.what) + ": velocities stay");
        expect_near(vec3_at(BODY + angular_velocity), Vec3{0, 0.5f, 0}, 0.0f, c.what);
    }
    // After a turn the world inverse inertia follows the new rows (diagonal 1, 1, 1 stays the
    // identity) and the drive mode holds: upright undoes the tip.
    body(Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0.5f, 0.5f, 0.5f});
    dynamics(Vec3{0, 0, 0}, Vec3{0, 0, 0}, bit(DRIVE_MODE_1));
    // Written after dynamics() has made world rows from 1, 1, 1. The middle row can only read (0,
    // 2, 0) at the end if the push routine refreshed the inertia itself, and did so after the
    // drive mode had put the rows upright.
    put(BODY + inv_inertia, Vec3{1, 2, 3});
    put(PUSH, Vec3{1, 0, 0}), put(POINTS, Vec3{0, 1, 0});
    gcall<entry::simbody_contact_correct>(ctx, BODY, PUSH, POINTS, 1u);
    expect_near(row(1), Vec3{0, 1, 0}, 1e-6f, "upright after the push");
    expect_near(vec3_at(BODY + world_inv_inertia + 16), Vec3{0, 2, 0}, 1e-5f, "inverse inertia from the final rows");
}

TEST_F(SimStaticContacts, DepenetrationPasses) {
    const Vec3 up{0, 1, 0};
    // Records whose plane offset is `depth` above a centre of mass at the origin.
    struct Case {
        // With a share of 0.5 one pass moves a depth of 0.2 by 0.1. Nine passes leave 1/512 of it,
        // so the body moves 0.2 * (1 - 1/512). With two equal records and a share of 1, the first
        // moves the centre by the full 0.2 and the second then finds depth 0; a total of 0.4 would
        // mean that the depths were read too early.
        const char* what;
        u32 flags;
        float stop, share;
        std::vector<float> depths;
        float moved;
    } cases[] = {
        {"an empty list", 0, 1e-4f, 1.0f, {}, 0.0f},
        {"all planes behind the centre", 0, 1e-4f, 1.0f, {-0.2f, -0.1f}, 0.0f},
        {"a depth of exactly 0", 0, 1e-4f, 1.0f, {0.0f}, 0.0f},
        {"below the stop depth after the first pass", 0, 0.5f, 0.5f, {0.2f}, 0.1f},
        {"bit 6 runs nine passes", bit(MOTION_1), 0.5f, 0.5f, {0.2f}, 0.2f * (1.0f - 1.0f / 512.0f)},
        {"the second record sees the moved centre", 0, 1.0f, 1.0f, {0.2f, 0.2f}, 0.2f},
    };
    for (const Case& c : cases) {
        body(Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0.5f, 0.5f, 0.5f});
        dynamics(Vec3{0, 0, 0}, Vec3{0, 0, 0}, c.flags);
        entry::simbody_depen_stop.set(c.stop);
        entry::simbody_depen_share.set(c.share);
        u32 head = 0;
        // Slot i holds depth i whatever the list order, so the last loop can find each record by
        // its index and check that its plane offset was not rewritten.
        for (size_t i = c.depths.size(); i-- > 0;) head = record((u32)i, up, c.depths[i], {{0, -0.5f, 0}}, head);
        set(BODY, contacts, head);
        gcall<entry::simbody_project_contacts>(ctx, BODY);
        EXPECT_NEAR(rdf(BODY + centre + 4), c.moved, 1e-6f) << c.what;
        expect_near(row(1), up, 0.0f, std::string(c.what) + ": a push through the centre turns nothing");
        for (size_t i = 0; i < c.depths.size(); ++i)
            EXPECT_EQ(get(RECS + simcontact::size * (u32)i, simcontact::support), c.depths[i]) << c.what << ": records stay";
    }
}

// ---- The per-body order --------------------------------------------------------------------------------

TEST_F(SimStaticContacts, ABoxAndASphereInAWallStopAndArePushedOut) {
    // One wall at x = 0 facing -x, reached through the real proxy gather; a box of half size
    // 0.25 moving into it at 0.1 a step, its corners 0.1 deep, then a sphere as deep.
    plane_world::build(entry::sim_world_mesh, {{0.0f, 1}}, heap_take);
    // The leading face is at -0.15 + 0.25 = 0.1, past the wall at 0, and one step earlier it was
    // exactly on the wall. To be clear again the centre must go back to x = -0.25.
    const Vec3 com{-0.15f, 0, 0.5f}, prev{-0.25f, 0, 0.5f};
    body(com, prev, Vec3{0.25f, 0.25f, 0.25f});
    dynamics(Vec3{0.1f, 0, 0}, Vec3{0, 0, 0});
    // The argument 1 makes this call gather the proxies from the mesh; body() has just emptied the
    // lists, so without it the kernels would have nothing to test.
    gcall<entry::simbody_update_box>(ctx, BODY, 1u);
    ASSERT_NE(get(BODY + proxy, simproxy::faces), 0u) << "the wall is gathered";
    gcall<entry::simbody_collide_world_vertices>(ctx, BODY);
    gcall<entry::simbody_collide_world_faces>(ctx, BODY);
    gcall<entry::simbody_collide_world_edges>(ctx, BODY);
    const Found f = found();
    ASSERT_GT(f.points, 0u);
    expect_near(f.n, Vec3{-1, 0, 0}, 1e-6f, "the wall's normal");
    EXPECT_NEAR(f.depth, 0.1f, 1e-5f);
    // Responses run before the push: the first loop changes velocities only, and the projection
    // afterwards moves the centre. The depth check above therefore still refers to the untouched
    // pose.
    for (u32 r = get(BODY, contacts); r != 0; r = get(r, simcontact::next))
        gcall<entry::simbody_contact_response>(ctx, BODY, r, 0u);
    EXPECT_LE(rdf(BODY + step_velocity), 1e-6f) << "the box no longer approaches the wall";
    gcall<entry::simbody_project_contacts>(ctx, BODY);
    for (u32 r = get(BODY, contacts); r != 0; r = get(r, simcontact::next)) {
        const float left = get(r, simcontact::support) - dot3(vec3_at(r + simcontact::normal), vec3_at(BODY + centre));
        EXPECT_LE(left, 1e-4f) << "penetration left after the passes";
    }
    EXPECT_LE(rdf(BODY + centre), -0.25f + 1e-5f);

    // A sphere of radius 0.25 the same 0.1 deep, through its own kernel.
    body(com, prev, Vec3{0.25f, 0.25f, 0.25f}, SHAPE_SPHERE);
    dynamics(Vec3{0.1f, 0, 0}, Vec3{0, 0, 0});
    gcall<entry::simbody_update_box>(ctx, BODY, 1u);
    gcall<entry::simbody_collide_world_sphere>(ctx, BODY);
    EXPECT_NEAR(found().depth, 0.1f, 1e-5f);
    for (u32 r = get(BODY, contacts); r != 0; r = get(r, simcontact::next))
        gcall<entry::simbody_contact_response>(ctx, BODY, r, 0u);
    EXPECT_LE(rdf(BODY + step_velocity), 1e-6f) << "the sphere no longer approaches the wall";
    gcall<entry::simbody_project_contacts>(ctx, BODY);
    EXPECT_NEAR(rdf(BODY + centre), -0.25f, 1e-5f) << "the sphere is out of the wall";
}

// The per-body pass that follows each solver pass does the same in one call: box refresh,
// static contacts (corners placed first), responses and the push out.
TEST_F(SimStaticContacts, ResolveContactsRunsKernelsResponsesAndPush) {
    plane_world::build(entry::sim_world_mesh, {{0.0f, 1}}, heap_take);
    struct Case {
        const char* what;
        u32 kind, flags;
        Vec3 com;
        bool shapeless, contact;
    };
    const Case cases[] = {
        {"a box 0.1 into the wall", SHAPE_BOX, 0, {-0.15f, 0, 0.5f}, false, true},
        {"the same with one response for the whole list", SHAPE_BOX, bit(ROTATION_RESPONSE), {-0.15f, 0, 0.5f}, false, true},
        {"a mesh body takes the corner kernels", SHAPE_MESH, 0, {-0.15f, 0, 0.5f}, false, true},
        {"a sphere", SHAPE_SPHERE, 0, {-0.15f, 0, 0.5f}, false, true},
        {"a capsule", SHAPE_CAPSULE, 0, {-0.15f, 0, 0.5f}, false, true},
        {"clear of the wall: no response, no push", SHAPE_BOX, 0, {-3, 0, 0.5f}, false, false},
        {"without a shape record: nothing after the box", SHAPE_BOX, 0, {-0.15f, 0, 0.5f}, true, false},
    };
    for (const Case& c : cases) {
        // The previous centre is always 0.1 behind the current one, matching the velocity given on
        // the next line.
        body(c.com, c.com - Vec3{0.1f, 0, 0}, Vec3{0.25f, 0.25f, 0.25f}, c.kind);
        dynamics(Vec3{0.1f, 0, 0}, Vec3{0, 0, 0}, c.flags);
        // Wipes the corners that body() placed, so correct corners afterwards can only come from
        // the pass itself.
        guest_fill(CUR, 0xEE, 8 * 16);
        if (c.shapeless) set(BODY, shape, 0u);
        gcall<entry::simbody_resolve_contacts>(ctx, BODY);
        const Found f = found();
        EXPECT_EQ(f.points != 0, c.contact) << c.what;
        // Spheres, capsules and a body without a shape must leave the fill pattern alone; corner 7
        // then equals the first word of the array. For the rest, corner 7 is compared with the
        // centre from before the push, as the corners are not placed again after it.
        const bool corners = !c.shapeless && c.kind != SHAPE_SPHERE && c.kind != SHAPE_CAPSULE;
        // Corner 7 (+x, +y, +z) of the pose the kernels saw, or the array left alone.
        EXPECT_EQ(rdf(CUR + 16 * 7), corners ? c.com.x + 0.25f : rdf(CUR)) << c.what;
        if (c.shapeless) {
            EXPECT_EQ(rdf(BODY + bounds), 1e30f) << c.what << ": an empty box";
        }
        if (!c.contact) {
            // Exact comparisons: without a contact neither the velocity nor the centre may change
            // by even a rounding step.
            EXPECT_EQ(rdf(BODY + step_velocity), 0.1f) << c.what;
            EXPECT_EQ(rdf(BODY + centre), c.com.x) << c.what;
            continue;
        }
        expect_near(f.n, Vec3{-1, 0, 0}, 1e-6f, c.what);
        EXPECT_LE(rdf(BODY + step_velocity), 1e-6f) << c.what << ": no longer approaching the wall";
        EXPECT_NEAR(rdf(BODY + centre), -0.25f, 1e-4f) << c.what << ": pushed out of the wall";
    }
    EXPECT_EQ(gcall<entry::sim_return_false>(ctx), 0u);
}

// Sub-steps of a lone box as the world runs them (the gravity increment, the integration, then
// the per-body pass): dropped or thrown at a wall across its fall, it never passes the wall and
// comes to rest against it.
TEST_F(SimStaticContacts, AFallingBoxStopsOnTheMeshAndComesToRest) {
    plane_world::build(entry::sim_world_mesh, {{0.0f, 1}}, heap_take);
    put(entry::sim_world_gravity, Vec3{1, 0, 0});  // the wall at x = 0 is the floor
    // These constants belong to the integration and its sweep, which no other test here calls, so
    // they are set in this test and not in SetUp.
    entry::simbody_support_threshold.set(-0.5f), entry::simbody_move_fraction.set(1.0f);
    entry::simbody_integrate_box_min.set(1e30f), entry::simbody_integrate_box_max.set(-1e30f);
    // The clamped move goes past the sweep's back-off into touch, so the contact kernels meet it.
    entry::simbody_sweep_proxy_margin.set(0.5f), entry::simbody_sweep_offset.set(0.02f);
    entry::sim_sweep_time_start.set(1.0f), entry::sim_sweep_one.set(1.0f);
    entry::sim_sweep_point_min_a.set(1e-6f), entry::sim_sweep_point_disc_factor.set(4.0f);
    entry::sim_sweep_segment_min_a.set(1e-6f), entry::sim_sweep_segment_disc_factor.set(4.0f);
    entry::sim_sweep_world_back_off.set(0.01f);
    constexpr float G = 0.02f;  // gravity over one sub-step
    const struct {
        const char* what;
        float speed;
    } cases[] = {{"dropped: slow enough for the contact kernels alone", 0.0f}, {"thrown: the swept clamp stops it", 0.6f}};
    for (const auto& c : cases) {
        // The leading face starts at x = -0.75. Thrown at 0.6 a step and speeding up by 0.02, it
        // would cover 0.62 and then 0.64, ending well beyond the wall in the second step if the
        // move were not clamped.
        body(Vec3{-1, 0, 0.5f}, Vec3{-1, 0, 0.5f}, Vec3{0.25f, 0.25f, 0.25f});
        dynamics(Vec3{c.speed, 0, 0}, Vec3{0, 0, 0});
        set(BODY, linear_retention, 1.0f), set(BODY, angular_retention, 1.0f);
        float farthest = -1.0f;
        for (int step = 0; step < 60; ++step) {
            // The increment is present only during the integration and is cleared before the
            // contact pass, so gravity enters once per sub-step.
            put(BODY + velocity_increment, Vec3{G, 0, 0});
            gcall<entry::simbody_integrate>(ctx, BODY);
            put(BODY + velocity_increment, Vec3{0, 0, 0});
            gcall<entry::simbody_resolve_contacts>(ctx, BODY);
            // Tracks the largest x after each sub-step, because a body that went through and was
            // pushed back would look correct at the end.
            farthest = std::max(farthest, rdf(BODY + centre));
        }
        // The sum reduces to the centre staying below x = 0, so the leading face may be less than
        // one half size deep at the end of a sub-step. The exact resting position is checked
        // separately on the next line.
        EXPECT_LT(farthest + 0.25f, 0.25f) << c.what << ": never past the wall";
        EXPECT_NEAR(rdf(BODY + centre), -0.25f, 1e-3f) << c.what << ": resting against it";
        EXPECT_NEAR(rdf(BODY + step_velocity), 0.0f, 1e-4f) << c.what;
        EXPECT_NEAR(rdf(BODY + centre + 4), 0.0f, 1e-4f) << c.what << ": no drift along the wall";
    }
}
}  // namespace sim_static_contacts_unit_test
