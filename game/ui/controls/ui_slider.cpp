// The slider: construction, destruction, copy and its layout record; its setters, each of which
// keeps the range ordered, the digits below six and the arrows and text among its children; the
// auto-repeat of a held direction and the arrows' highlight; the value text; the console variable
// it reads and writes; its input step, frame and draw; and its event hooks.
#include <bit>
#include "game/toolkit/entry_rule_form.h"
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/ui/controls/ui_slider.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/idlist.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/controls/entries.h"

namespace {
namespace uc = ui_control;
namespace sl = ui_slider;

u32 own_id(u32 c) { return get(c, widget::id); }
bool has_option(u32 c, u32 bit) { return (get(c, sl::options) & bit) != 0; }

// The image's rounding: the half added with the value's sign, then truncated toward zero.
i32 rounded(float x) {
    const float half = entry::slider_round_half.get();
    return f32_to_i32(x < 0.0f ? x - half : x + half);
}

u32 child_count(CpuContext& ctx, u32 c) { return gcall_virtual(ctx, c, widget::child_count_get); }
u32 child_at(CpuContext& ctx, u32 c, u32 i) { return gcall_virtual(ctx, c, widget::child_at, i); }

// `w` stored in the pointer field at `field` when it is one of the slider's direct children.
void child_pointer_set(CpuContext& ctx, u32 c, u32 field, u32 w) {
    const u32 n = child_count(ctx, c);
    for (u32 i = 0; i < n; ++i) {
        if (child_at(ctx, c, i) == w) {
            wr32(c + field, w);
            return;
        }
    }
}

// The colour of an arrow packed R in the top byte down to A, each channel scaled and rounded.
u32 packed_colour(u32 w) {
    const float k = entry::slider_colour_scale.get();
    u32 packed = 0;
    for (u32 i = 0; i < 4; ++i) packed = (packed << 8) | ((u32)rounded(rdf(w + widget::colour + 4 * i) * k) & 0xFFu);
    return packed;
}

// The three child pointers, in the order a record lists their ids, and their setters.
enum Pointer : u32 { DEC = 0, INC, TEXT };
constexpr u32 POINTER_FIELDS[3] = {sl::dec_arrow.offset, sl::inc_arrow.offset, sl::value_text.offset};
void pointer_set(CpuContext& ctx, u32 c, u32 which, u32 w) {
    if (which == DEC) gcall<entry::slider_set_dec_arrow>(ctx, c, w);
    else if (which == INC) gcall<entry::slider_set_inc_arrow>(ctx, c, w);
    else gcall<entry::slider_set_value_text>(ctx, c, w);
}

// A float's double as the 64-bit word a variadic format takes.
u64 double_bits(float x) { return std::bit_cast<u64>(f32_to_f64(x)); }

// The console entry the binding names by its hash, or 0 for an empty name or no such entry.
u32 bound_variable(CpuContext& ctx, u32 c) {
    if (ui_widgets::padded_is_empty(c + sl::binding + cvar_binding::name)) return 0;
    return gcall<entry::console_find_hash>(ctx, get(c + sl::binding, cvar_binding::hash));
}

// One change of the value by a step down or up, kept within the range, written out, and the
// arrow of that direction highlighted.
void step_by(CpuContext& ctx, u32 c, bool down) {
    float v = get(c, sl::value);
    if (down) {
        v -= get(c, sl::step);
        if (v < get(c, sl::min_value)) v = get(c, sl::min_value);
    } else {
        v += get(c, sl::step);
        if (v > get(c, sl::max_value)) v = get(c, sl::max_value);
    }
    set(c, sl::value, v);
    gcall<entry::slider_write_variable>(ctx, c);
    wrf(c + (down ? sl::dec_flash.offset : sl::inc_flash.offset), get(c, sl::flash_time));
}

// Whether the arrow is there, on the point and not switched off by its conditions.
bool arrow_hit(CpuContext& ctx, u32 arrow, u32 point) {
    return arrow != 0 && ui_widgets::call_at_slot(ctx, arrow, entry::widget_hit_test_slot.get(), point) != 0 &&
           (get(arrow, widget::flags) & widget::WF_HIDDEN_BY_CONDITION) == 0;
}
}  // namespace

