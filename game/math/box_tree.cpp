// Compressed box tree: a bounding-volume hierarchy of six bytes per internal node, numbered as
// an implicit binary heap (node t has its children right after 2t); indices from the node
// count N upwards are the leaves, counted from N.
// Each node's bytes move faces of its parent's box inwards in steps of 1/127 of its extent
// (bytes 0..2 for the first child, 3..5 for the second, one per axis).
//
// The walks keep their pending nodes in a local stack of 32 entries. A node's depth is the
// base-2 logarithm of its index, so no tree with a 32-bit node count can have more than 32
// entries pending; the bank argument of the guest's two static work areas is accepted, and
// nested walks (a leaf callback starting another one) each have their own stack.
#include <limits>
#include "game/engine/streams.h"
#include "game/math/box_tree.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/resources/entries.h"

namespace {
namespace boxtree {
constexpr Field<u32, 0> node_count;
constexpr u32 root_box = 4;
constexpr Field<u32, 28> node_data;
constexpr u32 size = 32;
static_assert(fields_fit(size, node_count, node_data));
constexpr u32 PAIR_BYTES = 12;
// The most internal nodes a tree read from a stream may have (24 MB of node data). Collision
// trees hold a few thousand; a larger count is a damaged stream.
constexpr u32 MAX_STREAM_NODES = 1u << 22;
}  // namespace boxtree

constexpr u32 STACK_DEPTH = 32;
constexpr u32 LEAF_BATCH = 1022;

float query_scale() { return u2f(0x3C010204u); }

struct Tree {
    u32 n;
    MinMaxBox root;
    u32 data;
};
Tree tree_at(u32 t) { return Tree{get(t, boxtree::node_count), box_at(t + boxtree::root_box), get(t, boxtree::node_data)}; }

// The two children of node t, decoded from the parent's box.
[[gnu::always_inline]] inline void decode_children(const Tree& tr, u64 t, const MinMaxBox& parent, float scale, MinMaxBox& a, MinMaxBox& b) {
    const u32 at = tr.data + boxtree::PAIR_BYTES * (u32)(t >> 1) + 6 * (u32)(t & 1);
    a = parent;
    b = parent;
    for (u32 i = 0; i < 3; ++i) {
        const float e = (parent.hi[i] - parent.lo[i]) * scale;
        const i8 ba = (i8)rd8(at + i), bb = (i8)rd8(at + 3 + i);
        if (ba >= 0) a.lo[i] = parent.lo[i] + i32_to_f32(ba) * e;
        else a.hi[i] = parent.hi[i] + i32_to_f32(ba) * e;
        if (bb >= 0) b.lo[i] = parent.lo[i] + i32_to_f32(bb) * e;
        else b.hi[i] = parent.hi[i] + i32_to_f32(bb) * e;
    }
}

struct SlabConsts {
    float start, dir_low, k, dir_high;
};
[[gnu::always_inline]] inline SlabConsts slab_consts() {
    return SlabConsts{entry::boxtest_start.get(), entry::boxtest_dir_low.get(), entry::boxtest_numerator.get(),
                      entry::boxtest_dir_high.get()};
}

// Woo's test against a limit: on a hit `dist` becomes the entry distance (0 from inside).
[[gnu::always_inline]] inline bool box_test_limited(const SlabConsts& kc, Vec3 o, Vec3 d, const MinMaxBox& b, float& dist) {
    float best = kc.start;
    int axis = -1;
    for (u32 i = 0; i < 3; ++i) {
        float cand;
        if (o[i] < b.lo[i]) {
            if (d[i] <= kc.dir_low) return false;
            cand = (b.lo[i] - o[i]) * (kc.k / d[i]);
        } else if (o[i] > b.hi[i]) {
            if (d[i] >= kc.dir_high) return false;
            cand = (b.hi[i] - o[i]) * (kc.k / d[i]);
        } else {
            continue;
        }
        if (cand > best) {
            best = cand;
            axis = (int)i;
        }
    }
    if (axis < 0) {
        dist = 0.0f;
        return true;
    }
    if (dist < best) return false;
    for (u32 step = 1; step < 3; ++step) {
        const u32 j = ((u32)axis + step) % 3;
        const float p = o[j] + d[j] * best;
        if (b.lo[j] > p || p > b.hi[j]) return false;
    }
    dist = best;
    return true;
}

// The inclusive test of the straight-up walk: the segment from o to o + (0, len, 0).
bool box_test_up(Vec3 o, const MinMaxBox& b, float& dist) {
    if (!(b.lo[0] <= o.x && o.x <= b.hi[0] && b.lo[2] <= o.z && o.z <= b.hi[2] && o.y <= b.hi[1] &&
          o.y + dist >= b.lo[1]))
        return false;
    const float enter = b.lo[1] - o.y;
    dist = enter > 0.0f ? enter : 0.0f;
    return true;
}

struct RayEntry {
    u64 node;
    MinMaxBox box;
};

// The shared walk of both ray traversals; `test` is the box test with its limit in/out,
// `best()` the best distance as it stands now (the leaves may lower it) and `leaf(n)` hands on
// leaf n.
template <typename Test, typename Best, typename Leaf>
void ray_walk(const Tree& tr, float scale, Test test, Best best, Leaf leaf_at) {
    if (tr.n == 0) {
        float lim = best();
        if (test(tr.root, lim)) leaf_at(0u);
        return;
    }
    RayEntry stack[STACK_DEPTH];
    u32 sp = 0;
    stack[sp++] = RayEntry{0, tr.root};
    const u64 n = tr.n;
    auto leaf = [&](u64 child) { leaf_at((u32)(child - n)); };
    auto push = [&](u64 node, const MinMaxBox& box) {
        if (sp == STACK_DEPTH) runtime_fatal("box tree: traversal stack overflow");  // guard: loop
        stack[sp++] = RayEntry{node, box};
    };
    while (sp != 0) {
        const RayEntry cur = stack[--sp];
        const u64 a = 2 * cur.node + 1, b = a + 1;
        MinMaxBox ba, bb;
        decode_children(tr, cur.node, cur.box, scale, ba, bb);
        float ta = best(), tb = best();
        bool ha = test(ba, ta);
        bool hb = test(bb, tb);
        const bool a_nearer = ha && hb && ta < tb;
        if (a_nearer && a >= n) {
            leaf(a);
            ha = false;
            hb = best() > tb;
        }
        if (hb && b >= n) {
            leaf(b);
            hb = false;
            ha = ha && best() > ta;
        }
        if (ha && !a_nearer) {
            if (a >= n) {
                leaf(a);
            } else {
                push(a, ba);
            }
        }
        // A hit internal B is walked whether A was hit or not: dropped when A misses, the
        // triangles under B, the nearest among them, would never be tried.
        if (hb) push(b, bb);
        if (ha && a_nearer) push(a, ba);
    }
}
// The guest form of both: the best-distance word in guest memory, each leaf handed to a guest
// callback.
template <typename Test>
void ray_walk(CpuContext& ctx, const Tree& tr, u32 best_addr, u32 callback, float scale, Test test) {
    ray_walk(tr, scale, test, [best_addr] { return rdf(best_addr); }, [&](u32 leaf) { gcall_addr(ctx, callback, leaf); });
}

bool overlaps(const MinMaxBox& q, const MinMaxBox& c) {
    for (u32 i = 0; i < 3; ++i)
        if (!(q.lo[i] <= c.hi[i] && q.hi[i] >= c.lo[i])) return false;
    return true;
}

void query_box(CpuContext& ctx, u32 tree, const MinMaxBox& q, u32 callback) {
    const Tree tr = tree_at(tree);
    if (tr.n == 0) {
        if (overlaps(q, tr.root)) gcall_addr(ctx, callback, 0u);
        return;
    }
    const u64 n = tr.n;
    const float scale = query_scale();
    RayEntry stack[STACK_DEPTH];
    u32 sp = 0;
    stack[sp++] = RayEntry{0, tr.root};
    u32 leaves[LEAF_BATCH + 2];
    u32 count = 0;
    while (sp != 0) {
        while (count < LEAF_BATCH && sp != 0) {
            const RayEntry cur = stack[--sp];
            MinMaxBox child[2];
            decode_children(tr, cur.node, cur.box, scale, child[0], child[1]);
            for (u32 k = 0; k < 2; ++k) {
                const u64 idx = 2 * cur.node + 1 + k;
                if (!overlaps(q, child[k])) continue;
                if (idx >= n) {
                    leaves[count++] = (u32)(idx - n);
                } else {
                    if (sp == STACK_DEPTH) runtime_fatal("box tree: traversal stack overflow");  // guard: loop
                    stack[sp++] = RayEntry{idx, child[k]};
                }
            }
        }
        while (count != 0) gcall_addr(ctx, callback, leaves[--count]);
    }
}

u32 slot_io(CpuContext& ctx, u32 stream, VOff slot, u32 size, u32 addr) { return gcall_virtual(ctx, stream, slot, size, addr); }
}  // namespace

