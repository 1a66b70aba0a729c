// Opening and closing UI objects by key: the lookup in the object table, the visible bit of the
// table, the current entry's record, and the four operations the game calls to open and close
// screens and popups. Each queues the event the object reacts to when the queue hands it out;
// the object's state word changes at once, its transition length only then.
#include <algorithm>
#include "game/platform/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"

namespace {

u32 object_count() { return std::min<u32>(entry::ui_object_count.get(), ui_objects::CAPACITY); }

bool is_popup(u32 o) { return (get(o, ui_object::ui_flags) & ui_object::UOB_POPUP) != 0; }

// The object's UOF_VISIBLE byte, found by its key as the caller looks it up.
u32 flag_byte(CpuContext& ctx, u32 key, u32 per_entry) {
    const u32 i = gcall<entry::ui_object_index_of>(ctx, key, per_entry);
    return i < object_count() ? entry::ui_object_flags + i : 0u;
}

void post(CpuContext& ctx, u32 target, u32 kind) {
    gcall<entry::ui_event_post_fields>(ctx, target, 0u, kind, 0u, 0u);
}

// The entry's screen goes when the object is that screen.
void leave_screen(CpuContext& ctx, u32 o) {
    const u32 screen_id = gcall<entry::screen_current_word144>(ctx);
    if (screen_id == get(o, widget::id)) gcall<entry::ui_entry_screen_set>(ctx, 0u);
}

// A closing object is drawn over its entry while the list has room; a fifth still closes.
void closing_add(u32 o) {
    const u32 list = entry::ui_closing_list;
    const u32 n = get(list, ui_closing::count);
    if (n >= ui_closing::CAPACITY) return;
    wr32(list + ui_closing::items + 4 * n, o);
    set(list, ui_closing::count, n + 1);
}

// What every opening does to the object found, whether it was shown before or not.
void start_opening(CpuContext& ctx, u32 o) {
    gcall_virtual(ctx, o, widget::prepare_open);
    gcall<entry::widget_enable_refresh>(ctx, o);
    gcall<entry::ui_object_layout_open>(ctx, o);
    gcall<entry::ui_object_state_set>(ctx, o, ui_object::OPENING);
}
}  // namespace

// a0 key, a1 per entry (its low byte): v0 the registered object with that key, or 0.
GUEST_FUNCTION(ui_object_find, 0x088B62AC) {
    const u32 i = gcall<entry::ui_object_index_of>(ctx, ctx.a0(), ctx.a1() & 0xFFu);
    ctx.v0() = i < object_count() ? rd32(entry::ui_object_table + 4 * i) : 0u;
}

// a0 key, a1 on (its low byte): the object's visible bit in the table (looked up per entry).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_visible_set) {
    const u32 at = flag_byte(ctx, ctx.a0(), 1u);
    if (at == 0) return;
    const u8 b = rd8(at);
    wr8(at, (ctx.a1() & 0xFFu) != 0 ? u8(b | ui_objects::UOF_VISIBLE) : u8(b & ~ui_objects::UOF_VISIBLE));
}

// a0 index: the current UI entry from now on, when such an entry exists (an index read as
// negative is one past every entry and is ignored).
GUEST_FUNCTION(ui_current_entry_set, 0x088B6F8C) {
    if (ctx.a0() < entry::ui_entry_count.get()) entry::ui_entry_index.set(ctx.a0());
}

// v0 the id of the screen object the current entry shows, or 0 without one.
GUEST_FUNCTION(screen_current_word144, 0x088B6510) {
    const u32 screen = gcall<entry::screen_current_get>(ctx);
    ctx.v0() = screen == 0 ? 0u : get(screen, widget::id);
}

// v0 the current entry's record, or 0 without an entry array.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_current_entry_record) {
    const u32 first = entry::ui_entries.get();
    ctx.v0() = first == 0 ? 0u : first + entry::ui_entry_index.get() * ui_entry::size;
}

// v0 whether the current entry's rectangle is to be taken by an opening object (0 without an
// entry array).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_current_entry_has_rect) {
    const u32 e = gcall<entry::ui_current_entry_record>(ctx);
    ctx.v0() = e == 0 ? 0u : u32{get(e, ui_entry::rect_changed)};
}

