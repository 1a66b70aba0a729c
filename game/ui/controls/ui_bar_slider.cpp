// The bar slider: a value from 0 to the image's unit that the held directions step (or move by
// the frame time) with auto-repeat while the control is being edited, that the pointer drags
// along its scroll-bar child, and that a bound float console variable follows across its own
// range. A preview sound plays with each step, or for as long as the editing lasts.
#include <cmath>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/ui/controls/ui_bar_slider.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/render/render_context.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/controls/entries.h"

namespace {
namespace ub = ui_bar_slider;
namespace uc = ui_control;
using ui_widgets::call_at_slot;
constexpr u32 VERSION_STEP_SIZE = 1, VERSION_BINDING = 2, VERSION_STEP_COUNT = 3;

// Half away from zero, then toward zero; a value at or past 2^31, or no number, gives the
// largest word and one below -2^31 the smallest, as the processor's conversion does.
i32 rounded(float v) {
    const float half = entry::bar_slider_round_half.get();
    v = v > 0.0f ? v + half : v - half;
    if (!(v < 2147483648.0f)) return 0x7FFFFFFF;
    if (v < -2147483648.0f) return (i32)0x80000000u;
    return (i32)v;
}

bool option(u32 b, u32 bit) { return (get(b, ub::options) & bit) != 0; }
u32 binding_of(u32 b) { return b + ub::binding; }
bool unbound(CpuContext& ctx, u32 b) { return gcall<entry::widget_cvar_binding_is_empty>(ctx, binding_of(b)) != 0; }

void value_post(CpuContext& ctx, u32 b, i32 target, float scaled) {
    gcall<entry::ui_event_post_fields>(ctx, (u32)target, get(b, widget::id), uc::EV_VALUE, ub::TYPE, (u32)rounded(scaled));
}

bool bar_hit(CpuContext& ctx, u32 b, u32 in) {
    const u32 bar = get(b, ub::bar);
    return bar != 0 && get(in, ui_input::has_point) != 0 &&
           call_at_slot(ctx, bar, entry::widget_hit_test_slot.get(), ui_input::x.at(in)) != 0;
}

// Whether the voice a handle names plays a looping sound (a handle the manager does not know
// plays nothing that loops).
bool looping(CpuContext& ctx, i32 handle) {
    const u32 v = sound_voice_of(handle);
    return v != 0 && gcall<entry::sound_voice_is_looping>(ctx, v) != 0;
}

void editing_enter(CpuContext& ctx, u32 b) {
    set(b, uc::state, ub::EDITING);
    gcall<entry::ui_sound_play>(ctx, ub::SOUND_ACCEPT);
    if (option(b, ub::SOUND_WHILE_EDITING)) gcall<entry::bar_slider_sound_start>(ctx, b);
}
void editing_leave(CpuContext& ctx, u32 b) {
    set(b, uc::state, uc::FOCUSED);
    gcall<entry::bar_slider_write_variable>(ctx, b);
    gcall<entry::bar_slider_sound_stop>(ctx, b);
    set(b, ub::dragging, u8{0});
}
}  // namespace

// ---- Construction, destruction, copy -----------------------------------------------------------
// a0 slider: a control of type 2003 at 0, without bar, sound, options or variable, over the
// image's default range, with the image's repeat timing.
// Found as the one routine of the image that writes 2003, the class's type id, into the type
// word at +4 on every way through it.
GUEST_ENTRY_RULE(bar_slider_init, stores a0+4 0x7D3)
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_init) {
    const u32 b = ctx.a0();
    gcall<entry::screen_base_init>(ctx, b);
    set(b, widget::vtable, entry::bar_slider_vtable.get());
    set(b, widget::type_id, ub::TYPE);
    set(b, ub::bar, 0u);
    set(b, ub::value, 0.0f);
    set(b, ub::last_value, 0.0f);
    set(b, ub::frame_time, 0.0f);
    set(b, ub::step_count, 0u);
    set(b, ub::sound_id, 0u);
    set(b, ub::options, 0u);
    set(b, ub::voice, -1);
    set(b, ub::min_value, 0.0f);
    set(b, ub::max_value, entry::bar_slider_default_max.get());
    gcall<entry::ui_string_init>(ctx, binding_of(b));
    set(b, ub::dragging, u8{0});
    set(b, ub::repeat_state, 0u);
    set(b, ub::repeat_timer, 0.0f);
    set(b, ub::repeat_delay, entry::bar_slider_repeat_delay.get());
    set(b, ub::repeat_interval, entry::bar_slider_repeat_interval.get());
}

