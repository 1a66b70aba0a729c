// Handles and bodies filed under integer ids. Both maps hand ids out from blocks of fixed-size
// entries (16 handles or 8 bodies a block), each block with an index stack telling which of its
// slots are out; entries never move, so a handle's or body's address holds while its id is live.
// Also here: creating a handle with its body, taking both apart again, and the handle map's life.
#include <algorithm>
#include <vector>
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/guest_memory_generation.h"

namespace {
using namespace simbody;
constexpr u32 BLOCK_WALK_LIMIT = 1u << 16;  // far more blocks than guest memory could hold

// The record a body may be attached to: its word back to the body.
namespace simattach {
constexpr Field<u32, 128> body;
}

// The iterator over a map's live ids (24 bytes).
namespace idmap_iter {
constexpr Field<u32, 0> map;
constexpr Field<u32, 4> block;  // 0 at the end
constexpr Field<u32, 8> stack;
constexpr Field<i32, 12> position;
constexpr Field<i32, 16> index;
constexpr Field<u32, 20> entry;
constexpr u32 size = 24;
static_assert(fields_fit(size, map, block, stack, position, index, entry));
}  // namespace idmap_iter

// Entries per block of a map, checked: the word is the game's but a wrong one would size arrays.
u32 block_size_of(u32 map) {
    const i32 n = get(map, simidmap::range_size);
    // guard: bound
    if (n <= 0 || (u32)n > simids::BLOCK_LIMIT) runtime_fatal("sim id map %08x: block size %d out of range", map, n);
    return (u32)n;
}

// An id from the first block (newest first) with a free index; false when every block is full.
bool take_from_blocks(u32 map, i32& id) {
    LoopBound bound("sim id map blocks", BLOCK_WALK_LIMIT);
    for (u32 b = get(map, simidmap::head); b != 0; b = get(b, simidblock::next)) {
        bound.step();
        const i32 index = index_pool_take(get(b, simidblock::stack));
        if (index != -1) {
            id = guest_add_i32(get(b, simidblock::base), index);
            return true;
        }
    }
    return false;
}

// The lowest base from the map's first base up (in block-size steps) that no block holds: each
// time a block already has the candidate, the candidate moves on and the walk starts again.
i32 free_base(u32 map) {
    const i32 n = (i32)block_size_of(map);
    i32 candidate = get(map, simidmap::first_base);
    LoopBound restarts("sim id map bases", BLOCK_WALK_LIMIT);
    for (bool taken = true; taken;) {
        restarts.step();
        taken = false;
        LoopBound walk("sim id map blocks", BLOCK_WALK_LIMIT);
        for (u32 b = get(map, simidmap::head); b != 0 && !taken; b = get(b, simidblock::next)) {
            walk.step();
            taken = get(b, simidblock::base) == candidate;
        }
        if (taken) candidate = guest_add_i32(candidate, n);
    }
    return candidate;
}

// A block record with its entry array and a fresh index stack of `n` indices. Operator new
// never returns 0 (a heap that cannot serve is fatal), so the game's path for an entry array
// that could not be had is never taken and is left out.
u32 new_block(CpuContext& ctx, u32 entries, u32 n, i32 base) {
    const u32 b = gcall<entry::cxx_operator_new>(ctx, simidblock::size);
    set(b, simidblock::records, 0u);
    set(b, simidblock::stack, 0u);
    set(b, simidblock::base, 0);
    set(b, simidblock::next, 0u);
    set(b, simidblock::records, entries);
    const u32 st = index_pool_create(ctx, (i32)n);
    set(st, ipool::vtable, entry::index_stack_vtable);
    set(b, simidblock::stack, st);
    set(b, simidblock::base, base);
    return b;
}

void link_front(u32 map, u32 block) {
    set(block, simidblock::next, get(map, simidmap::head));
    set(map, simidmap::head, block);
}

i32 take_handle_id(CpuContext& ctx, u32 map) {
    i32 id = -1;
    if (take_from_blocks(map, id)) return id;
    const u32 n = block_size_of(map);
    const i32 base = free_base(map);
    const u32 entries = gcall<entry::cxx_operator_new_array>(ctx, n * simhandle::size);
    link_front(map, new_block(ctx, entries, n, base));
    return take_from_blocks(map, id) ? id : -1;
}

// Takes a body id: from a block with room, else from a new block. -1 when no block can be had.
i32 take_body_id(CpuContext& ctx, u32 map) {
    i32 id = -1;
    if (take_from_blocks(map, id)) return id;
    if (gcall<entry::sim_body_map_add_block>(ctx, map) == 0) return -1;
    return take_from_blocks(map, id) ? id : -1;
}

// Creates a body of one list: id, record, list, initial values; -1 when no id is left.
i32 create_body(CpuContext& ctx, u32 head) {
    const i32 id = (i32)gcall<entry::sim_body_map_alloc_id>(ctx, entry::sim_body_map);
    if (id == -1) return -1;
    const u32 body = gcall<entry::sim_body_find>(ctx, entry::sim_body_map, id);
    if (body == 0) return -1;
    sim_body_list_push_front(head, body);
    gcall<entry::sim_body_init>(ctx, body, id);
    return id;
}

// Frees a chain of blocks from `first`: its parts (with `records`, the body records' own state
// first), and every block record after the first one; the first record stays with the caller.
void destroy_chain(CpuContext& ctx, u32 first, bool bodies) {
    LoopBound bound("sim id map blocks", BLOCK_WALK_LIMIT);
    for (u32 b = first; b != 0;) {
        bound.step();
        const u32 next = get(b, simidblock::next);
        if (const u32 recs = get(b, simidblock::records); recs != 0) {
            if (bodies) {
                const u32 array = recs - simids::BODY_ARRAY_HEADER;
                const u32 count = get(array, simids::body_array_count);
                if (count > simids::BLOCK_LIMIT)
                    runtime_fatal("sim_body_block_destroy: block %08x counts %u records", b, count);  // guard: bound
                for (u32 i = count; i-- > 0;) {
                    const u32 body = recs + i * simbody::size;
                    LoopBound contacts_bound("sim body contacts", 1u << 22);
                    for (u32 r = get(body, contacts); r != 0;) {
                        contacts_bound.step();
                        const u32 after = get(r, simcontact::next);
                        gcall<entry::sim_contact_free>(ctx, r);
                        r = after;
                    }
                    set(body, contacts, 0u);
                    gcall<entry::sim_proxy_reset>(ctx, body + proxy);
                }
                gcall<entry::cxx_operator_delete_array>(ctx, array);
            } else {
                gcall<entry::cxx_operator_delete_array>(ctx, recs);
            }
        }
        if (const u32 st = get(b, simidblock::stack); st != 0) gcall_virtual(ctx, st, 0x4_vb);  // the index stack's deleting destructor
        if (b != first) gcall<entry::cxx_operator_delete>(ctx, b);
        b = next;
    }
}

// The destroy branch of the handle map's life: every live id given back, every block freed and
// the map record deleted. The object keeps its class word; its map pointer is cleared, so later
// callers see no map rather than freed memory.
void handle_map_destroy(CpuContext& ctx, u32 object) {
    set(object, simhandlemap::vtable, entry::sim_handle_map_vtable);
    const u32 map = get(object, simhandlemap::map);
    if (map == 0) return;
    simbody_ops::StackLocal it(ctx, idmap_iter::size);
    set(it.addr(), idmap_iter::map, map);
    LoopBound bound("sim handle map ids", BLOCK_WALK_LIMIT * simids::BLOCK_LIMIT);
    for (gcall<entry::sim_id_map_iter_begin>(ctx, it.addr()); get(it.addr(), idmap_iter::block) != 0;
         gcall<entry::sim_id_map_iter_next>(ctx, it.addr())) {
        bound.step();
        const i32 id = guest_add_i32(get(get(it.addr(), idmap_iter::block), simidblock::base),
                                     get(it.addr(), idmap_iter::index));
        gcall<entry::sim_id_map_erase>(ctx, map, id);
    }
    if (const u32 first = get(map, simidmap::head); first != 0) {
        gcall<entry::sim_handle_map_destroy_block>(ctx, first);
        gcall<entry::cxx_operator_delete>(ctx, first);
    }
    set(map, simidmap::cached_handle, -1);
    set(map, simidmap::head, 0u);
    gcall<entry::cxx_operator_delete>(ctx, map);
    set(object, simhandlemap::map, 0u);
}

// Moves the iterator to the highest live position of `b` or of the first later block with one.
void iter_settle(u32 it, u32 b) {
    LoopBound bound("sim id map blocks", BLOCK_WALK_LIMIT);
    for (; b != 0; b = get(b, simidblock::next)) {
        bound.step();
        const u32 st = get(b, simidblock::stack);
        const i32 used = get(st, ipool::taken);
        if (used <= 0) continue;
        const i32 pos = used - 1;
        const i32 index = (i32)rd32(get(st, ipool::array) + 4u * (u32)pos);
        set(it, idmap_iter::block, b);
        set(it, idmap_iter::stack, st);
        set(it, idmap_iter::position, pos);
        set(it, idmap_iter::index, index);
        set(it, idmap_iter::entry, get(b, simidblock::records) + simhandle::size * (u32)index);
        return;
    }
    set(it, idmap_iter::block, 0u);
    set(it, idmap_iter::stack, 0u);
    set(it, idmap_iter::entry, 0u);
}
}  // namespace

