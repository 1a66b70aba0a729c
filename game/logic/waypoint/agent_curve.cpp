// The waypoint agent's step along the current waypoint's curve: how far it gets in its share of
// the update's time (a distance search on the agent's travel speed, the leg's own timing, or the
// velocity of the motion it plays), the move and turn there, the curve's events, and the arrival
// when the curve ends early. Also the leg's speed factor and its periodic pulse.
#include <cmath>
#include "game/engine/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/geometry.h"
#include "game/objects/placed.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"

namespace {
constexpr i32 SEARCH_COUNTER = 50;  // the search stops once it runs below 0
constexpr u32 EVENT_LIMIT = 1u << 16;  // more events than any curve carries

float length(Vec3 v) { return std::sqrt(std::fabs(dot3(v, v))); }

float eval(CpuContext& ctx, u32 w, u32 pos, u32 quat, float s) {
    return gcall_f<entry::path_track_eval>(ctx, w, pos, quat, s);
}

// Whether event `i` of `w` exists. The index may come raw from a save: compared unsigned, a
// negative one is past the end.
bool event_left(u32 w, i32 i) { return (u32)i < (u32)get(w, waypoint::event_count); }

void fire(CpuContext& ctx, u32 a, u32 w) {
    const i32 i = get(a, wagent::curve_event_index);
    gcall<entry::path_track_marker_fire>(ctx, w, (u32)i);
    set(a, wagent::curve_event_index, i + 1);
}

float leg_speed_factor(CpuContext& ctx, u32 a) {
    if (gcall_virtual(ctx, a, wagent::SPEED_FACTOR_OVERRIDE) != 0) return gcall_virtual_f(ctx, a, wagent::SPEED_FACTOR);
    const float lo = entry::leg_factor_min.get();
    if (gcall_virtual(ctx, a, wagent::ACCEPTS_PREFERRED) == 0) return lo;
    const float v = gcall_f<entry::timed_path_value_at>(ctx, get(a, wagent::current_waypoint), get(a, wagent::leg_time));
    if (!(v > 0.0f)) return lo;
    float f = entry::leg_speed_reference.get() / v;
    if (f < lo) f = lo;
    if (f > entry::leg_factor_max.get()) f = entry::leg_factor_max.get();
    return f;
}

void leg_pulse(CpuContext& ctx, u32 a) {
    const float k = entry::leg_pulse_period.get();
    if (!(gcall_f<entry::timed_path_speed>(ctx, get(a, wagent::current_waypoint)) > k)) return;
    const float acc = get(a, wagent::pulse_accumulator) + get(a, wagent::dt);
    set(a, wagent::pulse_accumulator, acc);
    if (acc > k) {
        set(a, wagent::pulse_accumulator, 0.0f);
        gcall_virtual(ctx, a, wagent::ON_PULSE);
    }
}

void follow_curve(CpuContext& ctx, u32 a, u32 budget) {
    const u32 w = get(a, wagent::current_waypoint);
    float T = get(a, wagent::dt) * rdf(budget);
    float left = 0.0f;  // time the curve's end left unused
    float s = 0.0f;     // the distance reached
    GuestFrame frame(ctx, 12 + 16 + 12 + 12 + 36);
    const u32 pos = frame.at(0), quat = pos + 12, start = quat + 16, vel = start + 12, mat = vel + 12;
    const bool clip = (get(w, waypoint::flags) & waypoint::F_MOTION_VELOCITY) != 0 && get(a, wagent::sequence) != 0;
    if (!clip && gcall_virtual(ctx, a, wagent::TRAVEL_VELOCITY, vel, w, T) != 0) {
        const float S = length(vec3_at(vel));
        const float s0 = get(a, wagent::curve_distance), D = S * T;
        eval(ctx, w, start, quat, s0);
        const Vec3 p0 = vec3_at(start);
        // A frame time of 0 gives no measured speed: take the travel speed itself.
        const float frame_time = entry::game_delta.get();
        const float scale = frame_time != 0.0f ? entry::curve_speed_scale.get() / frame_time : 0.0f;
        const float tolerance = entry::curve_error_tolerance.get();
        s = s0 + D;
        i32 n = SEARCH_COUNTER;
        float c = 0.0f, G = S;
        for (;;) {
            c = eval(ctx, w, pos, quat, s);
            --n;
            if (c < s) {
                G = S;
                break;
            }
            G = frame_time != 0.0f ? length(vec3_at(pos) - p0) * scale : S;
            const float e = (G - S) * T;
            if (std::fabs(e) <= tolerance || n < 0) break;
            const float next = s - e;
            if (next >= 0.0f) {
                s = next;
                continue;
            }
            s = s0 + D;
            c = eval(ctx, w, pos, quat, s);
            G = S;
            break;
        }
        if (G > 0.0f) left = (s - c) / G;
    } else if (!clip) {
        T = T * leg_speed_factor(ctx, a);
        left = gcall_f<entry::timed_path_eval_at_time>(ctx, w, pos, quat, get(a, wagent::leg_time) + T);
    } else {
        gcall_virtual(ctx, a, wagent::MOTION_VELOCITY, vel);
        const float S = length(vec3_at(vel));
        s = get(a, wagent::curve_distance) + S * T;
        const float c = eval(ctx, w, pos, quat, s);
        if (S > 0.0f) left = (s - c) / S;
    }

    const i32 mode = get(a, wagent::motion_mode);
    if (mode != wagent::MOTION_PLAYING_TRANSFORM) {
        const u32 block = get(a, wagent::params);
        const u32 flag = block == 0 || (get(block, wparams::flags) & wparams::GROUNDED) == 0 ? 1u : 0u;
        if (gcall_virtual(ctx, a, wagent::SET_POSITION, pos, flag) == 0) {
            wrf(budget, 0.0f);
            return;
        }
    }
    if ((get(w, waypoint::flags) & waypoint::F_TURN_WITH_CURVE) != 0) gcall<entry::orient_propose_quat>(ctx, a, quat);
    if (mode == wagent::MOTION_PLAYING || mode == wagent::MOTION_PLAYING_TRANSFORM) {
        quat_matrix_put(mat, quat_at(quat));
        gcall<entry::orient_force_matrix>(ctx, a, mat);
    }

    if (left > 0.0f && mode != wagent::MOTION_PLAYING_TRANSFORM) {
        // The unused part of the budget; with no time to share (T = 0) nothing is left.
        const float f = rdf(budget);
        wrf(budget, T != 0.0f ? f - left * f / T : 0.0f);
        LoopBound bound("agent_follow_curve events", EVENT_LIMIT);
        while (event_left(w, get(a, wagent::curve_event_index))) {
            bound.step();
            fire(ctx, a, w);
        }
        const u32 at = gcall<entry::id_table_find_a>(ctx, entry::object_table_a, get(w, waypoint::object_id), 1u);
        gcall<entry::agent_enter_wait>(ctx, a);
        gcall<entry::agent_take_object>(ctx, a, at);
        return;
    }
    set(a, wagent::curve_distance, s);
    set(a, wagent::leg_time, get(a, wagent::leg_time) + T);
    wrf(budget, 0.0f);
    const i32 i = get(a, wagent::curve_event_index);
    if (event_left(w, i) && !(s < gcall_f<entry::path_track_marker_time>(ctx, w, (u32)i))) fire(ctx, a, w);
    leg_pulse(ctx, a);
}
}  // namespace

// a0 agent, a1 address of the budget (the share of the update's time still to use).
GUEST_FUNCTION(agent_follow_curve, 0x0895E3B0) { follow_curve(ctx, ctx.a0(), ctx.a1()); }

// a0 agent; f0 = how much faster than its own timing the leg is taken.
GUEST_FUNCTION(agent_leg_speed_factor, 0x0895E2E4) { ctx.setf(0, leg_speed_factor(ctx, ctx.a0())); }

// a0 agent.
GUEST_FUNCTION(agent_leg_pulse, 0x0895ED84) { leg_pulse(ctx, ctx.a0()); }
