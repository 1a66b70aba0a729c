// The banked id map: render resource names -> slots 0..499, filed per bank. A lookup that misses
// in the current bank tries bank 2, then bank 1. Mutating calls hold the module's
// recursive mutex.
#include "game/engine/keyed_tree.h"
#include "game/libc/libc.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/platform.h"
#include "game/render/entries.h"
#include "game/resources/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// Entry node: key, then a 20-byte value, then the links at LINKS_V20.
namespace idnode {
constexpr Field<u32, 0> key;
constexpr Field<i32, 4> slot;
constexpr Field<u32, 8> key_copy;
constexpr Field<u32, 12> name;
constexpr Field<u32, 16> name_len;
constexpr Field<u32, 20> name_size;
constexpr u32 size = 32;
static_assert(fields_fit(size, key, slot, key_copy, name, name_len, name_size));
}  // namespace idnode

constexpr u32 VALUE = 4;
// An entry's value as the slot routines hand it out (the node from VALUE on).
namespace idvalue {
constexpr Field<i32, 0> slot;
constexpr Field<u32, 4> key;
static_assert(VALUE + slot.offset == idnode::slot.offset && VALUE + key.offset == idnode::key_copy.offset);
}  // namespace idvalue
constexpr i32 SLOTS = 500;
constexpr u32 BANK_SHIFT = 16;
constexpr u32 mutex = entry::idmap_mutex;
// Largest local table a file may ask for: far above any level's texture count, small enough
// that a corrupt count cannot exhaust the heap.
constexpr i32 IDMAP_LOCAL_MAX = 0x10000;

struct Locked {
    CpuContext& ctx;
    explicit Locked(CpuContext& c) : ctx(c) { recursive_lock(ctx, mutex); }
    // The result is already in v0 when the lock is given back; the unlock's calls keep it.
    ~Locked() {
        const u32 result = ctx.v0();
        recursive_unlock(ctx, mutex);
        ctx.v0() = result;
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

u32 tree() { return entry::idmap_tree.get(); }
u32 owner_bank_at(u32 slot) { return entry::idmap_owner_bank + 4 * slot; }
u32 attributes_at(u32 slot) { return entry::idmap_attributes + 4 * slot; }

// Search of the tree and its parent chain for one banked key; the slot or -1.
i32 find_slot(u32 key) {
    const u32 t = tree();
    if (t == 0) return -1;
    const u32 node = tree_find(t, key, LINKS_V20, true);
    return node == 0 ? -1 : get(node, idnode::slot);
}

i32 lookup_banked(u32 key) {
    if (key == 0) return -1;
    const u32 bank = (u32)entry::idmap_current_bank.get();
    i32 slot = find_slot(key + (bank << BANK_SHIFT));
    if (slot != -1) return slot;
    if (bank >= 3) {
        slot = find_slot(key + (2u << BANK_SHIFT));
        if (slot != -1) return slot;
    }
    if (bank != 1) return find_slot(key + (1u << BANK_SHIFT));
    return -1;
}

void free_name(CpuContext& ctx, u32 node) {
    if (const u32 name = get(node, idnode::name)) gcall<entry::cxx_operator_delete_array>(ctx, name);
    set(node, idnode::name, 0u);
    set(node, idnode::name_len, 0u);
    set(node, idnode::name_size, 0u);
}

void free_local_table(CpuContext& ctx) {
    if (const u32 t = entry::idmap_local_table.get()) gcall<entry::cxx_operator_delete_array>(ctx, t);
    entry::idmap_local_table.set(0);
    entry::idmap_local_count.set(0);
}

// The tree's post-order walk with a stop signal: returns false when a callback said stop.
bool walk(CpuContext& ctx, u32 t, u32 subtree, u32 fn, u32 user) {
    std::vector<u32> nodes;
    tree_post_order(subtree, LINKS_V20, nodes);
    for (u32 n : nodes)
        if (gcall_addr(ctx, fn, rd32(n), n + VALUE, user) == 0) return false;
    (void)t;
    return true;
}

void free_all_nodes(CpuContext& ctx, u32 t, u32 subtree) {
    std::vector<u32> nodes;
    tree_post_order(subtree, LINKS_V20, nodes);
    for (u32 n : nodes) {
        free_name(ctx, n);
        tree_release(ctx, t, n);
    }
}
}  // namespace

// ---- Tree entries for 32-byte nodes ---------------------------------------------------------
GUEST_COPIES(keyed_tree_find_v20, 0x08BA6A20, 0x08BC6DDC) {
    const u32 node = tree_find(ctx.a0(), ctx.a1(), LINKS_V20, (ctx.a2() & 0xFF) != 0);
    ctx.v0() = node == 0 ? 0u : node + VALUE;
}

GUEST_FUNCTION(keyed_tree_remove_v20, 0x08BA6550) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LINKS_V20); }

