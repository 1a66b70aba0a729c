// The group planners: one step of a four-state selector (the weights rewritten for one row each
// frame, as an owner does), and one advance-planner frame over a group of five, on the real game
// heap. "guest_heap_changed" is 1 when the loop left the heap's state record changed (none is
// expected: the step works in a fixed scratch vector and the frame allocates nothing).
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "bench/guest_heap.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/planners/planners.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/logic/planners/entries.h"
#include "game/sides/entries.h"

namespace {
void BM_SquareTableStep4(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::use_real_heap();
    bench::fresh_context(ctx);
    entry::square_table_unit.set(1.0f);
    entry::square_table_chosen.set(1.0f);
    entry::square_table_draw_scale_a.set(1.0f / 2147483648.0f);
    entry::square_table_draw_scale_b.set(1.0f);
    game_rng_seed_all();
    const u32 t = gcall<entry::cxx_operator_new>(ctx, mode_chain::size);
    gcall<entry::square_table_init>(ctx, t, 4u);
    const bench::HeapProbe heap;
    u32 r = 0;
    for (auto _ : state) {
        gcall<entry::square_table_clear>(ctx, t);
        square_table_fill_row(t, r, 1.0f);
        gcall<entry::square_table_step>(ctx, t);
        r = (r + 1) & 3u;
        benchmark::ClobberMemory();
    }
    state.counters["guest_heap_changed"] = heap.changed();
}
BENCHMARK(BM_SquareTableStep4);
}  // namespace

namespace {
constexpr u32 AREA = 0x08E80000u;
constexpr u32 MEMBERS = AREA;           // five members, 0x400 apart
constexpr u32 VT = AREA + 0x2000;       // their class table (address point)
constexpr u32 FN_POS = AREA + 0x2400;   // its position method
constexpr u32 GROUP = AREA + 0x3000;
constexpr u32 SLOTS = AREA + 0x3400;
constexpr u32 PLANNER = AREA + 0x3500;
constexpr u32 RECORDS = AREA + 0x4000;  // 5 x 32 sightings, 0x40 apart
constexpr u32 M_SECOND = 0x300, M_FIRST = 0x340, M_POS = 0x380, M_RECV = 0x100, M_SET = 0x140, M_SENSOR = 0x180;

void position(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() - M_FIRST + M_POS; }

// One frame of the advance planner over a group of five whose sensors hold 32 sightings each:
// five preferred-sighting walks and the transition rule per update.
void BM_AdvancePlannerUpdate5x32(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    bench::install_game_table({{FN_POS, position}});
    dispatch_route_built_calls(true);
    bench::use_real_heap();
    bench::fresh_context(ctx);
    entry::square_table_unit.set(1.0f);
    entry::square_table_chosen.set(1.0f);
    entry::square_table_draw_scale_a.set(1.0f / 2147483648.0f);
    entry::square_table_draw_scale_b.set(1.0f);
    entry::prefer_high_limit.set(1.0e6f);
    entry::prefer_high_level.set(0.5f);
    entry::advance_best_start.set(1.0e6f);
    entry::advance_hold_dist2.set(1.0f);
    entry::advance_row_weight.set(1.0f);
    game_rng_seed_all();
    wr32(VT - 16, M_SECOND);
    wr32(VT - 12, M_FIRST);
    wr32(VT + 0x14, FN_POS);
    id_table_init(ctx, entry::member_table, 3);
    for (u32 i = 0; i < member_list::MAX_MEMBERS; ++i) {
        const u32 m = MEMBERS + 0x400 * i, id = 5001 + i;
        wr32(m, VT);
        wr32(m + M_FIRST, VT);
        wr32(m + M_SECOND + 4, id);
        wrf(m + M_POS + 8, 10.0f * u32_to_f32(i));
        id_table_push(ctx, entry::member_table, m, id);
        wr32(GROUP + member_list::ids + 4 * i, id);
        wr32(SLOTS + 4 * i, i);
        set(m, member::receiver, m + M_RECV);
        set(m + M_RECV, planner_member::sensor_set, m + M_SET);
        const u32 sensor = m + M_SENSOR;
        wr32(m + M_SET + 4, sensor);
        set(m + M_SET, receiver_sensor_set::owner_id, 999u);
        set(sensor, sensor::owner, m + M_SET);
        id_table_init(ctx, sensor + view_sensor::table, PERCEPT_TABLE_LOG2);
        for (u32 k = 0; k < 32; ++k) {
            const u32 r = RECORDS + 0x40 * (32 * i + k);
            set(r, percept::source_id, 7000 + k);
            set(r, percept::spare, (k & 1) != 0 ? 1.0f : 0.0f);
            wrf(r + percept::where, 20.0f + u32_to_f32(k));
            id_table_push(ctx, sensor + view_sensor::table, r, 7000 + k);
        }
    }
    set(GROUP, member_list::count, member_list::MAX_MEMBERS);
    gcall<entry::advance_planner_ctor>(ctx, PLANNER);
    gcall<entry::advance_planner_assign>(ctx, PLANNER, GROUP, member_list::MAX_MEMBERS, SLOTS, 0u);
    // The selector stays idle: its first step is driven with an empty vector, so no state action
    // (built elsewhere) runs and the loop times the scan and the rule alone.
    for (u32 i = 0; i < 3; ++i) wrf(square_table::vector(get(PLANNER, advance_planner::table)) + 4 * i, 0.0f);
    const bench::HeapProbe heap;
    for (auto _ : state) {
        gcall<entry::advance_planner_update>(ctx, PLANNER);
        benchmark::ClobberMemory();
    }
    state.counters["guest_heap_changed"] = heap.changed();
}
BENCHMARK(BM_AdvancePlannerUpdate5x32);
}  // namespace
