// The draw of 30 started model actors, each with a model instance (of a model the registry does
// not hold) on a one-key track, placed by the viewer in two active views: per actor the instance
// advance, one transform per view and the event pass.
//   ondrel_bench --benchmark_filter='ModelActorDraw'
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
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
// Times a frame of model actor draws on a cutscene node built once beforehand. build_node writes
// the constants and method tables, creates the node and its 30 actors on the game heap and returns
// the node, passing the actor addresses back through an array. The timed loop then moves the
// node's elapsed time forward and draws every actor, so the reported time covers 30 draws, not
// one.
constexpr u32 NAME = 0x08F80000u, RECORD = NAME + 0x40, POINTS = NAME + 0x80, MODEL = NAME + 0xC0;
constexpr u32 ACTORS = 30;

// Needs the heap, game table and context already set up, since it makes guest calls and allocates.
// The caller's array must have room for ACTORS addresses.
u32 build_node(CpuContext& ctx, u32* actors) {
    for (const GuestVar<float>* v : {&entry::spline_rotation_w, &entry::spline_speed_scale, &entry::spline_line_one, &entry::quat_unit,
                                     &entry::spline_orient_blend_limit, &entry::spline_dist_param_clamp, &entry::spline_time_param_clamp,
                                     &entry::spline_ease_scale, &entry::model_actor_colour_default})
        v->set(1.0f);
    entry::scene_actor_start_coordinate.set(0.0f);
    image_table_put(entry::spline_path_vtable,
                    {entry::spline_path_dtor, entry::spline_path_delete, entry::spline_path_set_points, entry::spline_path_pos_at_time});
    image_table_put(entry::anim_layer_vtable, {guest_entry_address(entry::anim_layer_destroy), guest_entry_address(entry::anim_layer_delete)});
    // 0x20 bytes into the same table as the two methods above, so both writes are needed to fill
    // the slots used here.
    image_table_put(entry::anim_layer_vtable + 0x20, {guest_entry_address(entry::anim_layer_advance)});
    const char name[] = "bench", model[] = "crate";
    // sizeof counts the terminating zero, so "bench" writes 6 bytes and the guest string ends
    // properly.
    for (u32 i = 0; i < sizeof name; ++i) wr8(NAME + i, (u8)name[i]);
    for (u32 i = 0; i < sizeof model; ++i) wr8(MODEL + i, (u8)model[i]);
    wr32(RECORD, NAME);
    const u32 node = gcall<entry::cutscene_create>(ctx, 0u, RECORD);
    const u32 table = cutscene::pool(node, 0);
    // The pool gets exactly one entry, which is why the actors below can all use model index 0.
    // operator new does not clear its memory, hence the fill before the string is set.
    const u32 entries = gcall<entry::cxx_operator_new>(ctx, heap_string::record_size);
    guest_fill(entries, 0, heap_string::record_size);
    heap_string_set(ctx, entries, MODEL);
    set(table, string_pool::entries, entries);
    set(table, string_pool::count, 1u);
    set(table, string_pool::capacity, 1u);
    set(node, cutscene::playing, u8{1});
    set(node, cutscene::flags, 0x4000u);  // placed by the viewer
    // Every actor gets its own path with a single key at (i, i, i), so actor 7 has (7, 7, 7). The
    // tracks array is 4 bytes, one guest pointer, matching the capacity of 1.
    for (u32 i = 0; i < ACTORS; ++i) {
        const u32 a = gcall<entry::cutscene_actor_create>(ctx, 2u, 0u, node);
        const u32 p = gcall<entry::cxx_operator_new>(ctx, spline_path::size);
        gcall<entry::spline_path_ctor>(ctx, p);
        for (u32 k = 0; k < 3; ++k) wrf(POINTS + 4 * k, (float)i);
        gcall<entry::spline_path_set_points>(ctx, p, 1u, POINTS);
        const u32 tracks = gcall<entry::cxx_operator_new_array>(ctx, 4u);
        wr32(tracks, p);
        set(a, cut_actor::track_capacity, 1u);
        set(a, cut_actor::tracks, tracks);
        set(a, mactor::model_index, 0);
        // Comes after the track and model index are stored, so the actor starts with both in
        // place.
        gcall<entry::model_actor_start>(ctx, a);
        actors[i] = a;
    }
    entry::view_count.set(2);
    for (u32 i = 0; i < 2; ++i) set(render_ctx_record(i), rctx::draw_world, u8{1});
    entry::view_current.set(render_ctx_record(0));
    return node;
}
}  // namespace

static void ModelActorDraw(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    // Routines not built yet on this path: stood in, answering 0.
    bench::stand_in("actor_track_value_at_time", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
    bench::stand_in("scene_actor_create_hook", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
    bench::stand_in("sequence_node_create_derived", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    // Must precede build_node, whose operator new calls and object creation draw on this heap.
    bench::use_real_heap();
    CpuContext ctx;
    bench::fresh_context(ctx);
    u32 actors[ACTORS];
    const u32 node = build_node(ctx, actors);
    for (auto _ : st) {
        set(node, cutscene::elapsed, get(node, cutscene::elapsed) + 1.0f / 30.0f);
        // Elapsed time has just grown by 1/30 and is never reset, so 300 iterations cover about 10
        // seconds of scene time.
        for (const u32 a : actors) gcall<entry::model_actor_draw>(ctx, a);
        bench::consume(get(actors[0], mactor::anim_clock));
    }
}
BENCHMARK(ModelActorDraw);