// a0 tree (unused), a1 subtree, a2 function(key, value address), post-order.
GUEST_FUNCTION(keyed_tree_for_each_v20, 0x08BA699C) {
    const u32 fn = ctx.a2();
    std::vector<u32> nodes;
    tree_post_order(ctx.a1(), LINKS_V20, nodes);
    for (u32 n : nodes) gcall_addr(ctx, fn, rd32(n), n + VALUE);
}

// a0 tree, a1 subtree: each node's name copy is freed before the node goes back.
GUEST_FUNCTION(keyed_tree_free_nodes_v20, 0x08BA6638) { free_all_nodes(ctx, ctx.a0(), ctx.a1()); }

// a0 tree: carries out the removals that waited during a walk.
GUEST_FUNCTION(keyed_tree_purge_v20, 0x08BA687C) {
    keyed_tree_apply_deferred(ctx, ctx.a0(), LINKS_V20, [](CpuContext& c, u32 node) { free_name(c, node); });
}

// a0 tree, a1 subtree, a2 function, a3 user word -> v0 0 when a callback asked to stop.
GUEST_FUNCTION(keyed_tree_walk_step_v20, 0x08BA67D4) {
    ctx.v0() = walk(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()) ? 1u : 0u;
}

// Walks tree a0 (and, when a3's low byte is set, its parents) calling a1 with user word a2.
GUEST_FUNCTION(keyed_tree_walk_v20, 0x08BA6718) {
    const u32 fn = ctx.a1(), user = ctx.a2();
    const bool follow = (ctx.a3() & 0xFF) != 0;
    LoopBound bound("tree walk over parents", 1u << 16);
    for (u32 t = ctx.a0(); t != 0; t = get(t, ktree::parent)) {
        bound.step();
        // A walk inside another walk of the same tree (a release looking its slot up from a
        // flush callback) leaves the tree busy and the waiting removals to the outer walk, so
        // no node is freed while the outer walk still holds it.
        const u8 outer = get(t, ktree::busy_flag);
        set(t, ktree::busy_flag, 1);
        const bool go_on = walk(ctx, t, get(t, ktree::root), fn, user);
        if (outer == 0) gcall<entry::keyed_tree_purge_v20>(ctx, t);
        set(t, ktree::busy_flag, outer);
        if (!follow || !go_on) break;
    }
}

// ---- Walk callbacks ------------------------------------------------------------------------
// a0 key, a1 value address: hands the entry's name record and slot to the render backend.
GUEST_FUNCTION(idmap_flush_entry, 0x08855414) {
    const u32 value = ctx.a1();
    gcall<entry::render_slot_flush_hook>(ctx, value + 8, rd32(value));
}

// Walk callback: a1 points at an entry's value, a2 at the wanted slot; a match is kept in the
// search result and ends the walk.
GUEST_FUNCTION(idmap_slot_match, 0x0885576C) {
    const u32 value = ctx.a1();
    if (rd32(value) == rd32(ctx.a2())) {
        entry::idmap_search_result.set(value);
        ctx.v0() = 0;
    } else {
        ctx.v0() = 1;
    }
}

// ---- The map -------------------------------------------------------------------------------
// a0 stem hash -> v0 slot or -1.
GUEST_FUNCTION(idmap_lookup_banked, 0x0885558C) { ctx.v0() = (u32)lookup_banked(ctx.a0()); }

// a0 slot -> v0 value address of its entry, or 0.
GUEST_FUNCTION(idmap_find_by_slot, 0x0885569C) {
    const u32 slot = ctx.a0();
    Locked lock(ctx);
    entry::idmap_search_result.set(0);
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), slot);
    if (const u32 t = tree()) gcall<entry::keyed_tree_walk_v20>(ctx, t, entry::idmap_slot_match, frame.base(), 0u);
    ctx.v0() = entry::idmap_search_result.get();
}

// a0 slot -> v0 the entry's name record (address, length, size), or 0.
GUEST_FUNCTION(idmap_name_by_slot, 0x088552B8) {
    const u32 value = gcall<entry::idmap_find_by_slot>(ctx, ctx.a0());
    ctx.v0() = value == 0 ? 0u : value + 8;
}

GUEST_FUNCTION(idmap_flush_dirty, 0x088552E0) {
    Locked lock(ctx);
    if (entry::idmap_dirty.get() == 0) return;
    entry::idmap_dirty.set(0);
    const u32 t = tree();
    if (t == 0) return;
    set(t, ktree::busy_flag, 1);
    if (const u32 root = get(t, ktree::root)) {
        gcall<entry::keyed_tree_for_each_v20>(ctx, t, rd32(root + LINKS_V20), entry::idmap_flush_entry);
        gcall<entry::keyed_tree_for_each_v20>(ctx, t, rd32(root + LINKS_V20 + 4), entry::idmap_flush_entry);
        gcall<entry::idmap_flush_entry>(ctx, rd32(root), root + VALUE);
    }
    gcall<entry::keyed_tree_purge_v20>(ctx, t);
    set(t, ktree::busy_flag, 0);
}

