// The waypoint agent's hot paths: one route search over a chain-with-shortcuts graph of 250,
// 1000 and 4000 waypoints (per request, and per_item per waypoint), the per-frame update of 100 agents in state 7 (per agent per frame), and one curve
// step in the velocity branch whose distance search never settles (52 curve evaluations, the
// most a step makes; per agent per frame), and 100 target agents each updating and moving along
// its curve (update and move step, per agent per frame).
#include <benchmark/benchmark.h>
#include <utility>
#include <cmath>
#include "game/objects/entries.h"
#include "game/engine/curves.h"
#include "bench/bench_guest.h"
#include "bench/per_item.h"
#include "game/libcxx/cxx_new.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 OBJECTS = 0x0A000000u;  // waypoints, 0x100 bytes apart
constexpr u32 LINKS = 0x0A400000u;    // their link arrays, 16 bytes each
constexpr u32 AGENTS = 0x0A600000u;   // agents, 0x200 bytes apart
constexpr u32 TABLES = 0x0A700000u;   // the waypoints' and the agents' class tables
constexpr u32 RESULT = 0x0A7F0000u;
constexpr u32 FN = 0x0A800000u;
constexpr u32 BODY = 0x80;  // where a waypoint's body sits (its table word -12 says so)
constexpr u32 AGENT_COUNT = 100;

void nothing(CpuContext&, u32) {}
void position(CpuContext& ctx, u32) { vec3_put(ctx.a1(), Vec3{1.0f, 2.0f, 3.0f}); }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, nothing}, {FN + 16, position}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// Waypoint i links to i + 1 and to i + 7, on a line with a small sideways wobble.
void build_graph(CpuContext& ctx, u32 n) {
    wr32(TABLES - 12, BODY);
    id_table_init(ctx, entry::waypoint_table, 10);
    id_table_init(ctx, entry::waypoint_object_table, 10);
    id_table_init(ctx, entry::object_table_a, 4);
    for (u32 i = 0; i < n; ++i) {
        const u32 o = OBJECTS + 0x100 * i, links = LINKS + 16 * i;
        guest_fill(o, 0, 0x100);
        wr32(o, TABLES);
        wr32(o + 4, i + 1);
        vec3_put(o + 64, Vec3{u32_to_f32(i), u32_to_f32(i % 3), 0.0f});
        u32 k = 0;
        if (i + 1 < n) wr32(links + 4 * k++, i + 2);
        if (i + 7 < n) wr32(links + 4 * k++, i + 8);
        wr32(o + 60, k << 4);
        wr32(o + 76, links);
        id_table_insert(ctx, entry::waypoint_table, o, Flavour::game);
        id_table_insert(ctx, entry::waypoint_object_table, o, Flavour::game);
    }
    entry::route_best_start.set(3.0e38f);
}

void BM_RouteSearch(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 n = (u32)state.range(0);
    build_graph(ctx, n);
    u32 found = 0;
    for (auto _ : state) {
        found = gcall<entry::route_search>(ctx, OBJECTS, n, RESULT, 0u);
        benchmark::DoNotOptimize(std::as_const(found));
    }
    if (found == 0) state.SkipWithError("no route");
    state.counters["vertices"] = (double)n;
    bench::per_item(state, n);
}
BENCHMARK(BM_RouteSearch)->Arg(250)->Arg(1000)->Arg(4000);

