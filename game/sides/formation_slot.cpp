// Where a member of a formation group should fly: the leader's position plus the slot's offset
// along the leader's third basis column, turned about the leader's second column (its z part
// dropped). The turn is a quaternion of half the slot angle; sine and cosine take quarter turns
// as the vector unit's instructions do, so the arithmetic stays single precision throughout.
#include "game/sides/formation_group.h"
#include "game/math/geometry.h"
#include "game/sides/commander_tables.h"
#include "game/sides/entries.h"
#include "runtime/core/float_math.h"

using namespace formation_group;

namespace {
constexpr float INV_PI = 0.31830987f;       // the unit's constant 1/pi
constexpr float QUARTER_TURN = 1.5707964f;  // its sine and cosine take quarter turns

float sum_sq(Vec3 v) { return (v.x * v.x + v.y * v.y) + v.z * v.z; }

bool slot_position(u32 g, u32 member_id, u32 out) {
    if (member_id == OBJECT_ID_NONE) return false;
    const u32 rec = id_record_lookup(g + members, member_id);
    if (rec == 0) return false;
    const auto e = [&](u32 i) { return rdf(g + leader_basis + 4 * i); };
    const Vec3 u = vec3_unit_or_zero(Vec3{e(2), e(5), e(8)});
    const Vec3 axis = vec3_unit_or_zero(Vec3{e(1), e(4), 0.0f});
    const bool first = get(rec, slot_record::slot) == 1;
    const float angle = entry::formation_angle.get();
    const float a = entry::formation_angle_scale.get() * (first ? -angle : angle);
    const float len = first ? entry::formation_distance1.get() : entry::formation_distance2.get();
    const Vec3 w{len * u.x, len * u.y, len * u.z};
    const float turns = a * INV_PI;
    const float s = float_sin(turns * QUARTER_TURN), c = float_cos(turns * QUARTER_TURN);
    const Vec3 qv{axis.x * s, axis.y * s, axis.z * s};
    const float d = (qv.x * w.x + qv.y * w.y) + qv.z * w.z;
    const Vec3 h = cross3(qv, w);
    const float k = c * c - sum_sq(qv);
    const Vec3 p = vec3_at(g + leader_position);
    Vec3 r;
    for (u32 i = 0; i < 3; ++i) r[i] = p[i] + ((2.0f * d * qv[i] + 2.0f * c * h[i]) + k * w[i]);
    vec3_put(out, r);
    return true;
}
}  // namespace

// a0 group, a1 member id, a2 three-float output: v0 = 1 when written, 0 (output untouched) for 999
// or an id the group does not hold.
GUEST_REGION(formation_slot_position, 0x08A15B18, 0x08A15D38, 0x08A15DFC) {
    using L = formation_slot_position_label;
    switch (const L at = GUEST_LABEL(formation_slot_position)) {
    case L::at_08A15B18: ctx.v0() = slot_position(ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u; break;
    case L::at_08A15DFC: break;  // the return: v0 holds the answer
    case L::at_08A15D38: label_fatal(ctx, at);  // the rotation step: the vector registers are not described
    }
}
