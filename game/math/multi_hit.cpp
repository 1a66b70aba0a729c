// Multi-hit ray cast: every world surface and game object along one ray, up to twelve, sorted
// by distance, each weighted by an absorption value from a caller's provider object; the list
// ends where the summed absorption first reaches the image's threshold. The hits are ordinary
// query results kept in a static pool.
#include "game/engine/engine.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/simulation/entries.h"

namespace {
constexpr i32 POOL = 12;
// From this many world surfaces on, the ray counts as stopped by the world.
constexpr i32 WORLD_HITS_MAX = 11;

// The provider's operations (byte offsets in its table).
namespace provider_slot {
inline constexpr VOff world_cost = 0x8_vb;     // (surface id) -> f0
inline constexpr VOff object_cost = 0xC_vb;    // (result slot, type id) -> f0
inline constexpr VOff cap_level = 0x10_vb;     // () -> f0
inline constexpr VOff cap_length = 0x14_vb;    // () -> f0
inline constexpr VOff world_budget = 0x18_vb;  // () -> v0
inline constexpr VOff object_budget = 0x1C_vb; // () -> v0
}  // namespace provider_slot

// Game object operations used by the object part.
inline constexpr VOff OBJ_RAY_TEST = 0x58_vb;        // (query, result) -> non-zero on a hit
inline constexpr VOff OBJ_INDEX_RAY_TEST = 0x38_vb;  // the same, for objects reached through the index

// The walk context the object part keeps on the caller's stack.
namespace walk {
constexpr Field<u32, 0> provider;
constexpr Field<i32, 4> budget;
constexpr Field<float, 8> limit;
constexpr Field<u8, 12> stop;
constexpr u32 size = 16;
static_assert(fields_fit(size, provider, budget, limit, stop));
}  // namespace walk

// Nodes of the object spatial index: a box, the first of two child indices, and the object of
// a leaf (0 for an inner node).
namespace index_node {
constexpr u32 box = 0;
constexpr Field<u32, 24> first_child;
constexpr Field<u32, 28> object;
constexpr u32 size = 32;
}  // namespace index_node
// The index walk's pending nodes, and the most nodes one walk visits: an index of the
// listed objects is far below both.
constexpr u32 INDEX_STACK = 256;
constexpr u32 INDEX_VISITS_MAX = 1u << 20;

// An iterator over an object set: the set, the bucket index and the current node; a node holds
// its object in its first word.
namespace set_iter {
constexpr Field<u32, 0> set;
constexpr Field<u32, 4> bucket;
constexpr Field<u32, 8> node;
constexpr u32 size = 12;
constexpr u32 NODE_OBJECT = 0;
}  // namespace set_iter
constexpr u32 OBJSET_ITERATING = 8;  // the set's iteration counter
constexpr u32 SET_WALK_MAX = 1u << 20;

u32 slot_addr(i32 i) { return entry::multihit_results + (u32)i * qresult::size; }
u32 cost_addr(i32 i) { return entry::multihit_costs + 4u * (u32)i; }
u32 order_addr(i32 i) { return entry::multihit_order + 4u * (u32)i; }
float slot_distance(u32 i) { return get(slot_addr((i32)i), qresult::distance); }
i32 count() { return entry::multihit_count.get(); }
bool in_pool(i32 c) { return c >= 0 && c < POOL; }

bool excluded(u32 q, u32 obj) {
    const u32 ex = get(q, query::excluded_id);
    return ex != query::NO_OBJECT && get(obj, castobj::id) == ex;
}

// The slab test on a reciprocal direction: `limit` in, the entry distance out on a hit.
bool slab_test(Vec3 o, Vec3 r, const MinMaxBox& b, float& limit) {
    float enter = 0.0f, lim = limit;
    for (u32 i = 0; i < 3; ++i) {
        if (r[i] != 0.0f) {
            const float t1 = (b.lo[i] - o[i]) * r[i], t2 = (b.hi[i] - o[i]) * r[i];
            const float near = t1 < t2 ? t1 : t2, far = t1 < t2 ? t2 : t1;
            if (near > enter) enter = near;
            if (far < lim) lim = far;
            if (lim < enter) return false;
        } else if (!(b.lo[i] <= o[i] && o[i] <= b.hi[i])) {
            return false;
        }
    }
    limit = enter;
    return true;
}

// Tests one object with the given operation and registers its hit; false once the walk must
// stop (pool full or object budget used up).
void visit_object(CpuContext& ctx, u32 wc, u32 obj, u32 q, VOff test) {
    const i32 c = count();
    if (!in_pool(c)) {
        set(wc, walk::stop, u8{1});
        return;
    }
    if (gcall_virtual(ctx, obj, test, q, slot_addr(c)) == 0) return;
    if (gcall<entry::multihit_add>(ctx, get(wc, walk::provider), (u32)get(obj, castobj::type_id)) == 0) {
        set(wc, walk::stop, u8{1});
        return;
    }
    const i32 budget = get(wc, walk::budget);
    if (budget > 0) {
        set(wc, walk::budget, budget - 1);
        if (budget == 1) set(wc, walk::stop, u8{1});
    }
}
}  // namespace

