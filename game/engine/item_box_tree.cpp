// Item box trees: building from item boxes, the overlap query with its item callback, reading
// a stored node from a stream, and releasing a tree's node array.
//
// The game's walk and build recurse; here both run on an explicit stack, so a chain of nodes as
// deep as the item count (items whose centres coincide) cannot exhaust the host stack. The
// inner labels of these routines are branch targets of their own code only and get no entry.
#include "game/engine/item_box_tree.h"
#include <algorithm>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/resources/entries.h"

namespace {
constexpr u32 TREE_CONTEXT_ID = 1;

// Decodes the two child boxes of `node` from the parent box P. The step per axis comes from
// the parent before any child face is set.
void child_boxes(u32 node, const Box6& p, float scale, Box6& d0, Box6& d1) {
    const u8 flags = get(node, item_box_node::flags);
    float step[3];
    for (u32 k = 0; k < 3; ++k) step[k] = (p.hi(k) - p.lo(k)) * scale;
    d0 = p;
    d1 = p;
    for (u32 j = 0; j < 6; ++j) {
        const u32 axis = j % 3;
        const float q = u32_to_f32(rd8(node + item_box_node::face_bytes + j));
        const bool is_min = j < 3;
        const u32 slot = 2 * axis + (is_min ? 0 : 1);
        const float moved = is_min ? p.v[slot] + q * step[axis] : p.v[slot] - q * step[axis];
        Box6& taker = (flags >> j) & 1 ? d0 : d1;
        taker.v[slot] = moved;
    }
}

bool overlaps(const Box6& a, const Box6& b) {
    for (u32 k = 0; k < 3; ++k)
        if (!(a.lo(k) <= b.hi(k) && b.lo(k) <= a.hi(k))) return false;
    return true;
}
bool contains(const Box6& outer, const Box6& inner) {
    for (u32 k = 0; k < 3; ++k)
        if (!(outer.lo(k) <= inner.lo(k) && inner.hi(k) <= outer.hi(k))) return false;
    return true;
}

// ---- Query walk ------------------------------------------------------------------------------
// Work left to do, innermost last: walk a node inside a decoded box, finish a walked node's
// second child, report a whole subtree, or finish a reported node's second child.
enum class Step : u8 { walk, walk_second, report, report_second };
struct Task {
    Step step;
    u32 node;
    Box6 box;
};

// A stack that keeps the usual shallow walk off the host heap.
class TaskStack {
public:
    void push(const Task& t) {
        if (used_ < INLINE) {
            inline_[used_++] = t;
        } else {
            spill_.push_back(t);
        }
    }
    bool pop(Task& t) {
        if (!spill_.empty()) {
            t = spill_.back();
            spill_.pop_back();
            return true;
        }
        if (used_ == 0) return false;
        t = inline_[--used_];
        return true;
    }

private:
    static constexpr u32 INLINE = 48;
    Task inline_[INLINE];
    u32 used_ = 0;
    std::vector<Task> spill_;
};

// Each node is visited at most once per query in a sound tree, and there are fewer than 2^16.
constexpr u32 WALK_VISIT_LIMIT = ITEM_BOX_TREE_MAX_ITEMS;

class Walker {
public:
    Walker(CpuContext& ctx, u32 tree)
        : ctx_(ctx), nodes_(get(tree, item_box_tree::nodes)), callback_(get(tree, item_box_tree::query_callback)),
          query_(box6_read(get(tree, item_box_tree::query_box))), scale_(entry::bbox_child_step_scale.get()),
          bound_("item box tree walk", WALK_VISIT_LIMIT) {}

    // Runs from one starting task; false when an item callback stopped the query.
    bool run(const Task& first) {
        stack_.push(first);
        Task t;
        while (stack_.pop(t)) {
            if (!do_task(t)) return false;
        }
        return true;
    }

private:
    u32 node_addr(u32 index) const { return nodes_ + index * item_box_node::size; }

    bool report_item(u32 item) { return gcall_addr(ctx_, callback_, item & 0xFFFFu) != 0; }

    // A child that is a node must lie above its parent: anything else would lead back up the
    // tree (a loop in damaged data) and is left out of the walk.
    bool child_node_ok(u32 parent, u32 child) const { return child > parent; }