// ---- Construction, destruction ----------------------------------------------------------------
// a0 slider: a control of type 2009 with the range from 0 to the unit, no step, the image's
// repeat timings and flash time, a highlight of the unit in every channel, no arrows or text,
// three digits, its limits taken from the variable, and bound to nothing.
// Found as the one routine of the image that writes 2009, the class's type id, into the type
// word at +4 on every way through it.
GUEST_ENTRY_RULE(slider_init, stores a0+4 0x7D9)
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_init) {
    const u32 c = ctx.a0();
    gcall<entry::screen_base_init>(ctx, c);
    set(c, widget::vtable, entry::slider_vtable.get());
    const float unit = entry::slider_unit.get();
    set(c, sl::frame_time, 0.0f);
    set(c, sl::repeat_state, 0u);
    set(c, sl::repeat_timer, 0.0f);
    set(c, sl::repeat_delay, entry::slider_repeat_delay_default.get());
    set(c, sl::repeat_interval, entry::slider_repeat_interval_default.get());
    set(c, sl::value, 0.0f);
    set(c, sl::min_value, 0.0f);
    set(c, sl::max_value, unit);
    set(c, sl::step, 0.0f);
    for (u32 i = 0; i < 4; ++i) wrf(c + sl::highlight + 4 * i, unit);
    set(c, sl::dec_flash, 0.0f);
    set(c, sl::inc_flash, 0.0f);
    set(c, sl::flash_time, entry::slider_flash_time_default.get());
    set(c, sl::dec_arrow, 0u);
    set(c, sl::inc_arrow, 0u);
    set(c, sl::value_text, 0u);
    set(c, sl::integer_mode, u8{0});
    set(c, sl::decimals, sl::DEFAULT_DECIMALS);
    set(c, sl::options, sl::DEFAULT_OPTIONS);
    gcall<entry::ui_string_init>(ctx, c + sl::binding);
    set(c, sl::pointer_held, 0u);
    set(c, widget::type_id, sl::TYPE);
}

// a0 slider: the binding's name freed, then the control base's destruction.
GUEST_ENTRY_RULE(slider_destroy, table slider_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_destroy) {
    const u32 c = ctx.a0();
    set(c, widget::vtable, entry::slider_vtable.get());
    ui_widgets::padded_free(ctx, c + sl::binding + cvar_binding::name);
    gcall<entry::ui_control_destroy>(ctx, c);
}

