// The board refresh's check of the saved game-mode entries against the sides' point budgets:
// an entry whose options cost more than the budget of its slot is put back to the built-in
// default set.
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/teams/turnmode/entries.h"

namespace {
constexpr u32 CHECKED_ENTRIES = 5;
constexpr u32 LOCAL_PLAYER = 0;
}  // namespace

// Entries 0 to 4 of the mode table in force: each is measured against the chain value of the
// side with its index (a slot without a side gets the default value).
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_record_table_check) {
    const u32 rec = entry::save_record;
    for (u32 i = 0; i < CHECKED_ENTRIES; ++i) {
        const u32 e = gcall<entry::mode_table_entry_get>(ctx, rec, LOCAL_PLAYER, i);
        if (e == 0) continue;
        const u32 budget = gcall<entry::team_chain_value>(ctx, i);
        if (budget >= static_cast<u32>(get(e, mode_set::total))) continue;
        GuestFrame frame(ctx, mode_set::size);
        const u32 d = frame.at(0);
        guest_fill(d, 0, mode_set::size);
        gcall<entry::mode_option_default>(ctx, d);
        gcall<entry::mode_table_entry_set>(ctx, rec, LOCAL_PLAYER, i, d);
    }
}
