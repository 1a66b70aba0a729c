// The walker's ground probe and the rotation it is drawn in: one ray straight down through the
// body finds the ground's height and slope, the drawn rotation eases from the heading toward a
// slope-aligned one, and the body itself only takes the target's turn about the vertical axis.
#include "game/animation/skeletal/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker_motion.h"
#include "game/math/entries.h"
#include "game/math/quat_blend.h"
#include "game/models/entries.h"
#include "game/simulation/entries.h"

using namespace walker;

namespace {
// The ray starts K below the body and runs up through it for R; a hit at distance d puts the
// ground at height - K + d. T is the heading without ground, else the basis facing along the
// slope's fall line against the walker's facing axis.
void ground_probe(CpuContext& ctx, u32 self, u32 pos_at, u32 target_at) {
    const Mat3 o = mat3_at(self + orientation);
    mat3_put(target_at, o);
    const float k = entry::walker_probe_lift.get();
    const Vec3 p = vec3_at(gcall<entry::simbody_get_position>(ctx, body_of(self)));
    GuestFrame frame(ctx, query::size + 24);
    const u32 q = frame.at(0), start = frame.at(query::size), dir = frame.at(query::size + 12);
    vec3_put(start, Vec3{p.x, p.y - k, p.z});
    vec3_put(dir, Vec3{0.0f, k, 0.0f});
    gcall<entry::query_init_a>(ctx, q, start, dir, controllable::id_of(self), entry::walker_probe_reach.get());
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    if (get(r, qresult::world_hit) != 0) {
        const Vec3 n = vec3_at(r + qresult::normal);
        const float d = get(r, qresult::distance);
        const Vec3 f = column(o, 2);
        const Vec3 side = cross3(Vec3{0.0f, 1.0f, 0.0f}, f * -1.0f);
        vec3_put(dir, cross3(side, n));
        gcall<entry::basis_from_direction>(ctx, target_at, dir);
        wrf(pos_at + 4, rdf(pos_at + 4) - k + d);
    }
    set(self, anim_overlay_index, 0);
    set(self, ground_probe_word, 0u);
}

void body_pose_sync(CpuContext& ctx, u32 self) {
    const u32 body = body_of(self);
    if (body == 0) return;
    if ((get(self, world_obj::flags) & SETTLED_BODY) != 0 && !is_local(self)) return;
    vec3_put(self + ground_position, vec3_at(gcall<entry::simbody_get_position>(ctx, body)));
    GuestFrame frame(ctx, 36 + 16 + 16);
    const u32 t = frame.at(0), q0_at = frame.at(36), q1_at = frame.at(52);
    gcall<entry::walker_ground_probe>(ctx, self, self + ground_position, t);
    gcall<entry::quat_from_matrix>(ctx, q0_at, self + orientation);
    gcall<entry::quat_from_matrix>(ctx, q1_at, t);
    const float yaw = euler_from_matrix(mat3_at(t)).y;
    const Quat q = quat_slerp_short(quat_at(q0_at), quat_at(q1_at), entry::walker_display_blend.get(),
                                    entry::walker_display_straight_dot.get());
    mat3_put(self + display_rotation, mat3_of_quat(q));
    mat3_put(t, yaw_matrix(yaw));
    gcall<entry::simbody_set_rotation>(ctx, body, t);
}
}  // namespace

// a0 walker: its ground position and drawn rotation follow the body and the ground under it.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_body_pose_sync) { body_pose_sync(ctx, ctx.a0()); }

// a0 walker, a1 position (in, and its height out on a hit), a2 nine floats out: the target.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_ground_probe) { ground_probe(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