// ---- Finding ids ---------------------------------------------------------------------------------
namespace {
// The walk the image does: the first block, newest first, whose range holds the id.
u32 walk_blocks(u32 map, i32 id) {
    const i64 n = get(map, simidmap::range_size);
    LoopBound bound("sim id map blocks", BLOCK_WALK_LIMIT);
    for (u32 b = get(map, simidmap::head); b != 0; b = get(b, simidblock::next)) {
        bound.step();
        const i32 base = get(b, simidblock::base);
        if (base <= id && (i64)id < (i64)base + n) return b;
    }
    return 0;
}

// Beside each map the host keeps its blocks by range number ((base - first base) / block size),
// so a lookup that misses the map's cache goes straight to its block. Blocks only ever join a map
// at the front of its list, so the index describes the list from the head it last saw: a head one
// block further on adds that block, any other head (a map emptied, rebuilt, or fresh guest memory)
// is walked again in full. A map whose blocks do not all sit on whole ranges from the first base,
// or that is too long to index, is walked as the image walks it.
struct BlockIndex {
    u32 map = 0, generation = 0, head = 0;
    i32 range = 0, first_base = 0;
    bool regular = false;
    std::vector<u32> blocks;  // by range number, 0 = none
};
constexpr u32 INDEXED_MAPS = 4;
constexpr u32 INDEXED_RANGES = 1u << 16;
BlockIndex g_block_index[INDEXED_MAPS];

// Files block `b` under its range; false when its base is not on a whole range. A range already
// taken keeps the block met first in list order (newest first), as the walk would find it.
bool file_block(BlockIndex& x, u32 b, bool newest) {
    const i64 from = (i64)get(b, simidblock::base) - x.first_base;
    if (from < 0 || from % x.range != 0 || from / x.range >= INDEXED_RANGES) return false;
    const u32 slot = (u32)(from / x.range);
    if (slot >= x.blocks.size()) x.blocks.resize(std::max<size_t>(slot + 1, 2 * x.blocks.size()), 0u);
    if (newest || x.blocks[slot] == 0) x.blocks[slot] = b;
    return true;
}

void index_rebuild(BlockIndex& x, u32 map) {
    x.map = map;
    x.generation = guest_mem_generation();
    x.head = get(map, simidmap::head);
    x.range = get(map, simidmap::range_size);
    x.first_base = get(map, simidmap::first_base);
    x.regular = x.range > 0;
    std::fill(x.blocks.begin(), x.blocks.end(), 0u);
    LoopBound bound("sim id map blocks", BLOCK_WALK_LIMIT);
    for (u32 b = x.head; b != 0 && x.regular; b = get(b, simidblock::next)) {
        bound.step();
        x.regular = file_block(x, b, false);
    }
}

// The map's index brought up to its list, or nullptr when the map is walked instead.
BlockIndex* block_index(u32 map) {
    static u32 next_slot = 0;
    BlockIndex* x = nullptr;
    for (BlockIndex& e : g_block_index)
        if (e.map == map) x = &e;
    const u32 head = get(map, simidmap::head);
    if (x == nullptr) {
        x = &g_block_index[next_slot++ % INDEXED_MAPS];
        index_rebuild(*x, map);
    } else if (x->generation != guest_mem_generation() || x->range != get(map, simidmap::range_size) ||
               x->first_base != get(map, simidmap::first_base)) {
        index_rebuild(*x, map);
    } else if (head != x->head) {
        if (head != 0 && get(head, simidblock::next) == x->head && x->regular) {
            x->regular = file_block(*x, head, true);
            x->head = head;
        } else {
            index_rebuild(*x, map);
        }
    }
    return x->regular ? x : nullptr;
}
}  // namespace

