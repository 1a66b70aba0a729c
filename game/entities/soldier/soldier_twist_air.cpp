// Two methods of the soldier's table: the upper-body twist between two orientations, kept in the
// aim-pose record within a yaw limit while the body turns by whatever lies beyond it, and the
// push that the movement input gives a soldier off the ground.
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_control.h"
#include "game/gameplay/entries.h"
#include "game/math/rotation.h"
#include "game/simulation/entries.h"

using namespace soldier;
using namespace soldier::control;

namespace {
constexpr Field<u8, 13> pose_in_use;
constexpr u32 TWIST = 320, TWIST_FLAT = 332;
constexpr u32 AIR_SPEED = 0x616F4A35u, AIR_ACCEL = 0x3238EC71u;
constexpr u32 STORED_CHOICE = 0xFFFFFFFFu;
constexpr VOff ON_GROUND = 644_vb, VELOCITY = 368_vb;

float sign(float d) { return d > 0.0f ? 1.0f : d < 0.0f ? -1.0f : 0.0f; }
float toward(float cur, float target, float step) {
    const float d = target - cur;
    return cur + sign(d) * std::min(std::fabs(d), step);
}
Vec3 toward(Vec3 cur, Vec3 target, float step) {
    return Vec3{toward(cur.x, target.x, step), toward(cur.y, target.y, step), toward(cur.z, target.z, step)};
}
Vec3 rows_times(const Mat3& m, Vec3 v) {
    return Vec3{m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
                m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}
}  // namespace

// a0 soldier, a1 aim-pose record (0: none), a2 and a3 two rotations.
GUEST_REGION(soldier_update_aim_twist, 0x08A26D30, 0x08A26D70, 0x08A27600) {
    using L = soldier_update_aim_twist_label;
    switch (const L at = GUEST_LABEL(soldier_update_aim_twist)) {
    case L::at_08A26D30: break;
    case L::at_08A26D70:  // the common return
        return;
    case L::at_08A27600:  // the relaxation: its targets are held in registers nothing names
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0(), pose = ctx.a1();
    if (pose == 0 || get(pose, pose_in_use) == 0) return;
    const Vec3 a = euler_from_matrix(mat3_at(ctx.a2())), b = euler_from_matrix(mat3_at(ctx.a3()));
    const float lo = entry::soldier_twist_wrap_lo.get(), hi = entry::soldier_twist_wrap_hi.get();
    const Vec3 d{wrap_angle(ctx, b.x - a.x, lo, hi), wrap_angle(ctx, b.y - a.y, lo, hi), wrap_angle(ctx, b.z - a.z, lo, hi)};
    const float yc = std::min(std::max(d.y, entry::soldier_twist_yaw_min.get()), entry::soldier_twist_yaw_max.get());
    const bool relax = (get(self, state_flags) & STANCE) == 0 && get(self, secondary_timer) <= 0.0f;
    Vec3 flat{0.0f, 0.0f, 0.0f}, twist{0.0f, 0.0f, 0.0f};
    if (relax) {
        const float step = entry::soldier_twist_relax_rate.get() * entry::game_delta.get();
        flat = toward(vec3_at(pose + TWIST_FLAT), flat, step);
        twist = toward(vec3_at(pose + TWIST), twist, step);
    } else {
        const float c = entry::soldier_twist_scale.get();
        flat = Vec3{c * d.x, 0.0f, c * d.z};
        twist = Vec3{c * d.x, yc, c * d.z};
    }
    // The body turns by the yaw the twist cannot take.
    const Mat3 e = matrix_from_euler(0.0f, d.y - yc, 0.0f);
    mat3_put(self + heading, mat3_mul(e, mat3_at(self + heading)));
    vec3_put(pose + TWIST, twist);
    vec3_put(pose + TWIST_FLAT, flat);
}

// a0 soldier, a1 the movement input: while off the ground, the input pushes the body in the
// soldier's heading unless that raises its horizontal speed past the limit.
GUEST_REGION(soldier_air_control, 0x08A278B8, 0x08A27904, 0x08A27FE0) {
    using L = soldier_air_control_label;
    switch (const L at = GUEST_LABEL(soldier_air_control)) {
    case L::at_08A278B8: break;
    case L::at_08A27904:  // the common return
        return;
    case L::at_08A27FE0:  // the push: the velocity to add is held in registers nothing names
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0(), input = ctx.a1();
    if (gcall_virtual(ctx, self, ON_GROUND) != 0) return;
    const u32 mapping = get(self, controllable::input_mapping);
    if (mapping == 0) return;
    GuestFrame frame(ctx, 32);
    const u32 table_word = frame.at(0), velocity = frame.at(4), push = frame.at(16);
    wr32(table_word, 0);
    gcall<entry::registry_find>(ctx, PROFILE_TYPE, gcall<entry::input_mapping_layout_name>(ctx, mapping, STORED_CHOICE), table_word);
    const u32 table = rd32(table_word);
    const float vmax = gcall_f<entry::param_get_float>(ctx, table, AIR_SPEED, entry::soldier_air_speed_default.get());
    const float accel = gcall_f<entry::param_get_float>(ctx, table, AIR_ACCEL, entry::soldier_air_accel_default.get());
    const float yaw = euler_from_matrix(mat3_at(gcall_virtual(ctx, self, controllable::vslot::look_matrix))).y;
    const Vec3 v = rows_times(matrix_from_euler(0.0f, yaw, 0.0f), vec3_at(input));
    const Vec3 h{accel * v.x, 0.0f, accel * v.z};
    const float len2 = dot3(h, h);
    Vec3 n{0.0f, 0.0f, 0.0f};
    if (len2 != 0.0f) {
        const float len = std::sqrt(len2);
        n = Vec3{h.x / len, h.y / len, h.z / len};  // divided, not scaled by a reciprocal
    }
    gcall_virtual(ctx, self, VELOCITY, velocity);
    const Vec3 u = vec3_at(velocity);
    const float k = entry::soldier_air_look_ahead.get();
    const Vec3 w{u.x + k * n.x, 0.0f, u.z + k * n.z};
    const float w2 = dot3(w, w);
    if (w2 >= u.x * u.x + u.z * u.z && vmax * vmax <= w2) return;
    // A soldier without a body has nothing to push.
    const u32 body = get(self, world_obj::sim_handle);
    if (body == 0) return;
    if (gcall<entry::simbody_is_asleep>(ctx, body) != 0) gcall<entry::simbody_wake>(ctx, body);
    vec3_put(push, h);
    gcall<entry::simbody_add_velocity>(ctx, body, push, 1u);
}
