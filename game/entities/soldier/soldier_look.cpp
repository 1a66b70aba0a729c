// The look step of the soldier's control frame: the look tunables and the player's sensitivity,
// the look-rate factor eased toward a target set by the forward stick, the yaw that follows a
// component steering the soldier, the look lock on a held target, and the stick rates that the
// controllable base slows near the target and the runtime's mouse-aim hooks add to; the angles
// are then clamped and wrapped and the aim matrix rebuilt.
#include "game/engine/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_control.h"
#include "game/flow/save/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/rotation.h"
#include "runtime/shell/aim_hooks.h"

using namespace soldier;
using namespace soldier::control;

namespace {
constexpr u32 PITCH_MIN = 0xB462F7F2u, PITCH_MAX = 0x8657E184u;
constexpr u32 FREE_PITCH_SCALE = 0x2D6F2B5Au, FREE_YAW_SCALE = 0x5584EC09u;
constexpr u32 AIM_PITCH_SCALE = 0xD34A0044u, AIM_YAW_SCALE = 0x4831EDB5u;
constexpr u32 EASE_HELD = 0x2000;          // +796: the other easing coefficient
constexpr u32 LOOK_FREE = 0x200000;        // +796: set on every frame the look is not locked
constexpr u32 FOLLOWS_HOST_YAW = 0x80000;  // the active component's flags
constexpr u32 USE_HELD = 0x4000, LOOK_LOCKED = 0x8000, LOCK_RELEASE = 0x80;
constexpr Field<u32, 56> speed_limit;
constexpr Field<u8, 0> limit_on;
constexpr Field<float, 44> limit_factor;

struct Tunables {
    float pitch_min, pitch_max, pitch_scale, yaw_scale;
};

float param(CpuContext& ctx, u32 table, u32 name, float fallback) {
    return gcall_f<entry::param_get_float>(ctx, table, name, fallback);
}

// 1: the six tunables; the scales of the current view, times the player's sensitivity.
Tunables read_tunables(CpuContext& ctx, const Frame& f) {
    const float pmin = param(ctx, f.table, PITCH_MIN, entry::soldier_pitch_min_default.get());
    const float pmax = param(ctx, f.table, PITCH_MAX, entry::soldier_pitch_max_default.get());
    const float fp = param(ctx, f.table, FREE_PITCH_SCALE, entry::soldier_free_pitch_scale.get());
    const float fy = param(ctx, f.table, FREE_YAW_SCALE, entry::soldier_free_yaw_scale.get());
    const float ap = param(ctx, f.table, AIM_PITCH_SCALE, entry::soldier_move_deadband.get());
    const float ay = param(ctx, f.table, AIM_YAW_SCALE, entry::soldier_aim_yaw_scale.get());
    const bool ready = aim_view(ctx, f.self);
    const float sens = get(control_opts::of_player(entry::save_record, f.slot), control_opts::sensitivity);
    return Tunables{pmin, pmax, (ready ? ap : fp) * sens, (ready ? ay : fy) * sens};
}

// 2: the look-rate factor moves toward its target by the frame time.
void ease(const Frame& f) {
    const float z = rdf(f.at(MOVE) + 8);
    const float c = (get(f.self, state_flags) & EASE_HELD) != 0 ? entry::soldier_look_ease_held.get() : entry::soldier_look_ease.get();
    const float target = entry::soldier_move_deadband.get() - c * (z * z);
    const float dt = entry::game_delta.get();
    float r = get(f.self, look_rate_scale);
    if (r < target) r = std::min(r + dt, target);
    else if (r > target) r = std::max(r - dt, target);
    set(f.self, look_rate_scale, r);
}

Vec3 angles(const Frame& f) { return vec3_at(f.at(ANGLES)); }
void put_angles(const Frame& f, Vec3 a) { vec3_put(f.at(ANGLES), a); }

// 9-10: the pitch within its limits, the yaw wrapped, the aim matrix rebuilt.
void clamp_and_store(CpuContext& ctx, const Frame& f, const Tunables& t, Vec3 a) {
    a.x = std::min(std::max(a.x, t.pitch_min), t.pitch_max);
    a.y = wrap_angle(ctx, a.y, entry::soldier_yaw_wrap_lo.get(), entry::soldier_yaw_wrap_hi.get());
    put_angles(f, a);
    mat3_put(f.self + aim_matrix, matrix_from_euler(a.x, a.y, a.z));
}

// 3: a component that steers the soldier sets its yaw from the host's matrix.
void follow_host_yaw(CpuContext& ctx, const Frame& f, const Tunables& t) {
    if (gcall<entry::part64_active>(ctx, f.self) == 0) return;
    const u32 active = active_component(f.self);
    if (active == 0 || (get(active, action_comp::flags) & FOLLOWS_HOST_YAW) == 0) return;
    const Vec3 host = euler_from_matrix(mat3_at(get(f.self, controllable::components) + compholder::rotation));
    Vec3 a = euler_from_matrix(mat3_at(f.self + aim_matrix));
    a.y = host.y;
    ctx.setf(12, a.x);
    ctx.setf(13, t.pitch_scale);
    gcall<entry::soldier_auto_pitch>(ctx, f.self);  // asked, its answer not taken
    clamp_and_store(ctx, f, t, a);
}

// 4 from the store of the lock bit: the release bit clears it.
bool release_lock(const Frame& f) {
    u32 flags = get(f.self, controllable::control_flags);
    if ((flags & LOCK_RELEASE) != 0) flags &= ~LOOK_LOCKED;
    set(f.self, controllable::control_flags, flags);
    return (flags & LOOK_LOCKED) != 0;
}
void store_lock(const Frame& f, bool on) {
    const u32 flags = get(f.self, controllable::control_flags) & ~LOOK_LOCKED;
    set(f.self, controllable::control_flags, flags | (on ? LOOK_LOCKED : 0u));
}

// 4, second test: the target in the aim cone locks the free view while the lock timer is out.
bool cone_lock(CpuContext& ctx, const Frame& f, bool timer_running) {
    store_lock(f, gcall<entry::target_in_aim_cone_b>(ctx, f.self) != 0 && !timer_running && !aim_view(ctx, f.self));
    return release_lock(f);
}

// What the lock timer's step answered this frame, read back from what it leaves: running while
// its countdown is above 0, never without a mapping.
bool lock_timer_running(const Frame& f) {
    return get(f.self, controllable::input_mapping) != 0 && rdf(controllable::word328.at(f.self)) > 0.0f;
}

// 4: whether the look is locked on the held target this frame.
bool work_out_lock(CpuContext& ctx, const Frame& f) {
    const bool g = gcall<entry::control_hold_timer_tick>(ctx, f.self) != 0;
    store_lock(f, false);
    bool on = false;
    if (gcall<entry::input_mapping_flag>(ctx, f.self) != 0 && (get(f.self, controllable::control_flags) & USE_HELD) != 0)
        on = (gcall<entry::target_in_view_window>(ctx, f.self) & 1u) != 0;
    if (on) {
        store_lock(f, true);
        return release_lock(f);
    }
    return cone_lock(ctx, f, g);
}

// 5-6: the free-look bit; a locked look only sets the hold time.
bool locked(CpuContext& ctx, const Frame& f, bool lock) {
    if (!lock) {
        set(f.self, state_flags, get(f.self, state_flags) | LOOK_FREE);
        return false;
    }
    set(f.self, look_hold, hold_time(ctx, f.mapping));
    return true;
}

// 8 in the aim view: the stick rates, slowed near the target, the mouse added, all times k.
Vec3 aim_rates(CpuContext& ctx, const Frame& f, const Tunables& t, Vec3 a) {
    const float dt = entry::game_delta.get();
    wrf(f.at(AIM_PITCH), dt * channel(ctx, f.mapping, CH_AIM_PITCH) * t.pitch_scale);
    wrf(f.at(AIM_YAW), dt * channel(ctx, f.mapping, CH_AIM_YAW) * t.yaw_scale);
    gcall<entry::look_input_apply>(ctx, f.self, f.table, f.at(AIM_PITCH), f.at(AIM_YAW));
    ctx.r[R_S2] = f.self;
    aim_hook_onfoot(ctx);
    const u32 limit = get(f.self, speed_limit);
    const float k = limit != 0 && get(limit, limit_on) != 0 ? get(limit, limit_factor) : entry::soldier_move_deadband.get();
    return Vec3{a.x + k * rdf(f.at(AIM_PITCH)), a.y + k * rdf(f.at(AIM_YAW)), 0.0f};
}

// 8 in the free view from the yaw: the mouse's and the stick's yaw as they come.
Vec3 free_yaw(const Frame& f, Vec3 a) { return Vec3{a.x, a.y + rdf(f.at(FREE_YAW)), 0.0f}; }
Vec3 free_hold(CpuContext& ctx, const Frame& f, Vec3 a) {
    set(f.self, look_hold, hold_time(ctx, f.mapping));
    a.x += rdf(f.at(FREE_PITCH));
    return free_yaw(f, a);
}

// 8 in the free view: s5 says there was no vertical input; without it (and with no hold time
// left) the automatic pitch takes over.
Vec3 free_rates(CpuContext& ctx, const Frame& f, const Tunables& t, Vec3 a) {
    const float dt = entry::game_delta.get();
    ctx.r[R_S5] = 1;
    const float pitch_rate = dt * channel(ctx, f.mapping, CH_FREE_PITCH) * t.pitch_scale;
    wrf(f.at(FREE_PITCH), pitch_rate);
    wrf(f.at(FREE_YAW), dt * channel(ctx, f.mapping, CH_FREE_YAW) * t.yaw_scale);
    if (pitch_rate != 0.0f) ctx.r[R_S5] = 0;
    gcall<entry::look_input_apply>(ctx, f.self, f.table, f.at(FREE_PITCH), f.at(FREE_YAW));
    ctx.r[R_S2] = f.self;
    aim_hook_onfoot2(ctx);
    const bool no_vertical = ctx.r[R_S5] == 1;
    put_angles(f, a);
    ctx.setf(12, a.x);
    ctx.setf(13, t.pitch_scale);
    gcall<entry::soldier_auto_pitch>(ctx, f.self);
    const float automatic = ctx.getf(0);
    if (no_vertical && get(f.self, look_hold) <= 0.0f) {
        a.x = automatic;
        return free_yaw(f, a);
    }
    if (rdf(f.at(FREE_PITCH)) != 0.0f) return free_hold(ctx, f, a);
    return free_yaw(f, a);
}
}  // namespace

