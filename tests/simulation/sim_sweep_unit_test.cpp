// Sphere covers of bodies and boxes, the swept sphere against edges and points, and the cover
// sweep through a proxy's world faces and edges, against double-precision references.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/simulation/sim_cover.h"
#include "game/simulation/sim_records.h"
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
}  // namespace sim_sweep_unit_test
