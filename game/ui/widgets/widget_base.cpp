// The widget base: the defaults every UI element starts from and the destructor that releases
// everything a widget holds: its child widgets, the arrays behind its triggers and actions, and
// each condition its visibility set keeps.
#include "game/libcxx/cxx_new.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
constexpr float CHANNEL_MAX = 255.0f;

// Destroys and frees each record of a pointer array through `destroy`, then the array; returns
// with the array pointer cleared.
template <typename Destroy>
void release_records(CpuContext& ctx, u32 w, u32 array_off, u32 count, Destroy destroy) {
    const u32 arr = rd32(w + array_off);
    if (arr == 0) return;
    for (u32 i = 0; i < count; ++i) {
        const u32 rec = rd32(arr + 4 * i);
        if (rec != 0) {
            destroy(rec);
            gcall<entry::cxx_operator_delete>(ctx, rec);
        }
        wr32(arr + 4 * i, 0);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, arr);
    wr32(w + array_off, 0);
}
}  // namespace

// a0 widget: the base's defaults: no children, records or points, draw mode 1, the full colour
// in every channel, an empty visibility set, the Widget operation table.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_base_init) {
    const u32 w = ctx.a0();
    guest_fill(w, 0, widget::size);
    set(w, widget::vtable, entry::widget_vtable.get());
    const float c = CHANNEL_MAX * entry::widget_colour_unit.get();
    for (u32 i = 0; i < 4; ++i) wrf(w + widget::colour + 4 * i, c);
    set(w, widget::mode, widget::DEFAULT_MODE);
    gcall<entry::condition_set_init>(ctx, w + widget::visibility);
}

// a0 widget: everything it owns released, depth first; every count left at 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_destroy) {
    const u32 w = ctx.a0();
    set(w, widget::vtable, entry::widget_vtable.get());
    if (const u32 kids = get(w, widget::children)) {
        // The count is read again after each child: a child's destructor may change it.
        for (u32 i = 0; i < get(w, widget::child_count); ++i) {
            const u32 child = rd32(kids + 4 * i);
            if (child != 0) gcall_virtual(ctx, child, widget::destroy_and_free);
        }
        gcall<entry::cxx_operator_delete_array>(ctx, kids);
    }
    set(w, widget::children, 0u);
    set(w, widget::child_count, u16{0});
    set(w, widget::child_capacity, u16{0});
    release_records(ctx, w, widget::triggers.offset, get(w, widget::trigger_count),
                    [&](u32 t) { gcall<entry::trigger_destroy>(ctx, t); });
    set(w, widget::trigger_capacity, u8{0});
    set(w, widget::trigger_count, u8{0});
    release_records(ctx, w, widget::actions.offset, get(w, widget::action_count),
                    [&](u32 a) { gcall<entry::condition_set_destroy>(ctx, a); });
    set(w, widget::action_capacity, u8{0});
    set(w, widget::action_count, u8{0});
    gcall<entry::condition_set_destroy>(ctx, w + widget::visibility);
}

// a0 widget: destroyed, then its storage freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_destroy_and_free) {
    const u32 w = ctx.a0();
    gcall<entry::widget_destroy>(ctx, w);
    gcall<entry::cxx_operator_delete>(ctx, w);
}
