// Closest points, projection onto a face, clipping by planes and faces, and the contact point
// pairs of two boxes, on plain guest memory. Clipping is checked against a double-precision
// Sutherland-Hodgman clip written here.
#include <gtest/gtest.h>
#include <vector>
#include "game/math/entries.h"
#include "tests/simulation/sim_narrow_fixture.h"

namespace sim_contact_kernels_unit_test {
using namespace sim_narrow_fixture;
constexpr u32 A = WORK, B = WORK + 0x100, OUT = WORK + 0x200, OUT2 = WORK + 0x400, N = WORK + 0x600;
constexpr float EPS = 1e-4f;

// The plane kernels' contract in double: points with n·p + d >= 0 are kept, edges crossing the
// plane give their crossing point.
std::vector<D3> clip_ref(const std::vector<D3>& in, D3 n, double d) {
    std::vector<D3> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const D3 p = in[i == 0 ? in.size() - 1 : i - 1], q = in[i];
        const double dp = dot(n, p) + d, dq = dot(n, q) + d;
        if ((dp < 0) != (dq < 0)) out.push_back(p + (q - p) * (dp / (dp - dq)));
        if (dq >= 0) out.push_back(q);
    }
    return out;
}

class SimContactKernels : public SimNarrowFixture {
protected:
    void put_points(u32 at, const std::vector<D3>& pts) {
        for (size_t i = 0; i < pts.size(); ++i) vec(at + 16 * (u32)i, pts[i], (float)i + 0.5f);
    }
    void expect_points(u32 at, const std::vector<D3>& want, const char* what) {
        for (size_t i = 0; i < want.size(); ++i) {
            const D3 got = get_vec(at + 16 * (u32)i);
            EXPECT_NEAR(got.x, want[i].x, EPS) << what << " point " << i;
            EXPECT_NEAR(got.y, want[i].y, EPS) << what << " point " << i;
            EXPECT_NEAR(got.z, want[i].z, EPS) << what << " point " << i;
        }
    }
    // A square of half size h about the z axis in the plane z, turned by `turn` radians.
    std::vector<D3> square(double h, double z, double turn) {
        std::vector<D3> s;
        for (int i = 0; i < 4; ++i) {
            const double a = turn + 1.5707963267948966 * i;
            s.push_back(D3{h * std::cos(a) * 1.4142135623730951, h * std::sin(a) * 1.4142135623730951, z});
        }
        return s;
    }
};

TEST_F(SimContactKernels, ClosestPointOnSegmentClampsToTheEnds) {
    struct Case {
        D3 p, e0, e1, want;
    } cases[] = {
        {{5, 1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 0, 0}},    // beyond the end
        {{-3, 1, 0}, {0, 0, 0}, {2, 0, 0}, {0, 0, 0}},   // before the start
        {{0.5, 7, 0}, {0, 0, 0}, {2, 0, 0}, {0.5, 0, 0}},
        {{1, 1, 1}, {3, 3, 3}, {3, 3, 3}, {3, 3, 3}},    // a point of a segment: its start, whole
    };
    for (const Case& c : cases) {
        vec(A, c.p);
        vec(B, c.e0, 9.0f);
        vec(B + 16, c.e1);
        gcall<entry::sim_closest_point_on_segment>(ctx, A, B, OUT);
        expect_points(OUT, {c.want}, "closest");
    }
    EXPECT_EQ(rdf(OUT + 12), 9.0f) << "the zero-length segment's start is copied with its fourth word";
}

TEST_F(SimContactKernels, SegmentPairsGiveCrossingsAndParallelOnesTakeTheUnit) {
    struct Case {
        D3 p0, p1, q0, q1, want_p, want_q;
    } cases[] = {
        {{-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, 1, 1}, {0, 0, 0}, {0, 0, 1}},          // crossing
        {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}, {2, 0, 0}, {2, 1, 0}},            // parallel: u = 1
        {{0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {3, 1, 0}, {1, 0, 0}, {3, 0, 0}},           // clamped
    };
    for (const Case& c : cases) {
        vec(A, c.p0), vec(A + 16, c.p1), vec(B, c.q0), vec(B + 16, c.q1);
        gcall<entry::sim_segment_closest_points>(ctx, A, B, OUT, OUT2);
        expect_points(OUT, {c.want_p}, "first");
        expect_points(OUT2, {c.want_q}, "second");
    }
}