namespace simids {
u32 find_block(u32 map, i32 id) {
    BlockIndex* x = block_index(map);
    if (x == nullptr) return walk_blocks(map, id);
    u32 found = 0;
    const i64 from = (i64)id - x->first_base;
    if (from >= 0 && from / x->range < (i64)x->blocks.size()) found = x->blocks[(size_t)(from / x->range)];
    // A block whose base word moved is no longer what the index says: the list is read again.
    if (found != 0 && get(found, simidblock::base) != x->first_base + (i32)(from / x->range) * x->range) {
        x->generation = 0;  // rebuilt on the next lookup
        return walk_blocks(map, id);
    }
#ifndef NDEBUG
    if (found != walk_blocks(map, id))
        // guard: link
        runtime_fatal("sim id map %08x: host block %08x for id %d, the list's %08x", map, found, id, walk_blocks(map, id));
#endif
    return found;
}

u32 find_entry(u32 map, i32 id, u32 entry_size) {
    if (id == -1) return 0;
    if (id == get(map, simidmap::cached_handle)) return get(map, simidmap::cached_record);
    const u32 b = find_block(map, id);
    if (b == 0) return 0;
    const i32 index = id - get(b, simidblock::base);
    if (!index_pool_holds(get(b, simidblock::stack), index)) return 0;
    const u32 e = get(b, simidblock::records) + entry_size * (u32)index;
    set(map, simidmap::cached_record, e);
    set(map, simidmap::cached_handle, id);
    return e;
}
}  // namespace simids

