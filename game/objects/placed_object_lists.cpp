// The global containers of placed objects: the id table of all of them, the list of all of
// them, the list of those drawn (visible) and the list covered by the spatial index, with the
// change counter that tells the index to rebuild.
#include <initializer_list>
#include "game/objects/entries.h"
#include "game/engine/engine.h"
#include "game/objects/placed.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr Flavour S = Flavour::shared;
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets

u32 generation_step() {
    const u32 g = entry::indexed_objects_generation.get() + 1;
    entry::indexed_objects_generation.set(g);
    return g;
}
}  // namespace

GUEST_ENTRY_RULE(placed_object_register, call placed_object_ctor 3)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_register) {
    const u32 obj = ctx.a0();
    id_table_insert(ctx, entry::placed_objects_by_id, obj, S);
    keyed_lists_insert(ctx, entry::placed_objects, obj, S);
}

GUEST_ENTRY_RULE(placed_object_unregister, call placed_object_dtor 3)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_unregister) {
    const u32 obj = ctx.a0();
    id_table_remove(ctx, entry::placed_objects_by_id, obj, S);
    keyed_lists_erase(ctx, entry::placed_objects, obj, S);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_visible_insert) { keyed_lists_insert(ctx, entry::visible_objects, ctx.a0(), S); }
// a0 object, a1 a byte the list does not use.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_visible_erase) { keyed_lists_erase(ctx, entry::visible_objects, ctx.a0(), S); }

// v0 = the new generation.
GUEST_ENTRY_RULE(placed_object_index_add, call model_object_activate 2, call model_object_activate -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_index_add) {
    keyed_lists_insert(ctx, entry::indexed_objects, ctx.a0(), S);
    ctx.v0() = generation_step();
}
GUEST_ENTRY_RULE(placed_object_index_remove, call placed_object_deactivate -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_index_remove) {
    keyed_lists_erase(ctx, entry::indexed_objects, ctx.a0(), S);
    ctx.v0() = generation_step();
}

GUEST_ENTRY_RULE(placed_object_activate, call model_object_activate 1, call model_object_activate -2, calls objmgr_update_set_add_flagged *)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_activate) {
    const u32 obj = ctx.a0();
    gcall<entry::objmgr_update_set_add_flagged>(ctx, obj);
    gcall<entry::placed_object_set_hide11>(ctx, obj, 0u);
}

GUEST_ENTRY_RULE(placed_object_deactivate, call world_object_deactivate 1, calls objmgr_update_set_remove_flagged * *)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_deactivate) {
    const u32 obj = ctx.a0();
    gcall<entry::objmgr_update_set_remove_flagged>(ctx, obj);
    gcall<entry::placed_object_set_hide11>(ctx, obj, 1u);
    gcall<entry::placed_object_index_remove>(ctx, obj);
}

// The unit's statics: the id table with 32 buckets, the three lists empty and the file's colour
// copies. At exit the id table is emptied and its buckets freed; the lists are left as they are.
GUEST_STATIC_INIT(placed_unit_static_init_fini) {
    if (construct) {
        store_scaled_colours(entry::placed_colours, entry::placed_colour_scale);
        id_table_init(ctx, entry::placed_objects_by_id, TABLE_EXPONENT);
        entry::indexed_objects_generation.set(0);
        for (u32 lists : {entry::placed_objects, entry::visible_objects, entry::indexed_objects}) {
            set(lists, klists::groups, 0u);
            set(lists, klists::pending, 0u);
            set(lists, klists::walks, 0u);
        }
        return;
    }
    id_table_destroy(ctx, entry::placed_objects_by_id);
}
