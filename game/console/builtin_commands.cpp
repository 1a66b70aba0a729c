// The console's own commands: clear the text, help, the command and variable lists, two float
// settings and one integer setting of the view, and the game's time scale.

#include "game/console/console.h"
#include "game/platform/platform.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"

namespace {
constexpr u32 LIST_LIMIT = 1u << 20;

// Every line these commands print is a text of the image, printed as a console line (the log and
// the server console see it too); a text with arguments is the format they fill.
void say(CpuContext& ctx, const ImageData& text) { gcall<entry::console_printf>(ctx, u32{text}); }

// The same with an 8-bit copy of a UTF-16 name as the format's one argument.
void say_name(CpuContext& ctx, const ImageData& format, u32 name) { console::print_with_name(ctx, u32{format}, name); }

// A double the image keeps (two words, the low one first), as its bits.
u64 image_f64_bits(const ImageData& d) {
    const u32 at = d;
    return (u64)rd32(at) | (u64)rd32(at + 4) << 32;
}

void say_value(CpuContext& ctx, const ImageData& format, float value) {
    gcall<entry::console_printf>(ctx, u32{format}, f32_as_double_bits(value));
}

// The first float setting's range as the image prints it: its two doubles.
void say_float_a_range(CpuContext& ctx, const ImageData& format) {
    const u32 format_at = format;
    const u64 from = image_f64_bits(entry::console_view_float_a_min_shown);
    const u64 to = image_f64_bits(entry::console_view_float_a_max_shown);
    gcall<entry::console_printf>(ctx, format_at, from, to);
}

u32 view() { return entry::console_view.get(); }

// Lists the entries of one registry whose names start with `prefix` (all when it is empty).
void list_entries(CpuContext& ctx, u32 head, u32 next_off, u32 name_off, u32 prefix, const ImageData& header,
                  const ImageData& empty) {
    if (head == 0) {
        say(ctx, empty);
        return;
    }
    const u32 n = prefix != 0 ? wstr::length(prefix) : 0;
    say(ctx, header);
    bool any = false;
    LoopBound bound("console list", LIST_LIMIT);
    for (u32 e = head; e != 0; e = rd32(e + next_off)) {
        bound.step();
        const u32 name = rd32(e + name_off);
        if (n != 0 && gcall<entry::wstr_nicmp>(ctx, name, prefix, n) != 0) continue;
        say_name(ctx, entry::console_list_entry_format, name);
        any = true;
    }
    if (!any) say(ctx, entry::console_list_none_found);
}
}  // namespace

void console::clear(CpuContext& ctx) {
    const u32 v = view();
    if (v != 0 && gcall_virtual(ctx, v, cview::has_own_text) != 0) {
        gcall_virtual(ctx, v, cview::clear_own_text, 0u);
        return;
    }
    entry::console_line_count.set(0);
    if (v != 0) gcall_virtual(ctx, v, cview::refresh_after_clear, 0u);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(console_clear) { console::clear(ctx); }

// a0 query; v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_clear) {
    if ((ctx.a0() & 0xFFu) != 0) {
        say(ctx, entry::console_clear_name);
        say(ctx, entry::console_clear_description);
    } else {
        gcall<entry::console_clear>(ctx);
    }
    ctx.v0() = 1;
}

// a0 UTF-16 name, a1 missing, a2 query; v0 the result.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_help) {
    const u32 name = ctx.a0(), missing = ctx.a1() & 0xFFu, query = ctx.a2() & 0xFFu;
    if (query != 0) {
        console::print_line(ctx, "Help");
        say(ctx, entry::console_help_usage);
        ctx.v0() = 1;
        return;
    }
    if (missing != 0) {
        // The general help: eleven lines, the separator between the title and the body and again
        // before the list of the console's own commands.
        const ImageData* const general[] = {
            &entry::console_help_general_1, &entry::console_help_separator, &entry::console_help_general_2,
            &entry::console_help_general_3, &entry::console_help_general_4, &entry::console_help_general_5,
            &entry::console_help_separator, &entry::console_help_general_6, &entry::console_help_general_7,
            &entry::console_help_general_8, &entry::console_help_general_9,
        };
        for (const ImageData* line : general) say(ctx, *line);
        ctx.v0() = 1;
        return;
    }
    {
        // A command explains itself when asked with its query flag; the separator, widened, is
        // the argument text it is handed.
        constexpr u32 SEPARATOR_MAX = 95;
        const u32 separator = entry::console_help_separator;
        const u32 n = guest_strnlen(separator, SEPARATOR_MAX);
        GuestFrame frame(ctx, 2 * (SEPARATOR_MAX + 1));
        for (u32 i = 0; i < n; ++i) wr16(frame.at(2 * i), rd8(separator + i));
        wr16(frame.at(2 * n), 0);
        if (gcall<entry::console_call_command>(ctx, name, frame.at(0), 1u, 0u) != 0) {
            ctx.v0() = 1;
            return;
        }
    }
    const u32 v = gcall<entry::console_find>(ctx, name);
    if (v == 0) {
        say_name(ctx, entry::console_help_no_such_name, name);
        ctx.v0() = 0;
        return;
    }
    if (const u32 help = get(v, cvar::help)) {
        // The registering module's help text is the format; the name is its argument.
        console::print_with_name(ctx, help, name);
    } else {
        say_name(ctx, entry::console_help_no_help, name);
    }
    if (get(v, cvar::locked) != 0) {
        say(ctx, entry::console_help_locked);
    } else {
        gcall<entry::console_describe_variable>(ctx, name);
    }
    ctx.v0() = 1;
}

