// The broad phase: bodies are filed by their bounding boxes into the cells of a spatial hash
// grid, and a moving body that searches a cell meets every body already filed under the same
// cell key. Each pair met that may touch gets its link, found again or created, stamped for
// this sub-step and put into the islands.
#include <algorithm>
#include <cmath>
#include <vector>
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"
#include "runtime/core/guest_memory_generation.h"

namespace {
namespace grid {
constexpr u32 BUCKETS = 31;
constexpr Field<u32, 124> bump;
constexpr Field<u32, 128> block;
constexpr Field<float, 132> largest;
constexpr Field<float, 136> inv_cell;
constexpr u32 BLOCK_BYTES = 0x20000;
}  // namespace grid
namespace gnode {
constexpr Field<u32, 0> body;
constexpr Field<u32, 4> key;
constexpr Field<u32, 8> next;
constexpr u32 size = 12;
}  // namespace gnode
constexpr u32 BUCKET_LIMIT = grid::BLOCK_BYTES / gnode::size + 1;
constexpr u32 LINK_LIMIT = 1u << 22;

// The cell of a world coordinate: scaled, moved away from zero by the image's offset and cut
// toward zero, saturating as the guest's conversion does.
i32 cell_of(float c, float inv_cell) {
    float t = c * inv_cell;
    const float off = entry::sim_grid_cell_offset.get();
    t = t > 0.0f ? t + off : t - off;
    return f32_to_i32(t);
}

u32 bucket_at(u32 g, u32 key) { return g + 4 * (key % grid::BUCKETS); }

constexpr u32 NONE = 0xFFFFFFFFu;

// Open addressing from a 32-bit key to a value, emptied in O(1) by moving to a new epoch. It
// doubles when half full, so after a scene's first steps it no longer allocates.
struct KeyTable {
    struct Slot {
        u32 key, value, epoch;
    };
    std::vector<Slot> slots;
    u32 epoch = 1, used = 0, shift = 32;
    void reset(u32 at_least = 1024) {
        if (slots.size() < at_least) resize(at_least);
        if (++epoch == 0) {
            for (Slot& x : slots) x.epoch = 0;
            epoch = 1;
        }
        used = 0;
    }
    u32 slot_of(u32 key) const {
        const u32 mask = (u32)slots.size() - 1;
        u32 at = (key * 2654435761u) >> shift;
        while (slots[at].epoch == epoch && slots[at].key != key) at = (at + 1) & mask;
        return at;
    }
    u32 find(u32 key) const {
        const Slot& x = slots[slot_of(key)];
        return x.epoch == epoch ? x.value : NONE;
    }
    // Reading and writing at a slot found by slot_of, while nothing else changed the table.
    bool holds(u32 at) const { return slots[at].epoch == epoch; }
    u32 value_at(u32 at) const { return holds(at) ? slots[at].value : NONE; }
    bool room_for_one() const { return 2 * (used + 1) <= slots.size(); }
    void set_at(u32 at, u32 key, u32 value) {
        if (!holds(at)) ++used;
        slots[at] = {key, value, epoch};
    }
    // Stores the value unless the key has one (`replace` stores it anyway).
    void put(u32 key, u32 value, bool replace) {
        if (2 * (used + 1) > slots.size()) resize(2 * (u32)slots.size());
        Slot& x = slots[slot_of(key)];
        if (x.epoch == epoch && !replace) return;
        if (x.epoch != epoch) ++used;
        x = {key, value, epoch};
    }

private:
    void resize(u32 n) {
        std::vector<Slot> old;
        old.swap(slots);
        slots.assign(n, Slot{0, 0, 0});
        shift = 32;
        for (u32 k = n; k > 1; k >>= 1) --shift;
        const u32 live = epoch;
        epoch = 1;
        used = 0;
        for (const Slot& x : old)
            if (x.epoch == live) {
                Slot& to = slots[slot_of(x.key)];
                to = {x.key, x.value, epoch};
                ++used;
            }
    }
};

// ---- The cells' host index -------------------------------------------------------------------------
// Each bucket chain holds the nodes of every key that falls in it, newest first, and the cell
// search meets only the nodes of its own key. Beside each grid the host keeps, per key, the chain
// of that key's nodes in the same order, so a cell visit costs what its own key holds. The index
// agrees with the grid while the guest words it was made from stand: the node block, the bump
// pointer and the head of the bucket in use; anything else (the grid emptied, nodes added by
// anyone else, fresh guest memory) has it made again from the bucket chains.
constexpr u32 NODE_SLOTS = grid::BLOCK_BYTES / gnode::size + 1;
struct GridIndex {
    u32 grid = 0, generation = 0, block = 0, bump = 0;
    bool usable = false;  // false: the cells are walked as stored
    u32 heads[grid::BUCKETS] = {};
    KeyTable newest;             // key -> index of its newest node
    std::vector<u32> older;      // node index -> the next older node of the same key, or NONE
};
constexpr u32 INDEXED_GRIDS = 4;
GridIndex g_grids[INDEXED_GRIDS];

u32 node_index(const GridIndex& x, u32 node) {
    if (node < x.block || node - x.block >= grid::BLOCK_BYTES || (node - x.block) % gnode::size != 0) return NONE;
    return (node - x.block) / gnode::size;
}

constexpr u32 UNSEEN = 0xFFFFFFFEu;
// Below this many nodes (16 a bucket) walking a chain costs less than keeping the table.
constexpr u32 SMALL_GRID = 16 * grid::BUCKETS;

void grid_rebuild(GridIndex& x, u32 g) {
    static KeyTable tails;  // key -> its oldest node met so far
    x.grid = g;
    x.generation = guest_mem_generation();
    x.block = get(g, grid::block);
    x.bump = get(g, grid::bump);
    x.usable = x.bump >= x.block && x.bump - x.block <= grid::BLOCK_BYTES;
    x.newest.reset();
    x.older.reserve(NODE_SLOTS);
    x.older.assign(x.usable ? (x.bump - x.block) / gnode::size : 0u, UNSEEN);
    tails.reset();
    for (u32 b = 0; b < grid::BUCKETS; ++b) x.heads[b] = rd32(g + 4 * b);
    for (u32 b = 0; b < grid::BUCKETS; ++b) {
        LoopBound bound("sim grid bucket", BUCKET_LIMIT);
        for (u32 n = x.heads[b]; n != 0 && x.usable; n = get(n, gnode::next)) {
            bound.step();
            const u32 i = node_index(x, n), key = get(n, gnode::key);
            // A node outside the filled part of the block, or one met twice: walked as stored.
            if (i == NONE || i >= x.older.size() || x.older[i] != UNSEEN) {
                x.usable = false;
                break;
            }
            x.older[i] = NONE;
            const u32 tail = tails.find(key);
            if (tail == NONE)
                x.newest.put(key, i, true);
            else
                x.older[tail] = i;
            tails.put(key, i, true);
        }
    }
}

// True for a grid of few nodes: it is walked as stored, and its index is made again from the
// chains once it holds more (it may be emptied and filled meanwhile without the index seeing it).
bool grid_small(u32 g) {
    const u32 bump = get(g, grid::bump), block = get(g, grid::block);
    if (bump < block || (bump - block) / gnode::size >= SMALL_GRID) return false;
    for (GridIndex& e : g_grids)
        if (e.grid == g) e.generation = 0;
    return true;
}

// The grid's index, up to date with the grid (check `usable` before reading it).
GridIndex& grid_index(u32 g, u32 key) {
    const u32 bump = get(g, grid::bump), block = get(g, grid::block);
    static u32 next_slot = 0;
    static GridIndex* last = &g_grids[0];
    GridIndex* x = last->grid == g ? last : nullptr;
    for (u32 k = 0; k < INDEXED_GRIDS && x == nullptr; ++k)
        if (g_grids[k].grid == g) x = &g_grids[k];
    if (x == nullptr) {
        x = &g_grids[next_slot++ % INDEXED_GRIDS];
        grid_rebuild(*x, g);
    } else if (x->generation != guest_mem_generation() || x->block != block || x->bump != bump ||
               x->heads[key % grid::BUCKETS] != rd32(bucket_at(g, key))) {
        grid_rebuild(*x, g);
    }
    last = x;
    return *x;
}

// ---- The links' host index -------------------------------------------------------------------------
// A pair's link is the first entry of the world link list with the pair's key. Beside the list
// the host keeps each key's first entry, so a pair met again does not walk the list. Links are
// added only here, at the front; every routine that takes one out says so (sim_links_changed),
// and the map is made again from the list on its next use, as it is when the list's head is not
// the one it last saw or guest memory is fresh.
struct LinkIndex {
    u32 generation = 0, head = 0;
    bool stale = true;
    KeyTable first;  // key -> entry
};
LinkIndex g_links;
constexpr u32 FIRST_LINK_SLOTS = 1u << 12;

void links_rebuild() {
    LinkIndex& x = g_links;
    x.generation = guest_mem_generation();
    x.head = entry::sim_link_list.get();
    x.stale = false;
    u32 n = 0;
    LoopBound count_bound("sim link list", LINK_LIMIT);
    for (u32 e = x.head; e != 0; e = get(e, simlink::list_next)) {
        count_bound.step();
        ++n;
    }
    x.first.reset(std::max<u32>(FIRST_LINK_SLOTS, 2 * n));
    for (u32 e = x.head; e != 0; e = get(e, simlink::list_next)) x.first.put(get(e, simlink::key), e, false);
}

// The first entry with `key`, or 0.
u32 link_of_key(u32 key) {
    LinkIndex& x = g_links;
    if (x.stale || x.generation != guest_mem_generation() || x.head != entry::sim_link_list.get()) links_rebuild();
    u32 e = x.first.find(key);
    // An entry given back to the pool no longer holds its key (the pool's free link sits there).
    if (e != NONE && get(e, simlink::key) != key) {
        links_rebuild();
        e = x.first.find(key);
    }
    return e == NONE ? 0u : e;
}

// A link entry made at the front of the list.
void link_added(u32 e) {
    LinkIndex& x = g_links;
    if (x.stale || x.generation != guest_mem_generation() || get(e, simlink::list_next) != x.head) {
        x.stale = true;
        return;
    }
    x.head = e;
    x.first.put(get(e, simlink::key), e, true);
}
}  // namespace

