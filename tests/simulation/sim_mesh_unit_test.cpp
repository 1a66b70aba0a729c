// Triangle meshes of mesh-shaped bodies: the triangle iterator, the closest point of a triangle
// (against a double-precision reference), the sphere-triangle contact, the triangle's supporting
// feature, box-triangle contact pairs, the box-against-mesh narrow phase and the narrow-phase
// dispatch. The contact response and notice are the real ones, seen by what they do to the
// bodies (tests/simulation/contact_response_probe.h); the origin sync runs for real.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <string>
#include <vector>
#include "game/simulation/collision_mesh.h"
#include "tests/simulation/contact_response_probe.h"
#include "tests/simulation/sim_narrow_fixture.h"

namespace sim_mesh_unit_test {
using namespace sim_narrow_fixture;
constexpr u32 MESH = WORK, VERTS = WORK + 0x100, FACES = WORK + 0x300, ITER = WORK + 0x380, TRI = WORK + 0x3C0;
constexpr u32 P = WORK + 0x400, OUT = WORK + 0x440, OUT2 = WORK + 0x600, DEPTH = WORK + 0x800, NORMAL = WORK + 0x810;
constexpr u32 BOX_BODY = WORK + 0x1000, MESH_BODY = WORK + 0x1200, BOX_SHAPE = WORK + 0x1400, MESH_SHAPE = WORK + 0x1440;
constexpr u32 LINK_ENTRY = WORK + 0x1480;
constexpr double EPS = 1e-4;
const D3 IDENTITY[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

D3 read(u32 a) { return D3{rdf(a), rdf(a + 4), rdf(a + 8)}; }

// Closest point of a triangle in double: the plane projection when it falls inside, else the
// nearest of the three sides.
D3 closest_on_segment_ref(D3 p, D3 a, D3 b) {
    const D3 e = b - a;
    double t = dot(p - a, e) / dot(e, e);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return a + e * t;
}
D3 closest_on_tri_ref(D3 p, const D3 t[3]) {
    const D3 n = cross(t[1] - t[0], t[2] - t[0]);
    const D3 q = p - n * (dot(p - t[0], n) / dot(n, n));
    bool inside = true;
    for (u32 i = 0; i < 3; ++i)
        if (dot(cross(t[(i + 1) % 3] - t[i], q - t[i]), n) < 0) inside = false;
    if (inside) return q;
    D3 best{};
    double bd = 1e300;
    for (u32 i = 0; i < 3; ++i) {
        const D3 c = closest_on_segment_ref(p, t[i], t[(i + 1) % 3]);
        if (dot(p - c, p - c) < bd) {
            bd = dot(p - c, p - c);
            best = c;
        }
    }
    return best;
}

class SimMesh : public SimNarrowFixture {
protected:
    void SetUp() override {
        SimNarrowFixture::SetUp();
        fatal_throw_install();
        contact_probe::constants();
    }
    // A mesh of the given vertices and faces (four indices each, 0xFFFF as the fourth for a
    // triangle), bound to the iterator.
    void mesh(const std::vector<D3>& v, const std::vector<std::array<u16, 4>>& f) {
        guest_fill(MESH, 0, cmesh::size);
        for (size_t i = 0; i < v.size(); ++i) {
            put_float(VERTS + 12 * (u32)i, (float)v[i].x);
            put_float(VERTS + 12 * (u32)i + 4, (float)v[i].y);
            put_float(VERTS + 12 * (u32)i + 8, (float)v[i].z);
        }
        for (size_t i = 0; i < f.size(); ++i)
            for (u32 j = 0; j < 4; ++j) wr16(FACES + 8 * (u32)i + 2 * j, f[i][j]);
        set(MESH, cmesh::vertex_count, (u32)v.size());
        set(MESH, cmesh::vertices, VERTS);
        set(MESH, cmesh::face_count, (u32)f.size());
        set(MESH, cmesh::faces, FACES);
        simmeshiter::bind(ITER, MESH);
    }
    // Every triangle the iterator hands out, each as the x coordinates of its corners (the
    // tests number vertex i at x = i).
    std::vector<std::array<int, 3>> walk() {
        std::vector<std::array<int, 3>> out;
        while (gcall<entry::sim_mesh_iter_get>(ctx, ITER, TRI) != 0 && out.size() < 16) {
            out.push_back({(int)rdf(TRI), (int)rdf(TRI + 16), (int)rdf(TRI + 32)});
            gcall<entry::sim_mesh_iter_next>(ctx, ITER);
        }
        return out;
    }
    void put_tri(const D3 t[3]) {
        for (u32 i = 0; i < 3; ++i) vec(TRI + 16 * i, t[i], 0.25f * (float)(i + 1));
    }
    void expect_near(D3 got, D3 want, const std::string& what) {
        EXPECT_NEAR(got.x, want.x, EPS) << what;
        EXPECT_NEAR(got.y, want.y, EPS) << what;
        EXPECT_NEAR(got.z, want.z, EPS) << what;
    }
    // A link of the two bodies in the given order; the mesh body's shape holds MESH.
    u32 mesh_link(bool mesh_first) {
        set(MESH_BODY, simbody::shape, MESH_SHAPE);
        guest_fill(MESH_SHAPE, 0, simshape::size);
        set(MESH_SHAPE, simshape::mesh_or_word, MESH);
        return mesh_first ? link(LINK_ENTRY, MESH_BODY, BOX_BODY, 1.0f) : link(LINK_ENTRY, BOX_BODY, MESH_BODY, 1.0f);
    }
};

std::vector<D3> numbered(u32 n) {
    std::vector<D3> v;
    for (u32 i = 0; i < n; ++i) v.push_back(D3{(double)i, 0, 0});
    return v;
}

TEST_F(SimMesh, IteratorSplitsQuadsAndStopsAtTheEnd) {
    struct Case {
        std::vector<std::array<u16, 4>> faces;
        std::vector<std::array<int, 3>> want;
    } cases[] = {
        {{}, {}},
        {{{0, 1, 2, 3}}, {{0, 1, 2}, {2, 3, 0}}},
        {{{4, 1, 0, 0xFFFF}, {0, 1, 2, 3}}, {{4, 1, 0}, {0, 1, 2}, {2, 3, 0}}},
    };
    for (const Case& c : cases) {
        mesh(numbered(5), c.faces);
        EXPECT_EQ(walk(), c.want) << c.faces.size() << " faces";
        // Past the end the iterator stays put.
        const u32 index = get(ITER, simmeshiter::index);
        gcall<entry::sim_mesh_iter_next>(ctx, ITER);
        EXPECT_EQ(get(ITER, simmeshiter::index), index);
        EXPECT_EQ(gcall<entry::sim_mesh_iter_get>(ctx, ITER, TRI), 0u);
    }
    // The get does not move the iterator, and any half byte but 1 is the first triangle.
    mesh(numbered(4), {{0, 1, 2, 3}});
    set(ITER, simmeshiter::half, (u8)7);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(gcall<entry::sim_mesh_iter_get>(ctx, ITER, TRI), 1u);
        EXPECT_EQ((int)rdf(TRI + 16), 1);
    }
}

TEST_F(SimMesh, IteratorRefusesAFaceNamingAMissingVertex) {
    mesh(numbered(3), {{0, 1, 2, 3}});
    ASSERT_EQ(gcall<entry::sim_mesh_iter_get>(ctx, ITER, TRI), 1u);
    gcall<entry::sim_mesh_iter_next>(ctx, ITER);
    EXPECT_THROW(gcall<entry::sim_mesh_iter_get>(ctx, ITER, TRI), FatalError);
}

TEST_F(SimMesh, ClosestPointOnTriangleMatchesReference) {
    Lcg g{12345};
    for (int n = 0; n < 400; ++n) {
        const D3 t[3] = {{g.in(-2, 2), g.in(-2, 2), g.in(-2, 2)}, {g.in(-2, 2), g.in(-2, 2), g.in(-2, 2)},
                         {g.in(-2, 2), g.in(-2, 2), g.in(-2, 2)}};
        const D3 n3 = cross(t[1] - t[0], t[2] - t[0]);
        if (dot(n3, n3) < 0.05) continue;  // nearly flat: float rounding decides the region
        put_tri(t);
        const D3 p{g.in(-4, 4), g.in(-4, 4), g.in(-4, 4)};
        vec(P, p);
        gcall<entry::sim_closest_point_on_tri>(ctx, P, TRI, TRI + 16, TRI + 32, OUT);
        const D3 want = closest_on_tri_ref(p, t);
        const D3 got = get_vec(OUT);
        // Compare distances: two points of equal distance are both right only at ties.
        EXPECT_NEAR(std::sqrt(dot(p - got, p - got)), std::sqrt(dot(p - want, p - want)), 1e-3) << "case " << n;
        expect_near(got, want, "case " + std::to_string(n));
    }
    // A corner is copied whole, its fourth word included.
    const D3 t[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    put_tri(t);
    vec(P, 3, -1, 0);
    gcall<entry::sim_closest_point_on_tri>(ctx, P, TRI, TRI + 16, TRI + 32, OUT);
    EXPECT_EQ(rdf(OUT + 12), 0.5f);
}

TEST_F(SimMesh, SphereTriangleContact) {
    const D3 t[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    struct Case {
        D3 centre;
        float r;
        u32 result;
        float depth;
        D3 normal, point;
    } cases[] = {
        {{1, 1, 2}, 2.0f, 1, 0.0f, {0, 0, 1}, {1, 1, 0}},          // exactly at reach: depth 0
        {{1, 1, 1}, 2.0f, 1, 1.0f, {0, 0, 1}, {1, 1, 0}},
        {{1, 1, 0}, 0.5f, 1, 0.5f, {0, 0, 0}, {1, 1, 0}},          // in the plane: zero normal
        {{1, 1, -1.5}, 2.0f, 0, -9.0f, {0, 0, -1.5}, {-9, -9, -9}},  // behind: offset left unscaled
        {{1, 1, 3}, 2.0f, 0, -9.0f, {0, 0, 3}, {-9, -9, -9}},      // out of reach
        {{-3, -4, 0}, 6.0f, 1, 1.0f, {-0.6, -0.8, 0}, {0, 0, 0}},  // at a corner
        {{2, -1, 0}, 2.0f, 1, 1.0f, {0, -1, 0}, {2, 0, 0}},        // beside a side
    };
    for (const Case& c : cases) {
        put_tri(t);
        vec(P, c.centre);
        put_float(DEPTH, -9.0f);
        vec(OUT, -9, -9, -9);
        const u32 r = gcall<entry::sim_sphere_tri_contact>(ctx, TRI, P, DEPTH, NORMAL, OUT, c.r);
        const std::string what = "centre " + std::to_string(c.centre.x) + "," + std::to_string(c.centre.y) + "," +
                                 std::to_string(c.centre.z);
        EXPECT_EQ(r, c.result) << what;
        EXPECT_NEAR(rdf(DEPTH), c.depth, EPS) << what;
        expect_near(get_vec(NORMAL), c.normal, what + " normal");
        expect_near(get_vec(OUT), c.point, what + " point");
    }
}

TEST_F(SimMesh, TriangleSupportFeature) {
    struct Case {
        D3 t[3], d;
        u32 count;
        std::vector<u32> corners;
    } cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, -1}, 3, {0, 1, 2}},      // facing: the face
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}, 3, {0, 1, 2}},       // either side
        // In its plane: the first side of (T2, T0), (T0, T1), (T1, T2) across the direction.
        {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {1, 0, 0}, 2, {2, 0}},
        {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {1, 0, 0}, 2, {0, 1}},
        {{{0, 0, 1}, {1, 0, 0}, {1, 0, 1}}, {1, 0, 0}, 2, {1, 2}},
        // Tilted with no side across: the lowest corner along the direction, T0 on ties.
        {{{0, 0, 0}, {1, 0, 2}, {2, 1, -1}}, {1, 0.3, 0.1}, 1, {0}},
        {{{3, 0, 0}, {1, 0, 2}, {0, 1, -1}}, {1, 0.3, 0.1}, 1, {2}},
    };
    for (const Case& c : cases) {
        put_tri(c.t);
        vec(P, c.d);
        const u32 n = gcall<entry::sim_tri_support_feature>(ctx, TRI, OUT, P);
        EXPECT_EQ(n, c.count) << "case " << (&c - cases);
        for (size_t i = 0; i < c.corners.size() && i < n; ++i) {
            expect_near(get_vec(OUT + 16 * (u32)i), c.t[c.corners[i]], "corner");
            EXPECT_EQ(rdf(OUT + 16 * (u32)i + 12), 0.25f * (float)(c.corners[i] + 1));  // copied whole
        }
    }
}

