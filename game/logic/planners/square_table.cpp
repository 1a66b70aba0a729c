// The stochastic selector of the group strategy nodes and their planners: n states, an n x n
// weight matrix kept as a block of rows with an array of row pointers (strategy code writes its
// weights straight into the rows), a vector of n weights, the current state and a hold timer.
// A step weighs the vector through the rows, then picks the next state at random by the sums.
#include "game/libcxx/cxx_new.h"
#include "game/logic/planners/planners.h"
#include "game/math/game_rng.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
u32 states(u32 table) {
    const i32 n = get(table, mode_chain::count);
    return n > 0 ? (u32)n : 0u;
}

void countdown_start(u32 table, float t) {
    set(table, mode_chain::holding, 1);
    set(table, mode_chain::countdown, t);
    if (t < 0.0f) set(table, mode_chain::holding, 0);
}

// The draw that ends a step: the first state whose running total passes r is chosen and given
// the chosen weight; every other entry becomes 0. A later entry can be chosen too once r also
// reaches what the chosen one was given, and then it is the current state.
void sample(u32 table) {
    const u32 x = game_rng_draw(entry::rng_main);
    const float r = u32_to_f32(x) * entry::square_table_draw_scale_a.get() * entry::square_table_draw_scale_b.get();
    const u32 n = states(table), v = square_table::vector(table);
    float lo = 0.0f, hi = 0.0f;
    for (u32 i = 0; i < n; ++i) {
        hi += rdf(v + 4 * i);
        if (r >= lo && r < hi) {
            set(table, mode_chain::mode, (i32)i);
            wrf(v + 4 * i, entry::square_table_chosen.get());
        } else {
            wrf(v + 4 * i, 0.0f);
        }
        lo += rdf(v + 4 * i);
    }
}
}  // namespace

void square_table_fill_row(u32 table, u32 r, float w) {
    const u32 n = states(table), row = square_table::row(table, r);
    for (u32 j = 0; j < n; ++j) wrf(row + 4 * j, w);
}

// a0 table (24 bytes the caller provides), a1 n.
GUEST_FUNCTION_ENTRY_UNKNOWN(square_table_init) {
    const u32 t = ctx.a0();
    const i32 count = (i32)ctx.a1();
    set(t, mode_chain::count, count);
    set(t, mode_chain::countdown, entry::square_table_hold_start.get());
    set(t, mode_chain::holding, 0);
    const u32 n = states(t);
    set(t, mode_chain::probabilities, gcall<entry::cxx_operator_new_array>(ctx, 4 * n));
    const u32 rows = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
    set(t, mode_chain::rows, rows);
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, 4 * n * n);
    wr32(rows, block);  // also for n = 0, so that the free finds it (a request of 0 takes 1 byte)
    for (u32 i = 1; i < n; ++i) wr32(rows + 4 * i, block + 4 * n * i);
    if (n == 0) return;
    set(t, mode_chain::mode, 0);
    const float unit = entry::square_table_unit.get();
    const u32 v = square_table::vector(t);
    for (u32 i = 0; i < n; ++i) {
        wrf(v + 4 * i, i == 0 ? unit : 0.0f);
        for (u32 j = 0; j < n; ++j) wrf(square_table::row(t, i) + 4 * j, i == j ? unit : 0.0f);
    }
}

// a0 table: the vector, the row array and the weight block back to the heap (row 0 is the
// block's own address).
GUEST_FUNCTION_ENTRY_UNKNOWN(square_table_free) {
    const u32 t = ctx.a0();
    gcall<entry::cxx_operator_delete_array>(ctx, get(t, mode_chain::probabilities));
    const u32 rows = get(t, mode_chain::rows);
    gcall<entry::cxx_operator_delete_array>(ctx, rd32(rows));
    gcall<entry::cxx_operator_delete_array>(ctx, rows);
}

// a0 table: every weight 0; the vector and the state stay.
GUEST_ENTRY_RULE(square_table_clear, call kind1015_choose_mode 1, call kind1019_decide 4, call kind1019_decide -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(square_table_clear) {
    const u32 t = ctx.a0();
    for (u32 i = 0; i < states(t); ++i) square_table_fill_row(t, i, 0.0f);
}

// a0 table: one transition unless a hold runs (or the table is larger than the scratch vector).
GUEST_ENTRY_RULE(square_table_step, call kind1012_update -2, call kind1014_update -2, call kind1019_update -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(square_table_step) {
    const u32 t = ctx.a0();
    if (get(t, mode_chain::holding) != 0) return;
    if (get(t, mode_chain::count) > (i32)square_table::MAX_STATES) return;
    const u32 n = states(t), v = square_table::vector(t);
    float next[square_table::MAX_STATES];
    for (u32 i = 0; i < n; ++i) {
        const u32 row = square_table::row(t, i);
        float s = 0.0f;
        for (u32 j = 0; j < n; ++j) s += rdf(row + 4 * j) * rdf(v + 4 * j);
        next[i] = s;
    }
    for (u32 i = 0; i < n; ++i) wrf(v + 4 * i, next[i]);
    gcall<entry::square_table_sample>(ctx, t);
}

// a0 table: the draw alone.
GUEST_ENTRY_RULE(square_table_sample, call square_table_step -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(square_table_sample) { sample(ctx.a0()); }

// a0 table, a1 state, a2 byte: force, f12 seconds of hold; v0 = 1 when the state was taken,
// 0 when a running hold refused it. The state is stored as given: owners pass one below n.
GUEST_ENTRY_RULE(square_table_set_state, call kind_a_set_mode 1, call kind_a_set_mode -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(square_table_set_state) {
    const u32 t = ctx.a0();
    const float hold = ctx.getf(12);
    if ((ctx.a2() & 0xFFu) != 0) {
        set(t, mode_chain::holding, 0);
        set(t, mode_chain::countdown, entry::square_table_forced_hold.get());
    }
    if (get(t, mode_chain::holding) != 0) {
        ctx.v0() = 0;
        return;
    }
    set(t, mode_chain::mode, (i32)ctx.a1());
    countdown_start(t, hold);
    ctx.v0() = 1;
}

// a0 table, f12 seconds: a hold starts (none for a negative time).
GUEST_ENTRY_RULE(countdown_start, call kind1016_start_step -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(countdown_start) { countdown_start(ctx.a0(), ctx.getf(12)); }

// a0 table, f12 frame time: the hold ends on the first tick that finds the timer negative.
GUEST_ENTRY_RULE(countdown_tick, call spot_planner_update 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(countdown_tick) {
    const u32 t = ctx.a0();
    const float left = get(t, mode_chain::countdown);
    if (left < 0.0f) {
        set(t, mode_chain::holding, 0);
        return;
    }
    set(t, mode_chain::countdown, left - ctx.getf(12));
}

u32 planner_table_new(CpuContext& ctx) {
    const u32 t = gcall<entry::cxx_operator_new>(ctx, mode_chain::size);
    gcall<entry::square_table_init>(ctx, t, 3u);
    return t;
}

void planner_table_delete(CpuContext& ctx, u32 table) {
    gcall<entry::square_table_free>(ctx, table);
    gcall<entry::cxx_operator_delete>(ctx, table);
}
