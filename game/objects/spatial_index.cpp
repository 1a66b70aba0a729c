// The object spatial index: a bounding-box tree over the placed objects of the indexed list,
// rebuilt when the list changed and refitted once a frame otherwise; the ray query that walks
// it nearer child first; and the draw pass over the visible placed objects.
#include <algorithm>
#include <vector>
#include "game/objects/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/objects/placed.h"
#include "game/toolkit/scratch.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr Flavour S = Flavour::shared;
constexpr u32 REFITS_BEFORE_REBUILD = 100;
// The build's pending ranges: a build that leaves this many after a pop is given up. The
// stack itself has room for the two entries pushed after the deepest allowed pop.
constexpr u32 BUILD_STACK_LIMIT = 31;
constexpr u32 BUILD_STACK_ROOM = BUILD_STACK_LIMIT + 1;
// A simulation object's owner id, which the ignore id of a query also excludes.
constexpr Field<u32, 52> SIM_OWNER_ID;
constexpr u32 TYPE_ID_NOT_DRAWN = 79;

u32 node_at(u32 nodes, u32 i) { return nodes + snode::size * i; }

void box_set_empty(u32 box) {
    const float lo = entry::spatial_empty_min.get(), hi = entry::spatial_empty_max.get();
    for (u32 i = 0; i < 3; ++i) {
        wrf(box + 8 * i, lo);
        wrf(box + 8 * i + 4, hi);
    }
}
void box_copy(u32 dst, u32 src) {
    for (u32 off = 0; off < 24; off += 4) wr32(dst + off, rd32(src + off));
}

void release(CpuContext& ctx, u32 index) {
    if (const u32 nodes = get(index, ospatial::nodes)) gcall<entry::cxx_operator_delete_array>(ctx, nodes);
    set(index, ospatial::deepest_stack, 0u);
    set(index, ospatial::nodes, 0u);
    set(index, ospatial::object_count, 0u);
    set(index, ospatial::node_count, 0u);
}

bool live(u32 obj) { return !root_removing(obj, S); }

struct BuildRange {
    u32 node, begin, end;
};

