// The team screens' two rosters: one list of the player records of side 0 and one of side 1, each
// kept from the highest-ranked player down. A roster is the game's doubly linked list (game/math/
// dlist.h, 20 bytes: head, tail, node allocation and release hooks, count) whose node values are
// player records (game/players/player_replica.h); a dying record takes itself out of both.
//
// The calls other code makes (guest functions, declared in the generated entries.h):
//   roster_for_side(a0 side): v0 the roster of side 1 for 1, of side 0 for any other value;
//   roster_for_local_team(a0 own, a byte): v0, with `own` set, the roster of the side the player
//     of the current UI entry plays on, else the opposing side's (side 0, resp. 1, when there is
//     no controller or it has no team);
//   rosters_rebuild(): both rosters made again from the live player records.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/frontend/ingame/entries.h"  // the functions named below
#include "game/math/dlist.h"

namespace rosters {
constexpr u32 SIDE_NONE = 2;
constexpr u32 TEAM_NONE = 4;
}  // namespace rosters
