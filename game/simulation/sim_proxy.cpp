// Collision proxies: the faces, edges and vertices of the static world mesh near a body or a
// query, gathered again whenever the body's box leaves the proxy's fat box. Emptying a proxy
// gives every entry back to its pool and makes the fat box the reset box, so the next update
// gathers afresh.
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world_mesh.h"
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

// ---- Gathering ---------------------------------------------------------------------------------
namespace {
// A pin word of 0 marks an entry the next purge may give back.
template <typename NextField, typename PinField>
void purge_list(CpuContext& ctx, u32 head_word, NextField next, PinField pin, u32 pool, const char* what) {
    LoopBound bound(what, ENTRY_LIMIT);
    u32 link = head_word;
    for (u32 e = rd32(link); e != 0; e = rd32(link)) {
        bound.step();
        if (get(e, pin) == 0) {
            wr32(link, get(e, next));
            gcall<entry::pool_free>(ctx, pool, e);
        } else {
            link = next.at(e);
        }
    }
}

// True when the list at `head` already holds an entry `same` accepts.
template <typename NextField, typename Same>
bool listed(u32 head, NextField next, Same same, const char* what) {
    LoopBound bound(what, ENTRY_LIMIT);
    for (u32 e = head; e != 0; e = get(e, next)) {
        bound.step();
        if (same(e)) return true;
    }
    return false;
}

bool excluded(CpuContext& ctx, u32 mesh, u32 part_rec, u32 j, u32 proxy) {
    u32 f = 0;
    // Surface or material numbers outside their arrays: the quad is not gathered.
    if (!sim_world_element_flags(ctx, mesh, part_rec, j, f)) return true;
    return (f & get(proxy, simproxy::exclude_mask)) != 0;
}

float f_abs(float x) { return x < 0.0f ? -x : x; }

bool segment_box(Vec3 p0, Vec3 p1, u32 box) {
    const float h = entry::sim_segment_box_half.get();
    float c[3], e[3];
    for (u32 i = 0; i < 3; ++i) {
        const float lo = rdf(box + 8 * i), hi = rdf(box + 8 * i + 4);
        c[i] = (lo + hi) * h;
        e[i] = hi - c[i];
    }
    const float m[3] = {(p0.x + p1.x) * h - c[0], (p0.y + p1.y) * h - c[1], (p0.z + p1.z) * h - c[2]};
    const float d[3] = {(p1.x - p0.x) * h, (p1.y - p0.y) * h, (p1.z - p0.z) * h};
    for (u32 i = 0; i < 3; ++i)
        if (f_abs(m[i]) > e[i] + f_abs(d[i])) return false;
    if (f_abs(m[1] * d[2] - m[2] * d[1]) > e[1] * f_abs(d[2]) + e[2] * f_abs(d[1])) return false;
    if (f_abs(m[2] * d[0] - m[0] * d[2]) > e[0] * f_abs(d[2]) + e[2] * f_abs(d[0])) return false;
    if (f_abs(m[0] * d[1] - m[1] * d[0]) > e[0] * f_abs(d[1]) + e[1] * f_abs(d[0])) return false;
    return true;
}

}  // namespace

// a0 proxy, a1 face key: added at the head unless listed or the pool is empty.
GUEST_FUNCTION(sim_proxy_add_face, 0x088EEC30) {
    const u32 p = ctx.a0(), key = ctx.a1();
    if (listed(get(p, simproxy::faces), simproxy_face::next, [&](u32 e) { return get(e, simproxy_face::key) == key; },
               "sim_proxy_add_face"))
        return;
    const u32 e = gcall<entry::pool_alloc>(ctx, entry::sim_proxy_face_pool);
    if (e == 0) return;
    set(e, simproxy_face::key, key);
    set(e, simproxy_face::pin, 0u);
    set(e, simproxy_face::spare, 0u);
    set(e, simproxy_face::next, get(p, simproxy::faces));
    set(p, simproxy::faces, e);
}