    // One child of a walked node whose decoded box is `box`.
    bool walk_child(u32 node, bool is_item, u32 child, const Box6& box) {
        if (!overlaps(box, query_)) return true;
        if (is_item) return report_item(child);
        if (!child_node_ok(node, child)) return true;
        if (contains(query_, box)) {
            stack_.push(Task{Step::report, child, box});
        } else {
            stack_.push(Task{Step::walk, child, box});
        }
        return true;
    }
    bool report_child(u32 node, bool is_item, u32 child) {
        if (is_item) return report_item(child);
        if (child_node_ok(node, child)) stack_.push(Task{Step::report, child, Box6{}});
        return true;
    }

    bool do_task(const Task& t) {
        const u32 a = node_addr(t.node);
        const u8 flags = get(a, item_box_node::flags);
        switch (t.step) {
        case Step::walk: {
            bound_.step();
            Box6 d0, d1;
            child_boxes(a, t.box, scale_, d0, d1);
            stack_.push(Task{Step::walk_second, t.node, d1});
            return walk_child(t.node, flags & item_box_node::child0_is_item, get(a, item_box_node::child0), d0);
        }
        case Step::walk_second:
            return walk_child(t.node, flags & item_box_node::child1_is_item, get(a, item_box_node::child1), t.box);
        case Step::report:
            bound_.step();
            stack_.push(Task{Step::report_second, t.node, Box6{}});
            return report_child(t.node, flags & item_box_node::child0_is_item, get(a, item_box_node::child0));
        case Step::report_second:
            return report_child(t.node, flags & item_box_node::child1_is_item, get(a, item_box_node::child1));
        }
        return true;
    }

    CpuContext& ctx_;
    u32 nodes_, callback_;
    Box6 query_;
    float scale_;
    LoopBound bound_;
    TaskStack stack_;
};

// ---- Build -----------------------------------------------------------------------------------
Box6 empty_box(float lo, float hi) {
    Box6 b;
    for (u32 k = 0; k < 3; ++k) {
        b.v[2 * k] = lo;
        b.v[2 * k + 1] = hi;
    }
    return b;
}
void grow(Box6& b, const Box6& by) {
    for (u32 k = 0; k < 3; ++k) {
        if (by.lo(k) < b.v[2 * k]) b.v[2 * k] = by.lo(k);
        if (by.hi(k) > b.v[2 * k + 1]) b.v[2 * k + 1] = by.hi(k);
    }
}
float volume(const Box6& b) { return (b.hi(0) - b.lo(0)) * (b.hi(1) - b.lo(1)) * (b.hi(2) - b.lo(2)); }

// A range of the order array still to become a subtree: its items' exact box E and the box D
// that the walk will decode for it. `parent` is the node whose second child it becomes.
struct Range {
    u32 first, end;
    Box6 exact, decoded;
    u32 parent;
};

class Builder {
public:
    Builder(u32 tree)
        : tree_nodes_(get(tree, item_box_tree::nodes)), boxes_(entry::bbox_build_boxes.get()),
          centres_(entry::bbox_build_centres.get()), order_(entry::bbox_build_order.get()),
          scratch_(entry::bbox_build_scratch.get()), sides_(entry::bbox_build_sides.get()),
          split_half_(entry::bbox_split_half.get()), side_lo_(entry::bbox_side_empty_min.get()),
          side_hi_(entry::bbox_side_empty_max.get()), weight_(entry::bbox_count_weight.get()),
          extent_sub_(entry::bbox_extent_substitute.get()), quant_(entry::bbox_quantise_scale.get()),
          scale_(entry::bbox_child_step_scale.get()) {}

    // Writes the subtree of [first, end) from node `counter` on, child 0 before child 1.
    void run(u32 first, u32 end, const Box6& exact, const Box6& decoded) {
        std::vector<Range> pending;
        Range cur{first, end, exact, decoded, 0};
        for (;;) {
            const u32 m = entry::bbox_build_node_counter.get();
            Split s = write_node(m, cur);
            const u32 a = tree_nodes_ + m * item_box_node::size;
            if (s.nb == 1) {
                set_flag(a, item_box_node::child1_is_item);
                set(a, item_box_node::child1, order(cur.end - 1));
            } else {
                pending.push_back(Range{cur.first + s.na, cur.end, s.b, s.d1, m});
            }
            if (s.na == 1) {
                set_flag(a, item_box_node::child0_is_item);
                set(a, item_box_node::child0, order(cur.first));
            } else {
                const u16 next = bump_counter();
                set(a, item_box_node::child0, next);
                cur = Range{cur.first, cur.first + s.na, s.a, s.d0, m};
                continue;
            }
            if (pending.empty()) return;
            cur = pending.back();
            pending.pop_back();
            const u16 next = bump_counter();
            set(tree_nodes_ + cur.parent * item_box_node::size, item_box_node::child1, next);
        }
    }

private:
    struct Split {
        u32 na, nb;
        Box6 a, b, d0, d1;
    };

