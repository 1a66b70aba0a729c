// The look-up of the vehicle a soldier rides, by the occupant word each vehicle keeps.
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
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
