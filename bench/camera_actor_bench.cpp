// One frame of the active camera actor with everything on that needs no animation resource: the
// track update, a look-at at a second actor with the roll taken from its track, the shake (three
// noise samples over the image's noise tables, here zeros) and the free-look turn, then the
// hand-over of position, view and field of view to the render view and the sound listeners.
//   ondrel_bench --benchmark_filter='CameraActorFrame'
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/spline_path.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/image_table.h"

namespace {
// Small fixed blocks 0x40 bytes apart: two names, the record that points at the first, and the
// point buffer that actor_on_track() fills.
constexpr u32 NAME = 0x08F80000u, RECORD = NAME + 0x40, POINTS = NAME + 0x80, TARGET = NAME + 0xC0;

// Room for count guest pointers of four bytes each, taken from the game heap, so the heap must be
// set up before this is called.
u32 heap_array(CpuContext& ctx, u32 count) { return gcall<entry::cxx_operator_new_array>(ctx, 4 * count); }

// Makes an actor of the given kind under the node and gives it one track: a path with the single
// point (1, y, 2). The track flags are added to those the path already has, so nothing set by its
// constructor is lost.
u32 actor_on_track(CpuContext& ctx, u32 node, u32 kind, float y, u32 track_flags) {
    const u32 a = gcall<entry::cutscene_actor_create>(ctx, kind, 0u, node);
    const u32 p = gcall<entry::cxx_operator_new>(ctx, spline_path::size);
    gcall<entry::spline_path_ctor>(ctx, p);
    wrf(POINTS, 1.0f);
    wrf(POINTS + 4, y);
    wrf(POINTS + 8, 2.0f);
    gcall<entry::spline_path_set_points>(ctx, p, 1u, POINTS);
    set(p, spline_path::flags, get(p, spline_path::flags) | track_flags);
    // The track list is an array of pointers, here with one entry, and the capacity stored in the
    // actor must match its length.
    const u32 tracks = heap_array(ctx, 1);
    wr32(tracks, p);
    set(a, cut_actor::track_capacity, 1u);
    set(a, cut_actor::tracks, tracks);
    return a;
}

// Builds the whole scene and returns the camera actor, the one object the timed loop needs. The
// constants and the path's method table come first because the actors' paths are made with them.
u32 build_camera(CpuContext& ctx) {
    // One value serves all of these: 1 leaves a product unchanged and, unlike zero, can stand as a
    // divisor, as in the aspect denominator.
    for (const GuestVar<float>* v : {&entry::spline_rotation_w, &entry::spline_speed_scale, &entry::spline_line_one, &entry::quat_unit,
                                     &entry::spline_orient_blend_limit, &entry::spline_dist_param_clamp, &entry::spline_time_param_clamp,
                                     &entry::spline_ease_scale, &entry::camera_params_default_rate, &entry::camera_params_default_amplitude,
                                     &entry::camera_params_default_amplitude_z, &entry::camera_params_default_scale,
                                     &entry::camera_params_default_floor, &entry::camera_params_full_weight, &entry::camera_params_max_intensity,
                                     &entry::camera_params_phase_b, &entry::camera_params_phase_c, &entry::camera_actor_fov_default,
                                     &entry::camera_actor_view_aspect, &entry::camera_anim_range_end, &entry::camera_free_look_unit,
                                     &entry::view_unit_h, &entry::view_unit_v, &entry::view_angle_scale_h, &entry::view_angle_scale_v,
                                     &entry::aspect_rect_denominator, &entry::render_tan_scale})
        v->set(1.0f);
    entry::scene_actor_start_coordinate.set(0.0f);
    // Points at the same text that the second actor gets as its name below, which ties the
    // camera's look-at to that actor.
    entry::camera_actor_default_target.set(TARGET);
    // The paths' methods are reached through this table, so it has to be filled before
    // actor_on_track() constructs one.
    image_table_put(entry::spline_path_vtable,
                    {entry::spline_path_dtor, entry::spline_path_delete, entry::spline_path_set_points, entry::spline_path_pos_at_time});
    const char name[] = "bench", target[] = "target";
    // sizeof counts the closing zero, so six bytes are copied here and seven for the target, and
    // both strings end properly.
    for (u32 i = 0; i < sizeof name; ++i) wr8(NAME + i, (u8)name[i]);
    for (u32 i = 0; i < sizeof target; ++i) wr8(TARGET + i, (u8)target[i]);
    wr32(RECORD, NAME);
    const u32 node = gcall<entry::cutscene_create>(ctx, 0u, RECORD);
    // The heights differ on purpose of the look-at: the camera stands at (1, 0, 2) and its target
    // at (1, 5, 2), so the direction between them has a length of 5 and not zero.
    const u32 cam = actor_on_track(ctx, node, 0u, 0.0f, 0x4u), other = actor_on_track(ctx, node, 1u, 5.0f, 0u);
    heap_string_set(ctx, other + cut_actor::name, TARGET);
    // Both actors must be listed in the node, with the capacity below equal to the two entries
    // allocated.
    const u32 actors = heap_array(ctx, 2);
    wr32(actors, cam);
    wr32(actors + 4, other);
    set(node, cutscene::actor_capacity, 2u);
    set(node, cutscene::actors, actors);
    set(cam, camactor::free_look_flags, camactor::FREE_LOOK);
    set(cam, camactor::default_x_limit, 0.5f);
    set(cam, camactor::default_y_limit, 0.5f);
    wr32(cam + camactor::default_shake + 24, 1u);  // the default shake is on
    entry::view_count.set(1);
    // The hand-over needs a current view to write to; record 0 is used, and its 1 by 1 rectangle
    // gives an aspect ratio of 1 with no zero side.
    entry::view_current.set(render_ctx_record(0));
    set(render_ctx_record(0), rctx::rect_w, 1.0f);
    set(render_ctx_record(0), rctx::rect_h, 1.0f);
    gcall<entry::sequence_node_start>(ctx, node);
    gcall<entry::scene_actor_reset>(ctx, other);
    gcall<entry::camera_actor_reset>(ctx, cam);
    set(node, cutscene::active_camera, cam);
    return cam;
}
}  // namespace

static void CameraActorFrame(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    // Routines not built yet on this path: stood in, answering 0.
    bench::stand_in("actor_track_value_at_time", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
    // Sets both the integer and the float result to zero, so the double answers 0 whichever of the
    // two its caller reads.
    bench::stand_in("sequence_node_uses_stream", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
    bench::stand_in("scene_actor_create_hook", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
    bench::stand_in("sequence_node_create_derived", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
    // No hand-laid method addresses are needed: the one table filled by hand here names the game's
    // own entries.
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    // Has to come before build_camera(), which allocates the paths and pointer arrays from this
    // heap.
    bench::use_real_heap();
    CpuContext ctx;
    bench::fresh_context(ctx);
    const u32 cam = build_camera(ctx);
    for (auto _ : st) {
        // The scene is built once and not reset between iterations, so each frame carries on from
        // the state the last one left, a thirtieth of a second further.
        gcall<entry::camera_actor_frame>(ctx, cam, 1.0f / 30.0f);
        // Reading the actor's time back gives the loop a result that depends on the frame's work.
        bench::consume(get(cam, sactor::time));
    }
}
BENCHMARK(CameraActorFrame);
