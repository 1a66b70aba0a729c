// The budgeted update scheduler: periodic callbacks kept in a list ordered by due time, run
// while the frame's time budget lasts (overdue ones always), with a learned cost per task.
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/math/fixed_pool.h"
#include "game/math/game_rng.h"

namespace {
namespace sched {
constexpr Field<float, 0> budget;
constexpr Field<i32, 4> next_id;
constexpr Field<u8, 8> busy;
constexpr u32 tasks = 12;
constexpr u32 pending_add = 32;
constexpr u32 pending_remove = 52;
constexpr Field<float, 72> last_run;
constexpr Field<float, 76> smoothed;
constexpr u32 size = 80;
static_assert(fields_fit(size, budget, next_id, busy, last_run, smoothed));
}  // namespace sched

namespace task {
constexpr Field<i32, 0> id;
constexpr Field<u32, 4> callback;
constexpr Field<float, 8> period;
constexpr Field<float, 12> last;
constexpr Field<float, 16> due;
constexpr Field<float, 20> cost;
constexpr u32 size = 24;
static_assert(fields_fit(size, id, callback, period, last, due, cost));
}  // namespace task

// The callback object's table: copy into a destination, run with the seconds since its last
// run, and its size in bytes.
constexpr VOff CALLBACK_COPY = 0xC_vb;
constexpr VOff CALLBACK_RUN = 0x10_vb;
constexpr VOff CALLBACK_SIZE = 0x18_vb;

constexpr u32 PER_CHUNK = 16;
constexpr u32 NODE_ELEMENT = 12;
constexpr u32 CALLBACK_ELEMENT = 16;

float now(CpuContext& ctx) {
    const float game = entry::game_time.get();
    return game + gcall_f<entry::clock_frame_elapsed>(ctx);
}

void insert_by_due(CpuContext& ctx, u32 list, u32 t) {
    gcall<entry::dlist_insert_sorted>(ctx, list, t, entry::task_due_compare);
}

void release_task(CpuContext& ctx, u32 t) {
    gcall<entry::pool_free>(ctx, u32{entry::sched_callback_pool}, get(t, task::callback));
    gcall<entry::pool_free>(ctx, u32{entry::sched_task_pool}, t);
}

// The first node of `list` whose task carries `id`, or 0.
u32 node_of(u32 list, i32 id) {
    LoopBound bound("update scheduler tasks", DLIST_WALK_LIMIT);
    for (u32 n = get(list, dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        if (get(get(n, dlist_node::value), task::id) == id) return n;
    }
    return 0;
}

void release_list_tasks(CpuContext& ctx, u32 list) {
    LoopBound bound("update scheduler tasks", DLIST_WALK_LIMIT);
    for (u32 n = get(list, dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        release_task(ctx, get(n, dlist_node::value));
    }
}

void drop_chunks(CpuContext& ctx, u32 pool) { fixed_pool_release_all(ctx, pool); }

void pool_setup(u32 pool, u32 elem) {
    set(pool, fpool::first_chunk, 0u);
    set(pool, fpool::per_chunk, PER_CHUNK);
    set(pool, fpool::elem_size, elem);
}
}  // namespace

// a0 scheduler.
GUEST_FUNCTION(update_scheduler_init, 0x08850A98) {
    const u32 s = ctx.a0();
    set(s, sched::budget, entry::sched_budget.get());
    set(s, sched::next_id, 0);
    set(s, sched::busy, u8{0});
    dlist_init(s + sched::tasks, entry::sched_node_alloc, entry::sched_node_free);
    dlist_init(s + sched::pending_add, 0u, 0u);
    dlist_init(s + sched::pending_remove, 0u, 0u);
    set(s, sched::last_run, entry::game_time.get());
    set(s, sched::smoothed, 0.0f);
}

// a0 scheduler: every task goes back to the pools, every pending record is freed.
GUEST_FUNCTION(update_scheduler_destroy, 0x08850B18) {
    const u32 s = ctx.a0();
    release_list_tasks(ctx, s + sched::tasks);
    release_list_tasks(ctx, s + sched::pending_add);
    const u32 removals = s + sched::pending_remove;
    LoopBound bound("update scheduler removals", DLIST_WALK_LIMIT);
    for (u32 n = get(removals, dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        gcall<entry::cxx_operator_delete>(ctx, get(n, dlist_node::value));
    }
    gcall<entry::dlist_clear>(ctx, removals);
    gcall<entry::dlist_clear>(ctx, s + sched::pending_add);
    gcall<entry::dlist_clear>(ctx, s + sched::tasks);
}

// a0 scheduler, a1 callback object, f12 period; v0 = the task's id, or -1.
GUEST_FUNCTION(update_scheduler_add, 0x08851008) {
    const u32 s = ctx.a0(), callback = ctx.a1();
    const float period = ctx.getf(12);
    // The copy lives in a 16-byte element: a bigger callback would be written past it, so it is
    // refused like one bigger than a task.
    if (gcall_virtual(ctx, callback, CALLBACK_SIZE) > CALLBACK_ELEMENT) {
        ctx.v0() = (u32)-1;
        return;
    }
    const u32 t = gcall<entry::pool_alloc>(ctx, u32{entry::sched_task_pool});
    if (t == 0) {
        ctx.v0() = (u32)-1;
        return;
    }
    const i32 id = get(s, sched::next_id);
    set(t, task::id, id);
    set(s, sched::next_id, id + 1);
    const u32 slot = gcall<entry::pool_alloc>(ctx, u32{entry::sched_callback_pool});
    if (slot == 0) runtime_fatal("out of game memory: no room for a scheduler callback");  // guard: memory
    set(t, task::callback, gcall_virtual(ctx, callback, CALLBACK_COPY, slot));
    // First runs spread over the period at random.
    const float r = i32_to_f32((i32)game_rng_draw(entry::rng_main)) * entry::sched_spread_scale.get() * period;
    const float due = entry::game_time.get() + r;
    set(t, task::period, period);
    set(t, task::due, due);
    set(t, task::last, due - period);
    set(t, task::cost, entry::sched_initial_cost_share.get() * get(s, sched::budget));
    if (get(s, sched::busy) != 0) {
        dlist_push_front(ctx, s + sched::pending_add, t);
    } else {
        insert_by_due(ctx, s + sched::tasks, t);
    }
    ctx.v0() = (u32)id;
}

// a0 scheduler, a1 id. While a run is under way the removal waits for its end.
GUEST_FUNCTION(update_scheduler_remove, 0x088512D4) {
    const u32 s = ctx.a0();
    const i32 id = (i32)ctx.a1();
    if (get(s, sched::busy) != 0) {
        const u32 rec = gcall<entry::cxx_operator_new>(ctx, 4u);
        wr32(rec, (u32)id);
        dlist_push_front(ctx, s + sched::pending_remove, rec);
        return;
    }
    const u32 node = node_of(s + sched::tasks, id);
    if (node == 0) return;
    const u32 t = get(node, dlist_node::value);
    gcall<entry::dlist_unlink>(ctx, s + sched::tasks, node);
    release_task(ctx, t);
}

// a0 scheduler, a1 id (-1 = nothing), f12 period. A shorter period pulls the due time in.
GUEST_FUNCTION(update_scheduler_set_period, 0x088511BC) {
    const u32 s = ctx.a0();
    const i32 id = (i32)ctx.a1();
    const float period = ctx.getf(12);
    if (id == -1) return;
    if (const u32 node = node_of(s + sched::tasks, id)) {
        const u32 t = get(node, dlist_node::value);
        set(t, task::period, period);
        const float soonest = now(ctx) + period;
        if (get(t, task::due) > soonest) set(t, task::due, soonest);
        return;
    }
    if (const u32 node = node_of(s + sched::pending_add, id)) set(get(node, dlist_node::value), task::period, period);
}

// a0 scheduler: runs due tasks (and early ones while the budget and the frame allow), then
// applies the additions and removals asked for meanwhile.
GUEST_FUNCTION(update_scheduler_run, 0x08850CA0) {
    const u32 s = ctx.a0(), tasks = s + sched::tasks;
    const float k1 = entry::sched_interval_smoothing.get(), k2 = entry::sched_cost_margin.get(),
                k3 = entry::sched_early_share.get(), k4 = entry::sched_cost_rate_bias.get(), k5 = entry::sched_cost_rate_max.get();
    const float budget = get(s, sched::budget);
    set(s, sched::busy, u8{1});
    const float t0 = gcall_f<entry::clock_frame_elapsed>(ctx);
    const float start = entry::game_time.get() + t0;
    const float interval = start - get(s, sched::last_run);
    set(s, sched::last_run, start);
    const float smooth = get(s, sched::smoothed) + (interval - get(s, sched::smoothed)) * k1;
    set(s, sched::smoothed, smooth);

    for (u32 node = get(tasks, dlist::head); node != 0; node = get(tasks, dlist::head)) {
        const u32 t = get(node, dlist_node::value);
        const float tn = gcall_f<entry::clock_frame_elapsed>(ctx);
        const float at = entry::game_time.get() + tn;
        if (at <= get(t, task::due)) {
            if (k2 * get(t, task::cost) > budget - (tn - t0)) break;
            if (get(t, task::due) - at >= (start + smooth - at) * k3) break;
        }
        const float since = at - get(t, task::last);
        gcall_virtual(ctx, get(t, task::callback), CALLBACK_RUN, since);
        float measured = gcall_f<entry::clock_frame_elapsed>(ctx) - tn;
        const float cost = get(t, task::cost);
        if (measured > budget) measured = cost;
        const float rate = since + k4 < k5 ? since + k4 : k5;
        set(t, task::cost, cost + (measured - cost) * rate);
        set(t, task::last, at);
        gcall<entry::dlist_unlink>(ctx, tasks, node);
        set(t, task::due, at + get(t, task::period));
        insert_by_due(ctx, tasks, t);
        const u32 head = get(tasks, dlist::head);
        if (head != 0) {
            // The new head's cost, then the time spent so far.
            const float head_cost = get(get(head, dlist_node::value), task::cost);
            if (head_cost >= budget - (gcall_f<entry::clock_frame_elapsed>(ctx) - t0)) break;
        }
    }
    set(s, sched::busy, u8{0});

    const u32 adds = s + sched::pending_add;
    for (u32 node = get(adds, dlist::head); node != 0; node = get(adds, dlist::head)) {
        const u32 t = get(node, dlist_node::value);
        gcall<entry::dlist_unlink>(ctx, adds, node);
        insert_by_due(ctx, tasks, t);
    }
    const u32 removals = s + sched::pending_remove;
    for (u32 node = get(removals, dlist::head); node != 0; node = get(removals, dlist::head)) {
        const u32 rec = get(node, dlist_node::value);
        gcall<entry::dlist_unlink>(ctx, removals, node);
        gcall<entry::update_scheduler_remove>(ctx, s, rd32(rec));
        gcall<entry::cxx_operator_delete>(ctx, rec);
    }
}

// a0 (unused) -> a node for a scheduler's task list.
GUEST_FUNCTION(sched_node_alloc, 0x08BA57D8) { gcall<entry::pool_alloc>(ctx, u32{entry::sched_node_pool}); }
GUEST_FUNCTION(sched_node_free, 0x08BA57F8) { gcall<entry::pool_free>(ctx, u32{entry::sched_node_pool}, ctx.a0()); }

// a0, a1 tasks: -1 when the first is due sooner, else 1 (equal due times keep their order).
GUEST_FUNCTION(task_due_compare, 0x08BA581C) {
    ctx.v0() = get(ctx.a0(), task::due) < get(ctx.a1(), task::due) ? (u32)-1 : 1u;
}

GUEST_STATIC_INIT(sched_pools_init_fini, 0x088513FC, 0x088515CC, 0x088515EC) {
    if (construct) {
        pool_setup(entry::sched_node_pool, NODE_ELEMENT);
        pool_setup(entry::sched_task_pool, task::size);
        pool_setup(entry::sched_callback_pool, CALLBACK_ELEMENT);
    } else {
        drop_chunks(ctx, entry::sched_callback_pool);
        drop_chunks(ctx, entry::sched_task_pool);
        drop_chunks(ctx, entry::sched_node_pool);
    }
}
