// The vehicle a soldier rides: boarding one by its id, and finding it again by the occupant word
// each vehicle keeps.
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/entities/vehicle/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"

using namespace soldier;

namespace {
constexpr Field<u32, 784> rider_id;  // of a vehicle: the id of the soldier aboard
constexpr u32 WALK_MARGIN = 64;      // vehicles that join while the walk runs
}  // namespace

// a0 soldier; v0 the vehicle whose rider_id is this soldier, 0: none. The table is held against
// removals while it is walked, and the last walk to leave purges the nodes marked meanwhile.
// clang-format off
GUEST_REGION(soldier_find_vehicle, 0x08A2E584, 0x08A2E6D4, 0x08A2E6F4, 0x08A2E6FC, 0x08A2E71C, 0x08A2E7BC, 0x08A2E7DC, 0x08A2E7E4) {
    // clang-format on
    using L = soldier_find_vehicle_label;
    switch (const L at = GUEST_LABEL(soldier_find_vehicle)) {
    case L::at_08A2E584: break;
    case L::at_08A2E6D4:
    case L::at_08A2E6F4:
    case L::at_08A2E6FC:
    case L::at_08A2E71C:
    case L::at_08A2E7BC:
    case L::at_08A2E7DC:
    case L::at_08A2E7E4:  // inside the walk or the purge: what the registers hold is not known
        label_fatal(ctx, at);
    }
    const u32 me = get(ctx.a0(), object_id);
    const u32 table = entry::vehicle_state_table;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    u32 found = 0;
    IdIter it{table, 0, 0};
    LoopBound bound("soldier vehicle look-up", get(table, idtab::count) + WALK_MARGIN);
    for (id_table_iter_step(it, true, Flavour::id_vbase); it.node != 0; id_table_iter_step(it, true, Flavour::id_vbase)) {
        bound.step();
        const u32 v = get(it.node, idnode::item);
        if (get(v, rider_id) == me) {
            found = v;
            break;
        }
    }
    const u32 left = get(table, idtab::walks) - 1;
    set(table, idtab::walks, left);
    if (left == 0) id_table_purge_deleted(ctx, table);
    ctx.v0() = found;
}

namespace {
constexpr Field<u32, 1164> vehicle_flags;
constexpr u32 VEHICLE_CLOSED = 1u;  // takes no one aboard
}  // namespace

// a0 soldier, a1 vehicle object id: a living soldier takes the seat a live, open vehicle assigns
// and plays that seat's clip; otherwise it is on foot (seat 0).
GUEST_REGION(soldier_board_vehicle, 0x08A2E9F0, 0x08A2EA58) {
    using L = soldier_board_vehicle_label;
    switch (GUEST_LABEL(soldier_board_vehicle)) {
    case L::at_08A2E9F0: break;
    case L::at_08A2EA58:  // the return
        return;
    }
    const u32 self = ctx.a0();
    const u32 v = gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, ctx.a1(), 1u);
    if (v == 0 || (get(v, vehicle_flags) & VEHICLE_CLOSED) != 0 || !(get(self, health) > 0.0f)) {
        set(self, seat, 0u);
        return;
    }
    set(self, seat, gcall<entry::vehicle_seat_choice>(ctx, v));
    gcall<entry::entity_anim_start_once>(ctx, v, self, get(self, seat));
}
