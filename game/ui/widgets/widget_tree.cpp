// The widget's own operations on its child list and its identity that the base class gives:
// removing a child with the order of the others kept, the grow-only reserve, the elements layout
// and movement carry along (the children, unless a class says otherwise), the parent, the id
// setter that tells the parent first, the key taken from a text holder, and the two operations
// whose base does nothing.
#include "game/engine/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/widget_anim.h"

// The base child removal, right after the child by index.
GUEST_ENTRY_RULE(widget_child_remove, slot image_widget_image_table 0x80)
// a0 widget, a1 child: v0 1 when the child was in the list, which then closes the gap it leaves
// (the others keep their order); 0 and nothing changed otherwise. The child is neither destroyed
// nor told: its parent link stays as it was.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_child_remove) {
    const u32 w = ctx.a0(), child = ctx.a1();
    const u32 kids = get(w, widget::children);
    const u32 n = get(w, widget::child_count);
    bool found = false;
    for (u32 i = 0; i < n; ++i) {
        const u32 slot = kids + 4 * i;
        if (!found && rd32(slot) == child) {
            found = true;
            wr32(slot, 0);
        } else if (found) {
            wr32(slot - 4, rd32(slot));
            wr32(slot, 0);
        }
    }
    if (found) set(w, widget::child_count, (u16)(n - 1));
    ctx.v0() = found ? 1u : 0u;
}

// a0 widget: a full child array is grown so one more child fits; v0 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_child_reserve_one) {
    gcall<entry::widget_children_grow>(ctx, ctx.a0());
    ctx.v0() = 0;
}

// a0 widget: v0 the number of elements layout and movement carry along: the base's are its
// children, as its own child count operation gives them.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_linked_count) { ctx.v0() = gcall_virtual(ctx, ctx.a0(), widget::child_count_get); }
// a0 widget, a1 index: v0 that carried element (the base's: that child), or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_linked_at) { ctx.v0() = gcall_virtual(ctx, ctx.a0(), widget::child_at, ctx.a1()); }

// a0 widget: v0 its parent, 0 for a top-level object.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_parent_get) { ctx.v0() = get(ctx.a0(), widget::parent); }

// a0 widget, a1 id: a parent is told (old id, new id) before a change; the id is stored either way.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_id_set) {
    const u32 w = ctx.a0(), id = ctx.a1();
    const u32 parent = get(w, widget::parent), old = get(w, widget::id);
    if (parent != 0 && id != old)
        ui_widgets::call_at_slot(ctx, parent, entry::widget_child_id_changed_slot.get(), old, id);
    set(w, widget::id, id);
}

// a0 widget, a1 holder whose first word is the address of a NUL-ended name: the key of that name.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_key_set_from_holder) {
    const u32 w = ctx.a0(), holder = ctx.a1();
    set(w, widget::key, gcall<entry::hash_path>(ctx, rd32(holder)));
}

// The two operations of the base table that a class may fill and the base leaves empty.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_op_empty_a) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_op_empty_b) {}
