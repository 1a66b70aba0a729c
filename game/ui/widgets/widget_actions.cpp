// Widget actions: one curve played on one draw parameter of a widget, with its own speed, delay
// and play state. The time moves once per frame however often a widget asks for its value, an
// action left out for a frame starts over, and the start conditions restart it on their rising
// edge. Also here: the evaluation of condition sets, which gate actions, triggers and visibility.
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
constexpr u32 ACTION_VERSION_LIMIT = 3;  // records above version 3 are refused
constexpr u32 CURVE_NAME_SIZE = 128;

enum CombineMode : u32 { ALL = 0, ANY = 1, ODD = 2 };

float one() { return entry::widget_anim_one.get(); }

// |length / speed|, or 0 without a curve or with no speed.
float duration_of(u32 a) {
    const u32 curve = get(a, widget_action::curve);
    const float speed = get(a, widget_action::speed);
    if (curve == 0 || speed == 0.0f) return 0.0f;
    return std::fabs(get(curve, anim_curve::length) / speed);
}
void reset_to_duration(u32 a) {
    set(a, widget_action::time, duration_of(a));
    set(a, widget_action::delay_left, 0.0f);
}
void restart(u32 a) {
    set(a, widget_action::time, 0.0f);
    set(a, widget_action::delay_left, get(a, widget_action::delay));
}

// A time brought back into [0, period]: values past either end wrap when the curve loops and
// stop at the end otherwise; NaN stays as it is.
float wrap_time(float t, float period, bool looping) {
    const auto clamp = [period](float v) { return !(v >= 0.0f) ? 0.0f : v > period ? period : v; };
    if (t > period) {
        if (!looping) return period;
        if (period == 0.0f) return 0.0f;
        return clamp(t - i32_to_f32(f32_to_i32(t / period)) * period);
    }
    if (t < 0.0f) {
        if (!looping || period == 0.0f) return 0.0f;
        return clamp(t - (i32_to_f32(f32_to_i32(t / period)) - one()) * period);
    }
    return t;
}

// The guest address of the key value at `index` of the curve.
u32 element_at(u32 curve, u32 index) {
    return get(curve, anim_curve::key_values) + index * ui_widgets::anim_element_size(get(curve, anim_curve::value_kind));
}
// n floats of the action's value at its current position; false without a curve.
bool eval_floats(u32 a, float* out, u32 n) {
    ui_widgets::AnimPosition p;
    if (!ui_widgets::anim_locate(a, p)) return false;
    const u32 curve = get(a, widget_action::curve);
    const u32 from = element_at(curve, p.index0);
    if (p.fraction == 0.0f) {
        for (u32 i = 0; i < n; ++i) out[i] = rdf(from + 4 * i);
        return true;
    }
    const u32 to = element_at(curve, p.index1);
    for (u32 i = 0; i < n; ++i) {
        const float x = rdf(from + 4 * i);
        out[i] = (rdf(to + 4 * i) - x) * p.fraction + x;
    }
    return true;
}
void put_floats(u32 at, const float* v, u32 n) {
    for (u32 i = 0; i < n; ++i) wrf(at + 4 * i, v[i]);
}

// Whether an entry names neither a variable nor a command.
bool entry_is_empty(u32 e) {
    return ui_widgets::padded_is_empty(e + condition_entry::binding + cvar_binding::name) &&
           ui_widgets::padded_is_empty(e + condition_entry::command + ui_command::command);
}
}  // namespace

float ui_widgets::anim_play_length(u32 action) { return duration_of(action); }

