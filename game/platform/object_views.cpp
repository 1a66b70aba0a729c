// Small object and view functions: an object record's colour word and flag bit, lookups in the
// definition tree, placing a virtual-table word, and a drawing call over the selected render
// views.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/platform/platform.h"
#include "game/render/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 OBJ_COLOUR = 104;
constexpr u32 OBJ_FLAGS = 116;
constexpr u32 FLAG_20 = 0x20;
constexpr u32 IDREC_FLAGS = 24;
constexpr u32 OBJECT_SIZE_STEP = 260;

constexpr u32 VIEW_SIZE = 284;
constexpr u32 VIEW_OBJECT = 276;
constexpr u32 VIEW_ACTIVE = 280;
// The view array holds four records (the selection byte follows it).
constexpr u32 VIEW_RECORDS = 4;
constexpr u32 NO_OBJECT = 999;

void colour_set(u32 rec, u32 colour) {
    wr32(rec + OBJ_COLOUR, colour);
    wr32(rec + OBJ_FLAGS, rd32(rec + OBJ_FLAGS) & ~FLAG_20);
}
}  // namespace

// The model object's tint makes one call, this one, before it sets the tint bit itself.
GUEST_ENTRY_RULE(object_colour_set, call model_object_set_tint 1, call model_object_set_tint -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_colour_set) { colour_set(ctx.a0(), ctx.a1()); }

// a0 record, then the bytes for bits 16-23, 8-15, 0-7 and 24-31.
GUEST_FUNCTION_ENTRY_UNKNOWN(object_colour_set_bytes) {
    const u32 b2 = ctx.a1(), b1 = ctx.a2(), b0 = ctx.a3(), b3 = ctx.t0();
    colour_set(ctx.a0(), (b3 << 24) | ((b2 & 0xFFu) << 16) | ((b1 << 8) & 0xFF00u) | (b0 & 0xFFu));
}

GUEST_FUNCTION(object_flag20_set, 0x0894EA2C) { wr32(ctx.a0() + OBJ_FLAGS, rd32(ctx.a0() + OBJ_FLAGS) | FLAG_20); }

// a0 key: v0 = the value the definition tree holds for it (its parent tree asked when this one
// has none), or 0.
GUEST_FUNCTION(def_tree_find, 0x0894EA3C) {
    ctx.v0() = gcall<entry::keyed_tree_find_v32_b>(ctx, entry::component_mesh_table.get(), ctx.a0(), 1u);
}

// a0 key; v0 = 0 when the id record of the id its tree value holds has flag bit 1 or bit 12
// set, else 1. A key the tree does not hold looks up id 0.
GUEST_FUNCTION(def_flags_clear, 0x0894EBA8) {
    const u32 value = gcall<entry::def_tree_find>(ctx, ctx.a0());
    const u32 id = value != 0 ? rd32(value) : 0u;
    const u32 rec = gcall<entry::idrec_lookup>(ctx, id);
    if (rec == 0) return void(ctx.v0() = 1);
    if (rd32(rec + IDREC_FLAGS) & 0x2u) return void(ctx.v0() = 0);
    const u32 again = gcall<entry::idrec_lookup>(ctx, id);
    ctx.v0() = (again != 0 && (rd32(again + IDREC_FLAGS) & 0x1000u)) ? 0u : 1u;
}

// a0 object, a1 address of a size counter; v0 = the counter after the step.
GUEST_FUNCTION(object_vtable_place, 0x0894EB8C) {
    wr32(ctx.a0(), entry::object_vtable_word);
    const u32 n = rd32(ctx.a1()) + OBJECT_SIZE_STEP;
    wr32(ctx.a1(), n);
    ctx.v0() = n;
}

// a0..a2 handed to the view's drawing call, a3 mask of the views to draw. Every view is made
// current in turn, from the last to the first.
GUEST_FUNCTION(views_draw_selected, 0x0894EA64) {
    const u32 a = ctx.a0(), b = ctx.a1(), c = ctx.a2(), mask = ctx.a3();
    const u32 count = entry::view_count.get() > VIEW_RECORDS ? VIEW_RECORDS : entry::view_count.get();
    for (u32 i = count; i-- > 0;) {
        const u32 view = entry::view_records + VIEW_SIZE * i;
        if (entry::view_index.get() != i) {
            entry::view_select_bit.set((u8)(1u << i));
            entry::view_index.set(i);
            entry::view_current.set(view);
            entry::view_dirty.set(1);
        }
        if (rd8(view + VIEW_ACTIVE) == 0 || (mask & (1u << i)) == 0 || rd32(view + VIEW_OBJECT) == NO_OBJECT) continue;
        gcall<entry::gfx_apply_view>(ctx);
        gcall<entry::view_draw>(ctx, a, b, c);
    }
}