TEST_F(SimContactKernels, ProjectionOntoAFacePlane) {
    struct Case {
        D3 p, f0, f1, f2, want;
    } cases[] = {
        {{1, 2, 5}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 2, 1}},
        {{1, 2, 5}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 2, 1}},   // other winding, same answer
        {{0.3, 0.2, 1}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0.3, 0.2, 1}},  // on the plane
        {{4, 5, 6}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {4, 5, 6}},   // no plane: unchanged
    };
    for (const Case& c : cases) {
        vec(A, c.p, 3.0f);
        vec(B, c.f0), vec(B + 16, c.f1), vec(B + 32, c.f2);
        gcall<entry::sim_project_point_to_face>(ctx, A, B, OUT);
        expect_points(OUT, {c.want}, "projection");
    }
    EXPECT_EQ(rdf(OUT + 12), 3.0f) << "a collinear face leaves the whole point as it was";
}

// Random convex polygons against random planes, and the stated cases, against the reference.
TEST_F(SimContactKernels, PlaneClipMatchesSutherlandHodgman) {
    Lcg g{7};
    for (int round = 0; round < 60; ++round) {
        std::vector<D3> poly;
        const int n = 3 + (int)(g.next() * 6);
        const double r = g.in(0.5, 2), a0 = g.in(0, 6.28);
        for (int i = 0; i < n; ++i) {
            const double a = a0 + 6.283185307 * i / n;
            poly.push_back(D3{r * std::cos(a), r * std::sin(a), 0.0});
        }
        const D3 nrm{g.in(-2, 2), g.in(-2, 2), g.in(-1, 1)};
        const double d = g.in(-1.5, 1.5);
        put_points(A, poly);
        vec(N, nrm);
        const std::vector<D3> want = clip_ref(poly, nrm, (float)d);
        const u32 got = gcall<entry::sim_clip_polygon_plane>(ctx, A, (u32)n, OUT, N, (float)d);
        ASSERT_EQ(got, (u32)want.size()) << "round " << round;
        expect_points(OUT, want, "plane clip");
    }
    // Wholly inside: the same points, kept whole (fourth word included), in the same order.
    put_points(A, square(1, 0, 0));
    vec(N, 1, 0, 0);
    EXPECT_EQ(gcall<entry::sim_clip_polygon_plane>(ctx, A, 4u, OUT, N, 5.0f), 4u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(OUT + 16 * i + 12), rd32(A + 16 * i + 12));
    EXPECT_EQ(gcall<entry::sim_clip_polygon_plane>(ctx, A, 4u, OUT, N, -5.0f), 0u) << "wholly outside";
    EXPECT_EQ(gcall<entry::sim_clip_polygon_plane>(ctx, A, 0u, OUT, N, 5.0f), 0u) << "no points";
    // A point exactly on the plane is inside: the corner at x = 1 is kept, and both edges that
    // leave it cross the plane right there.
    put_points(A, {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}});
    EXPECT_EQ(gcall<entry::sim_clip_polygon_plane>(ctx, A, 4u, OUT, N, -1.0f), 3u);
    expect_points(OUT, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, "touching corner");
    EXPECT_EQ(rd32(OUT + 16 + 12), rd32(A + 12)) << "the second point is the kept corner itself";
}

// Eight points alternating across the plane make twelve: only ten are written, and a face
// clip that meets such a stage ends with 0.
TEST_F(SimContactKernels, ClipStagesThatGrowPastTheScratchAreCut) {
    std::vector<D3> zigzag;
    for (int i = 0; i < 8; ++i) zigzag.push_back(D3{i % 2 ? -1.0 : 1.0, (double)i, 0});
    put_points(A, zigzag);
    vec(N, 1, 0, 0);
    for (u32 i = 0; i < 4; ++i) put_word(OUT + 160 + 4 * i, 0xABABABABu);
    EXPECT_EQ(gcall<entry::sim_clip_polygon_plane>(ctx, A, 8u, OUT, N, 0.0f), 12u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(OUT + 160 + 4 * i), 0xABABABABu) << "nothing past ten points";
    // The face: x in [0, 10], y in [-1, 10] at z = 0.
    put_points(B, {{0, -1, 0}, {10, -1, 0}, {10, 10, 0}, {0, 10, 0}});
    for (u32 i = 0; i < 4; ++i) put_word(OUT + 128 + 4 * i, 0xCDCDCDCDu);
    EXPECT_EQ(gcall<entry::sim_clip_polygon_face>(ctx, B, 4u, A, 8u, OUT), 0u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(OUT + 128 + 4 * i), 0xCDCDCDCDu) << "out keeps at most 8 points";
    // A polygon of more points than a stage may keep is refused before anything is copied.
    std::vector<D3> nine;
    for (int i = 0; i < 9; ++i) nine.push_back(D3{1 + 0.5 * std::cos(0.7 * i), 1 + 0.5 * std::sin(0.7 * i), 0});
    put_points(A, nine);
    EXPECT_EQ(gcall<entry::sim_clip_polygon_face>(ctx, B, 4u, A, 9u, OUT), 0u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(OUT + 128 + 4 * i), 0xCDCDCDCDu) << "nothing copied";
}

