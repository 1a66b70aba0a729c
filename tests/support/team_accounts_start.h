// What making a team account needs before the first one: the start-up steps of the object sets,
// the engine pools and object ids, and of the account class's statics; and the upgrade constants
// an account's default upgrades read, which no test image holds.
#pragma once
#include "game/engine/entries.h"
#include "game/objects/entries.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/assumed_b_image_data.h"

inline void team_accounts_start(CpuContext& ctx) {
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    // The image's class descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::team_account_descriptor);
    assumed_c_image_data_stand_in();
    gcall_addr(ctx, guest_entry_address(entry::team_class_static_init_ctor));
    gcall<entry::engine_pools_init>(ctx);
    gcall<entry::objmgr_init>(ctx);
    entry::tier_upgrade_ctor_default.set(0.0f);
    entry::tier_upgrade_float_default.set(0.0f);
    entry::upgrade_cost_factor.set(1.0f);
    entry::upgrade_cost_round.set(0.5f);
}
