// Condition entries and sets, and the console command lines the UI runs. An entry tests either a
// console variable against its operand text or, with no variable named, the text a console
// command prints; a set combines its entries. Sets and entries load from layout streams, copy
// into independent records and free their texts when destroyed.
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/libcxx/typed_arrays.h"
#include "game/math/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/text_widget.h"
#include "game/ui/widgets/widget_records.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 SET_VERSION_LIMIT = 2;    // set and entry records of version 2 or later are refused
constexpr u32 COMMAND_LINE_UNITS = 256;
constexpr u32 CAPTURE_LIMIT = ui_widgets::CAPTURE_UNITS - 1;
// The fewest bytes an entry record takes: its version, the binding's marker and shortest name,
// the shortest operand text and the comparison word.
constexpr u32 ENTRY_RECORD_MIN = 20;
constexpr u32 LAST_COMPARE_OP = 6;

u32 entry_at(u32 cs, u32 i) { return get(cs, condition_set::entries) + i * condition_entry::size; }

// Frees the texts of every entry from the last to the first, then the block, and forgets it.
void destroy_entries(CpuContext& ctx, u32 cs) {
    const u32 first = get(cs, condition_set::entries);
    if (first == 0) return;
    const u32 n = rd32(first - 4);  // the count the block keeps in front of its elements
    for (u32 i = n; i-- > 0;) {
        const u32 e = first + i * condition_entry::size;
        ui_widgets::padded_free(ctx, e + condition_entry::operand);
        ui_widgets::padded_free(ctx, e + condition_entry::binding + cvar_binding::name);
        ui_widgets::padded_free(ctx, e + condition_entry::command + ui_command::argument);
        ui_widgets::padded_free(ctx, e + condition_entry::command + ui_command::command);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, first - 4);
    set(cs, condition_set::entries, 0u);
}

// A fresh array of `count` constructed entries for the set (none for a count of 0).
void make_entries(CpuContext& ctx, u32 cs, u32 count) {
    counted_array_alloc(ctx, condition_set::entries.at(cs), count, condition_entry::size);
    for (u32 i = 0; i < count; ++i) gcall<entry::condition_entry_init>(ctx, entry_at(cs, i));
}

// Each comparison with the constant of the image that is its comparison number. The numbers come
// from the disc's layout records, so only the image's own mapping tests what the disc means.
const cvar_text::TestNumber COMPARISONS[] = {
    {&entry::condition_compare_equal, cvar_text::EQUAL},     {&entry::condition_compare_not_equal, cvar_text::NOT_EQUAL},
    {&entry::condition_compare_less, cvar_text::LESS},       {&entry::condition_compare_less_equal, cvar_text::LESS_EQUAL},
    {&entry::condition_compare_greater, cvar_text::GREATER}, {&entry::condition_compare_greater_equal, cvar_text::GREATER_EQUAL},
    {&entry::condition_compare_always, cvar_text::ALWAYS},
};

// The result of comparison `op` of the entry's kind on two ordered values; above 6 it holds, and
// a number that no comparison has never does.
template <typename T>
u32 compare(u32 op, T left, T right) {
    if (op > LAST_COMPARE_OP) return 1;
    bool r = false;
    switch (cvar_text::test_numbered(op, COMPARISONS)) {
    case cvar_text::EQUAL: r = left == right; break;
    case cvar_text::NOT_EQUAL: r = left != right; break;
    case cvar_text::LESS: r = left < right; break;
    case cvar_text::LESS_EQUAL: r = left <= right; break;
    case cvar_text::GREATER: r = left > right; break;
    case cvar_text::GREATER_EQUAL: r = left >= right; break;
    case cvar_text::ALWAYS: r = true; break;
    case cvar_text::TEST_UNKNOWN: break;
    }
    return r ? 1u : 0u;
}

u32 op_of(u32 e) { return get(e, condition_entry::compare_op); }