// a0 key, a1 focus id, a2 mark as screen, a3 remember where to go back: v0 1 when the object was
// shown by this call or made the screen. A popup, or a focus id that names a control of another
// object, is not shown and answers 0, but is still laid out and set opening.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_object_open) {
    const u32 key = ctx.a0(), focus = ctx.a1(), mark = ctx.a2() & 0xFFu, remember = ctx.a3() & 0xFFu;
    const u32 o = gcall<entry::ui_object_find>(ctx, key, 1u);
    ctx.v0() = 0;
    if (o == 0) return;
    u32 result = 0;
    const bool refused = is_popup(o) || (focus != 0 && gcall<entry::ui_control_in_object>(ctx, key, focus) == 0);
    if (!refused) {
        if (remember != 0 && (get(o, ui_object::ui_flags) & ui_object::UOB_REMEMBER_RETURN) != 0) {
            const u32 screen = gcall<entry::screen_current_get>(ctx);
            set(o, ui_object::return_key, screen != 0 ? (i32)get(screen, widget::id) : 0);
            set(o, ui_object::return_focus_id, screen != 0 ? get(screen, ui_object::focus_id) : 0);
        }
        const u32 at = flag_byte(ctx, key, 1u);
        if (at != 0 && (rd8(at) & ui_objects::UOF_VISIBLE) == 0) {
            gcall<entry::ui_object_visible_set>(ctx, key, 1u);
            post(ctx, get(o, widget::id), ui_object::UEV_OPENED);
            if (focus != 0 && gcall<entry::widget_find_by_id>(ctx, o, focus) != 0) set(o, ui_object::pending_focus_id, (i32)focus);
            result = 1;
        }
        if (mark == 1) {
            gcall<entry::ui_entry_screen_set>(ctx, key);
            result = 1;
        }
    }
    start_opening(ctx, o);
    ctx.v0() = result;
}

// a0 key, a1 mark as screen, a2 remember where to go back (both bytes): v0 as the opening with no
// focus id asked for.
GUEST_FUNCTION(ui_object_open_by_key, 0x088B65C0) {
    ctx.v0() = gcall<entry::ui_object_open>(ctx, ctx.a0(), 0u, ctx.a1() & 0xFFu, ctx.a2() & 0xFFu);
}
// The wrapper makes this one call and no other.
GUEST_ENTRY_RULE(ui_object_open, call ui_object_open_by_key 1, call ui_object_open_by_key -1)

// a0 key, a1 mark as screen: v0 1 when a popup with that key was opened. A popup's visible bit
// is left as it is.
GUEST_FUNCTION(ui_object_dismiss, 0x088B6870) {
    const u32 key = ctx.a0(), mark = ctx.a1() & 0xFFu;
    const u32 o = gcall<entry::ui_object_find>(ctx, key, 1u);
    if (o == 0 || !is_popup(o)) return void(ctx.v0() = 0);
    post(ctx, get(o, widget::id), ui_object::UEV_OPENED);
    if (mark == 1) gcall<entry::ui_entry_screen_set>(ctx, key);
    start_opening(ctx, o);
    ctx.v0() = 1;
}

// a0 key, a1 per entry: v0 1 when an object that is no popup was closed. It stops being shown at
// once; one that was opening or open starts closing.
GUEST_FUNCTION(ui_object_show, 0x088B677C) {
    const u32 key = ctx.a0(), per_entry = ctx.a1() & 0xFFu;
    const u32 o = gcall<entry::ui_object_find>(ctx, key, per_entry);
    if (o == 0 || is_popup(o)) return void(ctx.v0() = 0);
    post(ctx, get(o, widget::id), ui_object::UEV_CLOSED);
    leave_screen(ctx, o);
    if (const u32 at = flag_byte(ctx, key, per_entry)) wr8(at, u8(rd8(at) & ~ui_objects::UOF_VISIBLE));
    const u32 state = get(o, ui_object::ui_state);
    if (state == ui_object::OPENING || state == ui_object::OPEN) {
        gcall<entry::ui_object_state_set>(ctx, o, ui_object::CLOSING);
        closing_add(o);
    }
    ctx.v0() = 1;
}

// a0 key: v0 1 when a popup with that key was closed; it closes from whatever state it is in.
GUEST_FUNCTION(ui_object_show_overlay, 0x088B6940) {
    const u32 o = gcall<entry::ui_object_find>(ctx, ctx.a0(), 1u);
    if (o == 0 || !is_popup(o)) return void(ctx.v0() = 0);
    post(ctx, get(o, widget::id), ui_object::UEV_CLOSED);
    leave_screen(ctx, o);
    gcall<entry::ui_object_state_set>(ctx, o, ui_object::CLOSING);
    closing_add(o);
    ctx.v0() = 1;
}