TEST_F(SimContactKernels, FaceClipsMatchTheReference) {
    const double root2 = 1.4142135623730951;
    std::vector<D3> octagon;  // the unit square against its copy turned 45 degrees
    for (int i = 0; i < 8; ++i) {
        const double a = 0.39269908169872414 + 0.7853981633974483 * i;
        octagon.push_back(D3{std::cos(a), std::sin(a), 0.0} * (1.0 / std::cos(0.39269908169872414)));
    }
    put_points(A, square(1, 0, 0.7853981633974483));  // the clipping face: corners on the axes
    put_points(B, square(1.0 / root2 * root2, 0.5, 0));
    const u32 n = gcall<entry::sim_clip_polygon_face>(ctx, A, 4u, B, 4u, OUT);
    EXPECT_EQ(n, 8u) << "a square clipped by an equal square turned 45 degrees";
    for (u32 i = 0; i < n; ++i) {
        const D3 p = get_vec(OUT + 16 * i);
        EXPECT_NEAR(std::abs(p.x) + std::abs(p.y), root2, 1e-4) << "on the turned square's edge";
        EXPECT_LE(std::max(std::abs(p.x), std::abs(p.y)), 1.0 + 1e-5) << "inside the square";
        EXPECT_NEAR(p.z, 0.5, 1e-6) << "the clipped points stay on their own plane";
    }
    // A polygon inside the face's prism comes back as it was: same points, same order, whole.
    put_points(B, {{0.2, 0.1, 3}, {0.5, 0.2, 2}, {0.1, 0.6, 1}});
    ASSERT_EQ(gcall<entry::sim_clip_polygon_face>(ctx, A, 4u, B, 3u, OUT), 3u);
    for (u32 i = 0; i < 4 * 3; ++i) EXPECT_EQ(rd32(OUT + 4 * i), rd32(B + 4 * i)) << "word " << i;
    // Random convex polygons on tilted planes against a triangle and a square, plane by plane.
    Lcg g{11};
    const std::vector<std::vector<D3>> faces = {{{0, 0, 0}, {3, 0, 0}, {0, 2, 0}}, square(1.2, 0, 0.3)};
    for (int round = 0; round < 40; ++round) {
        const std::vector<D3>& face = faces[round % 2];
        std::vector<D3> poly;
        const int k = 3 + (int)(g.next() * 5);
        const D3 c{g.in(-1, 1.5), g.in(-1, 1.5), g.in(-1, 1)};
        const double r = g.in(0.3, 1.5), a0 = g.in(0, 6.28), tilt = g.in(-0.5, 0.5);
        for (int i = 0; i < k; ++i) {
            const double a = a0 + 6.283185307 * i / k;
            poly.push_back(c + D3{r * std::cos(a), r * std::sin(a), tilt * r * std::cos(a)});
        }
        std::vector<D3> want = poly;
        D3 mid{0, 0, 0};
        for (const D3& f : face) mid = mid + f * (1.0 / (double)face.size());
        const D3 fn = unit(cross(face[1] - face[0], face[2] - face[0]));
        for (size_t i = 0; i < face.size() && !want.empty(); ++i) {
            const D3 p = face[i == 0 ? face.size() - 1 : i - 1], q = face[i];
            D3 s = unit(cross(q - p, fn));
            double d = -dot(p, s);
            if (dot(s, mid) + d < 0) s = s * -1.0, d = -d;
            want = clip_ref(want, s, d);
        }
        put_points(B, face);
        put_points(OUT2, poly);
        const u32 got = gcall<entry::sim_clip_polygon_face>(ctx, B, (u32)face.size(), OUT2, (u32)k, OUT);
        ASSERT_EQ(got, (u32)(want.size() > 8 ? 0 : want.size())) << "round " << round;
        expect_points(OUT, want, "face clip");
    }
}