void soldier::control::look_step(CpuContext& ctx, const Frame& f, LookAt from) {
    const Tunables t = read_tunables(ctx, f);
    Tunables scaled = t;
    auto scale = [&] {
        const float r = get(f.self, look_rate_scale);
        scaled.pitch_scale = t.pitch_scale * r;
        scaled.yaw_scale = t.yaw_scale * r;
    };
    bool lock = false;
    switch (from) {
    case LookAt::start:
    case LookAt::ease:
    case LookAt::ease_apply:
        ease(f);
        [[fallthrough]];
    case LookAt::scale:
        scale();
        follow_host_yaw(ctx, f, scaled);
        [[fallthrough]];
    case LookAt::lock:
        if (from == LookAt::lock) scale();
        lock = work_out_lock(ctx, f);
        break;
    case LookAt::lock_store:
        scale();
        store_lock(f, (f.v0 & 1u) != 0);
        lock = release_lock(f);
        break;
    case LookAt::lock_release:
        scale();
        lock = release_lock(f);
        break;
    case LookAt::cone_lock:
        scale();
        lock = cone_lock(ctx, f, lock_timer_running(f));
        break;
    case LookAt::hold_store:
        set(f.self, look_hold, f.f0);
        return;
    case LookAt::free_yaw:
        scale();
        return clamp_and_store(ctx, f, scaled, free_yaw(f, angles(f)));
    case LookAt::free_hold:
        scale();
        return clamp_and_store(ctx, f, scaled, free_hold(ctx, f, angles(f)));
    case LookAt::clamp:
        return clamp_and_store(ctx, f, t, angles(f));
    }
    if (locked(ctx, f, lock)) return;
    // 7-10.
    const Vec3 a = euler_from_matrix(mat3_at(f.self + aim_matrix));
    put_angles(f, a);
    const Vec3 b = aim_view(ctx, f.self) ? aim_rates(ctx, f, scaled, a) : free_rates(ctx, f, scaled, a);
    clamp_and_store(ctx, f, scaled, b);
}
