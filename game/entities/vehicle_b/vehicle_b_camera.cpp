// The 0x801d vehicle's chase camera: a boom trailing the vehicle, raised, measured in a frame
// that only keeps the vehicle's heading; it shortens at once when scenery blocks it and
// lengthens again slowly, an orientation
// from the heading, the aim pitch, a yaw offset that leads the steering and a bank with the turn
// rate; meanwhile the aim pitch is steered toward a point ahead or toward the locked target.
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/gameplay/entries.h"
#include "game/libc/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/rotation.h"
#include "game/objects/objects.h"

using namespace vehicle;
using namespace vehicle_b;

namespace {
constexpr Field<float, 572> aim_ahead;
constexpr Field<float, 580> offset_decay;
constexpr Field<float, 588> offset_growth;
constexpr Field<float, 600> offset_top;
constexpr Field<float, 604> near_behind;
constexpr Field<float, 608> eye_behind;
constexpr Field<float, 616> boom_height;
constexpr Field<float, 624> clearance;
constexpr Field<float, 628> boom_recovery;
constexpr Field<float, 632> eye_per_speed;
constexpr Field<float, 852> yaw_offset;
constexpr u32 AIM_READY = 0x1;                       // +1208 bit 0
constexpr u32 CHANNEL_6 = controllable::TARGET_LOCK;  // +384 bit 14
constexpr u32 LOCK_HELD = controllable::TARGET_IN_VIEW;  // +384 bit 15
constexpr u32 RAY_EXCLUDE = 0x2C04;
constexpr VOff position_ptr = 316_vb;  // () -> three floats
constexpr VOff target_id = 348_vb;     // () -> object id, 999 none
constexpr VOff target_point = 120_vb;  // of the target: (out, 0, 0, f12 0)

float dt() { return entry::game_delta.get(); }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// How far the boom may reach (0 .. K) along P1 -> P2 before scenery. A hit at the very start of
// the ray (or before it) leaves no distance to divide by: the boom is then treated as clear,
// which is where the reach goes as the hit distance shrinks toward 0.
float boom_reach(CpuContext& ctx, u32 self, Vec3 p1, Vec3 d, float len) {
    const float k = entry::vehicle_b_boom_full.get();
    const Vec3 u = d * (1.0f / len);
    GuestFrame frame(ctx, query::size + 24);
    const u32 rec = frame.at(0), start = frame.at(query::size), dir = start + 12;
    vec3_put(start, p1);
    vec3_put(dir, u);
    gcall<entry::query_init_c>(ctx, rec, start, dir, id_of(self), 0u, RAY_EXCLUDE, len);
    const u32 r = gcall<entry::raycast_world>(ctx, rec);
    if (get(r, qresult::world_hit) == 0) return k;
    const float r0 = get(r, qresult::distance);
    if (!(r0 > 0.0f)) return k;
    return clampf(std::sqrt(dot3(u, u)) * k / r0 - get(self, clearance), 0.0f, k);
}

void boom_weight_step(CpuContext& ctx, u32 self, Vec3 p1, Vec3 p2) {
    const Vec3 d = p2 - p1;
    const float d2 = dot3(d, d);
    if (!(d2 > 0.0f)) return;
    const float l = boom_reach(ctx, self, p1, d, std::sqrt(d2));
    float w = entry::vehicle_b_boom_weight.get();
    if (l < w) w = l;
    else if (l > w) w = std::fmin(w + get(self, boom_recovery) * dt(), entry::vehicle_b_boom_full.get());
    entry::vehicle_b_boom_weight.set(w);
}

// The point the aim pitch looks for, in the heading frame: straight ahead, or the locked target.
Vec3 aim_point(CpuContext& ctx, u32 self, const Mat3& h, Vec3 p) {
    const Vec3 ahead{0.0f, 0.0f, get(self, aim_ahead)};
    if ((get(self, controllable::control_flags) & LOCK_HELD) == 0 || (get(self, aim_flags) & AIM_READY) == 0) return ahead;
    const u32 id = gcall_virtual(ctx, self, target_id);
    if (id == OBJECT_ID_NONE) return ahead;
    const u32 t = id_table_find(entry::object_id_table, id, true, Flavour::id_vbase);
    if (t == 0) return ahead;
    GuestFrame frame(ctx, 16);
    gcall_virtual(ctx, t, target_point, frame.at(0), 0u, 0u, 0.0f);
    Vec3 a = mat3_apply_transposed(h, vec3_at(frame.at(0)) - p);
    a.x = 0.0f;
    return a;
}

float pitch_track(u32 self, float phi) {
    const float p = get(self, aim_pitch);
    pitch_track_step(self, aim_pitch.at(self), aim_pitch_rate.at(self), phi);
    return p;
}

void yaw_offset_step(CpuContext& ctx, u32 self) {
    if (gcall<entry::input_mapping_flag>(ctx, self) != 0 && (get(self, controllable::control_flags) & CHANNEL_6) != 0)
        return void(set(self, yaw_offset, 0.0f));
    const float o = get(self, yaw_offset), s = get(self, steer_yaw);
    float n;
    if (s == 0.0f) {
        n = o - get(self, offset_decay) * dt() * o;
        if (n == 0.0f || (o > 0.0f && n < 0.0f) || (!(o > 0.0f) && n > 0.0f)) n = 0.0f;
    } else {
        n = o > 0.0f ? 0.0f : o;
    }
    const float top = get(self, offset_top);
    set(self, yaw_offset, clampf(n - dt() * get(self, offset_growth) * s, -top, top));
}

void camera_frame(CpuContext& ctx, u32 self, u32 out_pos, u32 out_rot) {
    const Vec3 e0 = euler_from_matrix(mat3_at(self + orientation));
    const Mat3 h = matrix_from_euler(0.0f, e0.y, 0.0f);
    const Vec3 p = vec3_at(gcall_virtual(ctx, self, position_ptr));
    const float vz = rdf(self + local_velocity + 8), up = -get(self, boom_height);
    const Vec3 p1 = p + mat3_apply(h, Vec3{0.0f, up, -get(self, near_behind)});
    const Vec3 p2 = p + mat3_apply(h, Vec3{0.0f, up, -(get(self, eye_behind) + get(self, eye_per_speed) * vz)});
    boom_weight_step(ctx, self, p1, p2);
    const float k = entry::vehicle_b_boom_full.get(), w = entry::vehicle_b_boom_weight.get();
    const Vec3 eye = p1 * (k - w) + p2 * w;
    vec3_put(out_pos, eye);
    const Vec3 e = mat3_apply_transposed(h, eye - p);
    const Vec3 delta = aim_point(ctx, self, h, p) - e;
    float phi = get(self, aim_pitch);
    if (delta.z > entry::vehicle_b_aim_least_ahead.get()) {
        phi = gcall_f<entry::libc_atan2f>(ctx, -delta.y, delta.z);
        if ((get(self, aim_flags) & AIM_READY) == 0) {
            set(self, aim_flags, get(self, aim_flags) | AIM_READY);
            set(self, aim_pitch, phi);
            set(self, aim_pitch_rate, 0.0f);
        }
    }
    pitch_track(self, phi);
    yaw_offset_step(ctx, self);
    const Vec3 a = euler_from_matrix(h);
    const Mat3 m1 = matrix_from_euler(a.x + get(self, aim_pitch), a.y + get(self, yaw_offset), a.z);
    const float kb = gcall_f<entry::vehicle_class_float_scaled>(ctx, self);
    const float bank = clampf(entry::vehicle_b_bank_scale.get() * kb * get(self, assist_yaw), entry::vehicle_b_bank_low.get(),
                              entry::vehicle_b_bank_high.get());
    mat3_put(out_rot, mat3_mul(m1, matrix_from_euler(0.0f, 0.0f, bank)));
}
}  // namespace

