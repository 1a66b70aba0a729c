// Bodies overlapping a box: the grid half (one hashed grid, the cells the box covers) and the
// collection the solver runs per body (kinematic bodies of the moving grid, the static grid and,
// on request, bodies of the moving list), gathered into a list of 8-byte pointer nodes.
#include <atomic>
#include "game/libcxx/cxx_new.h"
#include "game/simulation/sim_grid_walk.h"
#include "game/simulation/sim_mover.h"
#include "runtime/core/log.h"

namespace {
using namespace simbody;
constexpr u32 NODE_SIZE = 8;
constexpr u32 LIST_LIMIT = 1u << 20;

// Touching boxes count as overlapping; a NaN bound never overlaps.
bool boxes_meet(const MinMaxBox& b, const MinMaxBox& q) {
    for (u32 i = 0; i < 3; ++i)
        if (!(b.hi[i] >= q.lo[i] && b.lo[i] <= q.hi[i])) return false;
    return true;
}

// A filed node's body goes to the list when it is enabled, passes the kinematic filter and its
// box meets the query box.
void take_node(CpuContext& ctx, u32 node, const MinMaxBox& q, u32 list, bool kinematic_only) {
    const u32 b = get(node, simgrid::node::body);
    if (has(b, DISABLED) || (kinematic_only && !has(b, KINEMATIC))) return;
    if (boxes_meet(box_at(b + bounds), q)) gcall<entry::sim_ptr_list_add_unique>(ctx, list, b);
}
}  // namespace

void simgrid::note_wide_query(const char* routine, u64 cells) {
    static std::atomic<bool> logged{false};
    if (logged.exchange(true)) return;
    log_printf("sim: %s box covers %llu cells or more, testing every filed body", routine,
               (unsigned long long)cells);
}

// a0 value, a1 next: v0 = a new node holding both.
GUEST_FUNCTION(sim_ptr_node_new, 0x088E7538) {
    const u32 value = ctx.a0(), next = ctx.a1();
    const u32 n = gcall<entry::cxx_operator_new>(ctx, NODE_SIZE);
    set(n, query_node::body, value);
    set(n, query_node::next, next);
    ctx.v0() = n;
}

// a0 node (0 allowed).
GUEST_FUNCTION(sim_ptr_node_delete, 0x088E7574) {
    if (const u32 n = ctx.a0(); n != 0) gcall<entry::cxx_operator_delete>(ctx, n);
}

// a0 list word, a1 value: a new first node unless some node already holds the value.
GUEST_FUNCTION(sim_ptr_list_add_unique, 0x088E74E8) {
    const u32 list = ctx.a0(), value = ctx.a1();
    LoopBound bound("sim pointer list", LIST_LIMIT);
    for (u32 n = rd32(list); n != 0; n = get(n, query_node::next)) {
        bound.step();
        if (get(n, query_node::body) == value) return;
    }
    wr32(list, gcall<entry::sim_ptr_node_new>(ctx, value, rd32(list)));
}

// a0 list word: every node is deleted, front to back, and the word becomes 0.
GUEST_FUNCTION(sim_ptr_list_clear, 0x088E7074) {
    const u32 list = ctx.a0();
    LoopBound bound("sim pointer list", LIST_LIMIT);
    for (u32 n = rd32(list); n != 0;) {
        bound.step();
        const u32 next = get(n, query_node::next);
        gcall<entry::sim_ptr_node_delete>(ctx, n);
        n = next;
    }
    wr32(list, 0);
}

// a0 grid, a1 box (six floats), a2 list word, a3 kinematic-only byte. Adds the enabled bodies
// filed in the covered cells whose boxes meet the box; nothing is removed from the list.
GUEST_FUNCTION(sim_grid_query, 0x08BBB4CC) {
    const u32 grid = ctx.a0(), list = ctx.a2();
    const bool kinematic_only = (ctx.a3() & 0xFFu) != 0;
    const MinMaxBox q = box_at(ctx.a1());
    const float inv = get(grid, simgrid::inv_cell), off = entry::sim_grid_query_cell_offset.get();
    simgrid::CellRange r;
    for (u32 i = 0; i < 3; ++i) {
        r.lo[i] = simgrid::cell_of(q.lo[i], inv, off);
        r.hi[i] = simgrid::cell_of(q.hi[i], inv, off);
    }
    const u64 cells = r.cells();
    if (cells > simgrid::CELL_WALK_LIMIT) {
        simgrid::note_wide_query("sim_grid_query", cells);
        for (u32 k = 0; k < simgrid::BUCKETS; ++k)
            simgrid::any_node(grid + 4 * k, "sim grid bucket", [&](u32 n) {
                take_node(ctx, n, q, list, kinematic_only);
                return false;
            });
        return;
    }
    r.any_cell([&](u32 key) {
        return simgrid::any_node(simgrid::bucket_head(grid, key), "sim grid bucket", [&](u32 n) {
            if (get(n, simgrid::node::key) == key) take_node(ctx, n, q, list, kinematic_only);
            return false;
        });
    });
}

// a0 list word, a1 box, a2 take-kinematic, a3 take-type-1, t0 take-searchable (bytes). The
// list is emptied first; static bodies are always looked for.
GUEST_FUNCTION(sim_collect_overlapping, 0x088E7334) {
    const u32 list = ctx.a0(), box = ctx.a1();
    const bool kinematic = (ctx.a2() & 0xFFu) != 0, type1 = (ctx.a3() & 0xFFu) != 0,
               searchable = (ctx.t0() & 0xFFu) != 0;
    gcall<entry::sim_ptr_list_clear>(ctx, list);
    if (kinematic) gcall<entry::sim_grid_query>(ctx, u32{entry::sim_grid_dynamic}, box, list, 1u);
    gcall<entry::sim_grid_static_refresh>(ctx);
    gcall<entry::sim_grid_query>(ctx, u32{entry::sim_grid_static}, box, list, 0u);
    if (!type1 && !searchable) return;
    const MinMaxBox q = box_at(box);
    LoopBound bound("sim moving bodies", LIST_LIMIT);
    for (u32 b = entry::sim_moving_bodies.get(); b != 0; b = get(b, list_next)) {
        bound.step();
        if (has(b, DISABLED) || has(b, UNTOUCHABLE)) continue;
        const bool candidate = has(b, MOTION_1) ? type1 : searchable && has(b, FOUND_BY_MOVING);
        if (candidate && boxes_meet(box_at(b + bounds), q)) gcall<entry::sim_ptr_list_add_unique>(ctx, list, b);
    }
}
