// Input sources: leaves that read one input code (an axis, a button with edge modes, a button
// ramp, and two tap detectors) and a composite that multiplies two sources. Each yields a value
// and a second output per frame for one channel of a binding set.
#include <cmath>
#include "game/toolkit/entry_rule_form.h"
#include "game/console/input/input.h"
#include "game/engine/input_state.h"
#include "game/libcxx/cxx_new.h"

namespace {
// The image's scale, threshold and on-value constants are at addresses we do not know; these
// are our values. A held key reads 0xFF, so the held scales bring it to 1.
constexpr float HELD_SCALE = 1.0f / 255.0f;  // buttons, button ramps and tap detectors alike
constexpr float STEP_MAX = 1.0f;             // largest smoothing step; also the neutral exponent
// Modes that answer on release take the complement: a key at 255/255 = 1 gives 0, a key at rest
// gives 1.
constexpr float INVERT_FROM = 1.0f;
// The edge tests use < and >=, so exactly half already counts as down: a raw 128 (0.502) is down,
// 127 (0.498) is up.
constexpr float EDGE_THRESHOLD = 0.5f;
constexpr float PRESS_THRESHOLD = 0.5f;
constexpr float FULL_VALUE = 1.0f;
constexpr float TAP_ON = 1.0f;

// The value is kept as a u32 inside the source. A tap runs IDLE, PRESSING, RELEASED; another press
// goes from RELEASED back to PRESSING, and too long a hold drops to IDLE.
enum TapState : u32 { IDLE = 0, PRESSING = 1, RELEASED = 2 };

// Read afresh at each use, so timers, rise and fall times and limits must all be in the unit of
// frame_time.
float dt() { return entry::frame_time.get(); }

// The held state of a code (0 for a blocked code or one outside the input tables).
float held(CpuContext& ctx, u32 code) {
    // The range test comes first because the code indexes the key table below.
    if (code >= INPUT_CODE_COUNT) return 0.0f;
    // A suppressed code looks released to the sources, so blocking a held key also produces a
    // falling edge in them.
    if (gcall<entry::input_code_suppressed>(ctx, code) != 0) return 0.0f;
    return u32_to_f32(rd8(key_state_addr(code)));
}
float axis(u32 code) { return code < ANALOG_CHANNEL_COUNT ? rdf(analog_channel_addr(code)) : 0.0f; }

// Writes the whole flags word, so any other bit kept there would be lost.
void set_engaged(u32 s, bool on) { set(s, isrc::flags, on ? isrc::ENGAGED : 0u); }
bool engaged(u32 s) { return (get(s, isrc::flags) & isrc::ENGAGED) != 0; }

// The cleared next ends the chain for destroy_next; a source starts out not engaged.
void base_construct(u32 s, u32 vtable, float weight) {
    set(s, isrc::vtable, vtable);
    set(s, isrc::weight, weight);
    set(s, isrc::next, 0);
    set(s, isrc::flags, 0);
}

// Every source destroys the rest of its chain first.
void destroy_next(CpuContext& ctx, u32 s) {
    // The next source destroys its own next before it is freed, so a chain A, B, C is released in
    // the order C, B, A. The caller's own memory is left to the caller.
    if (const u32 next = get(s, isrc::next)) gcall_virtual(ctx, next, isrc::destroy_delete);
}
void destroy_and_free(CpuContext& ctx, u32 s) {
    // Goes through the table so that the class's own destroy runs, and before the free because
    // destroy still reads the source's fields.
    gcall_virtual(ctx, s, isrc::destroy);
    gcall<entry::cxx_operator_delete>(ctx, s);
}

// ---- AxisSource ----
// The share of the way to the target that one frame covers for a positive time.
float axis_step(float time) {
    // The time must be above zero. With a frame time of 0.02 and a time of 0.1 the step is 0.2; a
    // frame longer than the time is cut to 1, so the level cannot overshoot its target.
    const float s = dt() / time;
    return s < STEP_MAX ? s : STEP_MAX;
}

// Smooths the axis towards its current reading, then shapes the result with the exponent. The
// smoothed level carries over from one evaluation to the next in the source.
void axis_evaluate(u32 s, u8 active, u32 v_out) {
    set_engaged(s, active != 0);
    const u32 code = get(s, isrc::code);
    // Code 0 means no input: the output is 0 and the stored level stays as it was.
    if (code == 0) {
        wrf(v_out, 0.0f);
        return;
    }
    const float d = axis(code);
    // The times are read through stored addresses, which axis_construct points at the source's own
    // fields. A zero address counts as a time of 0.
    const u32 rise_at = get(s, axis_src::rise_at), fall_at = get(s, axis_src::fall_at);
    const float rise = rise_at != 0 ? rdf(rise_at) : 0.0f;
    const float fall = fall_at != 0 ? rdf(fall_at) : 0.0f;
    float level = get(s, axis_src::level);
    // With neither time above zero there is no smoothing. The negated form also sends a NaN time
    // here.
    if (!(rise > 0.0f) && !(fall > 0.0f)) {
        level = d;
    } else {
        const float g = level;
        // True when the target lies further out than the level on the target's side of zero. From
        // 0.2 to 0.8 is away, from 0.8 to 0.2 or to 0 is not; from 0.3 to -0.5 is away too, so a
        // reversal uses the rise time throughout.
        const bool away = (d > 0.0f && d - g > 0.0f) || (d < 0.0f && d - g < 0.0f);
        float step;
        if (away) {
            step = rise > 0.0f ? axis_step(rise) : STEP_MAX;
        } else if (fall > 0.0f) {
            step = axis_step(fall);
        } else if (fall < 0.0f && rise != 0.0f) {
            // Rise is above zero here, because the outer test needs one positive time and fall is
            // not it; axis_step therefore gets a valid divisor.
            step = axis_step(rise);  // a negative fall time borrows the rise time
        } else {
            // A fall time of 0 with a positive rise time returns to the target at once.
            step = STEP_MAX;
        }
        // Each evaluation covers a share of the remaining distance: from 0 to 1 with a step of 0.2
        // the level goes 0.2, then 0.36.
        level = g + (d - g) * step;
    }
    set(s, axis_src::level, level);
    // Shaping applies to the output alone. The level stored above stays unshaped, otherwise the
    // exponent would be applied again on each evaluation.
    const u32 exp_at = get(s, axis_src::exponent_at);
    const float exponent = exp_at != 0 ? rdf(exp_at) : STEP_MAX;
    float out = level;
    if (exponent != STEP_MAX) {
        // The power is taken of the magnitude and the sign put back, since powf of a negative base
        // with a fractional exponent is NaN. A level of -0.5 with exponent 2 gives -0.25; a level
        // of 0 stays 0 whatever the exponent.
        const float m = powf(fabsf(level), exponent);
        out = level > 0.0f ? m : level < 0.0f ? -m : 0.0f;
    }
    wrf(v_out, out);
}

// ---- ButtonSource ----
void button_evaluate(CpuContext& ctx, u32 s, u8 active, u32 v_out) {
    const u32 code = get(s, isrc::code);
    const i32 mode = get(s, button_src::mode);
    float out = 0.0f;
    // Without a code the output is 0 in every mode, including the inverted ones, and the stored
    // pair is untouched.
    if (code != 0) {
        // The last evaluation's value becomes the previous one, so a second evaluation in the same
        // frame would swallow an edge.
        const float prev = get(s, button_src::current);
        const float cur = held(ctx, code) * HELD_SCALE;
        set(s, button_src::previous, prev);
        set(s, button_src::current, cur);
        // Mode 0 gives the held value and mode 1 its complement. Modes 2 and 3 answer for a single
        // evaluation, on press and on release: with values 0, 1, 1, 0 mode 2 gives 0, 1, 0, 0 and
        // mode 3 gives 0, 0, 0, 1. Other modes give 0.
        switch (mode) {
        case 0: out = cur; break;
        case 1: out = INVERT_FROM - cur; break;
        case 2: out = prev < EDGE_THRESHOLD && cur >= EDGE_THRESHOLD ? cur : 0.0f; break;
        case 3: out = prev >= EDGE_THRESHOLD && cur < EDGE_THRESHOLD ? INVERT_FROM - cur : 0.0f; break;
        default: break;
        }
    }
    wrf(v_out, out);
    // Mode 1 is nonzero while the key is at rest, so waiting for a zero output would wait for a
    // press; these two modes simply follow the active flag.
    if (mode == 1 || mode == 3) {
        set_engaged(s, active != 0);
    } else if (active == 0) {
        // Dropping the flag makes the next activation go through the wait below again.
        set_engaged(s, false);
    } else if (!engaged(s) && out == 0.0f) {
        // Held when the set became active: ignored until it has been let go once.
        set_engaged(s, true);
    }
}

// ---- ButtonAxisSource ----
void button_axis_evaluate(CpuContext& ctx, u32 s, u8 active, u32 v_out, u32 w_out) {
    const float x = held(ctx, get(s, isrc::code)) * HELD_SCALE;
    const u32 ramp = get(s, button_axis_src::ramp_mode);
    const float duration = get(s, button_axis_src::duration);
    float level = 0.0f;
    if (x > 0.0f) {
        // Time is added before the comparison, so the first pressed evaluation already counts one
        // frame. Letting go sets the timer back to 0.
        const float timer = get(s, button_axis_src::timer) + dt();
        set(s, button_axis_src::timer, timer);
        // A duration of 0 or less is reached at once, so with a frame time that is not negative
        // the divisions below have a positive divisor.
        if (timer >= duration) {
            level = ramp == 1 ? FULL_VALUE : ramp == 0 || ramp == 2 ? x : 0.0f;
        } else if (ramp == 1) {
            // With a duration of 0.5 and a timer at 0.25, ramp 1 gives 0.5, and ramp 2 with a
            // half-pressed input gives 0.25. Ramp 0 has no branch here and stays 0 until the
            // duration has passed, which makes it a hold delay.
            level = timer / duration;
        } else if (ramp == 2) {
            level = timer / duration * x;
        }
    } else {
        set(s, button_axis_src::timer, 0.0f);
    }
    // Tests the raw input rather than the level, because ramp 0 has a level of 0 while the key is
    // still held.
    if (active == 0) set_engaged(s, false);
    else if (!engaged(s) && x == 0.0f) set_engaged(s, true);
    float out = level;
    // Output mode 1 splits the two outputs: while pressed the value is 0 and the second output
    // carries the ramp; at rest both are 1. In other modes both outputs are the level.
    if (get(s, button_axis_src::output_mode) == 1) {
        if (x > 0.0f) {
            out = 0.0f;
        } else {
            level = FULL_VALUE;
            out = FULL_VALUE;
        }
    }
    set(s, button_axis_src::level, level);
    wrf(v_out, out);
    wrf(w_out, level);
}

// ---- The tap detectors ----
struct TapFields {
    // The two detector classes keep these three fields in their own places, so tap_step reaches
    // them by address; the settings come from the shared tap_src fields.
    u32 state, count, timer;  // addresses inside the source
};

// One step of the tap state machine; `wrap_count` is the button form's rule that a press past
// the tap count starts a new sequence, where the analog form keeps counting.
float tap_step(u32 s, const TapFields& f, bool pressed, bool wrap_count, float on) {
    const i32 taps = get(s, tap_src::taps), mode = get(s, tap_src::mode);
    // The step works on copies and writes them back at the end, on every path.
    u32 state = rd32(f.state), count = rd32(f.count);
    float timer = rdf(f.timer);
    // Captures count by reference, so it sees the value just changed by the step. Widening both
    // sides keeps a negative tap number from turning into a huge unsigned one.
    const auto complete = [&] { return (i64)count >= (i64)taps; };
    float out = 0.0f;
    // Once enough taps are counted, mode 0 is on while the last press lasts, mode 1 from its
    // release until the next press, mode 2 for the one evaluation where the press starts, and mode
    // 3 for the one where it ends. For two taps in mode 2, press, release in time and press again
    // within the window: the second press answers once.
    switch (state) {
    case IDLE:
        if (pressed) {
            state = PRESSING;
            count = 1;
            timer = dt();
            if (complete() && (mode == 0 || mode == 2)) out = on;
        }
        break;
    case PRESSING:
        if (pressed) {
            timer = timer + dt();
            if (complete() && mode == 0) out = on;
        } else if (timer <= get(s, tap_src::hold_limit)) {
            state = RELEASED;
            timer = dt();
            if (complete() && (mode == 1 || mode == 3)) out = on;
        } else {
            // The count is left alone, since the next press from IDLE sets it to 1.
            state = IDLE;  // held too long
        }
        break;
    case RELEASED:
        if (pressed) {
            const bool in_window = timer <= get(s, tap_src::tap_window);
            // With taps at 2, a third quick press finds the count at 2: the button form starts
            // again at 1, the analog form goes to 3 and stays complete. A press after the window
            // starts at 1 in both.
            if (in_window && (!wrap_count || (i64)count < (i64)taps)) count = count + 1;
            else count = 1;
            state = PRESSING;
            timer = dt();
            if (complete() && (mode == 0 || mode == 2)) out = on;
        } else {
            // Nothing expires here: the state waits for the next press, which then compares this
            // time with the window.
            timer = timer + dt();
            if (complete() && mode == 1) out = on;
        }
        break;
    // An unknown state is written back unchanged and yields 0 until a reset.
    default:
        break;
    }
    wr32(f.state, state);
    wr32(f.count, count);
    wrf(f.timer, timer);
    return out;
}

TapFields button_value_fields(u32 s) {
    return {button_value_src::state.at(s), button_value_src::count.at(s), button_value_src::timer.at(s)};
}
TapFields analog_fields(u32 s) { return {analog_src::state.at(s), analog_src::count.at(s), analog_src::timer.at(s)}; }

void button_value_evaluate(CpuContext& ctx, u32 s, u8 active, u32 v_out) {
    // The state is read before tap_step runs, so engagement depends on where the last evaluation
    // left the detector.
    const i32 mode = get(s, tap_src::mode);
    const u32 state = get(s, button_value_src::state);
    if (active == 0) {
        set_engaged(s, false);
    } else if (!engaged(s)) {
        // Modes 0 and 2 answer on presses and need IDLE; modes 1 and 3 also accept RELEASED. With
        // any other mode the source does not engage.
        const bool idle = (mode == 0 || mode == 2) ? state == IDLE : (mode == 1 || mode == 3) && (state == IDLE || state == RELEASED);
        if (idle) set_engaged(s, true);
    }
    const bool pressed = held(ctx, get(s, isrc::code)) * HELD_SCALE > PRESS_THRESHOLD;
    wrf(v_out, tap_step(s, button_value_fields(s), pressed, true, TAP_ON));
}

void analog_evaluate(u32 s, u8 active, u32 v_out) {
    set_engaged(s, active != 0);
    const float a = axis(get(s, isrc::code)), threshold = get(s, analog_src::threshold);
    const auto sign = [](float f) { return f > 0.0f ? 1 : f < 0.0f ? -1 : 0; };
    // The threshold's sign picks the direction. With -0.5 a reading of -0.8 counts as pressed and
    // 0.8 does not. A threshold of 0 matches a reading of 0 alone, which is not above it, so it
    // gives no press.
    const float magnitude = sign(a) == sign(threshold) ? fabsf(a) : 0.0f;
    wrf(v_out, tap_step(s, analog_fields(s), magnitude > fabsf(threshold), false, TAP_ON));
}

// Clears the progress only; taps, mode and limits keep their constructed values.
void tap_reset(u32 s, const TapFields& f) {
    wr32(f.state, IDLE);
    wr32(f.count, 0);
    wrf(f.timer, 0.0f);
    set_engaged(s, false);
}

// ---- Construction ----
void leaf_construct(u32 s, u32 vtable, u32 code, float weight) {
    // The composite calls base_construct directly instead, as it has no input code.
    base_construct(s, vtable, weight);
    set(s, isrc::code, code);
}

void axis_construct(u32 s, u32 code, i32 half, float weight, float rise, float fall, float exponent) {
    // The three addresses set below point into this same source, so copying its bytes elsewhere
    // would leave the copy reading the old one's times.
    leaf_construct(s, entry::axis_source_vtable, code, weight);
    set(s, axis_src::level, 0.0f);
    set(s, axis_src::rise, rise);
    set(s, axis_src::fall, fall);
    set(s, axis_src::exponent, exponent);
    set(s, axis_src::rise_at, axis_src::rise.at(s));
    set(s, axis_src::fall_at, axis_src::fall.at(s));
    set(s, axis_src::exponent_at, axis_src::exponent.at(s));
    set(s, axis_src::half, half);
}
void button_construct(u32 s, u32 code, i32 mode, float weight) {
    // Both values start at 0, so a key already down at the first evaluation counts as a press edge
    // in mode 2.
    leaf_construct(s, entry::button_source_vtable, code, weight);
    set(s, button_src::mode, mode);
    set(s, button_src::previous, 0.0f);
    set(s, button_src::current, 0.0f);
}
void button_axis_construct(u32 s, u32 code, u32 ramp, u32 output, float duration, float weight) {
    // Duration comes before weight in the parameters; both are floats, so swapping them compiles
    // without complaint.
    leaf_construct(s, entry::button_axis_source_vtable, code, weight);
    set(s, button_axis_src::duration, duration);
    set(s, button_axis_src::level, 0.0f);
    set(s, button_axis_src::output_mode, output);
    set(s, button_axis_src::ramp_mode, ramp);
    set(s, button_axis_src::timer, 0.0f);
}
void tap_construct(u32 s, u32 vtable, u32 code, i32 taps, i32 mode, float hold, float window, float weight) {
    // Fills in the settings only. State and timer lie in class-specific fields, which the two
    // callers set.
    leaf_construct(s, vtable, code, weight);
    set(s, tap_src::taps, taps);
    set(s, tap_src::mode, mode);
    set(s, tap_src::hold_limit, hold);
    set(s, tap_src::tap_window, window);
}
void button_value_construct(u32 s, u32 code, i32 taps, i32 mode, float hold, float window, float weight) {
    // The count needs no start value: from IDLE a press writes 1 before anything compares it.
    tap_construct(s, entry::button_value_source_vtable, code, taps, mode, hold, window, weight);
    set(s, button_value_src::state, IDLE);
    set(s, button_value_src::timer, 0.0f);
}
void analog_construct(u32 s, u32 code, i32 taps, i32 mode, float hold, float window, float threshold, float weight) {
    tap_construct(s, entry::analog_source_vtable, code, taps, mode, hold, window, weight);
    set(s, analog_src::threshold, threshold);
    set(s, analog_src::state, IDLE);
    set(s, analog_src::timer, 0.0f);
}

// Makes a source of `size` bytes, builds it with `build` and appends it to the channel.
// A channel outside the set gets nothing: the source would be made only to be lost.
template <typename Build>
void add_source(CpuContext& ctx, u32 set_addr, u32 channel, u32 size, Build build) {
    if (get(set_addr, bset::sources) == 0 || channel >= get(set_addr, bset::channel_count)) return;
    // The size passed must be that of the class that build constructs.
    const u32 s = gcall<entry::cxx_operator_new>(ctx, size);
    build(s);
    // Comes after build, which sets the table and clears next; building a source already linked
    // could cut the chain.
    gcall<entry::binding_set_append>(ctx, set_addr, channel, s);
}
}  // namespace

