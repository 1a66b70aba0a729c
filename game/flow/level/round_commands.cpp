// Console commands an operator uses on a round: end it for either side, ask whether the round-over
// screen may be left and leave it, and hand every objective back to nobody. A set help byte (a0)
// asks a command for its help line instead; every command answers 1.
#include "game/flow/level/level.h"
#include "game/console/entries.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/frontend/entries.h"

using namespace level;

namespace {
// These must stay equal to the values round_over_mode_get answers. The two network modes are
// negative and travel through an unsigned register, which is why continue_wanted casts the result
// back to i32.
constexpr i32 MODE_NET_HOST = -2;
constexpr i32 MODE_NET_CLIENT = -1;
constexpr i32 MODE_LOCAL_SINGLE = 0;
constexpr i32 MODE_LOCAL_SHARED = 1;
constexpr u32 TEAM_VARIANT_CURRENT = 2;
constexpr u32 OBJECTIVE_TEAM = 4;

bool wants_help(CpuContext& ctx) { return (ctx.a0() & 0xFFu) != 0; }

// The yes or no goes to the console as text only; the command's return value stays 1 either way.
void answer(CpuContext& ctx, bool yes) {
    gcall<entry::console_write_raw>(ctx, yes ? entry::answer_yes_text : entry::answer_no_text);
}

// Whether the local player on the current screen entry has already agreed to go on.
bool current_player_confirmed(CpuContext& ctx) {
    const u32 player = gcall<entry::ui_current_entry_get>(ctx);
    // The same bit that session_continue sets, found by the low five bits of the player number.
    // Player 2 tests bit value 4, so a mask of 5 (players 0 and 2) answers yes and a mask of 3
    // answers no.
    return (entry::continue_mask.get() & guest_sll(1u, player & 31u)) != 0;
}

// Only the hosting machine may end the round.
void side_wins(CpuContext& ctx, u32 side, u32 help) {
    // Help comes before the host test, so a client can read the help line too; without the help
    // byte a client's command changes nothing.
    if (wants_help(ctx)) {
        gcall<entry::console_printf>(ctx, help);
    } else if (entry::net_host_handler.get() != 0) {
        gcall<entry::console_close>(ctx, 1u, 1u);
        // The winner is declared as a team code, not a side, so the side is translated under the
        // current variant first.
        gcall<entry::round_winner_declare>(ctx, gcall<entry::team_code_for_side>(ctx, side, TEAM_VARIANT_CURRENT));
    }
    ctx.v0() = 1;
}

// Tells whether a continue is still awaited from this machine. It only reads state, so asking does
// not move the round on.
bool continue_wanted(CpuContext& ctx) {
    switch ((i32)gcall<entry::round_over_mode_get>(ctx)) {
    case MODE_NET_HOST:
        return false;
    case MODE_NET_CLIENT:
        // The test is strict: a countdown of exactly 0 still answers no.
        return entry::session_countdown.get() < 0.0f;
    case MODE_LOCAL_SINGLE:
        return true;
    case MODE_LOCAL_SHARED:
        // In shared mode the answer turns to no for a player who has agreed, even while others are
        // still awaited.
        return !current_player_confirmed(ctx);
    default:
        return false;
    }
}

// The teams are written straight into the objects, so the stored counts are stale until the
// recount below has run.
void objectives_neutral(CpuContext& ctx) {
    const u32 table = entry::objective_table;
    set(table, idtab::walks, get(table, idtab::walks) + 1);  // held over the recount
    id_table_walk(ctx, table, false, VBASE_BACK_ENTITY, [&](u32 obj) {
        wr32(obj + OBJECTIVE_TEAM, TEAM_NONE);
        return false;
    });
    // The recount must follow the whole walk; run earlier, it would still see old teams. It counts
    // objectives only if the territory table is empty.
    gcall<entry::team_counts_update>(ctx);
    // The counter is read again rather than restored from a saved copy, so that changes made to it
    // during the calls are kept.
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    // Deleted entries are purged only by the last holder. From 0 the counter goes to 1 and back to
    // 0, and the purge runs; from 1 it goes to 2 and back to 1, and the purge is left to the outer
    // walk, which may still be standing on an entry.
    if (walks == 0) id_table_purge_deleted(ctx, table);
}
}  // namespace

GUEST_REGION(cmd_side0_wins, 0x089E42F0, 0x089E4324) {
    switch (const cmd_side0_wins_label at = GUEST_LABEL(cmd_side0_wins)) {
    case cmd_side0_wins_label::at_089E42F0:
        break;
    case cmd_side0_wins_label::at_089E4324:
        label_fatal(ctx, at);
    }
    side_wins(ctx, 0u, entry::cmd_side0_wins_help);
}

GUEST_REGION(cmd_side1_wins, 0x089E4364, 0x089E4398) {
    switch (const cmd_side1_wins_label at = GUEST_LABEL(cmd_side1_wins)) {
    case cmd_side1_wins_label::at_089E4364:
        break;
    case cmd_side1_wins_label::at_089E4398:
        label_fatal(ctx, at);
    }
    side_wins(ctx, 1u, entry::cmd_side1_wins_help);
}

GUEST_REGION(cmd_continue_wanted, 0x089E43D8, 0x089E4424, 0x089E4430, 0x089E4464) {
    switch (const cmd_continue_wanted_label at = GUEST_LABEL(cmd_continue_wanted)) {
    case cmd_continue_wanted_label::at_089E43D8:
        break;
    case cmd_continue_wanted_label::at_089E4424:
    case cmd_continue_wanted_label::at_089E4430:
    case cmd_continue_wanted_label::at_089E4464:
        label_fatal(ctx, at);
    }
    if (wants_help(ctx)) gcall<entry::console_printf>(ctx, entry::cmd_continue_wanted_help);
    else answer(ctx, continue_wanted(ctx));
    ctx.v0() = 1;
}

// Asks about the player of the current interface entry alone, not about the whole group. A set
// help byte prints nothing here.
GUEST_REGION(cmd_continue_confirmed, 0x089E449C, 0x089E44B0) {
    switch (const cmd_continue_confirmed_label at = GUEST_LABEL(cmd_continue_confirmed)) {
    case cmd_continue_confirmed_label::at_089E449C:
        break;
    case cmd_continue_confirmed_label::at_089E44B0:
        label_fatal(ctx, at);
    }
    if (!wants_help(ctx)) answer(ctx, current_player_confirmed(ctx));
    ctx.v0() = 1;
}

GUEST_REGION(cmd_continue, 0x089E44FC, 0x089E4510) {
    switch (const cmd_continue_label at = GUEST_LABEL(cmd_continue)) {
    case cmd_continue_label::at_089E44FC:
        break;
    case cmd_continue_label::at_089E4510:
        label_fatal(ctx, at);
    }
    // Acts as a continue from the current interface entry: in shared mode it may just record that
    // player's agreement and leave the state alone. A set help byte only skips the action.
    if (!wants_help(ctx)) gcall<entry::session_continue>(ctx);
    ctx.v0() = 1;
}

GUEST_REGION(cmd_objectives_neutral, 0x089E452C, 0x089E4544) {
    switch (const cmd_objectives_neutral_label at = GUEST_LABEL(cmd_objectives_neutral)) {
    case cmd_objectives_neutral_label::at_089E452C:
        break;
    case cmd_objectives_neutral_label::at_089E4544:
        label_fatal(ctx, at);
    }
    if (!wants_help(ctx)) objectives_neutral(ctx);
    ctx.v0() = 1;
}
