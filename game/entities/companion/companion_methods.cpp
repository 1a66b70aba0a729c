// The root companion's small methods that nothing else in the tree names yet: the two tests of
// who drives it, the controller and enable setters with the notices they give the derived
// classes, the hit-points-changed and counter words, the type test of the ground vehicles, the
// position read through the simulation part, the global switch beside the companion table, and
// the value handed to the companion's own logic node.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/logic/core/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"

using namespace companion;

// a0 companion: v0 1 when some controller drives it (the word is not 999).
GUEST_FUNCTION(has_object_id, 0x08A8F750) { ctx.v0() = get(ctx.a0(), controller_id) != OBJECT_ID_NONE ? 1u : 0u; }

// a0 companion: v0 1 when the controller is a player's (ids 1000 to 99999).
GUEST_FUNCTION(id_in_high_range, 0x08A8F760) { ctx.v0() = get(ctx.a0(), controller_id) - 1000u < 99000u ? 1u : 0u; }

// a0 companion, a1 controller id. A new controller drops the vehicle-spawned and
// transform-received marks; a companion with a body lets its class pick the body's motion for it.
GUEST_REGION(companion_set_controller, 0x08A906A8, 0x08A906E4) {
    switch (GUEST_LABEL(companion_set_controller)) {
    case companion_set_controller_label::at_08A906A8:
        break;
    case companion_set_controller_label::at_08A906E4:  // the epilogue
        return;
    }
    const u32 c = ctx.a0();
    set(c, controller_id, ctx.a1());
    set(c, flags, get(c, flags) & ~(VEHICLE_SPAWNED | TRANSFORM_RECEIVED));
    if (body_of(c) == 0) return;
    const u32 motion = gcall_virtual(ctx, c, VT_CONTROLLER_MOTION);
    gcall_virtual(ctx, c, VT_MOTION_CHANGE, motion);
}

// a0 companion, a1 0 or 1: the class hears of a change first, then the bit follows.
GUEST_FUNCTION(companion_set_enabled, 0x08A8F77C) {
    const u32 c = ctx.a0(), on = ctx.a1();
    const u32 f = get(c, flags);
    if (on == (f & ENABLED)) return;
    gcall_virtual(ctx, c, VT_ENABLE_CHANGE, on);
    set(c, flags, (get(c, flags) & ~ENABLED) | (on & ENABLED));
}

// a0 companion: v0 whether its hit points changed since the last ask; the mark is taken.
GUEST_FUNCTION(companion_take_health_changed, 0x08A90718) {
    const u32 c = ctx.a0();
    ctx.v0() = get(c, health_changed);
    set(c, health_changed, u8{0});
}

// a0 companion, a1 flag byte: counts up when set, down (never below 0) when clear.
GUEST_FUNCTION(companion_counter_adjust, 0x08A90754) {
    const u32 c = ctx.a0();
    const i32 n = get(c, counter);
    if ((ctx.a1() & 0xFFu) != 0)
        set(c, counter, (i32)((u32)n + 1));
    else
        set(c, counter, n > 0 ? n - 1 : 0);
}

// v0 the switch byte kept just after the companion table.
GUEST_FUNCTION(companion_table_flag_get, 0x08A90784) { ctx.v0() = entry::spawn_blocked_flag.get(); }

// a0 companion: v0 1 for the walker, the second vehicle type and the ground vehicle.
GUEST_FUNCTION(companion_is_ground_vehicle, 0x08A8E750) {
    const u16 type = get(object_part(ctx.a0()), oroot::type_id);
    ctx.v0() = type == 0x8014 || type == 0x801D || type == 0x801E ? 1u : 0u;
}

// v0 a1 as given.
GUEST_FUNCTION(companion_return_arg, 0x08A8E788) { ctx.v0() = ctx.a1(); }

// a0 companion, a1 three floats: the position its simulation part points at.
GUEST_FUNCTION(companion_get_position, 0x08A8F08C) {
    const u32 out = ctx.a1();
    const u32 at = gcall_virtual(ctx, sim_part(ctx.a0()), VT_SIM_POSITION);
    for (u32 i = 0; i < 3; ++i) wr32(out + 4 * i, rd32(at + 4 * i));
}

// a0 companion, a1 a value: an enabled companion with a logic node hands it the value in a
// pooled message of its own.
GUEST_REGION(companion_post_8093, 0x08A8F7D4, 0x08A8F814) {
    switch (GUEST_LABEL(companion_post_8093)) {
    case companion_post_8093_label::at_08A8F7D4:
        break;
    case companion_post_8093_label::at_08A8F814:  // the epilogue
        return;
    }
    const u32 c = ctx.a0(), value = ctx.a1();
    const u32 node = get(c, logic_node);
    if ((get(c, flags) & ENABLED) == 0 || node == 0) return;
    // The pool copies the payload from a caller-owned word.
    GuestFrame frame(ctx, 4);
    const u32 copy = frame.at(0);
    wr32(copy, value);
    const u32 m = gcall<entry::netmsg_acquire>(ctx, 0x8093u, 4u, 0u, copy);
    if (m == 0) return;
    gcall<entry::msg_receiver_post>(ctx, node, m);
    gcall<entry::netmsg_release>(ctx, m);
}

namespace {
bool moved_by_positions(u32 body) { return body != 0 && rd32(body) == MOTION_SET_POSITIONS; }
}  // namespace

// a0 companion, a1 three floats. A body that is placed by positions cannot take a velocity:
// the companion keeps it instead. No body, nothing.
GUEST_REGION(companion_base_velocity_set, 0x08A8E688, 0x08A8E6CC, 0x08A8E6D0) {
    switch (GUEST_LABEL(companion_base_velocity_set)) {
    case companion_base_velocity_set_label::at_08A8E688:
        break;
    case companion_base_velocity_set_label::at_08A8E6CC:  // both are the epilogue
    case companion_base_velocity_set_label::at_08A8E6D0:
        return;
    }
    const u32 c = ctx.a0(), v = ctx.a1();
    const u32 body = body_of(c);
    if (body == 0) return;
    if (moved_by_positions(body)) {
        for (u32 i = 0; i < 3; ++i) wr32(kept_velocity.at(c) + 4 * i, rd32(v + 4 * i));
        return;
    }
    gcall<entry::simbody_set_velocity>(ctx, body, v);
}

// a0 companion: v0 the kept velocity while the body is placed by positions, else the
// replicated base's answer.
GUEST_FUNCTION(companion_get_velocity, 0x08A8E704) {
    const u32 c = ctx.a0();
    if (moved_by_positions(body_of(c))) return void(ctx.v0() = kept_velocity.at(c));
    ctx.v0() = gcall<entry::replicated_sim_velocity>(ctx, c);
}