TEST_F(SimMesh, BoxTriangleContactPairs) {
    const D3 big[3] = {{-10, 0, -10}, {10, 0, -10}, {0, 0, 10}};
    struct Case {
        D3 rows[3];
        D3 centre;
        u32 count;
    } cases[] = {
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0.9, 0}, 4},  // resting flat: the face's corners
        // Turned 45 degrees about x: an edge lies across the triangle.
        {{{1, 0, 0}, {0, 0.70710678, 0.70710678}, {0, -0.70710678, 0.70710678}}, {0, 1.3, 0}, 2},
    };
    for (const Case& c : cases) {
        box_body(BOX_BODY, BOX_SHAPE, c.rows, D3{1, 1, 1}, c.centre, c.centre);
        put_tri(big);
        vec(NORMAL, 0, 1, 0);
        const u32 n = gcall<entry::sim_box_tri_contacts>(ctx, OUT, OUT2, BOX_BODY, TRI, NORMAL);
        ASSERT_EQ(n, c.count);
        for (u32 i = 0; i < n; ++i) {
            const D3 on_box = get_vec(OUT + 16 * i), on_tri = get_vec(OUT2 + 16 * i);
            EXPECT_NEAR(on_tri.y, 0.0, EPS);  // on the triangle's plane
            expect_near(on_tri, D3{on_box.x, 0, on_box.z}, "pair " + std::to_string(i));
            EXPECT_NEAR(on_box.y, c.count == 4 ? -0.1 : 1.3 - 1.41421356, EPS);
        }
    }
    // A box body without a shape record gives no pair.
    set(BOX_BODY, simbody::shape, 0u);
    EXPECT_EQ(gcall<entry::sim_box_tri_contacts>(ctx, OUT, OUT2, BOX_BODY, TRI, NORMAL), 0u);
}