// a0 slider: a preview voice still held is stopped (no handle outlives the control), the
// variable's name freed, then the control part.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_destroy) {
    const u32 b = ctx.a0();
    set(b, widget::vtable, entry::bar_slider_vtable.get());
    gcall<entry::bar_slider_sound_stop>(ctx, b);
    ui_widgets::padded_free(ctx, binding_of(b) + cvar_binding::name);
    gcall<entry::ui_control_destroy>(ctx, b);
}
// a0 slider: destroyed, then its storage freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_destroy_and_free) {
    const u32 b = ctx.a0();
    gcall<entry::bar_slider_destroy>(ctx, b);
    gcall<entry::cxx_operator_delete>(ctx, b);
}

// a0 slider, a1 source slider: the control part, the step count, sound, options and variable.
// The bar, the value, the range and the repeat timing stay the slider's own.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_copy) {
    const u32 b = ctx.a0(), src = ctx.a1();
    gcall<entry::ui_control_copy>(ctx, b, src);
    set(b, ub::step_count, get(src, ub::step_count));
    set(b, ub::sound_id, get(src, ub::sound_id));
    set(b, ub::options, get(src, ub::options));
    gcall<entry::widget_cvar_binding_assign>(ctx, binding_of(b), binding_of(src));
}

// a0 slider, a1 stream, a2 parent, a3 record version: the control part, the children, the bar's
// id; versions 1 to 3 go on with the steps (a size in versions 1 and 2, turned into a count by
// the image's constant, a count in 3), the sound and the options, and from version 2 the
// variable. A size of 0 (either sign) makes no steps and is never divided by.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_load) {
    const u32 b = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), version = ctx.a3();
    gcall<entry::ui_control_load>(ctx, b, s, parent, 0xFFFFFFFFu);
    gcall<entry::widget_read_children>(ctx, b, s, b);
    gcall<entry::bar_slider_bind_bar>(ctx, b, stream_word(ctx, s));
    if (version < VERSION_STEP_SIZE || version > VERSION_STEP_COUNT) return;
    if (version < VERSION_STEP_COUNT) {
        const float size = u2f(stream_word(ctx, s));
        set(b, ub::step_count, size != 0.0f ? (u32)rounded(entry::bar_slider_step_constant.get() / size) : 0u);
    } else {
        set(b, ub::step_count, stream_word(ctx, s));
    }
    set(b, ub::sound_id, stream_word(ctx, s));
    set(b, ub::options, stream_word(ctx, s));
    if (version >= VERSION_BINDING) gcall<entry::widget_cvar_binding_read>(ctx, binding_of(b), s);
}

// a0 slider, a1 id: the first child of that id that is a scroll bar becomes the bar; without
// one the bar stays as it was.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_bind_bar) {
    const u32 b = ctx.a0(), id = ctx.a1();
    const u32 n = gcall_virtual(ctx, b, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) {
        const u32 c = gcall_virtual(ctx, b, widget::child_at, i);
        if (c != 0 && get(c, widget::id) == id && get(c, widget::type_id) == ub::BAR_TYPE) return void(set(b, ub::bar, c));
    }
}

// a0 slider, a1 child: v0 as the Widget's removal; the bar is forgotten when it is the child.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_child_removed) {
    const u32 b = ctx.a0(), child = ctx.a1();
    if (get(b, ub::bar) == child) set(b, ub::bar, 0u);
    ctx.v0() = gcall<entry::widget_child_remove>(ctx, b, child);
}

// a0 slider, a1 mask: v0 1 when the options share a bit with it.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_option_test) { ctx.v0() = (get(ctx.a0(), ub::options) & ctx.a1()) != 0 ? 1u : 0u; }

// ---- The variable ------------------------------------------------------------------------------
// a0 slider: the bound variable set to the value's place in the range, whatever that place is
// (the console refuses a text that is no number, and says so).
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_write_variable) {
    const u32 b = ctx.a0();
    if (unbound(ctx, b)) return;
    const float lo = get(b, ub::min_value), hi = get(b, ub::max_value);
    gcall<entry::widget_cvar_write_float>(ctx, binding_of(b), lo + get(b, ub::value) * (hi - lo));
}

