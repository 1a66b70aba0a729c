// The UI entries: one record per player context, holding the focused object's table index, the
// input record it reads, its rectangle on screen and the render view that gives that rectangle.
// Every query here answers for the current entry, or gives the neutral answer without one.
#include <cmath>
#include "game/toolkit/entry_rule_form.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/ui_objects.h"

namespace {
constexpr i32 NONE = -1;
constexpr u32 INPUT_RECORDS = 1;  // the glue makes a single input binding record

// The current entry's record, or 0 without an entry array or with an index past the last.
u32 current() {
    const u32 first = entry::ui_entries.get(), i = entry::ui_entry_index.get();
    return first == 0 || i >= entry::ui_entry_count.get() ? 0u : first + i * ui_entry::size;
}
u32 entry_at(u32 i) { return entry::ui_entries.get() + i * ui_entry::size; }
u32 entry_count() { return entry::ui_entries.get() == 0 ? 0u : entry::ui_entry_count.get(); }
bool degenerate(float span) { return span == 0.0f || std::isnan(span); }
}  // namespace

// a0 entry: the fresh record (no rectangle yet, input armed, nothing focused, the first input
// record, the whole screen).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entry_construct) {
    const u32 e = ctx.a0();
    for (u32 k = 0; k < 4; ++k) wrf(e + ui_entry::rect + 4 * k, 0.0f);
    set(e, ui_entry::rect_changed, u8{0});
    set(e, ui_entry::input_armed, u8{1});
    set(e, ui_entry::screen_index, NONE);
    set(e, ui_entry::input_index, 0);
    set(e, ui_entry::last_buttons, 0u);
    set(e, ui_entry::dialog_widget_id, 0u);
    set(e, ui_entry::view_index, NONE);
}
// a0 entry: an entry owns nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entry_destroy) {}

// v0 the current entry's focused table index, -1 without an entry.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_current_screen_id) {
    const u32 e = current();
    ctx.v0() = e == 0 ? u32(NONE) : u32(get(e, ui_entry::screen_index));
}
// v0 the page the current entry has focused, 0 for none (or without an entry). The slot is read
// as it stands: the table keeps every slot past its count empty.
GUEST_FUNCTION(screen_current_get, 0x088B653C) {
    const u32 e = current();
    const u32 i = e == 0 ? u32(NONE) : u32(get(e, ui_entry::screen_index));
    ctx.v0() = i < ui_objects::CAPACITY ? rd32(entry::ui_object_table + 4 * i) : 0u;
}
// v0 the input record the current entry reads, -1 without an entry.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entry_input_index_get) {
    const u32 e = current();
    ctx.v0() = e == 0 ? u32(NONE) : u32(get(e, ui_entry::input_index));
}
// v0 the action bits of the current entry's last input step, 0 without an entry.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entry_last_buttons_get) {
    const u32 e = current();
    ctx.v0() = e == 0 ? 0u : get(e, ui_entry::last_buttons);
}

// a0 index: the input record the current entry reads; one that does not exist means none (-1).
GUEST_FUNCTION(ui_entry_input_set, 0x088B6E48) {
    const u32 e = current();
    if (e == 0) return;
    const i32 i = (i32)ctx.a0();
    set(e, ui_entry::input_index, i >= 0 && i < (i32)INPUT_RECORDS ? i : NONE);
}
// a0 render view: the one whose viewport gives the current entry's rectangle. A view past the
// count is ignored; -1 (the whole screen) compares below every count and is taken.
GUEST_FUNCTION(ui_entry_view_set, 0x088B6EC8) {
    const u32 e = current();
    const i32 i = (i32)ctx.a0();
    if (e != 0 && i < (i32)entry::view_count.get()) set(e, ui_entry::view_index, i);
}

// v0 the first entry with a focused object, or the entry count when none has one.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_first_used_entry_index) {
    const u32 n = entry_count();
    u32 i = 0;
    while (i < n && get(entry_at(i), ui_entry::screen_index) == NONE) ++i;
    ctx.v0() = i;
}
// The front end's wrapper at a known entry makes this one call and no other.
GUEST_ENTRY_RULE(ui_first_used_entry_index, call ui_first_used_entry 1, call ui_first_used_entry -1)
// v0 1 while an object is closing over its entry or some entry has a focused object.
GUEST_ENTRY_RULE(ui_any_active, call frontend_level_frame 2, call frontend_level_frame -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_any_active) {
    const bool closing = get(entry::ui_closing_list, ui_closing::count) != 0;
    if (closing) return void(ctx.v0() = 1u);
    const u32 first = gcall<entry::ui_first_used_entry_index>(ctx);
    ctx.v0() = first < entry_count() ? 1u : 0u;
}

// a0 rectangle (its changed byte 16 bytes on), f12..f15 x0, y0, x1, y1: v0 1 when it changed; it
// is then copied whole and its changed byte set. A NaN never matches what is held.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_rect_assign) {
    const u32 r = ctx.a0();
    bool same = true;
    for (u32 k = 0; k < 4; ++k) same = same && rdf(r + 4 * k) == ctx.getf(12 + k);
    if (same) return void(ctx.v0() = 0);
    for (u32 k = 0; k < 4; ++k) wrf(r + 4 * k, ctx.getf(12 + k));
    set(r, ui_entry::rect_changed, u8{1});  // the byte after the four floats
    ctx.v0() = 1;
}
// a0 four floats x0, y0, x1, y1: the current entry's rectangle, unless it has no width or no height.
// The sizing from the origin below makes this its one call.
GUEST_ENTRY_RULE(ui_entry_rect_set, call ui_entry_size_set 1, call ui_entry_size_set -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entry_rect_set) {
    const u32 r = ctx.a0(), e = current();
    const float x0 = rdf(r), y0 = rdf(r + 4), x1 = rdf(r + 8), y1 = rdf(r + 12);
    if (e == 0 || degenerate(x1 - x0) || degenerate(y1 - y0)) return;
    gcall<entry::ui_rect_assign>(ctx, e + ui_entry::rect, x0, y0, x1, y1);
}
// f12 width, f13 height: the current entry's rectangle from the origin. The board's opening sizes
// the UI area with it, in the second of its nine calls.
GUEST_ENTRY_RULE(ui_entry_size_set, call turn_hub_enter_map 2, call turn_hub_enter_map -8)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_entry_size_set) {
    const float w = ctx.getf(12), h = ctx.getf(13);
    GuestFrame frame(ctx, 16);
    const u32 r = frame.at(0);
    wrf(r, 0.0f), wrf(r + 4, 0.0f), wrf(r + 8, w), wrf(r + 12, h);
    gcall<entry::ui_entry_rect_set>(ctx, r);
}
