// Link records: the stale test and the one way a link leaves the world.
#include "game/math/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

// a0 link (entry + 8) -> v0 1 when the broad phase did not meet it in this sub-step.
GUEST_FUNCTION(sim_link_is_stale, 0x088F53B0) {
    ctx.v0() = get(simlink::entry_of(ctx.a0()), simlink::stamp) != entry::sim_step_stamp.get() ? 1u : 0u;
}

void sim_link_remove(CpuContext& ctx, u32 holder, bool wake) {
    const u32 e = rd32(holder);
    wr32(holder, get(e, simlink::list_next));
    sim_links_changed();
    gcall<entry::sim_link_release>(ctx, simlink::of_entry(e), wake ? 1u : 0u);
    gcall<entry::pool_free>(ctx, entry::sim_link_pool, e);
}

// a0 link, a1 body -> v0 1 when the body is one of the link's two.
GUEST_FUNCTION(sim_link_involves, 0x088F1DDC) {
    const u32 e = simlink::entry_of(ctx.a0()), body = ctx.a1();
    ctx.v0() = get(e, simlink::body_a) == body || get(e, simlink::body_b) == body ? 1u : 0u;
}
