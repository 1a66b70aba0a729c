// The console's own commands: clear the text, help, the command and variable lists, two float
// settings and one integer setting of the view, and the game's time scale.
#include "game/console/console.h"
#include "game/platform/platform.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"

namespace {
// The image's wording and limits of these commands are not known; these are ours.
constexpr float FLOAT_A_MIN = 0.0f;
constexpr float FLOAT_A_MAX = 20.0f;
constexpr float FLOAT_B_MAX = 4.0f;
constexpr float TIME_SCALE_MAX = 10.0f;
constexpr char HELP_SEPARATOR[] = "-----------------------------------------";
// Ceiling on the entries one listing may visit: 1 << 20 is 1,048,576.
constexpr u32 LIST_LIMIT = 1u << 20;

void say(CpuContext& ctx, const std::string& s) { console::print_line(ctx, s); }

u32 view() { return entry::console_view.get(); }

// Lists the entries of one registry whose names start with `prefix` (all when it is empty).
void list_entries(CpuContext& ctx, u32 head, u32 next_off, u32 name_off, u32 prefix, const char* header,
                  const char* empty) {
    // An empty registry gets its own message and no header; a registry whose names all miss the
    // prefix prints the header and then "(none found)".
    if (head == 0) {
        say(ctx, empty);
        return;
    }
    // A null prefix and an empty one both give a length of 0, which switches the filter in the
    // loop off.
    const u32 n = prefix != 0 ? wstr::length(prefix) : 0;
    say(ctx, header);
    bool any = false;
    LoopBound bound("console list", LIST_LIMIT);
    for (u32 e = head; e != 0; e = rd32(e + next_off)) {
        bound.step();
        const u32 name = rd32(e + name_off);
        // Only the first n units are compared, without regard to case: prefix "con" has n = 3 and
        // keeps ConMargin and ConScroll but skips Clear.
        if (n != 0 && gcall<entry::wstr_nicmp>(ctx, name, prefix, n) != 0) continue;
        say(ctx, "  " + console::narrow(name, CONSOLE_NAME_MAX));
        any = true;
    }
    if (!any) say(ctx, "  (none found)");
}
}  // namespace

// The text lives in one of two places. A view that keeps its own is told to clear it and the line
// count stays untouched; otherwise the ring is emptied and the view, if there is one, is told to
// refresh. Without a view the count is still reset.
void console::clear(CpuContext& ctx) {
    const u32 v = view();
    if (v != 0 && gcall_virtual(ctx, v, cview::has_own_text) != 0) {
        gcall_virtual(ctx, v, cview::clear_own_text, 0u);
        return;
    }
    // Resetting the count is enough to empty the ring: its storage stays allocated and the old
    // units are left in place.
    entry::console_line_count.set(0);
    if (v != 0) gcall_virtual(ctx, v, cview::refresh_after_clear, 0u);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(console_clear) { console::clear(ctx); }

// a0 query; v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_clear) {
    // Flags are read from the low byte alone, here and in the other commands, so bits above it
    // never make one count as set.
    if ((ctx.a0() & 0xFFu) != 0) {
        say(ctx, "Clear");
        say(ctx, "  Empties the console.");
    } else {
        gcall<entry::console_clear>(ctx);
    }
    ctx.v0() = 1;
}