TEST_F(SimContactKernels, SegmentAndEdgeClipsAgainstFaces) {
    const std::vector<D3> face = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    const std::vector<D3> tri = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    struct Case {
        const std::vector<D3>* face;
        D3 e0, e1;
        u32 want;
        D3 w0, w1;
    } cases[] = {
        {&face, {-1, 1, 1}, {3, 1, 1}, 2, {0, 1, 1}, {2, 1, 1}},   // across, first end first
        {&face, {3, 1, 1}, {-1, 1, 1}, 2, {2, 1, 1}, {0, 1, 1}},
        {&face, {0.5, 0.5, 2}, {1, 1, 2}, 2, {0.5, 0.5, 2}, {1, 1, 2}},  // inside: unchanged
        {&face, {3, -1, 1}, {3, 3, 1}, 0, {}, {}},                 // outside one side plane
        {&tri, {-1, 0.5, 1}, {3, 0.5, 1}, 2, {0, 0.5, 1}, {1.5, 0.5, 1}},  // a triangle's three planes
    };
    for (const Case& c : cases) {
        put_points(B, *c.face);
        vec(A, c.e0), vec(A + 16, c.e1);
        const u32 n = (u32)c.face->size();
        EXPECT_EQ(gcall<entry::sim_clip_segment_face>(ctx, B, n, A, OUT), c.want);
        const u32 r = gcall<entry::sim_contact_edge_face>(ctx, A, B, OUT, OUT2, n);
        ASSERT_EQ(r, c.want);
        if (r == 0) continue;
        expect_points(OUT, {c.w0, c.w1}, "on the edge");
        expect_points(OUT2, {D3{c.w0.x, c.w0.y, 0}, D3{c.w1.x, c.w1.y, 0}}, "on the face");
    }
}