// The mesh narrow phase. The mesh is a floor square at y = 0 (a quad, two triangles facing up)
// unless a case says otherwise; the box is a unit cube.
TEST_F(SimMesh, BoxMeshStaticMode) {
    const std::vector<D3> floor = {{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}};
    struct Case {
        D3 prev, now;
        D3 mesh_move;
        bool mesh_first;
        u32 box_flags;
        u32 result;
    } cases[] = {
        {{0, 0.9, 0}, {0, 0.9, 0}, {0, 0, 0}, false, 0, 1},    // at rest, sunk in: static mode
        {{0, 1.5, 0}, {0, 1.5, 0}, {0, 0, 0}, false, 0, 0},    // at rest, above: nothing
        {{0, 1.4, 0}, {0, 0.9, 0}, {0, -0.5, 0}, true, 0, 1},  // moved together, mesh first
        {{0, 0.9, 0}, {0, 0.9, 0}, {0, 0, 0}, false, simbody::bit(simbody::STATIC), 1},
    };
    for (const Case& c : cases) {
        mesh(floor, {{0, 1, 2, 3}});
        box_body(BOX_BODY, BOX_SHAPE, IDENTITY, D3{1, 1, 1}, c.prev, c.now, c.box_flags);
        box_body(MESH_BODY, MESH_SHAPE, IDENTITY, D3{0, 0, 0}, c.mesh_move * -1.0, D3{0, 0, 0});
        // A held box leaves the response to the mesh body, which then answers it.
        set(MESH_BODY, simbody::inv_mass, c.box_flags != 0 ? 1.0f : 0.0f);
        const u32 l = mesh_link(c.mesh_first);
        // The box closes on the floor and slides along x; the mesh body is still.
        const D3 box_v{1, -1, 0}, closing = c.mesh_first ? box_v * -1.0 : box_v;
        contact_probe::arm(BOX_BODY, box_v);
        contact_probe::arm(MESH_BODY, D3{0, 0, 0});
        const u32 r = gcall<entry::sim_narrow_box_mesh>(ctx, l, BOX_BODY, MESH_BODY);
        const std::string what = "case " + std::to_string(&c - cases);
        EXPECT_EQ(r, c.result) << what;
        const contact_probe::Seen s = c.mesh_first ? contact_probe::seen(MESH_BODY, BOX_BODY, closing)
                                                   : contact_probe::seen(BOX_BODY, MESH_BODY, closing);
        if (c.result == 0) {
            EXPECT_FALSE(s.resolved || s.notified) << what;
            continue;
        }
        ASSERT_TRUE(s.resolved) << what;
        EXPECT_TRUE(s.notified) << what;
        // The normal handed on runs from the link's second body to its first one.
        const D3 up{0, 1, 0};
        expect_near(s.normal, c.mesh_first ? up * -1.0 : up, what);
        const D3 after = get_vec(BOX_BODY + simbody::centre);
        if (c.box_flags != 0)
            expect_near(after, c.now, what + " held box");
        else
            EXPECT_NEAR(after.y, 1.0, EPS) << what << ": pushed out by the depth";
    }
}

