// UI objects in the real object table for the tests of code that opens or closes them by key,
// and the opening and closing events that code queues. The objects are laid out as the layout
// loader leaves one (zeroed, the default option bits, shown in its entry) in a test area of
// guest memory; the operations by key read only their key, id, option bits and state.
#pragma once
#include <string>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "tests/support/image_table.h"

namespace ui_probe {
constexpr u32 AREA = 0x093E0000u;
constexpr u32 DEFAULT_FLAGS = 7;

// The queue the UI module makes at its start.
inline void start_queue(CpuContext& ctx) { gcall<entry::ui_event_queue_init>(ctx); }
inline void stop_queue(CpuContext& ctx) { gcall<entry::ui_event_queue_shutdown>(ctx); }

// A registered UI object of `key` in `state`, shown in the current entry.
inline u32 object(CpuContext& ctx, u32 key, u32 id, u32 state = ui_object::OPEN, u32 flags = DEFAULT_FLAGS) {
    const u32 n = entry::ui_object_count.get();
    const u32 o = AREA + n * 0x140;
    guest_fill(o, 0, ui_object::size);
    set(o, widget::type_id, 1u);
    set(o, widget::key, key);
    set(o, widget::id, id);
    set(o, ui_object::ui_flags, flags);
    set(o, ui_object::ui_state, state);
    gcall<entry::ui_object_register>(ctx, o);
    wr8(entry::ui_object_flags + n, ui_objects::UOF_VISIBLE);
    return o;
}

// One UI entry, as the UI module's start makes it, whose focus is a registered page of `key` and
// `id`. Focusing holds the entry's input back one step, as it does in a run.
inline u32 focused_page(CpuContext& ctx, u32 key, u32 id) {
    gcall<entry::ui_entries_create>(ctx);
    const u32 o = object(ctx, key, id);
    gcall<entry::ui_entry_screen_set>(ctx, key);
    return o;
}

// A UI object on the game heap as its loader leaves it (the class table given, type 1, the option
// bits), registered under its key.
inline u32 loaded_object(CpuContext& ctx, u32 table, u32 key, u32 id, u32 flags = DEFAULT_FLAGS) {
    const u32 o = gcall<entry::cxx_operator_new>(ctx, ui_object::size);
    guest_fill(o, 0, ui_object::size);
    gcall<entry::widget_base_init>(ctx, o);
    set(o, widget::vtable, table);
    set(o, widget::type_id, 1u);
    set(o, widget::key, key);
    set(o, widget::id, id);
    set(o, ui_object::ui_flags, flags);
    gcall<entry::ui_object_register>(ctx, o);
    return o;
}

// The UI object's class table of a test's image at `table`, as far as a page's release reaches it
// (its two destructors), with the image's constants the construction and destruction read.
inline void page_table_put(u32 table) {
    image_table_put(table, {guest_entry_address(entry::ui_object_destroy), guest_entry_address(entry::ui_object_destroy_and_free)});
    entry::ui_object_vtable.set(table);
    entry::widget_vtable.set(table);
    entry::widget_colour_unit.set(1.0f);
}

// A control on the game heap of `type`, whose permissions let it hold the focus unless told
// otherwise; `table` 0 keeps the base's class table.
inline u32 control(CpuContext& ctx, u32 id, u32 type = 2001, bool focusable = true, u32 table = 0) {
    const u32 w = gcall<entry::cxx_operator_new>(ctx, 256u);
    guest_fill(w, 0, 256);
    gcall<entry::widget_base_init>(ctx, w);
    if (table != 0) set(w, widget::vtable, table);
    set(w, widget::type_id, type);
    set(w, widget::id, id);
    set(w, control_widget::active, u8{focusable});
    set(w, control_widget::selectable, u8{1});
    return w;
}

// The events queued since the last call, as "opened ID" / "closed ID" (other kinds by number).
inline std::vector<std::string> events(CpuContext& ctx) {
    std::vector<std::string> out;
    while (const u32 e = gcall<entry::ui_event_next>(ctx)) {
        const u32 kind = get(e, ui_event::kind);
        const std::string what = kind == ui_object::UEV_OPENED   ? "opened"
                                 : kind == ui_object::UEV_CLOSED ? "closed"
                                                                 : std::to_string(kind);
        out.push_back(what + " " + std::to_string(get(e, ui_event::target_id)));
    }
    return out;
}
}  // namespace ui_probe