void sim_links_changed() { g_links.stale = true; }

// a0 grid, a1 key, a2 body, a3 search byte, t0 insert byte. A searching body meets every other
// body filed under the key and stops at its own node; an inserted body gets a node at the head
// of the bucket unless it already has one for the key or the node block is full.
GUEST_FUNCTION(sim_grid_insert_cell, 0x08BBB864) {
    const u32 g = ctx.a0(), key = ctx.a1(), body = ctx.a2();
    const bool search = (ctx.a3() & 0xFFu) != 0, insert = (ctx.r[R_T0] & 0xFFu) != 0;
    const u32 head = bucket_at(g, key);
    // Meets one node of the key; true when it is the body's own (the search ends there).
    bool linked = false;
    const auto meet = [&](u32 n) {
        const u32 other = get(n, gnode::body);
        if (other == body) return true;
        if (search) {
            linked = true;
            const bool other_first = get(other, simbody::id) <= get(body, simbody::id);
            gcall<entry::sim_link_find_or_create>(ctx, other_first ? other : body, other_first ? body : other, 1u);
        }
        return false;
    };
    // The bucket chain as stored, from `n` on: the nodes of other keys are passed over.
    const auto walk_from = [&](u32 n) {
        LoopBound bound("sim grid bucket", BUCKET_LIMIT);
        for (; n != 0; n = get(n, gnode::next)) {
            bound.step();
            if (get(n, gnode::key) == key && meet(n)) return true;
        }
        return false;
    };
    const bool small = grid_small(g);
    u32 key_slot = NONE;  // the key's slot in the index's table, while no link was made
    GridIndex* const x_at = small ? nullptr : &grid_index(g, key);
    if (x_at != nullptr && x_at->usable) {
        const GridIndex& x = *x_at;
#ifndef NDEBUG
        std::vector<u32> listed, walked;
        for (u32 n = rd32(head); n != 0; n = get(n, gnode::next))
            if (get(n, gnode::key) == key) walked.push_back(n);
        for (u32 i = x.newest.find(key); i != NONE; i = x.older[i]) listed.push_back(x.block + i * gnode::size);
        // guard: link
        if (listed != walked) runtime_fatal("sim grid %08x: the host index disagrees with bucket %u", g, key % grid::BUCKETS);
#endif
        LoopBound bound("sim grid bucket", BUCKET_LIMIT);
        key_slot = x.newest.slot_of(key);
        for (u32 i = x.newest.value_at(key_slot); i != NONE;) {
            bound.step();
            const u32 n = x.block + i * gnode::size;
            if (meet(n)) return;
            // Should a link's callee have given the index to another grid, the chain goes on as stored.
            if (x.grid != g || !x.usable) {
                if (walk_from(get(n, gnode::next))) return;
                break;
            }
            i = x.older[i];
        }
    } else if (walk_from(rd32(head))) {
        return;
    }
    if (!insert) return;
    // Looked up again when links were made: their callees may have used the index meanwhile.
    GridIndex* const y_at = small ? nullptr : linked ? &grid_index(g, key) : x_at;
    const u32 node = get(g, grid::bump), limit = get(g, grid::block) + grid::BLOCK_BYTES;
    // A node that does not fit leaves the pointer at the block end, so it cannot run on and wrap.
    const bool fits = node <= limit && limit - node > gnode::size;
    set(g, grid::bump, fits ? node + gnode::size : limit);
    if (y_at != nullptr) y_at->bump = get(g, grid::bump);
    if (!fits) return;
    set(node, gnode::body, body);
    set(node, gnode::key, key);
    set(node, gnode::next, rd32(head));
    wr32(head, node);
    if (y_at == nullptr) return;
    GridIndex& y = *y_at;
    y.heads[key % grid::BUCKETS] = node;
    if (!y.usable) return;
    const u32 i = node_index(y, node);
    if (i == NONE) {
        y.usable = false;
        return;
    }
    if (i >= y.older.size()) y.older.resize(i + 1, UNSEEN);
    if (!linked && key_slot != NONE && (y.newest.holds(key_slot) || y.newest.room_for_one())) {
        y.older[i] = y.newest.value_at(key_slot);
        y.newest.set_at(key_slot, key, i);
    } else {
        y.older[i] = y.newest.find(key);
        y.newest.put(key, i, true);
    }
}

