// The entity camera on a hand-built owner: construction from its definition and the owner's class
// (loaded through the real registry loader), mode, orientation and viewer control, release, the
// field of view, the debug switch, and the anchor and arm points on the owner's model points.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/console/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/controllable.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"
#include "tests/flow/registry_file.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_a_image_data.h"

namespace gameplay_camera_unit_test {
namespace {

constexpr u32 S = 0x09100000u;
constexpr u32 CAM = S, OUT = S + 0x100, QUAT = S + 0x120;
constexpr u32 OWNER = S + 0x1000, OWNER_VT = S + 0x0F80;
constexpr u32 MODEL_BASE = 0x200, ID_BASE = 0x300;  // the owner's virtual bases
constexpr u32 OWNER_POS = OWNER + 0x100, OWNER_ROT = OWNER + 0x140;
constexpr u32 INST = S + 0x2000, DEF = S + 0x2400, POINTS = S + 0x2500, LAYER = S + 0x2800;
constexpr u32 LINKED = S + 0x3000, LINKED_VT = S + 0x2F80;
// Code addresses this test hands out for the owner's and the linked object's methods.
constexpr u32 FN_POSITION = 0x09F00100u, FN_ROTATION = 0x09F00200u, FN_LINKED_ID = 0x09F00300u,
              FN_REPORT = 0x09F00400u;

constexpr u32 OWNER_ID = 1234, LINKED_ID = 2000, VIEW = 1;
constexpr u32 CAMERA_DEFS = 0xAE79C325u, CLASSES = 0x203E217Du;
constexpr u32 CAM_DEF = 0xC0C0, OWNER_CLASS = 0xC1A5;
constexpr u32 P_FOV = 0x00018CCDu, P_FOV_ASPECT = 0x9889336Eu, P_FADE_START = 0x713CE91Eu, P_FADE_END = 0x82B7748Bu,
              P_ANCHOR_Y = 0x7313C038u;
constexpr u32 HEAD = 0x0030CDE0u, ANCHOR_PT = 0xA11, HEIGHT_PT = 0xB22;
constexpr float DEG = 3.14159265f / 180.0f, UNSET = -999.0f;  // the start-up's factor

float g_linked_x = 0, g_linked_z = 0;
u32 g_linked_id = OBJECT_ID_NONE;

void put_v3(u32 a, float x, float y, float z) {
    wrf(a, x);
    wrf(a + 4, y);
    wrf(a + 8, z);
}

class CameraTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        use_real_heap();
        for (u32 off = 0; off < 0x4000; off += 4) put_word(S + off, 0);
        // The image's constants.
        put_words(entry::quat_identity, {0, 0, 0, f2u(1.0f)});
        put_words(entry::mat3_identity, {f2u(1.0f), 0, 0, 0, f2u(1.0f), 0, 0, 0, f2u(1.0f)});
        put_v3(entry::vec3_zero, 0, 0, 0);
        put_float(entry::camera_released_fade.addr, 0.75f);
        entry::camera_unit_zoom.set(1.0f);
        entry::camera_default_full_speed.set(11.0f);
        entry::camera_default_fade_start.set(2.0f);
        entry::camera_default_fade_end.set(1.0f);
        entry::camera_default_rate_in.set(3.0f);
        entry::camera_default_distance.set(4.0f);
        entry::camera_unset_height.set(UNSET);
        entry::camera_crouch_fraction.set(0.5f);
        entry::camera_pitch_min.set(-0.5f);
        entry::camera_pitch_max.set(0.5f);
        entry::camera_hold_range.set(4.0f);
        entry::view_count.set(2);
        g_linked_id = OBJECT_ID_NONE;

