// Storing a vehicle's occupant id as a state record brings it: a new real occupant first
// refreshes the vehicle's team colours, then the id is kept (999, nobody, is kept too).
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 NOBODY = 999;
}  // namespace

// a0 vehicle entity, a1 the occupant's id.
GUEST_FUNCTION(vehicle_entity_set_occupant, 0x08A6D20C) {
    const u32 e = ctx.a0(), id = ctx.a1();
    if (id != NOBODY && id != get(e, vehicle::occupant_id)) gcall<entry::controllable_team_tint_update>(ctx, e, id);
    set(e, vehicle::occupant_id, id);
}
