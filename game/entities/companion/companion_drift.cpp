// A player's companion whose body is placed by positions drifts: every frame (or, while the
// world asks for fewer moves, once per random period) its body is carried on by the linear and
// angular rates the companion keeps. In the slow mode a pose that would run into the world is
// given up.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/engine/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/rotation.h"
#include "game/objects/registry/entries.h"
#include "game/simulation/entries.h"

using namespace companion;

namespace {
constexpr Field<u32, 80> kept_spin;  // three angle rates (pitch, yaw, roll), radians per second
constexpr Field<float, 188> drift_countdown;

void drift_step(CpuContext& ctx, u32 c) {
    const u32 body = body_of(c);
    if (body == 0 || rd32(body) != MOTION_SET_POSITIONS) return;
    if (gcall<entry::id_in_high_range>(ctx, c) == 0) return;
    const float dt = entry::game_delta.get();
    const bool slow = entry::companion_drift_throttle.get() != 0;
    if (slow) {
        const float left = get(c, drift_countdown) - dt;
        set(c, drift_countdown, left);
        if (left > 0.0f) return;
        const float r = i32_to_f32(static_cast<i32>(game_rng_draw(entry::rng_main)));
        const float base = entry::drift_period_base.get();
        set(c, drift_countdown, entry::drift_period_scale.get() * r * base + base);
    }
    const Vec3 p = vec3_at(gcall<entry::simbody_get_position>(ctx, body));
    const Vec3 v = vec3_at(c + kept_velocity.offset);
    const Vec3 w = vec3_at(c + kept_spin.offset);
    const Vec3 e = euler_from_matrix(mat3_at(gcall<entry::simbody_get_rotation>(ctx, body)));
    GuestFrame frame(ctx, 64);
    const u32 at = frame.at(0), rot = frame.at(16);
    vec3_put(at, Vec3{p.x + v.x * dt, p.y + v.y * dt, p.z + v.z * dt});
    mat3_put(rot, matrix_from_euler(e.x + w.x * dt, e.y + w.y * dt, e.z + w.z * dt));
    if (slow && gcall<entry::body_placement_clear>(ctx, body, at, rot) != 0) return;
    gcall<entry::simbody_set_position>(ctx, body, at);
    gcall<entry::simbody_set_rotation>(ctx, body, rot);
}
}  // namespace

// a0 companion. The first label is the epilogue; at the second the body handle (a0) and the new
// rotation (a1) are ready and only the rotation's hand-over is left.
GUEST_REGION(companion_body_drift_step, 0x08A916DC, 0x08A9171C, 0x08A91CFC) {
    using L = companion_body_drift_step_label;
    switch (GUEST_LABEL(companion_body_drift_step)) {
    case L::at_08A916DC:
        drift_step(ctx, ctx.a0());
        break;
    case L::at_08A9171C:
        break;
    case L::at_08A91CFC:
        gcall<entry::simbody_set_rotation>(ctx, ctx.a0(), ctx.a1());
        break;
    }
}
