// The on-screen side of the console: open and closed, the edit line with name completion and a
// history of eight lines, the key handling, the per-frame step and the countdown list.
#include "game/console/console.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/console/input/input.h"
#include "game/engine/input_state.h"
#include "game/platform/platform.h"

namespace {
constexpr u32 KEY_TAB = 9;
constexpr u32 KEY_ENTER = 13;
constexpr u32 KEY_ESCAPE = 27;
constexpr u32 KEY_SCROLL_OLDER = 289;
constexpr u32 KEY_SCROLL_NEWER = 290;
constexpr u32 KEY_END = 291;
constexpr u32 KEY_HOME = 292;
constexpr u32 KEY_HISTORY_OLDER = 294;
constexpr u32 KEY_HISTORY_NEWER = 296;
constexpr u32 KEY_PAD_ENTER = 364;
constexpr u32 KEY_CONTROL = 273;  // held with End / Home, scrolls the whole way

const u32 edit_line = entry::console_edit_line;
const u32 completion = entry::console_completion;

u32 history_line(i32 i) { return entry::console_history + 2 * CONSOLE_EDIT_UNITS * (u32)(i & 7); }

u32 view() { return entry::console_view.get(); }

bool is_white(u16 c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Copies at most 127 units of `from` into a 128-unit buffer.
void copy_line(u32 to, u32 from) {
    u32 i = 0;
    for (; i + 1 < CONSOLE_EDIT_UNITS; ++i) {
        const u16 c = rd16(from + 2 * i);
        if (c == 0) break;
        wr16(to + 2 * i, c);
    }
    wr16(to + 2 * i, 0);
}

u32 line_length(u32 text) {
    u32 n = 0;
    while (n + 1 < CONSOLE_EDIT_UNITS && rd16(text + 2 * n) != 0) ++n;
    return n;
}

// The chosen name of a completion as the edit line shows it: the name and one space, so that the
// user can type the argument at once.
void put_completed(u32 name) {
    u32 i = 0;
    for (; i + 2 < CONSOLE_EDIT_UNITS; ++i) {
        const u16 c = rd16(name + 2 * i);
        if (c == 0) break;
        wr16(edit_line + 2 * i, c);
    }
    wr16(edit_line + 2 * i, ' ');
    wr16(edit_line + 2 * (i + 1), 0);
}

constexpr u32 LIST_LIMIT = 1u << 20;

void complete(CpuContext& ctx, bool retry) {
    u32 n = line_length(edit_line);
    while (n > 0 && is_white(rd16(edit_line + 2 * (n - 1)))) --n;
    const bool fresh = rd16(completion) == 0;
    if (fresh && n == 0) return;
    const u32 prefix = fresh ? edit_line : completion;
    const u32 prefix_len = fresh ? n : line_length(completion);
    const bool cycling = !fresh && !retry;

    u32 chosen = 0;
    bool past_current = false, examined = false;
    const auto consider = [&](u32 name) {
        if (gcall<entry::wstr_nicmp>(ctx, name, prefix, prefix_len) != 0) return false;
        if (!cycling) {
            chosen = name;
            return true;
        }
        examined = true;
        if (past_current) {
            chosen = name;
            return true;
        }
        if (gcall<entry::wstr_ncmp>(ctx, name, edit_line, n) == 0) past_current = true;
        return false;
    };
    LoopBound cmds("console completion", LIST_LIMIT);
    bool done = false;
    for (u32 c = entry::console_commands.get(); c != 0 && !done; c = get(c, ccmd::next)) {
        cmds.step();
        done = consider(get(c, ccmd::name));
    }
    LoopBound vars("console completion", LIST_LIMIT);
    for (u32 v = entry::console_variables.get(); v != 0 && !done; v = get(v, cvar::next)) {
        vars.step();
        done = consider(get(v, cvar::name));
    }
    if (chosen == 0) {
        // The cycle passed the last match: start again from the first one.
        if (cycling && examined) gcall<entry::console_complete>(ctx, 1u);
        return;
    }
    if (fresh) {
        copy_line(completion, edit_line);
        wr16(completion + 2 * n, 0);
    }
    const i32 old_cursor = entry::console_cursor.get();
    const bool at_end = old_cursor == (i32)line_length(edit_line);
    put_completed(chosen);
    const i32 len = (i32)line_length(edit_line);
    // A cursor left inside the line stays where it was, but never beyond the new text.
    if (at_end || old_cursor > len) entry::console_cursor.set(len);
}

void history_add() {
    const i32 count = entry::console_history_count.get();
    if (count <= 0) {
        entry::console_history_count.set(1);
        entry::console_history_newest.set(0);
    } else {
        entry::console_history_newest.set((entry::console_history_newest.get() + 7) & 7);
        if (count < (i32)CONSOLE_HISTORY_LINES) entry::console_history_count.set(count + 1);
    }
    copy_line(history_line(entry::console_history_newest.get()), edit_line);
    entry::console_history_browse.set(-1);
}

void history_step(i32 direction) {
    const i32 count = entry::console_history_count.get();
    if (count <= 0) return;
    const i32 newest = entry::console_history_newest.get() & 7;
    const i32 oldest = (newest + (count > 8 ? 8 : count) - 1) & 7;
    i32 at = entry::console_history_browse.get();
    if (at < 0) {
        at = direction == 1 ? newest : oldest;
    } else if (direction == 1) {
        at = at == oldest ? -1 : (at + 1) & 7;
    } else {
        at = at == newest ? -1 : (at + 7) & 7;
    }
    entry::console_history_browse.set(at);
    if (at < 0) {
        console::clear_edit_line();
    } else {
        copy_line(edit_line, history_line(at));
        entry::console_cursor.set((i32)line_length(edit_line));
    }
    console::clear_completion();
}

u32 key_handler(CpuContext& ctx, u32 key) {
    switch (key) {
    case KEY_ENTER:
    case KEY_PAD_ENTER:
        gcall<entry::console_run_line>(ctx, edit_line, 1u, 1u, 0u, 0u);
        return 1;
    case KEY_TAB:
        gcall<entry::console_complete>(ctx, 0u);
        return 1;
    case KEY_ESCAPE:
        gcall<entry::console_clear_edit_line>(ctx);
        gcall<entry::console_clear_completion>(ctx);
        return 1;
    case KEY_SCROLL_OLDER:
    case KEY_SCROLL_NEWER:
        if (const u32 v = view()) gcall_virtual(ctx, v, cview::scroll, key == KEY_SCROLL_NEWER ? 1u : 0u, 0u);
        return 1;
    case KEY_END:
    case KEY_HOME:
        if (gcall<entry::input_code_suppressed>(ctx, KEY_CONTROL) == 0 && rd8(key_state_addr(KEY_CONTROL)) != 0) {
            if (const u32 v = view()) gcall_virtual(ctx, v, cview::scroll, key == KEY_END ? 1u : 0u, 1u);
            return 1;
        }
        break;
    case KEY_HISTORY_OLDER:
        gcall<entry::console_history_step>(ctx, 1u);
        return 1;
    case KEY_HISTORY_NEWER:
        gcall<entry::console_history_step>(ctx, (u32)-1);
        return 1;
    default:
        break;
    }
    gcall<entry::console_clear_completion>(ctx);
    return 0;
}

void feed(CpuContext& ctx, u32 codes, u32 count) {
    gcall<entry::line_edit_apply_keys>(ctx, edit_line, CONSOLE_EDIT_UNITS, entry::console_cursor.addr,
                                       guest_entry_address(entry::console_key_handler), codes, count);
}

void update_countdowns(CpuContext& ctx) {
    const i32 before = entry::console_countdown_count.get();
    if (before == 0) return;
    // The count is the console's own, but keep it inside the list whatever it holds.
    i32 count = before < 0 ? 0 : before > (i32)CONSOLE_COUNTDOWN_SLOTS ? (i32)CONSOLE_COUNTDOWN_SLOTS : before;
    const float dt = entry::frame_time.get();
    const auto slot = [](i32 i) { return entry::console_countdowns + 4 * (u32)i; };
    for (i32 i = 0; i < count;) {
        const float left = rdf(slot(i)) - dt;
        wrf(slot(i), left);
        if (left <= 0.0f) {
            --count;
            wrf(slot(i), rdf(slot(count)));  // the moved one is looked at next
        } else {
            ++i;
        }
    }
    entry::console_countdown_count.set(count);
    if (count != before)
        if (const u32 v = view()) gcall_virtual(ctx, v, cview::countdowns_changed);
}
}  // namespace

void console::clear_edit_line() {
    wr16(edit_line, 0);
    entry::console_cursor.set(0);
}
void console::clear_completion() { wr16(completion, 0); }

void console::open(CpuContext& ctx) {
    entry::console_open_flag.set(1);
    if (const u32 v = view()) gcall_virtual(ctx, v, cview::show, 1u, 0u);
}

// v0 the console's open flag.
GUEST_FUNCTION(console_is_open, 0x088C8CA0) { ctx.v0() = entry::console_open_flag.get(); }
GUEST_FUNCTION_ENTRY_UNKNOWN(console_open) { console::open(ctx); }
// Draws the console through its view.
GUEST_FUNCTION(console_draw, 0x088C8F28) {
    if (const u32 v = view()) gcall_virtual(ctx, v, cview::draw);
}

GUEST_FUNCTION(console_frame_update, 0x088C9068) {
    const u32 v = view();
    if (entry::console_open_flag.get() != 0) {
        if (v != 0 && gcall_virtual(ctx, v, cview::wants_own_input) != 0)
            gcall_virtual(ctx, v, cview::own_input, guest_entry_address(entry::console_on_char));
        else
            gcall<entry::console_feed_typed>(ctx);
    } else if (entry::console_open_allowed.get() != 0) {
        // Both questions answer no in this game, so the console never opens from here.
        if (gcall<entry::console_query_false_b>(ctx) != 0 && gcall<entry::console_query_false_a>(ctx) != 0) {
            gcall<entry::binding_stack_push>(ctx, entry::console_binding_set);
            console::open(ctx);
            gcall<entry::console_clear_countdowns>(ctx);
        }
    }
    gcall<entry::console_update_countdowns>(ctx);
    if (v != 0) gcall_virtual(ctx, v, cview::update);
}

// a0 character (16-bit): one character for the edit line.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_on_char) {
    GuestFrame frame(ctx, 4);
    wr16(frame.at(0), (u16)ctx.a0());
    feed(ctx, frame.at(0), 1);
}