    u16 order(u32 pos) const { return rd16(order_ + 2 * pos); }
    Box6 item_box(u32 item) const { return box6_read(boxes_ + 24 * item); }
    float centre(u32 item, u32 axis) const { return rdf(centres_ + 12 * item + 4 * axis); }
    static void set_flag(u32 node, u8 bit) { set(node, item_box_node::flags, (u8)(get(node, item_box_node::flags) | bit)); }
    static u16 bump_counter() {
        const u16 next = (u16)(entry::bbox_build_node_counter.get() + 1);
        entry::bbox_build_node_counter.set(next);
        return next;
    }

    Split write_node(u32 m, const Range& r) {
        // Try each axis: items whose centre lies strictly above the middle of E go to side B.
        Box6 sa[3], sb[3];
        u32 na[3], nb[3];
        float cost[3];
        for (u32 k = 0; k < 3; ++k) {
            const float split = (r.exact.lo(k) + r.exact.hi(k)) * split_half_;
            sa[k] = sb[k] = empty_box(side_lo_, side_hi_);
            na[k] = nb[k] = 0;
            for (u32 i = r.first; i < r.end; ++i) {
                const u16 t = order(i);
                u8 side = rd8(sides_ + i);
                if (split < centre(t, k)) {
                    ++nb[k];
                    grow(sb[k], item_box(t));
                    side = (u8)(side | (1u << k));
                } else {
                    ++na[k];
                    grow(sa[k], item_box(t));
                    side = (u8)(side & ~(1u << k));
                }
                wr8(sides_ + i, side);
            }
            const float va = na[k] != 0 ? volume(sa[k]) : 0.0f;
            const float vb = nb[k] != 0 ? volume(sb[k]) : 0.0f;
            const i32 squares = guest_add_i32(guest_mul_i32((i32)na[k], (i32)na[k]), guest_mul_i32((i32)nb[k], (i32)nb[k]));
            cost[k] = va + vb + weight_ * i32_to_f32(squares);
        }
        u32 k;
        if (cost[0] < cost[1]) {
            k = cost[0] < cost[2] ? 0 : 2;
        } else {
            k = cost[1] < cost[2] ? 1 : 2;
        }

        Split s{na[k], nb[k], sa[k], sb[k], {}, {}};
        if (s.na != 0 && s.nb != 0) {
            u32 low = r.first, high = r.end - 1;
            for (u32 i = r.first; i < r.end; ++i) {
                const u16 t = order(i);
                if ((rd8(sides_ + i) >> k) & 1) {
                    wr16(scratch_ + 2 * high--, t);
                } else {
                    wr16(scratch_ + 2 * low++, t);
                }
            }
            for (u32 i = r.first; i < r.end; ++i) wr16(order_ + 2 * i, rd16(scratch_ + 2 * i));
        } else {
            // Every centre fell on one side: peel off the first item on its own.
            for (u32 i = r.first; i < r.end; ++i) wr16(scratch_ + 2 * i, order(i));
            s.na = 1;
            s.a = item_box(order(r.first));
            s.nb = r.end - r.first - 1;
            s.b = empty_box(side_lo_, side_hi_);
            for (u32 i = r.first + 1; i < r.end; ++i) grow(s.b, item_box(order(i)));
        }

        float extent[3];
        for (u32 ax = 0; ax < 3; ++ax) {
            extent[ax] = r.decoded.hi(ax) - r.decoded.lo(ax);
            if (extent[ax] <= 0.0f) extent[ax] = extent_sub_;
        }
        const u32 a = tree_nodes_ + m * item_box_node::size;
        u8 flags = 0;
        for (u32 j = 0; j < 6; ++j) {
            const u32 ax = j % 3;
            const bool is_min = j < 3;
            const u32 slot = 2 * ax + (is_min ? 0 : 1);
            float c;
            if (s.a.v[slot] != r.exact.v[slot]) {
                flags = (u8)(flags | (1u << j));
                c = s.a.v[slot];
            } else {
                c = s.b.v[slot];
            }
            const float q = is_min ? (c - r.decoded.v[slot]) * quant_ / extent[ax]
                                   : (r.decoded.v[slot] - c) * quant_ / extent[ax];
            wr8(a + item_box_node::face_bytes + j, (u8)f32_to_word(q));
        }
        set(a, item_box_node::flags, flags);
        child_boxes(a, r.decoded, scale_, s.d0, s.d1);
        return s;
    }

