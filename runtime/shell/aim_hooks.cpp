#include "runtime/shell/aim_hooks.h"
#include "runtime/core/float_math.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"

namespace {

// Steering state: one set for all controllers. It belongs to the controller that last started
// it; while that one keeps asking (gaps of at most 0.25 s), any other entity gets no
// steering and leaves the mouse counts alone, so two locally controlled vehicles on a split
// screen do not restart the smoothing on every other call (neither would steer then, and every
// call would log). The first to ask steers; another one takes over once the first stops. The
// same entity asking for another kind starts afresh at once.
struct SteerState {
    bool active;
    u32 controller;  // guest address of the steered entity
    u32 kind;
    u64 time_us;
    f32 x, y;  // smoothed values
};
SteerState g_steer{};

u64 (*g_clock)() = nullptr;
constexpr u64 STEER_GAP_US = 250000;

u64 steer_clock_us() { return g_clock ? g_clock() : host_clock_us(); }

const char* kind_name(u32 kind) {
    switch (kind) {
        case STEER_FLYER: return "flyer";
        case STEER_VEHICLE: return "vehicle";
        case STEER_WALKER: return "walker";
        default: return "?";
    }
}

f32 clampf(f32 v, f32 lo, f32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Response curve for the starfighter: even a slight deflection lands beyond the game's dead
// zone, and a full one still maps to 1.
f32 flyer_curve(f32 v) {
    f32 a = float_abs(v);
    f32 m = a < 0.02f ? a * 0.412f / 0.02f : 0.6f * a + 0.4f;
    return v < 0 ? -m : m;
}

void add_to_float(u32 addr, f32 d) { wrf(addr, rdf(addr) + d); }

// The on-foot look counts a positive pitch as looking down, while take_aim_delta gives a
// positive pitch for the mouse moved forward: turned round, forward looks up (and, with
// invert_y, down), as the settings file promises.
f32 onfoot_pitch(f32 pitch) { return -pitch; }

void steer_entity_axes(u32 entity, u32 kind) {
    f32 x, y;
    if (!mouse_steer(entity, kind, &x, &y)) return;
    wrf(entity + ENTITY_TURN_AXIS, clampf(rdf(entity + ENTITY_TURN_AXIS) + x, -1.0f, 1.0f));
    wrf(entity + ENTITY_PITCH_AXIS, clampf(rdf(entity + ENTITY_PITCH_AXIS) + y, -1.0f, 1.0f));
}

}  // namespace

void aim_set_clock_for_test(u64 (*clock)()) { g_clock = clock; }

i32 take_aim_delta(f32* yaw, f32* pitch) {
    const RuntimeSettings& s = settings();
    if (s.mode != MOUSE_AIM || window_input.mouse_captured.load(std::memory_order_relaxed) == 0 ||
        window_input.focused.load(std::memory_order_relaxed) == 0)
        return 0;
    window_input.last_aim_us.store(host_clock_us(), std::memory_order_relaxed);
    i32 dx = window_input.mouse_dx.exchange(0);
    i32 dy = window_input.mouse_dy.exchange(0);
    f32 factor = s.aim_speed * 0.017453292f / 100.0f;  // radians per count
    *yaw = (f32)dx * factor;
    f32 p = (f32)dy * factor;
    *pitch = s.invert_y ? p : -p;
    return 1;
}

void aim_hook_onfoot(CpuContext& ctx) {
    u32 entity = ctx.r[R_S2];
    if (rd32(entity + ENTITY_INPUT_MAPPING) == 0) return;
    f32 yaw, pitch;
    if (!take_aim_delta(&yaw, &pitch)) return;
    u32 sp = ctx.r[R_SP];
    if (yaw != 0) add_to_float(sp + ONFOOT_YAW_SLOT, yaw);
    if (pitch != 0) add_to_float(sp + ONFOOT_PITCH_SLOT, onfoot_pitch(pitch));
}

void aim_hook_onfoot2(CpuContext& ctx) {
    u32 entity = ctx.r[R_S2];
    if (rd32(entity + ENTITY_INPUT_MAPPING) == 0) return;
    f32 yaw, pitch;
    if (!take_aim_delta(&yaw, &pitch)) return;
    u32 sp = ctx.r[R_SP];
    if (yaw != 0) add_to_float(sp + ONFOOT2_YAW_SLOT, yaw);
    if (pitch != 0) {
        add_to_float(sp + ONFOOT2_PITCH_SLOT, onfoot_pitch(pitch));
        ctx.r[R_S5] = 0;
    }
    // Keep the control's own pitch handling from taking over while the mouse aims.
    if (rdf(entity + SOLDIER_PITCH_GATE) < 0.25f) wrf(entity + SOLDIER_PITCH_GATE, 0.25f);
}

void steer_hook_flyer(CpuContext& ctx) {
    f32 x, y;
    if (!mouse_steer(ctx.r[R_S2], STEER_FLYER, &x, &y)) return;
    ctx.setf(0, clampf(ctx.getf(0) + x, -1.0f, 1.0f));
    ctx.setf(2, clampf(ctx.getf(2) + y, -1.0f, 1.0f));
}

void steer_hook_vehicle(CpuContext& ctx) { steer_entity_axes(ctx.r[R_S0], STEER_VEHICLE); }

void steer_hook_walker(CpuContext& ctx) { steer_entity_axes(ctx.r[R_S0], STEER_WALKER); }

i32 mouse_steer(u32 entity, u32 kind, f32* x_out, f32* y_out) {
    *x_out = 0;
    *y_out = 0;
    if (rd32(entity + ENTITY_INPUT_MAPPING) == 0) return 0;
    const bool other = entity != g_steer.controller || kind != g_steer.kind;
    if (entity != g_steer.controller && g_steer.active && steer_clock_us() - g_steer.time_us <= STEER_GAP_US) return 0;
    f32 yaw, pitch;
    if (!take_aim_delta(&yaw, &pitch)) {
        g_steer.active = false;
        return 0;
    }
    const u64 now = steer_clock_us();
    f32 dt = (f32)((double)(now - g_steer.time_us) * 0.000001);

    if (!g_steer.active || other || dt > 0.25f) {
        // A new controller, or a long gap: start smoothing afresh and drop this movement.
        if (other) log_printf("mouse aim: %s controller %08X", kind_name(kind), entity);
        g_steer.controller = entity;
        g_steer.kind = kind;
        g_steer.active = true;
        g_steer.time_us = now;
        g_steer.x = 0;
        g_steer.y = 0;
        return 0;
    }
    g_steer.time_us = now;
    dt = clampf(dt, 0.004f, 0.1f);
    const f32 alpha = dt / 0.1f;

    const RuntimeSettings& s = settings();
    const f32 sens = clampf(s.vehicle_sensitivity, 0.05f, 20.0f);
    const bool flyer = kind == STEER_FLYER;
    const f32 k = flyer ? 1.0f : 1.5708f;
    const f32 g = flyer ? -1.0f : (s.vehicle_invert_y ? -1.0f : 1.0f);

    f32 target = yaw * sens / (dt * k);
    g_steer.x += (target - g_steer.x) * alpha;
    if (yaw == 0 && float_abs(g_steer.x) < 0.003f) g_steer.x = 0;
    f32 x = clampf(g_steer.x, -1.0f, 1.0f);

    const f32 gp = g * pitch;
    target = gp * sens / (dt * k);
    g_steer.y += (target - g_steer.y) * alpha;
    if (gp == 0 && float_abs(g_steer.y) < 0.003f) g_steer.y = 0;
    f32 y = clampf(g_steer.y, -1.0f, 1.0f);

    if (flyer) {
        x = flyer_curve(x);
        y = flyer_curve(y);
    }
    if (s.aim_debug)
        log_printf("aim %s dt=%d m=(%d,%d) cam=(%d,%d) dem=(%d,%d)", kind_name(kind),
                   float_to_int_clamped(dt * 10000.0f), float_to_int_clamped(yaw * 10000.0f),
                   float_to_int_clamped(pitch * 10000.0f), float_to_int_clamped(rdf(AIM_DEBUG_CAM_A) * 10000.0f),
                   float_to_int_clamped(rdf(AIM_DEBUG_CAM_B) * 10000.0f), float_to_int_clamped(x * 1000.0f),
                   float_to_int_clamped(y * 1000.0f));
    *x_out = x;
    *y_out = y;
    return 1;
}