// a0 slider: destroyed, then its storage freed.
GUEST_ENTRY_RULE(slider_destroy_and_free, table slider_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_destroy_and_free) {
    const u32 c = ctx.a0();
    gcall<entry::slider_destroy>(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// ---- Accessors and setters --------------------------------------------------------------------
// a0 slider, a1 four floats: the highlight colour copied out. a0 slider, f12 to f15: set.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_highlight_get) {
    for (u32 i = 0; i < 4; ++i) wr32(ctx.a1() + 4 * i, rd32(ctx.a0() + sl::highlight + 4 * i));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_highlight_set) {
    for (u32 i = 0; i < 4; ++i) wrf(ctx.a0() + sl::highlight + 4 * i, ctx.getf(12 + i));
}
// a0 slider, f12 and f13 the two ends in either order.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_set_range) {
    const u32 c = ctx.a0();
    const float a = ctx.getf(12), b = ctx.getf(13);
    set(c, sl::min_value, b < a ? b : a);
    set(c, sl::max_value, b < a ? a : b);
}
// a0 slider, f12 step: kept when it fits in the range, or when the range ends at either of the
// image's two ends that take any step; otherwise the old step stays.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_set_step) {
    const u32 c = ctx.a0();
    const float s = ctx.getf(12), lo = get(c, sl::min_value), hi = get(c, sl::max_value);
    if (hi == entry::slider_step_any_max.get() || lo == entry::slider_step_any_min.get() || hi - lo >= s) set(c, sl::step, s);
}
// a0 slider: f0 the step.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_step_get) { ctx.setf(0, get(ctx.a0(), sl::step)); }
// a0 slider: v0 the digits after the point. a0 slider, a1 digits: kept only below six.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_decimals_get) { ctx.v0() = get(ctx.a0(), sl::decimals); }
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_set_decimals) {
    if (ctx.a1() < sl::DECIMALS_LIMIT) set(ctx.a0(), sl::decimals, ctx.a1());
}
// a0 slider: f0 the flash time. a0 slider, f12 time: set.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_flash_time_get) { ctx.setf(0, get(ctx.a0(), sl::flash_time)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_flash_time_set) { set(ctx.a0(), sl::flash_time, ctx.getf(12)); }
// a0 slider: v0 the options. a0 slider, a1 options: set. a0 slider, a1 mask: v0 1 when they
// share a bit.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_options_get) { ctx.v0() = get(ctx.a0(), sl::options); }
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_options_set) { set(ctx.a0(), sl::options, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_option_test) { ctx.v0() = (get(ctx.a0(), sl::options) & ctx.a1()) != 0 ? 1u : 0u; }
// a0 slider: v0 whether the value is a whole number; set; cleared.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_integer_mode_get) { ctx.v0() = get(ctx.a0(), sl::integer_mode); }
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_integer_mode_set) { set(ctx.a0(), sl::integer_mode, u8{1}); }
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_integer_mode_clear) { set(ctx.a0(), sl::integer_mode, u8{0}); }
// a0 slider, a1 widget: the decrease arrow, the increase arrow, the value text; each kept only
// when the widget is one of the slider's own children.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_set_dec_arrow) { child_pointer_set(ctx, ctx.a0(), sl::dec_arrow.offset, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_set_inc_arrow) { child_pointer_set(ctx, ctx.a0(), sl::inc_arrow.offset, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_set_value_text) { child_pointer_set(ctx, ctx.a0(), sl::value_text.offset, ctx.a1()); }

// ---- The variable -----------------------------------------------------------------------------
// a0 slider: the value written to the bound variable, as a whole number (toward zero) to an
// integer one, as it is to a float one; nothing for an empty name, a name the console does not
// know or another kind.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_write_variable) {
    const u32 c = ctx.a0();
    const u32 v = bound_variable(ctx, c);
    if (v == 0) return;
    const float value = get(c, sl::value);
    const i32 kind = get(v, cvar::kind);
    if (kind == sl::KIND_INT) gcall<entry::widget_cvar_write_int>(ctx, c + sl::binding, (u32)f32_to_i32(value));
    else if (kind == sl::KIND_FLOAT) gcall<entry::widget_cvar_write_float>(ctx, c + sl::binding, value);
}

// a0 slider: the value read from the bound variable, after its limits when the slider takes its
// range from it; nothing for an empty name, an unknown one or another kind.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_read_variable) {
    const u32 c = ctx.a0();
    const u32 v = bound_variable(ctx, c);
    if (v == 0) return;
    const i32 kind = get(v, cvar::kind);
    const bool range = has_option(c, sl::RANGE_FROM_VARIABLE);
    if (kind == sl::KIND_INT) {
        if (range)
            gcall<entry::slider_set_range>(ctx, c, i32_to_f32((i32)get(v, cvar::minimum)), i32_to_f32((i32)get(v, cvar::maximum)));
        console::value_check(v);
        set(c, sl::value, i32_to_f32((i32)rd32(get(v, cvar::value))));
    } else if (kind == sl::KIND_FLOAT) {
        if (range) gcall<entry::slider_set_range>(ctx, c, u2f(get(v, cvar::minimum)), u2f(get(v, cvar::maximum)));
        gcall<entry::widget_cvar_read_float>(ctx, c + sl::binding, sl::value.at(c));
    }
}

