// The console's line executor: one typed line becomes a command call, or shows or sets a
// variable. The runtime's server console and the UI enter through console_execute.
#include "game/console/console.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/engine/entries.h"
#include "game/platform/platform.h"

namespace {
constexpr u32 LINE_LIMIT = 128;  // a line of this many characters or more is ignored
constexpr u32 TEXT8_BYTES = 128;

bool is_white(u16 c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::u16string widen(const std::string& s) {
    std::u16string w;
    for (char c : s) w.push_back((u16)(u8)c);
    return w;
}

// Writes a UTF-16 text and its terminator at `at`.
void put_text(u32 at, const std::u16string& s) {
    for (u32 i = 0; i < s.size(); ++i) wr16(at + 2 * i, s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}

void write_result(u32 result, u32 value) {
    if (result != 0) wr8(result, (u8)value);
}

// The name of an entry, narrowed for a message.
std::string name_of(u32 name) { return console::narrow(name, CONSOLE_NAME_MAX); }

// A command's argument that does not parse gets one message whatever the command's kind; a
// negative value for a command that takes no sign gets its own. Both name the command.
constexpr const char* BAD_ARGUMENT = "%s: bad argument";
constexpr const char* NEGATIVE_ARGUMENT = "%s: the argument must not be negative";

u32 call_command(CpuContext& ctx, u32 name, u32 text, u32 query, u32 result) {
    const u32 c = gcall<entry::console_find_command>(ctx, name);
    if (c == 0) return 0;
    const u32 permissions = get(c, ccmd::permissions);
    if (permissions != 0 && gcall<entry::console_command_allowed>(ctx, permissions) == 0) {
        write_result(result, 0);
        return 1;
    }
    const u32 handler = get(c, ccmd::handler);
    const u32 missing = rd16(text) == 0 ? 1u : 0u;
    const auto bad_argument = [&](const char* what) {
        console::print_line(ctx, console::format(what, name_of(get(c, ccmd::name)).c_str()));
        write_result(result, 0);
        return 1u;
    };
    GuestFrame frame(ctx, TEXT8_BYTES);
    const u32 parsed = frame.at(0);
    wr32(parsed, 0);
    u32 r = 0;
    switch (get(c, ccmd::kind)) {
    case ARG_NONE:
        r = gcall_addr(ctx, handler, query);
        break;
    case ARG_BOOL:
        if (!missing && gcall<entry::wstr_parse_bool>(ctx, text, parsed) == 0)
            return bad_argument(BAD_ARGUMENT);
        r = gcall_addr(ctx, handler, (u32)rd8(parsed), missing, query);
        break;
    case ARG_INT:
    case ARG_UINT:
        if (!missing && gcall<entry::wstr_parse_int>(ctx, text, parsed, 0u) == 0)
            return bad_argument(BAD_ARGUMENT);
        if (get(c, ccmd::kind) == ARG_UINT && (i32)rd32(parsed) < 0)
            return bad_argument(NEGATIVE_ARGUMENT);
        r = gcall_addr(ctx, handler, rd32(parsed), missing, query);
        break;
    case ARG_FLOAT:
        if (!missing && gcall<entry::wstr_parse_float>(ctx, text, parsed) == 0)
            return bad_argument(BAD_ARGUMENT);
        r = gcall_addr(ctx, handler, rdf(parsed), missing, query);
        break;
    case ARG_TEXT8: {
        const std::string s = console::narrow(text, TEXT8_BYTES - 1);
        guest_write_bytes(parsed, s.c_str(), (u32)s.size() + 1);
        r = gcall_addr(ctx, handler, parsed, missing, query);
        break;
    }
    case ARG_TEXT16:
        r = gcall_addr(ctx, handler, text, missing, query);
        break;
    default:
        break;
    }
    write_result(result, r & 0xFFu);
    return 1;
}

u32 show_variable(CpuContext& ctx, u32 name) {
    const u32 v = console::find_variable(ctx, name);
    if (v == 0) return 0;
    console::value_check(v);
    const std::string n = name_of(get(v, cvar::name));
    const u32 value = get(v, cvar::value);
    switch (get(v, cvar::kind)) {
    case VAR_BOOL: console::show(ctx, widen(n + " = " + (rd8(value) != 0 ? "true" : "false"))); break;
    case VAR_INT: console::show(ctx, widen(console::format("%s = %d", n.c_str(), (i32)rd32(value)))); break;
    case VAR_FLOAT: console::show(ctx, widen(console::format("%s = %f", n.c_str(), f32_to_f64(rdf(value))))); break;
    case VAR_STRING: {
        const u32 cap = get(v, cvar::maximum);
        console::show(ctx, widen(n + " = ") + console::wide(value, cap < CONSOLE_OUTPUT_UNITS ? cap : CONSOLE_OUTPUT_UNITS));
        break;
    }
    default: break;
    }
    return 1;
}

u32 describe_variable(CpuContext& ctx, u32 name) {
    const u32 v = console::find_variable(ctx, name);
    if (v == 0) return 0;
    const std::string n = name_of(get(v, cvar::name));
    const u32 lo = get(v, cvar::minimum), hi = get(v, cvar::maximum);
    switch (get(v, cvar::kind)) {
    case VAR_BOOL: console::show(ctx, widen(console::format("%s: a flag, true or false", n.c_str()))); break;
    case VAR_INT: console::show(ctx, widen(console::format("%s: a whole number from %d to %d", n.c_str(), (i32)lo, (i32)hi))); break;
    case VAR_FLOAT:
        console::show(ctx, widen(console::format("%s: a number from %f to %f", n.c_str(), f32_to_f64(u2f(lo)), f32_to_f64(u2f(hi)))));
        break;
    case VAR_STRING:
        console::show(ctx, widen(console::format("%s: a text of at most %d characters", n.c_str(), (i32)hi - 1)));
        break;
    default: break;
    }
    return 1;
}

enum class Refusal { none, general, range, length };

u32 run_line(CpuContext& ctx, u32 line, u32 echo, u32 record, u32 result, u32 hook) {
    console::lock(ctx);
    u32 start = line;
    while (rd16(start) == ' ' || rd16(start) == '\t') start += 2;
    u32 n = 0;
    while (n < LINE_LIMIT && rd16(start + 2 * n) != 0) ++n;
    if (n == 0 || n >= LINE_LIMIT || (n > 2 && rd16(start) == '\\' && rd16(start + 2) == '\\')) {
        console::unlock(ctx);
        return 0;
    }
    const std::u16string text = console::wide(start, n);
    entry::console_output_hook.set(hook);
    if ((echo & 0xFFu) != 0) console::show(ctx, u"> " + text);

    // Name, then the argument text (inner spaces kept), both at most 127 characters.
    std::u16string name, argument;
    int state = 0;
    for (u32 i = 0; i < text.size() && i < CONSOLE_NAME_MAX; ++i) {
        const u16 c = text[i];
        const bool white = c < 0x100 && is_white(c);
        if (state == 0 && !white) state = 1;
        else if (state == 1 && white) { state = 2; continue; }
        else if (state == 2 && !white) state = 3;
        if (state == 1) name.push_back(c);
        if (state == 3) argument.push_back(c);
    }
    u32 r = 0;
    if (name.empty()) {
        console::print_line(ctx, "Missing command name: " + console::narrow(start, CONSOLE_NAME_MAX));
    } else {
        while (!argument.empty() && argument.back() < 0x100 && is_white(argument.back())) argument.pop_back();
        GuestFrame frame(ctx, 4 * (CONSOLE_NAME_MAX + 1));
        const u32 wname = frame.at(0), warg = frame.at(2 * (CONSOLE_NAME_MAX + 1));
        put_text(wname, name);
        put_text(warg, argument);
        r = call_command(ctx, wname, warg, 0, result);
        if (r == 0 && argument.empty()) {
            r = gcall<entry::console_show_variable>(ctx, wname);
            write_result(result, r);
        } else if (r == 0) {
            const u32 v = console::find_variable(ctx, wname);
            if (v != 0 && get(v, cvar::locked) != 0) {
                console::print_line(ctx, name_of(wname) + " is read-only");
                r = 1;
            } else {
                r = gcall<entry::console_set_variable_text>(ctx, wname, warg, result);
            }
        }
        if (r == 0) console::print_line(ctx, "Unknown command or variable: " + name_of(wname));
        if ((record & 0xFFu) != 0) {
            gcall<entry::console_history_add>(ctx);
            gcall<entry::console_clear_edit_line>(ctx);
            gcall<entry::console_clear_completion>(ctx);
        }
    }
    entry::console_output_hook.set(0);
    console::unlock(ctx);
    return r;
}
}  // namespace

u32 console::set_variable_text(CpuContext& ctx, u32 name, u32 text, bool* ok_out) {
    const u32 v = find_variable(ctx, name);
    if (v == 0 || get(v, cvar::locked) != 0) return 0;
    *ok_out = false;
    const u32 permissions = get(v, cvar::permissions);
    if (permissions != 0 && !allowed(ctx, permissions)) return 1;

    const u32 value = get(v, cvar::value);
    GuestFrame frame(ctx, 8);
    const u32 parsed = frame.at(0);
    wr32(parsed, 0);
    bool changed = false;
    Refusal refusal = Refusal::none;
    const char* type = "";
    switch (get(v, cvar::kind)) {
    case VAR_BOOL:
        type = "flag";
        if (gcall<entry::wstr_parse_bool>(ctx, text, parsed) == 0) {
            refusal = Refusal::general;
        } else {
            changed = rd8(value) != rd8(parsed);
            wr8(value, rd8(parsed));
        }
        break;
    case VAR_INT: {
        type = "whole number";
        if (gcall<entry::wstr_parse_int>(ctx, text, parsed, 0u) == 0) {
            refusal = Refusal::general;
            break;
        }
        const i32 x = (i32)rd32(parsed);
        if (x < (i32)get(v, cvar::minimum) || x > (i32)get(v, cvar::maximum)) {
            refusal = Refusal::range;
        } else {
            changed = (i32)rd32(value) != x;
            wr32(value, (u32)x);
        }
        break;
    }
    case VAR_FLOAT: {
        type = "number";
        if (gcall<entry::wstr_parse_float>(ctx, text, parsed) == 0) {
            refusal = Refusal::general;
            break;
        }
        const float x = rdf(parsed);
        // NaN fails both comparisons, so it counts as outside the limits.
        if (!(x >= u2f(get(v, cvar::minimum)) && u2f(get(v, cvar::maximum)) >= x)) {
            refusal = Refusal::range;
        } else {
            changed = rdf(value) != x;
            wrf(value, x);
        }
        break;
    }
    case VAR_STRING: {
        type = "text";
        GuestFrame len_word(ctx, 8);
        wr32(len_word.at(0), 0);
        const u32 from = gcall<entry::wstr_unquote_span>(ctx, text, len_word.at(0));
        u32 length = rd32(len_word.at(0));
        const u32 capacity = get(v, cvar::maximum);
        if (capacity == 0) {  // no room even for the terminator: nothing is stored
            refusal = Refusal::length;
            break;
        }
        if (length + 1 > capacity || length >= capacity) {
            length = capacity - 1;
            refusal = Refusal::length;
        }
        // Copied through a host buffer: the text may overlap the variable's own buffer.
        const std::u16string s = wide(from, length);
        length = (u32)s.size();
        for (u32 i = 0; i < length && !changed; ++i) changed = rd16(value + 2 * i) != s[i];
        put_text(value, s);
        break;
    }
    default:
        break;
    }

    if (refusal != Refusal::none) {
        const char* reason = refusal == Refusal::range    ? "the value is out of range"
                             : refusal == Refusal::length ? "the text is too long"
                                                          : "the value could not be read";
        const std::string n = name_of(get(v, cvar::name));
        show(ctx, widen(console::format("Could not set %s %s: %s", type, n.c_str(), reason)));
        if (refusal != Refusal::general) describe_variable(ctx, name);
    }
    if (changed) {
        if (const u32 flag = get(v, cvar::modified_flag)) wr8(flag, 1);
    }
    *ok_out = refusal == Refusal::none;
    return 1;
}

// a0 UTF-16 line, a1 result byte address or 0, a2 output hook or 0; v0 non-zero when the line
// named a command or variable.
GUEST_FUNCTION(console_execute, 0x088C96E4) { ctx.v0() = run_line(ctx, ctx.a0(), 0, 0, ctx.a1(), ctx.a2()); }

// a0 line, a1 echo, a2 record in the history, a3 result byte address, t0 hook. The outside
// entry above is nothing but a call of this one.
GUEST_ENTRY_RULE(console_run_line, call console_execute 1, call console_execute -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_run_line) {
    ctx.v0() = run_line(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0());
}

// a0 name, a1 argument text, a2 query, a3 result byte address; v0 0 when there is no such command.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_call_command) {
    ctx.v0() = call_command(ctx, ctx.a0(), ctx.a1(), ctx.a2() & 0xFFu, ctx.a3());
}

GUEST_FUNCTION_ENTRY_UNKNOWN(console_show_variable) { ctx.v0() = show_variable(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(console_describe_variable) { ctx.v0() = describe_variable(ctx, ctx.a0()); }

// a0 name, a1 text, a2 result byte address; v0 0 for an unknown or locked variable, else 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_set_variable_text) {
    // The setting's own calls clobber the argument registers: the result address is taken first.
    const u32 result = ctx.a2();
    bool ok = false;
    const u32 r = console::set_variable_text(ctx, ctx.a0(), ctx.a1(), &ok);
    if (r != 0) write_result(result, ok ? 1 : 0);
    ctx.v0() = r;
}
