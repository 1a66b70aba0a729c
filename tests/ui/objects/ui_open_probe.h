// Pages the real opening can open, for the tests of code that opens pages by key: a page class of
// the test whose preparation and bounds setter do nothing, whose bounds getter is the base widget's and which
// belongs to entry 0. The tests read the real opening's events from the real queue.
#pragma once
#include <vector>
#include "game/platform/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"

namespace ui_open_probe {
constexpr u32 TABLE = 0x093DF000u;  // the test's page class, in a test area
constexpr u32 NOTHING = 0x08901FC0u, FIRST_ENTRY = 0x08901FC8u;  // its routines
constexpr u32 ENTRY_SLOT = 0xA0;  // where the class keeps the entry index getter (the image's place is not known)

// The class's routines.
inline void nothing(CpuContext&, u32) {}
inline void first_entry(CpuContext& c, u32) { c.v0() = 0; }

// The class's table, and its routines registered through the test's `reg` (its register_double);
// the queue is the test's to start.
template <typename Register>
void install(Register&& reg) {
    image_table_put(TABLE + widget::prepare_open.bytes, {NOTHING});
    image_table_put(TABLE + ui_object::get_bounds.bytes, {guest_entry_address(entry::widget_bounds_ptr)});
    image_table_put(TABLE + ui_object::set_bounds.bytes, {NOTHING});
    image_table_put(TABLE + ENTRY_SLOT, {FIRST_ENTRY});
    // The widget base's own child count and child lookup, for the searches that walk a page.
    image_table_put(TABLE + widget::child_count_get.bytes, {guest_entry_address(entry::widget_child_count)});
    image_table_put(TABLE + widget::child_at.bytes, {guest_entry_address(entry::widget_child_at)});
    entry::ui_object_entry_index_slot.set(ENTRY_SLOT);
    reg(NOTHING, nothing);
    reg(FIRST_ENTRY, first_entry);
}

// A closed page of that key in the real table, its id the key.
inline u32 page(CpuContext& ctx, u32 key) {
    const u32 o = ui_probe::object(ctx, key, key, ui_object::CLOSED);
    set(o, widget::vtable, TABLE);
    wr8(entry::ui_object_flags + entry::ui_object_count.get() - 1, 0);
    return o;
}

// The keys of the pages whose opening was queued since the last call (other events dropped).
inline std::vector<u32> opened(CpuContext& ctx) {
    std::vector<u32> out;
    while (const u32 e = gcall<entry::ui_event_next>(ctx))
        if (get(e, ui_event::kind) == ui_object::UEV_OPENED) out.push_back((u32)get(e, ui_event::target_id));
    return out;
}
}  // namespace ui_open_probe