// a0 origin, a1 direction, a2 box, a3 distance (limit in, entry distance out). v0 = 1 on a hit.
GUEST_FUNCTION(ray_box_test_limited, 0x0884B7FC) {
    float dist = rdf(ctx.a3());
    const bool hit = box_test_limited(slab_consts(), vec3_at(ctx.a0()), vec3_at(ctx.a1()), box_at(ctx.a2()), dist);
    if (hit) wrf(ctx.a3(), dist);
    ctx.v0() = hit ? 1 : 0;
}

// The vertical variant: tree in a0, origin in a1, the best-distance word in a2 (also the
// ray's length), callback in a3, bank in t0.
GUEST_FUNCTION(box_tree_raycast_up, 0x0884AB6C) {
    const Vec3 o = vec3_at(ctx.a1());
    ray_walk(ctx, tree_at(ctx.a0()), ctx.a2(), ctx.a3(), entry::boxtree_up_scale.get(),
             [&](const MinMaxBox& b, float& dist) { return box_test_up(o, b, dist); });
}

void box_tree_ray(Vec3 o, Vec3 d, u32 tree, const float& best, const BoxTreeLeaf& leaf) {
    const Tree tr = tree_at(tree);
    auto now = [&best] { return best; };
    auto hand = [&leaf](u32 n) { leaf.fn(leaf.env, n); };
    // A ray straight up takes the vertical walk, as the guest form's call of it does.
    if (tr.n != 0 && d.y == entry::boxtree_up_y.get()) {
        ray_walk(tr, entry::boxtree_up_scale.get(), [&](const MinMaxBox& b, float& dist) { return box_test_up(o, b, dist); }, now,
                 hand);
        return;
    }
    const SlabConsts kc = slab_consts();
    ray_walk(tr, entry::boxtree_ray_scale.get(), [&](const MinMaxBox& b, float& dist) { return box_test_limited(kc, o, d, b, dist); },
             now, hand);
}