// ---- Shared operations (a0 = the source) ----
GUEST_FUNCTION_ENTRY_UNKNOWN(input_source_destroy) { destroy_next(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(input_source_destroy_delete) { destroy_and_free(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(input_source_is_composite) { ctx.v0() = 0; }
// The -1 tells kind_of_channel that there is no code to look up; 0 would not do, since kind codes
// can hold 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(input_source_no_code) { ctx.v0() = (u32)-1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(input_source_leaf_code) { ctx.v0() = get(ctx.a0(), isrc::code); }

// ---- Evaluate: a1 active, a2 value out, a3 second out. Reset. ----
GUEST_FUNCTION_ENTRY_UNKNOWN(axis_source_evaluate) {
    // An axis has no second output, so it is zeroed here, outside axis_evaluate.
    wrf(ctx.a3(), 0.0f);
    axis_evaluate(ctx.a0(), (u8)ctx.a1(), ctx.a2());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(axis_source_reset) {
    set(ctx.a0(), axis_src::level, 0.0f);
    set_engaged(ctx.a0(), false);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(button_source_evaluate) {
    wrf(ctx.a3(), 0.0f);
    button_evaluate(ctx, ctx.a0(), (u8)ctx.a1(), ctx.a2());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(button_source_reset) {
    set(ctx.a0(), button_src::previous, 0.0f);
    set(ctx.a0(), button_src::current, 0.0f);
    set_engaged(ctx.a0(), false);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(button_axis_source_evaluate) {
    // The one leaf that fills the second output itself; the other leaves' entries write 0 there.
    button_axis_evaluate(ctx, ctx.a0(), (u8)ctx.a1(), ctx.a2(), ctx.a3());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(button_axis_source_reset) {
    set(ctx.a0(), button_axis_src::timer, 0.0f);
    set(ctx.a0(), button_axis_src::level, 0.0f);
    set_engaged(ctx.a0(), false);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(button_value_source_evaluate) {
    wrf(ctx.a3(), 0.0f);
    button_value_evaluate(ctx, ctx.a0(), (u8)ctx.a1(), ctx.a2());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(button_value_source_reset) { tap_reset(ctx.a0(), button_value_fields(ctx.a0())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(analog_source_evaluate) {
    wrf(ctx.a3(), 0.0f);
    analog_evaluate(ctx.a0(), (u8)ctx.a1(), ctx.a2());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(analog_source_reset) { tap_reset(ctx.a0(), analog_fields(ctx.a0())); }

// ---- CompositeSource ----
GUEST_FUNCTION_ENTRY_UNKNOWN(composite_source_evaluate) {
    // The arguments are copied out first because the nested calls below use the same ctx.
    const u32 s = ctx.a0(), v_out = ctx.a2(), w_out = ctx.a3();
    const u8 active = (u8)ctx.a1();
    set_engaged(s, active != 0);
    const u32 first = get(s, composite_src::first), second = get(s, composite_src::second);
    float product = 0.0f;
    // With one child missing the product is 0 and the other child is not evaluated, so its timers
    // and edges stand still.
    if (first != 0 && second != 0) {
        GuestFrame frame(ctx, 8);
        wrf(frame.at(0), 0.0f);
        wrf(frame.at(4), 0.0f);
        gcall_virtual(ctx, first, isrc::evaluate, (u32)active, frame.at(0), frame.at(4));
        // Must be read before the second call, which reuses the same slot. Values of 0.5 and 0.8
        // give 0.4; the children's second outputs are dropped.
        const float a = rdf(frame.at(0));
        gcall_virtual(ctx, second, isrc::evaluate, (u32)active, frame.at(0), frame.at(4));
        product = a * rdf(frame.at(0));
    }
    set(s, composite_src::product, product);
    wrf(v_out, product);
    wrf(w_out, product);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(composite_source_reset) {
    const u32 s = ctx.a0();
    // Resets the two children, not the sources further along the chain.
    if (const u32 first = get(s, composite_src::first)) gcall_virtual(ctx, first, isrc::reset);
    if (const u32 second = get(s, composite_src::second)) gcall_virtual(ctx, second, isrc::reset);
    set(s, composite_src::product, 0.0f);
    set_engaged(s, false);
}
// Makes find_leaf descend into the children instead of counting this source as a leaf.
GUEST_FUNCTION_ENTRY_UNKNOWN(composite_source_is_composite) { ctx.v0() = 1; }
// The composite owns its two children: they go first, then the rest of the chain.
GUEST_FUNCTION_ENTRY_UNKNOWN(composite_source_destroy) {
    const u32 s = ctx.a0();
    if (const u32 first = get(s, composite_src::first)) gcall_virtual(ctx, first, isrc::destroy_delete);
    if (const u32 second = get(s, composite_src::second)) gcall_virtual(ctx, second, isrc::destroy_delete);
    destroy_next(ctx, s);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(composite_source_destroy_delete) {
    const u32 s = ctx.a0();
    // Has to precede the free, as the child and chain pointers are read from this memory.
    gcall<entry::composite_source_destroy>(ctx, s);
    gcall<entry::cxx_operator_delete>(ctx, s);
}

// ---- Constructors: a0 the source, then the parameters (floats in f12 on) ----
GUEST_FUNCTION_ENTRY_UNKNOWN(axis_source_ctor) {
    axis_construct(ctx.a0(), ctx.a1(), (i32)ctx.a2(), ctx.getf(12), ctx.getf(13), ctx.getf(14), ctx.getf(15));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(button_source_ctor) { button_construct(ctx.a0(), ctx.a1(), (i32)ctx.a2(), ctx.getf(12)); }
// The player mapping's build makes its calls in a fixed order: the generic build, then per layout
// six leaves (operator new and this constructor each), five composites (operator new and the
// composite constructor each) and the append: 24 calls, so the leaves' constructor is call 3 (the
// first leaf's) and call -12 (the sixth's), the composites' call 15 (the first's) and -2 (the last's).
GUEST_ENTRY_RULE(button_axis_source_ctor, call player_input_build 3, call player_input_build -12)
GUEST_FUNCTION_ENTRY_UNKNOWN(button_axis_source_ctor) {
    button_axis_construct(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12), ctx.getf(13));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(button_value_source_ctor) {
    button_value_construct(ctx.a0(), ctx.a1(), (i32)ctx.a2(), (i32)ctx.a3(), ctx.getf(12), ctx.getf(13), ctx.getf(14));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(analog_source_ctor) {
    // The threshold arrives in f14 and the weight in f15, unlike the button form, whose weight is
    // in f14.
    analog_construct(ctx.a0(), ctx.a1(), (i32)ctx.a2(), (i32)ctx.a3(), ctx.getf(12), ctx.getf(13), ctx.getf(14),
                     ctx.getf(15));
}
// Call 1 is the generic build and calls 2 to 13 the six leaves, so 14 is the first composite's
// operator new and 15 its constructor; -1 is the append.
GUEST_ENTRY_RULE(composite_source_ctor, call player_input_build 15, call player_input_build -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(composite_source_ctor) {
    const u32 s = ctx.a0();
    base_construct(s, entry::composite_source_vtable, ctx.getf(12));
    set(s, composite_src::first, ctx.a1());
    set(s, composite_src::second, ctx.a2());
}

// ---- Creation and append: a0 set, a1 channel, a2 code, then the parameters ----
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_add_axis) {
    // Parameters are taken into locals because add_source calls operator new through the same ctx
    // before the lambda runs.
    const u32 code = ctx.a2();
    const i32 half = (i32)ctx.a3();
    const float weight = ctx.getf(12), rise = ctx.getf(13), fall = ctx.getf(14), exponent = ctx.getf(15);
    add_source(ctx, ctx.a0(), ctx.a1(), axis_src::size,
               [&](u32 s) { axis_construct(s, code, half, weight, rise, fall, exponent); });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_add_button) {
    const u32 code = ctx.a2();
    const i32 mode = (i32)ctx.a3();
    const float weight = ctx.getf(12);
    add_source(ctx, ctx.a0(), ctx.a1(), button_src::size, [&](u32 s) { button_construct(s, code, mode, weight); });
}
// t0 output mode, f12 duration, f13 weight.
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_add_button_axis) {
    const u32 code = ctx.a2(), ramp = ctx.a3(), output = ctx.t0();
    const float duration = ctx.getf(12), weight = ctx.getf(13);
    add_source(ctx, ctx.a0(), ctx.a1(), button_axis_src::size,
               [&](u32 s) { button_axis_construct(s, code, ramp, output, duration, weight); });
}
// f12 hold limit, f13 weight: a one-tap detector that answers on release.
GUEST_FUNCTION_ENTRY_UNKNOWN(binding_set_add_button_value) {
    const u32 code = ctx.a2();
    const float hold = ctx.getf(12), weight = ctx.getf(13);
    // One tap in mode 3 gives 1 for a single evaluation. With a hold limit of 0.3, letting go
    // after 0.2 answers and after 0.4 does not. The window of 0 does no harm, since a count of 1
    // is already complete.
    add_source(ctx, ctx.a0(), ctx.a1(), button_value_src::size,
               [&](u32 s) { button_value_construct(s, code, 1, 3, hold, 0.0f, weight); });
}

// ---- The class tables of the six source classes (destroy, destroy and free, reset, evaluate,
// composite test, input code) ----
GUEST_TABLE_SLOT(axis_source_vtable, 0x00, input_source_destroy)
GUEST_TABLE_SLOT(axis_source_vtable, 0x04, input_source_destroy_delete)
GUEST_TABLE_SLOT(axis_source_vtable, 0x08, axis_source_reset)
GUEST_TABLE_SLOT(axis_source_vtable, 0x0C, axis_source_evaluate)
GUEST_TABLE_SLOT(axis_source_vtable, 0x10, input_source_is_composite)
GUEST_TABLE_SLOT(axis_source_vtable, 0x14, input_source_leaf_code)
GUEST_TABLE_SLOT(button_source_vtable, 0x00, input_source_destroy)
GUEST_TABLE_SLOT(button_source_vtable, 0x04, input_source_destroy_delete)
GUEST_TABLE_SLOT(button_source_vtable, 0x08, button_source_reset)
GUEST_TABLE_SLOT(button_source_vtable, 0x0C, button_source_evaluate)
GUEST_TABLE_SLOT(button_source_vtable, 0x10, input_source_is_composite)
GUEST_TABLE_SLOT(button_source_vtable, 0x14, input_source_leaf_code)
GUEST_TABLE_SLOT(button_axis_source_vtable, 0x00, input_source_destroy)
GUEST_TABLE_SLOT(button_axis_source_vtable, 0x04, input_source_destroy_delete)
GUEST_TABLE_SLOT(button_axis_source_vtable, 0x08, button_axis_source_reset)
GUEST_TABLE_SLOT(button_axis_source_vtable, 0x0C, button_axis_source_evaluate)
GUEST_TABLE_SLOT(button_axis_source_vtable, 0x10, input_source_is_composite)
GUEST_TABLE_SLOT(button_axis_source_vtable, 0x14, input_source_leaf_code)
GUEST_TABLE_SLOT(button_value_source_vtable, 0x00, input_source_destroy)
GUEST_TABLE_SLOT(button_value_source_vtable, 0x04, input_source_destroy_delete)
GUEST_TABLE_SLOT(button_value_source_vtable, 0x08, button_value_source_reset)
GUEST_TABLE_SLOT(button_value_source_vtable, 0x0C, button_value_source_evaluate)
GUEST_TABLE_SLOT(button_value_source_vtable, 0x10, input_source_is_composite)
GUEST_TABLE_SLOT(button_value_source_vtable, 0x14, input_source_leaf_code)
GUEST_TABLE_SLOT(analog_source_vtable, 0x00, input_source_destroy)
GUEST_TABLE_SLOT(analog_source_vtable, 0x04, input_source_destroy_delete)
GUEST_TABLE_SLOT(analog_source_vtable, 0x08, analog_source_reset)
GUEST_TABLE_SLOT(analog_source_vtable, 0x0C, analog_source_evaluate)
GUEST_TABLE_SLOT(analog_source_vtable, 0x10, input_source_is_composite)
GUEST_TABLE_SLOT(analog_source_vtable, 0x14, input_source_leaf_code)
GUEST_TABLE_SLOT(composite_source_vtable, 0x00, composite_source_destroy)
GUEST_TABLE_SLOT(composite_source_vtable, 0x04, composite_source_destroy_delete)
GUEST_TABLE_SLOT(composite_source_vtable, 0x08, composite_source_reset)
GUEST_TABLE_SLOT(composite_source_vtable, 0x0C, composite_source_evaluate)
GUEST_TABLE_SLOT(composite_source_vtable, 0x10, composite_source_is_composite)
GUEST_TABLE_SLOT(composite_source_vtable, 0x14, input_source_no_code)