        // The owner: a controllable entity with its two virtual bases and a model.
        put_word(OWNER, OWNER_VT);
        put_word(OWNER_VT - 16, ID_BASE);
        put_word(OWNER_VT - 12, MODEL_BASE);
        put_word(OWNER_VT + 316, FN_POSITION);
        put_word(OWNER_VT + 312, FN_ROTATION);
        put_word(OWNER_VT + 348, FN_LINKED_ID);
        register_double(FN_POSITION, [](CpuContext& c, u32) { c.v0() = OWNER_POS; });
        register_double(FN_ROTATION, [](CpuContext& c, u32) { c.v0() = OWNER_ROT; });
        register_double(FN_LINKED_ID, [](CpuContext& c, u32) { c.v0() = g_linked_id; });
        set(OWNER + ID_BASE, oroot::id, OWNER_ID);
        set(OWNER + ID_BASE, oroot::flags, controllable::SOLDIER_TYPE);
        set(OWNER + ID_BASE, oroot::ref_name, OWNER_CLASS);
        put_v3(OWNER_POS, 10, 20, 30);
        put_words(OWNER_ROT, {f2u(1.0f), 0, 0, 0, f2u(1.0f), 0, 0, 0, f2u(1.0f)});
        set(OWNER + MODEL_BASE + controllable::MODEL_COMPONENT, mcomp::instance, INST);
        set(INST, minst::def, DEF);
        set(INST, minst::root_layer, LAYER);
        wrf(INST + minst::rotation + 12, 1.0f);
        set(LAYER, alayer::pose_word, alayer::POSE_VALID);
        set(DEF, mdef::points, POINTS);

        // The linked object, found by id among the replicated objects.
        put_word(LINKED, LINKED_VT);
        put_word(LINKED_VT - 16, 0x40);
        put_word(LINKED_VT + 556, FN_REPORT);
        set(LINKED + 0x40, oroot::id, LINKED_ID);
        register_double(FN_REPORT, [](CpuContext& c, u32) { put_v3(c.a1(), g_linked_x, 0, g_linked_z); });

        // The controllables' id table is the image's data, whose place no rule can find (the camera reaches
        // it through a look-up helper of ours): stood in for, made as the others.
        for (u32 t : {u32{entry::render_object_table}, u32{image_data_stand_in(entry::controllable_id_table)}, u32{entry::object_id_table}})
            id_table_init(ctx, t, 3);
        id_table_insert(ctx, entry::render_object_table, OWNER, CONTROLLABLE_ROOT);
        id_table_insert(ctx, entry::object_id_table, LINKED, Flavour::id_vbase);
    }
    void point(u32 key, float x, float y, float z) {
        const i32 n = get(DEF, mdef::point_count);
        const u32 e = POINTS + mdef::point_stride * (u32)n;
        put_v3(e, x, y, z);
        put_words(e + 12, {f2u(1.0f), 0, 0, 0, f2u(1.0f), 0, 0, 0, f2u(1.0f)});
        put_word(e + 48, 0xFFFFFFFFu);
        put_word(e + mdef::point_key, key);
        set(DEF, mdef::point_count, n + 1);
    }
    void load(const std::function<void(flow_registry::RegistryFile&)>& fill, u32 types) {
        flow_registry::RegistryFile f;
        f.start(types);
        fill(f);
        flow_registry::load(ctx, f);
    }
    void make_camera(u32 owner = OWNER_ID) { gcall<entry::camera_init>(ctx, CAM, owner, VIEW, CAM_DEF); }
    float out(u32 i) { return rdf(OUT + 4 * i); }
    u32 viewer() { return get(render_ctx_record(VIEW), rctx::viewer_id); }
};

TEST_F(CameraTest, BuiltWithDefaultsWithoutDefinitions) {
    set(render_ctx_record(VIEW), rctx::viewer_id, 77u);
    make_camera();
    EXPECT_EQ(get(CAM, camera::definition), CAM_DEF);
    EXPECT_EQ(get(CAM, camera::owner), OWNER_ID);
    EXPECT_EQ(get(CAM, camera::mode), 0u);
    EXPECT_EQ(get(CAM, camera::snap), 1);
    EXPECT_EQ(get(CAM, camera::view), VIEW);
    EXPECT_FLOAT_EQ(rdf(CAM + camera::ORIENTATION + 12), 1.0f);
    EXPECT_FLOAT_EQ(rdf(CAM + camera::MATRIX + 16), 1.0f);
    EXPECT_FLOAT_EQ(get(CAM, camera::zoom), 1.0f);
    EXPECT_FLOAT_EQ(get(CAM, camera::rate_out), 1.0f);
    EXPECT_FLOAT_EQ(get(CAM, camera::full_speed), 11.0f);
    EXPECT_FLOAT_EQ(get(CAM, camera::rest_distance), 4.0f);
    EXPECT_FLOAT_EQ(get(CAM, camera::low_height), 4.0f);
    EXPECT_FLOAT_EQ(get(CAM, camera::fov), 60.0f * DEG);
    EXPECT_FLOAT_EQ(get(CAM, camera::fov_aspect), 45.0f * DEG);
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(VIEW));
    EXPECT_EQ(viewer(), 0u);
}