// a0 proxy, a1 and a2 vertex keys: added when the edge meets the fat box and neither direction
// is listed yet. A key naming a vertex outside the mesh adds nothing.
GUEST_FUNCTION(sim_proxy_add_edge, 0x088EECA4) {
    const u32 p = ctx.a0(), a = ctx.a1(), b = ctx.a2();
    const u32 mesh = entry::sim_world_mesh;
    const u32 va = sim_world_vertex_key_at(mesh, a), vb = sim_world_vertex_key_at(mesh, b);
    if (va == 0 || vb == 0 || !segment_box(vec3_at(va), vec3_at(vb), p + simproxy::box)) return;
    auto same = [&](u32 e) {
        const u32 x = get(e, simproxy_edge::key_a), y = get(e, simproxy_edge::key_b);
        return (x == a && y == b) || (x == b && y == a);
    };
    if (listed(get(p, simproxy::edges), simproxy_edge::next, same, "sim_proxy_add_edge")) return;
    const u32 e = gcall<entry::pool_alloc>(ctx, entry::sim_proxy_edge_pool);
    if (e == 0) return;
    set(e, simproxy_edge::key_a, a);
    set(e, simproxy_edge::key_b, b);
    set(e, simproxy_edge::pin, 0u);
    set(e, simproxy_edge::next, get(p, simproxy::edges));
    set(p, simproxy::edges, e);
}

// a0 proxy, a1 vertex key (not box-tested).
GUEST_FUNCTION(sim_proxy_add_vertex, 0x088EEDCC) {
    const u32 p = ctx.a0(), key = ctx.a1();
    if (listed(get(p, simproxy::vertices), simproxy_vertex::next, [&](u32 e) { return get(e, simproxy_vertex::key) == key; },
               "sim_proxy_add_vertex"))
        return;
    const u32 e = gcall<entry::pool_alloc>(ctx, entry::sim_proxy_vertex_pool);
    if (e == 0) return;
    set(e, simproxy_vertex::key, key);
    set(e, simproxy_vertex::pin, 0u);
    set(e, simproxy_vertex::next, get(p, simproxy::vertices));
    set(p, simproxy::vertices, e);
}

// a0 proxy: unpinned entries go back to their pools, the rest keep their order.
GUEST_FUNCTION(sim_proxy_purge, 0x088EEE3C) {
    const u32 p = ctx.a0();
    purge_list(ctx, simproxy::faces.at(p), simproxy_face::next, simproxy_face::pin, entry::sim_proxy_face_pool,
               "sim_proxy_purge faces");
    purge_list(ctx, simproxy::edges.at(p), simproxy_edge::next, simproxy_edge::pin, entry::sim_proxy_edge_pool,
               "sim_proxy_purge edges");
    purge_list(ctx, simproxy::vertices.at(p), simproxy_vertex::next, simproxy_vertex::pin, entry::sim_proxy_vertex_pool,
               "sim_proxy_purge vertices");
}

// Quad callback of the part query: a0 quad number within the gathered part.
GUEST_FUNCTION(sim_proxy_gather_quad, 0x088ED550) {
    const u32 j = ctx.a0(), i = entry::sim_gather_part.get();
    const u32 mesh = entry::sim_gather_mesh.get(), proxy = entry::sim_gather_proxy.get();
    const u32 p = sim_world_part_at(mesh, i);
    if (p == 0 || excluded(ctx, mesh, p, j, proxy)) return;
    const u32 q = sim_world_quad_at(mesh, p, j);
    if (q == 0) return;
    const u16 n[4] = {get(q, simwquad::c0), get(q, simwquad::c1), get(q, simwquad::c2), get(q, simwquad::c3)};
    const bool triangle = n[3] == simwmesh::NO_CORNER;
    bool any = false;
    for (u32 half = 0; half < (triangle ? 1u : 2u); ++half) {
        const u32 key = wkey::face(i, j, half);
        if (!sim_world_face_box_overlap(mesh, key, proxy + simproxy::box)) continue;
        gcall<entry::sim_proxy_add_face>(ctx, proxy, key);
        any = true;
    }
    if (!any || (get(proxy, simproxy::mask_word) & simproxy::FACES_ONLY) != 0) return;
    const u8 b = rd8(get(mesh, simwmesh::quad_features) + get(p, simwpart::first_quad) + j);
    if (b == 0) return;
    u32 k[4];
    for (u32 c = 0; c < 4; ++c) k[c] = (i << 16) + n[c];
    if (b & 0x01) gcall<entry::sim_proxy_add_edge>(ctx, proxy, k[0], k[1]);
    if (b & 0x02) gcall<entry::sim_proxy_add_edge>(ctx, proxy, k[1], k[2]);
    if (b & 0x04) gcall<entry::sim_proxy_add_edge>(ctx, proxy, k[2], triangle ? k[0] : k[3]);
    // A triangle's fourth number names no vertex: its edge and corner bits are passed over.
    if ((b & 0x08) && !triangle) gcall<entry::sim_proxy_add_edge>(ctx, proxy, k[3], k[0]);
    for (u32 c = 0; c < (triangle ? 3u : 4u); ++c)
        if (b & (0x10u << c)) gcall<entry::sim_proxy_add_vertex>(ctx, proxy, k[c]);
}

