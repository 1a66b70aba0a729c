// The broad phase: bodies are filed by their bounding boxes into the cells of a spatial hash
// grid, and a moving body that searches a cell meets every body already filed under the same
// cell key. Each pair met that may touch gets its link, found again or created, stamped for
// this sub-step and put into the islands.
#include <cmath>
#include "game/math/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"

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
}  // namespace

// a0 grid, a1 key, a2 body, a3 search byte, t0 insert byte. A searching body meets every other
// body filed under the key and stops at its own node; an inserted body gets a node at the head
// of the bucket unless it already has one for the key or the node block is full.
GUEST_FUNCTION(sim_grid_insert_cell, 0x08BBB864) {
    const u32 g = ctx.a0(), key = ctx.a1(), body = ctx.a2();
    const bool search = (ctx.a3() & 0xFFu) != 0, insert = (ctx.r[R_T0] & 0xFFu) != 0;
    const u32 head = bucket_at(g, key);
    LoopBound bound("sim grid bucket", BUCKET_LIMIT);
    for (u32 n = rd32(head); n != 0; n = get(n, gnode::next)) {
        bound.step();
        if (get(n, gnode::key) != key) continue;
        const u32 other = get(n, gnode::body);
        if (other == body) return;
        if (!search) continue;
        const bool other_first = get(other, simbody::id) <= get(body, simbody::id);
        gcall<entry::sim_link_find_or_create>(ctx, other_first ? other : body, other_first ? body : other, 1u);
    }
    if (!insert) return;
    const u32 node = get(g, grid::bump), limit = get(g, grid::block) + grid::BLOCK_BYTES;
    // A node that does not fit leaves the pointer at the block end, so it cannot run on and wrap.
    const bool fits = node <= limit && limit - node > gnode::size;
    set(g, grid::bump, fits ? node + gnode::size : limit);
    if (!fits) return;
    set(node, gnode::body, body);
    set(node, gnode::key, key);
    set(node, gnode::next, rd32(head));
    wr32(head, node);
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
    for (u32 i = 0; i < 3; ++i) {
        const u32 ba = a + bounds + 8 * i, bb = b + bounds + 8 * i;
        if (!(rdf(ba + 4) >= rdf(bb)) || !(rdf(bb + 4) >= rdf(ba))) return;
    }
    const u32 key = (u32)get(a, id) + ((u32)get(b, id) << 16);
    u32 e = entry::sim_link_list.get();
    LoopBound bound("sim link list", LINK_LIMIT);
    for (; e != 0; e = get(e, simlink::list_next)) {
        bound.step();
        if (get(e, simlink::key) == key) break;
    }
    const bool created = e == 0;
    if (created) {
        e = gcall<entry::pool_alloc>(ctx, entry::sim_link_pool);
        if (e == 0) return;
        set(e, simlink::list_next, entry::sim_link_list.get());
        set(e, simlink::key, key);
        entry::sim_link_list.set(e);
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