void BM_AgentUpdateState7(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 vt = TABLES + 0x100;
    for (u32 off = 0; off < 0xB0; off += 4) wr32(vt + off, FN);
    wr32(vt + 0x68, FN + 16);  // the position the tail reads
    id_table_init(ctx, entry::object_list, 4);
    for (u32 i = 0; i < AGENT_COUNT; ++i) {
        const u32 a = AGENTS + 0x200 * i;
        guest_fill(a, 0, 0x200);
        wr32(a + 0x1F0, 999u);  // a receiver record whose owner id is 999
        gcall<entry::agent_ctor>(ctx, a, a + 0x1EC);
        set(a, logic_node::vtable, vt);
        set(a, wagent::state, 7);
        set(a, wagent::flags, wagent::F_ACTIVE);
    }
    u32 i = 0;
    for (auto _ : state) {
        gcall<entry::agent_update>(ctx, AGENTS + 0x200 * (i++ % AGENT_COUNT), 0.016f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AgentUpdateState7);

// The oriented curve's quaternions follow its vector curve part.
constexpr Field<u32, vcurve::size> curve_orientations;

// A timed path track at `w` on a straight curve from 0 to 100 along x (the point at distance s is
// (s, 0, 0)), with no timing of its own, so its rate is the image's fallback.
void straight_track(u32 w, u32 store) {
    guest_fill(w, 0, 0x100);
    set(w, oroot::vtable, entry::timed_path_vtable);
    set(w, pnode::type, tptrack::TYPE_ID);
    set(w, pathtrack::path_vtable, entry::timed_path_path_vtable);
    const u32 c = w + pathtrack::path, pts = store, knots = pts + 48, flags = knots + 8, quats = flags + 8;
    const float xs[4] = {-1.0f, 0.0f, 100.0f, 101.0f};
    for (u32 i = 0; i < 4; ++i) vec3_put(pts + 12 * i, Vec3{xs[i], 0.0f, 0.0f});
    wrf(knots, 0.0f);
    wrf(knots + 4, 100.0f);
    wr8(flags, 1);
    wr8(flags + 1, 1);
    for (u32 q = 0; q < 2; ++q)
        for (u32 k = 0; k < 4; ++k) wrf(quats + 16 * q + 4 * k, k == 3 ? 1.0f : 0.0f);
    set(c, vcurve::count, 4u);
    set(c, vcurve::points, pts);
    set(c, vcurve::seg_floats, knots);
    set(c, vcurve::seg_bytes, flags);
    set(c, curve_orientations, quats);
    entry::spline_k1.set(1.0f);
    entry::ocurve_slerp_limit.set(0.9995f);
    entry::timed_path_speed_min.set(0.001f);
    entry::timed_path_speed_fallback.set(0.0f);
}
void unit_velocity(CpuContext& ctx, u32) {
    vec3_put(ctx.a1(), Vec3{1.0f, 0.0f, 0.0f});
    ctx.v0() = 1;
}
void accept(CpuContext& ctx, u32) { ctx.v0() = 1; }

// The curve benchmarks' guest: the curve double and an agent class table whose travel velocity
// is 1 along x, whose moves are accepted and whose other slots do nothing.
bool curve_ready(CpuContext& ctx) {
    if (!ready(ctx)) return false;
    bench::install_game_table({{FN, nothing}, {FN + 16, unit_velocity}, {FN + 32, accept}, {FN + 48, position}});
    dispatch_route_built_calls(true);
    const u32 vt = TABLES + 0x100;
    for (u32 off = 0; off < 0xD0; off += 4) wr32(vt + off, FN);
    wr32(vt + 0xC0, FN + 16);
    wr32(vt + 0x6C, FN + 32);
    return true;
}

void BM_AgentFollowCurveWorstCase(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!curve_ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 vt = TABLES + 0x100, w = OBJECTS, a = AGENTS, budget = RESULT;
    straight_track(w, LINKS);
    guest_fill(a, 0, 0x200);
    id_table_init(ctx, entry::object_list, 4);
    wr32(a + 0x1F0, 999u);
    gcall<entry::agent_ctor>(ctx, a, a + 0x1EC);
    set(a, logic_node::vtable, vt);
    set(a, wagent::current_waypoint, w);
    set(a, wagent::dt, 1.0f);
    // The measured speed is 1.95 times the distance reached: each correction overshoots and the
    // error shrinks by only 0.95 a probe, so the search runs to its bound.
    entry::game_delta.set(1.0f);
    entry::curve_speed_scale.set(1.95f);
    entry::curve_error_tolerance.set(0.01f);
    entry::leg_pulse_period.set(1.0f);
    for (auto _ : state) {
        set(a, wagent::curve_distance, 0.0f);
        wrf(budget, 1.0f);
        gcall<entry::agent_follow_curve>(ctx, a, budget);
        benchmark::ClobberMemory();
    }
    // The distance of the last probe tells how many probes the search made.
    float probe = 1.0f;
    for (u32 k = 1; k < 51; ++k) probe -= 1.95f * probe - 1.0f;
    if (std::fabs(get(a, wagent::curve_distance) - probe) > 1e-3f) state.SkipWithError("not the worst case");
}
BENCHMARK(BM_AgentFollowCurveWorstCase);

void BM_TargetAgentsUpdateAndMove(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!curve_ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 vt = TABLES + 0x100, w = OBJECTS;
    wr32(vt + 0x38, FN + 32);  // the agent can move
    wr32(vt + 0x68, FN + 48);  // its position
    straight_track(w, LINKS);
    id_table_init(ctx, entry::object_list, 4);
    id_table_init(ctx, entry::entity_id_table, 4);
    // Every state of the table at the class's state hook (a no-op here).
    using L = agent_update_label;
    for (u32 i = 0; i < wagent::STATE_TABLE_SIZE; ++i) image_table_put(entry::agent_state_table + 4 * i, {(u32)L::at_0895BA44});
    entry::game_delta.set(0.016f);  // the frame time: the measured speed meets the travel speed
    entry::curve_speed_scale.set(1.0f);
    entry::curve_error_tolerance.set(0.01f);
    entry::leg_pulse_period.set(1.0f);
    entry::time_scale.set(1.0f);
    entry::move_budget_start.set(1.0f);
    entry::turn_min_speed.set(1.0e30f);
    for (u32 i = 0; i < AGENT_COUNT; ++i) {
        const u32 a = AGENTS + 0x200 * i;
        guest_fill(a, 0, 0x200);
        wr32(a + 0x1F0, 999u);
        gcall<entry::agent_ctor>(ctx, a, a + 0x1EC);
        set(a, logic_node::vtable, vt);
        set(a, wagent::current_waypoint, w);
        set(a, wagent::state, wagent::STATE_LEG);
        set(a, wagent::flags, wagent::F_ACTIVE);
        wr32(a + 268, 999u);  // no target
    }
    u32 i = 0;
    for (auto _ : state) {
        const u32 a = AGENTS + 0x200 * (i++ % AGENT_COUNT);
        // Back to the start before the end of the track (100 long): there the agent would stop
        // walking and wait.
        if (get(a, wagent::curve_distance) > 90.0f) set(a, wagent::curve_distance, 0.0f);
        gcall<entry::agent_update>(ctx, a, 0.016f);
        gcall<entry::target_agent_move_step>(ctx, a);
        benchmark::ClobberMemory();
    }
    if (!(get(AGENTS, wagent::curve_distance) > 0.0f)) state.SkipWithError("no curve step ran");
}
BENCHMARK(BM_TargetAgentsUpdateAndMove);
}  // namespace