bool ui_widgets::condition_set_holds(CpuContext& ctx, u32 cs) {
    if (get(cs, condition_set::disabled) != 0) return false;
    const u32 entries = get(cs, condition_set::entries);
    const u32 n = entries != 0 ? get(cs, condition_set::entry_count) : 0u;
    if (n == 0) return true;
    const auto holds = [&](u32 i) { return gcall<entry::condition_entry_eval>(ctx, entries + i * condition_entry::size) != 0; };
    switch (get(cs, condition_set::combine_mode)) {
    case ANY:
        for (u32 i = 0; i < n; ++i)
            if (holds(i)) return true;
        return false;
    case ALL:
        for (u32 i = 0; i < n; ++i)
            if (!holds(i)) return false;
        return true;
    case ODD: {
        bool r = false;
        for (u32 i = 0; i < n; ++i)
            if (!entry_is_empty(entries + i * condition_entry::size) && holds(i)) r = !r;
        return r;
    }
    default: return true;
    }
}

bool ui_widgets::anim_locate(u32 a, AnimPosition& out) {
    const u32 curve = get(a, widget_action::curve);
    // A curve without keys never loads; one left registered by a refused record has none and is
    // treated as absent, so the key search below always has a first key.
    if (curve == 0 || get(curve, anim_curve::key_count) == 0) return false;
    const u32 now = entry::frame_count.get();
    const u32 last = get(a, widget_action::last_frame);
    if (last != now) {
        if (last + 1 != now) {
            if (get(a, widget_action::restart_on_resume) != 0) {
                restart(a);
            } else {
                reset_to_duration(a);
            }
        }
        // The clamped frame step, before the game's time scale: menus go on moving while the
        // game is paused.
        float step = entry::frame_time.get();
        const float left = get(a, widget_action::delay_left);
        if (left > 0.0f) {
            if (left > step) {
                set(a, widget_action::delay_left, left - step);
                step = 0.0f;
            } else {
                step -= left;
                set(a, widget_action::delay_left, 0.0f);
            }
        }
        const float speed = get(a, widget_action::speed);
        if (speed != 0.0f) set(a, widget_action::time, get(a, widget_action::time) + speed * step);
        set(a, widget_action::last_frame, now);
    }
    const u32 flags = get(curve, anim_curve::flags);
    const float length = get(curve, anim_curve::length);
    const bool ping_pong = (flags & anim_curve::PING_PONG) != 0;
    const float period = ping_pong ? 2.0f * length : length;
    const float t = wrap_time(get(a, widget_action::time), period, (flags & (anim_curve::LOOP | anim_curve::PING_PONG)) != 0);
    set(a, widget_action::time, t);

    float p = t;
    if (ping_pong && p > length) {
        p = period - p;
        if (p < 0.0f) p = 0.0f;
        if (p > length) p = length;
    }
    const float u = p / length;
    const u32 count = get(curve, anim_curve::key_count);
    const u32 times = get(curve, anim_curve::key_times);
    u32 i = count - 1;
    while (i > 0 && u < rdf(times + 4 * i)) --i;
    if ((flags & anim_curve::INTERPOLATE) != 0 && i != count - 1) {
        const float t0 = rdf(times + 4 * i), t1 = rdf(times + 4 * (i + 1));
        float f = (u - t0) / (t1 - t0);
        if (!(f >= 0.0f)) f = 0.0f;
        else if (f > one()) f = one();
        out = {i, i + 1, f};
    } else {
        out = {i, i, 0.0f};
    }
    return true;
}

void ui_widgets::anim_eval_colour(u32 a, float out[4]) {
    if (eval_floats(a, out, 4)) return;
    const float d = entry::widget_anim_colour_default.get();
    for (u32 i = 0; i < 4; ++i) out[i] = d;
}

// ---- Condition sets ----------------------------------------------------------------------------
// The base update evaluates the visibility set first of all.
GUEST_ENTRY_RULE(condition_set_eval, call widget_update 1)
// a0 set: v0 1 when it holds (a disabled set never does; one without entries always does).
GUEST_FUNCTION_ENTRY_UNKNOWN(condition_set_eval) { ctx.v0() = ui_widgets::condition_set_holds(ctx, ctx.a0()) ? 1u : 0u; }

