// Console-variable bindings: a widget names a developer-console variable by its 8-bit name and
// reaches it only through the console, reading by the name's hash and writing by the name, so a
// variable registered after the binding was read (or never) needs nothing more than the lookups.
// Also the text helpers that the UI's records share.
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/ui/widgets/widget_records.h"

namespace {
// Characters of a text value handed to the console's string setter (its line limit).
constexpr u32 STRING_VALUE_MAX = CONSOLE_EDIT_UNITS - 1;

bool bound(u32 b) { return get(b, cvar_binding::name_length) != 0; }

// A heap copy of an 8-bit text in a PaddedString that holds no buffer of its own yet.
void padded_make(CpuContext& ctx, u32 rec, u32 text) {
    set(rec, padded_string::data, 0u);
    heap_string_set(ctx, rec, text);
}

// Whether the binding's name is the one that is never written out.
bool is_placeholder(CpuContext& ctx, u32 b) {
    return gcall<entry::str_match_opt_case>(ctx, cvar_binding::name_data.at(b), entry::ui_binding_placeholder.get(), 1u) == 0;
}

u32 padded_stream_bytes(u32 size) { return size == 0 ? 4u : (size + 3u) & ~3u; }
}  // namespace

void ui_widgets::padded_free(CpuContext& ctx, u32 rec) {
    if (const u32 d = get(rec, padded_string::data)) gcall<entry::cxx_operator_delete_array>(ctx, d);
    set(rec, padded_string::data, 0u);
    set(rec, padded_string::length, 0u);
    set(rec, padded_string::size, 0u);
}

void ui_widgets::padded_assign(CpuContext& ctx, u32 dst, u32 src) {
    const u32 mine = get(dst, padded_string::data), theirs = get(src, padded_string::data);
    if (mine != 0 && mine == theirs) return;  // one shared buffer: nothing to do
    heap_string_set(ctx, dst, theirs);
}

// ---- The record ----------------------------------------------------------------------------------
// a0 binding: unresolved, named by the UI's default text.
// The check box's constructor makes two calls, the control base's constructor and then this one
// for its variable.
GUEST_ENTRY_RULE(ui_string_init, call check_box_init 2, call check_box_init -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_string_init) {
    const u32 b = ctx.a0();
    set(b, cvar_binding::kind, cvar_binding::KIND_UNKNOWN);
    padded_make(ctx, b + cvar_binding::name, entry::ui_default_text.get());
    set(b, cvar_binding::hash, 0u);
}

// a0 binding: the hash of its name, and the console's kind of the variable once one exists.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_binding_resolve) {
    const u32 b = ctx.a0();
    if (ui_widgets::padded_is_empty(b + cvar_binding::name)) {
        set(b, cvar_binding::hash, 0u);
        return;
    }
    const u32 hash = gcall<entry::hash_path>(ctx, get(b, cvar_binding::name_data));
    set(b, cvar_binding::hash, hash);
    if (const u32 v = gcall<entry::console_find_hash>(ctx, hash)) set(b, cvar_binding::kind, get(v, cvar::kind));
}

// a0 binding, a1 stream; v0 1 when read. A marker other than 0 is refused before the name.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_binding_read) {
    const u32 b = ctx.a0(), s = ctx.a1();
    u32 ok = 0;
    if (stream_word(ctx, s) == 0) {
        gcall<entry::stream_read_string_copy>(ctx, s, b + cvar_binding::name);
        gcall<entry::widget_cvar_binding_resolve>(ctx, b);
        ok = 1;
    }
    ctx.v0() = ok;
}

// a0 binding, a1 stream: the marker and the name; the placeholder name goes out as the default.
// The variable event's write ends with the binding, the fourth and last of its calls.
GUEST_ENTRY_RULE(widget_cvar_binding_write, call console_variable_event_write 4, call console_variable_event_write -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_binding_write) {
    const u32 b = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    if (!is_placeholder(ctx, b)) {
        gcall<entry::stream_write_string_padded>(ctx, s, b + cvar_binding::name);
        return;
    }
    GuestFrame frame(ctx, padded_string::record_size);
    padded_make(ctx, frame.at(0), entry::ui_default_text.get());
    gcall<entry::stream_write_string_padded>(ctx, s, frame.at(0));
    ui_widgets::padded_free(ctx, frame.at(0));
}