TEST_F(SimMesh, BoxMeshSweptMode) {
    // Floors facing up: A and B split the square at y = 0 along its diagonal, C lies at y = -0.3
    // and D at y = -1; E, at y = 0 too, holds the whole of the box's bottom, evenly about x = 0.
    const std::vector<D3> v = {{-5, 0, -5},  {-5, 0, 5},   {5, 0, 5},   {5, 0, -5}, {-5, -0.3, -5},
                               {-5, -0.3, 5}, {5, -0.3, 5}, {-5, -1, -5}, {-5, -1, 5}, {5, -1, 5},
                               {-10, 0, -5}, {0, 0, 15},   {10, 0, -5}};
    const std::array<u16, 4> A{0, 1, 2, 0xFFFF}, B{0, 2, 3, 0xFFFF}, C{4, 5, 6, 0xFFFF}, D{7, 8, 9, 0xFFFF};
    const std::array<u16, 4> E{10, 11, 12, 0xFFFF};
    // The box closes on the floor at `box_v`; the mesh body is still. With `turns` the box has
    // unit inverse inertia, so the normal impulse's torque shows where its points lie.
    const D3 box_v{1, -1, 0};
    contact_probe::Seen seen;
    auto run = [&](const std::vector<std::array<u16, 4>>& faces, D3 prev, D3 now, bool mesh_first, bool turns = false) {
        mesh(v, faces);
        box_body(BOX_BODY, BOX_SHAPE, IDENTITY, D3{1, 1, 1}, prev, now);
        box_body(MESH_BODY, MESH_SHAPE, IDENTITY, D3{0, 0, 0}, D3{0, 0, 0}, D3{0, 0, 0}, simbody::bit(simbody::STATIC));
        const u32 l = mesh_link(mesh_first);
        contact_probe::arm(BOX_BODY, box_v);
        contact_probe::arm(MESH_BODY, D3{0, 0, 0});
        if (turns)
            for (u32 i = 0; i < 3; ++i) vec(BOX_BODY + simbody::world_inv_inertia + 16 * i, IDENTITY[i]);
        const u32 r = gcall<entry::sim_narrow_box_mesh>(ctx, l, BOX_BODY, MESH_BODY);
        seen = mesh_first ? contact_probe::seen(MESH_BODY, BOX_BODY, box_v * -1.0) : contact_probe::seen(BOX_BODY, MESH_BODY, box_v);
        return r;
    };
    // Falling from 3 to -1: the box's bottom meets A at half the step (before D at three
    // quarters), in either order; the box goes back there and on with the step velocity the
    // response left it, which has no y part.
    for (const bool mesh_first : {false, true}) {
        for (const auto& faces : {std::vector<std::array<u16, 4>>{A, D}, std::vector<std::array<u16, 4>>{D, A}}) {
            const std::string what = mesh_first ? "mesh first" : "box first";
            EXPECT_EQ(run(faces, D3{0, 3, 0}, D3{0, -1, 0}, mesh_first), 1u) << what;
            ASSERT_TRUE(seen.resolved) << what;
            EXPECT_EQ(rdf(BOX_BODY + simbody::step_velocity + 4), 0.0f) << what;
            EXPECT_NEAR(get_vec(BOX_BODY + simbody::centre).y, 1.0, EPS) << what << ": set back to the impact";
            expect_near(seen.normal, D3{0, mesh_first ? -1.0 : 1.0, 0}, what);
            EXPECT_TRUE(seen.notified) << what;
        }
    }
    // Pairs are built at the end of the step: the box's points on its bottom at -2, the mesh's
    // on the floor, each handed on as its body's own in either order. On E they lie evenly
    // about the box's centre, so only the friction turns it: acting at the bottom against the
    // slide along +x, it tips the box forward (about -z); at the floor's points it would tip it
    // back.
    for (const bool mesh_first : {false, true}) {
        EXPECT_EQ(run({E}, D3{0, 3, 0}, D3{0, -1, 0}, mesh_first, true), 1u);
        EXPECT_LT(rdf(BOX_BODY + simbody::angular_velocity + 8), -1e-5f) << (mesh_first ? "mesh first" : "box first");
    }
    // A and B are met at the same moment: the first in order is the one resolved. A's pairs
    // lie on the side z > x of the box's bottom, B's on the side x > z; pushed up there, the box
    // turns about x one way or the other.
    EXPECT_EQ(run({A, B}, D3{0, 3, 0}, D3{0, -1, 0}, false, true), 1u);
    EXPECT_LT(rdf(BOX_BODY + simbody::angular_velocity), -1e-5f) << "A's pairs were resolved";
    EXPECT_EQ(run({B, A}, D3{0, 3, 0}, D3{0, -1, 0}, false, true), 1u);
    EXPECT_GT(rdf(BOX_BODY + simbody::angular_velocity), 1e-5f) << "B's pairs were resolved";
    // C gives a swept candidate (bottom from -0.1 to -0.4), then A is touched at the start:
    // the routine turns static, C's candidate is dropped, and only A pushes the box out.
    EXPECT_EQ(run({C, A}, D3{0, 0.9, 0}, D3{0, 0.6, 0}, false), 1u);
    EXPECT_TRUE(seen.resolved);
    EXPECT_NEAR(get_vec(BOX_BODY + simbody::centre).y, 1.0, EPS) << "pushed out of A, not set back";
    // No hit within the step.
    EXPECT_EQ(run({A}, D3{0, 5, 0}, D3{0, 3, 0}, false), 0u);
    EXPECT_FALSE(seen.resolved || seen.notified);
}
}  // namespace sim_mesh_unit_test