// a0 map, a1 id; v0 = the body, or 0.
GUEST_FUNCTION(sim_body_find, 0x08BBBEE4) { ctx.v0() = simids::find_entry(ctx.a0(), (i32)ctx.a1(), simbody::size); }

// a0 map, a1 id; v0 = the block whose range holds the id, or 0.
GUEST_FUNCTION(sim_id_map_find_block, 0x08BBC168) { ctx.v0() = simids::find_block(ctx.a0(), (i32)ctx.a1()); }

// a0 map, a1 id. The id's index goes back to its block; the entry stays where it is. An index
// that is not out (an id given back twice) is left alone, with a line in the log.
GUEST_FUNCTION(sim_id_map_erase, 0x08BBC0DC) {
    const u32 map = ctx.a0();
    const i32 id = (i32)ctx.a1();
    if (id == -1) return;
    if (get(map, simidmap::cached_handle) == id) set(map, simidmap::cached_handle, -1);
    const u32 b = simids::find_block(map, id);
    if (b == 0) return;
    const u32 st = get(b, simidblock::stack);
    const i32 index = id - get(b, simidblock::base);
    if (!index_pool_holds(st, index)) {
        log_printf("sim_id_map_erase: id %d of map %08x is not live; nothing given back", id, map);
        return;
    }
    gcall_virtual(ctx, st, 0x8_vb, (u32)index);  // the index stack's give-back
}

