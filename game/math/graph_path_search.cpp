// Best-first (A*) path search over the level's node graph with caller-supplied estimate, link
// cost, goal test and link filter, its open list, and the default link cost and link filter.
//
// The inner labels of the search are branch targets of its own code only.
#include <vector>
#include "game/math/entries.h"
#include "game/math/node_graph.h"
#include "game/toolkit/best_queue.h"

namespace {
constexpr u32 TRAVELLER_NO_GROUP_TEST = 0x8;

u32 record_at(u32 g, u32 node) { return get(g, node_graph::search_records) + node * graph_search_record::size; }
u32 state_at(u32 g, u32 node) { return get(g, node_graph::search_states) + graph_search_state::size * node; }
u32 entry_at(u32 g, u32 pos) { return get(g, node_graph::open_list) + pos * graph_open_entry::size; }

// The open list's count as a position inside its room of one entry per node.
u32 open_used(u32 g) {
    const i32 count = get(g, node_graph::open_count);
    const u32 room = get(g, node_graph::node_count);
    return count < 0 ? 0 : (u32)count > room ? room : (u32)count;
}

// Drops entries that no longer stand for an open node at its current cost: those of closed
// nodes, those pushed before the node's cost was lowered again, and repeats of a node. What is
// left names each open node at most once, so it fits the room of one entry per node. Kept
// entries stay in their order.
void open_compact(u32 g) {
    const u32 n = get(g, node_graph::node_count), used = open_used(g);
    std::vector<bool> kept(n, false);
    u32 out = 0;
    for (u32 i = 0; i < used; ++i) {
        const u32 e = entry_at(g, i);
        const u32 node = get(e, graph_open_entry::node) & 0xFFFFu;
        if (node >= n || kept[node] || get(state_at(g, node), graph_search_state::open) == 0) continue;
        const u32 r = record_at(g, node);
        if (!(get(e, graph_open_entry::total) == get(r, graph_search_record::cost) + get(r, graph_search_record::estimate)))
            continue;
        kept[node] = true;
        const u32 to = entry_at(g, out++);
        set(to, graph_open_entry::total, get(e, graph_open_entry::total));
        set(to, graph_open_entry::node, get(e, graph_open_entry::node));
    }
    set(g, node_graph::open_count, (i32)out);
}

// Appends {cost + estimate, node} of a search record. The game leaves a full list unchecked; a
// node lowered many times can push more entries than there is room for, so a full list first
// sheds its stale entries. When it is still full, every open node already has an entry at its
// current total (this one included) and the push adds nothing new.
void open_push(u32 g, u32 record) {
    const u32 room = get(g, node_graph::node_count);
    if (open_used(g) >= room) {
        open_compact(g);
        if (open_used(g) >= room) return;
    }
    const u32 pos = open_used(g);
    const u32 e = entry_at(g, pos);
    set(e, graph_open_entry::total, get(record, graph_search_record::cost) + get(record, graph_search_record::estimate));
    set(e, graph_open_entry::node, get(record, graph_search_record::node));
    set(g, node_graph::open_count, (i32)(pos + 1));
}

// Takes out entry `chosen` of the `used` ones: the last entry fills its place. Gives the node's
// search record.
u32 open_take(u32 g, u32 chosen, u32 used) {
    const u32 e = entry_at(g, chosen), last = entry_at(g, used - 1);
    const u32 node = get(e, graph_open_entry::node);
    set(e, graph_open_entry::total, get(last, graph_open_entry::total));
    set(e, graph_open_entry::node, get(last, graph_open_entry::node));
    set(g, node_graph::open_count, (i32)(used - 1));
    return record_at(g, node & 0xFFFFu);
}

// The position of the first entry with the lowest total below the image's start value, or
// `used` when there is none.
u32 open_scan_best(u32 g, u32 used) {
    float best = entry::open_pop_start.get();
    u32 chosen = used;
    for (u32 i = 0; i < used; ++i) {
        const float total = get(entry_at(g, i), graph_open_entry::total);
        if (total < best) {
            best = total;
            chosen = i;
        }
    }
    return chosen;
}

// Takes out the first entry with the lowest total below the image's start value; the last entry
// fills its place. Gives the node's search record, or 0.
u32 open_pop_best(u32 g) {
    const u32 used = open_used(g);
    const u32 chosen = open_scan_best(g, used);
    return chosen == used ? 0 : open_take(g, chosen, used);
}

// The search's own view of its open list: a queue of (total, position) candidates, so a pop
// need not scan the list. The list in guest memory is written exactly as the scanning routines
// write it; a candidate counts only while the list still holds its total at its position, and a
// list whose count moved behind the search's back (a callback using it) is queued afresh.
class OpenQueue {
public:
    explicit OpenQueue(u32 g) : g_(g) {}
    void push(u32 record) {
        sync();
        const u32 before = open_used(g_);
        open_push(g_, record);
        // A full list was compacted first: its positions all changed.
        if (before >= get(g_, node_graph::node_count)) {
            refill();
        } else if (open_used(g_) == before + 1) {
            queue_.push(get(entry_at(g_, before), graph_open_entry::total), before);
        }
        known_ = open_used(g_);
    }
    u32 pop() {
        sync();
        const u32 used = open_used(g_);
        const auto current = [&](const BestCandidate& c) {
            return c.index < used && same_total(get(entry_at(g_, c.index), graph_open_entry::total), c.total);
        };
        BestCandidate c{};
        const bool any = queue_.best(current, c) && c.total < entry::open_pop_start.get();
        const u32 chosen = any ? c.index : used;
#ifndef NDEBUG
        if (chosen != open_scan_best(g_, used))
            // guard: link
            runtime_fatal("graph %08x: open queue picks %u, the list's scan %u", g_, chosen, open_scan_best(g_, used));
#endif
        if (chosen == used) return 0;
        queue_.pop();
        const u32 r = open_take(g_, chosen, used);
        // The last entry moved into the freed position.
        if (chosen != used - 1) queue_.push(get(entry_at(g_, chosen), graph_open_entry::total), chosen);
        known_ = used - 1;
        return r;
    }

private:
    void sync() {
        if (open_used(g_) != known_) refill();
    }
    void refill() {
        queue_.clear();
        known_ = open_used(g_);
        for (u32 i = 0; i < known_; ++i) queue_.push(get(entry_at(g_, i), graph_open_entry::total), i);
    }
    u32 g_;
    u32 known_ = 0;
    BestQueue queue_;
};

struct Callbacks {
    u32 estimate, cost, goal, filter;
};
}  // namespace

