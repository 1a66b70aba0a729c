// The container copies the sector module and its neighbouring files call: the keyed trees of
// three-float positions and of seven-word records, the pooled event queue's pop, and the
// sector table's find by the record's first word. Each runs the shared tree and table bodies
// over its own node layout. The one-word tree copies and the list copies of these files sit
// with the routines they repeat (game/text/text_trees.cpp, game/math/dlist.cpp).
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/engine/keyed_tree.h"
#include "game/sectors/containers.h"
#include "game/sectors/entries.h"
#include "game/events/events.h"
#include "game/math/dlist.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 VEC3 = 12;   // three floats
constexpr u32 WORDS7 = 28;  // a seven-word record

bool flag_byte(u32 v) { return (v & 0xFFu) != 0; }

// The queue's element: the link word (previous element while queued, the free list's link once
// released), then the next element.
namespace qnode {
constexpr Field<u32, 0> link;
constexpr Field<u32, 4> next;
}  // namespace qnode
}  // namespace

u32 key0_table_find(u32 table, u32 id) { return id_table_find_keyed(table, id, "keyed record table bucket"); }

bool key0_table_insert(CpuContext& ctx, u32 table, u32 rec) {
    const u32 id = rd32(rec);
    if (key0_table_find(table, id) != 0) return false;
    return id_table_push(ctx, table, rec, id);
}

bool key0_table_remove(CpuContext& ctx, u32 table, u32 rec) {
    if (rec == 0 || get(table, idtab::size) == 0) return false;
    LoopBound bound("keyed record table bucket", 0x400000u);
    u32 link = key0_bucket(table, rd32(rec));
    for (u32 n = rd32(link); n != 0; link = idnode::next.at(n), n = rd32(link)) {
        bound.step();
        if (get(n, idnode::item) != rec) continue;
        if (get(table, idtab::walks) != 0) {
            set(n, idnode::deleted, u8{1});
            return true;
        }
        wr32(link, get(n, idnode::next));
        if (const u32 release = get(table, idtab::release)) gcall_addr(ctx, release, n);
        else gcall<entry::cxx_operator_delete>(ctx, n);
        set(table, idtab::count, get(table, idtab::count) - 1);
        return true;
    }
    return false;
}

// a0 tree, a1 key, a2 address of the existed byte (or 0), a3 fallback byte: v0 the value under
// the key (here, in the parent chain, or a fresh zeroed one), 0 while the tree is held or when no
// node could be had. The byte is 1 for a key found here, 0 for a new node, untouched otherwise.
GUEST_FUNCTION(id_tree_insert_vec3, 0x08BF9980) {
    const u32 tree = ctx.a0(), key = ctx.a1(), existed = ctx.a2();
    ctx.v0() = 0;
    if (tree_busy(tree)) return;
    if (const u32 here = ktree_find_value(tree, key, VEC3, false)) {
        if (existed != 0) wr8(existed, 1);
        ctx.v0() = here;
        return;
    }
    const u32 parent = get(tree, ktree::parent);
    if (flag_byte(ctx.a3()) && parent != 0) {
        if (const u32 found = gcall<entry::id_tree_find_vec3>(ctx, parent, key, 1u)) {
            ctx.v0() = found;
            return;
        }
    }
    const u32 value = ktree_insert_value(ctx, tree, key, VEC3);
    if (value == 0) return;
    if (existed != 0) wr8(existed, 0);
    ctx.v0() = value;
}

// a0 tree, a1 key, a2 fallback byte: v0 the value or 0.
GUEST_FUNCTION(id_tree_find_vec3, 0x08BF9B48) { ctx.v0() = ktree_find_value(ctx.a0(), ctx.a1(), VEC3, flag_byte(ctx.a2())); }
GUEST_FUNCTION(id_tree_find_def, 0x08BF9D5C) { ctx.v0() = ktree_find_value(ctx.a0(), ctx.a1(), WORDS7, flag_byte(ctx.a2())); }

// a0 tree, a1 subtree root: every node of the subtree goes back, children first.
GUEST_FUNCTION(id_tree_free_vec3, 0x08BF9ABC) { ktree_clear_subtree(ctx, ctx.a0(), ctx.a1(), VEC3, nullptr); }
GUEST_FUNCTION(id_tree_free_def, 0x08BF9BC0) { ktree_clear_subtree(ctx, ctx.a0(), ctx.a1(), WORDS7, nullptr); }

// a0 queue: its front element goes back to the free list; both counts drop by one. An empty
// queue is left alone.
GUEST_FUNCTION(pool_queue_pop_front, 0x08BF9CD8) {
    const u32 q = ctx.a0();
    const u32 front = get(q, pqueue::front);
    if (front == 0) return;
    const u32 next = get(front, qnode::next);
    if (front == get(q, pqueue::back)) {
        set(q, pqueue::front, 0u);
        set(q, pqueue::back, 0u);
    } else {
        set(q, pqueue::front, next);
        set(next, qnode::link, 0u);
    }
    set(front, qnode::link, get(q, pqueue::free_head));
    set(q, pqueue::free_head, front);
    set(q, pqueue::queued, get(q, pqueue::queued) - 1);
    set(q, pqueue::in_use, get(q, pqueue::in_use) - 1);
}

// a0 table, a1 id (a2 is passed as 1 and not read): v0 the live record whose first word is the
// id, or 0; 999 is never found.
GUEST_FUNCTION(id_table_find_key0, 0x08BF9DD4) { ctx.v0() = key0_table_find(ctx.a0(), ctx.a1()); }

// ---- The sector timers' destructors ------------------------------------------------------------
// The base class releases nothing: the complete destructor of the base and of every subclass
// only puts the base's class table back, and the deleting one then frees the timer.
namespace {
void timer_destruct(u32 timer) { wr32(timer, entry::sector_timer_vtable); }
}  // namespace

// a0 timer.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timer_destruct) { timer_destruct(ctx.a0()); }

GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timer_delete) {
    timer_destruct(ctx.a0());
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}

GUEST_TABLE_SLOT(sector_timer_vtable, 0x00, sector_timer_destruct)
GUEST_TABLE_SLOT(sector_timer_vtable, 0x04, sector_timer_delete)
GUEST_TABLE_SLOT(sector_timer_vtable, 0x08, sector_timer_fire_event)
GUEST_TABLE_SLOT(sector_timer_vtable, 0x0C, sector_timer_on_activate)
GUEST_TABLE_SLOT(sector_timer_vtable, 0x10, sector_timer_on_deactivate)
GUEST_TABLE_SLOT(sector_timer_vtable, 0x14, sector_timer_write)
GUEST_TABLE_SLOT(sector_timer_vtable, 0x18, sector_timer_read)

void dlist_delete_values(CpuContext& ctx, u32 list) {
    u32 n = get(list, dlist::head);
    for (u32 i = 0; n != 0 && i < DLIST_WALK_LIMIT; ++i, n = get(n, dlist_node::next))
        gcall<entry::cxx_operator_delete>(ctx, get(n, dlist_node::value));
    dlist_free_all(ctx, list);
}

void late_list_file_statics(CpuContext& ctx, bool construct, u32 list, u32 colours, float k) {
    if (!construct) return dlist_free_all(ctx, list);
    colour_put(colours, k, 80.0f, 108.0f, 179.0f, 255.0f);
    colour_put(colours + 16, k, 179.0f, 47.0f, 47.0f, 255.0f);
    colour_put(colours + 32, k, 255.0f, 255.0f, 255.0f, 255.0f);
    dlist_init(list, 0u, 0u);
}
