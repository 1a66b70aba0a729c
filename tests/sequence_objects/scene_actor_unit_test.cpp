// Scene actors on the game heap: the factory by kind and target-mode byte, a path actor following
// its tracks (real spline paths) through the track update, with a held clock, a frozen pose and
// a missing track, its duration, the target switch over the model and simulation object tables,
// and its destruction giving every block back. The small game classes' hook is not built and
// stands in at its name; the two object switches are the model object's hide-state sender and the
// simulation object's toggle sender.
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/spline_path.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/resources/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/simulation/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace sequence_objects_scene_actor_unit_test {
namespace {
constexpr u32 NODE = 0x09100000u, SRC = 0x09101000u, OUT = 0x09102000u, OBJ = 0x09103000u, OBJ_VT = 0x09103100u;
constexpr u32 TARGET = 77;
constexpr u32 SIM_TOGGLE = test_entry(90);  // the simulation object class's own toggle
constexpr u32 POS = 56, INDEX = 44, TIME = 48, PENDING = 52, FROZEN = 104, FLAGS = 20, TARGET_ID = 28;

std::vector<std::string> g_calls;

class SceneActors : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // A routine not built yet that these paths reach: stood in at its entry, answering 0.
        stand_in_placeholder("scene_actor_create_hook", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        use_real_heap();
        g_calls.clear();
        guest_fill(NODE, 0, cutscene::size);
        entry::scene_actor_start_coordinate.set(-1.0f);
        // The spline path's image constants and the image's spline class table.
        for (const GuestVar<float>* v : {&entry::spline_rotation_w, &entry::spline_speed_scale, &entry::spline_line_one, &entry::quat_unit,
                                         &entry::spline_orient_blend_limit, &entry::spline_dist_param_clamp, &entry::spline_time_param_clamp,
                                         &entry::spline_ease_scale})
            v->set(1.0f);
        image_table_put(entry::spline_path_vtable, {entry::spline_path_dtor, entry::spline_path_delete, entry::spline_path_set_points,
                                                    entry::spline_path_pos_at_time});
        // The camera constructor is built; its image defaults stand in for the image.
        entry::camera_actor_default_target.set(0u);
        entry::camera_actor_fov_default.set(1.0f);
        for (const GuestVar<float>* v : {&entry::camera_params_default_rate, &entry::camera_params_default_amplitude,
                                         &entry::camera_params_default_amplitude_z, &entry::camera_params_default_scale,
                                         &entry::camera_params_default_floor})
            v->set(0.0f);
        entry::model_actor_colour_default.set(1.0f);
    }
    u32 create(u32 kind, u32 flag) { return gcall<entry::cutscene_actor_create>(ctx, kind, flag, NODE); }
    // A one-point track whose key starts at `start`.
    u32 track(float start, float x) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, spline_path::size);
        gcall<entry::spline_path_ctor>(ctx, p);
        put_float(SRC, x);
        put_float(SRC + 4, 0.0f);
        put_float(SRC + 8, 0.0f);
        gcall<entry::spline_path_set_points>(ctx, p, 1u, SRC);
        wrf(get(p, spline_path::times), start);
        return p;
    }
    void give_tracks(u32 a, const std::vector<u32>& tracks) {
        const u32 array = gcall<entry::cxx_operator_new_array>(ctx, 4 * (u32)tracks.size());
        for (u32 i = 0; i < tracks.size(); ++i) wr32(array + 4 * i, tracks[i]);
        set(a, cut_actor::track_capacity, (u32)tracks.size());
        set(a, cut_actor::tracks, array);
    }
    void update(u32 a, float dt) { gcall<entry::scene_actor_update>(ctx, a, dt); }
};

TEST_F(SceneActors, FactoryByKindAndTargetMode) {
    struct Case {
        u32 kind, flag;
        bool made;
        std::vector<std::string> calls;
    };
    const Case cases[] = {{1, 0, true, {}},        {1, 1, true, {}},  {0, 0, true, {}}, {2, 0, true, {}},
                          {3, 0, true, {}}, {0, 1, false, {}}, {2, 1, false, {}},        {3, 1, false, {}},
                          {4, 0, false, {}},       {0xFFFFFFFFu, 0, false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.flag));
        g_calls.clear();
        const u32 a = create(c.kind, c.flag);
        EXPECT_EQ(a != 0, c.made);
        EXPECT_EQ(g_calls, c.calls);
        if (a != 0 && c.kind == 1) {
            EXPECT_EQ(get(a, cut_actor::vtable), entry::path_actor_vtable);
            EXPECT_EQ(get(a, cut_actor::kind), 1u);
            EXPECT_EQ(get(a, cut_actor::owner), NODE);
            EXPECT_EQ(get(a, cut_actor::param_b), 999u);
            EXPECT_EQ(get(a, cut_actor::param_c), 999u);
            EXPECT_EQ(gcall_virtual(ctx, a, 0x38_vb), 0u) << "not a camera";
            gcall_virtual(ctx, a, 0x04_vb);
        }
        if (a != 0 && c.kind == 0) { EXPECT_EQ(get(a, cut_actor::vtable), entry::camera_actor_vtable); }
        if (a != 0 && c.kind == 2) { EXPECT_EQ(get(a, cut_actor::vtable), entry::model_actor_vtable); }
        if (a != 0 && c.kind == 3) { EXPECT_EQ(get(a, cut_actor::vtable), entry::prop_actor_vtable); }
    }
    // The small game classes' hook is asked first and wins. A real run: scene_actor_create_hook logs
    // once and goes on with 0, as in the cases above, where the built kinds are made.
    stand_in_placeholder("scene_actor_create_hook", [](CpuContext& c, u32) { c.v0() = c.a0() == 2 ? OBJ : 0u; });
    EXPECT_EQ(create(2, 0), OBJ);
}

