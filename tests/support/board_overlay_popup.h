// The board overlay as the board view meets it in a run: a popup UI object registered in the real
// object table under the overlay's key, whose class is a test widget class. The view takes it over
// with the real popup open (which prepares it, refreshes its hidden flags, asks its entry and
// lays it out through its bounds) and gives it back with the real popup close. The test class's
// table gets the two operations the open reaches that the widget tests do not lay out already:
// the prepare step, which counts and may tell the test, and the entry question, which answers the
// first entry. The bounds get and set are the test class's own (at ui_object::get_bounds and
// ui_object::set_bounds). The opening and closing leave their marks in the object's state word
// and, once the UI's event queue runs, as "opened ID" and "closed ID" events.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "game/engine/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "game/ui/core/entries.h"

namespace board_overlay_popup {
// Code addresses of the test class's two operations, and the overlay's object.
constexpr u32 CODE = 0x0E4C0000u;
constexpr u32 PREPARE = CODE, ENTRY_INDEX = CODE + 0x10;
constexpr u32 ROOT = CODE + 0x100;
constexpr u32 ROOT_ID = 0x4C01;
// Where in the table the layout asks the object's entry (an offset not known here): the place the
// UI tests' page classes use, so that a test with pages of those classes too keeps one place.
constexpr u32 ENTRY_SLOT = ui_open_probe::ENTRY_SLOT;

inline u32 g_prepared = 0;
// Called at each prepare (a test's own log, in call order).
inline std::function<void()> g_on_prepare;

inline void prepare(CpuContext&, u32) {
    ++g_prepared;
    if (g_on_prepare) g_on_prepare();
}
inline void first_entry(CpuContext& c, u32) { c.v0() = 0; }

// The code addresses to place and what runs there.
inline std::vector<std::pair<u32, GuestFn>> methods() { return {{PREPARE, prepare}, {ENTRY_INDEX, first_entry}}; }

// The prepare and entry slots in the test class's table at `table`.
inline void table_put(u32 table) {
    g_prepared = 0;
    g_on_prepare = nullptr;
    wr32(table + widget::prepare_open.bytes, PREPARE);
    wr32(table + ENTRY_SLOT, ENTRY_INDEX);
    entry::ui_object_entry_index_slot.set(ENTRY_SLOT);
}

// The overlay's object of the class at `table` under the key of the overlay name at `name`,
// covering (x0, y0)-(x1, y1), closed, registered in the current entry. Its children are the
// caller's (widget::children and widget::child_count).
inline u32 root_put(CpuContext& ctx, u32 table, u32 name, float x0, float y0, float x1, float y1) {
    guest_fill(ROOT, 0, ui_object::size);
    set(ROOT, widget::vtable, table);
    set(ROOT, widget::type_id, 1u);
    set(ROOT, widget::key, gcall<entry::hash_path>(ctx, name));
    set(ROOT, widget::id, ROOT_ID);
    set(ROOT, ui_object::ui_flags, ui_object::UOB_POPUP);
    const float b[4] = {x0, y0, x1, y1};
    for (u32 k = 0; k < 4; ++k) wrf(ROOT + widget::bounds + 4 * k, b[k]);
    gcall<entry::ui_object_register>(ctx, ROOT);
    return ROOT;
}
inline u32 state() { return get(ROOT, ui_object::ui_state); }

// The events queued since the last call for the overlay's object, as "opened" / "closed".
inline std::vector<std::string> events(CpuContext& ctx) {
    std::vector<std::string> out;
    while (const u32 e = gcall<entry::ui_event_next>(ctx)) {
        if ((u32)get(e, ui_event::target_id) != ROOT_ID) continue;
        const u32 kind = get(e, ui_event::kind);
        out.push_back(kind == ui_object::UEV_OPENED ? "opened" : kind == ui_object::UEV_CLOSED ? "closed" : std::to_string(kind));
    }
    return out;
}
}  // namespace board_overlay_popup
