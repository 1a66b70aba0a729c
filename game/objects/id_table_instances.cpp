// Instances of the id table operations that sit among the behaviour nodes' inline code:
// finds and iterator advances, each compiled for one element type. They differ only in
// where the element keeps its id and state bits (the object itself, or the virtual base its class
// table names 16 bytes back) and in whether the caller's skip byte is honoured.
#include "game/objects/objects.h"

namespace {
bool byte_arg(u32 v) { return (v & 0xFFu) != 0; }
// a0 table, a1 id, a2 skip byte; v0 = the element (not its base), or 0. Id 999 finds nothing.
void find(CpuContext& ctx, Flavour f) { ctx.v0() = id_table_find(ctx.a0(), ctx.a1(), byte_arg(ctx.a2()), f); }
// a0 iterator {table, bucket, node}, a1 skip byte; the caller reads the node, 0 at the end.
void advance(CpuContext& ctx, Flavour f) { id_table_iter_advance(ctx.a0(), byte_arg(ctx.a1()), f); }
}  // namespace

// The advance over the tables embedded in logic records (percepts and the like): it stops at every
// node not marked deleted and never looks at the element, so its skip byte has no effect.
GUEST_FUNCTION(percept_table_iter_next, 0x08BCC718) { id_table_iter_advance(ctx.a0(), false, Flavour::game); }
// a0 one of those tables: the nodes marked during walks are unlinked and released.
GUEST_FUNCTION(percept_table_purge, 0x08BCC794) { id_table_purge_deleted(ctx, ctx.a0()); }

// Iterator advances over elements that keep their id in the virtual base.
GUEST_FUNCTION(id_table_iter_next_c61c, 0x08BCC600) { advance(ctx, Flavour::id_vbase); }
GUEST_FUNCTION(id_table_iter_next_c424, 0x08BCCD78) { advance(ctx, Flavour::id_vbase); }
GUEST_FUNCTION(id_table_iter_next_b358, 0x08BCCE20) { advance(ctx, Flavour::id_vbase); }

// Finds on tables whose elements carry their id themselves.
GUEST_FUNCTION(id_table_find_anon1, 0x08BCC8A4) { find(ctx, Flavour::game); }
GUEST_FUNCTION(id_table_find_f, 0x08BCC9FC) { find(ctx, Flavour::game); }
GUEST_FUNCTION(id_table_find_d8dc, 0x08BCCBC8) { find(ctx, Flavour::game); }
// Finds on tables whose elements carry it in the virtual base.
GUEST_FUNCTION(id_table_find_u, 0x08BCCA84) { find(ctx, Flavour::id_vbase); }
GUEST_FUNCTION(id_table_find_n, 0x08BCCC50) { find(ctx, Flavour::id_vbase); }
GUEST_FUNCTION(id_table_find_o, 0x08BCCCE4) { find(ctx, Flavour::id_vbase); }
