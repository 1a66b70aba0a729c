// The camera actor on the game heap, made by the real actor factory in a loader-shaped node: its
// start (target by name, active camera, limits), the hand-over of the view to the landed render
// views (active camera only, takeover on, two views with view 1 current), and the frame pose as a
// table (track rotation, look-at straight up, a degenerate look-at, shake at time 0, free-look
// limits, a blend of duration 0). The tracks' value at a time and the small game classes' default
// field of view are not built and stand in at their placeholders.
#include <cmath>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/spline_path.h"
#include "game/render/render_context.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "tests/sequence_objects/camera_setup.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace sequence_objects_camera_actor_unit_test {
namespace {
// Guest addresses 0x1000 apart: the scene node, a scratch point that track() fills, the node's
// actor table and a text buffer for names.
constexpr u32 NODE = 0x09100000u, SRC = 0x09101000u, ACTORS = 0x09102000u, NAME = 0x09103000u;
// This must stay the product of the two view defaults set by camera_test::image_values_put: 0.5 *
// 2.5 = 1.25.
constexpr float DEFAULT_FOV = 1.25f;

// Actors are built by the game's own factory on the real heap, so a test ends the ones it made
// through table slot 0x04 before it returns.
class CameraActors : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // Zeroing comes first: actor() counts up from an actor_capacity of 0, and the
        // active-camera checks need an empty slot to start from.
        guest_fill(NODE, 0, cutscene::size);
        set(NODE, cutscene::actors, ACTORS);
        set(NODE, cutscene::playing, u8{1});
        entry::scene_actor_start_coordinate.set(0.0f);
        for (const GuestVar<float>* v : {&entry::spline_rotation_w, &entry::spline_speed_scale, &entry::spline_line_one, &entry::quat_unit,
                                         &entry::spline_orient_blend_limit, &entry::spline_dist_param_clamp, &entry::spline_time_param_clamp,
                                         &entry::spline_ease_scale})
            v->set(1.0f);
        image_table_put(entry::spline_path_vtable, {entry::spline_path_dtor, entry::spline_path_delete, entry::spline_path_set_points,
                                                    entry::spline_path_pos_at_time});
        put_string(NAME, "target");
        camera_test::image_values_put();
        // A real run: actor_track_value_at_time and scene_actor_create_hook log once and go on with 0 here:
        // every track value reads 0.0, and the built factory makes the actor.
        stand_in_placeholder("actor_track_value_at_time", [](CpuContext& c, u32) { c.setf(0, 0.0f); });
        stand_in_placeholder("scene_actor_create_hook", [](CpuContext& c, u32) { c.v0() = 0; });
        camera_test::views_put(2);  // two render views, view 0 current
    }
    // Makes an actor and enters it in the node's table by hand, so that a lookup by name can reach
    // it. The slot is the old actor_capacity: the first actor goes to ACTORS, the second to ACTORS
    // + 4, and the count then reads 2. Kind 0 is a camera; the tests use kind 1 as the thing to
    // look at.
    u32 actor(u32 kind) {
        const u32 a = gcall<entry::cutscene_actor_create>(ctx, kind, 0u, NODE);
        const u32 n = get(NODE, cutscene::actor_capacity);
        wr32(ACTORS + 4 * n, a);
        set(NODE, cutscene::actor_capacity, n + 1);
        return a;
    }
    // A one-point track at (x, y, z) from time 0.
    u32 track(float x, float y, float z) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, spline_path::size);
        gcall<entry::spline_path_ctor>(ctx, p);
        put_float(SRC, x);
        put_float(SRC + 4, y);
        put_float(SRC + 8, z);
        gcall<entry::spline_path_set_points>(ctx, p, 1u, SRC);
        // The times array is reached through the path object, so this write has to follow
        // set_points, which is given the point but no time.
        wrf(get(p, spline_path::times), 0.0f);
        return p;
    }
    // Gives the actor a table of exactly one track. The old pointer and count are overwritten
    // unseen, so call it once, on a fresh actor.
    void give_track(u32 a, u32 t) {
        const u32 array = gcall<entry::cxx_operator_new_array>(ctx, 4u);
        wr32(array, t);
        set(a, cut_actor::track_capacity, 1u);
        set(a, cut_actor::tracks, array);
    }
    // Copies the nine floats out of guest memory, row by row: element 3 * row + column, which
    // makes 2, 5 and 8 the third column.
    static std::vector<float> rotation(u32 a) {
        std::vector<float> m;
        for (u32 i = 0; i < 9; ++i) m.push_back(rdf(a + sactor::rotation + 4 * i));
        return m;
    }
};

