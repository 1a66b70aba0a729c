// Links and islands (release, expiry, the island solve) and the two broad-phase grids (their
// resets, the static rebuild and the insertion entries).
#include "game/math/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"

namespace {
using simworld::LIST_LIMIT;
using simworld::contacts_free;

constexpr u32 SOLVE_PASSES = 5;

// Wakes a body unless it is static.
void wake(u32 body) {
    const u32 f = get(body, sbody::flags);
    if ((f & sbody::STATIC) != 0) return;
    set(body, sbody::flags, f & ~sbody::ASLEEP);
    set(body, sbody::rest_timer, 0.0f);
}

// Calls `act` on every node of an island's body or link list.
template <typename Act>
void each_node(u32 head, Act&& act) {
    LoopBound bound("sim island nodes", LIST_LIMIT);
    for (u32 n = head; n != 0; n = get(n, snode::next)) {
        bound.step();
        act(n);
    }
}

// Takes a link element out of the world list: false when it is not there.
bool link_unlink(u32 elem) {
    LoopBound bound("sim links", LIST_LIMIT);
    for (u32 at = entry::sim_link_list.addr, e = rd32(at); e != 0; at = slink::next.at(e), e = rd32(at)) {
        bound.step();
        if (e == elem) {
            wr32(at, get(e, slink::next));
            sim_links_changed();
            return true;
        }
    }
    return false;
}

void grid_reset(u32 grid, float cell_scale) {
    set(grid, sgrid::largest_extent, 0.0f);
    for (u32 b = 0; b < sgrid::BUCKETS; ++b) wr32(grid + 4 * b, 0);
    set(grid, sgrid::next_free, get(grid, sgrid::base));
    set(grid, sgrid::cell_scale, cell_scale);
}
}  // namespace

// ---- Links and islands -------------------------------------------------------------------------

// a0 link body (element + 8), a1 wake byte. The caller unlinks and frees the element.
GUEST_FUNCTION(sim_link_release, 0x088F1D84) {
    const u32 elem = ctx.a0() - slink::BODY;
    entry::sim_link_count.set(entry::sim_link_count.get() - 1);
    if ((u8)ctx.a1() == 0) return;
    wake(get(elem, slink::body_a));
    wake(get(elem, slink::body_b));
}

// Every link that this step did not find again is released and given back to the pool.
GUEST_FUNCTION(sim_links_expire, 0x088F1B34) {
    const u32 stamp = entry::sim_step_stamp.get();
    LoopBound bound("sim links", LIST_LIMIT);
    u32 at = entry::sim_link_list.addr;
    for (u32 e = rd32(at); e != 0; e = rd32(at)) {
        bound.step();
        if (get(e, slink::stamp) == stamp) {
            at = slink::next.at(e);
            continue;
        }
        wr32(at, get(e, slink::next));
        sim_links_changed();
        gcall<entry::sim_link_release>(ctx, e + slink::BODY, 0u);
        gcall<entry::pool_free>(ctx, entry::sim_link_pool, e);
    }
}

// a0 island. Up to five passes of contact clearing, link kernels and contact refreshes; a
// pass in which every link was dropped (or that had none) is the last. Then the sleep rule.
GUEST_FUNCTION(sim_island_solve, 0x088E56FC) {
    const u32 island = ctx.a0();
    const u32 bodies = get(island, sisland::bodies), links = get(island, sisland::links);
    for (u32 pass = 0; pass < SOLVE_PASSES; ++pass) {
        each_node(bodies, [&](u32 n) {
            const u32 body = get(n, snode::item);
            if ((get(body, sbody::flags) & sbody::ASLEEP) == 0) contacts_free(ctx, body);
        });
        bool all_dropped = true;
        each_node(links, [&](u32 n) {
            const u32 link = get(n, snode::item);
            if (link == 0) return;
            if (gcall<entry::sim_link_narrowphase>(ctx, link) == 0) {
                all_dropped = false;
                return;
            }
            // A link missing from the world list (never the case for a list the step built) is
            // only forgotten here: it is not released a second time.
            if (link_unlink(link - slink::BODY)) {
                gcall<entry::sim_link_release>(ctx, link, 0u);
                gcall<entry::pool_free>(ctx, entry::sim_link_pool, link - slink::BODY);
            }
            set(n, snode::item, 0u);
        });
        each_node(bodies, [&](u32 n) {
            const u32 body = get(n, snode::item);
            if ((get(body, sbody::flags) & (sbody::STATIC | sbody::KINEMATIC | sbody::ASLEEP)) == 0)
                gcall<entry::simbody_resolve_contacts>(ctx, body);
        });
        if (all_dropped) break;
    }
    each_node(bodies, [&](u32 n) {
        const u32 body = get(n, snode::item);
        if ((get(body, sbody::flags) & (sbody::STATIC | sbody::KINEMATIC | sbody::MOTION1)) == 0)
            gcall<entry::simbody_sleep_update>(ctx, body);
    });
}

// ---- Broad-phase grids ----------------------------------------------------------------------

// Both grids, at world creation.
GUEST_FUNCTION_DIRECT(sim_grids_reset) {
    const float c = entry::sim_grid_cell_scale.get();
    grid_reset(entry::sim_grid_dynamic, c);
    grid_reset(entry::sim_grid_static, c);
}
GUEST_FUNCTION(sim_grid_dynamic_reset, 0x088E6F0C) {
    grid_reset(entry::sim_grid_dynamic, entry::sim_grid_dynamic_cell_scale.get());
}
GUEST_FUNCTION(sim_grid_static_reset, 0x088E6EA0) {
    grid_reset(entry::sim_grid_static, entry::sim_grid_static_cell_scale.get());
}

// The static grid is filed anew from the static list when the dirty flag is up.
GUEST_FUNCTION(sim_grid_static_refresh, 0x088E5908) {
    if (entry::sim_statics_dirty.get() == 0) return;
    entry::sim_statics_dirty.set(0);
    gcall<entry::sim_grid_static_reset>(ctx);
    LoopBound bound("sim static bodies", LIST_LIMIT);
    for (u32 body = entry::sim_static_bodies.get(); body != 0; body = get(body, sbody::next)) {
        bound.step();
        u32 f = get(body, sbody::flags);
        if (get(body, sbody::shape) == 0) {
            f |= sbody::DISABLED;
            set(body, sbody::flags, f);
        }
        if ((f & sbody::DISABLED) != 0) continue;
        set(body, sbody::island, 0u);
        gcall<entry::sim_grid_static_insert>(ctx, body, 0u, 1u);
    }
}

// a0 body, a1 test byte, a2 insert byte: the body's box goes to the grid routine.
GUEST_FUNCTION_DIRECT(sim_grid_dynamic_insert) {
    gcall<entry::sim_grid_insert_box>(ctx, u32{entry::sim_grid_dynamic}, ctx.a0(), ctx.a0() + sbody::box,
                                      (u32)(u8)ctx.a1(), (u32)(u8)ctx.a2());
}
GUEST_FUNCTION_DIRECT(sim_grid_static_insert) {
    gcall<entry::sim_grid_insert_box>(ctx, u32{entry::sim_grid_static}, ctx.a0(), ctx.a0() + sbody::box,
                                      (u32)(u8)ctx.a1(), (u32)(u8)ctx.a2());
}
