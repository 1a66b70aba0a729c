// The id-table operations of the point class's and the type-0x8006 entity's and companion's
// files, each file with its own copy of init, insert, find and remove, and the removal the whole
// program calls for tables of virtual-base objects. All of them run the shared operations of
// game/objects (a removal while a walk is open only marks its node; the walk's owner purges).
//
// Labels: a removal's common return and a find's return are epilogues (v0 already holds the
// answer); the exit after marking a node answers 1; the free-hook call, the count decrement and
// an insert's point after the node allocation hold registers nothing describes, so entering
// there is fatal.
#include "game/sides/id_table_copies.h"
#include "game/sides/entries.h"
#include "game/toolkit/toolkit.h"

// a0 table, a1 object: v0 = 1 when it was listed (its node unlinked and freed, or only marked
// while a walk is open), 0 for a null object or one not listed.
void id_copy_remove(CpuContext& ctx, Flavour f) {
    const u32 table = ctx.a0(), obj = ctx.a1();
    ctx.v0() = obj != 0 && get(table, idtab::size) != 0 && id_table_remove(ctx, table, obj, f) ? 1u : 0u;
}
void id_copy_init(CpuContext& ctx) { id_table_init(ctx, ctx.a0(), ctx.a1()); }
// a0 table, a1 object: listed unless an object of its id is listed already or it is being
// removed.
void id_copy_insert(CpuContext& ctx, Flavour f) { id_table_insert(ctx, ctx.a0(), ctx.a1(), f); }
// a0 table, a1 id, a2 byte: pass over objects being removed; v0 = the newest match or 0.
void id_copy_find(CpuContext& ctx, Flavour f) { ctx.v0() = id_table_find(ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, f); }

// ---- The point class's table: objects carry their id themselves -------------------------------
GUEST_REGION(point_table_remove, 0x08BD7298, 0x08BD72F8, 0x08BD7314, 0x08BD7328, 0x08BD7340) {
    using L = point_table_remove_label;
    switch (const L at = GUEST_LABEL(point_table_remove)) {
    case L::at_08BD7298: id_copy_remove(ctx, Flavour::game); break;
    case L::at_08BD72F8: break;               // the common return
    case L::at_08BD7314: ctx.v0() = 1; break;  // the exit after marking a node
    case L::at_08BD7328:                       // the free-hook call
    case L::at_08BD7340:                       // the count decrement
        label_fatal(ctx, at);
    }
}
// The small routine after the point table's removal: answers 0.
GUEST_FUNCTION(point_table_answer_zero, 0x08BD7364) { ctx.v0() = 0; }
GUEST_FUNCTION(point_table_init, 0x08BD73B0) { id_copy_init(ctx); }
GUEST_REGION(point_table_insert, 0x08BD7420, 0x08BD7488) {
    using L = point_table_insert_label;
    switch (const L at = GUEST_LABEL(point_table_insert)) {
    case L::at_08BD7420: id_copy_insert(ctx, Flavour::game); break;
    case L::at_08BD7488: label_fatal(ctx, at);  // after the node allocation
    }
}
GUEST_REGION(point_table_find, 0x08BD74DC, 0x08BD753C) {
    using L = point_table_find_label;
    switch (GUEST_LABEL(point_table_find)) {
    case L::at_08BD74DC: id_copy_find(ctx, Flavour::game); break;
    case L::at_08BD753C: break;  // the return
    }
}

// ---- The program-wide removal for virtual-base objects ----------------------------------------
GUEST_REGION(id_table_remove, 0x08BD8E6C, 0x08BD8EE0, 0x08BD8EFC, 0x08BD8F10, 0x08BD8F28) {
    using L = id_table_remove_label;
    switch (const L at = GUEST_LABEL(id_table_remove)) {
    case L::at_08BD8E6C: id_copy_remove(ctx, Flavour::id_vbase); break;
    case L::at_08BD8EE0: break;
    case L::at_08BD8EFC: ctx.v0() = 1; break;
    case L::at_08BD8F10:
    case L::at_08BD8F28:
        label_fatal(ctx, at);
    }
}

// ---- The type-0x8006 entity's table ------------------------------------------------------------
GUEST_REGION(type8006_table_remove, 0x08BD8F4C, 0x08BD8FC0, 0x08BD8FDC, 0x08BD8FF0, 0x08BD9008) {
    using L = type8006_table_remove_label;
    switch (const L at = GUEST_LABEL(type8006_table_remove)) {
    case L::at_08BD8F4C: id_copy_remove(ctx, Flavour::id_vbase); break;
    case L::at_08BD8FC0: break;
    case L::at_08BD8FDC: ctx.v0() = 1; break;
    case L::at_08BD8FF0:
    case L::at_08BD9008:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(type8006_table_init, 0x08BD9634) { id_copy_init(ctx); }
GUEST_REGION(type8006_table_insert, 0x08BD96A4, 0x08BD9724) {
    using L = type8006_table_insert_label;
    switch (const L at = GUEST_LABEL(type8006_table_insert)) {
    case L::at_08BD96A4: id_copy_insert(ctx, Flavour::id_vbase); break;
    case L::at_08BD9724: label_fatal(ctx, at);
    }
}
GUEST_REGION(type8006_table_find, 0x08BD9778, 0x08BD97E4) {
    using L = type8006_table_find_label;
    switch (GUEST_LABEL(type8006_table_find)) {
    case L::at_08BD9778: id_copy_find(ctx, Flavour::id_vbase); break;
    case L::at_08BD97E4: break;
    }
}

// ---- The type-0x8006 companion's table ---------------------------------------------------------
GUEST_REGION(type8006_companion_table_remove, 0x08BD992C, 0x08BD99A0, 0x08BD99BC, 0x08BD99D0, 0x08BD99E8) {
    using L = type8006_companion_table_remove_label;
    switch (const L at = GUEST_LABEL(type8006_companion_table_remove)) {
    case L::at_08BD992C: id_copy_remove(ctx, Flavour::id_vbase); break;
    case L::at_08BD99A0: break;
    case L::at_08BD99BC: ctx.v0() = 1; break;
    case L::at_08BD99D0:
    case L::at_08BD99E8:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(type8006_companion_table_init, 0x08BD9C64) { id_copy_init(ctx); }
GUEST_REGION(type8006_companion_table_insert, 0x08BD9CD4, 0x08BD9D54) {
    using L = type8006_companion_table_insert_label;
    switch (const L at = GUEST_LABEL(type8006_companion_table_insert)) {
    case L::at_08BD9CD4: id_copy_insert(ctx, Flavour::id_vbase); break;
    case L::at_08BD9D54: label_fatal(ctx, at);
    }
}
GUEST_REGION(type8006_companion_table_find, 0x08BD9DA8, 0x08BD9E14) {
    using L = type8006_companion_table_find_label;
    switch (GUEST_LABEL(type8006_companion_table_find)) {
    case L::at_08BD9DA8: id_copy_find(ctx, Flavour::id_vbase); break;
    case L::at_08BD9E14: break;
    }
}
