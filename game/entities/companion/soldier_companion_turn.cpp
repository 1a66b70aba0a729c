// Turning a soldier companion to face a direction a little each frame: the wanted facing's basis
// and the current orientation are both taken as quaternions, blended by the frame's share of the
// caller's rate along the shorter arc, and turned back into the matrix the companion takes. Close
// enough to the wanted facing it takes that basis outright.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/math/quat_blend.h"
#include "game/math/transform.h"
#include "game/models/entries.h"

using namespace soldier_companion;

namespace {
constexpr VOff SIM_ORIENTATION = 24_vb;  // on the simulation-object part: the 3x3 it faces by
constexpr VOff SET_ORIENTATION = 44_vb;  // on the companion: a1 the new 3x3

// The guest stack block: the wanted direction, the target basis, the current orientation, both
// quaternions and the matrix handed back.
constexpr u32 DIR = 0, BASIS = 16, CURRENT = 52, Q_TARGET = 88, Q_CURRENT = 104, RESULT = 120, FRAME = 156;

float col2(const Mat3& m, const Vec3& d) { return d.x * m.m[2] + d.y * m.m[5] + d.z * m.m[8]; }
}  // namespace

// a0 companion, a1 wanted direction (any length), f12 rate per second. f0: how well the companion
// faced the direction before this turn (cosine against its third column).
GUEST_FUNCTION(soldier_companion_turn_towards, 0x08A4198C) {
    const u32 c = ctx.a0();
    const float rate = ctx.getf(12);
    Vec3 d = vec3_at(ctx.a1());
    const float q = d.x * d.x + d.y * d.y + d.z * d.z;
    if (q != 0.0f) {
        const float len = std::sqrt(std::fabs(q));
        d = Vec3{d.x / len, d.y / len, d.z / len};
    }

    GuestFrame frame(ctx, FRAME);
    vec3_put(frame.at(DIR), d);
    gcall<entry::basis_from_direction>(ctx, frame.at(BASIS), frame.at(DIR));
    mat3_put(frame.at(CURRENT), mat3_at(gcall_virtual(ctx, c + SIM_AT, SIM_ORIENTATION)));

    const float facing = col2(mat3_at(frame.at(CURRENT)), d);
    if (facing > entry::companion_turn_snap_cos.get()) {
        gcall_virtual(ctx, c, SET_ORIENTATION, frame.at(BASIS));
        ctx.setf(0, facing);
        return;
    }
    gcall<entry::quat_from_matrix>(ctx, frame.at(Q_TARGET), frame.at(BASIS));
    gcall<entry::quat_from_matrix>(ctx, frame.at(Q_CURRENT), frame.at(CURRENT));
    const float t = entry::game_delta.get() * rate;
    const Quat turned = quat_slerp_short(quat_at(frame.at(Q_CURRENT)), quat_at(frame.at(Q_TARGET)), t,
                                         entry::companion_turn_slerp_limit.get());
    mat3_put(frame.at(RESULT), mat3_of_quat(turned));
    gcall_virtual(ctx, c, SET_ORIENTATION, frame.at(RESULT));
    ctx.setf(0, facing);
}