// a0 slider: the range from the variable's limits (when the console knows it), then the value
// as the variable's place in it, not held to the ends. A range of no width, or one that is no
// number, gives 0 rather than the quotient of nothing by nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_read_variable) {
    const u32 b = ctx.a0();
    if (unbound(ctx, b)) return;
    const u32 bind = binding_of(b);
    GuestFrame frame(ctx, 4);
    wrf(frame.at(0), 0.0f);
    gcall<entry::widget_cvar_read_float>(ctx, bind, frame.at(0));
    const float v = rdf(frame.at(0));
    const u32 hash = gcall<entry::hash_path>(ctx, get(bind, cvar_binding::name_data));
    if (const u32 var = gcall<entry::console_find_hash>(ctx, hash)) {
        set(b, ub::min_value, u2f(get(var, cvar::minimum)));
        set(b, ub::max_value, u2f(get(var, cvar::maximum)));
    }
    const float lo = get(b, ub::min_value), range = get(b, ub::max_value) - lo;
    float f = range != 0.0f && std::isfinite(range) ? (v - lo) / range : 0.0f;
    if (!std::isfinite(f)) f = 0.0f;
    set(b, ub::value, f);
}

// ---- Auto-repeat and the pointer ---------------------------------------------------------------
// a0 slider, a1 held (its low byte): v0 1 when a change fires this frame: at once on the first
// held frame, then after the delay, then every interval (the overshoot carried over).
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_repeat_tick) {
    const u32 b = ctx.a0();
    if ((ctx.a1() & 0xFFu) == 0) {
        set(b, ub::repeat_state, 0u);
        set(b, ub::repeat_timer, 0.0f);
        return void(ctx.v0() = 0);
    }
    const u32 st = get(b, ub::repeat_state);
    if (st != 1 && st != 2) {
        set(b, ub::repeat_state, st + 1);
        set(b, ub::repeat_timer, get(b, ub::repeat_delay));
        return void(ctx.v0() = 1);
    }
    const float t = get(b, ub::repeat_timer) - get(b, ub::frame_time);
    set(b, ub::repeat_timer, t);
    if (!(t < 0.0f)) return void(ctx.v0() = 0);
    set(b, ub::repeat_state, 2u);
    set(b, ub::repeat_timer, t + get(b, ub::repeat_interval));
    ctx.v0() = 1;
}

// a0 slider, a1 pointer position (two floats): the value the bar gives that point, written out.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_set_from_pointer) {
    const u32 b = ctx.a0(), point = ctx.a1();
    const u32 bar = get(b, ub::bar);
    if (bar == 0) return;
    set(b, ub::value, gcall_f<entry::scroll_bar_value_at>(ctx, bar, point));
    gcall<entry::bar_slider_write_variable>(ctx, b);
}

// ---- The preview sound -------------------------------------------------------------------------
// a0 slider: the preview sound started at the current view, kept in `voice` while editing (when
// none is held yet) or else played once and handed back at once; its volume follows the value
// when the options say so.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_sound_start) {
    const u32 b = ctx.a0();
    const u32 id = get(b, ub::sound_id);
    if (id == 0) return;
    const u32 def = gcall<entry::sound_bank_find>(ctx, entry::sound_default_bank.get(), id);
    if (def == 0) return;
    const u32 at = render_ctx_current();
    const bool follows = option(b, ub::SOUND_FOLLOWS_VALUE);
    if (option(b, ub::SOUND_WHILE_EDITING)) {
        if (get(b, ub::voice) != -1) return;
        const float f = entry::bar_slider_preview_factor.get();  // read only once a sound starts
        gcall<entry::sound_play_def>(ctx, def, ub::voice.at(b), at, f, f);
        if (follows && get(b, ub::voice) != -1) gcall<entry::sound_voice_set_volume>(ctx, (u32)get(b, ub::voice), get(b, ub::value));
        return;
    }
    GuestFrame frame(ctx, 4);
    const u32 handle = frame.at(0);
    wr32(handle, 0xFFFFFFFFu);
    const float f = entry::bar_slider_preview_factor.get();
    gcall<entry::sound_play_def>(ctx, def, handle, at, f, f);
    if ((i32)rd32(handle) == -1) return;
    if (follows) gcall<entry::sound_voice_set_volume>(ctx, rd32(handle), get(b, ub::value));
    gcall<entry::sound_release_handle>(ctx, handle);
}

// a0 slider: the kept preview voice stopped at once.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_sound_stop) {
    const u32 b = ctx.a0();
    if (get(b, ub::voice) == -1) return;
    gcall<entry::sound_stop>(ctx, ub::voice.at(b), 0.0f);
    set(b, ub::voice, -1);
}