// a0 grid, a1 body, a2 box (low and high bound per axis, x first), a3 search byte, t0 insert
// byte. Every cell the box covers is visited; a box larger than the grid's limit, or one with a
// coordinate that is not finite, is in no cell (it still counts toward the largest size seen).
GUEST_FUNCTION(sim_grid_insert_box, 0x08BBADA0) {
    const u32 g = ctx.a0(), body = ctx.a1(), box = ctx.a2(), search = ctx.a3() & 0xFFu, insert = ctx.r[R_T0] & 0xFFu;
    float lo[3], hi[3], size[3];
    bool finite = true;
    for (u32 i = 0; i < 3; ++i) {
        lo[i] = rdf(box + 8 * i);
        hi[i] = rdf(box + 8 * i + 4);
        size[i] = hi[i] - lo[i];
        finite = finite && std::isfinite(lo[i]) && std::isfinite(hi[i]);
    }
    for (u32 i = 0; i < 3; ++i)
        if (size[i] > get(g, grid::largest)) set(g, grid::largest, size[i]);
    float s = size[0] > size[1] ? size[0] : size[1];
    if (size[2] > s) s = size[2];
    if (s > entry::sim_grid_size_limit.get() || !finite) return;
    const float inv = get(g, grid::inv_cell);
    i32 c0[3], c1[3];
    for (u32 i = 0; i < 3; ++i) {
        c0[i] = cell_of(lo[i], inv);
        c1[i] = cell_of(hi[i], inv);
    }
    // 64-bit counters: an inclusive range that ends at the largest int32 still ends.
    for (i64 x = c0[0]; x <= c1[0]; ++x)
        for (i64 y = c0[1]; y <= c1[1]; ++y)
            for (i64 z = c0[2]; z <= c1[2]; ++z) {
                const u32 key = guest_add_i32(guest_add_i32(guest_mul_i32(7, (i32)x), guest_mul_i32(503, (i32)y)),
                                              guest_mul_i32(24847, (i32)z));
                gcall<entry::sim_grid_insert_cell>(ctx, g, key, body, search, insert);
            }
}

