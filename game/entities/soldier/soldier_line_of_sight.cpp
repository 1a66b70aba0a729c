// Line of sight between two entities: a world-only ray from a fixed point of one's model (its
// position when the model lacks that point) to the same point of the other.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"

namespace {
constexpr u32 SIGHT_POINT = 0x05A3E701u;  // the model point both ends of the ray start from
constexpr u32 NO_SKIP = query::NO_OBJECT;
constexpr u32 IN_WORLD = 1;
constexpr i32 ANY_NODE = -1;

// The entity's sight point into `out`: its position, replaced by the model's point if it has one.
void sight_point(CpuContext& ctx, u32 entity, u32 out) {
    vec3_put(out, vec3_at(gcall_virtual(ctx, entity, controllable::vslot::position)));
    const u32 comp = controllable::model_base_of(entity) + mobj::model;
    gcall<entry::modelcomp_query_bone>(ctx, comp, SIGHT_POINT, out, 0u, IN_WORLD, ANY_NODE);
}
}  // namespace

// a0, a1 the two entities; v0 1 when nothing of the world lies between them, 0 when something
// does or either is missing. Other objects never block.
GUEST_FUNCTION(entity_ray_between, 0x08A2FA30) {
    const u32 a = ctx.a0(), b = ctx.a1();
    if (a == 0 || b == 0) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, 24 + 12 + query::size);
    const u32 pa = frame.at(0), pb = frame.at(12), dir = frame.at(24), q = frame.at(36);
    sight_point(ctx, a, pa);
    sight_point(ctx, b, pb);
    const Vec3 d = vec3_at(pb) - vec3_at(pa);
    const float sq = dot3(d, d);
    const float len = std::sqrt(std::fabs(sq));
    vec3_put(dir, sq != 0.0f ? d * (1.0f / len) : d);
    gcall<entry::query_init_b>(ctx, q, pa, dir, NO_SKIP, 0u, len);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    ctx.v0() = get(r, qresult::world_hit) == 0 ? 1u : 0u;
}