// a0 bank: a different bank is made current after the changed entries are flushed.
GUEST_FUNCTION(idmap_select_bank, 0x088554F8) {
    const i32 bank = (i32)ctx.a0();
    if (bank == entry::idmap_current_bank.get()) return;
    gcall<entry::idmap_flush_dirty>(ctx);
    entry::idmap_current_bank.set(bank);
}

// a0 name, a1 bank, a2 address of a was-missing byte or 0 -> v0 slot or -1.
GUEST_FUNCTION(idmap_acquire_by_name, 0x08854F88) {
    const u32 name = ctx.a0(), bank = ctx.a1(), missing = ctx.a2();
    ctx.v0() = (u32)-1;
    if (name == 0 || rd8(name) == 0) return;
    Locked lock(ctx);
    const i32 previous = entry::idmap_current_bank.get();
    gcall<entry::idmap_select_bank>(ctx, bank);
    const u32 stem = gcall<entry::hash_path_stem>(ctx, name);
    i32 result = lookup_banked(stem);
    if (missing != 0) wr8(missing, result == -1 ? 1 : 0);
    const u32 t = tree();
    if (result == -1 && t != 0 && entry::idmap_entry_count.get() < SLOTS && !tree_busy(t)) {
        const u32 key = stem + (bank << BANK_SHIFT);
        if (const u32 node = tree_add(ctx, t, key, idnode::size, LINKS_V20)) {
            const i32 slot = index_pool_take(entry::idmap_pool.get());
            set(node, idnode::slot, slot);
            set(node, idnode::key_copy, key);
            const u32 len = gcall<entry::libc_strlen>(ctx, name);
            const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
            gcall<entry::libc_strcpy>(ctx, copy, name);
            set(node, idnode::name, copy);
            set(node, idnode::name_len, len);
            set(node, idnode::name_size, len + 1);
            entry::idmap_entry_count.set(entry::idmap_entry_count.get() + 1);
            entry::idmap_dirty.set(1);
            // The slot tables have 500 rows; a slot outside them (an exhausted pool) is not
            // written there.
            if (slot >= 0 && slot < SLOTS) {
                wr32(owner_bank_at((u32)slot), 0);
                wr32(attributes_at((u32)slot), 0);
            }
            entry::idmap_last_slot.set(slot);
            result = slot;
        }
    }
    gcall<entry::idmap_select_bank>(ctx, (u32)previous);
    ctx.v0() = (u32)result;
}

// a0 slot: frees the entry holding the slot and gives the slot back.
GUEST_FUNCTION(idmap_release, 0x088548A8) {
    const u32 slot = ctx.a0();
    Locked lock(ctx);
    const u32 t = tree();
    if (t == 0) return;
    const u32 value = gcall<entry::idmap_find_by_slot>(ctx, slot);
    if (value == 0) return;
    gcall<entry::render_slot_release>(ctx, slot);
    if (slot < (u32)SLOTS) wr32(owner_bank_at(slot), (u32)-1);
    const u32 key = get(value, idvalue::key);
    if (tree_busy(t)) {
        tree_defer(ctx, t, key, LINKS_V20);
    } else if (const u32 node = tree_unlink(t, key, LINKS_V20)) {
        free_name(ctx, node);
        tree_release(ctx, t, node);
    }
    gcall_virtual(ctx, entry::idmap_pool.get(), 0x8_vb, slot);
    if ((u32)entry::idmap_last_slot.get() == slot) entry::idmap_last_slot.set(-1);
    entry::idmap_entry_count.set(entry::idmap_entry_count.get() - 1);
}

// a0 bank: releases every slot the bank owns and drops the local table.
GUEST_FUNCTION(idmap_release_bank, 0x08854AB8) {
    const i32 bank = (i32)ctx.a0();
    Locked lock(ctx);
    for (u32 slot = 0; slot < (u32)SLOTS; ++slot)
        if ((i32)rd32(owner_bank_at(slot)) == bank) gcall<entry::idmap_release>(ctx, slot);
    free_local_table(ctx);
    gcall<entry::render_slots_bank_released>(ctx);
}

GUEST_FUNCTION(idmap_release_all, 0x08855438) {
    Locked lock(ctx);
    for (u32 slot = 0; slot < (u32)SLOTS; ++slot) gcall<entry::idmap_release>(ctx, slot);
}

