// Edits of a registered console variable on behalf of the level objects that bind and drive
// console variables: set, add, scale and toggle by the variable's kind, inside its limits, with
// the variable's changed byte raised only when the stored value really moves.
#include <cmath>
#include "game/console/console.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// The stored value, or 0 when the variable has no storage. Every read of the stored value here
// first passes `value_check`: a variable in the place of an image constant still unknown stops.
u32 current_word(u32 v) {
    console::value_check(v);
    const u32 at = get(v, cvar::value);
    return at != 0 ? rd32(at) : 0u;
}
void note_change(u32 v) {
    if (const u32 flag = get(v, cvar::modified_flag)) wr8(flag, 1);
}
// Nearest-away rounding by the offset the caller names: the offset is added to a positive value
// and taken from any other before the fraction is dropped.
i32 round_off(float x, float offset) { return f32_to_i32(x > 0.0f ? x + offset : x - offset); }

void set_int(u32 v, i32 value) {
    if (v == 0 || get(v, cvar::kind) != VAR_INT) return;
    const u32 at = get(v, cvar::value);
    if (at == 0) return;
    console::value_check(v);
    i32 x = value;
    if (x < (i32)get(v, cvar::minimum)) x = (i32)get(v, cvar::minimum);
    if (x > (i32)get(v, cvar::maximum)) x = (i32)get(v, cvar::maximum);
    if ((i32)rd32(at) == x) return;
    wr32(at, (u32)x);
    note_change(v);
}
void set_float(u32 v, float value) {
    if (v == 0 || get(v, cvar::kind) != VAR_FLOAT) return;
    const u32 at = get(v, cvar::value);
    if (at == 0) return;
    console::value_check(v);
    float x = value;
    const float lo = u2f(get(v, cvar::minimum)), hi = u2f(get(v, cvar::maximum));
    if (!(x >= lo)) x = lo;  // a NaN operand ends at the minimum
    if (!(x <= hi)) x = hi;
    const float old = rdf(at);
    if (old == x) return;  // NaN on either side counts as a change
    wrf(at, x);
    note_change(v);
}
void set_bool(u32 v, bool value) {
    if (v == 0 || get(v, cvar::kind) != VAR_BOOL) return;
    const u32 at = get(v, cvar::value);
    if (at == 0) return;
    console::value_check(v);
    const u8 b = value ? 1 : 0;
    if (rd8(at) == b) return;
    wr8(at, b);
    note_change(v);
}
}  // namespace

// a0 kind: v0 the kind when it is one these edits know (bool, integer, float), else -1.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_kind_normalise) {
    const i32 k = (i32)ctx.a0();
    ctx.v0() = (u32)(k == VAR_BOOL || k == VAR_INT || k == VAR_FLOAT ? k : -1);
}

// a0 variable, a1 integer: clamped (lower limit first) and stored when it differs.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_var_set_int) { set_int(ctx.a0(), (i32)ctx.a1()); }
// a0 variable, f12 value.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_var_set_float) { set_float(ctx.a0(), ctx.getf(12)); }
// a0 variable, a1 truth byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_var_set_bool) { set_bool(ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 variable, f12 value: by the variable's kind.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_var_set) {
    const u32 v = ctx.a0();
    const float x = ctx.getf(12);
    if (v == 0) return;
    switch (get(v, cvar::kind)) {
    case VAR_INT: gcall<entry::console_var_set_int>(ctx, v, (u32)(round_off(x, entry::console_edit_round_set.get()))); break;
    case VAR_FLOAT: gcall<entry::console_var_set_float>(ctx, v, x); break;
    case VAR_BOOL: gcall<entry::console_var_set_bool>(ctx, v, (x != 0.0f) ? 1u : 0u); break;
    default: break;
    }
}

// a0 variable, f12 amount: integers add in wrapping 32-bit arithmetic before the clamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_var_add) {
    const u32 v = ctx.a0();
    const float x = ctx.getf(12);
    if (v == 0) return;
    switch (get(v, cvar::kind)) {
    case VAR_INT: gcall<entry::console_var_set_int>(ctx, v, (u32)(guest_add_i32((i32)current_word(v), round_off(x, entry::console_edit_round_add.get())))); break;
    case VAR_FLOAT: gcall<entry::console_var_set_float>(ctx, v, u2f(current_word(v)) + x); break;
    default: break;
    }
}

// a0 variable, f12 factor.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_var_scale) {
    const u32 v = ctx.a0();
    const float x = ctx.getf(12);
    if (v == 0) return;
    switch (get(v, cvar::kind)) {
    case VAR_INT: gcall<entry::console_var_set_int>(ctx, v, (u32)(round_off(i32_to_f32((i32)current_word(v)) * x, entry::console_edit_round_scale.get()))); break;
    case VAR_FLOAT: gcall<entry::console_var_set_float>(ctx, v, u2f(current_word(v)) * x); break;
    default: break;
    }
}

// a0 variable: zero becomes "on" (1, true or the image's toggle value), anything else zero.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_var_toggle) {
    const u32 v = ctx.a0();
    if (v == 0) return;
    const u32 at = get(v, cvar::value);
    console::value_check(v);
    switch (get(v, cvar::kind)) {
    case VAR_INT: gcall<entry::console_var_set_int>(ctx, v, (u32)(at == 0 || rd32(at) == 0 ? 1 : 0)); break;
    case VAR_BOOL: gcall<entry::console_var_set_bool>(ctx, v, (at == 0 || rd8(at) == 0) ? 1u : 0u); break;
    case VAR_FLOAT: gcall<entry::console_var_set_float>(ctx, v, at == 0 || rdf(at) == 0.0f ? entry::console_edit_toggle_value.get() : 0.0f); break;
    default: break;
    }
}
