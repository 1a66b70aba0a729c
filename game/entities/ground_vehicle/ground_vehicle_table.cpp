// The id table of every live ground vehicle (4 buckets) with its operations, and this file's
// statics: the class constants, the type record registry B creates ground vehicles through,
// and the table itself.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_vehicle.h"
#include "game/logic/vehicles/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
}  // namespace

// a0 table, a1 ground vehicle: added unless its id is there already or it is being removed.
GUEST_FUNCTION_DIRECT(ground_vehicle_table_insert) { id_instance::insert<controllable::ID_BASE>(ctx); }
// a0 table, a1 ground vehicle: its node goes (only marked while the table is walked).
GUEST_FUNCTION_DIRECT(ground_vehicle_table_remove) { id_instance::remove<controllable::ID_BASE>(ctx); }
// a0 iterator {table, bucket, node}, a1 byte: pass over ground vehicles being removed.
GUEST_FUNCTION_DIRECT(ground_vehicle_table_iter_next) { id_instance::iter_next<controllable::ID_BASE>(ctx); }

// The file's statics: at start the type record for 0x801e (creation and
// handler both the factory) and the empty table; at exit every node of the table goes back, then
// its buckets.
GUEST_STATIC_INIT(vehicle_entity_register) {
    const u32 table = entry::ground_vehicle_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    const u32 create = guest_entry_address(entry::vehicle_entity_create);
    // The descriptor is the image's own data, found by its rule at start-up; where the rule found
    // nothing, the start-up stops here with the named fatal.
    gcall<entry::type_id_register4>(ctx, u32{entry::ground_vehicle_type_record}, gveh::TYPE_ID,
                                    u32{entry::ground_vehicle_type_descriptor}, create, create, 0u);
    id_table_init(ctx, table, TABLE_EXPONENT);
}