// ---- Records -----------------------------------------------------------------------------------
// a0 action: no curve, no conditions, the image's first speed, restart from the start.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_action_init) {
    const u32 a = ctx.a0();
    gcall<entry::condition_set_init>(ctx, a);
    set(a, widget_action::curve, 0u);
    set(a, widget_action::time, 0.0f);
    set(a, widget_action::speed, entry::widget_action_default_speed.get());
    set(a, widget_action::last_frame, ~0u);
    set(a, widget_action::delay, 0.0f);
    set(a, widget_action::delay_left, 0.0f);
    set(a, widget_action::restart_on_resume, 1);
    set(a, widget_action::triggered, 0);
}

// a0 action, a1 stream: v0 1 when the record was read (versions 0 to 3).
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_action_read) {
    const u32 a = ctx.a0(), s = ctx.a1();
    const u32 version = stream_word(ctx, s);
    if (version > ACTION_VERSION_LIMIT) return void(ctx.v0() = 0);
    {
        GuestFrame frame(ctx, CURVE_NAME_SIZE);
        const u32 name = frame.at(0);
        guest_fill(name, 0, CURVE_NAME_SIZE);
        gcall<entry::stream_read_cstring>(ctx, s, name, CURVE_NAME_SIZE);
        const u32 key = gcall<entry::hash_path>(ctx, name);
        set(a, widget_action::curve, gcall<entry::widget_anim_curve_find>(ctx, key));
    }
    if (version >= 2) {
        gcall<entry::condition_set_read>(ctx, a, s);  // a refused set does not end the record
        set(a, widget_action::restart_on_resume, stream_byte(ctx, s) != 0 ? 1 : 0);
    }
    gcall<entry::stream_read_u32>(ctx, s, widget_action::speed.at(a));
    if (version >= 1) gcall_virtual(ctx, s, stream_slot::skip, 4u);
    if (version == 3) {
        gcall<entry::stream_read_u32>(ctx, s, widget_action::delay.at(a));
        set(a, widget_action::delay_left, get(a, widget_action::delay));
    }
    ctx.v0() = 1;
}

// a0 destination, a1 source: the settings copied and the play started afresh.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_action_assign) {
    const u32 a = ctx.a0(), src = ctx.a1();
    if (a == src) return;
    gcall<entry::condition_set_copy>(ctx, a, src);
    set(a, widget_action::delay, get(src, widget_action::delay));
    set(a, widget_action::curve, get(src, widget_action::curve));
    set(a, widget_action::speed, get(src, widget_action::speed));
    set(a, widget_action::restart_on_resume, get(src, widget_action::restart_on_resume));
    set(a, widget_action::triggered, get(src, widget_action::triggered));
    set(a, widget_action::time, 0.0f);
    set(a, widget_action::last_frame, ~0u);
    set(a, widget_action::delay_left, get(src, widget_action::delay));
}

// a0 action storage, a1 source: a new action made as a copy of the source.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_action_copy_init) {
    const u32 a = ctx.a0(), src = ctx.a1();
    gcall<entry::condition_set_init>(ctx, a);
    gcall<entry::widget_action_assign>(ctx, a, src);
}

// a0 action: back to its start, or to its end for an action that does not restart on resuming.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_rewind) {
    const u32 a = ctx.a0();
    if (get(a, widget_action::restart_on_resume) != 0) {
        restart(a);
    } else {
        gcall<entry::widget_anim_reset_to_duration>(ctx, a);
    }
}

// ---- Play and evaluation -----------------------------------------------------------------------
// a0 action, a1/a2 the two key indexes, a3 the fraction between them: v0 0 without a curve
// (nothing written), else 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_locate) {
    const u32 a = ctx.a0(), i0 = ctx.a1(), i1 = ctx.a2(), frac = ctx.a3();
    ui_widgets::AnimPosition p;
    const bool ok = ui_widgets::anim_locate(a, p);
    if (ok) {
        wr32(i0, p.index0);
        wr32(i1, p.index1);
        wrf(frac, p.fraction);
    }
    ctx.v0() = ok ? 1u : 0u;
}

