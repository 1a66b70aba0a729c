// The two administration commands that act on every ground vehicle at once: a hit for each,
// and a damage message, scaled by the vehicle's full health, for each one that carries the
// second turret part. Both walk the table of live ground vehicles; what their messages destroy
// stays in the table, marked, until the walk ends.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_vehicle.h"
#include "game/entities/vehicle/table_walk.h"
#include "game/logic/vehicles/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"

namespace {
constexpr u32 HIT_KIND = 0x8001, DAMAGE_KIND = 0x8081;
constexpr u32 DAMAGE_SIZE = 12;
constexpr u32 PART_B_FITTED = 2;  // turret modes from this one on carry part B
constexpr u32 NONE = 999;
namespace damage {
constexpr Field<u32, 0> target;
constexpr Field<u32, 4> source;
constexpr Field<float, 8> amount;
}  // namespace damage
}  // namespace

// Every ground vehicle gets a hit from itself, naming its controller. A vehicle the pool has no
// message for is passed over.
GUEST_FUNCTION_ENTRY_UNKNOWN(ground_vehicles_hit_all) {
    vehicle::TableWalk walk(ctx, entry::ground_vehicle_table, controllable::ID_BASE);
    while (const u32 v = walk.next()) {
        object_message_send(ctx, HIT_KIND, ref_slot::size, 0u, controllable::id_base_of(v), controllable::id_of(v), [&](u32, u32 hit) {
            gcall<entry::ref_slot_reset>(ctx, hit);
            set(hit, ref_slot::amount, entry::ground_admin_hit.get());
            set(hit, ref_slot::instigator, controllable::id_of(v));
            set(hit, ref_slot::source, gcall_virtual(ctx, v, controllable::vslot::controller_id));
        });
    }
}

// Every ground vehicle with part B takes damage in proportion to its full health, from nobody.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_vehicles_damage_all) {
    vehicle::TableWalk walk(ctx, entry::ground_vehicle_table, controllable::ID_BASE);
    while (const u32 v = walk.next()) {
        if (get(v, gveh::turret_mode) < PART_B_FITTED) continue;
        const u32 m = gcall<entry::netmsg_acquire>(ctx, DAMAGE_KIND, DAMAGE_SIZE, 0u, 0u);
        if (m == 0) continue;
        const u32 id = controllable::id_of(v);
        if (const u32 p = get(m, netmsg::payload)) {
            set(p, damage::amount, entry::ground_admin_damage_factor.get() * get(v, world_obj::max_health));
            set(p, damage::source, NONE);
            set(p, damage::target, id);
        }
        set(m, netmsg::route, id);
        set(m, netmsg::id, id);
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    }
}
