// The id table of every live 0x801d vehicle (4 buckets) with its operations, and this file's
// statics: the type record registry B creates these vehicles through, and the table itself.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
}  // namespace

// a0 table, a1 vehicle: added unless its id is there already or it is being removed.
GUEST_FUNCTION_DIRECT(vehicle_b_table_add) { id_instance::insert<controllable::ID_BASE>(ctx); }
// a0 table, a1 vehicle: its node goes (only marked while the table is walked).
GUEST_FUNCTION_DIRECT(vehicle_b_table_remove) { id_instance::remove<controllable::ID_BASE>(ctx); }
// a0 table, a1 object id, a2 byte: pass over vehicles being removed; v0 the vehicle or 0 (also
// for the id that names no object).
GUEST_FUNCTION_DIRECT(vehicle_b_table_find) {
    if (ctx.a1() == OBJECT_ID_NONE) return void(ctx.v0() = 0);
    id_instance::find<controllable::ID_BASE>(ctx);
}

// The file's statics: at start the two floats derived from the file's constant, the type record
// for 0x801d (creation and handler both the factory) and the empty table; at exit every node of
// the table goes back, then its buckets. This is the class's registration routine too.
// Found in the image as the one routine that registers the type id 0x801d in registry B.
GUEST_ENTRY_RULE(vehicle_b_file_init, passes type_id_register4 a1 0x801D)
GUEST_STATIC_INIT(vehicle_b_file_init) {
    const u32 table = entry::vehicle_b_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    vehicle_b::file_statics_fill(entry::vehicle_b_file_scale, entry::vehicle_b_file_47, entry::vehicle_b_file_vector);
    const u32 create = entry::vehicle_b_create.addr;
    // The descriptor is the image's own data, found by its rule at start-up; where the rule found
    // nothing, the start-up stops here with the named fatal.
    gcall<entry::type_id_register4>(ctx, u32{entry::vehicle_b_type_record}, vehicle_b::TYPE_ID,
                                    u32{entry::vehicle_b_type_descriptor}, create, create, 0u);
    id_table_init(ctx, table, TABLE_EXPONENT);
}