// Track following: the index moves to the last track begun by the actor's time, the position
// comes from the current track, going back restarts the search, a held clock stays, a frozen
// pose stays, and a missing track stops the index.
TEST_F(SceneActors, PathActorFollowsItsTracks) {
    const std::vector<u32> before = heap_live_blocks();
    const u32 a = create(1, 0);
    EXPECT_EQ(gcall_f<entry::scene_actor_duration>(ctx, a), 0.0f) << "no tracks";
    update(a, 1.0f);
    EXPECT_EQ(rdf(a + TIME), 0.0f) << "an actor without tracks does not move";
    give_tracks(a, {track(0.0f, 1.0f), track(2.0f, 2.0f), track(4.0f, 3.0f)});
    gcall<entry::scene_actor_reset>(ctx, a);
    EXPECT_EQ(rdf(a + POS), -1.0f) << "the start position";
    EXPECT_EQ(rdf(a + 68), 1.0f);
    struct Step {
        float dt;
        i32 index;
        float x;
    };
    for (const Step& s : {Step{1.0f, 0, 1.0f}, Step{1.0f, 1, 2.0f}, Step{1.5f, 1, 2.0f}, Step{0.5f, 2, 3.0f}, Step{10.0f, 2, 3.0f}}) {
        update(a, s.dt);
        EXPECT_EQ(get(a, Field<i32, INDEX>{}), s.index) << rdf(a + TIME);
        EXPECT_EQ(rdf(a + POS), s.x) << rdf(a + TIME);
    }
    EXPECT_EQ(gcall_f<entry::scene_actor_duration>(ctx, a), 4.0f) << "the last track's end";
    // The default pose hook: the current track's key rotation (a half turn about y).
    const u32 last = rd32(get(a, cut_actor::tracks) + 8);
    set(last, spline_path::flags, spline_path::KEY_ORIENTATION);
    put_float(get(last, spline_path::rotations) + 4, 1.0f);
    put_float(get(last, spline_path::rotations) + 12, 0.0f);
    gcall<entry::scene_actor_eval_rotation>(ctx, a);
    std::vector<float> rot;
    for (u32 i = 0; i < 9; ++i) rot.push_back(rdf(a + 68 + 4 * i) + 0.0f);
    EXPECT_EQ(rot, (std::vector<float>{-1, 0, 0, 0, 1, 0, 0, 0, -1}));
    gcall<entry::scene_actor_set_time>(ctx, a, 3.0f);
    EXPECT_EQ(get(a, Field<i32, INDEX>{}), 1) << "back in time: searched again from the first track";

    set(a, Field<u32, FLAGS>{}, 1u);  // the clock is held, the pose still follows the held time
    wrf(a + POS, 0.0f);
    update(a, 5.0f);
    EXPECT_EQ(rdf(a + TIME), 3.0f);
    EXPECT_EQ(rdf(a + POS), 2.0f);
    set(a, Field<u32, FLAGS>{}, 0u);
    wr8(a + FROZEN, 1);
    wrf(a + POS, 9.0f);
    update(a, 0.5f);
    EXPECT_EQ(rdf(a + POS), 9.0f) << "a frozen pose is not evaluated";

    const u32 middle = rd32(get(a, cut_actor::tracks) + 4);
    wr32(get(a, cut_actor::tracks) + 4, 0);
    gcall<entry::scene_actor_set_time>(ctx, a, 0.0f);
    gcall<entry::scene_actor_set_time>(ctx, a, 5.0f);
    EXPECT_EQ(get(a, Field<i32, INDEX>{}), 0) << "a missing track stops the index";
    gcall_virtual(ctx, middle, 0x04_vb);
    gcall_virtual(ctx, a, 0x04_vb);
    EXPECT_EQ(heap_live_blocks(), before) << "tracks, track array, name and actor went back";
}