// a0 vehicle, a1 eye position out (three floats), a2 camera rotation out (nine floats by rows).
// The labels resume with working values in registers nothing names.
GUEST_REGION(vehicle_b_camera_frame, 0x08A516A4, 0x08A51EE4, 0x08A52128, 0x08A52194, 0x08A52784, 0x08A52814) {
    using L = vehicle_b_camera_frame_label;
    switch (const L at = GUEST_LABEL(vehicle_b_camera_frame)) {
    case L::at_08A516A4:
        camera_frame(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    case L::at_08A51EE4:
    case L::at_08A52128:
    case L::at_08A52194:
    case L::at_08A52784:
    case L::at_08A52814:
        label_fatal(ctx, at);
    }
}

// a0 vehicle, f12 wanted aim pitch; f0 the pitch before the step. The rate turns toward the one
// the error asks for within its change limits, then the pitch moves and stops at its limits.
// Both later labels continue with the rates in registers and the comparison's outcome in the
// FPU flag, which we do not carry: fatal.
GUEST_REGION(vehicle_b_pitch_track, 0x08A52AE0, 0x08A52B2C, 0x08A52B38) {
    using L = vehicle_b_pitch_track_label;
    switch (const L at = GUEST_LABEL(vehicle_b_pitch_track)) {
    case L::at_08A52AE0:
        ctx.setf(0, pitch_track(ctx.a0(), ctx.getf(12)));
        break;
    case L::at_08A52B2C:
    case L::at_08A52B38:
        label_fatal(ctx, at);
    }
}

// a0 vehicle: the camera's yaw offset decays with the steering released and leads it otherwise.
// The first label is the return; the other two resume with the vehicle in a register nothing
// names.
GUEST_REGION(vehicle_b_yaw_offset_step, 0x08A529C0, 0x08A529F0, 0x08A52A44, 0x08A52A58) {
    using L = vehicle_b_yaw_offset_step_label;
    switch (const L at = GUEST_LABEL(vehicle_b_yaw_offset_step)) {
    case L::at_08A529C0:
        yaw_offset_step(ctx, ctx.a0());
        break;
    case L::at_08A529F0:
        break;
    case L::at_08A52A44:
    case L::at_08A52A58:
        label_fatal(ctx, at);
    }
}