// a0 slider: with a value text, the value (first read from the variable when the slider follows
// it) printed into it: rounded with the image's whole-number format in integer mode, else with
// the set number of digits after the point.
// The last step of every update.
GUEST_ENTRY_RULE(slider_refresh, call slider_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_refresh) {
    const u32 c = ctx.a0();
    const u32 text = get(c, sl::value_text);
    if (text == 0) return;
    const bool follow = has_option(c, sl::BOUND_TO_VARIABLE);
    const u32 b = c + sl::binding;
    GuestFrame frame(ctx, 2 * (sl::FORMAT_UNITS + sl::TEXT_UNITS) + 4);
    const u32 format = frame.at(0), out = frame.at(2 * sl::FORMAT_UNITS), word = frame.at(2 * (sl::FORMAT_UNITS + sl::TEXT_UNITS));
    if (get(c, sl::integer_mode) != 0) {
        if (follow && !ui_widgets::padded_is_empty(b + cvar_binding::name)) {
            wr32(word, (u32)f32_to_i32(get(c, sl::value)));
            gcall<entry::widget_cvar_read_int>(ctx, b, word);
            set(c, sl::value, i32_to_f32((i32)rd32(word)));
        }
        gcall<entry::text_printf_alt>(ctx, out, u32{entry::slider_integer_format}, sl::TEXT_UNITS, 1u,
                                      (u32)rounded(get(c, sl::value)));
    } else {
        if (follow) gcall<entry::widget_cvar_read_float>(ctx, b, sl::value.at(c));
        gcall<entry::text_printf_alt>(ctx, format, u32{entry::slider_format_template}, sl::FORMAT_UNITS, 1u, u32{'%'},
                                      get(c, sl::decimals));
        gcall<entry::text_printf_alt>(ctx, out, format, sl::TEXT_UNITS, 1u, double_bits(get(c, sl::value)));
    }
    gcall<entry::widget_text_set_wide>(ctx, text, out);
}

// ---- Auto-repeat ------------------------------------------------------------------------------
// a0 slider, a1 held (its low byte): v0 1 when a change is due this frame. The first frame held
// gives one at once; the next comes after the repeat delay, the later ones after each interval
// (what a frame overshoots carries over). Letting go starts again from the beginning.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_repeat_tick) {
    const u32 c = ctx.a0();
    const bool held = (ctx.a1() & 0xFFu) != 0;
    u32 fire = 0;
    if (!held) {
        set(c, sl::repeat_timer, 0.0f);
        set(c, sl::repeat_state, 0u);
    } else if (get(c, sl::repeat_state) == 0) {
        set(c, sl::repeat_state, 1u);
        set(c, sl::repeat_timer, get(c, sl::repeat_delay));
        fire = 1;
    } else {
        const float t = get(c, sl::repeat_timer) - get(c, sl::frame_time);
        set(c, sl::repeat_timer, t);
        if (t < 0.0f) {
            set(c, sl::repeat_state, 2u);
            set(c, sl::repeat_timer, t + get(c, sl::repeat_interval));
            fire = 1;
        }
    }
    ctx.v0() = fire;
}