// a0 iterator (its word +0 the handle map): positioned on the first live id, newest block first
// and highest position first, or at the end.
GUEST_FUNCTION(sim_id_map_iter_begin, 0x08BBBFB4) {
    const u32 it = ctx.a0();
    iter_settle(it, get(get(it, idmap_iter::map), simidmap::head));
}

// a0 iterator: the next position down, or the next block with live ids. Giving the current id
// back before this call is safe: what moves into its place has been visited already.
GUEST_FUNCTION(sim_id_map_iter_next, 0x08BBC048) {
    const u32 it = ctx.a0();
    const u32 b = get(it, idmap_iter::block);
    if (b == 0) return;
    const i32 pos = get(it, idmap_iter::position) - 1;
    if (pos < 0) {
        iter_settle(it, get(b, simidblock::next));
        return;
    }
    const u32 st = get(it, idmap_iter::stack);
    const i32 index = (i32)rd32(get(st, ipool::array) + 4u * (u32)pos);
    set(it, idmap_iter::position, pos);
    set(it, idmap_iter::index, index);
    set(it, idmap_iter::entry, get(b, simidblock::records) + simhandle::size * (u32)index);
}

// ---- Body blocks ---------------------------------------------------------------------------------
// a0 body slot: an empty proxy (exclusion mask 4) and no contact records.
GUEST_FUNCTION(sim_body_construct, 0x08BBCAF0) {
    const u32 body = ctx.a0(), p = body + proxy;
    set(p, simproxy::faces, 0u);
    set(p, simproxy::edges, 0u);
    set(p, simproxy::vertices, 0u);
    gcall<entry::sim_proxy_reset>(ctx, p);
    set(body, contacts, 0u);
}

// a0 record count, a1 base id; v0 = a new block of constructed body records behind a 16-byte
// header that holds the count, or 0 for a count the block could not sensibly hold.
GUEST_FUNCTION(sim_body_block_create, 0x08BBCF48) {
    const u32 n = ctx.a0();
    const i32 base = (i32)ctx.a1();
    if (n == 0 || n > simids::BLOCK_LIMIT) {
        log_printf("sim_body_block_create: %u records asked for; no block", n);
        ctx.v0() = 0;
        return;
    }
    const u32 array = gcall<entry::cxx_operator_new_array>(ctx, n * simbody::size + simids::BODY_ARRAY_HEADER);
    set(array, simids::body_array_count, n);
    const u32 recs = array + simids::BODY_ARRAY_HEADER;
    for (u32 i = 0; i < n; ++i) gcall<entry::sim_body_construct>(ctx, recs + i * simbody::size);
    ctx.v0() = new_block(ctx, recs, n, base);
}

// a0 map; v0 = 1 when a new block (at the lowest free base) stands in front of the map's list.
// Body ids must fit the 16 bits of a link key, so a block reaching 65536 is refused.
GUEST_FUNCTION(sim_body_map_add_block, 0x08BBCECC) {
    const u32 map = ctx.a0();
    const u32 n = block_size_of(map);
    const i32 base = free_base(map);
    if (base < 0 || (i64)base + n > simids::BODY_ID_LIMIT) {
        log_printf("sim_body_map_add_block: ids from %d would pass %d; no block", base, simids::BODY_ID_LIMIT);
        ctx.v0() = 0;
        return;
    }
    const u32 b = gcall<entry::sim_body_block_create>(ctx, n, (u32)base);
    if (b == 0) {
        ctx.v0() = 0;
        return;
    }
    link_front(map, b);
    ctx.v0() = 1;
}