// a0 action: f0 its value (0 without a curve).
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_eval_float) {
    float v = 0.0f;  // stays when there is no curve
    eval_floats(ctx.a0(), &v, 1);
    ctx.setf(0, v);
}

// a0 two floats out, a1 action: the image's default vector without a curve.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_eval_vec2) {
    float v[2];
    if (!eval_floats(ctx.a1(), v, 2)) {
        v[0] = entry::widget_anim_default_x.get();
        v[1] = entry::widget_anim_default_y.get();
    }
    put_floats(ctx.a0(), v, 2);
}

// a0 four floats out, a1 action: zeros without a curve.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_eval_vec4) {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // stay when there is no curve
    eval_floats(ctx.a1(), v, 4);
    put_floats(ctx.a0(), v, 4);
}

// a0 four floats out, a1 action: the image's colour channel in all four without a curve.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_eval_colour) {
    float v[4];
    ui_widgets::anim_eval_colour(ctx.a1(), v);
    put_floats(ctx.a0(), v, 4);
}

// a0 action, a1 state mask: v0 1 while the curve answers to the mask or still runs to its end.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_is_active) {
    const u32 a = ctx.a0(), mask = ctx.a1();
    const u32 curve = get(a, widget_action::curve);
    u32 r;
    if (curve != 0 && (mask & get(curve, anim_curve::trigger_mask)) != 0) {
        r = 1;
    } else {
        r = gcall<entry::widget_anim_in_progress>(ctx, a);
    }
    ctx.v0() = r;
}

// a0 action: v0 1 while a run-to-end curve is neither at its start nor at its end.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_in_progress) {
    const u32 a = ctx.a0();
    const u32 curve = get(a, widget_action::curve);
    bool r = false;
    if (curve != 0 && (get(curve, anim_curve::flags) & anim_curve::RUN_TO_END) != 0) {
        const float t = get(a, widget_action::time);
        r = t != 0.0f && t != get(curve, anim_curve::length);
    }
    ctx.v0() = r ? 1u : 0u;
}

// a0 action: its start conditions tested once; their rising edge restarts it.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_trigger_update) {
    const u32 a = ctx.a0();
    if (get(a, condition_set::entry_count) == 0) return;
    const bool r = gcall<entry::condition_set_eval>(ctx, a) != 0;
    if (!r) {
        set(a, widget_action::triggered, 0);
    } else if (get(a, widget_action::triggered) == 0) {
        restart(a);
        set(a, widget_action::triggered, 1);
    }
}

// a0 action: its time at |length / speed| with no delay left.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_reset_to_duration) { reset_to_duration(ctx.a0()); }

// a0 action: v0 the curve's state mask (0 without a curve).
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_trigger_mask) {
    const u32 curve = get(ctx.a0(), widget_action::curve);
    ctx.v0() = curve != 0 ? get(curve, anim_curve::trigger_mask) : 0u;
}

// a0 action: v0 the draw parameter the curve drives (0 without a curve).
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_effect_kind) {
    const u32 curve = get(ctx.a0(), widget_action::curve);
    ctx.v0() = curve != 0 ? get(curve, anim_curve::effect) : 0u;
}

// a0 action: v0 1 when the curve loops or plays back and forth.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_loops) {
    const u32 curve = get(ctx.a0(), widget_action::curve);
    ctx.v0() = curve != 0 && (get(curve, anim_curve::flags) & (anim_curve::LOOP | anim_curve::PING_PONG)) != 0 ? 1u : 0u;
}

// a0 action: f0 |length / speed| (0 without a curve or a speed).
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_duration) { ctx.setf(0, duration_of(ctx.a0())); }

// a0 curve, a1 index: v0 the address of that key's value.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_curve_element) { ctx.v0() = element_at(ctx.a0(), ctx.a1()); }