// ---- Input ------------------------------------------------------------------------------------
// a0 slider, a1 input: v0 the bits taken. While editing, the held left and right directions move
// the value and accept or back ends the editing (unless it always edits, when the focus may move
// as well); otherwise the focus may move, and accept starts editing unless it is disabled. A
// pointer pressed on an arrow that is shown holds that arrow until it is let go.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_handle_input) {
    const u32 c = ctx.a0(), in = ctx.a1();
    const u32 bits = get(in, ui_input::code);
    const u32 st = get(c, uc::state);
    const bool always = has_option(c, sl::ALWAYS_EDITING);
    u32 taken = 0;
    bool down = false, up = false;
    if (st == sl::EDITING) {
        down = (bits & sl::HELD_DEC) != 0;
        up = (bits & sl::HELD_INC) != 0;
        taken = bits & (sl::HELD_DEC | sl::HELD_INC);
        if (!always) {
            if ((bits & (sl::ACCEPT | sl::BACK)) != 0) {
                set(c, uc::state, uc::FOCUSED);
                taken |= (bits & sl::ACCEPT) != 0 ? sl::ACCEPT : sl::BACK;
            }
        } else {
            taken |= gcall<entry::ui_control_navigate>(ctx, c, bits);
        }
    } else {
        taken |= gcall<entry::ui_control_navigate>(ctx, c, bits);
        if ((bits & sl::ACCEPT) != 0 && st != uc::DISABLED) {
            set(c, uc::state, sl::EDITING);
            taken |= sl::ACCEPT;
        }
    }
    if (get(in, ui_input::has_point) == 0 || (bits & sl::POINTER_DOWN) == 0) {
        set(c, sl::pointer_held, 0u);
    } else if (const u32 held = get(c, sl::pointer_held); held != 0) {
        taken |= sl::POINTER_DOWN;
        down = (held & sl::HELD_BY_POINTER_DEC) != 0;
        up = (held & sl::HELD_BY_POINTER_INC) != 0;
    } else if ((bits & sl::POINTER_CLICK) != 0) {
        const u32 point = ui_input::x.at(in);
        if (arrow_hit(ctx, get(c, sl::dec_arrow), point)) {
            set(c, sl::pointer_held, held | sl::HELD_BY_POINTER_DEC);
            taken |= sl::POINTER_CLICK;
            down = true;
        } else if (arrow_hit(ctx, get(c, sl::inc_arrow), point)) {
            set(c, sl::pointer_held, held | sl::HELD_BY_POINTER_INC);
            taken |= sl::POINTER_CLICK;
            up = true;
        }
    }
    if (gcall<entry::slider_repeat_tick>(ctx, c, (u32)(down || up)) != 0) {
        if (down) step_by(ctx, c, true);
        else if (up) step_by(ctx, c, false);
    }
    ctx.v0() = taken;
}

// ---- The frame and the draw -------------------------------------------------------------------
// a0 slider, f12 frame time: the Widget update, the step kept for the repeat, a focus that
// arrived (into editing when it always edits) or left settles, each child updated once more, the
// highlights run down, and the text refreshed.
GUEST_ENTRY_RULE(slider_update, table slider_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_update) {
    const u32 c = ctx.a0();
    const float dt = ctx.getf(12);
    gcall<entry::widget_update>(ctx, c, dt);
    set(c, sl::frame_time, dt);
    const u32 st = get(c, uc::state);
    if (st == uc::FOCUS_IN) set(c, uc::state, has_option(c, sl::ALWAYS_EDITING) ? sl::EDITING : uc::FOCUSED);
    else if (st == uc::FOCUS_OUT) set(c, uc::state, uc::NORMAL);
    const u32 n = child_count(ctx, c);
    for (u32 i = 0; i < n; ++i)
        if (const u32 child = child_at(ctx, c, i)) gcall_virtual(ctx, child, widget::update, dt);
    if (get(c, sl::dec_flash) > 0.0f) set(c, sl::dec_flash, get(c, sl::dec_flash) - dt);
    if (get(c, sl::inc_flash) > 0.0f) set(c, sl::inc_flash, get(c, sl::inc_flash) - dt);
    gcall<entry::slider_refresh>(ctx, c);
}

// a0 slider, a1 draw flags: an arrow whose highlight runs is drawn in the highlight colour for
// this draw only; its own colour goes back afterwards through the arrow's own colour setter, so
// an arrow whose class hands its colour on (a panel) hands it on again.
GUEST_ENTRY_RULE(slider_draw, table slider_vtable 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_draw) {
    const u32 c = ctx.a0(), flags = ctx.a1();
    const u32 dec = get(c, sl::dec_arrow), inc = get(c, sl::inc_arrow);
    const u32 dec_colour = dec != 0 ? packed_colour(dec) : 0u, inc_colour = inc != 0 ? packed_colour(inc) : 0u;
    if (dec != 0 && get(c, sl::dec_flash) > 0.0f) gcall<entry::widget_colour_set_floats>(ctx, dec, c + sl::highlight);
    if (inc != 0 && get(c, sl::inc_flash) > 0.0f) gcall<entry::widget_colour_set_floats>(ctx, inc, c + sl::highlight);
    gcall<entry::ui_control_draw>(ctx, c, flags);
    if (dec != 0) ui_widgets::call_at_slot(ctx, dec, entry::widget_colour_set_slot.get(), dec_colour);
    if (inc != 0) ui_widgets::call_at_slot(ctx, inc, entry::widget_colour_set_slot.get(), inc_colour);
}

