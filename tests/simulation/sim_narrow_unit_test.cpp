// The box and sphere narrow phases and the box-triangle axis tests. The contact response, the
// positional push and the contact notice are the real ones: a body's correction is read back as
// the move of its centre of mass, and what the response was handed (its normal, its number of
// points) from the bodies' velocities (tests/simulation/contact_response_probe.h). Random cases are
// checked against double-precision separating-axis tests written here, the swept ones by
// sampling the motion.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "tests/simulation/contact_response_probe.h"
#include "tests/simulation/sim_narrow_fixture.h"

namespace sim_narrow_unit_test {
using namespace sim_narrow_fixture;
constexpr u32 BODY_A = WORK, BODY_B = WORK + 0x200, SHAPE_A = WORK + 0x400, SHAPE_B = WORK + 0x440;
constexpr u32 LINK_ENTRY = WORK + 0x480, BOX = WORK + 0x500, TRI = WORK + 0x580, DISP = WORK + 0x5C0;
constexpr u32 NORMAL = WORK + 0x5D0, SLOT = WORK + 0x5E0, FLAG = WORK + 0x5E4, DEPTH = WORK + 0x5E8;
constexpr u32 CENTRE = WORK + 0x5F0;
const D3 IDENTITY[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// How far the push moved each body's centre of mass in the last box-box call.
struct Moved {
    D3 a{}, b{};
};
Moved moved;
D3 read(u32 a) { return D3{rdf(a), rdf(a + 4), rdf(a + 8)}; }
// A unit vector at right angles to unit `n`.
D3 across(D3 n) {
    const D3 k = std::abs(n.x) < 0.6 ? D3{1, 0, 0} : D3{0, 1, 0};
    return unit(cross(n, k));
}

// Separating-axis overlap of two oriented boxes in double: the least overlap over the usable
// axes (negative when some axis separates them).
struct Obb {
    D3 c, r[3];
    double h[3];
};
double box_overlap(const Obb& a, const Obb& b, D3* axis_out = nullptr) {
    D3 axes[15];
    u32 n = 0;
    for (u32 i = 0; i < 3; ++i) {
        axes[n++] = a.r[i];
        axes[n++] = b.r[i];
        for (u32 j = 0; j < 3; ++j) axes[n++] = cross(a.r[i], b.r[j]);
    }
    double least = 1e300;
    for (const D3& l0 : axes) {
        if (dot(l0, l0) < 1e-6) continue;
        const D3 l = unit(l0);
        double ra = 0, rb = 0;
        for (u32 i = 0; i < 3; ++i) {
            ra += a.h[i] * std::abs(dot(a.r[i], l));
            rb += b.h[i] * std::abs(dot(b.r[i], l));
        }
        const double o = ra + rb - std::abs(dot(a.c - b.c, l));
        if (o < least) {
            least = o;
            if (axis_out) *axis_out = l;
        }
    }
    return least;
}

// The same for a box against a triangle (13 axes).
double tri_overlap(const Obb& a, const D3 t[3]) {
    const D3 e[3] = {t[1] - t[0], t[2] - t[1], t[0] - t[2]};
    D3 axes[13] = {a.r[0], a.r[1], a.r[2], cross(e[0], t[2] - t[0])};
    u32 n = 4;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) axes[n++] = cross(a.r[i], e[j]);
    double least = 1e300;
    for (const D3& l0 : axes) {
        if (dot(l0, l0) < 1e-9) continue;
        const D3 l = unit(l0);
        double r = 0;
        for (u32 i = 0; i < 3; ++i) r += a.h[i] * std::abs(dot(a.r[i], l));
        const double p[3] = {dot(t[0], l), dot(t[1], l), dot(t[2], l)};
        const double mn = std::min({p[0], p[1], p[2]}), mx = std::max({p[0], p[1], p[2]});
        const double c = dot(a.c, l);
        least = std::min(least, std::min(c + r - mn, mx - (c - r)));
    }
    return least;
}

class SimNarrow : public SimNarrowFixture {
protected:
    void SetUp() override {
        SimNarrowFixture::SetUp();
        moved = Moved{};
        contact_probe::constants();
        // The push moves the centre of mass by the whole correction and turns nothing.
        entry::simbody_push_linear.set(1.0f);
        entry::simbody_push_torque.set(0.0f);
        entry::simbody_push_gain.set(1.0f);
    }
    Obb body_box(const D3 rows[3], D3 half, D3 c) {
        Obb o{c, {rows[0], rows[1], rows[2]}, {half.x, half.y, half.z}};
        return o;
    }
    void put_box(const Obb& o) {
        vec(BOX + simobb::half, o.h[0], o.h[1], o.h[2]);
        vec(BOX + simobb::centre, o.c);
        for (u32 i = 0; i < 3; ++i) vec(BOX + simobb::axes + 16 * i, o.r[i]);
    }
    void put_tri(const D3 t[3]) {
        for (u32 i = 0; i < 3; ++i) vec(TRI + 16 * i, t[i]);
    }
    float sweep(i32 start, bool one_sided) {
        put_word(SLOT, (u32)start);
        return gcall_f<entry::sim_box_tri_sweep>(ctx, BOX, DISP, TRI, NORMAL, SLOT, FLAG, one_sided ? 1u : 0u);
    }
    u32 box_box(float share = 1.0f) {
        const D3 a = get_vec(BODY_A + simbody::centre), b = get_vec(BODY_B + simbody::centre);
        const u32 r = gcall<entry::sim_narrow_box_box>(ctx, link(LINK_ENTRY, BODY_A, BODY_B, share));
        moved.a = get_vec(BODY_A + simbody::centre) - a;
        moved.b = get_vec(BODY_B + simbody::centre) - b;
        return r;
    }
    D3 correction_of(u32 body) { return body == BODY_A ? moved.a : moved.b; }
    bool corrected(u32 body) {
        const D3 m = correction_of(body);
        return m.x != 0 || m.y != 0 || m.z != 0;
    }
    u32 moved_bodies() { return (corrected(BODY_A) ? 1u : 0u) + (corrected(BODY_B) ? 1u : 0u); }
};

// ---- Box against box ------------------------------------------------------------------------------

// Boxes that do not move: touching iff the reference finds no separating axis; the push-out is
// the least overlap (plus the slop), shared by the inverse masses, along an axis whose overlap
// is that least one.
TEST_F(SimNarrow, RestingBoxesMatchTheStaticAxisTest) {
    put_float(entry::sim_boxbox_push_fraction.addr, 100.0f);  // the bound stays out of the way
    Lcg g{3};
    for (int round = 0; round < 80; ++round) {
        Obb a, b;
        random_rows(g, a.r);
        random_rows(g, b.r);
        for (u32 i = 0; i < 3; ++i) a.h[i] = g.in(0.3, 1.5), b.h[i] = g.in(0.3, 1.5);
        a.c = D3{g.in(-2, 2), g.in(-2, 2), g.in(-2, 2)};
        b.c = D3{0, 0, 0};
        const double want = box_overlap(a, b);
        if (std::abs(want) < 1e-3) continue;  // grazing: float rounding may go either way
        const auto place = [&](D3 closing) {
            box_body(BODY_A, SHAPE_A, a.r, D3{a.h[0], a.h[1], a.h[2]}, a.c, a.c);
            box_body(BODY_B, SHAPE_B, b.r, D3{b.h[0], b.h[1], b.h[2]}, b.c, b.c);
            contact_probe::arm_pair(BODY_A, BODY_B, closing);
        };
        // First A closes on B along the line of their centres; the push shows the normal.
        const D3 towards = unit(b.c - a.c) + across(unit(b.c - a.c));
        place(towards);
        const u32 r = box_box();
        if (want < 0) {
            EXPECT_EQ(r, 0u) << "round " << round << ": apart";
            const contact_probe::Seen s = contact_probe::seen(BODY_A, BODY_B, towards);
            EXPECT_FALSE(s.resolved || s.notified) << "round " << round;
            EXPECT_EQ(moved_bodies(), 0u);
            continue;
        }
        ASSERT_EQ(r, 1u) << "round " << round << ": overlap " << want;
        const D3 ca = correction_of(BODY_A), cb = correction_of(BODY_B);
        const D3 n = unit(ca);  // the push moves A along the normal
        EXPECT_GT(dot(n, a.c - b.c), -1e-6) << "the normal points from B toward A";
        EXPECT_NEAR(std::sqrt(dot(ca, ca)), want, 1e-4) << "round " << round;
        EXPECT_NEAR(dot(cb, n), -want, 1e-4);
        EXPECT_NEAR(dot(cb, cb), want * want, 1e-4) << "B is pushed back along the same line";
        // The overlap along the chosen normal is the least one.
        double ra = 0, rb = 0;
        for (u32 i = 0; i < 3; ++i) ra += a.h[i] * std::abs(dot(a.r[i], n)), rb += b.h[i] * std::abs(dot(b.r[i], n));
        EXPECT_NEAR(ra + rb - std::abs(dot(a.c - b.c, n)), want, 1e-4);
        // Again, A closing on B against that normal and sliding across it: the response was
        // handed the same normal and one to eight points, and the notice was given.
        const D3 closing = n * -1.0 + across(n);
        place(closing);
        ASSERT_EQ(box_box(), 1u) << "round " << round;
        const contact_probe::Seen s = contact_probe::seen(BODY_A, BODY_B, closing);
        ASSERT_TRUE(s.resolved) << "round " << round;
        EXPECT_NEAR(s.normal.x, n.x, 1e-4) << "round " << round;
        EXPECT_NEAR(s.normal.y, n.y, 1e-4) << "round " << round;
        EXPECT_NEAR(s.normal.z, n.z, 1e-4) << "round " << round;
        EXPECT_NEAR(s.points, std::round(s.points), 1e-3) << "round " << round;
        EXPECT_GE(std::round(s.points), 1.0);
        EXPECT_LE(std::round(s.points), 8.0);
        EXPECT_TRUE(s.notified);
        if (std::abs(std::abs(n.y) - contact_probe::SUPPORT) > 1e-4) {
            EXPECT_EQ(s.a_supported, n.y < -contact_probe::SUPPORT) << "round " << round;
            EXPECT_EQ(s.b_supported, n.y > contact_probe::SUPPORT) << "round " << round;
        }
    }
}

// A moves into a static B: the time of impact, read back from A's set-back, is where sampling
// the motion first finds the boxes overlapping; B is never corrected.
TEST_F(SimNarrow, SweptBoxesMatchSampledFirstContact) {
    Lcg g{5};
    const u32 still = simbody::bit(simbody::STATIC);
    for (int round = 0; round < 40; ++round) {
        Obb a, b;
        random_rows(g, a.r);
        random_rows(g, b.r);
        for (u32 i = 0; i < 3; ++i) a.h[i] = g.in(0.3, 1.0), b.h[i] = g.in(0.5, 1.2);
        b.c = D3{0, 0, 0};
        const D3 end{g.in(-0.2, 0.2), g.in(-0.2, 0.2), g.in(-0.2, 0.2)};
        const D3 dir = unit(D3{g.in(-1, 1), g.in(-1, 1), g.in(-1, 1)});
        const D3 start = end + dir * g.in(4, 6);
        double first = -1;
        for (int k = 0; k <= 4000 && first < 0; ++k) {
            a.c = start + (end - start) * (k / 4000.0);
            if (box_overlap(a, b) >= 0) first = k / 4000.0;
        }
        ASSERT_GT(first, 0.0);
        box_body(BODY_A, SHAPE_A, a.r, D3{a.h[0], a.h[1], a.h[2]}, start, end);
        box_body(BODY_B, SHAPE_B, b.r, D3{b.h[0], b.h[1], b.h[2]}, b.c, b.c, still);
        ASSERT_EQ(box_box(), 1u) << "round " << round;
        const D3 da = end - start, ca = correction_of(BODY_A);
        EXPECT_NEAR(std::sqrt(dot(ca, ca) / dot(da, da)), 1.0 - first, 5e-4) << "round " << round;
        EXPECT_LT(dot(ca, da), 0.0) << "set back along its own motion";
        EXPECT_FALSE(corrected(BODY_B)) << "a static body is not corrected";
        EXPECT_TRUE(contact_probe::seen(BODY_A, BODY_B, D3{0, 0, 0}).notified);
    }
}

TEST_F(SimNarrow, BoxWorkedCases) {
    const u32 still = simbody::bit(simbody::STATIC), solver = simbody::bit(simbody::MOTION_1);
    const D3 unit_half{1, 1, 1}, o{0, 0, 0};
    struct Case {
        const char* what;
        D3 a_prev, a_now;
        u32 a_flags, b_flags;
        u32 result;
        D3 normal, corr_a, corr_b;  // checked when touching; corr_b unchecked when B is not corrected
    } cases[] = {
        {"resting on z", {0, 0, 1.8}, {0, 0, 1.8}, 0, 0, 1, {0, 0, 1}, {0, 0, 0.1f + 0.5e-6f}, {0, 0, -(0.1f + 0.5e-6f)}},
        // Equal depths along y and z: A's x row crossed with B's y row (index 1) is the z axis and
        // comes before every other axis of that depth.
        {"equal depths: the lowest index wins", {0, 1.8, 1.8}, {0, 1.8, 1.8}, 0, 0, 1, {0, 0, 1},
         {0, 0, 0.1f + 0.5e-6f}, {0, 0, -(0.1f + 0.5e-6f)}},
        {"a static B is not pushed and the push of A is its whole share", {0, 0, 1.8}, {0, 0, 1.8}, 0, still, 1,
         {0, 0, 1}, {0, 0, 0.2f + 1e-6f}, {}},
        {"the push is bounded by half the smallest half extent", {0, 0, 0.5}, {0, 0, 0.5}, 0, still, 1, {0, 0, 1},
         {0, 0, 0.5}, {}},
        {"overlapping at the start, apart at the end", {0, 0, 1.5}, {0, 0, 3}, 0, 0, 0, {}, {}, {}},
        {"entering exactly at the end of the step", {0, 0, 4}, {0, 0, 2}, 0, 0, 0, {}, {}, {}},
        {"swept: set back to the impact", {0, 0, 4}, {0, 0, 1}, 0, still, 1, {0, 0, 1}, {0, 0, 1}, {}},
        {"swept with the solver's flag: a zero correction", {0, 0, 4}, {0, 0, 1}, solver, still, 1,
         {0, 0, 1}, {0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        box_body(BODY_A, SHAPE_A, IDENTITY, unit_half, c.a_prev, c.a_now, c.a_flags);
        box_body(BODY_B, SHAPE_B, IDENTITY, unit_half, o, o, c.b_flags);
        // A closes on B from above and slides along x.
        const D3 closing{1, 0, -1};
        contact_probe::arm_pair(BODY_A, BODY_B, closing);
        ASSERT_EQ(box_box(0.5f * (c.b_flags ? 2.0f : 1.0f)), c.result) << c.what;
        const contact_probe::Seen s = contact_probe::seen(BODY_A, BODY_B, closing);
        if (c.result == 0) {
            EXPECT_FALSE(s.resolved || s.notified) << c.what;
            EXPECT_EQ(moved_bodies(), 0u) << c.what;
            continue;
        }
        ASSERT_TRUE(s.resolved) << c.what;
        EXPECT_NEAR(s.normal.x, c.normal.x, 1e-6) << c.what;
        EXPECT_NEAR(s.normal.y, c.normal.y, 1e-6) << c.what;
        EXPECT_NEAR(s.normal.z, c.normal.z, 1e-6) << c.what;
        EXPECT_TRUE(s.notified) << c.what;
        EXPECT_FALSE(s.a_supported || s.b_supported) << c.what << ": a normal along z supports neither";
        const D3 ca = correction_of(BODY_A);
        EXPECT_NEAR(ca.x, c.corr_a.x, 1e-5) << c.what;
        EXPECT_NEAR(ca.y, c.corr_a.y, 1e-5) << c.what;
        EXPECT_NEAR(ca.z, c.corr_a.z, 1e-5) << c.what;
        if (c.b_flags & still) {
            EXPECT_FALSE(corrected(BODY_B)) << c.what;
        } else {
            const D3 cb = correction_of(BODY_B);
            EXPECT_NEAR(cb.y, c.corr_b.y, 1e-5) << c.what;
            EXPECT_NEAR(cb.z, c.corr_b.z, 1e-5) << c.what;
        }
        EXPECT_NEAR(s.points, 4.0, 1e-4) << c.what << ": face on face";
    }
    // A body without a shape record never reaches the extent callee.
    box_body(BODY_A, SHAPE_A, IDENTITY, unit_half, o, o);
    box_body(BODY_B, SHAPE_B, IDENTITY, unit_half, o, o);
    set(BODY_B, simbody::shape, 0u);
    EXPECT_EQ(box_box(), 0u);
    EXPECT_TRUE(log_contains("sim_narrow_box_box: body"));
}

// ---- Box against triangle -------------------------------------------------------------------------

TEST_F(SimNarrow, TriangleSweepMatchesSampledMotion) {
    Lcg g{9};
    for (int round = 0; round < 60; ++round) {
        Obb a;
        random_rows(g, a.r);
        for (u32 i = 0; i < 3; ++i) a.h[i] = g.in(0.2, 1.0);
        const D3 t[3] = {{g.in(-2, 0), g.in(-2, 0), g.in(-0.5, 0.5)},
                         {g.in(0, 2), g.in(-2, 0), g.in(-0.5, 0.5)},
                         {g.in(-1, 1), g.in(0, 2), g.in(-0.5, 0.5)}};
        const D3 start{g.in(-4, 4), g.in(-4, 4), g.in(1.5, 4) * (g.next() < 0.5 ? -1 : 1)};
        const D3 disp{g.in(-4, 4) - start.x, g.in(-4, 4) - start.y, -start.z * g.in(0.2, 2)};
        double first = -1, least_gap = 1e300;
        for (int k = 0; k <= 2000 && first < 0; ++k) {
            a.c = start + disp * (k / 2000.0);
            const double o = tri_overlap(a, t);
            least_gap = std::min(least_gap, -o);
            if (o >= 0) first = k / 2000.0;
        }
        if (first < 0 && least_gap < 1e-3) continue;  // grazing
        if (first > 0.995 || (first >= 0 && first < 0.005)) continue;
        a.c = start;
        put_box(a);
        put_tri(t);
        vec(DISP, disp);
        const float got = sweep(0, false);
        if (first < 0) {
            EXPECT_EQ(got, NO_CONTACT) << "round " << round;
        } else {
            EXPECT_NEAR(got, first, 1.0 / 2000 + 1e-4) << "round " << round;
            const D3 n = read(NORMAL);
            EXPECT_NEAR(dot(n, n), 1.0, 1e-5);
            EXPECT_LE(dot(n, disp), 1e-6) << "the axis faces against the motion";
        }
    }
}

TEST_F(SimNarrow, TriangleSweepStartAxisAndSpecialResults) {
    const D3 flat[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    put_tri(flat);
    // Far off along x, y and z: X (0), Z (1) and Y (12) all separate; each separates at its own
    // first visit, and the kept index is reduced into the table first.
    put_box(body_box(IDENTITY, D3{0.5, 0.5, 0.5}, D3{10, 10, 10}));
    vec(DISP, 0.1, 0, 0);
    struct Case {
        i32 start;
        u32 kept;
    } cases[] = {{0, 0}, {1, 1}, {12, 12}, {13, 0}, {14, 1}, {-1, 12}, {-12, 1}, {25, 12}};
    for (const Case& c : cases) {
        put_word(FLAG, 0xFFu);
        EXPECT_EQ(sweep(c.start, false), NO_CONTACT) << c.start;
        EXPECT_EQ(rd32(SLOT), c.kept) << "start " << c.start;
        EXPECT_EQ(rd8(FLAG), 0u) << "the flag byte is cleared on entry";
    }
    // Overlapping and not moving: no axis separates, none gives an entry time.
    put_box(body_box(IDENTITY, D3{1, 1, 1}, D3{0.5, 0.5, 0.5}));
    vec(DISP, 0, 0, 0);
    vec(NORMAL, 9, 9, 9);
    EXPECT_EQ(sweep(5, false), NO_ENTRY);
    EXPECT_EQ(rdf(NORMAL), 9.0f) << "no normal written";
    EXPECT_EQ(rd32(SLOT), 5u) << "start axis left alone";
    // One-sided: a motion along the plane is rejected before anything else.
    vec(DISP, 1, 0, 0);
    EXPECT_EQ(sweep(0, true), NO_CONTACT);
    EXPECT_EQ(rdf(NORMAL), 9.0f);
    // Already overlapping and moving: contact before the motion, result 0.
    EXPECT_EQ(sweep(0, false), 0.0f);
    // Falling onto the face: half way, along the box's z (visited before the triangle normal).
    put_box(body_box(IDENTITY, D3{0.5, 0.5, 1}, D3{0.5, 0.5, 3}));
    vec(DISP, 0, 0, -4);
    EXPECT_NEAR(sweep(0, true), 0.5f, 1e-6);
    EXPECT_NEAR(rdf(NORMAL + 8), 1.0f, 1e-6);
    EXPECT_EQ(rd8(FLAG), 0u);
    // Sliding sideways into the triangle's corner at x = 2: the box's x axis, far from the face
    // normal, so the flag is set.
    put_box(body_box(IDENTITY, D3{1, 1, 1}, D3{5, 0.5, 0}));
    vec(DISP, -6, 0, 0);
    EXPECT_NEAR(sweep(0, false), 1.0f / 3.0f, 1e-5);
    EXPECT_NEAR(rdf(NORMAL), 1.0f, 1e-6);
    EXPECT_EQ(rd8(FLAG), 1u);
}

TEST_F(SimNarrow, TriangleOverlapDepthAndSide) {
    const D3 flat[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    put_tri(flat);
    struct Case {
        const char* what;
        D3 centre;
        u32 result;
        bool written;
        float depth;
        D3 normal;
    } cases[] = {
        {"touching counts, depth 0", {0.5, 0.5, 1}, 1, true, 0.0f, {0, 0, 1}},
        {"in front", {0.5, 0.5, 0.7f}, 1, true, 0.3f, {0, 0, 1}},
        {"behind: written, result 0", {0.5, 0.5, -0.8f}, 0, true, 0.2f, {0, 0, -1}},
        {"apart", {0.5, 0.5, 1.5}, 0, false, 0, {}},
    };
    for (const Case& c : cases) {
        put_box(body_box(IDENTITY, D3{1, 1, 1}, c.centre));
        put_float(DEPTH, -5.0f);
        EXPECT_EQ(gcall<entry::sim_box_tri_overlap>(ctx, BOX, TRI, DEPTH, NORMAL), c.result) << c.what;
        if (!c.written) {
            EXPECT_EQ(rdf(DEPTH), -5.0f) << c.what;
            continue;
        }
        EXPECT_NEAR(rdf(DEPTH), c.depth, 1e-6) << c.what;
        EXPECT_NEAR(rdf(NORMAL + 8), c.normal.z, 1e-6) << c.what;
    }
    // Random boxes: written exactly when the reference overlaps, with its least depth.
    Lcg g{13};
    for (int round = 0; round < 60; ++round) {
        Obb a;
        random_rows(g, a.r);
        for (u32 i = 0; i < 3; ++i) a.h[i] = g.in(0.2, 1.0);
        a.c = D3{g.in(-1, 2), g.in(-1, 2), g.in(-1.5, 1.5)};
        const double want = tri_overlap(a, flat);
        if (std::abs(want) < 1e-4) continue;
        put_box(a);
        put_float(DEPTH, -5.0f);
        gcall<entry::sim_box_tri_overlap>(ctx, BOX, TRI, DEPTH, NORMAL);
        if (want < 0) {
            EXPECT_EQ(rdf(DEPTH), -5.0f) << "round " << round;
        } else {
            EXPECT_NEAR(rdf(DEPTH), want, 1e-4) << "round " << round;
        }
    }
}

// ---- Sphere against box ---------------------------------------------------------------------------

TEST_F(SimNarrow, SphereBoxTest) {
    put_box(body_box(IDENTITY, D3{1, 2, 3}, D3{10, 0, 0}));
    struct Case {
        const char* what;
        D3 c;
        float r;
        u32 result;
        float depth;
        D3 normal;
    } cases[] = {
        {"outside a face", {11.5, 0, 0}, 1.0f, 1, 1.0f - 0.5f, {-1, 0, 0}},
        {"exactly at the radius", {12, 0, 0}, 1.0f, 1, 0.0f, {-1, 0, 0}},
        {"too far", {12.5, 0, 0}, 0.4f, 0, 0, {}},
        {"inside, nearest face x", {10.8f, 0, 0}, 0.5f, 1, 0.2f + 0.5f, {-1, 0, 0}},
        {"at the centre: the smallest half extent, no direction", {10, 0, 0}, 0.5f, 1, 1.5f, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        vec(CENTRE, k.c);
        put_float(DEPTH, -9.0f);
        EXPECT_EQ(gcall<entry::sim_sphere_box_test>(ctx, BOX, CENTRE, DEPTH, NORMAL, k.r), k.result) << k.what;
        if (k.result == 0) {
            EXPECT_EQ(rdf(DEPTH), -9.0f) << k.what;
            continue;
        }
        EXPECT_NEAR(rdf(DEPTH), k.depth, 1e-5) << k.what;
        const D3 n = read(NORMAL);
        EXPECT_NEAR(n.x, k.normal.x, 1e-6) << k.what;
        EXPECT_NEAR(n.y, k.normal.y, 1e-6) << k.what;
        EXPECT_NEAR(n.z, k.normal.z, 1e-6) << k.what;
    }
}

TEST_F(SimNarrow, SphereNarrowPhase) {
    const u32 still = simbody::bit(simbody::STATIC);
    // The stopped sphere: 20 units over radius 1 make 21 slices, and slice 9 is the first to
    // touch, at -10 + 9 * 20/21; its depth against the face at x = -1 is 1 - (-1 - centre), and
    // with the whole share it is pushed back by that.
    const double c9 = -10 + 9 * 20.0 / 21;
    struct Case {
        const char* what;
        D3 sphere_half;
        D3 prev, now;
        u32 box_flags;
        bool box_is_a;
        u32 result;
        D3 final_centre;  // the sphere's centre of mass afterwards
        const char* log;
    } cases[] = {
        {"at rest touching: one slice", {1, 1, 1}, {-1.5, 0, 0}, {-1.5, 0, 0}, still, true, 1, {-1.5 - 0.5, 0, 0}, nullptr},
        {"stopped at the first touching slice", {1, 1, 1}, {-10, 0, 0}, {10, 0, 0}, still, false, 1,
         {c9 - (1 - (-1 - c9)), 0, 0}, nullptr},
        {"missing: moved to the end of its path", {1, 1, 1}, {-10, 5, 0}, {10, 5, 0}, still, true, 0, {10, 5, 0}, nullptr},
        // A point sphere ends inside the box 0.5 from its face at x = -1 and is pushed back out.
        {"zero radius: one slice", {0, 0, 0}, {-10, 0, 0}, {-0.5, 0, 0}, still, true, 1, {-1, 0, 0}, nullptr},
        {"far beyond its radius: the walk is cut", {1e-6f, 1e-6f, 1e-6f}, {-10, 5, 0}, {10, 5, 0}, still, true, 0,
         {10, 5, 0}, "cut to 1024"},
    };
    for (const Case& c : cases) {
        log_capture_clear();
        box_body(BODY_A, SHAPE_A, IDENTITY, D3{1, 1, 1}, D3{0, 0, 0}, D3{0, 0, 0}, c.box_flags);
        box_body(BODY_B, SHAPE_B, IDENTITY, c.sphere_half, c.prev, c.now);
        const u32 l = link(LINK_ENTRY, c.box_is_a ? BODY_A : BODY_B, c.box_is_a ? BODY_B : BODY_A, 1.0f);
        // The sphere closes on the box from -x and slides along z; unlike the probe's bodies it
        // turns (unit inverse inertia), so the friction's torque shows where its point lies.
        const u32 first = c.box_is_a ? BODY_A : BODY_B, second = c.box_is_a ? BODY_B : BODY_A;
        const D3 sphere_v{1, 0, 1}, closing = c.box_is_a ? sphere_v * -1.0 : sphere_v;
        contact_probe::constants();
        contact_probe::arm(BODY_A, D3{0, 0, 0});
        contact_probe::arm(BODY_B, sphere_v);
        for (u32 i = 0; i < 3; ++i) vec(BODY_B + simbody::world_inv_inertia + 16 * i, IDENTITY[i]);
        EXPECT_EQ(gcall<entry::sim_narrow_sphere_box>(ctx, l, BODY_A, BODY_B), c.result) << c.what;
        const contact_probe::Seen seen = contact_probe::seen(first, second, closing);
        const D3 s = read(BODY_B + simbody::centre);
        EXPECT_NEAR(s.x, c.final_centre.x, 1e-4) << c.what;
        EXPECT_NEAR(s.y, c.final_centre.y, 1e-4) << c.what;
        EXPECT_EQ(read(BODY_A + simbody::centre).x, 0.0) << c.what << ": a static box is not pushed";
        if (c.log) EXPECT_TRUE(log_contains(c.log)) << c.what;
        else EXPECT_FALSE(log_contains("cut to")) << c.what;
        if (c.result == 0) {
            EXPECT_FALSE(seen.resolved || seen.notified) << c.what;
            continue;
        }
        ASSERT_TRUE(seen.resolved) << c.what;
        EXPECT_NEAR(seen.points, 1.0, 1e-4) << c.what;
        EXPECT_TRUE(seen.notified) << c.what;
        // From the link's B toward its A: into the box when the box is A.
        const double toward_a = c.box_is_a ? 1.0 : -1.0;
        EXPECT_NEAR(seen.normal.x * toward_a, 1.0, 1e-5) << c.what;
        // The friction along z at the point turns the sphere about y by -x times the impulse:
        // the point lies on the sphere's surface, facing the box.
        const double spin_y = rdf(BODY_B + simbody::angular_velocity + 4);
        const double pushed_z = rdf(BODY_B + simbody::step_velocity + 8) - sphere_v.z;
        ASSERT_NE(pushed_z, 0.0) << c.what;
        EXPECT_NEAR(-spin_y / pushed_z, c.sphere_half.x, 1e-4) << c.what << ": the sphere's surface point";
    }
    // A sphere at rest at the box's centre: the zero normal moves nobody along it (the push is
    // the least push times the zero vector).
    box_body(BODY_A, SHAPE_A, IDENTITY, D3{1, 1, 1}, D3{0, 0, 0}, D3{0, 0, 0});
    box_body(BODY_B, SHAPE_B, IDENTITY, D3{0.5, 0.5, 0.5}, D3{0, 0, 0}, D3{0, 0, 0});
    // Closing along every axis: any normal but the zero one would meet some of it.
    const D3 all_ways{1, 1, 1};
    contact_probe::arm_pair(BODY_A, BODY_B, all_ways);
    EXPECT_EQ(gcall<entry::sim_narrow_sphere_box>(ctx, link(LINK_ENTRY, BODY_A, BODY_B, 0.5f), BODY_A, BODY_B), 1u);
    EXPECT_EQ(read(BODY_A + simbody::centre).x, 0.0);
    EXPECT_EQ(read(BODY_B + simbody::centre).z, 0.0);
    const contact_probe::Seen zero = contact_probe::seen(BODY_A, BODY_B, all_ways);
    EXPECT_TRUE(zero.notified);
    EXPECT_FALSE(zero.resolved) << "the zero normal closes on nothing";
    EXPECT_FALSE(zero.a_supported || zero.b_supported) << "nor has it a y to support with";
    // A non-finite motion takes one slice; a sphere without a shape record gives no contact.
    box_body(BODY_B, SHAPE_B, IDENTITY, D3{0.5, 0.5, 0.5}, D3{0, 0, 0}, D3{0, 0, 0});
    put_float(BODY_B + simbody::centre, 1.0f / 0.0f);
    log_capture_clear();
    EXPECT_EQ(gcall<entry::sim_narrow_sphere_box>(ctx, link(LINK_ENTRY, BODY_A, BODY_B, 0.5f), BODY_A, BODY_B), 1u);
    EXPECT_FALSE(log_contains("cut to"));
    set(BODY_B, simbody::shape, 0u);
    EXPECT_EQ(gcall<entry::sim_narrow_sphere_box>(ctx, link(LINK_ENTRY, BODY_A, BODY_B, 0.5f), BODY_A, BODY_B), 0u);
    EXPECT_TRUE(log_contains("sim_narrow_sphere_box: body"));
}
}  // namespace sim_narrow_unit_test