TEST_F(CameraTest, OwnerClassOverridesTheCameraDefinitionPropertyByProperty) {
    load(
        [](flow_registry::RegistryFile& f) {
            f.type(CAMERA_DEFS, 1).entry(CAM_DEF, 4);
            f.int_prop(P_FOV, 70).int_prop(P_FOV_ASPECT, 50).float_prop(P_FADE_START, 6.0f).float_prop(P_FADE_END, 5.0f);
            f.type(CLASSES, 1).entry(OWNER_CLASS, 3);
            f.int_prop(P_FOV, 90).float_prop(P_FADE_END, 8.0f).float_prop(P_ANCHOR_Y, 1.5f);
        },
        2);
    make_camera();
    // The owner is not in the table the class definitions are read through: no override.
    EXPECT_FLOAT_EQ(get(CAM, camera::fov), 70.0f * DEG);
    EXPECT_FLOAT_EQ(get(CAM, camera::fade_end), 5.0f);

    id_table_insert(ctx, image_data_stand_in(entry::controllable_id_table), OWNER, CONTROLLABLE_ROOT);
    make_camera();
    EXPECT_FLOAT_EQ(get(CAM, camera::fov), 90.0f * DEG);
    EXPECT_FLOAT_EQ(get(CAM, camera::fov_aspect), 50.0f * DEG);  // the camera's, not 45
    EXPECT_FLOAT_EQ(get(CAM, camera::fade_start), 6.0f);
    EXPECT_FLOAT_EQ(get(CAM, camera::fade_end), 8.0f);
    EXPECT_FLOAT_EQ(rdf(CAM + camera::ANCHOR_OFFSET + 4), 1.5f);

    // A camera without an owner reads its own definition only.
    make_camera(OBJECT_ID_NONE);
    EXPECT_FLOAT_EQ(get(CAM, camera::fov), 70.0f * DEG);
}

TEST_F(CameraTest, ModeOrientationViewerFieldOfViewAndRelease) {
    make_camera();
    // A fresh camera still snaps: the target is taken over at once.
    put_words(QUAT, {f2u(0.6f), 0, 0, f2u(0.8f)});
    gcall<entry::camera_set_target_orientation>(ctx, CAM, QUAT, 0u);
    EXPECT_FLOAT_EQ(rdf(CAM + camera::ORIENTATION), 0.6f);
    set(CAM, camera::snap, 0);
    put_words(QUAT, {0, f2u(0.6f), 0, f2u(0.8f)});
    gcall<entry::camera_set_target_orientation>(ctx, CAM, QUAT, 0u);
    EXPECT_FLOAT_EQ(rdf(CAM + camera::TARGET + 4), 0.6f);
    EXPECT_FLOAT_EQ(rdf(CAM + camera::ORIENTATION + 4), 0.0f);
    gcall<entry::camera_set_target_orientation>(ctx, CAM, QUAT, 0x100u | 1u);
    EXPECT_FLOAT_EQ(rdf(CAM + camera::ORIENTATION + 4), 0.6f);

    // The same mode leaves snap alone but binds the viewer again; eye mode names the owner.
    set(render_ctx_record(VIEW), rctx::viewer_id, 77u);
    gcall<entry::camera_set_mode>(ctx, CAM, 0u);
    EXPECT_EQ(get(CAM, camera::snap), 0);
    EXPECT_EQ(viewer(), 0u);
    gcall<entry::camera_set_mode>(ctx, CAM, 1u);
    EXPECT_EQ(get(CAM, camera::snap), 1);
    EXPECT_EQ(viewer(), OWNER_ID);

    set(CAM, camera::fov, 1.0f);
    set(CAM, camera::fov_aspect, 0.8f);
    set(CAM, camera::zoom, 2.0f);
    entry::render_aspect_is_unit.set(0);
    EXPECT_FLOAT_EQ(gcall_f<entry::camera_fov_get>(ctx, CAM), 0.5f);
    entry::render_aspect_is_unit.set(1);
    EXPECT_FLOAT_EQ(gcall_f<entry::camera_fov_get>(ctx, CAM), 0.4f);

    set(OWNER, controllable::camera_link, 5u);
    gcall<entry::camera_release>(ctx, CAM);
    EXPECT_FLOAT_EQ(get(OWNER, controllable::fade), 0.75f);
    EXPECT_EQ(get(OWNER, controllable::camera_link), OBJECT_ID_NONE);
    EXPECT_EQ(viewer(), 0u);
}

