// The id table of every live walker (4 buckets) with its operations, and this file's statics:
// the class constants, the type record registry B creates walkers through, and the table itself.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/ground_vehicle.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
}  // namespace

// a0 table, a1 walker: added unless its id is there already or it is being removed.
GUEST_FUNCTION_DIRECT(walker_table_insert) { id_instance::insert<controllable::ID_BASE>(ctx); }
// a0 table, a1 walker: its node goes (only marked while the table is walked).
GUEST_FUNCTION_DIRECT(walker_table_remove) { id_instance::remove<controllable::ID_BASE>(ctx); }
// a0 table, a1 size exponent: an empty table of that many buckets.
GUEST_FUNCTION_DIRECT(walker_table_init) { id_instance::init(ctx); }
// a0 iterator {table, bucket, node}, a1 byte: pass over walkers being removed.
GUEST_FUNCTION(id_table_iter_next_walker, 0x08BF1B44) { id_instance::iter_next<controllable::ID_BASE>(ctx); }
// a0 table, a1 id, a2 byte: pass over walkers being removed; v0 the walker, or 0.
GUEST_FUNCTION(id_table_find_walker, 0x08BDD6C8) { id_instance::find<controllable::ID_BASE>(ctx); }

// The file's statics: at start the type record for 0x8014 (creation and
// handler both the factory) and the empty table; at exit every node of the table goes back,
// then its buckets. Any other pair of arguments leaves everything as it is.
GUEST_STATIC_INIT(walker_entity_register) {
    const u32 table = entry::walker_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    const u32 create = guest_entry_address(entry::walker_entity_create);
    // The descriptor is the image's own data, found by its rule at start-up; where the rule found
    // nothing, the start-up stops here with the named fatal.
    gcall<entry::type_id_register4>(ctx, u32{entry::walker_type_record}, walker::TYPE_ID,
                                    u32{entry::walker_type_descriptor}, create, create, 0u);
    gcall<entry::walker_table_init>(ctx, table, TABLE_EXPONENT);
}
