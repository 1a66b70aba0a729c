// The session state store's life (made at the game's init, taken down at its shutdown) and its
// record of destroyed level objects: an ordered tree of object ids, asked whether an id is in it
// (and, when the tree names one, its fallback tree), which also drops the object's saved blob.
#include "game/flow/save/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/locked_pool.h"
#include "game/session/store/store.h"

u32 store_stream_new(CpuContext& ctx, u32 capacity) {
    // operator new never returns 0 (a failed allocation ends the run).
    const u32 w = gcall<entry::cxx_operator_new>(ctx, memwriter::size);
    gcall<entry::memwriter_construct>(ctx, w, capacity);
    return w;
}

namespace {

void delete_stream(CpuContext& ctx, u32 w) {
    if (w != 0) gcall_virtual(ctx, w, mw_slot::deleting_dtor);
}

void tree_header_clear(u32 tree) {
    for (u32 off = 0; off < ktree::size; off += 4) wr32(tree + off, 0);
}

void tree_hooks_install(u32 tree) {
    set(tree, ktree::alloc_fn, guest_entry_address(entry::flow_pool_alloc));
    set(tree, ktree::release_fn, guest_entry_address(entry::flow_pool_free));
}
}  // namespace

// a0 the store's 124 bytes: every stream with its magic, both trees empty with the game flow's
// pool as their node source, the scratch set and the blob pool.
GUEST_FUNCTION(session_msg_manager_ctor, 0x08B3A8D0) {
    const u32 store = ctx.a0();
    set(store, sstore::log, 0u);
    set(store, sstore::mode_streams, 0u);
    id_table_init(ctx, store + sstore::scratch, sstore::SCRATCH_BITS);
    tree_header_clear(store + sstore::blobs);
    tree_header_clear(store + sstore::removed);
    set(store, sstore::log, store_stream_new(ctx, sstore::LOG_BYTES));
    set(store, sstore::events, store_stream_new(ctx, sstore::EVENT_BYTES));
    const u32 players = gcall<entry::cxx_operator_new_array>(ctx, 4u);
    set(store, sstore::player_streams, players);
    wr32(players, store_stream_new(ctx, sstore::PLAYER_BYTES));
    set(store, sstore::mode_count, sstore::MODE_STREAMS);
    const u32 modes = gcall<entry::cxx_operator_new_array>(ctx, 4 * sstore::MODE_STREAMS);
    set(store, sstore::mode_streams, modes);
    for (u32 i = 0; i < sstore::MODE_STREAMS; ++i) wr32(modes + 4 * i, store_stream_new(ctx, sstore::MODE_BYTES[i]));
    const u32 area = gcall<entry::cxx_operator_new_array>(ctx, sstore::POOL_BYTES);
    set(store, sstore::pool_area, area);
    const u32 pool = gcall<entry::cxx_operator_new>(ctx, locked_pool::size);
    set(store, sstore::pool, pool);
    gcall<entry::locked_pool_init>(ctx, pool, area, sstore::POOL_BYTES);
    tree_hooks_install(store + sstore::blobs);
    tree_hooks_install(store + sstore::removed);
}

// a0 store: gives back everything the constructor made. The blobs go with the pool at once.
GUEST_FUNCTION(session_msg_manager_dtor, 0x08B3AA98) {
    const u32 store = ctx.a0();
    delete_stream(ctx, get(store, sstore::log));
    delete_stream(ctx, get(store, sstore::events));
    set(store, sstore::log, 0u);
    set(store, sstore::events, 0u);
    id_table_clear(ctx, store + sstore::scratch);
    key_tree_clear(ctx, store + sstore::removed);
    key_tree_clear(ctx, store + sstore::blobs);
    // The pool is reset only when there is one (a missing pool is not reset through address 0).
    if (const u32 pool = get(store, sstore::pool)) {
        gcall<entry::locked_pool_reset>(ctx, pool);
        gcall<entry::locked_pool_destroy>(ctx, pool);
        gcall<entry::cxx_operator_delete>(ctx, pool);
    }
    set(store, sstore::pool, 0u);
    if (const u32 area = get(store, sstore::pool_area)) gcall<entry::cxx_operator_delete_array>(ctx, area);
    set(store, sstore::pool_area, 0u);
    if (const u32 players = get(store, sstore::player_streams)) {
        delete_stream(ctx, rd32(players));
        wr32(players, 0);
        gcall<entry::cxx_operator_delete_array>(ctx, players);
    }
    set(store, sstore::player_streams, 0u);
    const u32 modes = get(store, sstore::mode_streams);
    const u32 count = get(store, sstore::mode_count);
    if (modes != 0) {
        for (u32 i = 0; i < count && i < sstore::MODE_STREAMS; ++i) delete_stream(ctx, rd32(modes + 4 * i));
        if (count != 0) gcall<entry::cxx_operator_delete_array>(ctx, modes);
    }
    if (count != 0) set(store, sstore::mode_streams, 0u);
    // The members' own teardown: both trees (empty by now) and the scratch set with its buckets.
    key_tree_clear(ctx, store + sstore::removed);
    key_tree_clear(ctx, store + sstore::blobs);
    id_table_destroy(ctx, store + sstore::scratch);
    set(store + sstore::scratch, idtab::buckets, 0u);
}

// a0 store, a1 id: records a destroyed level object and drops the object's saved blob. An id
// that comes while a cursor holds the set waits for the cursor's end instead of being lost.
GUEST_FUNCTION_ENTRY_UNKNOWN(removed_id_set_add) {
    const u32 store = ctx.a0(), id = ctx.a1();
    const u32 removed = store + sstore::removed;
    if (level_placed_id(id)) {
        if (!tree_busy(removed)) key_tree_insert(ctx, removed, id, 0);
        else if (tree_find(removed, id, LINKS_V4, false) == 0) key_tree_insert_later(ctx, removed, id);
    }
    const u32 blobs = store + sstore::blobs;
    if (const u32 value = key_tree_value(ctx, blobs, id, true)) {
        if (const u32 blob = rd32(value)) {
            gcall<entry::locked_pool_free>(ctx, get(store, sstore::pool), blob);
            // While a cursor keeps the node, it no longer names the freed blob.
            wr32(value, 0);
        }
    }
    gcall<entry::key_tree_erase>(ctx, blobs, id);
}

// a0 store, a1 id: v0 1 when the id was recorded as destroyed.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_map_find) {
    ctx.v0() = key_tree_value(ctx, ctx.a0() + sstore::removed, ctx.a1(), true) != 0 ? 1u : 0u;
}

// a0 store, a1 id: v0 1 when a live object with the id was written in the current pass.
GUEST_FUNCTION_ENTRY_UNKNOWN(store_scratch_contains) {
    ctx.v0() = id_table_find(ctx.a0() + sstore::scratch, ctx.a1(), true, Flavour::game) != 0 ? 1u : 0u;
}