void build(CpuContext& ctx, u32 index) {
    release(ctx, index);
    u32 n = 0;
    keyed_lists_walk(ctx, entry::indexed_objects, S, [&](u32 obj) { n += live(obj) ? 1u : 0u; });
    set(index, ospatial::object_count, n);
    if (n == 0) return;
    const u32 count = 2 * n - 1;
    set(index, ospatial::node_count, count);
    const u32 nodes = gcall<entry::cxx_operator_new_array>(ctx, guest_mul_i32(count, snode::size));
    set(index, ospatial::nodes, nodes);
    const u32 records = gcall<entry::cxx_operator_new_array>(ctx, guest_mul_i32(count, sbuild::size));
    const u32 root_box = node_at(nodes, 0) + snode::box;
    box_set_empty(root_box);
    const float half = entry::spatial_half.get();
    u32 filled = 0;
    keyed_lists_walk(ctx, entry::indexed_objects, S, [&](u32 obj) {
        // An object that began its removal between the two walks is left out: the first walk
        // sized the arrays.
        if (!live(obj) || filled == n) return;
        const u32 rec = records + sbuild::size * filled++;
        gcall_virtual(ctx, obj, VT_PLACED_WRITE_BOUNDS, rec + sbuild::box);
        const MinMaxBox b = box_at(rec + sbuild::box);
        vec3_put(rec + sbuild::centre, Vec3{(b.lo[0] + b.hi[0]) * half, (b.lo[1] + b.hi[1]) * half,
                                            (b.lo[2] + b.hi[2]) * half});
        set(rec, sbuild::object, obj);
        gcall<entry::aabb_add_box>(ctx, root_box, rec + sbuild::box);
    });
    // Every node's object word is written below; records that were not filled keep none.
    for (u32 i = filled; i < n; ++i) set(records + sbuild::size * i, sbuild::object, 0u);

    const u32 order = gcall<entry::cxx_operator_new_array>(ctx, guest_mul_i32(n, 4));
    for (u32 i = 0; i < n; ++i) wr32(order + 4 * i, i);
    auto rec_of = [&](u32 pos) { return records + sbuild::size * rd32(order + 4 * pos); };

    BuildRange stack[BUILD_STACK_ROOM];
    u32 sp = 0;
    stack[sp++] = BuildRange{0, 0, n};
    u32 next_free = 1;
    bool abandoned = false;
    GuestFrame frame(ctx, 48);
    const u32 lower = frame.at(0), upper = frame.at(24);
    while (sp != 0) {
        const BuildRange r = stack[--sp];
        if (sp > get(index, ospatial::deepest_stack)) set(index, ospatial::deepest_stack, sp);
        if (sp >= BUILD_STACK_LIMIT) {
            abandoned = true;
            break;
        }
        const u32 node = node_at(nodes, r.node);
        if (r.end - r.begin < 2) {
            set(node, snode::first_child, 0u);
            set(node, snode::object, get(rec_of(r.begin), sbuild::object));
            continue;
        }
        const MinMaxBox nb = box_at(node + snode::box);
        const float ex = nb.hi[0] - nb.lo[0], ey = nb.hi[1] - nb.lo[1], ez = nb.hi[2] - nb.lo[2];
        u32 axis = 2;
        if (ez < std::max(ex, ey)) axis = ex > ey ? 0 : 1;
        const float split = (nb.lo[axis] + nb.hi[axis]) * half;
        box_set_empty(lower);
        box_set_empty(upper);
        u32 mid = r.begin;
        for (u32 i = r.begin; i < r.end; ++i) {
            const u32 rec = rec_of(i);
            if (rdf(rec + sbuild::centre + 4 * axis) > split) {
                const u32 a = rd32(order + 4 * i), b = rd32(order + 4 * mid);
                wr32(order + 4 * i, b);
                wr32(order + 4 * mid, a);
                ++mid;
                gcall<entry::aabb_add_box>(ctx, upper, rec + sbuild::box);
            } else {
                gcall<entry::aabb_add_box>(ctx, lower, rec + sbuild::box);
            }
        }
        if (mid == r.begin) {
            mid = (r.begin + r.end + 1) / 2;
            box_copy(lower, node + snode::box);
            box_copy(upper, node + snode::box);
        }
        const u32 L = next_free, U = next_free + 1;
        next_free += 2;
        box_copy(node_at(nodes, L) + snode::box, lower);
        box_copy(node_at(nodes, U) + snode::box, upper);
        set(node, snode::first_child, L);
        set(node, snode::object, 0u);
        stack[sp++] = BuildRange{L, mid, r.end};
        stack[sp++] = BuildRange{U, r.begin, mid};
    }
    gcall<entry::cxx_operator_delete_array>(ctx, order);
    gcall<entry::cxx_operator_delete_array>(ctx, records);
    if (abandoned) release(ctx, index);
}

// The node count as far as the node array can lie in guest memory.
u32 usable_nodes(u32 index) {
    const u32 nodes = get(index, ospatial::nodes);
    const u32 count = get(index, ospatial::node_count);
    const u32 room = guest_clip_len(nodes, 0xFFFFFFFFu) / snode::size;
    return std::min(count, room);
}

void refit(CpuContext& ctx, u32 index) {
    const u32 nodes = get(index, ospatial::nodes);
    const u32 count = usable_nodes(index);
    for (u32 i = count; i-- > 0;) {
        const u32 node = node_at(nodes, i);
        if (const u32 obj = get(node, snode::object)) {
            gcall_virtual(ctx, obj, VT_PLACED_WRITE_BOUNDS, node + snode::box);
            continue;
        }
        const u32 c = get(node, snode::first_child);
        // Children always follow their parent; a node that breaks this is left alone.
        if (c <= i || c + 1 >= count) continue;
        box_copy(node + snode::box, node_at(nodes, c) + snode::box);
        gcall<entry::aabb_add_box>(ctx, node + snode::box, node_at(nodes, c + 1) + snode::box);
    }
}

