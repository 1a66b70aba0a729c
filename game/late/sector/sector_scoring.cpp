// Sector scoring and the random ownership events: handing a sector's side to the world objects
// bound to it.
#include "game/flow/level/level.h"
#include "game/late/entries.h"
#include "game/late/sector/entries.h"
#include "game/late/sector/sector.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 VARIANT_CURRENT = 2;  // the team code variant of the running session

// Every object of the bound-object table that is not switched off and names a sector (its link
// word is not "none") gets the team code of the side `side_of` gives for that sector id; `side_of` returns
// false to leave the object alone.
template <typename Pick>
void bound_objects_set(CpuContext& ctx, Pick&& side_of) {
    level::id_table_walk(ctx, entry::replicated_objects_by_id, true, level::VBASE_BACK_ENTITY, [&](u32 o) {
        const u32 bound = get(o, wobj::link_id);
        u32 side = 0;
        if (bound != OBJECT_ID_NONE && side_of(bound, side))
            set(o, wobj::team, gcall<entry::team_code_for_side>(ctx, side, VARIANT_CURRENT));
        return false;
    });
}
}  // namespace

// a0 sector, a1 non-zero: hand on its team word rather than its side.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_propagate_side) {
    const u32 sec = ctx.a0(), id = get(sec, sector::id);
    const u32 side = ctx.a1() != 0 ? get(sec, sector::team_word) : get(sec, sector::side);
    bound_objects_set(ctx, [&](u32 bound, u32& out) {
        out = side;
        return bound == id;
    });
}

// Every bound object whose sector is in the table takes that sector's side.
GUEST_FUNCTION_ENTRY_UNKNOWN(sectors_propagate_all) {
    bound_objects_set(ctx, [&](u32 bound, u32& out) {
        const u32 sec = key0_table_find(entry::sector_table, bound);
        if (sec != 0) out = get(sec, sector::side);
        return sec != 0;
    });
}