// a0 binding; v0 the bytes its stream form takes.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_binding_size) {
    const u32 b = ctx.a0();
    const u32 size = is_placeholder(ctx, b) ? gcall<entry::libc_strlen>(ctx, entry::ui_default_text.get()) + 1u
                                            : get(b, cvar_binding::name_size);
    ctx.v0() = 4u + padded_stream_bytes(size);
}

// a0 binding; v0 1 when it names nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_binding_is_empty) {
    ctx.v0() = ui_widgets::padded_is_empty(ctx.a0() + cvar_binding::name) ? 1u : 0u;
}

// a0 destination, a1 source.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_binding_assign) {
    const u32 dst = ctx.a0(), src = ctx.a1();
    set(dst, cvar_binding::kind, get(src, cvar_binding::kind));
    ui_widgets::padded_assign(ctx, dst + cvar_binding::name, src + cvar_binding::name);
    set(dst, cvar_binding::hash, get(src, cvar_binding::hash));
}

// ---- Reading the variable (by the name's hash; nothing happens for an unbound binding) ---------
// a0 binding, a1 byte.
// The check box's read of its variable is this one call.
GUEST_ENTRY_RULE(widget_cvar_read_bool, call check_box_read_variable 1, call check_box_read_variable -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_read_bool) {
    const u32 b = ctx.a0(), out = ctx.a1();
    if (bound(b)) wr8(out, (u8)gcall<entry::console_get_bool_by_hash>(ctx, get(b, cvar_binding::hash)));
}
// a0 binding, a1 word.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_read_int) {
    const u32 b = ctx.a0(), out = ctx.a1();
    if (bound(b)) wr32(out, gcall<entry::console_get_int_by_hash>(ctx, get(b, cvar_binding::hash)));
}
// a0 binding, a1 float.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_read_float) {
    const u32 b = ctx.a0(), out = ctx.a1();
    if (bound(b)) wrf(out, gcall_f<entry::console_get_float_by_hash>(ctx, get(b, cvar_binding::hash)));
}
// a0 binding, a1 UTF-16 buffer, a2 its capacity in units. The copy is limited to the capacity
// itself, so the terminator always lands inside the buffer.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_read_string) {
    const u32 b = ctx.a0(), out = ctx.a1(), capacity = ctx.a2();
    if (!bound(b)) return;
    const u32 text = gcall<entry::console_get_string_by_hash>(ctx, get(b, cvar_binding::hash));
    if (text != 0) {
        gcall<entry::text_printf_alt>(ctx, out, entry::ui_read_string_format.get(), capacity, 1u, text);
    } else if (capacity != 0) {
        wr16(out, 0);
    }
}

// ---- Writing the variable (by name, through the console's setters) ----------------------------
// a0 binding, a1 value (its low byte counts).
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_write_bool) {
    const u32 b = ctx.a0(), value = ctx.a1() & 0xFFu;
    if (bound(b)) gcall<entry::console_set_bool>(ctx, get(b, cvar_binding::name_data), value);
}
// a0 binding, a1 value.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_write_int) {
    const u32 b = ctx.a0(), value = ctx.a1();
    if (bound(b)) gcall<entry::console_set_int>(ctx, get(b, cvar_binding::name_data), value);
}
// a0 binding, f12 value.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_write_float) {
    const u32 b = ctx.a0();
    const float value = ctx.getf(12);
    if (bound(b)) gcall<entry::console_set_float>(ctx, get(b, cvar_binding::name_data), value);
}
// a0 binding, a1 8-bit text: widened for the console's string setter, which takes UTF-16.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_write_string) {
    const u32 b = ctx.a0(), text = ctx.a1();
    if (!bound(b)) return;
    GuestFrame frame(ctx, 2 * (STRING_VALUE_MAX + 1));
    const u32 wide = frame.at(0);
    const u32 n = text != 0 ? guest_strnlen(text, STRING_VALUE_MAX) : 0u;
    for (u32 i = 0; i < n; ++i) wr16(wide + 2 * i, rd8(text + i));
    wr16(wide + 2 * n, 0);
    gcall<entry::console_set_string>(ctx, get(b, cvar_binding::name_data), wide);
}

// a0 binding; v0 the capacity of the bound string variable, 0 for anything else.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_cvar_string_capacity) {
    const u32 b = ctx.a0();
    u32 capacity = 0;
    if (bound(b)) {
        const u32 v = gcall<entry::console_find_narrow>(ctx, get(b, cvar_binding::name_data));
        if (v != 0 && get(v, cvar::kind) == VAR_STRING) capacity = get(v, cvar::maximum);
    }
    ctx.v0() = capacity;
}
