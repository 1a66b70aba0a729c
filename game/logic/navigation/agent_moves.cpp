// Small agent routines of the kind-C nodes: turning the entity toward a wanted direction, the
// movement request (a speed limited to the agent's maximum and a unit direction), and two
// one-line tests of the agent's target and movement classes.
#include <algorithm>
#include <cmath>
#include "game/logic/navigation/behaviour_nodes.h"
#include "game/logic/navigation/graph_query.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"

namespace {
constexpr u32 CLASS_BITS_LOW = 0x70000u;

// Speed clamped to [0, maximum]: a negative or NaN speed gives 0.
float clamp_speed(float s, float maximum) {
    if (!(s >= 0.0f)) s = 0.0f;
    if (s > maximum) s = maximum;
    return s;
}

void set_move(u32 agent, Vec3 direction, float speed) {
    set(agent, node_agent::speed, clamp_speed(speed, get(agent, node_agent::max_speed)));
    vec3_put(agent + node_agent::move_dir, vec3_unit_or_zero(direction));
}

bool steer_toward(CpuContext& ctx, u32 agent, u32 wanted, float threshold) {
    const u32 entity = get(agent, node_agent::entity);
    const u32 base = object_root_of(entity, Flavour::shared);
    const u32 m = gcall_virtual(ctx, base, nav_entity::ROTATION);
    const Mat3 r = mat3_at(m);
    const Vec3 facing = vec3_unit_or_zero(Vec3{r.m[2], 0.0f, r.m[8]});
    const Vec3 d = vec3_unit_or_zero(vec3_at(wanted));
    const Vec3 right = cross3(facing, Vec3{0.0f, -1.0f, 0.0f});
    const float side = dot3(d, right), front = dot3(d, facing);
    const float aligned = entry::steer_aligned_dot.get();
    float miss;
    u8 steer;
    if (side > 0.0f) {
        miss = aligned - front;
        steer = nav_entity::STEER_RIGHT;
    } else {
        miss = front - aligned;
        steer = nav_entity::STEER_LEFT;
    }
    set(entity, nav_entity::steering, steer);
    return std::fabs(miss) < threshold;
}
}  // namespace

// a0 agent, a1 wanted direction, f12 time step (unused), f13 threshold; v0 = 1 when the entity
// faces the direction within the threshold. The entity's steering byte is always written.
GUEST_FUNCTION_DIRECT(agent_steer_toward) { ctx.v0() = steer_toward(ctx, ctx.a0(), ctx.a1(), ctx.getf(13)) ? 1u : 0u; }

// a0 target record; v0 = 1 when it names an object whose id is not 999.
GUEST_FUNCTION_DIRECT(target_ref_set) {
    const u32 target = get(ctx.a0(), target_record::target);
    ctx.v0() = target != 0 && get(target, oroot::id) != OBJECT_ID_NONE
 ? 1u : 0u;
}

// a0 agent; v0 = 1 when any of the movement classes 16..18 is in its mode.
GUEST_FUNCTION_DIRECT(agent_mode_class_bits) { ctx.v0() = (get(ctx.a0(), node_agent::mode) & CLASS_BITS_LOW) != 0 ? 1u : 0u; }

// a0 agent, a1 vector: speed = its length (limited), direction = its unit vector.
GUEST_FUNCTION_DIRECT(entity_set_move_vector) {
    const Vec3 v = vec3_at(ctx.a1());
    set_move(ctx.a0(), v, std::sqrt(dot3(v, v)));
}

// a0 agent, a1 direction, f12 speed.
GUEST_FUNCTION_DIRECT(entity_set_move_dir_speed) { set_move(ctx.a0(), vec3_at(ctx.a1()), ctx.getf(12)); }
