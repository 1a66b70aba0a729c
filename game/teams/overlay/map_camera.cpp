// The map camera: one record that moves the current view toward the camera pose of the hub's
// view target, limiting how fast it goes, speeds up, slows down and turns, and that lands the
// view exactly on the pose once it is close enough.
#include <cmath>
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/geometry.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/teams/overlay/overlay.h"
#include "game/toolkit/entry_rule_form.h"

using namespace overlay;

namespace {
Vec3 vat(u32 cam, u32 off) { return vec3_at(cam + off); }
void vput(u32 cam, u32 off, Vec3 v) { vec3_put(cam + off, v); }
Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scale(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float len_sq(Vec3 a) { return a.x * a.x + a.y * a.y + a.z * a.z; }
constexpr Vec3 ZERO{0.0f, 0.0f, 0.0f};

float dt() { return entry::game_delta.get(); }
u32 camera() { return entry::map_camera_ptr.get(); }

// The vector scaled to `len` over the unit length (unchanged when it has no length).
Vec3 rescale(Vec3 v, float len) {
    const float l = std::sqrt(len_sq(v));
    if (l == 0.0f) return v;
    return scale(scale(v, entry::map_camera_unit.get() / l), len);
}

void reset(u32 cam, bool keep_angles) {
    vput(cam, mcam::velocity, ZERO);
    vput(cam, mcam::target_pos, ZERO);
    vput(cam, mcam::offset, ZERO);
    if (!keep_angles) {
        vput(cam, mcam::target_angles, ZERO);
        vput(cam, mcam::angle_step, ZERO);
    }
    set(cam, mcam::target_id, NO_ID);
    set(cam, mcam::active, u8{0});
}

// Two triples differ when any component is unequal (a NaN counts as a difference).
bool differs(Vec3 a, Vec3 b) { return !(a.x == b.x) || !(a.y == b.y) || !(a.z == b.z); }

void track(CpuContext& ctx, u32 cam, u32 id) {
    if (cam == 0 || id == NO_ID) return;
    const u32 obj = gcall<entry::view_target_find>(ctx, id);
    if (obj == 0) return;
    gcall<entry::view_target_camera_refresh>(ctx, obj);
    const Vec3 p = vec3_at(gcall<entry::view_target_camera_position>(ctx, obj));
    const Vec3 q = vec3_at(gcall<entry::view_target_camera_angles>(ctx, obj));
    if (differs(p, vat(cam, mcam::target_pos))) vput(cam, mcam::velocity, ZERO);
    vput(cam, mcam::target_pos, p);
    vput(cam, mcam::target_angles, q);
    set(cam, mcam::target_id, id);
}

void put_position(CpuContext& ctx, Vec3 p) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.at(0), p);
    gcall<entry::render_ctx_set_position>(ctx, frame.at(0));
}
void put_angles(CpuContext& ctx, Vec3 a) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.at(0), a);
    gcall<entry::render_ctx_set_euler>(ctx, frame.at(0));
}

Vec3 context_position(u32 r) { return {get(r, rctx::pos_x), get(r, rctx::pos_y), get(r, rctx::pos_z)}; }
Vec3 context_angles(u32 r) { return {get(r, rctx::pitch), get(r, rctx::yaw), get(r, rctx::roll)}; }

float wrap_and_clamp(float s, float m) {
    if (s > entry::map_camera_half_turn.get()) s -= entry::map_camera_full_turn.get();
    else if (s < entry::map_camera_neg_half_turn.get()) s += entry::map_camera_full_turn.get();
    if (s < -m) s = -m;
    if (s > m) s = m;
    return s;
}

bool offsets(u32 cam) {
    const u32 r = render_ctx_current();
    if (r == 0) {
        vput(cam, mcam::offset, ZERO);
        return false;
    }
    vput(cam, mcam::offset, sub(vat(cam, mcam::target_pos), context_position(r)));
    const Vec3 d = sub(vat(cam, mcam::target_angles), context_angles(r));
    const float m = dt() * entry::map_camera_turn_rate.get();
    vput(cam, mcam::angle_step, Vec3{wrap_and_clamp(d.x, m), wrap_and_clamp(d.y, m), wrap_and_clamp(d.z, m)});
    return true;
}

void speed_decay(u32 cam) {
    const Vec3 v = vat(cam, mcam::velocity);
    const float s = std::sqrt(len_sq(v)), floor = entry::map_camera_decay_floor.get();
    if (!(s > floor)) return;
    const float lowered = s - dt() * entry::map_camera_decay_rate.get();
    vput(cam, mcam::velocity, scale(v, (lowered > floor ? lowered : floor) / s));
}

bool may_accelerate(u32 cam, Vec3 dir, float d) {
    const float k = dot3(vat(cam, mcam::velocity), dir);
    return !(k > 0.0f && k * k > d * entry::map_camera_brake_factor.get());
}

