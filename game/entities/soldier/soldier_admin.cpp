// Two server-console actions that touch every soldier of the running game at once: a hit event
// (0x8001) that each live soldier sends to itself, and one upward kick added to the simulation
// body of every soldier and of every soldier companion.
#include "game/animation/controllers/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier_walk.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"

namespace {
constexpr u16 HIT_EVENT = 0x8001;
constexpr u32 ADD_UNSCALED = 1;
// A companion keeps its body handle in the sub-object named 12 bytes before its class table.
constexpr u32 BODY_BASE_BACK = 12;
constexpr Field<u32, 4> companion_body;

void kick(CpuContext& ctx, u32 body, u32 push) {
    if (body != 0) gcall<entry::simbody_add_velocity>(ctx, body, push, ADD_UNSCALED);
}
}  // namespace

// Every live soldier sends itself a hit record from the console: its own id as the instigator,
// its player as the one the hit counts for, the image's amount. A soldier for whom the message
// pool has nothing left gets no event; the walk goes on.
GUEST_FUNCTION(soldier_table_damage_all, 0x08A2C1D0) {
    SoldierWalk walk(ctx);
    walk.each([&](u32 s) {
        const u32 id = root_id(s, Flavour::id_vbase);
        object_message_send(ctx, u32{HIT_EVENT}, u32{ref_slot::size}, 0u, object_root_of(s, Flavour::id_vbase), id, [&](u32, u32 p) {
            gcall<entry::ref_slot_reset>(ctx, p);
            set(p, ref_slot::amount, entry::soldier_admin_hit_amount.get());
            set(p, ref_slot::instigator, id);
            set(p, ref_slot::source, gcall_virtual(ctx, s, controllable::vslot::controller_id));
        });
    });
}

// The same upward velocity, added as it is, to the body of every live soldier and then of every
// live companion; an object in both tables is kicked twice, one without a body not at all.
GUEST_FUNCTION(soldier_table_typed_action, 0x08A2C404) {
    GuestFrame frame(ctx, 16);
    const u32 push = frame.base();
    vec3_put(push, Vec3{0.0f, entry::soldier_admin_launch_speed.get(), 0.0f});
    {
        SoldierWalk walk(ctx);
        walk.each([&](u32 s) {
            if (gcall<entry::world_object_body_handle>(ctx, s) != 0) kick(ctx, gcall<entry::world_object_body_handle>(ctx, s), push);
        });
    }
    SoldierWalk walk(ctx, entry::member_table);
    walk.each([&](u32 c) { kick(ctx, get(c + rd32(rd32(c) - BODY_BASE_BACK), companion_body), push); });
}