// The variable form: the variable's value on the left, the operand's on the right.
u32 eval_variable(CpuContext& ctx, u32 e, u32 operand) {
    const u32 binding = e + condition_entry::binding;
    const u32 v = gcall<entry::console_find_hash>(ctx, get(binding, cvar_binding::hash));
    if (v == 0 || operand == 0) return 1;
    GuestFrame frame(ctx, 8);
    const u32 current = frame.at(0), parsed = frame.at(4);
    wr32(current, 0);
    wr32(parsed, 0);
    switch (get(v, cvar::kind)) {
    case VAR_BOOL:
        gcall<entry::widget_cvar_read_bool>(ctx, binding, current);
        if (gcall<entry::str_parse_bool>(ctx, operand, parsed) == 0) return 1;
        return gcall<entry::compare_bool_by_op>(ctx, e, (u32)rd8(current), (u32)rd8(parsed));
    case VAR_INT:
        gcall<entry::widget_cvar_read_int>(ctx, binding, current);
        if (gcall<entry::str_parse_int>(ctx, operand, parsed, 0u) == 0) return 1;
        return gcall<entry::compare_int_by_op>(ctx, e, rd32(current), rd32(parsed), 1u);
    case VAR_FLOAT:
        gcall<entry::widget_cvar_read_float>(ctx, binding, current);
        if (gcall<entry::str_parse_float>(ctx, operand, parsed) == 0) return 1;
        return gcall<entry::compare_float_by_op>(ctx, e, rdf(current), rdf(parsed));
    default: return 1;  // string variables and unknown kinds always hold
    }
}

// The command form: the operand's value on the left, what the command printed on the right.
// The capture buffer is not emptied before the run: a command that prints nothing is judged by
// whatever text the last printing command left there.
u32 eval_command(CpuContext& ctx, u32 e, u32 operand) {
    const u32 capture = entry::console_capture_text;
    if (gcall<entry::ui_console_command_run>(ctx, e + condition_entry::command, 0u,
                                             guest_entry_address(entry::console_output_capture)) == 0)
        return 0;  // a failing command never holds
    if (operand == 0) return 1;
    GuestFrame frame(ctx, 8);
    const u32 mine = frame.at(0), printed = frame.at(4);
    wr32(mine, 0);
    wr32(printed, 0);
    if (gcall<entry::str_parse_bool>(ctx, operand, mine) != 0 && gcall<entry::wstr_parse_bool>(ctx, capture, printed) != 0)
        return gcall<entry::compare_bool_by_op>(ctx, e, (u32)rd8(mine), (u32)rd8(printed));
    if (gcall<entry::str_parse_int>(ctx, operand, mine, 0u) != 0 && gcall<entry::wstr_parse_int>(ctx, capture, printed, 0u) != 0)
        return gcall<entry::compare_int_by_op>(ctx, e, rd32(mine), rd32(printed), 1u);
    if (gcall<entry::str_parse_float>(ctx, operand, mine) == 0) return 1;
    if (gcall<entry::wstr_parse_float>(ctx, capture, printed) == 0) return 1;
    return gcall<entry::compare_float_by_op>(ctx, e, rdf(mine), rdf(printed));
}
}  // namespace

// ---- Comparisons by an entry's compare_op ------------------------------------------------------
// a0 entry, a1 left, a2 right (bytes).
GUEST_FUNCTION_ENTRY_UNKNOWN(compare_bool_by_op) {
    ctx.v0() = compare<u32>(op_of(ctx.a0()), ctx.a1() & 0xFFu, ctx.a2() & 0xFFu);
}
// a0 entry, a1 left, a2 right, a3 non-zero for signed values.
GUEST_FUNCTION_ENTRY_UNKNOWN(compare_int_by_op) {
    const u32 op = op_of(ctx.a0());
    ctx.v0() = (ctx.a3() & 0xFFu) != 0 ? compare<i32>(op, (i32)ctx.a1(), (i32)ctx.a2()) : compare<u32>(op, ctx.a1(), ctx.a2());
}
// a0 entry, f12 left, f13 right.
GUEST_FUNCTION_ENTRY_UNKNOWN(compare_float_by_op) { ctx.v0() = compare<float>(op_of(ctx.a0()), ctx.getf(12), ctx.getf(13)); }