TEST_F(CameraActors, StartFindsItsTargetAndBecomesTheActiveCamera) {
    const u32 cam = actor(0), other = actor(1);
    ASSERT_NE(cam, 0u);
    EXPECT_EQ(gcall_virtual(ctx, cam, 0x38_vb), 1u) << "a camera";
    EXPECT_EQ(get(cam, camactor::base_fov), DEFAULT_FOV);
    heap_string_set(ctx, other + cut_actor::name, NAME);
    heap_string_set(ctx, cam + camactor::target_name, NAME);
    set(cam, camactor::default_x_limit, 0.25f);
    set(cam, camactor::fov, 9.0f);
    // The values set just above show what a reset does: the field of view goes from 9 back to the
    // base 1.25, and the live x limit takes the default 0.25.
    gcall<entry::camera_actor_reset>(ctx, cam);
    EXPECT_EQ(get(cam, camactor::target), other);
    EXPECT_EQ(get(NODE, cutscene::active_camera), cam);
    EXPECT_EQ(get(cam, camactor::fov), DEFAULT_FOV);
    EXPECT_EQ(get(cam, camactor::x_limit), 0.25f);
    // A second camera does not take the place of the first.
    const u32 second = actor(0);
    gcall<entry::camera_actor_reset>(ctx, second);
    EXPECT_EQ(get(NODE, cutscene::active_camera), cam);
    EXPECT_EQ(get(second, camactor::target), 0u) << "no target name";
    gcall_virtual(ctx, second, 0x04_vb);
    gcall_virtual(ctx, cam, 0x04_vb);
    gcall_virtual(ctx, other, 0x04_vb);
}

