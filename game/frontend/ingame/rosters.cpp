// The team screens' rosters and shared values: the rebuild from the live player records on every
// in-game step, the reset when a level loads or a player changes team, the lookups by side, and the
// file's statics (one set of team colours and the two empty rosters).
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/frontend/ingame/entries.h"
#include "game/frontend/ingame/rosters.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/map_frame.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/players/player_replica.h"

namespace {
using namespace rosters;
constexpr u32 S_LISTED_ANYWAY = prep::S_AUTOMATIC;  // an automatic player is listed unspawned too
constexpr u32 S_UNLISTED = 1u << 2;                 // never on a roster
constexpr i32 ERA_AFTER_RESET = 2;

u32 side0() { return entry::frontend_players_b; }
u32 side1() { return entry::frontend_players_a; }
u32 roster_of(u32 side) { return side == 1 ? side1() : side0(); }

// The team code of local player 0, or side 0's code of the current era when it has no team.
u32 local_team(CpuContext& ctx) {
    const u32 p = gcall<entry::registry_walk_find>(ctx, 0u);
    if (p != 0 && get(p, lpc::team) != TEAM_NONE) return get(p, lpc::team);
    return gcall<entry::team_code_for_side>(ctx, 0u, 2u);
}
}  // namespace

GUEST_FUNCTION(roster_for_side, 0x08AFB440) { ctx.v0() = roster_of(ctx.a0()); }

GUEST_FUNCTION(roster_for_local_team, 0x08AFB460) {
    const bool own = (ctx.a0() & 0xFFu) != 0;
    const u32 entry_index = gcall<entry::ui_current_entry_get>(ctx);
    const u32 p = gcall<entry::registry_walk_find>(ctx, entry_index);
    u32 side = SIDE_NONE;
    if (p != 0) {
        const u32 team = get(p, lpc::team);
        side = own ? gcall<entry::team_to_side>(ctx, team) : gcall<entry::opposing_side>(ctx, team);
    }
    if (side == SIDE_NONE) side = own ? 0u : 1u;
    ctx.v0() = roster_of(side);
}

// Both rosters from scratch: every live record that has spawned (or plays by itself) counts for
// the local team code; those not held back go onto the roster of their side by rank. The walk
// moves on before it handles a record, so a record may go away meanwhile.
GUEST_FUNCTION(rosters_rebuild, 0x08AFB194) {
    dlist_free_all(ctx, side0());
    dlist_free_all(ctx, side1());
    const u32 compare = guest_entry_address(entry::rank_compare_group_b);
    id_table_each(ctx, entry::player_replica_table, true, Flavour::shared, [&](u32 e) {
        if (e == 0) return false;
        const u32 flags = get(e, prep::state_flags);
        if (gcall<entry::player_replica_flag3_get>(ctx, e) == 0 && (flags & S_LISTED_ANYWAY) == 0) return false;
        entry::local_team_code.set((i32)local_team(ctx));
        if ((flags & S_UNLISTED) != 0) return false;
        const u32 side = get(e, prep::side);
        if (side == 0 || side == 1) gcall<entry::dlist_insert_sorted>(ctx, roster_of(side), e, compare);
        return false;
    });
    entry::rosters_empty.set(get(side0(), dlist::count) + get(side1(), dlist::count) == 0 ? 1 : 0);
}

// The era and game type as the team screens show them.
GUEST_FUNCTION(team_screen_mirror_values, 0x08AFB170) {
    entry::team_screen_era.set(entry::global_mode_word.get());
    entry::team_screen_game_type.set(entry::session_game_type.get());
}

// One in-game step of the team screens.
GUEST_FUNCTION(frontend_session_poll, 0x08AFB14C) {
    gcall<entry::team_screen_mirror_values>(ctx);
    gcall<entry::rosters_rebuild>(ctx);
}

// When a level loads or a player changes team: both rosters emptied, the screen values reset.
GUEST_FUNCTION(frontend_session_end, 0x08AFB05C) {
    dlist_free_all(ctx, side0());
    dlist_free_all(ctx, side1());
    entry::team_screen_era.set(ERA_AFTER_RESET);
    entry::marker_count.set(0);
    for (u32 i = 0; i < map_frame::TEAM_LIST_SLOTS; ++i) wr32(entry::team_list_items + 4 * i, 0);
    entry::team_screen_float.set(entry::team_screen_float_start.get());
    entry::team_list_count.set(0);
    entry::team_screen_option_a.set(0);
    entry::team_screen_option_b.set(0);
    entry::session_ended_flag.set(0);
}

GUEST_STATIC_INIT(team_screen_statics, 0x08AFB4C8, 0x08AFB600, 0x08AFB620) {
    if (construct) {
        store_scaled_colours(entry::team_colours_a, entry::team_colours_a_scale);
        dlist_init(side0(), 0, 0);
        dlist_init(side1(), 0, 0);
    } else {
        dlist_free_all(ctx, side1());
        dlist_free_all(ctx, side0());
    }
}

