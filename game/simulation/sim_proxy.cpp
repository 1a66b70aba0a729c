// Emptying a collision proxy: every face, edge and vertex entry goes back to its pool and the
// fat box becomes the reset box, so the next update gathers afresh.
#include "game/math/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 ENTRY_LIMIT = 1u << 22;  // more entries than guest memory could hold

// Returns every entry of the list at `head` (linked through +12) to `pool`.
template <typename NextField>
void free_list(CpuContext& ctx, u32 head, NextField next, u32 pool, const char* what) {
    LoopBound bound(what, ENTRY_LIMIT);
    for (u32 e = rd32(head); e != 0;) {
        bound.step();
        const u32 after = get(e, next);
        gcall<entry::pool_free>(ctx, pool, e);
        e = after;
    }
}
}  // namespace

// a0 proxy. The mask word at +36 is left as it is.
GUEST_FUNCTION(sim_proxy_clear, 0x088EEB48) {
    const u32 p = ctx.a0();
    free_list(ctx, simproxy::faces.at(p), simproxy_face::next, entry::sim_proxy_face_pool, "sim_proxy_clear faces");
    free_list(ctx, simproxy::edges.at(p), simproxy_edge::next, entry::sim_proxy_edge_pool, "sim_proxy_clear edges");
    free_list(ctx, simproxy::vertices.at(p), simproxy_vertex::next, entry::sim_proxy_vertex_pool, "sim_proxy_clear vertices");
    set(p, simproxy::faces, 0u);
    set(p, simproxy::edges, 0u);
    set(p, simproxy::vertices, 0u);
    const float lo = entry::sim_proxy_reset_min.get(), hi = entry::sim_proxy_reset_max.get();
    for (u32 axis = 0; axis < 3; ++axis) {
        wrf(p + simproxy::box + 8 * axis, lo);
        wrf(p + simproxy::box + 8 * axis + 4, hi);
    }
}

// a0 proxy: cleared, faces-only off and the exclusion mask 4, whatever the word held before.
GUEST_FUNCTION(sim_proxy_reset, 0x088EEBF8) {
    const u32 p = ctx.a0();
    gcall<entry::sim_proxy_clear>(ctx, p);
    set(p, simproxy::mask_word, get(p, simproxy::mask_word) & ~simproxy::FACES_ONLY);
    set(p, simproxy::exclude_mask, simproxy::DEFAULT_EXCLUDE);
}
