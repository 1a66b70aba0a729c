// The id-table members of the player-record files: find, add, remove, init and the walk's step
// over the automatic player records' table W, the session player table E and the table of every
// player record base. Each is one of the landed table operations (game/objects) with the place
// its objects keep their id:
//   - direct: the object itself (Flavour::game);
//   - main base: the virtual base named by the class-table word 16 bytes back (Flavour::id_vbase).
//
// Nothing says what the registers hold at the copies' inner labels: entering at one is fatal.
#include "game/toolkit/toolkit.h"
#include "game/logic/rules/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"

namespace {
constexpr Flavour DIRECT = Flavour::game;
constexpr Flavour MAIN_BASE = Flavour::id_vbase;

bool flag_byte(u32 v) { return (v & 0xFFu) != 0; }

// a0 table, a1 id, a2 skip byte; v0 the object, or 0.
void find(CpuContext& ctx, Flavour f) { ctx.v0() = id_table_find(ctx.a0(), ctx.a1(), flag_byte(ctx.a2()), f); }
// a0 table, a1 object; v0 = 1 when it was in the table (only marked while a walk is on).
void remove(CpuContext& ctx) {
    const u32 table = ctx.a0(), obj = ctx.a1();
    ctx.v0() = obj != 0 && id_table_remove(ctx, table, obj, DIRECT) ? 1u : 0u;
}
// a0 table, a1 object: pushed unless the table's own find (skip byte 0) has its id already or it
// is being removed.
template <const GuestEntry& Find>
void add(CpuContext& ctx) {
    const u32 table = ctx.a0(), obj = ctx.a1();
    const u32 id = root_id(obj, DIRECT);
    if (gcall<Find>(ctx, table, id, 0u) != 0) return;
    if (root_removing(obj, DIRECT)) return;
    id_table_push(ctx, table, obj, id);
}
}  // namespace

// a0 table, a1 size exponent (low byte): the tables W, E and of every player record base.
GUEST_COPIES(id_table_init_records, 0x08BD3878, 0x08BD3D3C, 0x08BD42D4) { id_table_init(ctx, ctx.a0(), ctx.a1() & 0xFFu); }

// ---- Table W (the automatic player records) -------------------------------------------------------
GUEST_REGION(id_table_remove_w, 0x08BD3778, 0x08BD37D8, 0x08BD37F4, 0x08BD3808, 0x08BD3820, 0x08BD3844) {
    switch (const id_table_remove_w_label at = GUEST_LABEL(id_table_remove_w)) {
    case id_table_remove_w_label::at_08BD3778:
        break;
    case id_table_remove_w_label::at_08BD37D8:
    case id_table_remove_w_label::at_08BD37F4:
    case id_table_remove_w_label::at_08BD3808:
    case id_table_remove_w_label::at_08BD3820:
    case id_table_remove_w_label::at_08BD3844:
        label_fatal(ctx, at);
    }
    remove(ctx);
}

GUEST_REGION(id_table_find_direct_w, 0x08BD39A4, 0x08BD3A04) {
    switch (const id_table_find_direct_w_label at = GUEST_LABEL(id_table_find_direct_w)) {
    case id_table_find_direct_w_label::at_08BD39A4:
        break;
    case id_table_find_direct_w_label::at_08BD3A04:
        label_fatal(ctx, at);
    }
    find(ctx, DIRECT);
}

GUEST_REGION(id_table_add_direct_w, 0x08BD38E8, 0x08BD3950) {
    switch (const id_table_add_direct_w_label at = GUEST_LABEL(id_table_add_direct_w)) {
    case id_table_add_direct_w_label::at_08BD38E8:
        break;
    case id_table_add_direct_w_label::at_08BD3950:
        label_fatal(ctx, at);
    }
    add<entry::id_table_find_direct_w>(ctx);
}

// ---- Table E (the session player records) ---------------------------------------------------------
GUEST_REGION(id_table_remove_pe, 0x08BD3A2C, 0x08BD3A8C, 0x08BD3AA8, 0x08BD3ABC, 0x08BD3AD4) {
    switch (const id_table_remove_pe_label at = GUEST_LABEL(id_table_remove_pe)) {
    case id_table_remove_pe_label::at_08BD3A2C:
        break;
    case id_table_remove_pe_label::at_08BD3A8C:
    case id_table_remove_pe_label::at_08BD3AA8:
    case id_table_remove_pe_label::at_08BD3ABC:
    case id_table_remove_pe_label::at_08BD3AD4:
        label_fatal(ctx, at);
    }
    remove(ctx);
}

GUEST_REGION(id_table_add_direct_pe, 0x08BD3E24, 0x08BD3E8C) {
    switch (const id_table_add_direct_pe_label at = GUEST_LABEL(id_table_add_direct_pe)) {
    case id_table_add_direct_pe_label::at_08BD3E24:
        break;
    case id_table_add_direct_pe_label::at_08BD3E8C:
        label_fatal(ctx, at);
    }
    add<entry::id_table_find_e>(ctx);
}

GUEST_REGION(id_table_find_vbase_pe, 0x08BD3F88, 0x08BD3FF4) {
    switch (const id_table_find_vbase_pe_label at = GUEST_LABEL(id_table_find_vbase_pe)) {
    case id_table_find_vbase_pe_label::at_08BD3F88:
        break;
    case id_table_find_vbase_pe_label::at_08BD3FF4:
        label_fatal(ctx, at);
    }
    find(ctx, MAIN_BASE);
}

// a0 iterator {table, bucket, node}, a1 skip byte: the next unmarked node (with the skip byte, one
// whose object's main base is not being removed); node 0 once the buckets are used up.
GUEST_REGION(id_table_iter_next_vbase_pe, 0x08BD3EE0, 0x08BD3F00) {
    switch (const id_table_iter_next_vbase_pe_label at = GUEST_LABEL(id_table_iter_next_vbase_pe)) {
    case id_table_iter_next_vbase_pe_label::at_08BD3EE0:
        break;
    case id_table_iter_next_vbase_pe_label::at_08BD3F00:
        label_fatal(ctx, at);
    }
    id_table_iter_advance(ctx.a0(), flag_byte(ctx.a1()), MAIN_BASE);
}

// ---- The table of every player record base --------------------------------------------------------
GUEST_REGION(id_table_remove_r, 0x08BD4208, 0x08BD4268, 0x08BD4284, 0x08BD4298, 0x08BD42B0) {
    switch (const id_table_remove_r_label at = GUEST_LABEL(id_table_remove_r)) {
    case id_table_remove_r_label::at_08BD4208:
        break;
    case id_table_remove_r_label::at_08BD4268:
    case id_table_remove_r_label::at_08BD4284:
    case id_table_remove_r_label::at_08BD4298:
    case id_table_remove_r_label::at_08BD42B0:
        label_fatal(ctx, at);
    }
    remove(ctx);
}

// The same step, the object's own state bits read for the skip byte.
GUEST_REGION(id_table_iter_next_direct_r, 0x08BD4344, 0x08BD4364) {
    switch (const id_table_iter_next_direct_r_label at = GUEST_LABEL(id_table_iter_next_direct_r)) {
    case id_table_iter_next_direct_r_label::at_08BD4344:
        break;
    case id_table_iter_next_direct_r_label::at_08BD4364:
        label_fatal(ctx, at);
    }
    id_table_iter_advance(ctx.a0(), flag_byte(ctx.a1()), DIRECT);
}
