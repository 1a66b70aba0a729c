// The heading element's angle from the camera's axes, the marker projection of points in front
// of, on and behind the camera plane, and the aim point's fallback to the view centre.
#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include "game/hud/entries.h"
#include "game/hud/hud_view.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/gameplay/entries.h"
#include "game/replicated/base/entries.h"
#include "game/objects/objects.h"
#include "game/render/render_context.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace point_sources_unit_test {
namespace {
// The tests lay their guest objects out by hand in one block starting at S, and the guest code
// under test is handed these addresses. The offsets must leave room for what is written at each
// place: AngleBetweenVectors puts two vectors at POINT, the second 12 bytes after the first, and
// the class table at ENTITY_VT is filled up to offset 472.
constexpr u32 S = 0x09500000u;
constexpr u32 ELEMENT = S, POINT = S + 0x40, VIEW = S + 0x100, SRC = S + 0x200, ENTITY = S + 0x400, ENTITY_VT = S + 0x800;
constexpr u32 FN_ZERO = S + 0x1000;
constexpr float QUARTER = 1.5707964f, TURN = 6.2831855f;

u32 bits(float f) { return std::bit_cast<u32>(f); }

class PointSources : public GuestFixture {
protected:
    // Address of render context record 0, which SetUp also makes the current view. It is not VIEW,
    // the block the HUD constructors receive: the camera's axes and position go here, the entity
    // and the screen rectangle go there.
    u32 view = 0;
    void SetUp() override {
        GuestFixture::SetUp();
        view = render_ctx_record(0);
        entry::view_current.set(view);
        // The image's values: the sign test's y, the full turn, the cosine bounds; the
        // projection's centre and limit.
        image_table_put(entry::heading_ref_y.addr, {bits(1.0f), bits(TURN)});
        image_table_put(entry::angle_cos_upper.addr, {bits(1.0f), bits(-1.0f)});
        image_table_put(entry::project_limit.addr, {bits(1.0f), bits(0.5f)});
    }
    // Stores each vector down one column of the record's rotation: u in column 0, the fixed
    // vertical v in column 1, w in column 2. Nothing checks that they are perpendicular, so a test
    // may pass a vertical u that coincides with v.
    void axes(Vec3 u, Vec3 w) {
        const Vec3 v{0.0f, 1.0f, 0.0f};
        for (u32 r = 0; r < 3; ++r) {
            wrf(view + rctx::rot(r, 0), r == 0 ? u.x : r == 1 ? u.y : u.z);
            wrf(view + rctx::rot(r, 1), r == 0 ? v.x : r == 1 ? v.y : v.z);
            wrf(view + rctx::rot(r, 2), r == 0 ? w.x : r == 1 ? w.y : w.z);
        }
    }
};

TEST_F(PointSources, HeadingIsTheAngleOfTheViewAxisFromTheHorizontalAcross) {
    gcall<entry::hud_heading_construct>(ctx, ELEMENT, VIEW);
    EXPECT_EQ(rd32(ELEMENT), entry::hud_heading_vtable);
    EXPECT_EQ(rd32(ELEMENT + 4), VIEW);
    EXPECT_EQ(rdf(ELEMENT + 8), 0.0f);
    struct Case {
        const char* what;
        Vec3 u, w;
        float expect;
    };
    // With u = (1, 0, 0) the horizontal across is (0, 0, 1). A w of (0, -1, 0) is a quarter turn
    // from it and points down, so the result is taken from the full turn: 6.283 - 1.571 = 4.712.
    // With u vertical the angle counts as 0, which a downward w turns into a whole TURN, not 0.
    const Case cases[] = {
        {"w along the horizontal across", {1, 0, 0}, {0, 0, 1}, 0.0f},
        {"w at right angles, level", {1, 0, 0}, {1, 0, 0}, QUARTER},
        {"w at right angles, pointing down", {1, 0, 0}, {0, -1, 0}, TURN - QUARTER},
        {"u vertical: no horizontal, w level", {0, 1, 0}, {1, 0, 0}, 0.0f},
        {"u vertical, w pointing down", {0, 1, 0}, {0, -1, 0}, TURN},
        {"w half way", {1, 0, 0}, {0.70710677f, 0, 0.70710677f}, QUARTER / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        axes(c.u, c.w);
        // The constructor leaves 0 here and two cases expect 0, so the field is spoiled first to
        // prove that the update wrote it.
        wrf(ELEMENT + 8, 99.0f);
        gcall<entry::hud_heading_update>(ctx, ELEMENT);
        EXPECT_NEAR(rdf(ELEMENT + 8), c.expect, 1e-5f);
    }
}

TEST_F(PointSources, AngleBetweenVectors) {
    struct Case {
        Vec3 a, b;
        float expect;
    };
    // Lengths must not matter, hence the 3 and the 2. A zero vector on either side gives angle 0,
    // not the quarter turn that a cosine of 0 would give.
    const Case cases[] = {
        {{1, 0, 0}, {3, 0, 0}, 0.0f},        {{1, 0, 0}, {0, 2, 0}, QUARTER},
        {{1, 0, 0}, {-1, 0, 0}, 2 * QUARTER}, {{0, 0, 0}, {1, 0, 0}, 0.0f},
        {{1, 1, 0}, {0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        vec3_put(POINT, c.a);
        vec3_put(POINT + 12, c.b);
        gcall<entry::vec3_angle_between>(ctx, POINT, POINT + 12);
        EXPECT_NEAR(ctx.getf(0), c.expect, 1e-5f) << c.a.x << c.a.y << c.a.z << " " << c.b.x << c.b.y << c.b.z;
    }
}

TEST_F(PointSources, ProjectionMirrorsPointsAtOrBehindTheCameraPlane) {
    axes({1, 0, 0}, {0, 0, 1});
    set(view, rctx::pos_x, 1.0f);
    set(view, rctx::pos_y, 2.0f);
    set(view, rctx::pos_z, 3.0f);
    set(view, rctx::cot_h, 1.0f);
    set(view, rctx::aspect, 1.0f);
    set(view, rctx::rect_w, 1.0f);
    set(view, rctx::rect_h, 1.0f);
    struct Case {
        const char* what;
        Vec3 p, projected_from;
        float depth;
    };
    // The camera stands at (1, 2, 3) looking along z, so depth is z - 3. The point at z = 1 has
    // depth -2 and is projected from its reflection in the plane z = 3, which is z = 5 with x and
    // y kept; the stored depth stays -2.
    const Case cases[] = {
        {"in front", {2, 3, 8}, {2, 3, 8}, 5.0f},
        {"on the plane: itself, depth negated", {4, 5, 3}, {4, 5, 3}, -0.0f},
        {"behind: the mirror image", {2, 4, 1}, {2, 4, 5}, -2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The projection overwrites the point in place and returns its address, so each case has
        // to write its input afresh.
        vec3_put(POINT, c.p);
        EXPECT_EQ(gcall<entry::marker_project_point>(ctx, POINT), POINT);
        const ViewProjection want = render_view_project(view, c.projected_from, true);
        EXPECT_EQ(rdf(POINT), want.at.x);
        EXPECT_EQ(rdf(POINT + 4), want.at.y);
        EXPECT_EQ(rdf(POINT + 8), c.depth);
        // -0.0f compares equal to 0.0f, so the sign needs its own check to show that a point on
        // the plane takes the negated path.
        EXPECT_EQ(std::signbit(rdf(POINT + 8)), std::signbit(c.depth));
    }
}

TEST_F(PointSources, TargetPointIsWhereTheTargetPutsItsMarkerProjected) {
    constexpr u32 TARGET = S + 0x1400, TARGET_VT = S + 0x1800, ROOT_AT = 0x40, FN_TARGET_ID = S + 0x1100, FN_MARK = S + 0x1104;
    use_real_heap();
    axes({1, 0, 0}, {0, 0, 1});
    set(view, rctx::cot_h, 1.0f);
    set(view, rctx::aspect, 1.0f);
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);  // the object id table
    image_table_put(entry::hud_target_point_vtable + 8, {guest_entry_address(entry::element_owner_get)});
    set(VIEW, hudview::entity, ENTITY);
    put_word(ENTITY, ENTITY_VT);
    for (const u32 slot : {80u, 136u, 140u, 472u}) put_word(ENTITY_VT + slot, FN_ZERO);
    register_double(FN_ZERO, [](CpuContext& c, u32) {
        c.v0() = 0;
        c.setf(0, 0.0f);
    });
    // The entity names its target by id, not by address. The same 777 is stored in the target's
    // root part, at TARGET + 0x40 + 4, so the lookup in the object id table can connect the two.
    put_word(ENTITY_VT + 348, FN_TARGET_ID);
    register_double(FN_TARGET_ID, [](CpuContext& c, u32) { c.v0() = 777; });
    // The target: its id in the root the table word before its class table names; its marker
    // point at (0, 0, 4).
    guest_fill(TARGET, 0, 0x100);
    put_word(TARGET, TARGET_VT);
    put_word(TARGET_VT - 16, ROOT_AT);
    put_word(TARGET + ROOT_AT + 4, 777);
    put_word(TARGET_VT + 120, FN_MARK);
    register_double(FN_MARK, [](CpuContext& c, u32) { vec3_put(c.a1(), Vec3{0, 0, 4}); });
    id_table_insert(ctx, entry::object_id_table, TARGET, Flavour::id_vbase);
    gcall<entry::hud_target_point_construct>(ctx, SRC, VIEW);
    EXPECT_EQ(rd32(SRC), entry::hud_target_point_vtable);
    gcall<entry::hud_target_point_update>(ctx, SRC);
    const ViewProjection want = render_view_project(view, Vec3{0, 0, 4}, true);
    EXPECT_EQ(rdf(SRC + 8), want.at.x);
    EXPECT_EQ(rdf(SRC + 16), 4.0f);
    // A target being removed counts as absent: the point keeps its last value.
    set(TARGET + ROOT_AT, oroot::flags, oroot::REMOVING);
    // A depth of 4 from a repeated projection would be indistinguishable from a kept one, so a
    // value no projection here yields is planted before the second update.
    wrf(SRC + 16, 99.0f);
    gcall<entry::hud_target_point_update>(ctx, SRC);
    EXPECT_EQ(rdf(SRC + 16), 99.0f);
}

TEST_F(PointSources, AimPointFallsBackToTheViewCentreUnprojected) {
    // The first word scales the sum of opposite edges of the rectangle; the second becomes the
    // point's third component unchanged.
    image_table_put(entry::aim_centre_factor.addr, {bits(0.5f), bits(7.0f)});
    const float rect[4] = {10, 20, 110, 220};
    for (u32 i = 0; i < 4; ++i) wrf(VIEW + hudview::rect + 4 * i, rect[i]);
    image_table_put(entry::hud_aim_point_vtable + 8, {guest_entry_address(entry::element_owner_get)});
    set(VIEW, hudview::entity, ENTITY);
    put_word(ENTITY, ENTITY_VT);
    put_word(ENTITY_VT + 472, FN_ZERO);  // the entity's first weapon: none
    register_double(FN_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
    gcall<entry::hud_aim_point_construct>(ctx, SRC, VIEW);
    EXPECT_EQ(rd32(SRC), entry::hud_aim_point_vtable);
    for (u32 i = 0; i < 3; ++i) wrf(SRC + 8 + 4 * i, 99.0f);
    gcall<entry::hud_aim_point_update>(ctx, SRC);
    // (10 + 110) * 0.5 = 60 across and (20 + 220) * 0.5 = 120 down: plain screen coordinates, with
    // no camera involved.
    EXPECT_EQ(rdf(SRC + 8), 60.0f);
    EXPECT_EQ(rdf(SRC + 12), 120.0f);
    EXPECT_EQ(rdf(SRC + 16), 7.0f);
    // Without an owner the same point.
    set(SRC, hudelem::owner, 0u);
    // Spoiled again so that the values from the first update cannot satisfy the check after the
    // owner is cleared.
    for (u32 i = 0; i < 3; ++i) wrf(SRC + 8 + 4 * i, 99.0f);
    gcall<entry::hud_aim_point_update>(ctx, SRC);
    EXPECT_EQ(rdf(SRC + 12), 120.0f);
}
}  // namespace
}  // namespace point_sources_unit_test
