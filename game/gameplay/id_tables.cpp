// The gameplay classes' own instances of the object containers: finds and a walk step over id
// hash tables whose objects carry their id in a virtual base, the purge of marked nodes, the
// keyed lists whose key sits in the object's id-carrying virtual base, and the classes' small
// do-nothing methods.
#include "game/toolkit/toolkit.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/objects/objects.h"

namespace {
// The objects of these tables find their id through the table word 12 bytes before the table's
// address point.
constexpr Flavour TABLE_ROOT = Flavour::shared;
// The keyed lists' objects find their key through the word 16 bytes back.
constexpr Flavour LIST_ROOT = Flavour::id_vbase;

bool flag_byte(u32 v) { return (v & 0xFFu) != 0; }

void find_by_id(CpuContext& ctx) { ctx.v0() = gameplay_id_table_find(ctx.a0(), ctx.a1(), flag_byte(ctx.a2())); }
}  // namespace

u32 gameplay_id_table_find(u32 table, u32 id, bool skip_removing) { return id_table_find(table, id, skip_removing, TABLE_ROOT); }

// a0 table, a1 id, a2 skip-removing byte; v0 the object (not its base), or 0 (always for 999).
GUEST_FUNCTION(id_table_find_d, 0x08BCF454) { find_by_id(ctx); }
// The same find, used with the table of placed objects.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_find_placed) { find_by_id(ctx); }

// a0 iterator {table, bucket, node}, a1 skip-removing byte: moves to the next live node; node 0
// and bucket = size once the walk is over.
GUEST_FUNCTION(id_table_iter_next_d, 0x08BCF2BC) {
    const u32 at = ctx.a0();
    IdIter it{get(at, iditer::table), get(at, iditer::bucket), get(at, iditer::node)};
    id_table_iter_step(it, flag_byte(ctx.a1()), TABLE_ROOT);
    set(at, iditer::bucket, it.bucket);
    set(at, iditer::node, it.node);
}

// a0 table: unlinks and frees every node marked deleted, whatever the walk counter says.
GUEST_FUNCTION(id_table_purge_deleted_anon3_gp, 0x08BCEBFC) { id_table_purge_deleted(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_purge_deleted_anon4_gp) { id_table_purge_deleted(ctx, ctx.a0()); }

// a0 lists: sorts the pending entries into their key groups under the object lists' lock.
GUEST_FUNCTION(keyed_lists_merge_pending_2, 0x08BCEE88) { keyed_lists_merge_pending(ctx, ctx.a0(), LIST_ROOT); }
// The purge and the iterator step of these lists are the shared copies in game/objects.

// Slots of the gameplay classes that answer 0, and slots that do nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(gameplay_method_zero) { ctx.v0() = 0; }
GUEST_FUNCTION_ENTRY_UNKNOWN(gameplay_method_empty) {}