void box_tree_ray(CpuContext& ctx, u32 tree, u32 origin, u32 direction, u32 best, u32 callback, u32 bank) {
    const Vec3 o = vec3_at(origin), d = vec3_at(direction);
    const SlabConsts kc = slab_consts();
    const Tree tr = tree_at(tree);
    if (tr.n != 0 && d.y == entry::boxtree_up_y.get()) {
        gcall<entry::box_tree_raycast_up>(ctx, tree, origin, best, callback, bank);
        return;
    }
    ray_walk(ctx, tr, best, callback, entry::boxtree_ray_scale.get(),
             [&](const MinMaxBox& b, float& dist) { return box_test_limited(kc, o, d, b, dist); });
}

// Tree in a0, ray in a1 (origin) and a2 (unit direction), the best-distance word in a3, callback
// in t0 (given the leaf number, free to shrink that word), bank in t1. Nearer boxes go first and
// anything past the best-distance word is pruned.
GUEST_FUNCTION(box_tree_raycast, 0x0884A6B4) { box_tree_ray(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1()); }

// a0 tree, a1 query box, a2 leaf callback, a3 bank. Touching boxes overlap. Leaves are handed
// over in batches of up to 1022, each batch newest first.
GUEST_FUNCTION(box_tree_query_box, 0x0884B3DC) { query_box(ctx, ctx.a0(), box_at(ctx.a1()), ctx.a2()); }

// a0 tree, a1 point, a2 leaf callback: the leaves whose boxes hold the point (faces included).
GUEST_FUNCTION(box_tree_query_point, 0x0884A670) {
    const Vec3 p = vec3_at(ctx.a1());
    query_box(ctx, ctx.a0(), MinMaxBox{{p.x, p.y, p.z}, {p.x, p.y, p.z}}, ctx.a2());
}