// ---- Console commands ------------------------------------------------------------------------------
// a0 command record, a1 stream; v0 1 when read (a marker other than 0 stops before the texts).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_console_command_read) {
    const u32 c = ctx.a0(), s = ctx.a1();
    u32 ok = 0;
    if (stream_word(ctx, s) == 0) {
        gcall<entry::stream_read_string_copy>(ctx, s, c + ui_command::command);
        gcall<entry::stream_read_string_copy>(ctx, s, c + ui_command::argument);
        ok = 1;
    }
    ctx.v0() = ok;
}

// a0 destination, a1 source.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_console_command_assign) {
    const u32 dst = ctx.a0(), src = ctx.a1();
    ui_widgets::padded_assign(ctx, dst + ui_command::command, src + ui_command::command);
    ui_widgets::padded_assign(ctx, dst + ui_command::argument, src + ui_command::argument);
}

// a0 command record; v0 1 when it has no command text.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_console_command_is_empty) {
    ctx.v0() = ui_widgets::padded_is_empty(ctx.a0() + ui_command::command) ? 1u : 0u;
}

// a0 command record, a1 argument in place of its own (8-bit) or 0, a2 output callback or 0;
// v0 the success byte the console reports, 0 without a command. Its only calls are the line's
// formatting and its execution.
GUEST_ENTRY_RULE(ui_console_command_run, calls text_printf_alt console_execute)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_console_command_run) {
    const u32 c = ctx.a0(), override_text = ctx.a1(), callback = ctx.a2();
    if (get(c + ui_command::command, padded_string::length) == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 own = get(c + ui_command::argument, padded_string::data);
    const u32 argument = override_text != 0 ? override_text : own != 0 ? own : entry::ui_default_text.get();
    GuestFrame frame(ctx, 2 * COMMAND_LINE_UNITS + 4);
    const u32 line = frame.at(0), ok = frame.at(2 * COMMAND_LINE_UNITS);
    wr16(line, 0);
    wr32(ok, 0);
    gcall<entry::text_printf_alt>(ctx, line, entry::ui_command_format.get(), COMMAND_LINE_UNITS, 1u,
                                  get(c + ui_command::command, padded_string::data), argument);
    gcall<entry::console_execute>(ctx, line, ok, callback);
    ctx.v0() = rd8(ok);
}

// a0 UTF-16 text the console printed: it replaces what the capture buffer held.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_output_capture) {
    gcall<entry::text_printf_alt>(ctx, entry::console_capture_text, entry::ui_string_format.get(), CAPTURE_LIMIT, 1u,
                                  ctx.a0());
}

// ---- Condition entries -------------------------------------------------------------------------
// a0 entry: empty texts, the default binding, comparison 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_entry_init) {
    const u32 e = ctx.a0();
    guest_fill(e, 0, condition_entry::size);
    gcall<entry::ui_string_init>(ctx, e + condition_entry::binding);
}

// a0 entry, a1 stream; v0 1 when read.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_entry_read) {
    const u32 e = ctx.a0(), s = ctx.a1();
    const u32 version = stream_word(ctx, s);
    u32 ok = 0;
    if (version < SET_VERSION_LIMIT && gcall<entry::widget_cvar_binding_read>(ctx, e + condition_entry::binding, s) != 0) {
        if (version == 1) gcall<entry::ui_console_command_read>(ctx, e + condition_entry::command, s);
        gcall<entry::stream_read_string_copy>(ctx, s, e + condition_entry::operand);
        gcall<entry::stream_read_u32>(ctx, s, condition_entry::compare_op.at(e));
        ok = 1;
    }
    ctx.v0() = ok;
}

