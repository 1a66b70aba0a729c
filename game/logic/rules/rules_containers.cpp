// The rules and behaviour classes' own instances of the container templates: finds, walk steps
// and purges over the id hash tables of their element types, and the keyed object lists of one
// game-type manager. Each element type keeps its id either on the object itself or on the
// virtual base named 16 bytes before the object's table; the copies differ only in that.
#include "game/logic/core/sensors.h"
#include "game/logic/rules/kind_a.h"

namespace {
constexpr Flavour DIRECT = Flavour::game;
constexpr Flavour VBASE = Flavour::id_vbase;

bool flag_byte(u32 v) { return (v & 0xFFu) != 0; }

// a0 table, a1 id, a2 skip byte: v0 (and v1) = the object, or 0.
void find(CpuContext& ctx, Flavour f) {
    const u32 obj = id_table_find(ctx.a0(), ctx.a1(), flag_byte(ctx.a2()), f);
    ctx.v0() = obj;
    ctx.v1() = obj;
}

// a0 iterator {table, bucket, node}, a1 skip byte: advanced in place.
void iter_next(CpuContext& ctx, Flavour f) {
    const u32 at = ctx.a0();
    IdIter it{get(at, idtab_iter::table), get(at, idtab_iter::bucket), get(at, idtab_iter::entry)};
    id_table_iter_step(it, flag_byte(ctx.a1()), f);
    set(at, idtab_iter::bucket, it.bucket);
    set(at, idtab_iter::entry, it.node);
}

// The keyed lists' objects carry their key on themselves.
constexpr Flavour LIST_ROOT = DIRECT;
}  // namespace

// ---- Finds: a0 table, a1 id, a2 skip byte (objects being removed are passed over) -------------
GUEST_FUNCTION(id_table_find_table_x, 0x08BCBE24) { find(ctx, DIRECT); }
GUEST_FUNCTION(id_table_find_table_r, 0x08BCC05C) { find(ctx, VBASE); }
GUEST_FUNCTION(id_table_find_table_t, 0x08BCC118) { find(ctx, VBASE); }
GUEST_FUNCTION(id_table_find_e, 0x08BCC1BC) { find(ctx, DIRECT); }
GUEST_FUNCTION(id_table_find_h, 0x08BCC3D4) { find(ctx, DIRECT); }
GUEST_FUNCTION(id_table_find_p, 0x08BCC4BC) { find(ctx, VBASE); }

// ---- Walk steps: a0 iterator, a1 skip byte --------------------------------------------------
GUEST_FUNCTION(id_table_iter_next_q, 0x08BCABA4) { iter_next(ctx, VBASE); }
GUEST_FUNCTION(id_table_iter_next_v, 0x08BCAC4C) { iter_next(ctx, DIRECT); }
GUEST_FUNCTION(id_table_iter_next_e, 0x08BCAE60) { iter_next(ctx, DIRECT); }
GUEST_FUNCTION(id_table_iter_next_anon2, 0x08BCB24C) { iter_next(ctx, VBASE); }
GUEST_FUNCTION(id_table_iter_next_table_h, 0x08BCB2F4) { iter_next(ctx, DIRECT); }
GUEST_FUNCTION(id_table_iter_next_y, 0x08BCB390) { iter_next(ctx, DIRECT); }
GUEST_FUNCTION(id_table_iter_next_t, 0x08BCB7A4) { iter_next(ctx, VBASE); }
// The walk a game-type manager keeps inside itself (it sets the table).
GUEST_FUNCTION(id_table_iter_next_manager, 0x08BCB84C) { iter_next(ctx, VBASE); }
GUEST_FUNCTION(id_table_iter_next_r, 0x08BCB8F4) { iter_next(ctx, VBASE); }
GUEST_FUNCTION(id_table_iter_next_z, 0x08BCBAD0) { iter_next(ctx, DIRECT); }
GUEST_FUNCTION(id_table_iter_next_table_da2ec, 0x08BCBB6C) { iter_next(ctx, DIRECT); }
GUEST_FUNCTION(id_table_iter_next_anon9, 0x08BCBC08) { iter_next(ctx, DIRECT); }
GUEST_FUNCTION(id_table_iter_next_x, 0x08BCBEAC) { iter_next(ctx, DIRECT); }

// ---- Purges: a0 table; every node marked while walks ran is unlinked and freed --------------
GUEST_FUNCTION(id_table_purge_deleted_e, 0x08BCAEFC) { id_table_purge_deleted(ctx, ctx.a0()); }
GUEST_FUNCTION(id_table_purge_deleted_q, 0x08BCB160) { id_table_purge_deleted(ctx, ctx.a0()); }
GUEST_FUNCTION(id_table_purge_deleted_y, 0x08BCB99C) { id_table_purge_deleted(ctx, ctx.a0()); }
GUEST_FUNCTION(id_table_purge_deleted_x, 0x08BCBF48) { id_table_purge_deleted(ctx, ctx.a0()); }

// ---- Keyed object lists of a game-type manager ---------------------------------------------
// a0 lists: the pending entries sorted into their key groups, under the object lists' lock.
GUEST_FUNCTION(keyed_lists_merge_pending_3, 0x08BCB42C) { keyed_lists_merge_pending(ctx, ctx.a0(), LIST_ROOT); }
// Their purge and iterator step are the shared copies in game/objects.
