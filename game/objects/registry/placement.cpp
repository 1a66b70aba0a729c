// Whether a simulation body's shape placed somewhere meets the moving bodies of the world, and
// the two scale constants of the controllable entities' replicated-field schemas.
#include "game/objects/registry/registry.h"
#include "game/simulation/entries.h"

namespace {
// The body handle's words passed through to the world query.
constexpr Field<u32, 8> BODY_ID;
constexpr Field<u32, 16> BODY_SHAPE;
constexpr u32 EXCLUDE_MASK = 0xFC00u;
constexpr u32 ACCEPT_ALL_FACES = 0xFFFFu;
}  // namespace

// a0 body handle, a1 position, a2 3x3 rotation. The world query answers 1 when the place is
// free; this answers the opposite (1 when something is in the way), and 0 without a body.
GUEST_FUNCTION(body_placement_clear, 0x08AD983C) {
    const u32 body = ctx.a0(), pos = ctx.a1(), rot = ctx.a2();
    if (body == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 free = gcall<entry::sim_world_shape_query>(ctx, pos, rot, get(body, BODY_SHAPE), EXCLUDE_MASK,
                                                          get(body, BODY_ID), ACCEPT_ALL_FACES, 0u, 1u, 0u);
    ctx.v0() = free == 0 ? 1u : 0u;
}

GUEST_FUNCTION(netschema_common_scale, 0x08AD9888) { ctx.setf(0, entry::netschema_common_scale_value.get()); }

// a0 type id: the starfighter, the walker and the second vehicle type take their own scale.
GUEST_FUNCTION(netschema_type_scale, 0x08AD9894) {
    const u32 type = ctx.a0() & 0xFFFFu;
    const bool own = type == 0x8004u || type == 0x8014u || type == 0x801Du;
    ctx.setf(0, own ? entry::netschema_type_scale_vehicle.get() : entry::netschema_type_scale_other.get());
}
