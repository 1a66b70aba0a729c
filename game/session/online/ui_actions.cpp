// Small bridges from session events to the UI widget system: a message that opens a full-screen
// UI object, the console command that presses the current screen's default button, and the
// routine that opens again, entry by entry, the UI objects that belong to each UI entry.
#include "game/platform/entries.h"
#include "game/session/online/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/controls/ui_control.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/frontend/entries.h"

namespace {
namespace screen {
constexpr Field<u32, 160> busy;
constexpr Field<u32, 164> preferred_b;
constexpr Field<u32, 168> preferred_a;
constexpr VOff child_count = 0x78_vb;
constexpr VOff child_at = 0x7C_vb;
}  // namespace screen
constexpr u32 NOT_PRESSABLE = widget::WF_HIDDEN;
constexpr u32 KIND_BUTTON = control_widget::TYPE_BUTTON;
constexpr VOff UI_SET_POSITION = 0x34_vb;
constexpr VOff UI_SET_SIZE = 0xA8_vb;
constexpr u32 HASHED = 1;
constexpr u32 EVENT_ACTIVATE = 4;
constexpr u32 NO_INDEX = 0xFFFFFFFFu;
// More children or entries than this mean a corrupt screen or entry table.
constexpr u32 UI_WALK_LIMIT = 0x10000;

bool pressable(u32 w) { return w != 0 && (get(w, widget::flags) & NOT_PRESSABLE) == 0; }

// A preferred widget id of the screen, when it names a child that can be pressed.
bool preferred(CpuContext& ctx, u32 scr, u32 id) {
    return id != 0 && pressable(gcall<entry::widget_find_by_id>(ctx, scr, id));
}

// The first child button that can be pressed and has its press conditions; 0 for none.
u32 first_button(CpuContext& ctx, u32 scr) {
    const u32 n = gcall_virtual(ctx, scr, screen::child_count);
    LoopBound bound("ui screen children", UI_WALK_LIMIT);
    for (u32 i = 0; i < n; ++i) {
        bound.step();
        const u32 c = gcall_virtual(ctx, scr, screen::child_at, i);
        if (c == 0 || get(c, widget::type_id) != KIND_BUTTON || !pressable(c)) continue;
        if (get(c, ui_control::always_selectable) != 0 ||
            (get(c, ui_control::active) != 0 && get(c, ui_control::selectable) != 0))
            return c;
    }
    return 0;
}
}  // namespace

// a0 message of kind 77: opens the UI object its payload's first word names and spreads it over
// the whole screen.
GUEST_FUNCTION_DIRECT(ui_screen_open_message) {
    const u32 key = rd32(get(ctx.a0(), netmsg::payload));
    if (gcall<entry::ui_object_index_of>(ctx, key, HASHED) == NO_INDEX) return;
    gcall<entry::ui_object_open_by_key>(ctx, key, HASHED);
    const u32 obj = gcall<entry::ui_object_find>(ctx, key, HASHED);
    if (obj == 0) return;
    gcall_virtual(ctx, obj, UI_SET_POSITION, 0.0f, 0.0f);
    gcall_virtual(ctx, obj, UI_SET_SIZE, i32_to_f32(entry::screen_width.get()), i32_to_f32(entry::screen_height.get()));
}

// a0 widget id: v0 = 1 when an activation event was queued for it, 0 for id 0.
GUEST_FUNCTION_DIRECT(ui_widget_post_activate) {
    const u32 id = ctx.a0();
    if (id == 0) {
        ctx.v0() = 0;
        return;
    }
    gcall<entry::ui_event_post_fields>(ctx, id, NO_INDEX, EVENT_ACTIVATE, 0u, 0u);
    ctx.v0() = 1;
}

// Console command (a0 help byte): presses the current screen's default button. v0 = 1 always.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_default_button_command) {
    const bool help = (ctx.a0() & 0xFFu) != 0;
    if (!help) {
        const u32 scr = gcall<entry::screen_current_get>(ctx);
        if (scr != 0 && get(scr, screen::busy) == 0) {
            u32 id = 0;
            if (preferred(ctx, scr, get(scr, screen::preferred_a))) id = get(scr, screen::preferred_a);
            else if (preferred(ctx, scr, get(scr, screen::preferred_b))) id = get(scr, screen::preferred_b);
            else if (const u32 b = first_button(ctx, scr)) id = get(b, widget::id);
            if (id != 0) gcall<entry::ui_widget_post_activate>(ctx, id);
        }
    }
    ctx.v0() = 1;
}

// Each UI entry in turn closes the pages that belong to it; then entry 0 is current again and
// the queued UI events run.
GUEST_FUNCTION(ui_entries_open_matching, 0x08B539AC) {
    const u32 n = entry::ui_entry_count.get();
    LoopBound bound("ui entries", UI_WALK_LIMIT);
    for (u32 i = 0; i < n; ++i) {
        bound.step();
        gcall<entry::ui_current_entry_set>(ctx, i);
        gcall<entry::ui_entry_pages_close>(ctx);
    }
    gcall<entry::ui_current_entry_set>(ctx, 0u);
    gcall<entry::ui_events_process>(ctx);
}
