// One frame step of a playing sequence node with 6 path actors (each on a one-key spline track)
// and 40 events of the base class spread over ten seconds: the clock, the actors' track update
// and every event's tick. The node has no end, so the steps run on past the last event and most
// frames tick active events.
//   ondrel_bench --benchmark_filter='SequenceNodeUpdate'
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/spline_path.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 NAME = 0x08F80000u, RECORD = NAME + 0x40, POINTS = NAME + 0x80;
constexpr u32 ACTORS = 6, EVENTS = 40;

u32 heap_array(CpuContext& ctx, u32 count) { return gcall<entry::cxx_operator_new_array>(ctx, 4 * count); }

// A node as the loader makes one, with its actors and events in place.
u32 build_node(CpuContext& ctx) {
    for (const GuestVar<float>* v : {&entry::spline_rotation_w, &entry::spline_speed_scale, &entry::spline_line_one, &entry::quat_unit,
                                     &entry::spline_orient_blend_limit, &entry::spline_dist_param_clamp, &entry::spline_time_param_clamp,
                                     &entry::spline_ease_scale})
        v->set(1.0f);
    entry::scene_actor_start_coordinate.set(0.0f);
    image_table_put(entry::spline_path_vtable,
                    {entry::spline_path_dtor, entry::spline_path_delete, entry::spline_path_set_points, entry::spline_path_pos_at_time});
    const char name[] = "bench";
    for (u32 i = 0; i < sizeof name; ++i) wr8(NAME + i, (u8)name[i]);
    wr32(RECORD, NAME);
    const u32 node = gcall<entry::cutscene_create>(ctx, 0u, RECORD);
    const u32 actors = heap_array(ctx, ACTORS);
    for (u32 i = 0; i < ACTORS; ++i) {
        const u32 a = gcall<entry::cutscene_actor_create>(ctx, 1u, 0u, node);
        const u32 p = gcall<entry::cxx_operator_new>(ctx, spline_path::size);
        gcall<entry::spline_path_ctor>(ctx, p);
        for (u32 k = 0; k < 3; ++k) wrf(POINTS + 4 * k, (float)i);
        gcall<entry::spline_path_set_points>(ctx, p, 1u, POINTS);
        const u32 tracks = heap_array(ctx, 1);
        wr32(tracks, p);
        set(a, cut_actor::track_capacity, 1u);
        set(a, cut_actor::tracks, tracks);
        wr32(actors + 4 * i, a);
    }
    set(node, cutscene::actor_capacity, ACTORS);
    set(node, cutscene::actors, actors);
    const u32 events = heap_array(ctx, EVENTS);
    for (u32 i = 0; i < EVENTS; ++i) {
        const u32 ev = gcall<entry::cxx_operator_new>(ctx, cut_event::size);
        gcall<entry::variant_base_ctor>(ctx, ev, 8u, node);
        set(ev, cut_event::time, 0.25f * (float)i);
        wr32(events + 4 * i, ev);
    }
    set(node, cutscene::event_capacity, EVENTS);
    set(node, cutscene::events, events);
    gcall<entry::sequence_node_start>(ctx, node);
    return node;
}
}  // namespace

static void SequenceNodeUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    // Routines not built yet on this path: stood in, answering 0.
    bench::stand_in("sequence_node_uses_stream", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
    bench::stand_in("scene_actor_create_hook", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
    bench::stand_in("sequence_node_create_derived", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::use_real_heap();
    CpuContext ctx;
    bench::fresh_context(ctx);
    const u32 node = build_node(ctx);
    for (auto _ : st) {
        gcall<entry::sequence_node_update>(ctx, node, 1.0f / 30.0f);
        bench::consume(get(node, cutscene::elapsed));
    }
}
BENCHMARK(SequenceNodeUpdate);