// a0 entry; v0 1 when it holds.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_entry_eval) {
    const u32 e = ctx.a0();
    const bool has_variable = !ui_widgets::padded_is_empty(e + condition_entry::binding + cvar_binding::name);
    const bool has_command = !ui_widgets::padded_is_empty(e + condition_entry::command + ui_command::command);
    const u32 operand = get(e + condition_entry::operand, padded_string::data);
    u32 r = 1;
    if (has_variable) {
        r = eval_variable(ctx, e, operand);
    } else if (has_command) {
        r = eval_command(ctx, e, operand);
    }
    ctx.v0() = r;
}

// a0 destination, a1 source.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_entry_assign) {
    const u32 dst = ctx.a0(), src = ctx.a1();
    gcall<entry::widget_cvar_binding_assign>(ctx, dst + condition_entry::binding, src + condition_entry::binding);
    gcall<entry::ui_console_command_assign>(ctx, dst + condition_entry::command, src + condition_entry::command);
    ui_widgets::padded_assign(ctx, dst + condition_entry::operand, src + condition_entry::operand);
    set(dst, condition_entry::compare_op, get(src, condition_entry::compare_op));
}

// ---- Condition sets ----------------------------------------------------------------------------
// a0 set: no entries, all must hold, not disabled.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_set_init) { guest_fill(ctx.a0(), 0, condition_set::size); }

// a0 set: its entries and their texts go; the other fields stay.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_set_destroy) { destroy_entries(ctx, ctx.a0()); }

// a0 set, a1 stream; v0 1 when read. Entries the set held before are freed first. A count that
// cannot fit in what the stream still holds refuses the record before anything is allocated.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_set_read) {
    const u32 cs = ctx.a0(), s = ctx.a1();
    if (stream_word(ctx, s) >= SET_VERSION_LIMIT) {
        ctx.v0() = 0;
        return;
    }
    destroy_entries(ctx, cs);
    set(cs, condition_set::entry_count, 0u);
    const u32 mode = stream_word(ctx, s);
    set(cs, condition_set::combine_mode, mode);
    const u32 count = stream_word(ctx, s);
    if (!stream_record_fits(ctx, s, (u64)count * ENTRY_RECORD_MIN, "ui condition set")) {
        ctx.v0() = 0;
        return;
    }
    set(cs, condition_set::entry_count, count);
    make_entries(ctx, cs, count);
    u32 ok = 1;
    for (u32 i = 0; i < count && ok != 0; ++i) ok = gcall<entry::condition_entry_read>(ctx, entry_at(cs, i), s);
    ctx.v0() = ok;
}

// The widget copy copies the visibility set with its fifth call, after the rectangle, bounds and
// draw mode calls through its tables.
GUEST_ENTRY_RULE(condition_set_copy, call widget_copy_from 5, call widget_copy_from -4)
// a0 destination, a1 source: the destination becomes an independent copy (its own disabled byte
// stays as it was). Copying a set onto itself changes nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_set_copy) {
    const u32 dst = ctx.a0(), src = ctx.a1();
    if (dst == src) return;
    const u32 count = get(src, condition_set::entry_count);
    const u32 copied = get(src, condition_set::entries) != 0 ? count : 0u;
    set(dst, condition_set::combine_mode, get(src, condition_set::combine_mode));
    set(dst, condition_set::entry_count, count);
    destroy_entries(ctx, dst);
    make_entries(ctx, dst, copied);
    for (u32 i = 0; i < copied; ++i) gcall<entry::condition_entry_assign>(ctx, entry_at(dst, i), entry_at(src, i));
}

// a0 set, a1 WordList: each entry's variable-name hash (0 for none), in entry order.
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_set_collect_hashes) {
    const u32 cs = ctx.a0(), list = ctx.a1();
    const u32 n = get(cs, condition_set::entries) != 0 ? get(cs, condition_set::entry_count) : 0u;
    for (u32 i = 0; i < n; ++i)
        gcall<entry::nodelist_push_back>(ctx, list, cvar_binding::hash.at(entry_at(cs, i) + condition_entry::binding));
}
