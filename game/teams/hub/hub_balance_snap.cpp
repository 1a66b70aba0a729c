// The current team's overview shows the balance the team's record holds now, before the counting
// display moves it on.
#include "game/teams/hub/turn_hub.h"
#include "game/objects/objects.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/hub/entries.h"

namespace {
constexpr Field<u32, 0> OVERVIEW_DISPLAYED_BALANCE;
}  // namespace

// a0 the hub.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_overview_balance_snap) {
    const u32 h = ctx.a0();
    const u32 twin = owner_replica_find(get(h, hub::current_team));
    if (twin != 0) set(h + hub::current_overview, OVERVIEW_DISPLAYED_BALANCE, get(twin, ownrep::value_1));
}