// Origin in a1, per-axis inverse direction in a2 (0 marks an axis without motion), box in a3,
// and in t0 a word holding the cut-off on entry and the entering distance after a hit (v0 = 1).
GUEST_FUNCTION(ray_box_slab_test, 0x08BA526C) {
    float limit = rdf(ctx.t0());
    const bool hit = slab_test(vec3_at(ctx.a1()), vec3_at(ctx.a2()), box_at(ctx.a3()), limit);
    if (hit) wrf(ctx.t0(), limit);
    ctx.v0() = hit ? 1 : 0;
}

// a0 index i: the i-th nearest valid hit, or 0.
GUEST_FUNCTION(multihit_result_get, 0x0884CEB0) {
    const i32 i = (i32)ctx.a0();
    ctx.v0() = 0;
    if (i < 0 || i >= count()) return;
    const u32 o = rd32(order_addr(i));
    if (o < (u32)POOL) ctx.v0() = slot_addr((i32)o);
}

// a0 provider, a1 type id: files the hit just written into slot `multihit_count` by distance
// (ties behind older hits) and moves the stop distance to where the summed absorption reaches
// the insertion threshold. v0 = 1 when another slot was made ready, 0 when the pool is full.
GUEST_FUNCTION(multihit_add, 0x0884D2BC) {
    const u32 provider = ctx.a0(), type_id = ctx.a1();
    const i32 c = count();
    ctx.v0() = 0;
    if (!in_pool(c)) return;
    const float cost = gcall_virtual_f(ctx, provider, provider_slot::object_cost, slot_addr(c), type_id);
    wrf(cost_addr(c), cost);
    wr32(order_addr(c), (u32)c);
    const float dn = get(slot_addr(c), qresult::distance), threshold = entry::multihit_insert_threshold.get();
    float total = 0.0f;
    bool placed = false;
    for (i32 i = 0; i <= c; ++i) {
        u32 e = rd32(order_addr(i));
        if (!placed && (i == c || !(e < (u32)POOL) || slot_distance(e) > dn)) {
            for (i32 j = c; j > i; --j) wr32(order_addr(j), rd32(order_addr(j - 1)));
            wr32(order_addr(i), (u32)c);
            placed = true;
            e = (u32)c;
        }
        if (!(e < (u32)POOL)) break;
        total += rdf(cost_addr((i32)e));
        if (total >= threshold) {
            entry::multihit_stop_distance.set(slot_distance(e));
            break;
        }
    }
    entry::multihit_count.set(c + 1);
    if (c + 1 < POOL) {
        gcall<entry::query_result_reset>(ctx, slot_addr(c + 1), entry::multihit_stop_distance.get());
        ctx.v0() = 1;
    }
}