// ---- The frame ---------------------------------------------------------------------------------
// a0 slider, f12 frame time: the Widget update, the focus settled (straight into editing with
// EDIT_ON_FOCUS), a kept preview that follows the value renewed or started again once it ended,
// the children updated once more; then, with a bar, the value shown on it and, when it changed,
// reported (where the flags ask for it).
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_update) {
    const u32 b = ctx.a0();
    const float dt = ctx.getf(12);
    gcall<entry::widget_update>(ctx, b, dt);
    set(b, ub::frame_time, dt);
    const u32 st = get(b, uc::state);
    if (st == uc::FOCUS_IN)
        set(b, uc::state, option(b, ub::EDIT_ON_FOCUS) && get(b, ub::dragging) == 0 ? ub::EDITING : uc::FOCUSED);
    else if (st == uc::PRESSED) set(b, uc::state, uc::FOCUSED);
    else if (st == uc::FOCUS_OUT) set(b, uc::state, uc::NORMAL);
    if (get(b, uc::state) == ub::EDITING && get(b, ub::voice) != -1 && option(b, ub::SOUND_FOLLOWS_VALUE) &&
        option(b, ub::SOUND_WHILE_EDITING) && !looping(ctx, get(b, ub::voice))) {
        if (gcall<entry::sound_voice_status>(ctx, (u32)get(b, ub::voice)) != 0) {
            gcall<entry::sound_voice_set_volume>(ctx, (u32)get(b, ub::voice), get(b, ub::value));
        } else {
            gcall<entry::bar_slider_sound_stop>(ctx, b);
            gcall<entry::bar_slider_sound_start>(ctx, b);
        }
    }
    const u32 n = gcall_virtual(ctx, b, widget::child_count_get);
    for (u32 i = 0; i < n; ++i)
        if (const u32 c = gcall_virtual(ctx, b, widget::child_at, i)) gcall_virtual(ctx, c, widget::update, dt);
    const u32 bar = get(b, ub::bar);
    if (bar == 0) return;
    const float v = get(b, ub::value);
    gcall<entry::scroll_bar_value_set>(ctx, bar, v);
    if (v == get(b, ub::last_value)) return;
    if (gcall<entry::widget_flag_test>(ctx, b, ub::WF_REPORT_CHANGES) != 0)
        value_post(ctx, b, -1, v * entry::bar_slider_update_scale.get());
    set(b, ub::last_value, v);
}

// a0 slider, a1 input record: v0 the bits taken. Outside editing the focus moves as for any
// control, and accept (unless disabled) or a press on the bar enters editing. While editing, a
// drag follows the pointer; otherwise the held directions change the value with auto-repeat, by
// one step of the range or by the frame time, and accept or back (when the slider does not edit
// on focus) leave editing in a frame without a change; with EDIT_ON_FOCUS up and down move on.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_handle_input) {
    const u32 b = ctx.a0(), in = ctx.a1();
    const u32 bits = get(in, ui_input::code);
    const u32 steps = get(b, ub::step_count);
    const bool stepped = steps > 1;
    const float unit = entry::bar_slider_unit.get();
    const float step = stepped ? unit / (float)steps : get(b, ub::frame_time);
    const bool on_focus = option(b, ub::EDIT_ON_FOCUS);
    if (get(b, uc::state) != ub::EDITING) {
        u32 consumed = gcall<entry::ui_control_navigate>(ctx, b, bits);
        if ((bits & ub::ACCEPT) != 0) {
            if (get(b, uc::state) == uc::DISABLED) return void(ctx.v0() = consumed);
            consumed |= ub::ACCEPT;
            set(b, ub::dragging, u8{0});
        } else if ((bits & ub::POINTER_PRESS) != 0 && bar_hit(ctx, b, in)) {
            set(b, ub::dragging, u8{1});
            consumed |= ub::POINTER_PRESS;
            gcall<entry::bar_slider_set_from_pointer>(ctx, b, ui_input::x.at(in));
        } else {
            return void(ctx.v0() = consumed);
        }
        editing_enter(ctx, b);
        return void(ctx.v0() = consumed);
    }
    u32 consumed = 0;
    if ((bits & ub::POINTER_PRESS) != 0 && on_focus && bar_hit(ctx, b, in)) {
        set(b, ub::dragging, u8{1});
        consumed = ub::POINTER_PRESS;
    }
    if (get(b, ub::dragging) != 0) {
        if (get(in, ui_input::has_point) != 0 && (bits & ub::POINTER_HELD) != 0 && get(b, ub::bar) != 0)
            gcall<entry::bar_slider_set_from_pointer>(ctx, b, ui_input::x.at(in));
        else if (on_focus) set(b, ub::dragging, u8{0});
        else editing_leave(ctx, b);
        return void(ctx.v0() = consumed);
    }
    const bool down = (bits & ub::LEFT_HELD) != 0, up = (bits & ub::RIGHT_HELD) != 0;
    consumed |= bits & (ub::LEFT_HELD | ub::RIGHT_HELD);
    bool leave = false;
    if (gcall<entry::bar_slider_repeat_tick>(ctx, b, (down || up) ? 1u : 0u) != 0) {
        bool clamped = false;
        float v = get(b, ub::value);
        if (down) {
            v -= step;
            if (v < 0.0f) v = 0.0f, clamped = true;
        } else {
            v += step;
            if (v > unit) v = unit, clamped = true;
        }
        set(b, ub::value, v);
        gcall<entry::bar_slider_write_variable>(ctx, b);
        if (stepped && !clamped && !option(b, ub::SOUND_WHILE_EDITING)) gcall<entry::bar_slider_sound_start>(ctx, b);
    } else if ((bits & (ub::ACCEPT | ub::BACK)) != 0 && !on_focus) {
        const bool accept = (bits & ub::ACCEPT) != 0;
        consumed |= accept ? ub::ACCEPT : ub::BACK;
        gcall<entry::ui_sound_play>(ctx, accept ? ub::SOUND_ACCEPT : ub::SOUND_BACK);
        leave = true;
    }
    if (on_focus) {
        const u32 link = (bits & uc::NAV_BITS[0]) != 0 ? 2u : (bits & uc::NAV_BITS[1]) != 0 ? 3u : uc::LINKS;
        if (link != uc::LINKS) {
            const u32 to = gcall<entry::widget_neighbour_from>(ctx, b, link);
            if (to != 0) uc::focus_move_post(ctx, get(b, widget::id), to);
            gcall<entry::ui_sound_play>(ctx, to != 0 ? uc::SOUND_MOVE : uc::SOUND_REFUSED);
        }
    }
    if (leave) editing_leave(ctx, b);
    ctx.v0() = consumed;
}

