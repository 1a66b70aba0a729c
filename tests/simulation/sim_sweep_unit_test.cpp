// Sphere covers of bodies and boxes, the swept sphere against edges and points, the cover sweep
// through a proxy's world faces and edges, the integration of one free body and the swept box
// against a fixed box; the sweeps also against double-precision references.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/simulation/sim_cover.h"
#include "game/simulation/sim_mover.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world_mesh.h"
#include "tests/support/guest_fixture.h"

namespace sim_sweep_unit_test {
constexpr u32 BODY = 0x09000000u, SHAPE = BODY + 0x200, BOX = BODY + 0x240, COVER = BODY + 0x300;
constexpr float BOX_SCALE = 0.75f;

class SimCover : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        entry::sim_cover_max_spheres.set(4);
        entry::sim_cover_box_radius_scale.set(BOX_SCALE);
        guest_fill(BODY, 0, 0x400);
        // Rows: the body's x axis is world y, its y axis world z, its z axis world x.
        const float rows[12] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0};
        for (u32 i = 0; i < 12; ++i) wrf(BODY + simbody::rows + 4 * i, rows[i]);
        const float c[4] = {10, 20, 30, 7};
        for (u32 i = 0; i < 4; ++i) wrf(BODY + simbody::centre + 4 * i, c[i]);
        set(BODY, simbody::shape, SHAPE);
        guest_fill(COVER, 0xEE, simcover::size + 16);
    }
    void body(u32 type, Vec3 h) {
        set(BODY, simbody::shape_type, type);
        set(SHAPE, simshape::extent_x, h.x), set(SHAPE, simshape::extent_y, h.y), set(SHAPE, simshape::extent_z, h.z);
        gcall<entry::sim_body_sphere_cover>(ctx, COVER, BODY);
    }
    std::vector<Vec3> centres() {
        std::vector<Vec3> out;
        const u32 n = gcall<entry::sim_cover_count>(ctx, COVER);
        for (u32 i = 0; i < n && i < simcover::MAX; ++i) out.push_back(vec3_at(gcall<entry::sim_cover_centres>(ctx, COVER) + 16 * i));
        return out;
    }
};

// The body cases: one sphere for spheres, boxes and meshes, a row along a capsule's long axis
// (mapped by the rows: body y is world z) with the cap and the ties of the axis choice.
TEST_F(SimCover, BodyCovers) {
    struct Case {
        const char* what;
        u32 type, cap;
        Vec3 h;
        float radius;
        std::vector<float> along;  // centres: the centre of mass + k * (body axis in world)
        Vec3 axis;                 // the world axis the row runs along
    };
    const Case cases[] = {
        {"sphere", 1, 4, {1, 2, 3}, 3, {0}, {0, 0, 0}},
        {"box", 0, 4, {1, 2, 3}, BOX_SCALE, {0}, {0, 0, 0}},
        {"mesh takes the box rule", 3, 4, {2, 0.5f, 3}, 0.5f * BOX_SCALE, {0}, {0, 0, 0}},
        {"capsule along y", 2, 4, {0.5f, 2, 0.5f}, 0.5f, {1.5f, 0.5f, -0.5f, -1.5f}, {0, 0, 1}},
        {"capsule with a cap of 3", 2, 3, {0.5f, 2, 0.5f}, 0.5f, {1.5f, 0, -1.5f}, {0, 0, 1}},
        {"a cap above four holds four", 2, 9, {0.5f, 2, 0.5f}, 0.5f, {1.5f, 0.5f, -0.5f, -1.5f}, {0, 0, 1}},
        {"tie of x and y goes to y: both at the centre", 2, 4, {2, 2, 1}, 2, {0, 0}, {0, 0, 1}},
        {"equal extents: z", 2, 4, {1, 1, 1}, 1, {0, 0}, {1, 0, 0}},
        {"capsule along x, L / r = 3, capped at 3", 2, 3, {3, 1, 0.5f}, 1, {2, 0, -2}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        entry::sim_cover_max_spheres.set(c.cap);
        guest_fill(COVER, 0xEE, simcover::size + 16);
        body(c.type, c.h);
        EXPECT_FLOAT_EQ(get(COVER, simcover::radius), c.radius) << c.what;
        EXPECT_FLOAT_EQ(gcall_f<entry::sim_cover_radius>(ctx, COVER), c.radius) << c.what;
        const std::vector<Vec3> got = centres();
        ASSERT_EQ(got.size(), c.along.size()) << c.what;
        for (u32 i = 0; i < got.size(); ++i) {
            const Vec3 want = Vec3{10, 20, 30} + c.axis * c.along[i];
            EXPECT_NEAR(got[i].x, want.x, 1e-5) << c.what << " " << i;
            EXPECT_NEAR(got[i].y, want.y, 1e-5) << c.what << " " << i;
            EXPECT_NEAR(got[i].z, want.z, 1e-5) << c.what << " " << i;
        }
        EXPECT_EQ(rd32(COVER + simcover::size), 0xEEEEEEEEu) << c.what << ": nothing past the four centres";
    }
    // A single sphere keeps the centre's fourth word; a row's first centre adds L − r to it.
    entry::sim_cover_max_spheres.set(4);
    body(1, {1, 2, 3});
    EXPECT_EQ(rdf(COVER + simcover::centres + 12), 7.0f);
    body(2, {0.5f, 2, 0.5f});
    EXPECT_EQ(rdf(COVER + simcover::centres + 12), 8.5f);
    EXPECT_EQ(rdf(COVER + simcover::centres + 16 * 3 + 12), 8.5f);
}

// Box covers: one sphere of the largest half extent, or a row along the long axis, which the
// box's own axes carry into the world.
TEST_F(SimCover, BoxCoversAndCapsuleAxes) {
    guest_fill(BOX, 0, simobb::size);
    const float half[4] = {0.5f, 0.5f, 2, 0}, centre[4] = {1, 2, 3, 5};
    const float axes[12] = {0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0};  // box z is world y
    for (u32 i = 0; i < 4; ++i) wrf(BOX + simobb::half + 4 * i, half[i]), wrf(BOX + simobb::centre + 4 * i, centre[i]);
    for (u32 i = 0; i < 12; ++i) wrf(BOX + simobb::axes + 4 * i, axes[i]);
    gcall<entry::sim_box_sphere_cover>(ctx, COVER, BOX, 0x100u);  // only the low byte counts
    EXPECT_EQ(gcall<entry::sim_cover_count>(ctx, COVER), 1u);
    EXPECT_EQ(get(COVER, simcover::radius), 2.0f);
    EXPECT_EQ(rdf(COVER + simcover::centres + 12), 5.0f);
    gcall<entry::sim_box_sphere_cover>(ctx, COVER, BOX, 1u);
    ASSERT_EQ(gcall<entry::sim_cover_count>(ctx, COVER), 4u);
    EXPECT_EQ(get(COVER, simcover::radius), 0.5f);
    const float ys[4] = {3.5f, 2.5f, 1.5f, 0.5f};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_NEAR(rdf(COVER + simcover::centres + 16 * i + 4), ys[i], 1e-5) << i;
        EXPECT_NEAR(rdf(COVER + simcover::centres + 16 * i), 1.0f, 1e-6) << i;
    }
    // The axis routines: the extent along the long axis, the radius across it.
    const u32 axis = BODY + 0x380, radius = BODY + 0x390;
    gcall<entry::sim_box_capsule_axis>(ctx, BOX, axis, radius);
    EXPECT_EQ(vec3_at(axis).y, 2.0f);
    EXPECT_EQ(rdf(radius), 0.5f);
    set(SHAPE, simshape::extent_x, 2.0f), set(SHAPE, simshape::extent_y, 1.0f), set(SHAPE, simshape::extent_z, 2.0f);
    gcall<entry::sim_shape_capsule_axis>(ctx, SHAPE, axis, radius);
    EXPECT_EQ(vec3_at(axis).z, 2.0f) << "a tie of x and z goes to z";
    EXPECT_EQ(vec3_at(axis).x, 0.0f);
    EXPECT_EQ(rdf(radius), 2.0f);
}

