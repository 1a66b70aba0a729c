// The advance planner's spot searches, per member per pass: one whole walk of a spot table of
// 500 spots for the nearest fitting spot ahead of the member (advance state) and near its target
// (hold state). The sensor set's pick and the spots' acceptance are small host doubles.
//   ondrel_bench --benchmark_filter=AdvancePlannerPickSpot
#include <benchmark/benchmark.h>
#include <utility>
#include "bench/bench_guest.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/planners/planners.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/sides/entries.h"

namespace {
// Builds one planner with a one-member group, the member's target and a flat table of spots in
// guest memory, then times a single search call per iteration. Control runs from ready(), which
// installs the doubles and the heap, to build(), which lays out the records and tuning values, and
// then to the loop in run(). The order matters, because build() inserts into id tables and writes
// pointers to code addresses that ready() has set up. Both benchmarks share this path and differ
// only in the search they call.
constexpr u32 DATA = 0x0A000000u;
constexpr u32 SPOTS = DATA;                 // 0x50 apart
constexpr u32 OBJECTS = DATA + 0x20000;     // the member and its target, 0x100 apart
constexpr u32 TABLES = DATA + 0x21000;      // the objects' class table (address point +0x20)
constexpr u32 SPOT_VT = DATA + 0x21100;
constexpr u32 RECEIVER = DATA + 0x21200, SET = DATA + 0x21300, CHOICE = DATA + 0x21400;
constexpr u32 LIST = DATA + 0x21500, PLANNER = DATA + 0x21700, TABLE = DATA + 0x21800, OUT = DATA + 0x21900;
constexpr u32 FN = DATA + 0x22000;
// Byte offsets inside one object record: two embedded bases and the position vector. The class
// table stores the same two base offsets, so these constants must agree with what build() writes
// there.
constexpr u32 ID_BASE = 0x40, FIRST_BASE = 0x20, POS = 0x60;
constexpr u32 COUNT = 500;

// Called with the address of the embedded base at FIRST_BASE, not of the object. It steps back to
// the object and on to its position: for the object at OBJECTS, a0 is OBJECTS + 0x20 and the
// result is OBJECTS + 0x60.
void position(CpuContext& c, u32) { c.v0() = c.a0() - FIRST_BASE + POS; }
void accepts(CpuContext& c, u32) { c.v0() = 1; }
void pick(CpuContext& c, u32) { c.v0() = CHOICE; }

// Lays out record i with one shared class table behind the object and both of its bases, so a
// virtual call through any of the three finds the same slots. The fill comes first, which leaves y
// and z at zero.
u32 object(u32 i, u32 id, float x) {
    const u32 o = OBJECTS + 0x100 * i;
    guest_fill(o, 0, 0x100);
    wr32(o, TABLES + 0x20);
    wr32(o + ID_BASE, TABLES + 0x20);
    wr32(o + FIRST_BASE, TABLES + 0x20);
    wr32(o + ID_BASE + 4, id);
    wrf(o + POS, x);
    return o;
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    // The addresses given here must match the slots build() fills: FN in the objects' table and FN
    // + 16 in the spots' table. The sensor pick replaces an entry at its own address, so it needs
    // no slot.
    bench::install_game_table({{FN, position},
                               {FN + 16, accepts},
                               {entry::view_sensor_test_1.addr, pick}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    guest_fill(TABLES, 0, 0x100);
    // The words below the address point hold base offsets, and the slots above it hold code
    // addresses.
    wr32(TABLES + 0x20 - 16, ID_BASE);
    wr32(TABLES + 0x20 - 12, FIRST_BASE);
    wr32(TABLES + 0x20 + 0x14, FN);
    guest_fill(SPOT_VT, 0, 0x100);
    wr32(SPOT_VT + 0x84, FN + 16);
    id_table_init(ctx, entry::member_table, 4);
    id_table_init(ctx, entry::spot_table, 7);
    // The member at the origin and its target 100 along x; the spots spread around the way.
    const u32 m = object(0, 5001, 0.0f), t = object(1, 7001, 100.0f);
    id_table_push(ctx, entry::member_table, m, 5001);
    // 7001 is also the id stored in CHOICE, so the sensor's pick names this registered target.
    id_table_push(ctx, entry::member_table, t, 7001);
    guest_fill(RECEIVER, 0, 0x100);
    set(m, member::receiver, RECEIVER);
    set(RECEIVER, msg_receiver::owner_id, 5001u);
    set(RECEIVER, planner_member::sensor_set, SET);
    guest_fill(SET, 0, 0x40);
    wr32(SET + 4, SET + 0x20);  // its sight sensor: any non-zero word
    set(SET, receiver_sensor_set::receiver, RECEIVER);
    wr32(CHOICE + 4, 7001);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 s = SPOTS + 0x50 * i;
        guest_fill(s, 0, 0x50);
        wr32(s, SPOT_VT);
        wr32(s + 4, 20000 + i);
        // x repeats every 100 spots, and the word 8 bytes on runs from -11 to 11. Spot 123 gets x
        // = 23 and 861 % 23 - 11 = -1.
        wrf(s + spot_object::position, (float)(i % 100));
        wrf(s + spot_object::position + 8, (float)((i * 7) % 23) - 11.0f);
        id_table_push(ctx, entry::spot_table, s, 20000 + i);
    }
    guest_fill(LIST, 0, 0x120);
    wr32(LIST + member_list::ids, 5001u);  // the group's one member
    set(LIST, member_list::count, 1u);
    guest_fill(TABLE, 0, 0x20);
    guest_fill(PLANNER, 0, advance_planner::size);
    set(PLANNER, advance_planner::table, TABLE);
    set(PLANNER, advance_planner::group, LIST);
    for (const GuestVar<float>* v : {&entry::ahead_near, &entry::ahead_cos_scale, &entry::ahead_min_dist})
        v->set(10.0f);
    // Far larger than any distance in this layout, where the member and target are 100 apart.
    entry::ahead_best_start.set(1.0e6f);
    entry::ahead_idle_near.set(5.0f);
    entry::ahead_cos_min.set(0.01f);
    entry::ahead_target_far.set(1.0e6f);
    entry::near_far_default.set(30.0f);
    entry::near_best_start.set(1.0e6f);
    entry::near_band_low.set(1.0f);
    entry::near_band_high.set(30.0f);
    entry::near_cos_scale.set(1.0e4f);
    entry::near_cos_min.set(0.01f);
}

// Ahead selects the search at compile time, so the timed loop holds no run-time choice between the
// two.
template <bool Ahead>
void run(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    u32 found = 0;
    for (auto _ : state) {
        found = Ahead ? gcall<entry::advance_planner_pick_spot_ahead>(ctx, PLANNER, 0u, 5u, OUT)
                      : gcall<entry::advance_planner_pick_spot_near>(ctx, PLANNER, 0u, OUT);
        benchmark::DoNotOptimize(std::as_const(found));
    }
    // Checked after the loop, outside the timing. A result of zero marks the run as an error, so a
    // search that found nothing is not reported as a valid figure.
    if (found == 0) state.SkipWithError("no spot found");
    state.SetItemsProcessed(state.iterations() * COUNT);
}
void BM_AdvancePlannerPickSpotAhead(benchmark::State& state) { run<true>(state); }
void BM_AdvancePlannerPickSpotNear(benchmark::State& state) { run<false>(state); }
BENCHMARK(BM_AdvancePlannerPickSpotAhead);
BENCHMARK(BM_AdvancePlannerPickSpotNear);
}  // namespace
