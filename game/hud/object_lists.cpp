// The three global object lists the display walks: B (the side markers' units) in the marker
// file, A and C (the radar's objects) in the radar file. Each is an id table of four buckets;
// objects enter and leave them on their own, the lists never own them.
#include "game/entities/controllable/entries.h"
#include "game/hud/entries.h"
#include "game/hud/object_lists.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr u32 LIST_EXPONENT = 2;  // 1 << 2 buckets, never grown

// Whether `obj` itself has a live node in the chain its id picks.
bool holds_pointer(u32 list, u32 obj, Flavour f) {
    const u32 size = get(list, idtab::size);
    if (size == 0) return false;
    const u32 head = get(list, idtab::buckets) + 4 * (root_id(obj, f) & (size - 1));
    LoopBound bound("object list chain", get(list, idtab::count) + 1);
    for (u32 n = rd32(head); n != 0; n = get(n, idnode::next)) {
        bound.step();
        if (get(n, idnode::item) == obj && get(n, idnode::deleted) == 0) return true;
    }
    return false;
}

void list_add(CpuContext& ctx, u32 list, u32 obj, Flavour f) {
    // An object without an id is never matched by id, so the game would give it one more node
    // each time it is added again; removal by pointer then takes one and leaves the other
    // pointing at the object after it is gone. Such an object gets one node at most.
    if (root_id(obj, f) == OBJECT_ID_NONE && holds_pointer(list, obj, f)) return;
    id_table_insert(ctx, list, obj, f);
}

u32 list_holds(u32 list, u32 id, Flavour f) { return id_table_find(list, id, false, f) != 0 ? 1u : 0u; }
}  // namespace

// a0 object. The labels lie past the duplicate search and the removal test; what the registers
// hold there is not part of the routine's contract.
GUEST_REGION(object_list_add_b, 0x08B26EA8, 0x08B26F48, 0x08B26FA0) {
    using L = object_list_add_b_label;
    switch (const L at = GUEST_LABEL(object_list_add_b)) {
    case L::at_08B26EA8: list_add(ctx, entry::global_object_list_b, ctx.a0(), OBJECT_LIST_AB_FLAVOUR); break;
    case L::at_08B26F48:
    case L::at_08B26FA0: label_fatal(ctx, at);
    }
}

// a0 object; v0 1 when its node went or was marked.
GUEST_FUNCTION(object_list_remove_b, 0x08B26FE4) {
    ctx.v0() = gcall<entry::id_table_remove>(ctx, u32{entry::global_object_list_b}, ctx.a0());
}

// a0 an id; v0 1 when an object with that id is in list B.
GUEST_FUNCTION(object_list_b_contains, 0x08B27008) {
    ctx.v0() = list_holds(entry::global_object_list_b, ctx.a0(), OBJECT_LIST_AB_FLAVOUR);
}

// a0 object: nothing happens when its id is listed already.
GUEST_REGION(object_list_add_a, 0x08B28988, 0x08B28A44, 0x08B28A9C) {
    using L = object_list_add_a_label;
    switch (const L at = GUEST_LABEL(object_list_add_a)) {
    case L::at_08B28988: {
        const u32 obj = ctx.a0();
        if (list_holds(entry::global_object_list_a, root_id(obj, OBJECT_LIST_AB_FLAVOUR), OBJECT_LIST_AB_FLAVOUR) != 0) break;
        list_add(ctx, entry::global_object_list_a, obj, OBJECT_LIST_AB_FLAVOUR);
        break;
    }
    case L::at_08B28A44:
    case L::at_08B28A9C: label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(object_list_remove_a, 0x08B28AE0) {
    ctx.v0() = gcall<entry::id_table_remove>(ctx, u32{entry::global_object_list_a}, ctx.a0());
}

GUEST_FUNCTION(object_list_a_contains, 0x08B28B04) {
    ctx.v0() = list_holds(entry::global_object_list_a, ctx.a0(), OBJECT_LIST_AB_FLAVOUR);
}

// a0 object; list C reads the id through the other virtual base word.
GUEST_REGION(object_list_add_c, 0x08B28B30, 0x08B28BD0, 0x08B28C28) {
    using L = object_list_add_c_label;
    switch (const L at = GUEST_LABEL(object_list_add_c)) {
    case L::at_08B28B30: list_add(ctx, entry::global_object_list_c, ctx.a0(), OBJECT_LIST_C_FLAVOUR); break;
    case L::at_08B28BD0:
    case L::at_08B28C28: label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(object_list_remove_c, 0x08B28C6C) {
    ctx.v0() = gcall<entry::id_table_remove_vbase12>(ctx, u32{entry::global_object_list_c}, ctx.a0());
}

GUEST_FUNCTION(object_list_c_contains, 0x08B28C90) {
    ctx.v0() = list_holds(entry::global_object_list_c, ctx.a0(), OBJECT_LIST_C_FLAVOUR);
}

// List B lives from the start of the run to its end.
GUEST_STATIC_INIT(marker_file_init, 0x08B28744, 0x08B288FC, 0x08B2891C, 0x08B28888, 0x08B288C0) {
    if (construct) id_table_init(ctx, entry::global_object_list_b, LIST_EXPONENT);
    else id_table_destroy(ctx, entry::global_object_list_b);
}

// Lists A and C; C goes first at the end.
GUEST_STATIC_INIT(radar_file_init, 0x08B2A1E0, 0x08B2A4A8, 0x08B2A4C8, 0x08B2A37C, 0x08B2A3B4, 0x08B2A40C, 0x08B2A444) {
    if (construct) {
        id_table_init(ctx, entry::global_object_list_a, LIST_EXPONENT);
        id_table_init(ctx, entry::global_object_list_c, LIST_EXPONENT);
    } else {
        id_table_destroy(ctx, entry::global_object_list_c);
        id_table_destroy(ctx, entry::global_object_list_a);
    }
}
