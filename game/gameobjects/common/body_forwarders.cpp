// The methods of a body-owning object (its body handle in its word +4, 0 for none) that hand its
// place, turn and velocity to the simulation's interface. Without a body the queries answer the
// image's zero vector or identity matrix and the setters do nothing.
#include "game/gameobjects/common/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr Field<u32, 4> body_handle;

// A query: with a body its answer comes back as the body routine gave it, else `fallback`.
template <const GuestEntry& Query>
void query(CpuContext& ctx, u32 fallback) {
    const u32 h = get(ctx.a0(), body_handle);
    if (h == 0) {
        ctx.v0() = fallback;
        return;
    }
    gcall<Query>(ctx, h, ctx.a1());
}
// A setter: without a body v0 is 0 and nothing changes.
template <const GuestEntry& Setter>
void setter(CpuContext& ctx) {
    const u32 h = get(ctx.a0(), body_handle);
    if (h == 0) {
        ctx.v0() = 0;
        return;
    }
    gcall<Setter>(ctx, h, ctx.a1());
}
}  // namespace

// a0 = object, a1 = output of three floats; v0 = that output, or the zero vector without a body.
GUEST_FUNCTION_ENTRY_UNKNOWN(body_forward_position) { query<entry::simbody_get_position>(ctx, entry::vec3_zero); }
// a0 = object; v0 = the body's rotation, or the identity matrix without a body.
GUEST_FUNCTION_ENTRY_UNKNOWN(body_forward_rotation) { query<entry::simbody_get_rotation>(ctx, entry::mat3_identity); }
// a0 = object; v0 = the body's velocity, or the zero vector. The image has two copies of it.
GUEST_FUNCTION_ENTRY_UNKNOWN(body_forward_velocity) { query<entry::simbody_get_velocity>(ctx, entry::vec3_zero); }
GUEST_FUNCTION_ENTRY_UNKNOWN(body_forward_velocity_b) { query<entry::simbody_get_velocity>(ctx, entry::vec3_zero); }
// a0 = object, a1 = three floats added to the body's velocity as they are (never scaled by the
// step, whatever the caller's a2 held).
GUEST_FUNCTION_ENTRY_UNKNOWN(body_forward_add_velocity) {
    const u32 h = get(ctx.a0(), body_handle);
    if (h == 0) {
        ctx.v0() = 0;
        return;
    }
    gcall<entry::simbody_add_velocity>(ctx, h, ctx.a1(), 1u);
}
// a0 = object, a1 = three floats (velocity or position) or nine (a rotation, row by row).
GUEST_FUNCTION_ENTRY_UNKNOWN(body_forward_set_velocity) { setter<entry::simbody_set_velocity>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(body_forward_set_position) { setter<entry::simbody_set_position>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(body_forward_set_rotation) { setter<entry::simbody_set_rotation>(ctx); }