// ---- Copy, record, children -------------------------------------------------------------------
// a0 slider, a1 source slider: the control part, the range, the step (under the step rule),
// integer mode when the source has it, the digits, the highlight, the flash time, the binding and
// the options; then the arrows and the value text as the children at the same places as the
// source's.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_copy) {
    const u32 c = ctx.a0(), src = ctx.a1();
    gcall<entry::ui_control_copy>(ctx, c, src);
    gcall<entry::slider_set_range>(ctx, c, get(src, sl::min_value), get(src, sl::max_value));
    gcall<entry::slider_set_step>(ctx, c, get(src, sl::step));
    if (get(src, sl::integer_mode) != 0) set(c, sl::integer_mode, u8{1});
    gcall<entry::slider_set_decimals>(ctx, c, get(src, sl::decimals));
    for (u32 i = 0; i < 4; ++i) wr32(c + sl::highlight + 4 * i, rd32(src + sl::highlight + 4 * i));
    set(c, sl::flash_time, get(src, sl::flash_time));
    gcall<entry::widget_cvar_binding_assign>(ctx, c + sl::binding, src + sl::binding);
    set(c, sl::options, get(src, sl::options));
    // The value text, then the arrows: each as the child of the copy at the place where the
    // source has a child with the source's pointer's id.
    for (const u32 which : {TEXT, DEC, INC}) {
        const u32 theirs = rd32(src + POINTER_FIELDS[which]);
        if (theirs == 0) continue;
        const u32 id = get(theirs, widget::id);
        const u32 n = child_count(ctx, src);
        for (u32 i = 0; i < n; ++i) {
            const u32 child = child_at(ctx, src, i);
            if (child != 0 && get(child, widget::id) == id) pointer_set(ctx, c, which, child_at(ctx, c, i));
        }
    }
}

// a0 slider, a1 stream, a2 parent, a3 the record's version: the control part; the children (the
// slider their parent); the two range ends in either order (a first end of the image's sentinel
// stands for its replacement); the step; the highlight; the flash time; integer mode; the digits;
// the ids of the arrows and the value text among the widgets below it; from version 1 on the
// variable, from 2 the repeat timings, from 3 the options (older records take the range from the
// variable); then the text is refreshed.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_load) {
    const u32 c = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), v = ctx.a3();
    auto word = [&] { return stream_word(ctx, s); };
    gcall<entry::ui_control_load>(ctx, c, s, parent, 0xFFFFFFFFu);
    gcall<entry::widget_read_children>(ctx, c, s, c);
    float a = u2f(word());
    if (f2u(a) == f2u(entry::slider_range_sentinel.get())) a = entry::slider_range_replacement.get();
    const float b = u2f(word());
    gcall<entry::slider_set_range>(ctx, c, a, b);
    gcall<entry::slider_set_step>(ctx, c, u2f(word()));
    for (u32 i = 0; i < 4; ++i) wr32(c + sl::highlight + 4 * i, word());
    set(c, sl::flash_time, u2f(word()));
    set(c, sl::integer_mode, u8{word() == 1 ? u8{1} : u8{0}});
    gcall<entry::slider_set_decimals>(ctx, c, word());
    const u32 ids[3] = {word(), word(), word()};
    for (const u32 which : {DEC, INC, TEXT}) {
        if (ids[which] == 0) continue;
        if (const u32 w = gcall<entry::widget_find_by_id>(ctx, c, ids[which])) pointer_set(ctx, c, which, w);
    }
    if (v >= 1) gcall<entry::widget_cvar_binding_read>(ctx, c + sl::binding, s);
    if (v >= 2) {
        set(c, sl::repeat_delay, u2f(word()));
        set(c, sl::repeat_interval, u2f(word()));
    }
    if (v >= 3) set(c, sl::options, word());
    if (v < 4) set(c, sl::options, get(c, sl::options) | sl::RANGE_FROM_VARIABLE);
    gcall<entry::slider_refresh>(ctx, c);
}