// The target switch: a model object found is switched; one missing is tried again while it is
// wanted on; in the simulation-object mode a missing one is dropped.
TEST_F(SceneActors, TargetSwitchFindsOrRetries) {
    id_table_init(ctx, entry::fx_model_objects, 2);
    id_table_init(ctx, entry::object_list, 2);
    put_words(OBJ_VT - 12, {8u, 0u, 0u});  // the object's root part 8 bytes in
    put_words(OBJ, {OBJ_VT, 0u, 0u, TARGET, 0u});
    // A model object's switch is its hide bit 10; a simulation object applies the toggle itself,
    // through its own table.
    auto hidden = [] { return (rd32(OBJ + placed::flags.offset) >> 10) & 1u; };
    register_double(SIM_TOGGLE, [](CpuContext& c, u32) { g_calls.push_back("sim " + std::to_string(c.a1())); });
    put_word(OBJ_VT + 108, SIM_TOGGLE);
    const u32 a = create(1, 0);
    set(a, Field<u32, TARGET_ID>{}, TARGET);
    gcall<entry::scene_actor_apply_target>(ctx, a, 1u);
    EXPECT_EQ(rd8(a + PENDING), 1u) << "not there yet";
    gcall<entry::scene_actor_apply_target>(ctx, a, 0u);
    EXPECT_EQ(rd8(a + PENDING), 0u) << "switching off a missing target asks for no retry";
    gcall<entry::scene_actor_reset>(ctx, a);
    EXPECT_EQ(rd8(a + PENDING), 1u);
    id_table_insert(ctx, entry::fx_model_objects, OBJ, Flavour::shared);
    EXPECT_EQ(hidden(), 0u);
    update(a, 0.1f);
    EXPECT_EQ(rd8(a + PENDING), 0u);
    EXPECT_EQ(hidden(), 1u) << "the retry in the update";
    gcall<entry::scene_actor_release_body>(ctx, a);
    EXPECT_EQ(hidden(), 0u) << "the stop";
    EXPECT_TRUE(g_calls.empty());

    g_calls.clear();
    wr8(NODE + cutscene::target_mode.offset, 1);
    gcall<entry::scene_actor_apply_target>(ctx, a, 1u);
    EXPECT_EQ(rd8(a + PENDING), 0u) << "no retry for the simulation objects";
    id_table_insert(ctx, entry::object_list, OBJ, Flavour::shared);
    gcall<entry::scene_actor_apply_target>(ctx, a, 1u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"sim 1"}));
    gcall_virtual(ctx, a, 0x04_vb);
}

// An actor that drives a body: each update without one makes a kinematic body and keeps it only
// when the actor's class can give it a shape; with one, the body follows the actor's pose.
TEST_F(SceneActors, BodyFollowsThePose) {
    // The simulation's start-up: its pools, body map and handle map, and the image's constants.
    put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
    image_table_put(entry::index_stack_vtable, {entry::index_pool_dtor, entry::index_pool_delete, IMAGE_INDEX_STACK_GIVE_BACK});
    index_stack_give_back_put();
    entry::simbody_reset_unit.set(1.0f);
    put_words(entry::vec3_zero, {0, 0, 0, 0});
    for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    for (GuestFn init : {sim_static_init_contact_pool, sim_static_init_proxy_pools, sim_body_map_static_init, sim_link_pool_static_init,
                         sim_handle_map_static_init})
        call(init, 0, {1u, 0xFFFFu});
    static u32 s_shape_answer = 0, s_shape_asks = 0;
    s_shape_answer = s_shape_asks = 0;
    // A real run: scene_actor_body_shape_setup logs once and goes on with 0 here: the actor's new
    // body is destroyed again.
    stand_in_placeholder("scene_actor_body_shape_setup", [](CpuContext& c, u32) {
        ++s_shape_asks;
        c.v0() = s_shape_answer;
    });

    const u32 a = create(1, 0);
    give_tracks(a, {track(0.0f, 4.0f)});
    gcall<entry::scene_actor_reset>(ctx, a);
    update(a, 0.5f);
    EXPECT_EQ(rd32(a + 108), 0u) << "no body unless the actor drives one";
    EXPECT_EQ(s_shape_asks, 0u);
    set(a, Field<u32, FLAGS>{}, 2u);
    update(a, 0.5f);
    EXPECT_EQ(s_shape_asks, 1u);
    EXPECT_EQ(rd32(a + 108), 0u) << "no shape: the new body is dropped at once";
    s_shape_answer = 1;
    update(a, 0.5f);
    const u32 body = rd32(a + 108);
    ASSERT_NE(body, 0u);
    EXPECT_EQ(s_shape_asks, 2u);
    // The track's point is at x = 4: the next update moves the body there.
    update(a, 0.5f);
    EXPECT_EQ(s_shape_asks, 2u) << "a held body is not set up again";
    const u32 at = gcall<entry::simbody_get_position>(ctx, body);
    EXPECT_EQ(rdf(at), 4.0f);
    EXPECT_EQ(rdf(at + 4), 0.0f);
    gcall<entry::scene_actor_release_body>(ctx, a);
    EXPECT_EQ(rd32(a + 108), 0u);
    gcall_virtual(ctx, a, 0x04_vb);
}
}  // namespace
}  // namespace sequence_objects_scene_actor_unit_test