// ---- Event hooks -------------------------------------------------------------------------------
// a0 slider, a1 event: v0 1. The child controls are opened, the value read from the variable,
// and the slider asks for its value.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_open_hook) {
    const u32 b = ctx.a0();
    gcall<entry::ui_control_open_children>(ctx, b);
    gcall<entry::bar_slider_read_variable>(ctx, b);
    gcall<entry::ui_event_post_fields>(ctx, 0xFFFFFFFFu, get(b, widget::id), uc::EV_REQUEST, ub::TYPE, 0u);
    ctx.v0() = 1;
}

// a0 slider, a1 event: v0 1. A slider that reports on close sends its value and writes the
// variable; a preview voice still held stops with the page.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_close_hook) {
    const u32 b = ctx.a0();
    if ((get(b, widget::flags) & ub::WF_REPORT_ON_CLOSE) != 0) {
        value_post(ctx, b, -1, get(b, ub::value) * entry::bar_slider_close_scale.get());
        gcall<entry::bar_slider_write_variable>(ctx, b);
    }
    gcall<entry::bar_slider_sound_stop>(ctx, b);
    ctx.v0() = 1;
}

// a0 slider, a1 value event: v0 0 for its own, else 1; one from another bar slider sets the
// value (its word, unsigned, times the image's scale) and writes the variable.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_command_hook) {
    const u32 b = ctx.a0(), e = ctx.a1();
    if (get(e, ui_event::sender_id) == (i32)get(b, widget::id)) return void(ctx.v0() = 0);
    if (get(e, ui_event::param) == ub::TYPE) {
        set(b, ub::value, (float)get(e, ui_event::value) * entry::bar_slider_command_scale.get());
        gcall<entry::bar_slider_write_variable>(ctx, b);
    }
    ctx.v0() = 1;
}

// a0 slider, a1 request: v0 0 for its own, else 1 after the value went back to the sender.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_report_hook) {
    const u32 b = ctx.a0(), e = ctx.a1();
    const i32 sender = get(e, ui_event::sender_id);
    if (sender == (i32)get(b, widget::id)) return void(ctx.v0() = 0);
    value_post(ctx, b, sender, get(b, ub::value) * entry::bar_slider_report_scale.get());
    ctx.v0() = 1;
}

// a0 slider, a1 event: v0 1; the focus arriving, to be settled by the next update.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_on_gained) {
    set(ctx.a0(), uc::state, uc::FOCUS_IN);
    ctx.v0() = 1;
}
// a0 slider, a1 event: v0 1; the focus leaving. A preview voice still held stops with it.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_on_lost) {
    const u32 b = ctx.a0();
    set(b, uc::state, uc::FOCUS_OUT);
    gcall<entry::bar_slider_sound_stop>(ctx, b);
    ctx.v0() = 1;
}
// a0 slider, a1 event: v0 1 and nothing else.
GUEST_FUNCTION_ENTRY_UNKNOWN(bar_slider_on_button) { ctx.v0() = 1; }
