// Islands of the sub-step: moving bodies joined through their links, gathered while the broad
// phase meets each link, so that the pair pass can settle one connected group at a time.
// Static and kinematic bodies join no island; their links go into the island of the moving
// body on the other end. Everything is carved from the step's scratch area and lives for one
// sub-step only.
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"

namespace {
// Island lists only grow within a sub-step; this bounds a walk over a corrupt list.
constexpr u32 NODE_LIMIT = 0x20000 / snode::size + 1;

// The step-listener table's buckets and nodes, and the iterator over them.
namespace ltable {
constexpr Field<u32, 0> buckets;
constexpr Field<u32, 4> count;
}  // namespace ltable
namespace lnode {
constexpr Field<u32, 4> next;
constexpr Field<u8, 8> live;
}  // namespace lnode
namespace literator {
constexpr Field<u32, 0> table;
constexpr Field<u32, 4> bucket;
constexpr Field<u32, 8> node;
}  // namespace literator

bool never_in_island(u32 body) {
    using namespace simbody;
    return (get(body, flags) & (bit(STATIC) | bit(KINEMATIC))) != 0;
}

// Puts the link on the island's link list; with `search`, not when a node already holds it.
void add_link(u32 island, u32 link, bool search) {
    if (link == 0) return;
    if (search) {
        LoopBound bound("sim island links", NODE_LIMIT);
        for (u32 n = get(island, sisland::links); n != 0; n = get(n, snode::next)) {
            bound.step();
            if (get(n, snode::item) == link) return;
        }
    }
    const u32 node = sim_step_arena_carve(snode::size);
    if (node == 0) return;
    set(node, snode::item, link);
    set(node, snode::next, get(island, sisland::links));
    set(island, sisland::links, node);
}

// Puts the body on the island's body list. The body counts as the island's even when no node
// could be had (it is then not visited by the pair pass).
void add_body(u32 island, u32 body) {
    if (const u32 node = sim_step_arena_carve(snode::size)) {
        set(node, snode::item, body);
        set(node, snode::next, get(island, sisland::bodies));
        set(island, sisland::bodies, node);
    }
    set(body, simbody::island, island);
}

// Moves the list held at `src_head` to the end of the one held at `dst_head`.
void append_list(u32 dst_head, u32 src_head) {
    const u32 moved = rd32(src_head);
    wr32(src_head, 0);
    if (moved == 0) return;
    u32 tail = dst_head;
    LoopBound bound("sim island merge", NODE_LIMIT);
    while (rd32(tail) != 0) {
        bound.step();
        tail = snode::next.at(rd32(tail));
    }
    wr32(tail, moved);
}
}  // namespace

// a0 destination island, a1 source island: the source's bodies (now the destination's) and
// links go to the end of the destination's lists; the source stays listed, empty.
GUEST_FUNCTION(sim_island_merge, 0x08BBC968) {
    const u32 dst = ctx.a0(), src = ctx.a1();
    LoopBound bound("sim island merge", NODE_LIMIT);
    for (u32 n = get(src, sisland::bodies); n != 0; n = get(n, snode::next)) {
        bound.step();
        set(get(n, snode::item), simbody::island, dst);
    }
    append_list(sisland::bodies.at(dst), sisland::bodies.at(src));
    append_list(sisland::links.at(dst), sisland::links.at(src));
}

// a0 body A, a1 body B, a2 link (0: the bodies only). Files the pair into the islands: joins
// the bodies' islands, adds the one without an island to the other's, or opens a new island.
GUEST_FUNCTION(sim_island_add_link, 0x08BBC594) {
    const u32 a = ctx.a0(), b = ctx.a1(), link = ctx.a2();
    const u32 ga = get(a, simbody::island), gb = get(b, simbody::island);
    if (ga != 0 && gb != 0) {
        if (ga == gb) {
            add_link(ga, link, true);
        } else {
            gcall<entry::sim_island_merge>(ctx, ga, gb);
            add_link(ga, link, false);
        }
        return;
    }
    if (ga != 0 || gb != 0) {
        const u32 g = ga != 0 ? ga : gb, other = ga != 0 ? b : a;
        if (never_in_island(other)) {
            add_link(g, link, true);
        } else {
            add_body(g, other);
            add_link(g, link, false);
        }
        return;
    }
    const u32 island = sim_step_arena_carve(sisland::size);
    if (island == 0) return;
    set(island, sisland::bodies, 0u);
    set(island, sisland::links, 0u);
    set(island, sisland::next, entry::sim_island_list.get());
    entry::sim_island_list.set(island);
    add_link(island, link, false);
    if (!never_in_island(a)) add_body(island, a);
    if (!never_in_island(b)) add_body(island, b);
}

// a0 iterator {table, bucket index, node}: moves on to the next node whose live byte is set,
// across buckets; past the last one the node word reads 0.
GUEST_FUNCTION(sim_listener_iter_next, 0x08BBAD24) {
    const u32 it = ctx.a0();
    const u32 table = get(it, literator::table);
    const u32 buckets = get(table, ltable::buckets), count = get(table, ltable::count);
    auto head = [&](u32 index) { return rd32(buckets + 4 * index); };
    LoopBound bound("sim listener table", NODE_LIMIT + count);
    u32 node = get(it, literator::node);
    if (node != 0) node = get(node, lnode::next);
    else if (get(it, literator::bucket) >= count) return;
    else node = head(get(it, literator::bucket));
    for (;;) {
        bound.step();
        while (node != 0 && get(node, lnode::live) == 0) {
            bound.step();
            node = get(node, lnode::next);
        }
        set(it, literator::node, node);
        if (node != 0) return;
        // This bucket is done: on to the next one that holds a node.
        u32 index = get(it, literator::bucket) + 1;
        while (index < count && head(index) == 0) {
            bound.step();
            ++index;
        }
        set(it, literator::bucket, index);
        if (index >= count) return;
        node = head(index);
    }
}