TEST_F(CameraActors, OnlyTheActiveCameraUnderTakeoverWritesTheViews) {
    const u32 cam = actor(0);
    give_track(cam, track(1, 2, 3));
    gcall<entry::camera_actor_reset>(ctx, cam);
    // The three switches map to the node's active_camera, the node's byte at 212 and
    // draw_override. Each row after the first turns off just one, so a failure names the condition
    // that was ignored.
    struct Case {
        const char* what;
        bool active, node_byte, takeover, written;
    };
    const Case cases[] = {{"all set", true, true, true, true},
                          {"not the active camera", false, true, true, false},
                          {"the node did not take the view", true, false, true, false},
                          {"takeover off", true, true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this clearing, the values written in the first row would still stand in the rows
        // that expect 0.
        for (u32 i = 0; i < 2; ++i) guest_fill(render_ctx_record(i), 0, 12), set(render_ctx_record(i), rctx::half_angle_h, 0.0f);
        // SetUp left view 0 current. Moving to view 1 lets the checks tell the pose's destination
        // from that of the field of view, which is view 0 either way.
        entry::view_index.set(1);
        entry::view_current.set(render_ctx_record(1));
        set(NODE, cutscene::active_camera, c.active ? cam : 0u);
        wr8(NODE + 212, c.node_byte ? 1 : 0);
        entry::draw_override.set(c.takeover ? 1 : 0);
        gcall<entry::camera_actor_frame>(ctx, cam, 0.0f);
        // The pose goes to the view current on entry (1), the field of view to view 0.
        EXPECT_EQ(get(render_ctx_record(1), rctx::pos_z), c.written ? 3.0f : 0.0f);
        EXPECT_EQ(get(render_ctx_record(0), rctx::pos_z), 0.0f);
        EXPECT_EQ(get(render_ctx_record(0), rctx::half_angle_h), c.written ? DEFAULT_FOV : 0.0f);
        EXPECT_EQ(get(render_ctx_record(1), rctx::half_angle_h), 0.0f);
    }
    gcall_virtual(ctx, cam, 0x04_vb);
}

TEST_F(CameraActors, FramePose) {
    const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // One row is a camera at the origin with an optional target, run for a single frame. angle_x
    // is the free-look angle before the frame and angle_after the same word afterwards. In want,
    // {I, I + 9} picks the range constructor and gives the nine identity values.
    struct Case {
        const char* what;
        float target_y;        // NAN: no target
        u32 free_look;
        float angle_x, limit_x;
        std::vector<float> want;  // rotation after one frame
        float angle_after;
    };
    // The limit works on both sides: 2.0 is cut to 0.25 and -2.0 to -0.25, a turn about x whose
    // sine terms swap sign between the two rows.
    const float c25 = std::cos(0.25f), s25 = std::sin(0.25f);
    const Case cases[] = {
        {"track rotation, no shake at time 0", NAN, 0, 0.0f, 0.0f, {I, I + 9}, 0.0f},
        {"free look off leaves the angles alone", NAN, 0, 2.0f, 0.25f, {I, I + 9}, 2.0f},
        {"free look clamps to the limit", NAN, 1, 2.0f, 0.25f, {1, 0, 0, 0, c25, -s25, 0, s25, c25}, 0.25f},
        {"free look below the lower limit", NAN, 1, -2.0f, 0.25f, {1, 0, 0, 0, c25, s25, 0, -s25, c25}, -0.25f},
        {"a target at the camera's place keeps the rotation", 0.0f, 0, 0.0f, 0.0f, {I, I + 9}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts actor_capacity and active_camera back to 0, so the actors of this row fill the
        // table from ACTORS again and no address from the row before remains in the node.
        guest_fill(NODE, 0, cutscene::size);
        set(NODE, cutscene::actors, ACTORS);
        set(NODE, cutscene::playing, u8{1});
        const u32 cam = actor(0);
        give_track(cam, track(0, 0, 0));
        u32 target = 0;
        // NAN never compares equal, even to itself, so the "no target" mark needs isnan.
        if (!std::isnan(c.target_y)) {
            target = actor(1);
            give_track(target, track(0, c.target_y, 0));
            heap_string_set(ctx, target + cut_actor::name, NAME);
            heap_string_set(ctx, cam + camactor::target_name, NAME);
            gcall<entry::scene_actor_reset>(ctx, target);
            gcall<entry::scene_actor_update>(ctx, target, 0.0f);
        }
        set(cam, camactor::free_look_flags, c.free_look);
        set(cam, camactor::default_x_limit, c.limit_x);
        // The default limit has to be in place before this call, which copies it to the live one.
        // The angle is written afterwards, right before the frame that uses it.
        gcall<entry::camera_actor_reset>(ctx, cam);
        wrf(entry::camera_offset_angles, c.angle_x);
        gcall<entry::camera_actor_frame>(ctx, cam, 0.0f);
        const std::vector<float> got = rotation(cam);
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-5f) << i;
        // An exact comparison holds here, unlike for the rotation: the angle is either untouched
        // or replaced by the limit, and 0.25 has an exact float form.
        EXPECT_EQ(rdf(entry::camera_offset_angles), c.angle_after);
        gcall_virtual(ctx, cam, 0x04_vb);
        if (target != 0) gcall_virtual(ctx, target, 0x04_vb);
    }
}

TEST_F(CameraActors, LookingStraightUpPointsTheViewAlongTheDirection) {
    const u32 cam = actor(0), target = actor(1);
    give_track(cam, track(0, 0, 0));
    give_track(target, track(0, 5, 0));
    heap_string_set(ctx, target + cut_actor::name, NAME);
    heap_string_set(ctx, cam + camactor::target_name, NAME);
    // The target is reset and updated before the camera's frame, so that its position is already
    // set from its track when the camera looks at it.
    gcall<entry::scene_actor_reset>(ctx, target);
    gcall<entry::scene_actor_update>(ctx, target, 0.0f);
    gcall<entry::camera_actor_reset>(ctx, cam);
    gcall<entry::camera_actor_frame>(ctx, cam, 0.0f);
    // The basis's third column lies along the direction (0, 1, 0).
    const std::vector<float> m = rotation(cam);
    EXPECT_NEAR(m[2], 0.0f, 1e-5f);
    EXPECT_NEAR(m[5], 1.0f, 1e-5f);
    EXPECT_NEAR(m[8], 0.0f, 1e-5f);
    // The checks above cover only the third column; this one also catches a NaN in the other two,
    // as dividing by a zero length would give.
    for (const float v : m) EXPECT_FALSE(std::isnan(v));
    gcall_virtual(ctx, cam, 0x04_vb);
    gcall_virtual(ctx, target, 0x04_vb);
}

TEST_F(CameraActors, BlendOfDurationZeroSwitchesOnceTheTimePassesItsStart) {
    const u32 cam = actor(0);
    give_track(cam, track(0, 0, 0));
    gcall<entry::camera_actor_reset>(ctx, cam);
    set(cam, sactor::time, 2.0f);
    // 28 bytes hold one shake record: six floats and the flags word at +24.
    GuestFrame frame(ctx, 28);
    gcall<entry::camera_params_init>(ctx, frame.at(0));
    // The defaults are 1.0, so changing only the first float tells the new shake (7) from the one
    // in effect before (1).
    wrf(frame.at(0), 7.0f);
    // With the camera's time at 2 and a duration of 0, start and end both become 2.
    gcall<entry::camera_actor_blend_params>(ctx, cam, frame.at(0), 0.0f);
    EXPECT_EQ(get(cam, camactor::blend_start), 2.0f);
    EXPECT_EQ(get(cam, camactor::blend_end), 2.0f);
    EXPECT_EQ(rdf(cam + camactor::target_shake), 7.0f);
    EXPECT_EQ(rdf(cam + camactor::previous_shake), 1.0f) << "the shake in effect before";
    // The index 0xFFFFFFFF leaves no animation, yet the mode is still stored and the time starts
    // at minus the last argument, -0.5.
    gcall<entry::camera_actor_play_anim>(ctx, cam, 0xFFFFFFFFu, 5u, 0.5f);
    EXPECT_EQ(get(cam, camactor::anim), 0u);
    EXPECT_EQ(get(cam, camactor::anim_mode), 5u);
    EXPECT_EQ(get(cam, camactor::anim_time), -0.5f);
    gcall_virtual(ctx, cam, 0x04_vb);
}
}  // namespace
}  // namespace sequence_objects_camera_actor_unit_test