// ---- Stream form: u32 N, the root box, then 12 bytes per pair of nodes ----------------------
// a0 stream, a1 tree: the node count (one 4-byte read) and the root box.
GUEST_FUNCTION(box_tree_read_header, 0x0884B1A4) {
    const u32 s = ctx.a0(), tree = ctx.a1();
    slot_io(ctx, s, stream_slot::read, 4u, boxtree::node_count.at(tree));
    gcall<entry::stream_read_word_loop>(ctx, s, tree + boxtree::root_box);
}

// a0 stream, a1 pair: twelve one-byte reads.
GUEST_FUNCTION(box_tree_read_pair, 0x0884B0D0) {
    const u32 s = ctx.a0(), pair = ctx.a1();
    for (u32 i = 0; i < boxtree::PAIR_BYTES; ++i) slot_io(ctx, s, stream_slot::read, 1u, pair + i);
}

// a0 tree, a1 stream. A node count beyond what any collision tree holds marks a damaged
// stream: the tree is left empty (no nodes and a root box that nothing meets) and nothing more
// is read.
GUEST_FUNCTION(box_tree_read, 0x0884B2C0) {
    const u32 tree = ctx.a0(), s = ctx.a1();
    gcall<entry::box_tree_read_header>(ctx, s, tree);
    const u32 n = get(tree, boxtree::node_count);
    if (n > boxtree::MAX_STREAM_NODES) {
        constexpr float INF = std::numeric_limits<float>::infinity();
        set(tree, boxtree::node_count, 0u);
        box_put(tree + boxtree::root_box, MinMaxBox{{INF, INF, INF}, {-INF, -INF, -INF}});
        set(tree, boxtree::node_data, 0u);
        return;
    }
    const u32 pairs = (n + 1) >> 1;
    if (pairs == 0) {
        set(tree, boxtree::node_data, 0u);
        return;
    }
    gcall<entry::pair_array_alloc>(ctx, boxtree::node_data.at(tree), pairs);
    const u32 data = get(tree, boxtree::node_data);
    for (u32 i = 0; i < pairs; ++i) gcall<entry::box_tree_read_pair>(ctx, s, data + boxtree::PAIR_BYTES * i);
}

// a0 stream, a1 tree, a2 offset vector: the node count and the root box moved by the offset.
GUEST_FUNCTION(box_tree_write_header, 0x0884B1EC) {
    const u32 s = ctx.a0(), tree = ctx.a1();
    const Vec3 off = vec3_at(ctx.a2());
    GuestFrame frame(ctx, 28);
    wr32(frame.at(0), get(tree, boxtree::node_count));
    slot_io(ctx, s, stream_slot::write, 4u, frame.at(0));
    MinMaxBox b = box_at(tree + boxtree::root_box);
    for (u32 i = 0; i < 3; ++i) {
        b.lo[i] += off[i];
        b.hi[i] += off[i];
    }
    box_put(frame.at(4), b);
    gcall<entry::stream_write_f32_array_b>(ctx, s, frame.at(4));
}

// a0 stream, a1 pair: twelve one-byte writes.
GUEST_FUNCTION(box_tree_write_pair, 0x0884B138) {
    const u32 s = ctx.a0(), pair = ctx.a1();
    for (u32 i = 0; i < boxtree::PAIR_BYTES; ++i) slot_io(ctx, s, stream_slot::write, 1u, pair + i);
}

// Tree in a0, stream in a1, a2 a shift applied only to the written copy of the root bounds.
GUEST_FUNCTION(box_tree_write, 0x0884B35C) {
    const u32 tree = ctx.a0(), s = ctx.a1();
    gcall<entry::box_tree_write_header>(ctx, s, tree, ctx.a2());
    const u32 n = get(tree, boxtree::node_count), data = get(tree, boxtree::node_data);
    if (n + 1 <= 1) return;
    const u32 pairs = (n + 1) >> 1;
    for (u32 i = 0; i < pairs; ++i) gcall<entry::box_tree_write_pair>(ctx, s, data + boxtree::PAIR_BYTES * i);
}
