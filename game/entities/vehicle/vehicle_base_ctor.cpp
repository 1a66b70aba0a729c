// The base-object constructor and destructor every vehicle type runs for its shared vehicle part:
// the steerable base with the caller's table of tables, the three table words, the vehicle
// block's starting values with the four global tunables, the type id and the membership of the
// table of live vehicles; in reverse, the shared teardown and the steerable base's destructor.
//
// Their later labels sit after calls and at loop heads; nothing says which registers carry the
// vehicle or the table of tables there, so entering at one of them is fatal.
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/objects.h"

using namespace vehicle;

namespace {
// The three table words, from words 0, 7 and 8 of the caller's table of tables; the two virtual
// bases are found through the table just stored.
void store_tables(u32 self, u32 vtt) {
    set(self, world_obj::vtable, rd32(vtt + VTT_PRIMARY));
    set(model_base_of(self), mobj::vtable, rd32(vtt + VTT_MODEL));
    set(id_base_of(self), oroot::vtable, rd32(vtt + VTT_REPLICATED));
}

void construct(CpuContext& ctx, u32 self, u32 vtt) {
    gcall<entry::controllable_base_init>(ctx, self, vtt + VTT_BASE);
    store_tables(self, vtt);
    // The block's fields, then the four floats the global vehicle definition gives. They read
    // nothing the table insertion below changes, so the order of the two does not matter.
    vehicle_block_init(ctx, self);
    set(id_base_of(self), oroot::type_id, u16{TYPE_ID});
    set(model_base_of(self), mobj::model_locked, u8{1});
    // Not added again under an id already there, nor while being removed; 999 skips the search.
    id_table_insert(ctx, entry::vehicle_state_table, self, controllable::ID_BASE);
}

void destroy(CpuContext& ctx, u32 self, u32 vtt) {
    store_tables(self, vtt);
    vehicle_teardown(ctx, self);
    gcall<entry::controllable_base_dtor>(ctx, self, vtt + VTT_BASE);
}
}  // namespace

// a0 vehicle, a1 the vehicle type's table of tables for this part.
GUEST_REGION(vehicle_base_init, 0x08A67E48, 0x08A682E4, 0x08A683F0) {
    using L = vehicle_base_init_label;
    switch (const L at = GUEST_LABEL(vehicle_base_init)) {
    case L::at_08A67E48:
        construct(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A682E4:  // the tunable reads
    case L::at_08A683F0:  // a fresh node being linked in
        label_fatal(ctx, at);
    }
}

// a0 vehicle, a1 the same table of tables.
GUEST_REGION(vehicle_base_dtor, 0x08A68434, 0x08A684F0, 0x08A68520) {
    using L = vehicle_base_dtor_label;
    switch (const L at = GUEST_LABEL(vehicle_base_dtor)) {
    case L::at_08A68434:
        destroy(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A684F0:  // the loop tests of the two weapon groups
    case L::at_08A68520:
        label_fatal(ctx, at);
    }
}
