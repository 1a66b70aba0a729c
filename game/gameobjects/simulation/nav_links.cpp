// The navigation links a simulation object's body stands in: collected once (a box query over the
// node graph, then rays along each candidate link at a few heights against the body's shape box)
// into the object's reference array, and blocked while the object is present with its body on.
// The collection uses one shared workspace of the image's data area.
#include <algorithm>
#include <cmath>

#include "game/engine/item_box_tree.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/gameobjects/model/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 RESULTS_MAX = 255, CAPACITY_MAX = 0xFFFF;
// The graph's float the query margin is made from.
constexpr Field<float, 96> graph_margin_base;
// The shape record's box (the record a body handle's word +16 holds).
constexpr u32 SHAPE_BOX_AT = 4;
constexpr u32 SAMPLE_LIMIT = 0x10000;

u32 ref_of(u32 node, u32 link) { return (node & 0xFFFFu) | (link << 16); }

// The references of the object, blocked (true) or let go.
void set_blocked(CpuContext& ctx, u32 obj, bool on) {
    const u32 state = get(obj, simo::state);
    if (((state & simo::LINKS_BLOCKED) != 0) == on) return;
    const u32 refs = get(obj, simo::links);
    for (u32 i = 0; i < get(obj, simo::link_count); ++i)
        gcall<entry::graph_link_block_ref>(ctx, entry::node_graph_singleton, rd32(refs + 4 * i), on ? 1u : 0u);
    set(obj, simo::state, on ? state | simo::LINKS_BLOCKED : state & ~simo::LINKS_BLOCKED);
}

void release_links(CpuContext& ctx, u32 obj) {
    if (const u32 refs = get(obj, simo::links)) gcall<entry::cxx_operator_delete_array>(ctx, refs);
    set(obj, simo::links, 0u);
}

bool candidate(u32 index) {
    const u32 cands = entry::nav_block_candidates.get();
    for (u32 i = 0; i < entry::nav_block_candidate_count.get(); ++i)
        if (rd16(cands + 2 * i) == index) return true;
    return false;
}
void add_result(u32 node, u32 link) {
    const u32 n = entry::nav_block_result_count.get();
    if (n >= RESULTS_MAX) return;
    wr32(entry::nav_block_results.get() + 4 * n, ref_of(node, link));
    entry::nav_block_result_count.set(static_cast<u8>(n + 1));
}

// Whether a ray along the link from node `n` to node `m` meets the body's shape box within the
// link's length at any of the sampled heights.
bool link_meets_body(CpuContext& ctx, u32 n, u32 m, u32 body, u32 shape) {
    const float step = entry::nav_block_sample_step.get(), limit = entry::nav_block_height_limit.get();
    // A step that is not above 0 would never reach the limit: nothing is sampled.
    if (!(step > 0.0f)) return false;
    const Vec3 np = vec3_at(n), d = vec3_at(m) - np;
    const float len = std::sqrt(dot3(d, d));
    if (!(len > 0.0f)) return false;  // two nodes at one place: no direction to test along
    const Vec3 dir_world = d * (entry::nav_block_direction_scale.get() / len);
    const Vec3 up = vec3_at(gcall<entry::graph_node_vector>(ctx, n));
    simbody_ops::StackLocal local(ctx, 48);
    const u32 origin = local.addr(), dir = origin + 16, dist = origin + 32;
    LoopBound bound("navigation link samples", SAMPLE_LIMIT);
    for (float t = 0.0f; t < limit; t += step) {
        bound.step();
        const Vec3 o = np + up * t - vec3_at(gcall<entry::simbody_get_position>(ctx, body));
        const u32 rot = gcall<entry::simbody_get_rotation>(ctx, body);
        // Into the body's axes: the rotation's columns are the axes in world coordinates.
        Vec3 lo{}, ld{};
        for (u32 i = 0; i < 3; ++i) {
            const Vec3 axis{rdf(rot + 4 * i), rdf(rot + 12 + 4 * i), rdf(rot + 24 + 4 * i)};
            lo[i] = dot3(axis, o);
            ld[i] = dot3(axis, dir_world);
        }
        vec3_put(origin, lo);
        vec3_put(dir, ld);
        wrf(dist, 0.0f);
        if (gcall<entry::ray_box_intersect>(ctx, origin, dir, shape + SHAPE_BOX_AT, dist, 0u, 0u, 0u) != 0 && rdf(dist) <= len) return true;
    }
    return false;
}
}  // namespace

// a0 object, a1 byte: its references blocked (1) or let go (0); nothing when already so.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_set_link_block) { set_blocked(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

GUEST_IMAGE_SLOT(sim_object_vtable, 0x10, sim_object_refresh_links)
// a0 object, a1 byte force off: blocked exactly while the object blocks links, has a body and
// the body is on (and no force).
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_refresh_links) {
    const u32 obj = ctx.a0(), f = get(obj, simo::flags), h = get(obj, simo::handle);
    const bool block = (ctx.a1() & 0xFFu) == 0 && (f & simo::BLOCKS_LINKS) != 0 && (f & simo::BODY_OFF) == 0 && h != 0 &&
                       gcall<entry::simbody_is_disabled>(ctx, h) == 0;
    set_blocked(ctx, obj, block);
}

// a0 object; v0 1 when it had references. The array goes without unblocking them.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_clear_links) {
    const u32 obj = ctx.a0();
    const u32 had = get(obj, simo::link_count) != 0 ? 1u : 0u;
    release_links(ctx, obj);
    set(obj, simo::state, get(obj, simo::state) & ~simo::LINKS_BLOCKED);
    set(obj, simo::link_count, u8{0});
    ctx.v0() = had;
}

