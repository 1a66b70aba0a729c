// Storage the simulation keeps from start to exit: pools for contact records, proxy entries,
// touch records and links; the per-step arena; node blocks for both hash grids and for the body
// map. The static initialisers create and free them. Also here: setting up and walking the
// listener hash table, and two very small services.
#include <initializer_list>
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/fixed_pool.h"
#include "game/platform/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"
#include "game/toolkit/toolkit.h"

namespace {
// The part of a hash grid that the start-up sets: 31 bucket heads, the bump pointer into its
// node block, the block, a word cleared at start and the inverse cell size.
namespace simgrid {
constexpr u32 BUCKETS = 31;
constexpr Field<u32, 124> bump;
constexpr Field<u32, 128> block;
constexpr Field<u32, 132> spare;
constexpr Field<float, 136> inv_cell;
constexpr u32 size = 140;
static_assert(fields_fit(size, bump, block, spare, inv_cell));
}  // namespace simgrid

// A hash table of nodes {object, next, live byte}: bucket array, bucket count, four counters.
namespace simhash {
constexpr Field<u32, 0> buckets;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> word_8;
constexpr Field<u32, 12> word_12;
constexpr Field<u32, 16> word_16;
constexpr Field<u32, 20> word_20;
constexpr u32 size = 24;
static_assert(fields_fit(size, buckets, count, word_8, word_12, word_16, word_20));
constexpr u32 MAX_ORDER = 24;  // far more buckets than any table of the game asks for
}  // namespace simhash
namespace simhash_node {
constexpr Field<u32, 4> next;
}
namespace simhash_iter {
constexpr Field<u32, 0> table;
constexpr Field<u32, 4> index;
constexpr Field<u32, 8> node;
}  // namespace simhash_iter

// The body map (20 bytes): first block, ids per block, last looked-up body and id, a spare.
namespace simbodymap {
constexpr Field<u32, 0> first_block;
constexpr Field<u32, 4> per_block;
constexpr Field<i32, 12> cached_id;
constexpr Field<u32, 16> spare;
constexpr u32 size = 20;
static_assert(fields_fit(size, first_block, per_block, cached_id, spare));
}  // namespace simbodymap

constexpr u32 ARENA_BYTES = 0x20000;
constexpr u32 ARENA_ALIGN = 16;
constexpr u32 GRID_BLOCK_BYTES = 0x20000;
constexpr u32 LINK_LIMIT = 1u << 22;  // more links than guest memory could hold

void pool_setup(u32 pool, u32 per_chunk, u32 elem_size) {
    set(pool, fpool::first_chunk, 0u);
    set(pool, fpool::per_chunk, per_chunk);
    set(pool, fpool::elem_size, elem_size);
}


}  // namespace

// Empties the two touch pools of the step: their chunks go back, and each pool is left with no
// chunk but its element size and chunk capacity.
GUEST_FUNCTION(sim_step_pools_release, 0x088F5D18) {
    for (const u32 pool : {u32{entry::sim_touch_pool}, u32{entry::sim_geometry_touch_pool}}) {
        fixed_pool_free_chunks(ctx, pool);
        set(pool, fpool::first_chunk, 0u);
    }
}

namespace {
void grid_setup(CpuContext& ctx, u32 grid) {
    for (u32 i = 0; i < simgrid::BUCKETS; ++i) wr32(grid + 4 * i, 0);
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, GRID_BLOCK_BYTES);
    set(grid, simgrid::bump, block);
    set(grid, simgrid::block, block);
    set(grid, simgrid::spare, 0u);
    set(grid, simgrid::inv_cell, entry::sim_grid_inv_cell_start.get());
}
}  // namespace

// ---- Static initialisers ------------------------------------------------------------------------