// a0 query, a1 provider: the world part. Each world hit is followed by a cast that goes on
// just behind it, until the summed absorption stops the ray, the provider's world budget runs
// out, the ray's length is used up or no further surface lies ahead.
GUEST_FUNCTION(raycast_multi_world, 0x0884D474) {
    const u32 q = ctx.a0(), provider = ctx.a1();
    entry::multihit_count.set(0);
    entry::multihit_stop_distance.set(0.0f);
    if (q == 0) return;
    entry::query_serial.set(entry::query_serial.get() + 1);
    entry::query_exclude_mask_current.set(get(q, query::exclude_mask));
    entry::query_include_mask_current.set(get(q, query::include_mask));
    const float world_threshold = entry::multihit_world_threshold.get(), step = entry::multihit_step.get();
    const u32 cont = entry::multihit_continuation;
    float total = 0.0f;
    i32 n = 0;
    i32 budget = (i32)gcall_virtual(ctx, provider, provider_slot::world_budget);
    u32 cur = q;
    while (budget != 0) {
        const u32 slot = slot_addr(n);
        gcall<entry::query_result_reset>(ctx, slot, get(cur, query::max_distance));
        const u32 hit = gcall<entry::sim_world_raycast>(ctx, cur, slot);
        set(slot, qresult::world_hit, (u8)hit);
        if ((hit & 0xFFu) == 0) break;
        const i32 surface = (i32)(i16)get(slot, qresult::surface_id);
        float cost = gcall_virtual_f(ctx, provider, provider_slot::world_cost, surface);
        wrf(cost_addr(n), cost);
        total += cost;
        ++n;
        entry::multihit_count.set(n);
        if (n >= WORLD_HITS_MAX) {
            wrf(cost_addr(n - 1), world_threshold);
            total = world_threshold;
        }
        if (total >= world_threshold) break;
        if (n == 1) {
            for (u32 w = 0; w < query::size; w += 4) wr32(cont + w, rd32(q + w));
            cur = cont;
        }
        const float a = get(slot, qresult::distance) + step;
        const Vec3 o = vec3_at(cont + query::origin), d = vec3_at(cont + query::direction);
        vec3_put(cont + query::origin, o + d * a);
        float remaining = get(cont, query::max_distance) - a;
        if (total > gcall_virtual_f(ctx, provider, provider_slot::cap_level)) {
            const float cap = gcall_virtual_f(ctx, provider, provider_slot::cap_length);
            if (cap < remaining) remaining = cap;
        }
        set(cont, query::max_distance, remaining);
        if (remaining < 0.0f) break;
        if ((i32)gcall_virtual(ctx, provider, provider_slot::world_budget) > 0) --budget;
    }
    // Distances from the caller's origin: each continuation started one step behind the hit
    // before it.
    float sum = 0.0f;
    for (i32 i = 0; i < n; ++i) {
        sum += get(slot_addr(i), qresult::distance);
        const float absolute = sum + i32_to_f32(i) * step;
        set(slot_addr(i), qresult::distance, absolute);
        wr32(order_addr(i), (u32)i);
        entry::multihit_stop_distance.set(absolute);
    }
    if (total < world_threshold) {
        const float last = entry::multihit_stop_distance.get();
        entry::multihit_stop_distance.set(n > 0 ? last + step + get(cont, query::max_distance)
                                                : get(q, query::max_distance));
    }
}

// a0 query, a1 provider: the world part, then the objects up to the world's stop distance,
// then the cut where the summed absorption reaches the final threshold.
GUEST_FUNCTION(raycast_multi, 0x0884CF0C) {
    const u32 q = ctx.a0(), provider = ctx.a1();
    gcall<entry::raycast_multi_world>(ctx, q, provider);
    if (q == 0 || !in_pool(count())) return;
    gcall<entry::query_result_reset>(ctx, slot_addr(count()), entry::multihit_stop_distance.get());
    i32 budget = (i32)gcall_virtual(ctx, provider, provider_slot::object_budget);
    if (entry::objspatial_in_use.get() != 0) {
        const u32 index = gcall<entry::objspatial_get>(ctx);
        GuestFrame frame(ctx, walk::size);
        const u32 wc = frame.at(0);
        set(wc, walk::provider, provider);
        set(wc, walk::budget, budget);
        set(wc, walk::limit, entry::multihit_stop_distance.get());
        set(wc, walk::stop, (u8)(budget == 0 ? 1 : 0));
        gcall<entry::multihit_index_raycast>(ctx, index, q, wc);
    } else if (budget != 0) {
        GuestFrame frame(ctx, set_iter::size);
        const u32 it = frame.at(0);
        set(it, set_iter::set, entry::object_list);
        set(it, set_iter::bucket, 0u);
        set(it, set_iter::node, 0u);
        LoopBound bound("multi-hit cast: object list", SET_WALK_MAX);
        while (budget != 0) {
            bound.step();
            const u32 node = gcall<entry::objset_iter_next>(ctx, it, 1u);
            if (node == 0) break;
            const u32 obj = rd32(node + set_iter::NODE_OBJECT);
            if (excluded(q, obj)) continue;
            const i32 c = count();
            if (!in_pool(c)) break;
            if (gcall_virtual(ctx, obj, OBJ_RAY_TEST, q, slot_addr(c)) == 0) continue;
            if (gcall<entry::multihit_add>(ctx, provider, (u32)get(obj, castobj::type_id)) == 0) break;
            if (budget > 0) --budget;
        }
    }
    float total = 0.0f;
    const float threshold = entry::multihit_final_threshold.get();
    for (i32 i = 0; i < count(); ++i) {
        const u32 o = rd32(order_addr(i));
        if (!(o < (u32)POOL)) break;
        total += rdf(cost_addr((i32)o));
        if (threshold <= total) {
            entry::multihit_count.set(i + 1);
            entry::multihit_stop_distance.set(slot_distance(o));
            break;
        }
    }
}

// a0 walk context, a1 object, a2 query: one object reached through the spatial index.
GUEST_FUNCTION(multihit_object_visit, 0x08BA4D38) { visit_object(ctx, ctx.a0(), ctx.a1(), ctx.a2(), OBJ_INDEX_RAY_TEST); }

