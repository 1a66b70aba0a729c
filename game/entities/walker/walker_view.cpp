// The view the camera takes from a walker: a point on the line from a close point behind the
// walker to a far one (further out the faster it walks), pulled in at once when the scenery
// blocks that line and let out again at a limited rate, and the walker's heading raised or
// lowered by its head pitch, which turns toward a point ahead of it (or the locked target) at a
// limited rate. One blend value for all walkers keeps where on the line the view sits.
#include <cmath>
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker_motion.h"
#include "game/gameplay/entries.h"
#include "game/libc/entries.h"
#include "game/math/entries.h"

using namespace walker;

namespace {
// The view tunables of the cache.
inline constexpr Field<float, cache_slot(27)> view_pivot_offset;
inline constexpr Field<float, cache_slot(35)> view_near_z;
inline constexpr Field<float, cache_slot(36)> view_eye_z;
inline constexpr Field<float, cache_slot(38)> view_eye_y;
inline constexpr Field<float, cache_slot(40)> view_collision_margin;
inline constexpr Field<float, cache_slot(41)> view_extend_rate;
inline constexpr Field<float, cache_slot(42)> view_eye_z_per_move;
constexpr u32 RAY_FILTER = 0x2C04;
constexpr u32 TARGET_LOCK_ALLOWED = controllable::TARGET_IN_VIEW;  // of control_flags
inline constexpr VOff locked_target = 348_vb;                     // () -> object id, 999 none

float full() { return entry::walker_view_full.get(); }
float clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Where on the close-to-far line the scenery lets the view sit: the clear share of the line,
// scaled to the full blend, less the margin, within [0, full]. A hit at the very start (or a
// distance that is no number) leaves nothing clear.
float clear_blend(CpuContext& ctx, u32 self, Vec3 near, Vec3 d, float len) {
    GuestFrame frame(ctx, query::size + 24);
    const u32 q = frame.at(0), start = frame.at(query::size), dir = start + 12;
    vec3_put(start, near);
    vec3_put(dir, d * (1.0f / len));
    gcall<entry::query_init_c>(ctx, q, start, dir, controllable::id_of(self), 0u, RAY_FILTER, len);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    if (get(r, qresult::world_hit) == 0) return full();
    float hit = get(r, qresult::distance);
    if (!(hit > 0.0f)) hit = 0.0f;
    return clamp(hit / len * full() - get(self, view_collision_margin), 0.0f, full());
}

void blend_step(CpuContext& ctx, u32 self, Vec3 near, Vec3 far) {
    const Vec3 d = far - near;
    const float dd = dot3(d, d);
    if (!(dd > 0.0f)) return;  // no line to test: the blend stays
    const float target = clear_blend(ctx, self, near, d, std::sqrt(dd));
    float g = entry::walker_view_blend.get();
    if (g > target)
        g = target;
    else if (target > g)
        g = std::fmin(g + get(self, view_extend_rate) * frame_step(), full());
    entry::walker_view_blend.set(g);
}

// The point the head aims at, in the walker's own axes: the locked target's aim point when the
// lock is allowed and the pitch has been set up, else the pivot straight ahead.
Vec3 aim_point(CpuContext& ctx, u32 self, const Mat3& m, Vec3 pos) {
    const Vec3 ahead{0.0f, 0.0f, get(self, view_pivot_offset)};
    if ((get(self, controllable::control_flags) & TARGET_LOCK_ALLOWED) == 0 || (get(self, walker_flags) & HEAD_PITCH_READY) == 0)
        return ahead;
    const u32 id = gcall_virtual(ctx, self, locked_target);
    if (id == OBJECT_ID_NONE) return ahead;
    const u32 t = id_table_find(entry::object_id_table, id, true, Flavour::id_vbase);
    if (t == 0) return ahead;
    GuestFrame frame(ctx, 16);
    vec3_put(frame.at(0), Vec3{0.0f, 0.0f, 0.0f});
    gcall_virtual(ctx, t, controllable::vslot::aim_point, frame.at(0), 0u, 0u, u32{entry::walker_ground_position_start},
                  0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    const Vec3 l = mat3_apply_transposed(m, vec3_at(frame.at(0)) - pos);
    return Vec3{0.0f, l.y, l.z};
}

void head_aim(CpuContext& ctx, u32 self, const Mat3& m, Vec3 pos, Vec3 view_point) {
    const Vec3 v = mat3_apply_transposed(m, view_point - pos);
    const Vec3 a = aim_point(ctx, self, m, pos);
    const float dz = a.z - v.z, dy = a.y - v.y;
    if (!(dz > entry::walker_view_aim_least_ahead.get())) {
        // Nothing far enough ahead to aim at: the rate runs down toward rest.
        vehicle::pitch_track_step(self, head_pitch.at(self), head_pitch_rate.at(self), get(self, head_pitch));
        return;
    }
    const float angle = gcall_f<entry::libc_atan2f>(ctx, -dy, dz);
    if ((get(self, walker_flags) & HEAD_PITCH_READY) == 0) {
        // The first aim takes the angle at once.
        set(self, walker_flags, get(self, walker_flags) | HEAD_PITCH_READY);
        set(self, head_pitch, angle);
        set(self, head_pitch_rate, 0.0f);
        return;
    }
    vehicle::pitch_track_step(self, head_pitch.at(self), head_pitch_rate.at(self), angle);
}

void view_update(CpuContext& ctx, u32 self, u32 point_out, u32 rotation_out) {
    const Vec3 pos = vec3_at(gcall_virtual(ctx, self, controllable::vslot::position));
    const Mat3 m = mat3_at(self + orientation);
    const float moving = rdf(self + move_vector + 8);
    const Vec3 near = pos + mat3_apply(m, Vec3{0.0f, -get(self, view_eye_y), -get(self, view_near_z)});
    const Vec3 far = pos + mat3_apply(m, Vec3{0.0f, -get(self, view_eye_y),
                                              -(get(self, view_eye_z) + moving * get(self, view_eye_z_per_move))});
    blend_step(ctx, self, near, far);
    const float g = entry::walker_view_blend.get();
    const Vec3 point = near * (full() - g) + far * g;
    vec3_put(point_out, point);
    // Once the pitch is set up, the stick's own step turns the head unless the mapping's flag is up.
    if (gcall<entry::input_mapping_flag>(ctx, self) != 0 || (get(self, walker_flags) & HEAD_PITCH_READY) == 0)
        head_aim(ctx, self, m, pos, point);
    const Vec3 e = euler_from_matrix(m);
    mat3_put(rotation_out, matrix_from_euler(e.x + get(self, head_pitch), e.y, e.z));
}
}  // namespace

// a0 walker, a1 view point out (three floats), a2 view rotation out (nine floats by rows).
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_view_update) { view_update(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 walker, f12 the pitch to turn toward: one frame of the head's rate-limited pitch.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_head_pitch_step) {
    const u32 self = ctx.a0();
    vehicle::pitch_track_step(self, head_pitch.at(self), head_pitch_rate.at(self), ctx.getf(12));
}