// a0 path, a1 bank -> v0 the loader's result; the file is loaded with the bank current.
GUEST_FUNCTION(idmap_load, 0x08855538) {
    const u32 path = ctx.a0(), bank = ctx.a1();
    const i32 previous = entry::idmap_current_bank.get();
    gcall<entry::idmap_select_bank>(ctx, bank);
    const u32 result = gcall<entry::resource_file_load>(ctx, path, 0u);
    gcall<entry::idmap_select_bank>(ctx, (u32)previous);
    ctx.v0() = result;
}

// a0 number of local entries (a count from a level file's "TEXT" chunk). A count that is
// negative or larger than the number of slots leaves no table.
GUEST_FUNCTION(idmap_local_table_alloc, 0x08854D50) {
    const i32 n = (i32)ctx.a0();
    Locked lock(ctx);
    free_local_table(ctx);
    if (n < 0 || n > IDMAP_LOCAL_MAX) return;
    entry::idmap_local_table.set(gcall<entry::cxx_operator_new_array>(ctx, (u32)n * 4u));
    entry::idmap_local_count.set(n);
}

// a0 name, a1 local index, a2 lookup only (u8) -> v0 slot or -1.
GUEST_FUNCTION(idmap_local_set_by_name, 0x08854E70) {
    const u32 name = ctx.a0(), index = ctx.a1();
    const bool lookup_only = (ctx.a2() & 0xFF) != 0;
    Locked lock(ctx);
    i32 slot;
    if (lookup_only)
        slot = lookup_banked(gcall<entry::hash_path_stem>(ctx, name));
    else
        slot = (i32)gcall<entry::idmap_acquire_by_name>(ctx, name, (u32)entry::idmap_current_bank.get(), 0u);
    // The index comes from a file: only an index inside the table is written.
    if ((i32)index >= 0 && (i32)index < entry::idmap_local_count.get() && entry::idmap_local_table.get() != 0)
        wr32(entry::idmap_local_table.get() + 4 * index, (u32)slot);
    ctx.v0() = (u32)slot;
}

// a0 local index -> v0 slot, or 0 outside the table.
GUEST_FUNCTION(idmap_local_get, 0x08854E30) {
    const i32 i = (i32)ctx.a0();
    const u32 t = entry::idmap_local_table.get();
    ctx.v0() = i >= 0 && i < entry::idmap_local_count.get() && t != 0 ? rd32(t + 4u * (u32)i) : 0u;
}

GUEST_FUNCTION(idmap_last_acquired, 0x08854E64) { ctx.v0() = (u32)entry::idmap_last_slot.get(); }

GUEST_FUNCTION(idmap_init, 0x08854790) {
    entry::idmap_entry_count.set(0);
    const u32 t = gcall<entry::cxx_operator_new>(ctx, ktree::size);
    for (u32 off = 0; off < ktree::size; off += 4) wr32(t + off, 0);
    entry::idmap_tree.set(t);
    entry::idmap_pool.set(index_pool_create(ctx, SLOTS));
    entry::idmap_current_bank.set(3);
    entry::idmap_local_table.set(0);
    entry::idmap_local_count.set(0);
    for (u32 slot = 0; slot < (u32)SLOTS; ++slot) {
        wr32(owner_bank_at(slot), (u32)-1);
        wr32(attributes_at(slot), 0);
    }
    gcall<entry::render_slots_clear>(ctx);
    gcall<entry::platform_empty_a>(ctx);
}

GUEST_FUNCTION(idmap_shutdown, 0x08854BD4) {
    gcall<entry::idmap_release_all>(ctx);
    entry::idmap_entry_count.set(0);
    if (const u32 t = tree()) {
        free_all_nodes(ctx, t, get(t, ktree::root));
        set(t, ktree::root, 0u);
        if (const u32 arr = get(t, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
        set(t, ktree::deferred_count, 0);
        gcall<entry::cxx_operator_delete>(ctx, t);
        entry::idmap_tree.set(0);
    }
    if (const u32 pool = entry::idmap_pool.get()) gcall_virtual(ctx, pool, 0x4_vb);
    entry::idmap_pool.set(0);
    free_local_table(ctx);
    gcall<entry::render_slots_shutdown>(ctx);
}

GUEST_STATIC_INIT(idmap_statics, 0x08855794, 0x08855844, 0x08855864) {
    if (construct) {
        const u32 id = gsyscall<sys::sceKernelCreateSema>(ctx, entry::idmap_sema_name, 0u, 1u, 1u, 0u);
        set(mutex, rmutex::sema, id);
        set(mutex, rmutex::count, 0);
        set(mutex, rmutex::owner, (i32)gcall<entry::thread_id_none>(ctx));
    } else {
        gsyscall<sys::sceKernelDeleteSema>(ctx, get(mutex, rmutex::sema));
    }
}