// a0 UTF-16 prefix, a1 missing, a2 query; v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_list_commands) {
    if ((ctx.a2() & 0xFFu) != 0) {
        say(ctx, entry::console_list_commands_usage_1);
        say(ctx, entry::console_list_commands_usage_2);
        say(ctx, entry::console_list_commands_usage_3);
        say(ctx, entry::console_list_usage_shared);
    } else {
        const u32 prefix = (ctx.a1() & 0xFFu) != 0 ? 0 : ctx.a0();
        list_entries(ctx, entry::console_commands.get(), ccmd::next.offset, ccmd::name.offset, prefix,
                     entry::console_list_commands_header, entry::console_list_commands_empty);
    }
    ctx.v0() = 1;
}

// a0 UTF-16 prefix, a1 missing, a2 query; v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_list_variables) {
    if ((ctx.a2() & 0xFFu) != 0) {
        say(ctx, entry::console_list_variables_usage_1);
        say(ctx, entry::console_list_variables_usage_2);
        say(ctx, entry::console_list_variables_usage_3);
        say(ctx, entry::console_list_usage_shared);
    } else {
        const u32 prefix = (ctx.a1() & 0xFFu) != 0 ? 0 : ctx.a0();
        list_entries(ctx, entry::console_variables.get(), cvar::next.offset, cvar::name.offset, prefix,
                     entry::console_list_variables_header, entry::console_list_variables_empty);
    }
    ctx.v0() = 1;
}

// f12 value, a0 missing, a1 query; v0 the result.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_view_float_a) {
    const float value = ctx.getf(12);
    const u32 missing = ctx.a0() & 0xFFu, query = ctx.a1() & 0xFFu;
    u32 result = 1;
    if (query != 0) {
        say(ctx, entry::console_view_float_a_usage);
        say_float_a_range(ctx, entry::console_view_float_a_range_format);
    } else if (missing != 0) {
        say_value(ctx, entry::console_view_float_a_value_format, gcall_f<entry::console_view_get_float_a>(ctx));
    } else if (value >= entry::console_view_float_a_min.get() && entry::console_view_float_a_max.get() >= value) {
        gcall<entry::console_view_set_float_a>(ctx, value);
    } else {
        say_float_a_range(ctx, entry::console_view_float_a_out_of_range_format);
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
        say(ctx, entry::console_view_float_b_usage);
    } else if (missing != 0) {
        say_value(ctx, entry::console_view_float_b_value_format, gcall_virtual_f(ctx, view(), cview::get_float_b));
    } else if (value >= 0.0f && entry::console_view_float_b_max.get() >= value) {
        gcall<entry::console_view_set_float_b>(ctx, value);
    } else {
        say(ctx, entry::console_view_float_b_out_of_range);
        result = 0;
    }
    ctx.v0() = result;
}

// a0 value, a1 missing, a2 query; v0 the result.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_view_setting) {
    if ((ctx.a1() & 0xFFu) != 0 || (ctx.a2() & 0xFFu) != 0) {
        say(ctx, entry::console_view_setting_usage);
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall_virtual(ctx, view(), cview::set_int_setting, ctx.a0());
}

// f12 value, a0 missing, a1 query; v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_cmd_time_scale) {
    float value = ctx.getf(12);
    const u32 missing = ctx.a0() & 0xFFu, query = ctx.a1() & 0xFFu;
    if (query != 0) {
        say(ctx, entry::console_time_scale_usage);
    } else if (missing != 0) {
        const float now = entry::paused.get() != 0 ? 0.0f : entry::time_scale.get();
        say_value(ctx, entry::console_time_scale_now_format, now);
    } else {
        const float most = entry::console_time_scale_max.get();
        if (value < 0.0f) value = 0.0f;
        if (value > most) value = most;
        entry::time_scale.set(value);
        say_value(ctx, entry::console_time_scale_set_format, value);
    }
    ctx.v0() = 1;
}
