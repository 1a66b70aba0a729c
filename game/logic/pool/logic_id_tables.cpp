// The logic classes' own copies of the id table operations: finds on the direct table of the
// pool's neighbours and on two tables whose objects keep id and state bits in the virtual base
// named 16 bytes before their table, an iterator advance for objects that name it 12 bytes
// back (the player replicas), an advance and a purge for the flyer companions' table.
#include "game/logic/core/sensors.h"
#include "game/logic/pool/entries.h"

namespace {
void find(CpuContext& ctx, Flavour f) { ctx.v0() = id_table_find(ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, f); }

void iter_next(CpuContext& ctx, Flavour f) {
    const u32 at = ctx.a0();
    IdIter it{get(at, idtab_iter::table), get(at, idtab_iter::bucket), get(at, idtab_iter::entry)};
    id_table_iter_step(it, (ctx.a1() & 0xFFu) != 0, f);
    set(at, idtab_iter::bucket, it.bucket);
    set(at, idtab_iter::entry, it.node);
}
}  // namespace

// a0 table, a1 id, a2 skip byte; v0 = the first unmarked node's object whose own word +4 is the
// id (passing over objects being removed when the byte is set), or 0; 999 finds nothing.
GUEST_FUNCTION(id_table_find_w, 0x08BCDD68) { find(ctx, Flavour::game); }

// The same on objects that keep their id in their virtual base.
GUEST_FUNCTION(id_table_find_t_vb, 0x08BCDDF0) { find(ctx, Flavour::id_vbase); }

// A third copy of the virtual-base find.
GUEST_FUNCTION(id_table_find_l, 0x08BCE474) { find(ctx, Flavour::id_vbase); }

// a0 iterator {table, bucket, node}, a1 skip byte: on to the next unmarked node (and object not
// being removed, with the byte); node 0 at the end. Objects name their base 12 bytes back.
GUEST_REGION(id_table_iter_next_vbase12, 0x08BCE058, 0x08BCE078) {
    using L = id_table_iter_next_vbase12_label;
    switch (const L at = GUEST_LABEL(id_table_iter_next_vbase12)) {
    case L::at_08BCE058:
        iter_next(ctx, Flavour::shared);
        break;
    case L::at_08BCE078:  // inside the chain walk: what the registers hold there is not known
        label_fatal(ctx, at);
    }
}

// The same advance for objects that name their base 16 bytes back.
GUEST_FUNCTION(id_table_iter_next_k, 0x08BCE1C0) { iter_next(ctx, Flavour::id_vbase); }

// a0 table: the nodes marked while walks ran are unlinked and freed, the count lowered.
GUEST_FUNCTION(id_table_purge_deleted_k, 0x08BCE268) { id_table_purge_deleted(ctx, ctx.a0()); }