TEST_F(SimContactKernels, FaceContactsNeedThreePoints) {
    put_points(A, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    struct Case {
        std::vector<D3> b;
        u32 want;
    } cases[] = {
        {{{0.5, 0.5, 1}, {1.5, 0.5, 1}, {1.5, 1.5, 1}, {0.5, 1.5, 1}}, 4},
        {{{5, 5, 1}, {6, 5, 1}, {6, 6, 1}, {5, 6, 1}}, 0},            // wholly outside
        {{{2, 0.5, 1}, {3, 0.5, 1}, {3, 1.5, 1}, {2, 1.5, 1}}, 4},   // touching along x = 2: kept there
    };
    for (const Case& c : cases) {
        put_points(B, c.b);
        const u32 r = gcall<entry::sim_contact_face_face>(ctx, A, B, OUT, OUT2, 4u, 4u);
        EXPECT_EQ(r, c.want);
        for (u32 i = 0; i < r; ++i) {
            const D3 on_b = get_vec(OUT2 + 16 * i), on_a = get_vec(OUT + 16 * i);
            EXPECT_NEAR(on_a.x, on_b.x, EPS);
            EXPECT_NEAR(on_a.y, on_b.y, EPS);
            EXPECT_NEAR(on_a.z, 0.0, EPS) << "point " << i << " of A lies on A's plane under B's point";
        }
    }
}

TEST_F(SimContactKernels, SupportFeatureIsTheFaceEdgeOrCornerAgainstTheDirection) {
    const D3 rows[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    box_body(A, B, rows, D3{1, 2, 3}, D3{10, 0, 0}, D3{10, 0, 0});
    const double c = 0.5773502691896258;
    struct Case {
        D3 dir;
        u32 count;
        std::vector<D3> want;
    } cases[] = {
        {{-1, 0, 0}, 4, {{11, 2, 3}, {11, 2, -3}, {11, -2, -3}, {11, -2, 3}}},
        {{0, 0, 1}, 4, {{11, 2, -3}, {9, 2, -3}, {9, -2, -3}, {11, -2, -3}}},
        {{0, -0.7071067811865476, -0.7071067811865476}, 2, {{11, 2, 3}, {9, 2, 3}}},
        {{c, c, c}, 1, {{9, -2, -3}}},
    };
    for (const Case& k : cases) {
        vec(N, k.dir);
        ASSERT_EQ(gcall<entry::sim_box_support_feature>(ctx, A, OUT, N), k.count);
        expect_points(OUT, k.want, "feature");
    }
    set(A, simbody::shape, 0u);
    EXPECT_EQ(gcall<entry::sim_box_support_feature>(ctx, A, OUT, N), 0u);
    EXPECT_TRUE(log_contains("sim_box_support_feature: body")) << "a body without a shape record is logged";
}

TEST_F(SimContactKernels, BoxPairsByFeatureKinds) {
    constexpr u32 BODY_A = WORK + 0x1000, BODY_B = WORK + 0x1200, SHAPE_A = WORK + 0x1400, SHAPE_B = WORK + 0x1440;
    const D3 id[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double h = 0.7071067811865476;
    const D3 turned[3] = {{h, h, 0}, {-h, h, 0}, {0, 0, 1}};  // about z by 45 degrees
    const D3 edge_x[3] = {{1, 0, 0}, {0, h, h}, {0, -h, h}};  // an edge along x faces down
    const D3 edge_y[3] = {{h, 0, h}, {0, 1, 0}, {-h, 0, h}};  // an edge along y faces up
    // Face to face: A (small) rests on B (large); four pairs at A's bottom corners.
    box_body(BODY_A, SHAPE_A, id, D3{1, 1, 1}, D3{0, 0, 1.9}, D3{0, 0, 1.9});
    box_body(BODY_B, SHAPE_B, id, D3{3, 3, 1}, D3{0, 0, 0}, D3{0, 0, 0});
    vec(N, 0, 0, 1);
    ASSERT_EQ(gcall<entry::sim_box_box_contacts>(ctx, OUT, OUT2, BODY_A, BODY_B, N), 4u);
    for (u32 i = 0; i < 4; ++i) {
        const D3 a = get_vec(OUT + 16 * i), b = get_vec(OUT2 + 16 * i);
        EXPECT_NEAR(std::abs(a.x), 1, EPS);
        EXPECT_NEAR(std::abs(a.y), 1, EPS);
        EXPECT_NEAR(a.z, 0.9, EPS) << "on A's bottom face";
        EXPECT_NEAR(b.x, a.x, EPS);
        EXPECT_NEAR(b.y, a.y, EPS);
        EXPECT_NEAR(b.z, 1.0, EPS) << "matched on B's top face";
    }
    // Crossed edges: a single pair, where the two edges come nearest.
    box_body(BODY_A, SHAPE_A, edge_x, D3{1, 1, 1}, D3{0, 0, 2.3}, D3{0, 0, 2.3});
    box_body(BODY_B, SHAPE_B, edge_y, D3{1, 1, 1}, D3{0, 0, 0}, D3{0, 0, 0});
    ASSERT_EQ(gcall<entry::sim_box_box_contacts>(ctx, OUT, OUT2, BODY_A, BODY_B, N), 1u);
    expect_points(OUT, {{0, 0, 2.3 - 2 * h}}, "A's edge");
    expect_points(OUT2, {{0, 0, 2 * h}}, "B's edge");
    // A turned small box on a big one: still four pairs (a face inside the other).
    box_body(BODY_A, SHAPE_A, turned, D3{1, 1, 1}, D3{0, 0, 1.9}, D3{0, 0, 1.9});
    box_body(BODY_B, SHAPE_B, id, D3{3, 3, 1}, D3{0, 0, 0}, D3{0, 0, 0});
    EXPECT_EQ(gcall<entry::sim_box_box_contacts>(ctx, OUT, OUT2, BODY_A, BODY_B, N), 4u);
    // A's edge beside B's face prism: nothing.
    box_body(BODY_A, SHAPE_A, edge_x, D3{1, 1, 1}, D3{0, 5, 2.3}, D3{0, 5, 2.3});
    EXPECT_EQ(gcall<entry::sim_box_box_contacts>(ctx, OUT, OUT2, BODY_A, BODY_B, N), 0u);
}
}  // namespace sim_contact_kernels_unit_test