// The characters typed in this frame go to the edit line.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_feed_typed) {
    if (gcall<entry::console_query_false_b>(ctx) != 0) {
        const u32 v = view();
        if (v != 0 && gcall_virtual(ctx, v, cview::state_query) != 0) console::close(ctx, false, 0);
    }
    const i32 count = (i32)entry::typed_key_count.get();
    feed(ctx, entry::typed_key_list.get(), count > 0 ? (u32)count : 0u);
}

// a0 key code; v0 1 when the console used the key, 0 when the line editor should.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_key_handler) { ctx.v0() = key_handler(ctx, ctx.a0()); }
// a0 retry flag (byte).
GUEST_FUNCTION_ENTRY_UNKNOWN(console_complete) { complete(ctx, (ctx.a0() & 0xFFu) != 0); }
GUEST_FUNCTION_ENTRY_UNKNOWN(console_history_add) { history_add(); }
// a0 direction: 1 older, anything else newer.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_history_step) { history_step((i32)ctx.a0()); }
// a0, a1: where to store the edit line's address and the cursor (each may be 0).
GUEST_FUNCTION_ENTRY_UNKNOWN(console_get_edit_line) {
    if (ctx.a0() != 0) wr32(ctx.a0(), edit_line);
    if (ctx.a1() != 0) wr32(ctx.a1(), (u32)entry::console_cursor.get());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(console_clear_edit_line) { console::clear_edit_line(); }
GUEST_FUNCTION_ENTRY_UNKNOWN(console_clear_completion) { console::clear_completion(); }
GUEST_ENTRY_RULE(console_update_countdowns, call console_frame_update -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_update_countdowns) { update_countdowns(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(console_clear_countdowns) { entry::console_countdown_count.set(0); }

// ---- View settings, forwarded to the view ----
// f12 value.
GUEST_ENTRY_RULE(console_view_set_float_a, call console_style_defaults 2, call console_style_defaults -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_set_float_a) { gcall_virtual(ctx, view(), cview::set_float_a, ctx.getf(12)); }
// f0 value.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_get_float_a) { ctx.setf(0, gcall_virtual_f(ctx, view(), cview::get_float_a)); }
GUEST_ENTRY_RULE(console_view_set_float_b, call console_style_defaults 1, call console_style_defaults -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_set_float_b) { gcall_virtual(ctx, view(), cview::set_float_b, ctx.getf(12)); }
// a0 colour.
GUEST_ENTRY_RULE(console_view_set_colour_a, call console_style_defaults 3, call console_style_defaults -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_set_colour_a) { gcall_virtual(ctx, view(), cview::set_colour_a, ctx.a0()); }
GUEST_ENTRY_RULE(console_view_set_colour_b, call console_style_defaults 4, call console_style_defaults -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_set_colour_b) { gcall_virtual(ctx, view(), cview::set_colour_b, ctx.a0()); }
