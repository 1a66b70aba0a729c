// Keeping sectors in step with the world: the nearest base of a sector, and the source sectors a
// side loses when the base near them falls to it.
#include "game/late/entries.h"
#include "game/late/sector/entries.h"
#include "game/late/sector/sector.h"
#include "game/objects/registry/entries.h"
#include "game/sides/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/late/sides/entries.h"

// a0 sector; v0 the nearest base (category 3, home group) within the search range, 0 when none.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_nearest_base) {
    const u32 s = ctx.a0();
    float best = entry::sector_base_far_sq.get();
    u32 found = 0;
    IdLiveWalk walk(ctx, entry::sector_table, false, Flavour::game);
    for (u32 e = walk.next(); e != 0; e = walk.next()) {
        if (get(e, sector::category) != sector::CATEGORY_BASE || (get(e, sector::group_mask) & sector::GROUP_HOME) == 0) continue;
        if (const float d = sector::distance_sq(s, e); d < best) {
            best = d;
            found = e;
        }
    }
    ctx.v0() = found;
}

// a0 team word: that side's state is set to 2, then every source sector of the home group whose
// nearest base that side now holds is removed. The per-side state takes a side, so the team
// word is turned into one first (the two agree for 0 to 2).
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_sources_prune) {
    const u32 value = ctx.a0();
    gcall<entry::side_state_set>(ctx, 2u, gcall<entry::team_to_side>(ctx, value));
    IdLiveWalk walk(ctx, entry::source_sector_table, false, Flavour::game);
    for (u32 s = walk.next(); s != 0; s = walk.next()) {
        if ((get(s, sector::group_mask) & sector::GROUP_HOME) == 0) continue;
        const u32 base = gcall<entry::sector_nearest_base>(ctx, s);
        if (base != 0 && get(base, sector::side) == value) gcall<entry::team_object_unregister>(ctx, get(s, sector::id));
    }
}