// a0 body A, a1 body B (A has the lower body index), a2 islands byte; v0 = the link,
// or 0 when the pair may not touch, the boxes do not overlap or no link could be had.
GUEST_FUNCTION(sim_link_find_or_create, 0x088F18D4) {
    using namespace simbody;
    const u32 a = ctx.a0(), b = ctx.a1();
    const bool islands = (ctx.a2() & 0xFFu) != 0;
    ctx.v0() = 0;
    if (has(a, DISABLED) || get(a, ignored_id) == get(b, id)) return;
    if (has(b, DISABLED) || get(b, ignored_id) == get(a, id)) return;
    if ((get(b, category_mask) & get(a, accept_mask)) == 0 || (get(b, accept_mask) & get(a, category_mask)) == 0) return;
    const MinMaxBox ba = box_at(a + bounds), bb = box_at(b + bounds);
    for (u32 i = 0; i < 3; ++i)
        if (!(ba.hi[i] >= bb.lo[i]) || !(bb.hi[i] >= ba.lo[i])) return;
    const u32 key = (u32)get(a, id) + ((u32)get(b, id) << 16);
    u32 e = link_of_key(key);
#ifndef NDEBUG
    u32 walked = entry::sim_link_list.get();
    LoopBound bound("sim link list", LINK_LIMIT);
    for (; walked != 0; walked = get(walked, simlink::list_next)) {
        bound.step();
        if (get(walked, simlink::key) == key) break;
    }
    // guard: link
    if (walked != e) runtime_fatal("sim links: host entry %08x for key %08x, the list's %08x", e, key, walked);
#endif
    const bool created = e == 0;
    if (created) {
        e = gcall<entry::pool_alloc>(ctx, entry::sim_link_pool);
        if (e == 0) return;
        set(e, simlink::list_next, entry::sim_link_list.get());
        set(e, simlink::key, key);
        entry::sim_link_list.set(e);
        link_added(e);
    }
    const u32 link = simlink::of_entry(e);
    set(e, simlink::stamp, entry::sim_step_stamp.get());
    if (islands) gcall<entry::sim_island_add_link>(ctx, a, b, link);
    if (created) {
        entry::sim_link_count.set(entry::sim_link_count.get() + 1);
        set(e, simlink::body_a, a);
        set(e, simlink::body_b, b);
        set(e, simlink::tag, -1);
    }
    const u32 held = bit(STATIC) | bit(KINEMATIC);
    const float wa = (get(a, flags) & held) != 0 ? 0.0f : get(a, inv_mass);
    const float wb = (get(b, flags) & held) != 0 ? 0.0f : get(b, inv_mass);
    set(e, simlink::mass_share, wa + wb > 0.0f ? entry::sim_link_share_unit.get() / (wa + wb) : 0.0f);
    ctx.v0() = link;
}