// a0 map; v0 = a new body id, or -1.
GUEST_FUNCTION(sim_body_map_alloc_id, 0x08BBCE00) { ctx.v0() = (u32)take_body_id(ctx, ctx.a0()); }

// a0 block: every record's contacts and proxy let go, then the arrays and index stacks of this
// block and of every later one, and the later block records. The caller deletes this record.
GUEST_FUNCTION(sim_body_block_destroy, 0x08BBCD18) { destroy_chain(ctx, ctx.a0(), true); }

// a0 block of the handle map: the same without the per-record step.
GUEST_FUNCTION(sim_handle_map_destroy_block, 0x08BBC1B0) { destroy_chain(ctx, ctx.a0(), false); }

// ---- Bodies --------------------------------------------------------------------------------------
// v0 = the new body's id, or -1. Each variant puts the body in its list; static and kinematic
// bodies also get their motion bit, and a new static body marks the static world changed.
GUEST_FUNCTION(sim_body_create_static, 0x088F69B4) {
    const i32 id = create_body(ctx, entry::sim_static_bodies.addr);
    if (id != -1) {
        simbody_ops::flag_put(gcall<entry::sim_body_find>(ctx, entry::sim_body_map, id), STATIC, true);
        entry::sim_statics_dirty.set(1);
    }
    ctx.v0() = (u32)id;
}
GUEST_FUNCTION(sim_body_create_moving, 0x088F6634) { ctx.v0() = (u32)create_body(ctx, entry::sim_moving_bodies.addr); }
GUEST_FUNCTION(sim_body_create_kinematic, 0x088F6A64) {
    const i32 id = create_body(ctx, entry::sim_kinematic_bodies.addr);
    if (id != -1) simbody_ops::flag_put(gcall<entry::sim_body_find>(ctx, entry::sim_body_map, id), KINEMATIC, true);
    ctx.v0() = (u32)id;
}

// a0 body id. The body leaves its list, its attachment and links, its shape and point arrays are
// freed, and its id goes back; the record stays in its block for the next body of that index.
GUEST_FUNCTION(sim_body_destroy, 0x088F6B08) {
    const i32 id = (i32)ctx.a0();
    const u32 body = gcall<entry::sim_body_find>(ctx, entry::sim_body_map, id);
    if (body == 0) return;
    sim_body_list_unlink(body);
    if (const u32 att = get(body, attachment); att != 0) {
        if (has(body, ATTACHMENT_RULE))
            set(att, simattach::body, 0u);
        else
            gcall<entry::sim_body_detach>(ctx, body);
    }
    simbody_ops::release_links(ctx, entry::sim_link_pool, body, false);
    simbody_ops::free_shape(ctx, body);
    for (const u32 arr : {get(body, world_points_a), get(body, world_points_b)})
        if (arr != 0) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(body, world_points_a, 0u);
    set(body, world_points_b, 0u);
    if (has(body, STATIC)) entry::sim_statics_dirty.set(1);
    gcall<entry::sim_id_map_erase>(ctx, entry::sim_body_map, (u32)id);
}