TEST_F(CameraTest, DebugSwitchRegistersOnce) {
    // The switch's name is the image's text, which no rule takes here (a test has no image): stood in
    // for by a name of the test's own.
    put_string(image_data_stand_in(entry::camera_debug_name), "cam_debug");
    EXPECT_EQ(gcall<entry::console_has>(ctx, u32{image_data_stand_in(entry::camera_debug_name)}), 0u);
    gcall<entry::camera_register_console_vars>(ctx);
    EXPECT_EQ(gcall<entry::console_has>(ctx, u32{image_data_stand_in(entry::camera_debug_name)}), 1u);
    gcall<entry::camera_register_console_vars>(ctx);  // already known: left alone
    EXPECT_EQ(gcall<entry::console_has>(ctx, u32{image_data_stand_in(entry::camera_debug_name)}), 1u);
}

TEST_F(CameraTest, AnchorPointInEyeAndFollowModes) {
    point(HEAD, 1, 25, 3);
    point(ANCHOR_PT, 11, 21, 31);
    point(HEIGHT_PT, 0, 23, 0);
    make_camera();
    put_v3(CAM + camera::ANCHOR_OFFSET, 1, 2, 3);
    // The owner turned a quarter about the vertical: x' = z, z' = -x.
    put_words(OWNER_ROT, {0, 0, f2u(1.0f), 0, f2u(1.0f), 0, f2u(-1.0f), 0, 0});

    set(CAM, camera::mode, 1u);
    gcall<entry::camera_anchor_point>(ctx, CAM, OUT);
    EXPECT_FLOAT_EQ(out(0), 10.0f);  // only the head point's height
    EXPECT_FLOAT_EQ(out(1), 25.0f);
    EXPECT_FLOAT_EQ(out(2), 30.0f);

    set(CAM, camera::mode, 0u);
    gcall<entry::camera_anchor_point>(ctx, CAM, OUT);  // no point names: origin + M * offset
    EXPECT_FLOAT_EQ(out(0), 13.0f);
    EXPECT_FLOAT_EQ(out(1), 22.0f);
    EXPECT_FLOAT_EQ(out(2), 29.0f);

    set(CAM, camera::anchor_point, ANCHOR_PT);
    set(CAM, camera::height_point, HEIGHT_PT);
    set(CAM, camera::standing_height, UNSET);
    set(CAM, camera::height_target, 0.25f);
    gcall<entry::camera_anchor_point>(ctx, CAM, OUT);  // the height point's own height
    EXPECT_FLOAT_EQ(out(0), 14.0f);
    EXPECT_FLOAT_EQ(out(1), 25.0f);
    EXPECT_FLOAT_EQ(out(2), 30.0f);
    EXPECT_FLOAT_EQ(get(CAM, camera::height_target), 0.25f);

    // Standing 2.5, low 1: the point stands 3 above the origin, above 1 + 0.5 * 1.5 = 1.75.
    set(CAM, camera::standing_height, 2.5f);
    set(CAM, camera::low_height, 1.0f);
    set(CAM, camera::height, 0.5f);
    gcall<entry::camera_anchor_point>(ctx, CAM, OUT);  // snapping: below the origin by the target
    EXPECT_FLOAT_EQ(get(CAM, camera::height_target), 2.5f);
    EXPECT_FLOAT_EQ(out(1), 20.0f - 2.5f + 2.0f);
    set(CAM, camera::snap, 0);
    set(CAM, camera::low_height, 2.0f);  // 2 + 0.5 * 0.5 = 2.25, still below 3
    gcall<entry::camera_anchor_point>(ctx, CAM, OUT);
    EXPECT_FLOAT_EQ(out(1), 20.0f - 0.5f + 2.0f);  // the eased height
    set(CAM, camera::low_height, 5.0f);              // 5 + 0.5 * -2.5 = 3.75 > 3: crouching
    gcall<entry::camera_anchor_point>(ctx, CAM, OUT);
    EXPECT_FLOAT_EQ(get(CAM, camera::height_target), 5.0f);
    set(CAM, camera::low_height, UNSET);
    gcall<entry::camera_anchor_point>(ctx, CAM, OUT);
    EXPECT_FLOAT_EQ(get(CAM, camera::height_target), 2.5f);

    // Without an owner the output stays as it was, for the arm point too.
    put_v3(OUT, 7, 8, 9);
    set(CAM, camera::owner, 4321u);
    gcall<entry::camera_arm_point>(ctx, CAM, OUT);
    EXPECT_FLOAT_EQ(out(0), 7.0f);
    EXPECT_FLOAT_EQ(out(2), 9.0f);
}