// The step arena: one aligned block of the game heap. Without it no island could be formed and
// every body would pass through every other, so a start-up without room for it ends here, as a
// failed operator new does.
GUEST_STATIC_INIT(sim_static_init_arena, 0x088E6CEC, 0x088E6D8C, 0x088E6DAC) {
    if (construct) {
        const u32 block = gcall<entry::mem_alloc_aligned>(ctx, ARENA_ALIGN, ARENA_BYTES);
        // guard: memory
        if (block == 0) runtime_fatal("out of game memory: no step arena of %u bytes for the simulation", ARENA_BYTES);
        entry::sim_step_arena_cur.set(block);
        entry::sim_step_arena_base.set(block);
        entry::sim_step_arena_end.set(block + ARENA_BYTES);
    } else {
        gcall<entry::mem_free>(ctx, entry::sim_step_arena_base.get());
    }
}

// The two hash grids, each with its node block.
GUEST_STATIC_INIT(sim_static_init_grids, 0x088E7594, 0x088E76E0, 0x088E7700) {
    if (construct) {
        grid_setup(ctx, entry::sim_grid_dynamic);
        grid_setup(ctx, entry::sim_grid_static);
    } else {
        gcall<entry::cxx_operator_delete_array>(ctx, get(entry::sim_grid_static, simgrid::block));
        gcall<entry::cxx_operator_delete_array>(ctx, get(entry::sim_grid_dynamic, simgrid::block));
    }
}

GUEST_STATIC_INIT(sim_static_init_contact_pool, 0x088EC9D8, 0x088ECA98, 0x088ECAB8) {
    if (construct)
        pool_setup(entry::sim_contact_pool, 16, simcontact::size);
    else
        fixed_pool_free_chunks(ctx, entry::sim_contact_pool);
}

GUEST_STATIC_INIT(sim_static_init_world_mesh, 0x088EE870, 0x088EE8EC, 0x088EE90C) {
    if (construct)
        gcall<entry::sim_world_mesh_construct>(ctx, entry::sim_world_mesh);
    else
        gcall<entry::sim_world_mesh_release>(ctx, entry::sim_world_mesh);
}

GUEST_STATIC_INIT(sim_static_init_proxy_pools, 0x088EEF24, 0x088EF0F0, 0x088EF110) {
    if (construct) {
        pool_setup(entry::sim_proxy_face_pool, 32, simproxy_face::size);
        pool_setup(entry::sim_proxy_edge_pool, 32, simproxy_edge::size);
        pool_setup(entry::sim_proxy_vertex_pool, 32, simproxy_vertex::size);
    } else {
        fixed_pool_free_chunks(ctx, entry::sim_proxy_vertex_pool);
        fixed_pool_free_chunks(ctx, entry::sim_proxy_edge_pool);
        fixed_pool_free_chunks(ctx, entry::sim_proxy_face_pool);
    }
}

// The body map and the two touch pools (known elsewhere as sim_pools_static_init with the
// wrappers sim_pools_ctor and sim_pools_dtor). At exit the touch pools give their chunks back,
// then the body blocks go with every body's contacts and proxy; the map's first-block word is
// cleared with them.
GUEST_STATIC_INIT(sim_body_map_static_init, 0x088FE5A8, 0x088FE7F4, 0x088FE814) {
    if (construct) {
        set(entry::sim_body_map, simbodymap::first_block, 0u);
        set(entry::sim_body_map, simbodymap::per_block, 8u);
        set(entry::sim_body_map, simbodymap::cached_id, -1);
        set(entry::sim_body_map, simbodymap::spare, 0u);
        pool_setup(entry::sim_touch_pool, 16, 12);
        pool_setup(entry::sim_geometry_touch_pool, 16, 32);
    } else {
        fixed_pool_free_chunks(ctx, entry::sim_geometry_touch_pool);
        fixed_pool_free_chunks(ctx, entry::sim_touch_pool);
        simworld::body_store_free(ctx);
        set(entry::sim_body_map, simbodymap::first_block, 0u);
    }
}