// ---- Handles -------------------------------------------------------------------------------------
// a0 motion type (0 to 3); v0 = a new handle whose enabled body sits at the origin unturned, or 0.
// A type that makes no body gives no handle: the placement steps would have nothing to work on.
GUEST_FUNCTION(sim_handle_create, 0x088F01CC) {
    const u32 type = ctx.a0();
    const u32 map = sim_handle_id_map();
    ctx.v0() = 0;
    if (map == 0) {
        log_printf("sim_handle_create: the handle map is not set up");
        return;
    }
    const i32 hid = take_handle_id(ctx, map);
    if (hid == -1) return void(ctx.v0() = 0);
    const u32 h = simids::find_entry(map, hid, simhandle::size);
    set(h, simhandle::motion_type, type);
    set(h, simhandle::handle_id, hid);
    set(h, simhandle::shape_source, 0u);
    i32 bid = -1;
    switch (type) {
    case MOTION_STATIC: bid = (i32)gcall<entry::sim_body_create_static>(ctx); break;
    case MOTION_TYPE_1:
    case MOTION_DYNAMIC: bid = (i32)gcall<entry::sim_body_create_moving>(ctx); break;
    case MOTION_KINEMATIC: bid = (i32)gcall<entry::sim_body_create_kinematic>(ctx); break;
    default: break;
    }
    set(h, simhandle::body_id, bid);
    if (type == MOTION_TYPE_1 && bid != -1) {
        const u32 b = gcall<entry::sim_body_find>(ctx, entry::sim_body_map, bid);
        set(b, flags, get(b, flags) | bit(MOTION_1) | bit(DRIVE_MODE_2));
        set(b, friction, 0.0f);
    }
    const u32 body = gcall<entry::sim_body_find>(ctx, entry::sim_body_map, bid);
    set(h, simhandle::body, body);
    if (body == 0) {
        log_printf("sim_handle_create: no body for motion type %d; no handle", (i32)type);
        gcall<entry::sim_handle_destroy>(ctx, h);
        return void(ctx.v0() = 0);
    }
    gcall<entry::simbody_set_disabled>(ctx, h, 0u);
    gcall<entry::simbody_set_position>(ctx, h, entry::vec3_zero);
    gcall<entry::simbody_set_rotation>(ctx, h, entry::mat3_identity);
    if (const u32 hook = entry::sim_body_mask_hook.get(); hook != 0) {
        const u32 mask = gcall_addr(ctx, hook);
        gcall<entry::simbody_set_id16>(ctx, h, mask & 0xFFFFu);
    }
    ctx.v0() = h;
}

// a0 handle (0 does nothing): its body is destroyed and its id given back. A handle that is not
// live (destroyed already) is left alone, so a body that took its old body id stays.
GUEST_FUNCTION(sim_handle_destroy, 0x088F08A4) {
    const u32 h = ctx.a0();
    if (h == 0) return;
    const u32 map = sim_handle_id_map();
    const i32 hid = get(h, simhandle::handle_id);
    if (map == 0 || simids::find_entry(map, hid, simhandle::size) != h) {
        log_printf("sim_handle_destroy: handle %08x (id %d) is not live; ignored", h, hid);
        return;
    }
    if (const i32 bid = get(h, simhandle::body_id); bid != -1) gcall<entry::sim_body_destroy>(ctx, (u32)bid);
    gcall<entry::sim_id_map_erase>(ctx, map, (u32)hid);
}

// ---- The handle map's life -----------------------------------------------------------------------
// Built: the object's class word and an empty map of 16 handles a block. Released: every live id
// erased and every block freed.
GUEST_STATIC_INIT(sim_handle_map_static_init, 0x088F1678, 0x088F1894, 0x088F18B4) {
    const u32 object = entry::sim_handle_map;
    if (!construct) {
        handle_map_destroy(ctx, object);
        return;
    }
    set(object, simhandlemap::vtable, entry::sim_handle_map_vtable);
    const u32 map = gcall<entry::cxx_operator_new>(ctx, simidmap::size);
    set(map, simidmap::head, 0u);
    set(map, simidmap::range_size, (i32)simids::HANDLE_BLOCK);
    set(map, simidmap::cached_record, 0u);
    set(map, simidmap::cached_handle, -1);
    set(map, simidmap::first_base, 0);
    set(object, simhandlemap::map, map);
}

// a0 the handle map object: both destructors do what the release above does.
GUEST_FUNCTION(sim_handle_map_dtor, 0x08BBC234) {
    handle_map_destroy(ctx, ctx.a0());
    ctx.v0() = ctx.a0();
}
GUEST_FUNCTION(sim_handle_map_delete, 0x08BBC3DC) {
    handle_map_destroy(ctx, ctx.a0());
    ctx.v0() = ctx.a0();
}