// Expected arm end: R(yaw, pitch, roll) * (0, 0, -d) added to the anchor.
void expect_arm(u32 out, float yaw, float pitch, float ox, float oy, float oz, float d) {
    const float ca = std::cos(pitch), sa = std::sin(pitch), cb = std::cos(yaw), sb = std::sin(yaw);
    EXPECT_NEAR(rdf(out), ox - d * ca * sb, 1e-4f);
    EXPECT_NEAR(rdf(out + 4), oy + d * sa, 1e-4f);
    EXPECT_NEAR(rdf(out + 8), oz - d * ca * cb, 1e-4f);
}

TEST_F(CameraTest, ArmPitchLimitAndYawHoldNearTheLinkedObject) {
    make_camera();
    put_v3(CAM + camera::ARM_OFFSET, 0, 0, -5);
    // Pitched 0.8 about x: beyond the limit of 0.5.
    put_words(CAM + camera::TARGET, {f2u(std::sin(0.4f)), 0, 0, f2u(std::cos(0.4f))});
    gcall<entry::camera_arm_point>(ctx, CAM, OUT);
    expect_arm(OUT, 0.0f, 0.5f, 10, 20, 30, 5);

    // Turned 0.6 about the vertical, no pitch: the arm follows and the yaw is remembered.
    auto yaw_to = [&](float yaw) { put_words(CAM + camera::TARGET, {0, f2u(std::sin(yaw / 2)), 0, f2u(std::cos(yaw / 2))}); };
    yaw_to(0.6f);
    gcall<entry::camera_arm_point>(ctx, CAM, OUT);
    expect_arm(OUT, 0.6f, 0.0f, 10, 20, 30, 5);
    EXPECT_NEAR(get(CAM, camera::remembered_yaw), 0.6f, 1e-5f);

    // A soldier aiming with its linked object within the hold range: the yaw stays.
    set(OWNER, controllable::control_flags, controllable::TARGET_IN_VIEW);
    g_linked_id = LINKED_ID;
    g_linked_x = 11, g_linked_z = 31;  // flat squared distance 2 < 4
    yaw_to(1.2f);
    gcall<entry::camera_arm_point>(ctx, CAM, OUT);
    expect_arm(OUT, 0.6f, 0.0f, 10, 20, 30, 5);
    EXPECT_NEAR(get(CAM, camera::remembered_yaw), 0.6f, 1e-5f);

    // Out of range again: the arm follows and the remembered yaw tracks.
    g_linked_x = 13;  // 9 + 1 >= 4
    gcall<entry::camera_arm_point>(ctx, CAM, OUT);
    expect_arm(OUT, 1.2f, 0.0f, 10, 20, 30, 5);
    EXPECT_NEAR(get(CAM, camera::remembered_yaw), 1.2f, 1e-5f);

    // Not a soldier, or an unknown linked id: no hold either.
    g_linked_x = 11;
    yaw_to(0.3f);
    set(OWNER + ID_BASE, oroot::flags, 0x8004u);
    gcall<entry::camera_arm_point>(ctx, CAM, OUT);
    expect_arm(OUT, 0.3f, 0.0f, 10, 20, 30, 5);
    set(OWNER + ID_BASE, oroot::flags, controllable::SOLDIER_TYPE);
    g_linked_id = 5555;
    yaw_to(0.9f);
    gcall<entry::camera_arm_point>(ctx, CAM, OUT);
    expect_arm(OUT, 0.9f, 0.0f, 10, 20, 30, 5);
}

}  // namespace
}  // namespace gameplay_camera_unit_test
