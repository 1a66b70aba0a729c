// The hub's embedded phase components after the refresh phase: each is built in place at its
// offset in the hub, in field order, and destroyed in place in the reverse order.
#include "game/teams/hub/turn_hub.h"
#include "game/teams/hub/entries.h"
#include "game/teams/phases/entries.h"

// a0 the hub.
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_components_construct) {
    const u32 h = ctx.a0();
    gcall<entry::income_phase_ctor>(ctx, h + hub::income);
    gcall<entry::site_action_phase_ctor>(ctx, h + hub::site_action);
    gcall<entry::move_selection_phase_ctor>(ctx, h + hub::move_selection);
    gcall<entry::move_order_phase_ctor>(ctx, h + hub::move_order);
    gcall<entry::auto_battle_phase_ctor>(ctx, h + hub::auto_battle);
    gcall<entry::battle_phase_ctor>(ctx, h + hub::battle);
    gcall<entry::move_result_phase_ctor>(ctx, h + hub::move_result);
    gcall<entry::redistribution_phase_ctor>(ctx, h + hub::redistribution);
    gcall<entry::turn_start_phase_ctor>(ctx, h + hub::turn_start);
    gcall<entry::game_end_phase_ctor>(ctx, h + hub::game_end);
}

// a0 the hub: the last member built goes first.
GUEST_FUNCTION_ENTRY_UNKNOWN(phase_components_destroy) {
    const u32 h = ctx.a0();
    gcall<entry::game_end_phase_dtor>(ctx, h + hub::game_end);
    gcall<entry::turn_start_phase_dtor>(ctx, h + hub::turn_start);
    gcall<entry::redistribution_phase_dtor>(ctx, h + hub::redistribution);
    gcall<entry::move_result_phase_dtor>(ctx, h + hub::move_result);
    gcall<entry::battle_phase_dtor>(ctx, h + hub::battle);
    gcall<entry::auto_battle_phase_dtor>(ctx, h + hub::auto_battle);
    gcall<entry::move_order_phase_dtor>(ctx, h + hub::move_order);
    gcall<entry::move_selection_phase_dtor>(ctx, h + hub::move_selection);
    gcall<entry::site_action_phase_dtor>(ctx, h + hub::site_action);
    gcall<entry::income_phase_dtor>(ctx, h + hub::income);
}