// a0 capacity: the shared workspace's candidate and result arrays, unless they exist already.
GUEST_FUNCTION(nav_block_workspace_alloc, 0x0887F3CC) {
    if (entry::nav_block_results.get() != 0) return;
    // The candidate array is as long as the capacity the collection compares against (its
    // callers ask for 255; no more than 16 bits of node index are kept anyway).
    const u32 capacity = std::min(ctx.a0(), CAPACITY_MAX);
    entry::nav_block_capacity.set(capacity);
    entry::nav_block_candidates.set(gcall<entry::cxx_operator_new_array>(ctx, capacity * 2));
    entry::nav_block_results.set(gcall<entry::cxx_operator_new_array>(ctx, RESULTS_MAX * 4));
}
// The workspace's arrays released, their words cleared.
GUEST_FUNCTION(nav_block_workspace_free, 0x0887F43C) {
    for (const GuestVar<u32>* w : {&entry::nav_block_candidates, &entry::nav_block_results}) {
        if (const u32 a = w->get()) gcall<entry::cxx_operator_delete_array>(ctx, a);
        w->set(0);
    }
}

// a0 node index (the graph's box query hands each node over): kept as a candidate while there
// is room; v0 1 when kept.
GUEST_FUNCTION_ENTRY_UNKNOWN(nav_block_collect_node) {
    const u32 n = entry::nav_block_candidate_count.get();
    ctx.v0() = 0;
    if (n >= entry::nav_block_capacity.get()) return;
    wr16(entry::nav_block_candidates.get() + 2 * n, static_cast<u16>(ctx.a0()));
    entry::nav_block_candidate_count.set(static_cast<u16>(n + 1));
    ctx.v0() = 1;
}

// a0 object, a1 body handle: the results are the candidates' links the body stands in, each
// with its way back when the far node is no candidate itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(nav_block_test_links) {
    const u32 body = ctx.a1();
    entry::nav_block_result_count.set(u8{0});
    const u32 g = entry::node_graph_singleton, count = get(g, node_graph::node_count), nodes = get(g, node_graph::nodes);
    const u32 shape = get(body, simhandle::shape_source);
    if (shape == 0) return;  // no shape installed: nothing for a ray to meet
    const u32 cands = entry::nav_block_candidates.get();
    for (u32 c = 0; c < entry::nav_block_candidate_count.get(); ++c) {
        const u32 e = rd16(cands + 2 * c);
        if (e >= count) continue;
        const u32 n = nodes + graph_node::size * e;
        for (u32 j = 0; j < get(n, graph_node::link_count); ++j) {
            const u32 m_index = get(get(n, graph_node::links) + graph_link::size * j, graph_link::target);
            if (m_index >= count) continue;
            const u32 m = nodes + graph_node::size * m_index;
            if (!link_meets_body(ctx, n, m, body, shape)) continue;
            add_result(e, j);
            if (candidate(m_index)) continue;
            for (u32 k = 0; k < get(m, graph_node::link_count); ++k) {
                if (get(get(m, graph_node::links) + graph_link::size * k, graph_link::target) != e) continue;
                add_result(m_index, k);
                break;
            }
        }
    }
}

// a0 object, a1 body handle, a2 byte force; v0 1 when the object's references changed. References
// that are blocked are let go before they are dropped or replaced (else nothing could ever
// unblock them again); the new ones start unblocked, for the caller's refresh.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_collect_blocked_links) {
    const u32 obj = ctx.a0(), body = ctx.a1();
    ctx.v0() = 0;
    if (entry::nav_block_results.get() == 0 || body == 0) return;
    if ((get(obj, simo::flags) & simo::BLOCKS_LINKS) == 0) {
        if (get(obj, simo::link_count) == 0) return;
        set_blocked(ctx, obj, false);
        set(obj, simo::link_count, u8{0});
        release_links(ctx, obj);
        ctx.v0() = 1;
        return;
    }
    if (get(obj, simo::link_count) != 0 && (ctx.a2() & 0xFFu) == 0) return;
    set_blocked(ctx, obj, false);
    const u32 old = get(obj, simo::links), old_n = get(obj, simo::link_count);
    set(obj, simo::link_count, u8{0});
    set(obj, simo::links, 0u);
    entry::nav_block_candidate_count.set(u16{0});
    entry::nav_block_result_count.set(u8{0});
    {
        const u32 bounds = gcall<entry::simbody_get_sub328>(ctx, body);
        const float m = get(entry::node_graph_singleton, graph_margin_base) * entry::nav_block_margin_factor.get();
        Box6 box = box6_read(bounds);
        for (u32 a = 0; a < 3; ++a) {
            box.v[2 * a] -= m;
            box.v[2 * a + 1] += m;
        }
        simbody_ops::StackLocal local(ctx, 32);
        box6_write(local.addr(), box);
        gcall<entry::node_graph_query_tree>(ctx, entry::node_graph_singleton, local.addr(), guest_entry_address(entry::nav_block_collect_node));
    }
    gcall<entry::nav_block_test_links>(ctx, obj, body);
    const u32 r = entry::nav_block_result_count.get();
    if (r != 0) {
        const u32 refs = gcall<entry::cxx_operator_new_array>(ctx, r * 4);
        gcall<entry::vfpu_block_copy>(ctx, refs, entry::nav_block_results.get(), r * 4);
        set(obj, simo::link_count, static_cast<u8>(r));
        set(obj, simo::links, refs);
    }
    bool changed = r != old_n;
    for (u32 i = 0; !changed && i < r; ++i) changed = rd32(old + 4 * i) != rd32(get(obj, simo::links) + 4 * i);
    if (old != 0) gcall<entry::cxx_operator_delete_array>(ctx, old);
    ctx.v0() = changed ? 1u : 0u;
}
