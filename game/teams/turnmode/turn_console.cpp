// The turn mode's console items: a command that resets the hub while no campaign runs, five
// switches and seven amounts for whatever is attached to them, and the turn mode's active byte
// and record-select word. The names and texts are the image's.
#include "game/campaign/entries.h"
#include "game/console/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 SWITCHES = 5, AMOUNTS = 7;
constexpr u32 TRANSIENT = 1, PERMISSIONS = 0;
constexpr i32 SELECT_MIN = INT32_MIN, SELECT_MAX = INT32_MAX;

u32 switch_name(u32 i) {
    const GuestVar<u32> names[SWITCHES] = {entry::turn_console_switch1_name, entry::turn_console_switch2_name,
                                           entry::turn_console_switch3_name, entry::turn_console_switch4_name,
                                           entry::turn_console_switch5_name};
    return names[i].get();
}
u32 amount_name(u32 i) {
    const GuestVar<u32> names[AMOUNTS] = {entry::turn_console_amount1_name, entry::turn_console_amount2_name,
                                          entry::turn_console_amount3_name, entry::turn_console_amount4_name,
                                          entry::turn_console_amount5_name, entry::turn_console_amount6_name,
                                          entry::turn_console_amount7_name};
    return names[i].get();
}

void add_switch(CpuContext& ctx, u32 i) {
    gcall<entry::console_add_bool>(ctx, switch_name(i), u32{entry::turn_console_switches} + i, TRANSIENT, PERMISSIONS);
}
void add_amount(CpuContext& ctx, u32 i, float top) {
    gcall<entry::console_add_float>(ctx, amount_name(i), u32{entry::turn_console_amounts} + 4 * i, TRANSIENT, PERMISSIONS, 0.0f, top);
}
}  // namespace

// The registration step hands this handler to its first call, the reset command's.
GUEST_ENTRY_RULE(turn_console_reset, arg team_managers_b_register_console console_add_command_kind0 1 a1)
// a0 usage request (low byte); v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_console_reset) {
    if ((ctx.a0() & 0xFFu) != 0) {
        gcall<entry::console_printf>(ctx, entry::turn_console_reset_usage.get());
    } else if (entry::turn_begun.get() == 0) {
        gcall<entry::turn_hub_reset>(ctx, entry::manager_singleton.get());
    }
    ctx.v0() = 1;
}

// The eighteenth step from the end of the server commands' module list; its own calls are the
// fifteen items in order (the reset command, five switch and amount pairs, two more amounts, then
// the active byte and the record select, each given its help text and flag).
GUEST_ENTRY_RULE(team_managers_b_register_console, call register_server_commands -18, calls * console_add_bool console_add_float console_add_bool console_add_float console_add_bool console_add_float console_add_bool console_add_float console_add_bool console_add_float console_add_float console_add_float console_add_bool console_set_help console_set_flag console_add_int console_set_help console_set_flag)
// The registration step of the server commands for this part of the team layer. The items'
// names, help and usage texts and the amounts' bounds are the image's: while one of them has no
// known value, the registration stops naming the first it reads, as the image's other texts do.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_managers_b_register_console) {
    gcall<entry::console_add_command_kind0>(ctx, entry::turn_console_reset_name.get(), guest_entry_address(entry::turn_console_reset),
                                            TRANSIENT, PERMISSIONS);
    const float top = entry::turn_console_amount_bound.get();
    for (u32 i = 0; i < SWITCHES; ++i) {
        add_switch(ctx, i);
        add_amount(ctx, i, top);
    }
    add_amount(ctx, 5, top);
    add_amount(ctx, 6, entry::turn_console_amount_bound_last.get());
    const u32 active = entry::turn_console_active_name.get(), select = entry::turn_console_select_name.get();
    gcall<entry::console_add_bool>(ctx, active, u32{entry::hub_active.addr}, TRANSIENT, PERMISSIONS);
    gcall<entry::console_set_help>(ctx, active, entry::turn_console_active_help.get());
    gcall<entry::console_set_flag>(ctx, active);
    gcall<entry::console_add_int>(ctx, select, u32{entry::hub_table_select.addr}, static_cast<u32>(SELECT_MIN), static_cast<u32>(SELECT_MAX),
                                  TRANSIENT, PERMISSIONS);
    gcall<entry::console_set_help>(ctx, select, entry::turn_console_select_help.get());
    gcall<entry::console_set_flag>(ctx, select);
}