namespace sim_mesh_unit_test {
// ---- Dispatch ---------------------------------------------------------------------------------
// The sphere (a unit one, body BOX_BODY) and the mesh body around the triangle (0,0,0), (1,0,0),
// (0,1,0) facing +z. When the dispatcher hands the pair to the sphere-mesh narrow phase, that
// walk leaves the sphere's centre with the fourth word of its previous one (7 here).
TEST_F(SimMesh, DispatchVerdicts) {
    using namespace simbody;
    struct Case {
        u32 flags_a, flags_b;
        bool apart, mesh_first;
        bool meets;  // the sphere moves into the triangle (else it stays above it)
        u32 want;
        bool called;
    } cases[] = {
        {bit(ASLEEP), bit(ASLEEP) | bit(STATIC), true, false, true, 0, false},  // both asleep: kept untested
        {bit(DISABLED), 0, false, false, true, 1, false},                        // disabled: dropped
        {0, bit(DISABLED), false, false, true, 1, false},
        {0, 0, true, false, true, 1, false},                                     // boxes apart: dropped
        {0, 0, false, false, false, 1, true},                                    // no contact: apart
        {0, 0, false, true, true, 0, true},                                      // a contact keeps
        {0, 0, false, false, true, 0, true},
        {bit(ASLEEP), 0, false, true, true, 0, true},                            // one asleep is tested
    };
    for (const Case& c : cases) {
        const std::string what = "case " + std::to_string(&c - cases);
        mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0xFFFF}});
        const D3 now{0.25, 0.25, 0.5}, prev = c.meets ? D3{0.25, 0.25, 1.4} : D3{0.25, 0.25, 3};
        box_body(BOX_BODY, BOX_SHAPE, IDENTITY, D3{1, 1, 1}, prev, c.meets ? now : prev, c.flags_a);
        box_body(MESH_BODY, MESH_SHAPE, IDENTITY, D3{1, 1, 1}, D3{}, D3{}, c.flags_b);
        put_float(BOX_BODY + prev_centre + 12, 7.0f);
        set(BOX_BODY, shape_type, (u32)SHAPE_SPHERE);
        set(MESH_BODY, shape_type, (u32)SHAPE_MESH);
        for (u32 k = 0; k < 3; ++k) {
            put_float(BOX_BODY + bounds + 8 * k, -1.0f);
            put_float(BOX_BODY + bounds + 8 * k + 4, 1.0f);
            put_float(MESH_BODY + bounds + 8 * k, 1.0f);  // shares a face with the sphere's box
            put_float(MESH_BODY + bounds + 8 * k + 4, 2.0f);
        }
        if (c.apart) put_float(MESH_BODY + bounds + 16, 1.01f);
        const u32 l = mesh_link(c.mesh_first);
        EXPECT_EQ(gcall<entry::sim_link_narrowphase>(ctx, l), c.want) << what;
        // The sphere goes to the mesh narrow phase as (link, sphere, mesh) in either order: the
        // walk moves the sphere, never the mesh body.
        EXPECT_EQ(rdf(BOX_BODY + centre + 12), c.called ? 7.0f : 0.0f) << what;
        EXPECT_EQ(rdf(MESH_BODY + centre + 12), 0.0f) << what;
        const D3 end = read(BOX_BODY + centre);
        if (c.called && c.meets) EXPECT_NEAR(end.z, 1.0, EPS) << what << ": pushed out of the triangle";
        else EXPECT_NEAR(end.z, c.meets ? now.z : prev.z, EPS) << what;
    }
}