void update(CpuContext& ctx, u32 index) {
    const u32 generation = entry::indexed_objects_generation.get();
    if (get(index, ospatial::build_stamp) != generation) {
        gcall<entry::spatial_index_build>(ctx, index);
        set(index, ospatial::build_stamp, generation);
        set(index, ospatial::refit_count, 0u);
        return;
    }
    const u32 frame = entry::frame_count.get();
    if (get(index, ospatial::frame_stamp) == frame) return;
    const u32 refits = get(index, ospatial::refit_count);
    if (refits < REFITS_BEFORE_REBUILD) {
        gcall<entry::spatial_index_refit>(ctx, index);
        set(index, ospatial::refit_count, refits + 1);
    } else {
        gcall<entry::spatial_index_build>(ctx, index);
        set(index, ospatial::refit_count, 0u);
    }
    set(index, ospatial::frame_stamp, frame);
}

bool ignored(u32 q, u32 id) {
    const u32 ignore = get(q, query::excluded_id);
    return ignore != OBJECT_ID_NONE && ignore == id;
}

void query_linear(CpuContext& ctx, u32 q, u32 r) {
    keyed_lists_walk(ctx, entry::indexed_objects, S, [&](u32 obj) {
        if (live(obj) && !ignored(q, root_id(obj, S))) gcall_virtual(ctx, obj, VT_PLACED_RAY_TEST, q, r);
    });
}

void query_index(CpuContext& ctx, u32 index, u32 q, u32 r) {
    const u32 nodes = get(index, ospatial::nodes);
    if (nodes == 0) {
        gcall<entry::spatial_index_query_linear>(ctx, index, q, r);
        return;
    }
    const u32 count = usable_nodes(index);
    if (count == 0) return;
    const Vec3 o = vec3_at(q + query::origin), d = vec3_at(q + query::direction);
    const float small = entry::spatial_small.get();
    Vec3 inv{};
    // The unit is read only for a component the ray is not parallel to.
    for (u32 i = 0; i < 3; ++i) inv[i] = (d[i] < 0.0f ? -d[i] : d[i]) < small ? 0.0f : entry::spatial_unit.get() / d[i];

    const MinMaxBox root = box_at(node_at(nodes, 0) + snode::box);
    float near = 0.0f, far = get(q, query::max_distance);
    for (u32 i = 0; i < 3; ++i) {
        if (inv[i] != 0.0f) {
            const float t1 = inv[i] * (root.lo[i] - o[i]), t2 = inv[i] * (root.hi[i] - o[i]);
            near = std::max(near, std::min(t1, t2));
            far = std::min(far, std::max(t1, t2));
            if (far < near) return;
        } else if (o[i] < root.lo[i] || o[i] > root.hi[i]) {
            return;
        }
    }

    GuestFrame frame(ctx, 40);
    const u32 origin = frame.at(0), inverse = frame.at(12), dist0 = frame.at(24), dist1 = frame.at(28);
    vec3_put(origin, o);
    vec3_put(inverse, inv);
    // Pending nodes. The tree may be deeper than any fixed stack: the build bounds only runs of
    // upper-side splits. A well-formed tree visits every node at most once (children always
    // follow their parent), so the node count bounds both the stack and the walk. A ray test
    // may query the index again; each query has a stack of its own.
    ScratchList<u32> pending;
    std::vector<u32>& stack = *pending;
    stack.push_back(0);
    float limit = get(q, query::max_distance);
    u32 visits = 0;
    while (!stack.empty() && visits++ < count) {
        const u32 i = stack.back();
        stack.pop_back();
        const u32 node = node_at(nodes, i);
        if (const u32 obj = get(node, snode::object)) {
            if (!ignored(q, root_id(obj, S)) && gcall_virtual(ctx, obj, VT_PLACED_RAY_TEST, q, r) != 0)
                limit = get(r, qresult::distance);
            continue;
        }
        const u32 c = get(node, snode::first_child);
        if (c <= i || c + 1 >= count) continue;
        wrf(dist0, limit);
        wrf(dist1, limit);
        const bool h0 = gcall<entry::ray_box_slab_test>(ctx, q, origin, inverse, node_at(nodes, c) + snode::box, dist0) != 0;
        const bool h1 = gcall<entry::ray_box_slab_test>(ctx, q, origin, inverse, node_at(nodes, c + 1) + snode::box, dist1) != 0;
        if (h0 && h1) {
            // Farther first, so the nearer one is taken next; on a tie the second child goes
            // last and is visited first.
            if (rdf(dist0) < rdf(dist1)) {
                stack.push_back(c + 1);
                stack.push_back(c);
            } else {
                stack.push_back(c);
                stack.push_back(c + 1);
            }
        } else if (h0) {
            stack.push_back(c);
        } else if (h1) {
            stack.push_back(c + 1);
        }
    }
}
}  // namespace

