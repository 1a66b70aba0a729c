// The restriction flags of console entries, checked against the game's situation before a
// command runs or a variable is set, and the console's constant queries.
#include "game/console/console.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/flow/flow/entries.h"

namespace {
struct Restriction {
    u32 mask;
    const char* refusal;  // the image's wording is not known: ours
};
// Checked in this order; the first that refuses is the one reported.
const Restriction kRestrictions[] = {
    {0x20, "This command is only available in this game mode."},
    {0x02, "This command is not available in the current session."},
    {0x04, "This command is not available right now."},
    {0x08, "This command is disabled."},
    {0x10, "This command is disabled in this version."},
};

bool condition_holds(u32 mask) {
    switch (mask) {
    case 0x20: return entry::game_mode_word.get() == 1;
    case 0x02: return entry::session_flag_a.get() != 0;
    case 0x04: return entry::session_flag_b.get() != 0;
    default: return false;
    }
}
}  // namespace

bool console::allowed(CpuContext& ctx, u32 permissions) {
    for (const Restriction& r : kRestrictions) {
        if ((permissions & r.mask) != 0 && !condition_holds(r.mask)) {
            print_line(ctx, r.refusal);
            return false;
        }
    }
    return true;
}

// a0 restriction flags; v0 1 when the entry may be used now.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_command_allowed) { ctx.v0() = console::allowed(ctx, ctx.a0()) ? 1u : 0u; }

// The close routine asks the view first and this query second.
GUEST_ENTRY_RULE(console_query_true, call console_close 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_query_true) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(console_query_false_a) { ctx.v0() = 0; }
GUEST_FUNCTION_ENTRY_UNKNOWN(console_query_false_b) { ctx.v0() = 0; }
GUEST_FUNCTION_ENTRY_UNKNOWN(server_commands_hook) {}