    u32 tree_nodes_, boxes_, centres_, order_, scratch_, sides_;
    float split_half_, side_lo_, side_hi_, weight_, extent_sub_, quant_, scale_;
};

void delete_array_if_set(CpuContext& ctx, u32 block) {
    if (block != 0) gcall<entry::cxx_operator_delete_array>(ctx, block);
}
}  // namespace

bool item_box_tree_valid(u32 tree, u32 item_count) {
    const u32 nodes = get(tree, item_box_tree::nodes);
    if (item_count < 2) return nodes == 0;
    if (nodes == 0) return true;  // the root box stands for item 0
    if (item_count > ITEM_BOX_TREE_MAX_ITEMS) return false;
    const u32 node_count = item_count - 1;
    const u64 bytes = (u64)node_count * item_box_node::size;
    if (guest_clip_len(nodes, bytes) != bytes) return false;
    std::vector<bool> seen(node_count, false);
    std::vector<u32> todo{0};
    seen[0] = true;
    while (!todo.empty()) {
        const u32 m = todo.back();
        todo.pop_back();
        const u32 a = nodes + m * item_box_node::size;
        const u8 flags = get(a, item_box_node::flags);
        const u32 children[2] = {get(a, item_box_node::child0), get(a, item_box_node::child1)};
        const u8 item_bits[2] = {item_box_node::child0_is_item, item_box_node::child1_is_item};
        for (u32 c = 0; c < 2; ++c) {
            const u32 child = children[c];
            if (flags & item_bits[c]) {
                if (child >= item_count) return false;
                continue;
            }
            if (child <= m || child >= node_count || seen[child]) return false;
            seen[child] = true;
            todo.push_back(child);
        }
    }
    return true;
}

// a0 = tree, a1 = query box, a2 = item callback: every item whose box meets the query box is
// handed to the callback until it answers 0. The callback and box stay in the tree meanwhile.
GUEST_FUNCTION(bbox_tree_query, 0x08846DD4) {
    const u32 tree = ctx.a0(), query = ctx.a1(), callback = ctx.a2();
    set(tree, item_box_tree::query_callback, callback);
    set(tree, item_box_tree::query_box, query);
    const Box6 root = box6_read(tree + item_box_tree::root_box);
    if (get(tree, item_box_tree::nodes) == 0) {
        if (overlaps(root, box6_read(query))) gcall_addr(ctx, callback, 0u);
        return;
    }
    Walker(ctx, tree).run(Task{Step::walk, 0, root});
}

// Walks below one node (a0 = tree, a1 = node, a2 = where its box is): v0 = 1, or 0 once the
// item callback has ended the query.
GUEST_FUNCTION(bbox_tree_walk, 0x08846EBC) {
    const u32 tree = ctx.a0(), node = ctx.a1() & 0xFFFFu;
    const Box6 box = box6_read(ctx.a2());
    ctx.v0() = Walker(ctx, tree).run(Task{Step::walk, node, box}) ? 1 : 0;
}

// a0 = tree, a1 = node index: every item below the node, no boxes tested; v0 as the walk.
GUEST_FUNCTION(bbox_tree_report_subtree, 0x08847190) {
    const u32 tree = ctx.a0(), node = ctx.a1() & 0xFFFFu;
    ctx.v0() = Walker(ctx, tree).run(Task{Step::report, node, Box6{}}) ? 1 : 0;
}

// a0 = node, a1 = parent box, a2/a3 = child 0 and child 1 boxes out (either may be a1).
GUEST_FUNCTION(bbox_node_child_boxes, 0x08848090) {
    Box6 d0, d1;
    child_boxes(ctx.a0(), box6_read(ctx.a1()), entry::bbox_child_step_scale.get(), d0, d1);
    box6_write(ctx.a2(), d0);
    box6_write(ctx.a3(), d1);
}

// a0 = first position, a1 = end position, a2 = exact box of those items, a3 = the decoded box
// of the node: builds the subtree from the node counter on, with the running build's state.
GUEST_FUNCTION(bbox_tree_build_node, 0x0884754C) {
    const u32 first = ctx.a0(), end = ctx.a1();
    // A subtree needs two items, and positions beyond 16-bit item ids name no build.
    if (end > ITEM_BOX_TREE_MAX_ITEMS || first >= end || end - first < 2) return;
    const u32 tree = entry::bbox_build_tree.get();
    Builder(tree).run(first, end, box6_read(ctx.a2()), box6_read(ctx.a3()));
}