// Part callback of the mesh query: a0 part index.
GUEST_FUNCTION(sim_proxy_gather_part, 0x088ED4B0) {
    const u32 i = ctx.a0();
    const u32 mesh = entry::sim_gather_mesh.get(), proxy = entry::sim_gather_proxy.get();
    const u32 p = sim_world_part_at(mesh, i);
    if (p == 0) return;
    entry::sim_gather_part.set(i);
    if ((get(p, simwpart::flags) & simwpart::ONE_SURFACE) != 0 && excluded(ctx, mesh, p, 0, proxy)) return;
    gcall<entry::box_tree_query_box>(ctx, p + simwpart::quad_tree, proxy + simproxy::box,
                                     guest_entry_address(entry::sim_proxy_gather_quad), 1u);
}

// a0 mesh, a1 proxy: every face of the mesh that meets the fat box, with its flagged edges and
// corners unless the proxy takes faces only.
GUEST_FUNCTION(sim_proxy_gather, 0x088ED464) {
    const u32 mesh = ctx.a0(), proxy = ctx.a1();
    if (get(mesh, simwmesh::part_count) == 0) return;
    // The gather's state lives in guest globals the ray cast shares.
    const SimMeshQueryGuard running("sim_proxy_gather");
    entry::sim_gather_proxy.set(proxy);
    entry::sim_gather_mesh.set(mesh);
    gcall<entry::box_tree_query_box>(ctx, mesh + simwmesh::part_tree, proxy + simproxy::box,
                                     guest_entry_address(entry::sim_proxy_gather_part), 0u);
}

GUEST_FUNCTION(sim_proxy_gather_world, 0x088EE57C) { gcall<entry::sim_proxy_gather>(ctx, u32{entry::sim_world_mesh}, ctx.a0()); }

// a0 proxy, a1 box (six floats), f12 margin. Nothing happens while the box stays inside the fat
// box; otherwise the fat box is the box widened by a positive margin and the lists are gathered
// again.
GUEST_FUNCTION(sim_proxy_update, 0x088EE9F8) {
    const u32 p = ctx.a0(), box = ctx.a1();
    const float margin = ctx.getf(12);
    bool inside = true;
    for (u32 i = 0; i < 3; ++i) {
        const float plo = rdf(p + 8 * i), phi = rdf(p + 8 * i + 4), blo = rdf(box + 8 * i), bhi = rdf(box + 8 * i + 4);
        inside = inside && plo <= blo && bhi <= phi;
    }
    if (inside) return;
    for (u32 w = 0; w < 6; ++w) wr32(p + simproxy::box + 4 * w, rd32(box + 4 * w));
    if (margin > 0.0f)
        for (u32 i = 0; i < 3; ++i) {
            wrf(p + 8 * i, rdf(p + 8 * i) - margin);
            wrf(p + 8 * i + 4, rdf(p + 8 * i + 4) + margin);
        }
    gcall<entry::sim_proxy_purge>(ctx, p);
    gcall<entry::sim_proxy_gather>(ctx, u32{entry::sim_world_mesh}, p);
    entry::sim_proxy_refresh_count.set(entry::sim_proxy_refresh_count.get() + 1);
}

// a0, a1 the segment's ends, a2 box (six floats); v0 = 1 when they meet (touching counts).
GUEST_FUNCTION(segment_box_overlap, 0x088EE678) {
    ctx.v0() = segment_box(vec3_at(ctx.a0()), vec3_at(ctx.a1()), ctx.a2()) ? 1u : 0u;
}