// ---- Swept spheres -------------------------------------------------------------------------------
constexpr u32 P = 0x09000000u, D = P + 0x10, E0 = P + 0x20, E1 = P + 0x30, OUT = P + 0x40, TIME = P + 0x50;

class SimSphereSweep : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        entry::sim_sweep_time_start.set(1.0f);
        entry::sim_sweep_point_min_a.set(1e-6f);
        entry::sim_sweep_point_disc_factor.set(4.0f);
        entry::sim_sweep_segment_min_a.set(1e-6f);
        entry::sim_sweep_segment_disc_factor.set(4.0f);
        entry::sim_sweep_one.set(1.0f);
    }
    void put(Vec3 p, Vec3 d, Vec3 e0, Vec3 e1) {
        vec_put(P, p), vec_put(D, d), vec_put(E0, e0), vec_put(E1, e1);
        guest_fill(OUT, 0xEE, 16);
    }
};

// Double-precision reference: the earliest t in [0, 1] at which a sphere that starts clear of
// the segment's capsule touches it; -1 when it does not.
double capsule_first_touch(Vec3 p, Vec3 d, Vec3 e0, Vec3 e1, double r) {
    const double P3[3] = {p.x, p.y, p.z}, D3[3] = {d.x, d.y, d.z}, A[3] = {e0.x, e0.y, e0.z}, B[3] = {e1.x, e1.y, e1.z};
    auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    double best = 2.0;
    auto point = [&](const double* q) {
        const double m[3] = {P3[0] - q[0], P3[1] - q[1], P3[2] - q[2]};
        const double a = dot(D3, D3), b = 2 * dot(D3, m), c = dot(m, m) - r * r, disc = b * b - 4 * a * c;
        if (a < 1e-12 || disc < 0) return;
        const double t = (-b - std::sqrt(disc)) / (2 * a);
        if (t >= 0 && t <= 1) best = std::min(best, t);
    };
    point(A), point(B);
    const double e[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]}, m[3] = {P3[0] - A[0], P3[1] - A[1], P3[2] - A[2]};
    const double ee = dot(e, e), de = dot(e, D3), em = dot(e, m);
    const double a = dot(D3, D3) * ee - de * de, b = 2 * (dot(D3, m) * ee - de * em), c = (dot(m, m) - r * r) * ee - em * em;
    const double disc = b * b - 4 * a * c;
    if (a > 1e-9 && disc >= 0) {
        const double t = (-b - std::sqrt(disc)) / (2 * a);
        const double h = (dot(m, e) + t * de) / ee;
        if (t >= 0 && t <= 1 && h >= 0 && h <= 1) best = std::min(best, t);
    }
    return best <= 1 ? best : -1;
}