// a0 = item count n, a1 = fill callback (n, boxes, centres) → v0 = the new tree.
GUEST_FUNCTION(bbox_tree_build, 0x08847238) {
    const u32 n = ctx.a0(), fill = ctx.a1();
    if (n > ITEM_BOX_TREE_MAX_ITEMS) runtime_fatal("item box tree: %u items do not fit 16-bit item ids", n);  // guard: bound
    gcall<entry::context_id_push>(ctx, TREE_CONTEXT_ID);
    const u32 tree = gcall<entry::cxx_operator_new>(ctx, item_box_tree::size);
    set(tree, item_box_tree::nodes, 0u);
    entry::bbox_build_tree.set(tree);
    if (n > 1) gcall<entry::array_alloc_into_12>(ctx, item_box_tree::nodes.at(tree), n - 1);

    const u32 boxes = gcall<entry::cxx_operator_new_array>(ctx, 24 * n);
    const u32 centres = gcall<entry::cxx_operator_new_array>(ctx, 12 * n);
    if (gcall_addr(ctx, fill, n, boxes, centres) == 0) {
        const float half = entry::bbox_centre_half.get();
        for (u32 i = 0; i < n; ++i) {
            const Box6 b = box6_read(boxes + 24 * i);
            for (u32 k = 0; k < 3; ++k) wrf(centres + 12 * i + 4 * k, (b.lo(k) + b.hi(k)) * half);
        }
    }
    entry::bbox_build_boxes.set(boxes);
    entry::bbox_build_centres.set(centres);

    const u32 root = tree + item_box_tree::root_box;
    if (n == 1) {
        box6_write(root, box6_read(boxes));
    } else {
        // No item (n = 0, which callers do not ask for) leaves the empty box: nothing is reported.
        box6_write(root, empty_box(entry::bbox_root_empty_min.get(), entry::bbox_root_empty_max.get()));
        for (u32 i = 0; i < n; ++i) gcall<entry::aabb_add_box>(ctx, root, boxes + 24 * i);
    }
    if (n > 1) {
        const u32 order = gcall<entry::cxx_operator_new_array>(ctx, 2 * n);
        for (u32 i = 0; i < n; ++i) wr16(order + 2 * i, (u16)i);
        const u32 scratch = gcall<entry::cxx_operator_new_array>(ctx, 2 * n);
        const u32 sides = gcall<entry::cxx_operator_new_array>(ctx, n);
        entry::bbox_build_order.set(order);
        entry::bbox_build_scratch.set(scratch);
        entry::bbox_build_sides.set(sides);
        entry::bbox_build_node_counter.set(0);
        const Box6 root_box = box6_read(root);
        Builder(tree).run(0, n, root_box, root_box);
        delete_array_if_set(ctx, sides);
        delete_array_if_set(ctx, scratch);
        delete_array_if_set(ctx, order);
    }
    delete_array_if_set(ctx, centres);
    delete_array_if_set(ctx, boxes);
    gcall<entry::context_id_pop>(ctx);
    ctx.v0() = tree;
}

// a0 = node, a1 = stream: six face bytes, the two child words and the flags byte, then a pad
// byte is skipped when the stream's transfer count is odd.
GUEST_FUNCTION(bbox_node_read, 0x08847FE4) {
    const u32 node = ctx.a0(), s = ctx.a1();
    for (u32 j = 0; j < 6; ++j) gcall<entry::stream_read_u8>(ctx, s, node + item_box_node::face_bytes + j);
    gcall<entry::stream_read_u16>(ctx, s, item_box_node::child0.at(node));
    gcall<entry::stream_read_u16>(ctx, s, item_box_node::child1.at(node));
    gcall<entry::stream_read_u8>(ctx, s, item_box_node::flags.at(node));
    if (get(s, stream_base::transferred) & 1u) gcall<entry::stream_slot3_if_nonzero>(ctx, s, 1u);
}

// a0 = tree record whose node array is filled in later.
GUEST_FUNCTION(bbox_tree_construct, 0x08846D94) { set(ctx.a0(), item_box_tree::nodes, 0u); }

// a0 = tree: frees its node array (the owner deletes the record); v0 = the popped context id.
GUEST_FUNCTION(free_with_context1, 0x08846D9C) {
    const u32 tree = ctx.a0();
    gcall<entry::context_id_push>(ctx, TREE_CONTEXT_ID);
    gcall<entry::mem_free_and_null_t1>(ctx, item_box_tree::nodes.at(tree));
    ctx.v0() = gcall<entry::context_id_pop>(ctx);
}