// a0 UTF-16 name, a1 missing, a2 query; v0 the result.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_help) {
    // The query flag is tested before the missing flag, and the name is not read until both are
    // known to be clear.
    const u32 name = ctx.a0(), missing = ctx.a1() & 0xFFu, query = ctx.a2() & 0xFFu;
    if (query != 0) {
        say(ctx, "Help");
        say(ctx, "  Help <cmd>: shows how to use a command or what a variable holds.");
        ctx.v0() = 1;
        return;
    }
    if (missing != 0) {
        static const char* const kGeneral[] = {
            "Developer console",
            HELP_SEPARATOR,
            "Type a command name, then its argument.",
            "Type a variable name alone to see its value,",
            "or with a value to set it.",
            "Tab completes a name; Up and Down recall earlier lines.",
            HELP_SEPARATOR,
            "ListCmds [prefix]: lists the commands.",
            "ListVars [prefix]: lists the variables.",
            "Help <cmd>: describes a command or a variable.",
            "Clear: empties the console.",
        };
        for (const char* line : kGeneral) say(ctx, line);
        ctx.v0() = 1;
        return;
    }
    {
        // A command explains itself when asked with its query flag.
        GuestFrame frame(ctx, 2 * sizeof HELP_SEPARATOR);
        // sizeof counts the terminating zero, so the loop copies it too and the UTF-16 text in the
        // frame ends properly. Each character takes two bytes, hence the doubled frame size.
        for (u32 i = 0; i < sizeof HELP_SEPARATOR; ++i) wr16(frame.at(2 * i), (u8)HELP_SEPARATOR[i]);
        // Any non-zero answer ends the help here, so a command hides a variable of the same name.
        if (gcall<entry::console_call_command>(ctx, name, frame.at(0), 1u, 0u) != 0) {
            ctx.v0() = 1;
            return;
        }
    }
    const u32 v = gcall<entry::console_find>(ctx, name);
    const std::string n = console::narrow(name, CONSOLE_NAME_MAX);
    if (v == 0) {
        say(ctx, "No command or variable is called " + n);
        ctx.v0() = 0;
        return;
    }
    if (const u32 help = get(v, cvar::help)) {
        // The registering module's help text is the format; the name is its argument.
        GuestFrame frame(ctx, CONSOLE_NAME_MAX + 1);
        // narrow returns at most 127 characters, so with the terminator the copy fills no more
        // than the frame's 128 bytes.
        guest_write_bytes(frame.at(0), n.c_str(), (u32)n.size() + 1);
        gcall<entry::console_printf>(ctx, help, frame.at(0));
    } else {
        say(ctx, n + ": no help text");
    }
    // A locked variable gets this notice instead of its description, but the command still answers
    // 1, as the name was found.
    if (get(v, cvar::locked) != 0) {
        say(ctx, "  This variable cannot be set from the console.");
    } else {
        gcall<entry::console_describe_variable>(ctx, name);
    }
    ctx.v0() = 1;
}

// a0 UTF-16 prefix, a1 missing, a2 query; v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_list_commands) {
    if ((ctx.a2() & 0xFFu) != 0) {
        say(ctx, "ListCmds [prefix]");
        say(ctx, "  Lists the console commands,");
        say(ctx, "  only those starting with the prefix when one is given.");
        say(ctx, "  Letter case does not matter.");
    } else {
        // When the argument is missing a0 is ignored and 0 takes its place, which list_entries
        // reads as "no filter".
        const u32 prefix = (ctx.a1() & 0xFFu) != 0 ? 0 : ctx.a0();
        // Passing the link and name offsets lets one walker serve both record layouts: commands
        // keep them at 16 and 20, variables at 40 and 0.
        list_entries(ctx, entry::console_commands.get(), ccmd::next.offset, ccmd::name.offset, prefix,
                     "Commands:", "No commands are registered.");
    }
    ctx.v0() = 1;
}

// a0 UTF-16 prefix, a1 missing, a2 query; v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_list_variables) {
    if ((ctx.a2() & 0xFFu) != 0) {
        say(ctx, "ListVars [prefix]");
        say(ctx, "  Lists the console variables,");
        say(ctx, "  only those starting with the prefix when one is given.");
        say(ctx, "  Letter case does not matter.");
    } else {
        const u32 prefix = (ctx.a1() & 0xFFu) != 0 ? 0 : ctx.a0();
        list_entries(ctx, entry::console_variables.get(), cvar::next.offset, cvar::name.offset, prefix,
                     "Variables:", "No variables are registered.");
    }
    ctx.v0() = 1;
}