TEST_F(SimSphereSweep, EdgeCases) {
    struct Case {
        const char* what;
        Vec3 p, d, e0, e1;
        float r;
        u32 segment, edge;  // results of the segment test alone and of the edge test
        float time;         // the edge test's time on a hit
        Vec3 touched;
    };
    const Case cases[] = {
        {"straight at the middle", {0, 3, 0}, {0, -4, 0}, {-1, 0, 0}, {1, 0, 0}, 1, 1, 1, 0.5f, {0, 0, 0}},
        {"along the line past the end: only the end point", {3, 0, 0}, {-4, 0, 0}, {-1, 0, 0}, {1, 0, 0}, 0.5f, 0, 1, 0.375f, {1, 0, 0}},
        {"starting on the side, moving off", {0, 1, 0}, {0, 2, 0}, {-1, 0, 0}, {1, 0, 0}, 1, 0, 0, 0, {}},
        {"inside the cylinder beyond the end, leaving over the end", {1.5f, 0.5f, 0}, {-2, 2, 0}, {-1, 0, 0}, {1, 0, 0}, 1, 1, 1, 0.25f, {1, 0, 0}},
        {"inside the cylinder beyond the end, leaving past it", {1.5f, 0.5f, 0}, {-1, 2, 0}, {-1, 0, 0}, {1, 0, 0}, 1, 0, 0, 0, {}},
        {"no motion", {0, 3, 0}, {0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, 1, 0, 0, 0, {}},
        {"beyond the motion's end", {0, 3, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, 1, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        put(c.p, c.d, c.e0, c.e1);
        wrf(TIME, 9.0f);
        EXPECT_EQ(gcall<entry::sim_sweep_sphere_segment>(ctx, P, D, E0, E1, OUT, TIME, c.r), c.segment) << c.what;
        put(c.p, c.d, c.e0, c.e1);
        EXPECT_EQ(gcall<entry::sim_sweep_sphere_edge>(ctx, P, D, E0, E1, OUT, TIME, c.r), c.edge) << c.what;
        if (c.edge) {
            EXPECT_FLOAT_EQ(rdf(TIME), c.time) << c.what;
            EXPECT_EQ(vec_at(OUT).x, c.touched.x) << c.what;
            EXPECT_EQ(vec_at(OUT).y, c.touched.y) << c.what;
        }
    }
    // The point test: a sphere over the point at the start, a later time than the stored one,
    // and a hit that copies the point whole.
    struct PointCase {
        const char* what;
        Vec3 p;
        float stored;
        u32 hit;
        float time;
    };
    const PointCase points[] = {
        {"overlapping at the start", {0.5f, 0, 0}, 1, 0, 1},
        {"later than the stored time", {3, 0, 0}, 0.25f, 0, 0.25f},
        {"reached", {3, 0, 0}, 1, 1, 0.5f},
    };
    for (const PointCase& c : points) {
        put(c.p, {-4, 0, 0}, {0, 0, 0}, {0, 0, 0});
        wrf(E0 + 12, 42.0f);
        wrf(TIME, c.stored);
        EXPECT_EQ(gcall<entry::sim_sweep_sphere_point>(ctx, P, D, E0, OUT, TIME, 1.0f), c.hit) << c.what;
        EXPECT_EQ(rdf(TIME), c.time) << c.what;
        if (c.hit) {
            EXPECT_EQ(rdf(OUT + 12), 42.0f) << "the point's fourth word comes along";
        }
    }
}

// Random spheres that start clear of a segment's capsule, against the reference.
TEST_F(SimSphereSweep, EdgeMatchesTheQuadraticReference) {
    u32 seed = 3;
    auto u = [&] { return (float)((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f * 4.0f - 2.0f; };
    for (int i = 0; i < 300; ++i) {
        const Vec3 e0{u(), u(), u()}, e1{u(), u(), u()}, p{u() * 2.0f, u() * 2.0f, u() * 2.0f};
        const float r = 0.25f + 0.1f * (u() + 2.0f);
        // Aimed at a point of the segment, overshooting or falling short.
        const float s = (u() + 2.0f) / 4.0f, reach = 0.5f + (u() + 2.0f) / 2.0f;
        const Vec3 d = (e0 + (e1 - e0) * s - p) * reach;
        // Starting inside the capsule is another case; grazing touches and touches near the
        // motion's end are left to rounding (the answer flips with a slightly other radius).
        const Vec3 near = e0 + (e1 - e0) * std::clamp(dot3(p - e0, e1 - e0) / dot3(e1 - e0, e1 - e0), 0.0f, 1.0f);
        if (std::sqrt(dot3(p - near, p - near)) < r * 1.01f) continue;
        const double want = capsule_first_touch(p, d, e0, e1, r);
        const double lo = capsule_first_touch(p, d, e0, e1, r * 0.999), hi = capsule_first_touch(p, d, e0, e1, r * 1.001);
        if ((lo < 0) != (hi < 0)) continue;
        put(p, d, e0, e1);
        const u32 hit = gcall<entry::sim_sweep_sphere_edge>(ctx, P, D, E0, E1, OUT, TIME, r);
        ASSERT_EQ(hit, want >= 0 ? 1u : 0u) << i;
        if (hit) {
            EXPECT_NEAR(rdf(TIME), want, 1e-3) << i;
        }
    }
}

// ---- The cover sweep through a proxy's faces and edges --------------------------------------------
constexpr u32 MESH = entry::sim_world_mesh;
constexpr u32 W = 0x09100000u, PARTS = W, QUADS = W + 0x100, VERTS = W + 0x400, SURF = W + 0x800, MATS = W + 0x880;
constexpr u32 ENTRIES = W + 0x1000, PROXY = W + 0x2000, SWEEP_COVER = W + 0x2100, MOTION = W + 0x2180;
constexpr u32 NORMAL = W + 0x2200, KEY = W + 0x2210, FLAG = W + 0x2214, HITS = W + 0x2300, COUNT = W + 0x2400;
constexpr float WORLD_BACK = 0.25f, CONTACTS_BACK = 0.125f;

class SimCoverSweep : public GuestFixture {
protected:
    std::vector<std::array<Vec3, 3>> tris;
    void SetUp() override {
        GuestFixture::SetUp();
        entry::sim_tri_unit.set(1.0f);
        entry::sim_tri_det_lo.set(-1e-6f);
        entry::sim_tri_det_hi.set(1e-6f);
        entry::sim_sweep_time_start.set(1.0f);
        entry::sim_sweep_point_min_a.set(1e-6f);
        entry::sim_sweep_point_disc_factor.set(4.0f);
        entry::sim_sweep_segment_min_a.set(1e-6f);
        entry::sim_sweep_segment_disc_factor.set(4.0f);
        entry::sim_sweep_one.set(1.0f);
        entry::sim_sweep_world_back_off.set(WORLD_BACK);
        entry::sim_sweep_contacts_back_off.set(CONTACTS_BACK);
        entry::sim_sweep_corner_near_sq.set(1e-4f);
        guest_fill(W, 0, 0x3000);
        tris.clear();
        // One sphere of radius 0.5 at (0, 3, 0).
        set(SWEEP_COVER, simcover::count, 1u), set(SWEEP_COVER, simcover::radius, 0.5f);
        vec_put(SWEEP_COVER + simcover::centres, {0, 3, 0});
    }
    // The mesh: one part of one-triangle quads, quad j's surface flags 0x10 + j.
    void mesh(const std::vector<std::array<Vec3, 3>>& ts) {
        tris = ts;
        const u32 n = (u32)ts.size();
        guest_fill(MESH, 0, simwmesh::size);
        set(MESH, simwmesh::parts, PARTS), set(MESH, simwmesh::part_count, 1u);
        set(MESH, simwmesh::quads, QUADS), set(MESH, simwmesh::quad_count, n);
        set(MESH, simwmesh::vertices, VERTS), set(MESH, simwmesh::vertex_count, 3 * n);
        set(MESH, simwmesh::surfaces, SURF), set(MESH, simwmesh::surface_count, n);
        set(MESH, simwmesh::materials, MATS), set(MESH, simwmesh::material_count, n);
        for (u32 j = 0; j < n; ++j) {
            for (u32 k = 0; k < 3; ++k) vec_put(VERTS + 16 * (3 * j + k), ts[j][k]), wr16(QUADS + 8 * j + 2 * k, (u16)(3 * j + k));
            wr16(QUADS + 8 * j + 6, simwmesh::NO_CORNER);
            wr16(SURF + 2 * j, (u16)(0x10 + j));
            wr16(MATS + 2 * j, 0xFFFF);
        }
    }
    // The proxy's lists: faces by quad number, edges by vertex numbers, each in the order given.
    void proxy(const std::vector<u32>& faces, const std::vector<std::pair<u32, u32>>& edges) {
        guest_fill(PROXY, 0, simproxy::size);
        u32 at = ENTRIES, link = simproxy::faces.at(PROXY);
        for (u32 j : faces) {
            set(at, simproxy_face::key, wkey::face(0, j, 0)), set(at, simproxy_face::next, 0u);
            wr32(link, at), link = simproxy_face::next.at(at), at += 16;
        }
        link = simproxy::edges.at(PROXY);
        for (auto [a, b] : edges) {
            set(at, simproxy_edge::key_a, a), set(at, simproxy_edge::key_b, b), set(at, simproxy_edge::next, 0u);
            wr32(link, at), link = simproxy_edge::next.at(at), at += 16;
        }
    }
    float sweep(Vec3 d, float tmax) {
        vec_put(MOTION, d);
        guest_fill(NORMAL, 0xEE, 24);
        return gcall_f<entry::sim_sweep_cover_world>(ctx, SWEEP_COVER, MOTION, PROXY, NORMAL, KEY, FLAG, tmax);
    }
    float contacts(Vec3 d, float tmax, u32 max) {
        vec_put(MOTION, d);
        guest_fill(HITS, 0xEE, 8 * sweephit::size);
        wr32(COUNT, 0);
        return gcall_f<entry::sim_sweep_cover_world_contacts>(ctx, SWEEP_COVER, MOTION, PROXY, HITS, COUNT, max, tmax);
    }
};

// A floor on y = 0 (its front up) under the sphere.
const std::array<Vec3, 3> FLOOR = {Vec3{-5, 0, -5}, Vec3{-5, 0, 5}, Vec3{5, 0, -5}};

TEST_F(SimCoverSweep, FacesFirstTimeOverlapTiesAndBackOff) {
    const Vec3 down{0, -1, 0};
    mesh({FLOOR, FLOOR});
    proxy({}, {});
    EXPECT_EQ(sweep(down, 5.0f), 5.0f) << "empty lists";
    EXPECT_EQ(rd8(FLAG), 0u);
    EXPECT_EQ(rd32(KEY), 0xEEEEEEEEu) << "nothing written without a contact";

    proxy({0, 1}, {});
    EXPECT_EQ(sweep(down, 5.0f), 2.5f - WORLD_BACK);
    EXPECT_EQ(vec_at(NORMAL).y, 1.0f);
    EXPECT_EQ(rd32(KEY), wkey::face(0, 1, 0)) << "a tie goes to the face later in the list";
    EXPECT_EQ(sweep(down, 2.5f), 2.5f) << "a contact at tmax comes back unchanged";
    EXPECT_EQ(sweep(Vec3{0, 1, 0}, 5.0f), 5.0f) << "moving away from the face";

    // Starting 0.2 above the floor: inside it by 0.3 when moving down, ignored moving up.
    vec_put(SWEEP_COVER + simcover::centres, {0, 0.2f, 0});
    EXPECT_EQ(sweep(Vec3{0, 1, 0}, 5.0f), 5.0f);
    EXPECT_EQ(sweep(down, 5.0f), 0.0f);
    EXPECT_EQ(rd32(KEY), wkey::face(0, 0, 0)) << "the first overlapped face ends the sweep";
    EXPECT_EQ(vec_at(NORMAL).y, 1.0f);

    // A contact nearer than the back-off gives 0.
    vec_put(SWEEP_COVER + simcover::centres, {0, 0.6f, 0});
    EXPECT_EQ(sweep(down, 5.0f), 0.0f);
    EXPECT_EQ(rd32(KEY), wkey::face(0, 1, 0));

    // The contacts variant reduces its list to the face.
    vec_put(SWEEP_COVER + simcover::centres, {0, 3, 0});
    EXPECT_EQ(contacts(down, 5.0f, 8), 2.5f - CONTACTS_BACK);
    ASSERT_EQ(rd32(COUNT), 1u);
    EXPECT_EQ(get(HITS, sweephit::item), (i32)wkey::face(0, 1, 0));
    EXPECT_EQ(get(HITS, sweephit::surface), 0x11u);
    EXPECT_EQ(get(HITS, sweephit::kind), 0u);
}

// A roof ridge along x between two sloping faces: the sphere coming down meets the ridge edge,
// never the inside of a face.
TEST_F(SimCoverSweep, EdgeContactsNameEveryFaceOfTheEdge) {
    const Vec3 down{0, -1, 0};
    mesh({{Vec3{-1, 1, 0}, Vec3{1, 1, 0}, Vec3{0, 0, -1}}, {Vec3{1, 1, 0}, Vec3{-1, 1, 0}, Vec3{0, 0, 1}}});
    proxy({0, 1}, {{0, 1}});
    EXPECT_NEAR(sweep(down, 5.0f), 1.5f - WORLD_BACK, 1e-5);
    EXPECT_EQ(rd8(FLAG), 1u);
    EXPECT_EQ(rd32(KEY), 0xFFFFFFFFu);
    EXPECT_NEAR(vec_at(NORMAL).y, 1.0f, 1e-6);

    struct Case {
        const char* what;
        std::vector<u32> faces;
        u32 max;
        std::vector<i32> keys;
        std::vector<u32> surfaces;
    };
    const Case cases[] = {
        {"both faces hold the edge", {0, 1}, 8, {(i32)wkey::face(0, 0, 0), (i32)wkey::face(0, 1, 0)}, {0x10, 0x11}},
        {"room for one", {1, 0}, 1, {(i32)wkey::face(0, 1, 0)}, {0x11}},
        {"no face holds it", {}, 8, {-1}, {0}},
    };
    for (const Case& c : cases) {
        proxy(c.faces, {{0, 1}});
        EXPECT_NEAR(contacts(down, 5.0f, c.max), 1.5f - CONTACTS_BACK, 1e-5) << c.what;
        ASSERT_EQ(rd32(COUNT), c.keys.size()) << c.what;
        for (u32 i = 0; i < c.keys.size(); ++i) {
            const u32 h = HITS + sweephit::size * i;
            EXPECT_EQ(get(h, sweephit::item), c.keys[i]) << c.what << i;
            EXPECT_EQ(get(h, sweephit::surface), c.surfaces[i]) << c.what << i;
            EXPECT_EQ(get(h, sweephit::kind), 1u) << c.what << i;
            EXPECT_NEAR(rdf(h + 4), 1.0f, 1e-6) << c.what << i;
        }
        EXPECT_EQ(rd32(HITS + sweephit::size * c.keys.size()), 0xEEEEEEEEu) << c.what << ": nothing past the count";
    }
}

// An edge of the floor right under the sphere is met at the same time as the floor itself: the
// face contact stays.
TEST_F(SimCoverSweep, AnEdgeAtTheBestTimeKeepsTheFace) {
    mesh({FLOOR});
    proxy({0}, {{0, 2}});  // the floor's edge from (-5, 0, -5) to (5, 0, -5)
    vec_put(SWEEP_COVER + simcover::centres, {0, 3, -5});
    EXPECT_EQ(sweep(Vec3{0, -1, 0}, 5.0f), 2.5f - WORLD_BACK);
    EXPECT_EQ(rd8(FLAG), 0u);
    EXPECT_EQ(rd32(KEY), wkey::face(0, 0, 0));
}

// Double-precision reference by fine sampling: the first sampled time in [0, tmax] at which a
// sphere of the cover, moved by D * t, comes within its radius of a triangle (-1 when none).
double point_triangle_distance(const double p[3], const std::array<Vec3, 3>& t) {
    auto sub = [](const double* a, const double* b, double* o) { o[0] = a[0] - b[0], o[1] = a[1] - b[1], o[2] = a[2] - b[2]; };
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double A[3] = {t[0].x, t[0].y, t[0].z}, B[3] = {t[1].x, t[1].y, t[1].z}, C[3] = {t[2].x, t[2].y, t[2].z};
    double ab[3], ac[3], ap[3];
    sub(B, A, ab), sub(C, A, ac), sub(p, A, ap);
    // Closest point as barycentric weights: the face's inside, else the nearest edge point.
    const double n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
    const double nn = dot(n, n), d = dot(ap, n) / nn;
    const double q[3] = {p[0] - d * n[0], p[1] - d * n[1], p[2] - d * n[2]};
    auto inside = [&] {
        const double* v[3] = {A, B, C};
        for (int i = 0; i < 3; ++i) {
            double e[3], w[3];
            sub(v[(i + 1) % 3], v[i], e), sub(q, v[i], w);
            const double c[3] = {e[1] * w[2] - e[2] * w[1], e[2] * w[0] - e[0] * w[2], e[0] * w[1] - e[1] * w[0]};
            if (dot(c, n) < 0) return false;
        }
        return true;
    };
    if (inside()) return std::fabs(d) * std::sqrt(nn);
    double best = 1e30;
    const double* v[3] = {A, B, C};
    for (int i = 0; i < 3; ++i) {
        double e[3], w[3];
        sub(v[(i + 1) % 3], v[i], e), sub(p, v[i], w);
        const double h = std::clamp(dot(w, e) / dot(e, e), 0.0, 1.0);
        const double r[3] = {w[0] - h * e[0], w[1] - h * e[1], w[2] - h * e[2]};
        best = std::min(best, std::sqrt(dot(r, r)));
    }
    return best;
}

TEST_F(SimCoverSweep, MatchesFineSamplingOfTheMotion) {
    entry::sim_sweep_world_back_off.set(0.0f);
    u32 seed = 5;
    auto u = [&] { return (float)((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f * 2.0f - 1.0f; };
    constexpr int STEPS = 1000;
    for (int i = 0; i < 150; ++i) {
        const Vec3 centre{u() * 3.0f, u() * 3.0f, u() * 3.0f}, axis{u() * 0.4f, u() * 0.4f, u() * 0.4f};
        const u32 spheres = 1 + (seed >> 10) % 4;
        const float r = 0.2f + 0.15f * (u() + 1.0f);
        std::vector<Vec3> cs;
        for (u32 k = 0; k < spheres; ++k) cs.push_back(centre + axis * (float)k);
        // Three triangles near the origin, each turned to face the cover's start.
        std::vector<std::array<Vec3, 3>> ts;
        for (int k = 0; k < 3; ++k) {
            std::array<Vec3, 3> t = {Vec3{u(), u(), u()}, Vec3{u(), u(), u()}, Vec3{u(), u(), u()}};
            if (dot3(cross3(t[1] - t[0], t[2] - t[0]), centre - t[0]) < 0) std::swap(t[1], t[2]);
            ts.push_back(t);
        }
        const Vec3 d = (Vec3{u() * 0.5f, u() * 0.5f, u() * 0.5f} - centre) * (0.5f + (u() + 1.0f) * 0.5f);
        const float tmax = 1.0f;
        // The first sampled touch for the radius as it is, slightly smaller and slightly larger.
        double first[3] = {-1, -1, -1};
        const double radii[3] = {r, r * 0.995, r * 1.005};
        bool overlapping = false;
        for (int step = 0; step <= STEPS && first[1] < 0; ++step) {
            const double t = (double)step / STEPS * tmax;
            double nearest = 1e30;
            for (const Vec3& c : cs) {
                const double p[3] = {c.x + t * d.x, c.y + t * d.y, c.z + t * d.z};
                for (const auto& tri : ts) nearest = std::min(nearest, point_triangle_distance(p, tri));
            }
            if (step == 0 && nearest <= radii[2]) overlapping = true;
            for (int k = 0; k < 3; ++k)
                if (first[k] < 0 && nearest <= radii[k]) first[k] = t;
        }
        if (overlapping || (first[1] < 0) != (first[2] < 0)) continue;  // starting inside, or grazing
        mesh(ts);
        std::vector<std::pair<u32, u32>> edges;
        for (u32 k = 0; k < 3; ++k)
            for (u32 e = 0; e < 3; ++e) edges.push_back({3 * k + e, 3 * k + (e + 1) % 3});
        proxy({0, 1, 2}, edges);
        set(SWEEP_COVER, simcover::count, spheres), set(SWEEP_COVER, simcover::radius, r);
        for (u32 k = 0; k < spheres; ++k) vec_put(SWEEP_COVER + simcover::centres + VEC * k, cs[k]);
        const float got = sweep(d, tmax);
        if (first[0] < 0) {
            EXPECT_EQ(got, tmax) << i << ": no touch";
            continue;
        }
        EXPECT_LE(got, first[0] + 1e-3) << i;
        EXPECT_GE(got, first[0] - (double)tmax / STEPS - 1e-3) << i;
    }
}

// ---- Integration of one free body ----------------------------------------------------------------
constexpr u32 IB = 0x09200000u, IB_SHAPE = IB + 0x200, IB_POINTS = IB + 0x240, IB_LOCAL = IB + 0x280, IB_WORLD = IB + 0x300;
constexpr u32 IB_CONTACTS = IB + 0x400;

class SimIntegrate : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        entry::simbody_support_threshold.set(-0.5f);
        entry::simbody_move_fraction.set(1.0f);
        entry::simbody_integrate_box_min.set(1e30f), entry::simbody_integrate_box_max.set(-1e30f);
        entry::simbody_box_empty_min.set(1e30f), entry::simbody_box_empty_max.set(-1e30f);
        entry::simbody_sweep_proxy_margin.set(0.0f);
        entry::simbody_sweep_offset.set(0.0f);
        entry::sim_cover_box_radius_scale.set(1.0f);
        guest_fill(MESH, 0, simwmesh::size);  // no static world: every sweep runs free
        guest_fill(IB, 0, 0x800);
        using namespace simbody;
        for (u32 i = 0; i < 3; ++i) wrf(IB + rows + VEC * i + 4 * i, 2.0f);  // drifted: rows of length 2
        set(IB, shape, IB_SHAPE), set(IB, world_points_b, IB_WORLD);
        set(IB_SHAPE, simshape::points, IB_POINTS);
        set(IB_SHAPE, simshape::extent_x, 1.0f), set(IB_SHAPE, simshape::extent_y, 0.5f), set(IB_SHAPE, simshape::extent_z, 2.0f);
        set(IB_POINTS, simpoints::count, 1u), set(IB_POINTS, simpoints::points, IB_LOCAL);
        vec_put(IB_LOCAL, {1, 0, 0});
        vec_put(IB + origin, {5, 0, 0});
        vec_put(IB + centre, {5, 1, 0});
        set(IB, linear_retention, 1.0f), set(IB, angular_retention, 1.0f);
        vec_put(entry::sim_world_gravity, {0, -1, 0});
    }
    void velocity(Vec3 v) { vec_put(IB + simbody::step_velocity, v); }
    void run() { gcall<entry::simbody_integrate>(ctx, IB); }
    bool flag(simbody::FlagBit b) { return simbody::has(IB, b); }
};

TEST_F(SimIntegrate, MoveSweepAndFrame) {
    using namespace simbody;
    struct Case {
        const char* what;
        Vec3 v;
        bool swept;  // the proxy was refreshed around the swept box
    };
    const Case cases[] = {
        {"at rest", {0, 0, 0}, false},
        {"a speed equal to the thinnest half extent", {0, 0.5f, 0}, false},
        {"faster: swept, nothing met, the default share", {3, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SetUp();
        velocity(c.v);
        run();
        EXPECT_EQ(vec_at(IB + prev_centre).x, 5.0f) << c.what;
        EXPECT_EQ(vec_at(IB + centre).x, 5.0f + c.v.x) << c.what;
        EXPECT_EQ(vec_at(IB + centre).y, 1.0f + c.v.y) << c.what;
        EXPECT_FALSE(flag(TOUCHED)) << c.what;
        EXPECT_EQ(rdf(IB + proxy) != 0.0f, c.swept) << c.what;
        // The frame comes back orthonormal and right-handed.
        EXPECT_FLOAT_EQ(rdf(IB + rows), 1.0f) << c.what;
        EXPECT_FLOAT_EQ(rdf(IB + rows + VEC + 4), 1.0f) << c.what;
        EXPECT_FLOAT_EQ(rdf(IB + rows + 2 * VEC + 8), 1.0f) << c.what;
        EXPECT_EQ(vec_at(IB_WORLD).x, 7.0f) << c.what << ": world corner from the rows before the turn";
        EXPECT_TRUE(flag(POINTS_CURRENT)) << c.what;
    }
}

TEST_F(SimIntegrate, ContactsSupportAndKinematicBodies) {
    using namespace simbody;
    // The kept contacts respond for real, without bounce: a unit mass, no turning, full
    // restitution (which the response must not use).
    auto prepare = [&](Vec3 v, std::vector<std::pair<Vec3, Vec3>> records) {  // normal, point
        SetUp();
        entry::simbody_solve_one.set(1.0f), entry::simbody_solve_bounce_max.set(-0.1f);
        entry::simbody_solve_rest.set(1e-3f), entry::simbody_solve_spin_damp.set(0.5f);
        set(IB, inv_mass, 1.0f), set(IB, restitution, 1.0f);
        u32 next = 0;
        for (size_t i = records.size(); i-- > 0;) {
            const u32 c = IB_CONTACTS + simcontact::size * (u32)i;
            guest_fill(c, 0, simcontact::size);
            set(c, simcontact::next, next), set(c, simcontact::count, 1u);
            vec_put(c + simcontact::normal, records[i].first), vec_put(c + simcontact::points, records[i].second);
            next = c;
        }
        set(IB, contacts, next);
        velocity(v);
    };
    // A floor below the body and a ceiling above it; moving up, the second record stops it.
    prepare({0, 0.25f, 0}, {{{0, 1, 0}, {5, 0.5f, 0}}, {{0, -1, 0}, {5, 1.5f, 0}}});
    run();
    EXPECT_FALSE(flag(SUPPORTED)) << "moving away from the floor";
    EXPECT_EQ(vec_at(IB + step_velocity).y, 0.0f) << "the ceiling, second in the list, responded without bounce";
    EXPECT_EQ(vec_at(IB + centre).y, 1.0f);
    // Moving down onto the floor alone: a support, and stopped.
    prepare({0, -0.25f, 0}, {{{0, 1, 0}, {5, 0.5f, 0}}});
    run();
    EXPECT_TRUE(flag(SUPPORTED));
    EXPECT_TRUE(flag(SUPPORTED_BY_SURFACE));
    EXPECT_EQ(vec_at(IB + step_velocity).y, 0.0f);
    EXPECT_EQ(vec_at(IB + centre).y, 1.0f);

    // A kinematic body: corners, the bit and the box, nothing else.
    prepare({3, 0, 0}, {{{0, 1, 0}, {5, 0.5f, 0}}});
    set(IB, flags, bit(KINEMATIC));
    run();
    EXPECT_EQ(vec_at(IB + centre).x, 5.0f);
    EXPECT_EQ(rdf(IB + rows), 2.0f) << "the rows are not touched";
    EXPECT_EQ(vec_at(IB_WORLD).x, 7.0f);
    EXPECT_TRUE(flag(POINTS_CURRENT));
    EXPECT_EQ(vec_at(IB + step_velocity).x, 3.0f) << "no response";
}

}  // namespace sim_sweep_unit_test

// ---- The swept box against a fixed box -----------------------------------------------------------
namespace sim_sweep_unit_test {
constexpr u32 BA = 0x09300000u, BB = BA + 0x100, BV = BA + 0x200, BTIME = BA + 0x210, BNORMAL = BA + 0x220;

struct Box {
    Vec3 half, centre, axes[3];
};

class SimBoxSweep : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        entry::sim_box_sweep_first_start.set(0.0f);
        entry::sim_box_sweep_unit.set(1.0f);
        entry::sim_box_sweep_min_axis_sq.set(1e-6f);
        entry::sim_box_sweep_min_speed.set(1e-6f);
    }
    static void put_box(u32 at, const Box& b) {
        vec_put(at + simobb::half, b.half), vec_put(at + simobb::centre, b.centre);
        for (u32 i = 0; i < 3; ++i) vec_put(at + simobb::axes + VEC * i, b.axes[i]);
    }
    u32 sweep(const Box& a, const Box& b, Vec3 v, float stored, u32 overlap_is_none) {
        put_box(BA, a), put_box(BB, b), vec_put(BV, v);
        wrf(BTIME, stored);
        guest_fill(BNORMAL, 0xEE, 16);
        return gcall<entry::sim_sweep_box_box>(ctx, BA, BB, BV, BTIME, BNORMAL, overlap_is_none);
    }
};

Box cube(Vec3 at) { return Box{{0.5f, 0.5f, 0.5f}, at, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

TEST_F(SimBoxSweep, ContactTimesNormalsAndOverlaps) {
    const float r = std::sqrt(0.5f);
    const Box turned{{0.5f, 0.5f, 0.5f}, {0, 0, 0}, {{r, r, 0}, {-r, r, 0}, {0, 0, 1}}};  // z axes parallel
    struct Case {
        const char* what;
        Box a, b;
        Vec3 v;
        float stored;
        u32 overlap_is_none, hit;
        float time;
        Vec3 normal;
    };
    const Case cases[] = {
        {"head on: the first face axis keeps a tie", cube({-3, 0, 0}), cube({0, 0, 0}), {4, 0, 0}, 9, 0, 1, 0.5f, {-1, 0, 0}},
        {"not earlier than the stored time", cube({-3, 0, 0}), cube({0, 0, 0}), {4, 0, 0}, 0.5f, 0, 0, 0.5f, {}},
        {"falls short", cube({-3, 0, 0}), cube({0, 0, 0}), {1, 0, 0}, 9, 0, 0, 9, {}},
        {"passes beside", cube({-3, 2, 0}), cube({0, 0, 0}), {6, 0, 0}, 9, 0, 0, 9, {}},
        {"moving away", cube({-3, 0, 0}), cube({0, 0, 0}), {-4, 0, 0}, 9, 0, 0, 9, {}},
        {"from above at a slant", cube({-1, 3, 0}), cube({0, 0, 0}), {1, -4, 0}, 9, 0, 1, 0.5f, {0, 1, 0}},
        {"onto a turned box's edge", cube({-3, 0, 0}), turned, {4, 0, 0}, 9, 0, 1, (2.5f - r) / 4.0f, {-1, 0, 0}},
        {"overlapping: back along the motion", cube({-0.5f, 0, 0}), cube({0, 0, 0}), {0, 2, 0}, 0.25f, 0, 1, 0, {0, -1, 0}},
        {"overlapping, switch set", cube({-0.5f, 0, 0}), cube({0, 0, 0}), {0, 2, 0}, 9, 1, 0, 9, {}},
        {"only the switch's low byte counts", cube({-0.5f, 0, 0}), cube({0, 0, 0}), {0, 2, 0}, 9, 0x100, 1, 0, {0, -1, 0}},
        {"overlapping without motion: no contact", cube({-0.5f, 0, 0}), cube({0, 0, 0}), {0, 0, 0}, 9, 0, 0, 9, {}},
    };
    for (const Case& c : cases) {
        log_capture_start();
        EXPECT_EQ(sweep(c.a, c.b, c.v, c.stored, c.overlap_is_none), c.hit) << c.what;
        EXPECT_NEAR(rdf(BTIME), c.time, 1e-6) << c.what;
        if (c.hit) {
            EXPECT_NEAR(vec_at(BNORMAL).x, c.normal.x, 1e-6) << c.what;
            EXPECT_NEAR(vec_at(BNORMAL).y, c.normal.y, 1e-6) << c.what;
            EXPECT_NEAR(vec_at(BNORMAL).z, c.normal.z, 1e-6) << c.what;
        } else {
            EXPECT_EQ(rd32(BNORMAL), 0xEEEEEEEEu) << c.what << ": the normal is written only with a contact";
        }
        const bool still = c.v.x == 0 && c.v.y == 0 && c.v.z == 0;
        EXPECT_EQ(log_contains("zero move"), still) << c.what;
    }
}

// Double-precision reference by fine sampling of the motion: the boxes overlap at t when no
// axis of the fifteen separates them. One pass gives the first sampled time of overlap in
// [0, 1] (or -1) for the boxes as they are, slightly shrunk and slightly grown.
struct Sampled {
    double exact, shrunk, grown;
};
Sampled first_overlap(const Box& a, const Box& b, Vec3 v) {
    constexpr int STEPS = 1000;
    auto d3 = [](Vec3 x, Vec3 y) { return (double)x.x * y.x + (double)x.y * y.y + (double)x.z * y.z; };
    // Per usable axis: the unit direction, the two boxes' reach along it.
    struct Axis {
        Vec3 l;
        double n, reach;
    };
    std::array<Axis, 15> axes;
    u32 count = 0;
    auto add = [&](Vec3 l) {
        const double n = std::sqrt(d3(l, l));
        if (n < 1e-3) return;
        double r = 0;
        for (u32 k = 0; k < 3; ++k)
            r += std::fabs(d3(l, a.axes[k])) * (&a.half.x)[k] + std::fabs(d3(l, b.axes[k])) * (&b.half.x)[k];
        axes[count++] = {l, n, r};
    };
    for (u32 i = 0; i < 3; ++i) {
        add(a.axes[i]), add(b.axes[i]);
        for (u32 j = 0; j < 3; ++j) add(cross3(a.axes[i], b.axes[j]));
    }
    Sampled out{-1, -1, -1};
    for (int i = 0; i <= STEPS && out.shrunk < 0; ++i) {
        const double t = (double)i / STEPS;
        // The largest ratio of centre distance to reach over the axes: <= 1 means overlap.
        double worst = 0;
        for (u32 k = 0; k < count; ++k) {
            const Axis& x = axes[k];
            const double gap = std::fabs(d3(x.l, a.centre - b.centre) + t * d3(x.l, v));
            worst = std::max(worst, gap / x.reach);
        }
        if (out.grown < 0 && worst <= 1.001) out.grown = t;
        if (out.exact < 0 && worst <= 1.0) out.exact = t;
        if (worst <= 0.999) out.shrunk = t;
    }
    return out;
}

TEST_F(SimBoxSweep, MatchesFineSamplingOfTheMotion) {
    u32 seed = 11;
    auto u = [&] { return (float)((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f * 2.0f - 1.0f; };
    auto frame = [&](Vec3* axes) {
        // A random rotation from a normalised quaternion.
        float q[4] = {u(), u(), u(), u()};
        const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float& x : q) x /= n;
        const float w = q[0], x = q[1], y = q[2], z = q[3];
        axes[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
        axes[1] = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
        axes[2] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
    };
    int hits = 0, misses = 0, overlaps = 0;
    for (int i = 0; i < 200; ++i) {
        Box a, b;
        a.half = {0.3f + 0.5f * (u() + 1), 0.3f + 0.5f * (u() + 1), 0.3f + 0.5f * (u() + 1)};
        b.half = {0.3f + 0.5f * (u() + 1), 0.3f + 0.5f * (u() + 1), 0.3f + 0.5f * (u() + 1)};
        frame(a.axes), frame(b.axes);
        b.centre = {u(), u(), u()};
        a.centre = Vec3{u(), u(), u()} * 5.0f;
        // Aimed near B, overshooting or falling short.
        const Vec3 v = (b.centre + Vec3{u(), u(), u()} - a.centre) * (0.5f + (u() + 1));
        const Sampled ref = first_overlap(a, b, v);
        const double want = ref.exact;
        if ((ref.shrunk < 0) != (ref.grown < 0)) continue;  // grazing
        const u32 hit = sweep(a, b, v, 2.0f, 0);
        ASSERT_EQ(hit, want >= 0 ? 1u : 0u) << i;
        if (!hit) {
            ++misses;
            continue;
        }
        const float t = rdf(BTIME);
        const Vec3 n = vec_at(BNORMAL);
        EXPECT_NEAR(dot3(n, n), 1.0f, 1e-4) << i;
        if (want == 0) {
            ++overlaps;
            EXPECT_EQ(t, 0.0f) << i;
            const Vec3 back = v * (-1.0f / std::sqrt(dot3(v, v)));
            EXPECT_NEAR(dot3(n, back), 1.0f, 1e-5) << i;
            continue;
        }
        ++hits;
        EXPECT_LE(t, want + 1e-4) << i;
        EXPECT_GE(t, want - 1.0 / 1000 - 1e-4) << i;
        // At the contact the normal separates the two, A on its positive side, touching.
        const Vec3 gap = a.centre + v * t - b.centre;
        double ra = 0, rb = 0;
        for (u32 k = 0; k < 3; ++k) {
            ra += std::fabs(dot3(n, a.axes[k])) * (&a.half.x)[k];
            rb += std::fabs(dot3(n, b.axes[k])) * (&b.half.x)[k];
        }
        EXPECT_NEAR(dot3(n, gap), ra + rb, 2e-3) << i;
    }
    // The random set reaches all three outcomes.
    EXPECT_GT(hits, 0);
    EXPECT_GT(misses, 0);
    EXPECT_GT(overlaps, 0);
}
}  // namespace sim_sweep_unit_test