// The dispatcher's verdict is the low byte of the narrow phase's answer. The real sphere-mesh
// routine answers 0 or 1 only; the other answers come from a double at it.
u32 sphere_mesh_answer = 0;
void sphere_mesh(CpuContext& ctx, u32) { ctx.v0() = sphere_mesh_answer; }
TEST_F(SimMesh, DispatchReadsTheLowByteOfTheAnswer) {
    using namespace simbody;
    stand_in(entry::sim_narrow_sphere_mesh, sphere_mesh);
    for (const auto& [answer, want] : {std::pair<u32, u32>{0x100, 1}, {0x201, 0}, {0x1FF, 0}}) {
        sphere_mesh_answer = answer;
        mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0xFFFF}});
        box_body(BOX_BODY, BOX_SHAPE, IDENTITY, D3{1, 1, 1}, D3{}, D3{});
        box_body(MESH_BODY, MESH_SHAPE, IDENTITY, D3{1, 1, 1}, D3{}, D3{});
        set(BOX_BODY, shape_type, (u32)SHAPE_SPHERE);
        set(MESH_BODY, shape_type, (u32)SHAPE_MESH);
        for (u32 k = 0; k < 3; ++k) {
            put_float(BOX_BODY + bounds + 8 * k, -1.0f);
            put_float(BOX_BODY + bounds + 8 * k + 4, 1.0f);
            put_float(MESH_BODY + bounds + 8 * k, 1.0f);
            put_float(MESH_BODY + bounds + 8 * k + 4, 2.0f);
        }
        EXPECT_EQ(gcall<entry::sim_link_narrowphase>(ctx, mesh_link(true)), want) << std::hex << answer;
    }
}
}  // namespace sim_mesh_unit_test