// a0 graph, a1 path buffer (u16 nodes), a2 length word, a3 buffer limit, t0 start node, t1
// traveller flags, t2 context, t3 estimate (node, context) → f0; stack words: link cost (node,
// link, flags, context) → f0, goal test (node, context) → v0, link filter (attributes, flags,
// context) → v0 not 0 to refuse the link. Writes the path from the start to the first goal
// reached when it is shorter than the limit, and its length (0 = no path).
GUEST_FUNCTION(graph_astar, 0x08810D44) {
    const u32 g = ctx.a0(), path = ctx.a1(), length_out = ctx.a2(), limit = ctx.a3();
    const u32 start = ctx.t0() & 0xFFFFu, flags = ctx.t1(), context = ctx.t2();
    const Callbacks cb{ctx.t3(), rd32(ctx.sp()), rd32(ctx.sp() + 4), rd32(ctx.sp() + 8)};
    const u32 n = get(g, node_graph::node_count);
    wr32(length_out, 0);
    if (start >= n) return;
    if (get(g, node_graph::goal_group_test) != 0 && !(flags & TRAVELLER_NO_GROUP_TEST)) {
        // A goal node that is not in the graph shares no group with anything.
        const u32 goal = get(g, node_graph::goal_node);
        if (goal >= n) return;
        if (get(graph_node_at(g, goal), graph_node::group) != get(graph_node_at(g, start), graph_node::group)) return;
    }
    gcall<entry::vfpu_block_fill>(ctx, get(g, node_graph::search_states), 0u, 2 * n);
    set(g, node_graph::open_count, 0);
    OpenQueue open(g);

    const u32 first = record_at(g, start);
    wr8(state_at(g, start), 1);
    set(first, graph_search_record::cost, 0.0f);
    set(first, graph_search_record::estimate, gcall_addr_f(ctx, cb.estimate, start, context));
    set(first, graph_search_record::parent, 0u);
    open.push(first);

    u32 goal_record = 0;
    for (;;) {
        const u32 r = open.pop();
        if (r == 0) break;
        const u32 node = get(r, graph_search_record::node) & 0xFFFFu;
        if (gcall_addr(ctx, cb.goal, node, context) != 0) {
            goal_record = r;
            break;
        }
        const u32 a = graph_node_at(g, node);
        const u32 links = get(a, graph_node::links), link_count = get(a, graph_node::link_count);
        for (u32 j = 0; j < link_count; ++j) {
            const u32 l = links + j * graph_link::size;
            if (gcall_addr(ctx, cb.filter, (u32)get(l, graph_link::attributes), flags, context) != 0) continue;
            // A link into a node that the level does not have is left out.
            const u32 t = get(l, graph_link::target);
            if (t >= n) continue;
            const float c = gcall_addr_f(ctx, cb.cost, node, j, flags, context);
            const float reached = get(r, graph_search_record::cost) + c;
            const u32 tr = record_at(g, t), ts = state_at(g, t);
            if ((get(ts, graph_search_state::open) != 0 || get(ts, graph_search_state::closed) != 0) && reached >= get(tr, graph_search_record::cost)) continue;
            set(tr, graph_search_record::cost, reached);
            set(tr, graph_search_record::parent, r);
            set(tr, graph_search_record::estimate, gcall_addr_f(ctx, cb.estimate, t, context));
            set(ts, graph_search_state::open, (u8)1);
            set(ts, graph_search_state::closed, (u8)0);
            open.push(tr);
        }
        const u32 s = state_at(g, node);
        set(s, graph_search_state::open, (u8)0);
        set(s, graph_search_state::closed, (u8)1);
    }
    if (goal_record == 0) return;

    // A chain of parents visits each node at most once; a longer one means the callbacks made
    // a loop of ever lower costs.
    LoopBound bound("graph path", n);
    u32 count = 0;
    for (u32 r = goal_record; r != 0; r = get(r, graph_search_record::parent)) {
        bound.step();
        ++count;
    }
    if ((i32)count >= (i32)limit) return;
    u32 pos = count;
    for (u32 r = goal_record; r != 0; r = get(r, graph_search_record::parent))
        wr16(path + 2 * --pos, (u16)get(r, graph_search_record::node));
    wr32(length_out, count);
}