void velocity(CpuContext& ctx, u32 cam) {
    const Vec3 off = vat(cam, mcam::offset);
    const float d = std::sqrt(len_sq(off));
    const Vec3 dir = d != 0.0f ? scale(off, 1.0f / d) : off;
    const float near = entry::map_camera_near.get();
    if (d < near) {
        vput(cam, mcam::velocity, scale(dir, entry::map_camera_near_speed.get()));
        return;
    }
    gcall<entry::camera_speed_decay>(ctx, cam);
    Vec3 v = vat(cam, mcam::velocity);
    bool accelerate = false;
    {
        // The test takes the direction by address.
        GuestFrame frame(ctx, 12);
        vec3_put(frame.at(0), dir);
        accelerate = gcall<entry::camera_may_accelerate>(ctx, cam, frame.at(0), d) != 0;
    }
    if (accelerate) {
        v = add(v, scale(dir, dt() * entry::map_camera_accel.get()));
        const float top = entry::map_camera_top_speed.get();
        if (std::sqrt(len_sq(v)) > top) v = rescale(v, top);
    } else {
        v = sub(v, scale(dir, dt() * entry::map_camera_brake.get()));
        if (std::sqrt(len_sq(v)) < near) v = rescale(v, near);
    }
    vput(cam, mcam::velocity, v);
}

// Without a view nothing moves: the zero offset left by the offsets step must not read as an
// arrival that puts a view that is not there.
void move(CpuContext& ctx, u32 cam) {
    const u32 r = render_ctx_current();
    if (r == 0) return;
    const Vec3 off = vat(cam, mcam::offset);
    if (len_sq(off) <= entry::map_camera_arrive_sq.get()) {
        put_position(ctx, vat(cam, mcam::target_pos));
        vput(cam, mcam::velocity, ZERO);
        return;
    }
    gcall<entry::map_camera_velocity>(ctx, cam);
    const Vec3 step = scale(vat(cam, mcam::velocity), dt());
    if (len_sq(step) < len_sq(off)) {
        put_position(ctx, add(context_position(r), step));
    } else {
        put_position(ctx, vat(cam, mcam::target_pos));
        vput(cam, mcam::velocity, ZERO);
    }
}

void rotate(CpuContext& ctx, u32 cam) {
    const u32 r = render_ctx_current();
    if (r == 0) return;
    const Vec3 step = vat(cam, mcam::angle_step);
    if (len_sq(step) > entry::map_camera_turn_arrive_sq.get()) {
        put_angles(ctx, add(context_angles(r), step));
    } else {
        put_angles(ctx, vat(cam, mcam::target_angles));
    }
}
}  // namespace

// The board view's start: create, follow the hub's view target and snap, then its rebuild.
GUEST_ENTRY_RULE(map_camera_create, call board_view_start -4)
// The record when there is none yet, then reset.
GUEST_FUNCTION_ENTRY_UNKNOWN(map_camera_create) {
    if (camera() == 0) {
        // operator new never gives 0 (a failed allocation is fatal).
        const u32 cam = gcall<entry::cxx_operator_new>(ctx, mcam::size);
        reset(cam, false);
        entry::map_camera_ptr.set(cam);
    }
    gcall<entry::map_camera_reset>(ctx, camera());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(map_camera_destroy) {
    if (const u32 cam = camera()) gcall<entry::cxx_operator_delete>(ctx, cam);
    entry::map_camera_ptr.set(0);
}
// The create step ends with the reset.
GUEST_ENTRY_RULE(map_camera_reset, call map_camera_create -1)
// a0 record: everything cleared, no target.
GUEST_FUNCTION_ENTRY_UNKNOWN(map_camera_reset) { reset(ctx.a0(), false); }
// a0 record: the same, keeping both angle triples.
GUEST_FUNCTION_ENTRY_UNKNOWN(map_camera_reset_keep_angles) { reset(ctx.a0(), true); }
GUEST_FUNCTION_ENTRY_UNKNOWN(map_camera_active) {
    const u32 cam = camera();
    ctx.v0() = cam != 0 && get(cam, mcam::active) != 0 ? 1u : 0u;
}
GUEST_ENTRY_RULE(map_camera_track, call board_view_start -3)
// a0 record, a1 id of the object to follow.
GUEST_FUNCTION_ENTRY_UNKNOWN(map_camera_track) { track(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(map_camera_set_target) { track(ctx, camera(), ctx.a0()); }
GUEST_ENTRY_RULE(map_camera_snap, call board_view_start -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(map_camera_snap) {
    const u32 cam = camera();
    if (cam == 0) return;
    if (render_ctx_current() != 0) {  // no view: nothing to put in place
        put_position(ctx, vat(cam, mcam::target_pos));
        put_angles(ctx, vat(cam, mcam::target_angles));
    }
    vput(cam, mcam::velocity, ZERO);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(map_camera_step) {
    const u32 cam = camera();
    if (cam == 0) return;
    gcall<entry::map_camera_offsets>(ctx, cam);
    gcall<entry::map_camera_move>(ctx, cam);
    gcall<entry::map_camera_rotate>(ctx, cam);
}
// a0 record; v0 1 when a view exists (the offsets are then this frame's).
GUEST_FUNCTION_ENTRY_UNKNOWN(map_camera_offsets) { ctx.v0() = offsets(ctx.a0()) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(map_camera_move) { move(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(map_camera_rotate) { rotate(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(map_camera_velocity) { velocity(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_speed_decay) { speed_decay(ctx.a0()); }
// a0 record, a1 the direction (three floats), f12 the distance.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_may_accelerate) { ctx.v0() = may_accelerate(ctx.a0(), vec3_at(ctx.a1()), ctx.getf(12)) ? 1u : 0u; }