// a0 slider, a1 child being removed: an arrow or the text that is that child is forgotten, then
// the child leaves the list.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_child_removed) {
    const u32 c = ctx.a0(), w = ctx.a1();
    for (const u32 field : POINTER_FIELDS)
        if (rd32(c + field) == w) wr32(c + field, 0);
    ctx.v0() = gcall<entry::widget_child_remove>(ctx, c, w);
}

// a0 slider, a1 IdList: the hash of the bound variable's name appended (nothing without a name),
// then the Widget's own walk.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_dependencies_collect) {
    const u32 c = ctx.a0(), list = ctx.a1();
    if (!ui_widgets::padded_is_empty(c + sl::binding + cvar_binding::name))
        gcall<entry::nodelist_push_back>(ctx, list, cvar_binding::hash.at(c + sl::binding));
    gcall<entry::widget_dependencies_collect>(ctx, c, list);
}

// ---- Event hooks (a0 slider, a1 event; v0 the answer) ------------------------------------------
// Opened: the child controls hear of it, the variable is read, and a value request goes out.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_open_hook) {
    const u32 c = ctx.a0();
    gcall<entry::ui_control_open_children>(ctx, c);
    gcall<entry::slider_read_variable>(ctx, c);
    gcall<entry::ui_event_post_fields>(ctx, (u32)ui_event::TO_PEERS, own_id(c), uc::EV_REQUEST, sl::TYPE, 0u);
    ctx.v0() = 1;
}
// Closed: when the slider asks for it, the value written and sent out; then every child is
// handed a closed event of its own directly.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_close_hook) {
    const u32 c = ctx.a0();
    if ((get(c, widget::flags) & sl::WF_WRITE_ON_CLOSE) != 0) {
        gcall<entry::slider_write_variable>(ctx, c);
        const i32 sent = rounded(get(c, sl::value) * entry::slider_value_event_scale.get());
        gcall<entry::ui_event_post_fields>(ctx, (u32)ui_event::TO_PEERS, own_id(c), uc::EV_VALUE, sl::TYPE, (u32)sent);
    }
    GuestFrame frame(ctx, ui_event::size);
    const u32 e = frame.at(0);
    const u32 n = child_count(ctx, c);
    for (u32 i = 0; i < n; ++i) {
        const u32 child = child_at(ctx, c, i);
        if (child == 0) continue;
        gcall<entry::ui_event_set>(ctx, e, get(child, widget::id), own_id(c), uc::EV_CLOSED, 0u, 0u);
        uc::dispatch(ctx, child, e);
    }
    ctx.v0() = 1;
}
// A value event from another control: one for sliders with command 1 sets the value from the
// event's word (as given, not kept within the range) and writes it. The slider's own is not
// taken (0).
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_set_hook) {
    const u32 c = ctx.a0(), e = ctx.a1();
    if (get(e, ui_event::sender_id) == (i32)own_id(c)) return void(ctx.v0() = 0);
    if (get(e, ui_event::param) == sl::TYPE && (get(e, ui_event::kind) >> 16) == sl::COMMAND_SET) {
        set(c, sl::value, u32_to_f32(get(e, ui_event::value)));
        gcall<entry::slider_write_variable>(ctx, c);
    }
    ctx.v0() = 1;
}
// A value request from another control: answered with the scaled, rounded value.
GUEST_FUNCTION_ENTRY_UNKNOWN(slider_query_hook) {
    const u32 c = ctx.a0(), e = ctx.a1();
    const i32 from = get(e, ui_event::sender_id);
    if (from == (i32)own_id(c)) return void(ctx.v0() = 0);
    const i32 sent = rounded(get(c, sl::value) * entry::slider_reply_scale.get());
    gcall<entry::ui_event_post_fields>(ctx, (u32)from, own_id(c), uc::EV_VALUE, sl::TYPE, (u32)sent);
    ctx.v0() = 1;
}