// The link pool and the world link list. At exit every live link is released (no body is
// woken) and the pool gives back whatever chunks it still holds.
GUEST_STATIC_INIT(sim_link_pool_static_init, -, 0x088F553C, 0x088F555C) {
    if (construct) {
        pool_setup(entry::sim_link_pool, 16, simlink::size);
        entry::sim_link_list.set(0);
        sim_links_changed();
        return;
    }
    LoopBound bound("sim_link_pool_static_init links", LINK_LIMIT);
    while (entry::sim_link_list.get() != 0) {
        bound.step();
        sim_link_remove(ctx, entry::sim_link_list.addr, false);
    }
    fixed_pool_free_chunks(ctx, entry::sim_link_pool);
}

// ---- Proxy pool wrappers ------------------------------------------------------------------------
GUEST_FUNCTION(sim_proxy_face_alloc, 0x088EE92C) { ctx.v0() = gcall<entry::pool_alloc>(ctx, entry::sim_proxy_face_pool); }
GUEST_FUNCTION(sim_proxy_face_free, 0x088EE94C) { gcall<entry::pool_free>(ctx, entry::sim_proxy_face_pool, ctx.a0()); }
GUEST_FUNCTION(sim_proxy_edge_alloc, 0x088EE970) { ctx.v0() = gcall<entry::pool_alloc>(ctx, entry::sim_proxy_edge_pool); }
GUEST_FUNCTION(sim_proxy_edge_free, 0x088EE990) { gcall<entry::pool_free>(ctx, entry::sim_proxy_edge_pool, ctx.a0()); }
GUEST_FUNCTION(sim_proxy_vertex_alloc, 0x088EE9B4) { ctx.v0() = gcall<entry::pool_alloc>(ctx, entry::sim_proxy_vertex_pool); }
GUEST_FUNCTION(sim_proxy_vertex_free, 0x088EE9D4) { gcall<entry::pool_free>(ctx, entry::sim_proxy_vertex_pool, ctx.a0()); }

// ---- Listener hash table ------------------------------------------------------------------------

// a0 table, a1 order n: 2^n empty buckets and cleared counters (known to the world's code as
// sim_step_table_construct).
GUEST_FUNCTION(sim_hash_table_init, 0x08BBABD8) {
    const u32 table = ctx.a0(), order = ctx.a1();
    if (order > simhash::MAX_ORDER) runtime_fatal("sim_hash_table_init: bucket order %u is too large", order);  // guard: bound
    const u32 count = 1u << order;
    set(table, simhash::count, count);
    const u32 heads = gcall<entry::cxx_operator_new_array>(ctx, 4 * count);
    set(table, simhash::buckets, heads);
    for (u32 i = 0; i < count; ++i) wr32(heads + 4 * i, 0);
    set(table, simhash::word_8, 0u);
    set(table, simhash::word_12, 0u);
    set(table, simhash::word_16, 0u);
    set(table, simhash::word_20, 0u);
}

// a0 iterator {table, bucket index, node}: on to the next node in bucket order, live or not. An
// iterator without a node looks from its bucket index on; at the end the node is 0. (The world's
// code knows it as sim_listener_registry_iter_next.)
GUEST_FUNCTION(sim_hash_iter_advance, 0x08BBAB08) {
    const u32 it = ctx.a0();
    const u32 table = get(it, simhash_iter::table);
    u32 index = get(it, simhash_iter::index);
    if (const u32 node = get(it, simhash_iter::node)) {
        const u32 next = get(node, simhash_node::next);
        set(it, simhash_iter::node, next);
        if (next != 0) return;
        set(it, simhash_iter::index, ++index);
    }
    const u32 count = get(table, simhash::count), heads = get(table, simhash::buckets);
    for (; index < count; set(it, simhash_iter::index, ++index)) {
        const u32 node = rd32(heads + 4 * index);
        set(it, simhash_iter::node, node);
        if (node != 0) return;
    }
}

// ---- Small services -----------------------------------------------------------------------------
GUEST_FUNCTION(sim_world_gravity_ptr, 0x088E58FC) { ctx.v0() = entry::sim_world_gravity; }