// The search with no goal-group test.
GUEST_FUNCTION(graph_find_path, 0x0881043C) {
    const u32 g = ctx.a0();
    set(g, node_graph::goal_group_test, u8{0});
    gcall<entry::graph_astar>(ctx, g, ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0() & 0xFFFFu, ctx.t1(), ctx.t2(), ctx.t3(),
                              rd32(ctx.sp()), rd32(ctx.sp() + 4), rd32(ctx.sp() + 8));
}

// As graph_find_path with t1 = goal node inserted before the flags: the search gives up at
// once when the start and that node lie in different groups (unless the flags switch it off).
GUEST_FUNCTION(graph_find_path_to, 0x08810474) {
    const u32 g = ctx.a0();
    set(g, node_graph::goal_group_test, u8{1});
    set(g, node_graph::goal_node, (u16)ctx.t1());
    gcall<entry::graph_astar>(ctx, g, ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0() & 0xFFFFu, ctx.t2(), ctx.t3(),
                              rd32(ctx.sp()), rd32(ctx.sp() + 4), rd32(ctx.sp() + 8), rd32(ctx.sp() + 12));
}

// a0 graph, a1 search record.
GUEST_FUNCTION(graph_open_push, 0x08811080) { open_push(ctx.a0(), ctx.a1()); }

// a0 graph; v0 = the search record of the best open entry, or 0.
GUEST_FUNCTION(graph_open_pop_best, 0x088110B8) { ctx.v0() = open_pop_best(ctx.a0()); }

// a0 graph, a1 node, a2 link index; f0 = the link's length and the node's penalty, weighted.
GUEST_FUNCTION(graph_link_cost_default, 0x088104C0) {
    const u32 g = ctx.a0(), node = ctx.a1(), link = ctx.a2();
    const u32 l = get(graph_node_at(g, node), graph_node::links) + link * graph_link::size;
    const u8 penalty = rd8(get(g, node_graph::penalties) + node);
    ctx.setf(0, entry::link_cost_length_scale.get() * u32_to_f32(get(l, graph_link::length)) +
                    get(g, node_graph::penalty_weight) * u32_to_f32(penalty));
}

// a1 link attribute bits, a2 traveller flags; v0 = 1 when the link may not be used: it is
// blocked, or it asks for a traveller flag (attribute bit 2 → flag bit 1, bit 1 → flag bit 0,
// bit 4 → flag bit 2) that the traveller lacks.
GUEST_FUNCTION(graph_link_blocked_default, 0x0881051C) {
    const u32 a = ctx.a1() & 0xFFFFu, f = ctx.a2();
    bool refused = (a & 0x1) != 0;
    refused = refused || ((a & 0x4) != 0 && (f & 0x2) == 0);
    refused = refused || ((a & 0x2) != 0 && (f & 0x1) == 0);
    refused = refused || ((a & 0x10) != 0 && (f & 0x4) == 0);
    ctx.v0() = refused ? 1 : 0;
}