namespace sim_mesh_unit_test {
// The dispatcher with the built narrow phases behind it: body A at the origin, body B 1.8 above
// it, both of half size 1 (their boxes overlap by 0.2). The sphere routine hands on one point,
// the box routine the four corners of the shared face, the mesh routine the pairs of the floor
// square (the mesh is a floor quad at y = 0.9 in A's frame, under B's bottom at 0.8). Each
// normal runs from the second body to the first: downward.
TEST_F(SimMesh, DispatchRunsTheBuiltNarrowPhases) {
    using namespace simbody;
    constexpr u32 NO_MESH = 4;  // type 3 with no mesh in its shape record
    struct Case {
        u32 type_a, type_b;
        u32 points;
    } cases[] = {
        {SHAPE_SPHERE, SHAPE_SPHERE, 1},  // two spheres: B taken as the box
        {SHAPE_BOX, SHAPE_SPHERE, 1},
        {SHAPE_SPHERE, NO_MESH, 1},
        {NO_MESH, NO_MESH, 4},            // type 3 without mesh is a box
        {SHAPE_BOX, SHAPE_BOX, 4},
        {SHAPE_MESH, SHAPE_BOX, 0},       // mesh first: the box goes to the mesh routine (pairs per triangle)
    };
    const std::vector<D3> floor = {{-5, 0.9, -5}, {-5, 0.9, 5}, {5, 0.9, 5}, {5, 0.9, -5}};
    // A closes on B from below and slides along x.
    const D3 closing{1, 1, 0};
    for (const Case& c : cases) {
        const std::string what = "case " + std::to_string(&c - cases);
        mesh(floor, {{0, 1, 2, 3}});
        box_body(MESH_BODY, MESH_SHAPE, IDENTITY, D3{1, 1, 1}, D3{0, 0, 0}, D3{0, 0, 0});
        box_body(BOX_BODY, BOX_SHAPE, IDENTITY, D3{1, 1, 1}, D3{0, 1.8, 0}, D3{0, 1.8, 0});
        contact_probe::arm_pair(MESH_BODY, BOX_BODY, closing);
        set(MESH_BODY, shape_type, c.type_a == NO_MESH ? (u32)SHAPE_MESH : c.type_a);
        set(BOX_BODY, shape_type, c.type_b == NO_MESH ? (u32)SHAPE_MESH : c.type_b);
        if (c.type_a == SHAPE_MESH) set(MESH_SHAPE, simshape::mesh_or_word, MESH);
        for (u32 k = 0; k < 3; ++k) {
            const float lift = k == 1 ? 1.8f : 0.0f;
            put_float(MESH_BODY + bounds + 8 * k, -1.0f);
            put_float(MESH_BODY + bounds + 8 * k + 4, 1.0f);
            put_float(BOX_BODY + bounds + 8 * k, lift - 1.0f);
            put_float(BOX_BODY + bounds + 8 * k + 4, lift + 1.0f);
        }
        const u32 l = link(LINK_ENTRY, MESH_BODY, BOX_BODY, 1.0f);
        EXPECT_EQ(gcall<entry::sim_link_narrowphase>(ctx, l), 0u) << what << ": touching, kept";
        const contact_probe::Seen seen = contact_probe::seen(MESH_BODY, BOX_BODY, closing);
        ASSERT_TRUE(seen.resolved) << what;
        EXPECT_TRUE(seen.notified) << what;
        // The mesh routine resolves triangle by triangle; the first one takes the whole approach.
        if (c.points != 0) { EXPECT_NEAR(seen.points, c.points, 1e-4) << what; }
        expect_near(seen.normal, D3{0, -1, 0}, what);
        // Pulled apart along y: the same pair is dropped.
        set(BOX_BODY, simbody::shape, BOX_SHAPE);
        vec(BOX_BODY + centre, 0, 4, 0);
        vec(BOX_BODY + prev_centre, 0, 4, 0);
        contact_probe::arm_pair(MESH_BODY, BOX_BODY, closing);
        EXPECT_EQ(gcall<entry::sim_link_narrowphase>(ctx, l), 1u) << what << ": bounds still overlap, bodies apart";
        const contact_probe::Seen apart = contact_probe::seen(MESH_BODY, BOX_BODY, closing);
        EXPECT_FALSE(apart.resolved || apart.notified) << what;
    }
}
}  // namespace sim_mesh_unit_test