GUEST_FUNCTION_ENTRY_UNKNOWN(spatial_index_release) { release(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(spatial_index_build) { build(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(spatial_index_refit) { refit(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(spatial_index_update, call objspatial_get 1, call objspatial_get -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(spatial_index_update) { update(ctx, ctx.a0()); }

// v0 = the index, brought up to date.
GUEST_FUNCTION(objspatial_get, 0x0889E6F0) {
    gcall<entry::spatial_index_update>(ctx, entry::object_spatial_index);
    ctx.v0() = entry::object_spatial_index;
}

// a0 index, a1 query, a2 result.
GUEST_FUNCTION_ENTRY_UNKNOWN(spatial_index_query) { query_index(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(spatial_index_query_linear) { query_linear(ctx, ctx.a1(), ctx.a2()); }

// a0 query, a1 result: the ray against the game objects. Before any session exists the
// simulation objects are tested one by one; afterwards the placed objects through the index.
GUEST_FUNCTION(object_raycast_all, 0x0889E7DC) {
    const u32 q = ctx.a0(), r = ctx.a1();
    if (q == 0 || r == 0) return;
    if (entry::objspatial_in_use.get() == 0) {
        const u32 table = entry::object_list;
        set(table, idtab::walks, get(table, idtab::walks) + 1);
        IdIter it{table, 0, 0};
        id_table_iter_step(it, true, S);
        while (it.node != 0) {
            const u32 obj = get(it.node, idnode::item);
            id_table_iter_step(it, true, S);
            const u32 root = object_root_of(obj, S);
            if (gcall_virtual(ctx, root, VT_TAKES_RAY_QUERIES) == 0) continue;
            const u32 ignore = get(q, query::excluded_id);
            if (ignore == OBJECT_ID_NONE || (ignore != get(root, oroot::id) && ignore != get(obj, SIM_OWNER_ID)))
                gcall_virtual(ctx, obj, VT_SIM_RAY_TEST, q, r);
        }
        const u32 walks = get(table, idtab::walks) - 1;
        set(table, idtab::walks, walks);
        if (walks == 0) id_table_purge_deleted(ctx, table);
        return;
    }
    gcall<entry::spatial_index_update>(ctx, entry::object_spatial_index);
    GuestFrame frame(ctx, qresult::size);
    const u32 copy = frame.at(0);
    for (u32 off = 0; off < qresult::size; off += 4) wr32(copy + off, rd32(r + off));
    gcall<entry::spatial_index_query>(ctx, entry::object_spatial_index, q, copy);
    for (u32 off = 0; off < qresult::size; off += 4) wr32(r + off, rd32(copy + off));
}

// a0 list: every object of it that is not being removed draws itself into the render list.
GUEST_ENTRY_RULE(placed_object_list_draw, call placed_objects_draw 2, call placed_objects_draw -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_list_draw) {
    keyed_lists_walk(ctx, ctx.a0(), S, [&](u32 obj) {
        if (live(obj)) gcall_virtual(ctx, obj, VT_PLACED_DRAW);
    });
}

GUEST_FUNCTION(placed_objects_draw, 0x0889E69C) {
    gcall<entry::render_list_begin>(ctx);
    const u32 list = entry::objmgr_draw_all.get() != 0 ? entry::placed_objects : entry::visible_objects;
    gcall<entry::placed_object_list_draw>(ctx, list);
    gcall<entry::render_list_flush>(ctx);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(render_list_begin_entry) { gcall<entry::render_list_begin>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(render_list_flush_entry) { gcall<entry::render_list_flush>(ctx); }

GUEST_FUNCTION_ENTRY_UNKNOWN(object_type_not_79) {
    ctx.v0() = (root_flags(ctx.a0(), S) & oroot::TYPE_MASK) != TYPE_ID_NOT_DRAWN ? 1u : 0u;
}
