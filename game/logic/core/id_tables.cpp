// The logic code's copies of the id table operations for objects whose id and state bits live
// in the virtual base named by the table word 16 bytes before the object's table: two iterator
// advances, a purge of the nodes marked while walks ran, and two finds. The tables they serve
// here are the member table, the vehicle table and the objective table; gameplay code hands
// them tables of its own classes too.
//
// Each routine has continuation labels inside it; what the registers hold at them is not
// known, so entering there is fatal.
#include "game/logic/core/sensors.h"

namespace {
// a0 iterator {table, bucket index, node}, a1 byte: pass over removed objects too.
void iter_next(CpuContext& ctx) {
    const u32 at = ctx.a0();
    IdIter it{get(at, idtab_iter::table), get(at, idtab_iter::bucket), get(at, idtab_iter::entry)};
    id_table_iter_step(it, (ctx.a1() & 0xFFu) != 0, Flavour::id_vbase);
    set(at, idtab_iter::bucket, it.bucket);
    set(at, idtab_iter::entry, it.node);
}

// a0 table, a1 id, a2 byte: pass over removed objects too; v0 = the match, else 0.
void find(CpuContext& ctx) { ctx.v0() = id_table_find(ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, Flavour::id_vbase); }
}  // namespace

// a0 iterator, a1 skip byte: on to the next unmarked node (and live object, with the byte set);
// node 0 at the end.
GUEST_REGION(id_table_iter_next_j, 0x08BCA840, 0x08BCA860) {
    using L = id_table_iter_next_j_label;
    switch (const L at = GUEST_LABEL(id_table_iter_next_j)) {
    case L::at_08BCA840:
        iter_next(ctx);
        break;
    case L::at_08BCA860:
        label_fatal(ctx, at);
    }
}

// The same advance, used on the vehicle table.
GUEST_REGION(id_table_iter_next_n, 0x08BCAAFC, 0x08BCAB1C) {
    using L = id_table_iter_next_n_label;
    switch (const L at = GUEST_LABEL(id_table_iter_next_n)) {
    case L::at_08BCAAFC:
        iter_next(ctx);
        break;
    case L::at_08BCAB1C:
        label_fatal(ctx, at);
    }
}

// a0 table: every node marked while a walk ran is unlinked and freed through the table's hook.
GUEST_REGION(id_table_purge_deleted_anon1, 0x08BCA8E8, 0x08BCA948, 0x08BCA968, 0x08BCA970) {
    using L = id_table_purge_deleted_anon1_label;
    switch (const L at = GUEST_LABEL(id_table_purge_deleted_anon1)) {
    case L::at_08BCA8E8:
        id_table_purge_deleted(ctx, ctx.a0());
        break;
    case L::at_08BCA948:
    case L::at_08BCA968:
    case L::at_08BCA970:
        label_fatal(ctx, at);
    }
}

// a0 table, a1 id, a2 skip byte; v0 = the first unmarked node's object with that id (a live one
// with the byte set), or 0; id 999 reads nothing.
GUEST_REGION(id_table_find_j, 0x08BCA9D4, 0x08BCAA40) {
    using L = id_table_find_j_label;
    switch (const L at = GUEST_LABEL(id_table_find_j)) {
    case L::at_08BCA9D4:
        find(ctx);
        break;
    case L::at_08BCAA40:
        label_fatal(ctx, at);
    }
}

// The same find, used on the objective table.
GUEST_REGION(id_table_find_q, 0x08BCAA68, 0x08BCAAD4) {
    using L = id_table_find_q_label;
    switch (const L at = GUEST_LABEL(id_table_find_q)) {
    case L::at_08BCAA68:
        find(ctx);
        break;
    case L::at_08BCAAD4:
        label_fatal(ctx, at);
    }
}