// f12 value, a0 missing, a1 query; v0 the result.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_view_float_a) {
    // The value arrives in a float register and uses up no integer one, so the missing and query
    // flags move down to a0 and a1 here, while commands with an integer or text argument find them
    // in a1 and a2.
    const float value = ctx.getf(12);
    const u32 missing = ctx.a0() & 0xFFu, query = ctx.a1() & 0xFFu;
    const std::string range = console::format("from %f to %f", f32_to_f64(FLOAT_A_MIN), f32_to_f64(FLOAT_A_MAX));
    u32 result = 1;
    if (query != 0) {
        say(ctx, "ConMargin <value>: the console text's left margin, in spaces");
        say(ctx, "  " + range);
    } else if (missing != 0) {
        say(ctx, console::format("ConMargin = %f", f32_to_f64(gcall_f<entry::console_view_get_float_a>(ctx))));
    } else if (value >= FLOAT_A_MIN && FLOAT_A_MAX >= value) {
        // Both ends are allowed: 20.0 is set, while 20.5 is refused, leaves the setting as it was
        // and answers 0. A NaN fails both comparisons and is refused too.
        gcall<entry::console_view_set_float_a>(ctx, value);
    } else {
        say(ctx, "ConMargin: the value must lie " + range);
        result = 0;
    }
    ctx.v0() = result;
}

// f12 value, a0 missing, a1 query; v0 the result.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_view_float_b) {
    const float value = ctx.getf(12);
    const u32 missing = ctx.a0() & 0xFFu, query = ctx.a1() & 0xFFu;
    u32 result = 1;
    if (query != 0) {
        say(ctx, console::format("ConTextScale <value>: the console text's size, from 0 to %f", f32_to_f64(FLOAT_B_MAX)));
    } else if (missing != 0) {
        // The current value is asked of the view through its table, whereas a new value goes in
        // through the registered setter, which is reached only after the range check.
        say(ctx, console::format("ConTextScale = %f", f32_to_f64(gcall_virtual_f(ctx, view(), cview::get_float_b))));
    } else if (value >= 0.0f && FLOAT_B_MAX >= value) {
        gcall<entry::console_view_set_float_b>(ctx, value);
    } else {
        say(ctx, console::format("ConTextScale: the value must lie from 0 to %f", f32_to_f64(FLOAT_B_MAX)));
        result = 0;
    }
    ctx.v0() = result;
}

// a0 value, a1 missing, a2 query; v0 the result.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_view_setting) {
    // Either flag prints the same usage line; unlike the float settings, a missing argument does
    // not show a current value.
    if ((ctx.a1() & 0xFFu) != 0 || (ctx.a2() & 0xFFu) != 0) {
        say(ctx, "ConScroll <lines>: scrolls the console text");
        ctx.v0() = 1;
        return;
    }
    // The view decides the result: its answer is passed back unchanged, and no range is checked
    // here.
    ctx.v0() = gcall_virtual(ctx, view(), cview::set_int_setting, ctx.a0());
}

// f12 value, a0 missing, a1 query; v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_time_scale) {
    float value = ctx.getf(12);
    const u32 missing = ctx.a0() & 0xFFu, query = ctx.a1() & 0xFFu;
    if (query != 0) {
        say(ctx, console::format("SetTimeScale <factor>: game speed, from 0 to %f", f32_to_f64(TIME_SCALE_MAX)));
    } else if (missing != 0) {
        // While the game is paused the speed shown is 0, although the stored scale keeps its
        // value.
        const float now = entry::paused.get() != 0 ? 0.0f : entry::time_scale.get();
        say(ctx, console::format("SetTimeScale = %f", f32_to_f64(now)));
    } else {
        // Values out of range are pulled to the nearest limit instead of being refused: -2 becomes
        // 0 and 25 becomes 10. The line printed afterwards shows the value actually stored.
        if (value < 0.0f) value = 0.0f;
        if (value > TIME_SCALE_MAX) value = TIME_SCALE_MAX;
        entry::time_scale.set(value);
        say(ctx, console::format("SetTimeScale = %f", f32_to_f64(value)));
    }
    ctx.v0() = 1;
}