// a0 object set, a1 query, a2 walk context: every object of the set, while the set is marked
// as being iterated (changes made meanwhile are queued and applied around the walk).
GUEST_FUNCTION(multihit_visit_all, 0x08BA4C30) {
    const u32 set_addr = ctx.a0(), q = ctx.a1(), wc = ctx.a2();
    wr32(set_addr + OBJSET_ITERATING, rd32(set_addr + OBJSET_ITERATING) + 1);
    gcall<entry::objset_pending_apply>(ctx, set_addr);
    {
        GuestFrame frame(ctx, set_iter::size);
        const u32 it = frame.at(0);
        set(it, set_iter::set, set_addr);
        set(it, set_iter::bucket, 0u);
        set(it, set_iter::node, 0u);
        LoopBound bound("multi-hit cast: object set", SET_WALK_MAX);
        while (get(wc, walk::stop) == 0) {
            bound.step();
            const u32 node = gcall<entry::objset_iter_next>(ctx, it, 1u);
            if (node == 0) break;
            const u32 obj = rd32(node + set_iter::NODE_OBJECT);
            if (!excluded(q, obj)) visit_object(ctx, wc, obj, q, OBJ_INDEX_RAY_TEST);
        }
    }
    const u32 left = rd32(set_addr + OBJSET_ITERATING) - 1;
    wr32(set_addr + OBJSET_ITERATING, left);
    if (left == 0) gcall<entry::objset_purge_removed>(ctx, set_addr);
}

// a0 spatial index, a1 query, a2 walk context: depth first through the index, nearer child
// first, with boxes tested against the current stop distance.
GUEST_FUNCTION(multihit_index_raycast, 0x08BA48C4) {
    const u32 index = ctx.a0(), q = ctx.a1(), wc = ctx.a2();
    if (get(wc, walk::stop) != 0) return;
    const u32 nodes = rd32(index);
    if (nodes == 0) {
        gcall<entry::multihit_visit_all>(ctx, entry::object_set, q, wc);
        return;
    }
    const Vec3 o = vec3_at(q + query::origin), d = vec3_at(q + query::direction);
    const float eps = entry::multihit_recip_epsilon.get(), num = entry::multihit_recip_numerator.get();
    Vec3 r{};
    for (u32 i = 0; i < 3; ++i) r[i] = (d[i] < 0.0f ? -d[i] : d[i]) < eps ? 0.0f : num / d[i];
    auto node_at = [&](u32 i) { return nodes + i * index_node::size; };
    float limit = get(wc, walk::limit);
    {
        float t = limit;
        if (!slab_test(o, r, box_at(node_at(0) + index_node::box), t)) return;
    }
    u32 stack[INDEX_STACK];
    u32 sp = 0;
    stack[sp++] = 0;
    LoopBound bound("multi-hit cast: object index", INDEX_VISITS_MAX);
    auto push = [&](u32 i) {
        if (sp == INDEX_STACK) runtime_fatal("multi-hit cast: object index too deep");  // guard: loop
        stack[sp++] = i;
    };
    while (sp != 0) {
        bound.step();
        const u32 n = node_at(stack[--sp]);
        if (const u32 obj = get(n, index_node::object)) {
            if (excluded(q, obj)) continue;
            const i32 before = count();
            gcall<entry::multihit_object_visit>(ctx, wc, obj, q);
            if (count() != before) limit = entry::multihit_stop_distance.get();
            if (get(wc, walk::stop) != 0) return;
            continue;
        }
        const u32 c0 = get(n, index_node::first_child), c1 = c0 + 1;
        float t0 = limit, t1 = limit;
        const bool h0 = slab_test(o, r, box_at(node_at(c0) + index_node::box), t0);
        const bool h1 = slab_test(o, r, box_at(node_at(c1) + index_node::box), t1);
        if (h0 && h1 && t0 < t1) {
            push(c1);
            push(c0);
        } else {
            if (h0) push(c0);
            if (h1) push(c1);
        }
    }
}

// The source file's static initialiser: on (1, 0xFFFF) its copy of the three colours and the
// continuation query's defaults.
GUEST_FUNCTION(multihit_static_init, 0x0884D834) {
    if (ctx.a0() != 1u || ctx.a1() != STATIC_INIT_PRIORITY) return;
    store_scaled_colours(entry::multihit_colours, entry::multihit_colour_scale);
    gcall<entry::query_init_d>(ctx, entry::multihit_continuation, entry::vec3_zero, entry::vec3_zero,
                               query::NO_OBJECT);
}
GUEST_FUNCTION(multihit_static_init_call, 0x0884D924) { guest_static_wrapper(ctx, &multihit_static_init, 1u); }
