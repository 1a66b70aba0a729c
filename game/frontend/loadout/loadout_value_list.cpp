// The loadout editor's value-list commands that print what the list page shows for one value of
// the selected slot: its point cost and whether it is locked, available, unlocked or new. A menu
// position that gives no editable slot, and a value position at or past the slot's number of
// values, are refused before any table is read.
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/flow/save/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/frontend/loadout/loadout_commands.h"
#include "game/frontend/loadout/loadout_record.h"
#include "game/weapons/entries.h"

namespace {
enum class Test { LOCKED, UNLOCKED, MARKED };
bool holds(CpuContext& ctx, Test t, u32 key) {
    switch (t) {
    case Test::LOCKED: return gcall<entry::item_is_locked>(ctx, key) != 0;
    case Test::UNLOCKED: return gcall<entry::award_is_granted>(ctx, key) != 0;
    case Test::MARKED: return gcall<entry::item_is_new>(ctx, key) != 0;
    }
    return false;
}

// The query commands' one scheme: `when_true` is printed when the test holds for the value or its
// variant for the player's side, `otherwise` when it holds for neither; an empty position prints
// `when_empty` (0: nothing).
u32 query(CpuContext& ctx, Test t, u32 when_true, u32 otherwise, u32 when_empty) {
    const u32 v = ctx.a0();
    if (((ctx.a1() | ctx.a2()) & 0xFFu) != 0) return 1;
    u32 slot = 0;
    if (!loadout::value_slot(ctx, v, slot)) return 0;
    const u32 key = loadout_slot::value_at(slot, v);
    if (key == 0) {
        if (when_empty != 0) gcall<entry::console_output>(ctx, when_empty);
        return 1;
    }
    bool yes = holds(ctx, t, key);
    if (!yes) {
        const u32 variant =
            gcall<entry::kind_variant_for_team>(ctx, key, (u32)get(loadout::record(ctx), loadout_edit::side));
        yes = holds(ctx, t, variant);
    }
    gcall<entry::console_output>(ctx, yes ? when_true : otherwise);
    return 1;
}
}  // namespace

// a0 value position: prints that value's point cost.
GUEST_FUNCTION(cmd_loadout_value_cost_show, 0x08AF4170) {
    ctx.v0() = [&]() -> u32 {
        const u32 v = ctx.a0();
        if (loadout::usage_shown(ctx, (ctx.a1() & 0xFFu) != 0, entry::loadout_usage_value_cost)) return 1u;
        u32 slot = 0;
        if (!loadout::value_slot(ctx, v, slot)) return 0u;
        const u32 player = gcall<entry::ui_current_entry_get>(ctx);
        const u32 cost =
            gcall<entry::loadout_value_cost>(ctx, get(loadout::record(ctx), loadout_edit::points), player, slot, v);
        gcall<entry::console_output>(ctx, entry::loadout_number_format, cost);
        return 1u;
    }();
}

GUEST_FUNCTION(cmd_loadout_value_locked_show, 0x08AF3CD8) {
    ctx.v0() = query(ctx, Test::LOCKED, entry::loadout_state_text_a, entry::loadout_state_text_b, 0u);
}
GUEST_FUNCTION(cmd_loadout_value_available_show, 0x08AF3E60) {
    ctx.v0() = query(ctx, Test::LOCKED, entry::loadout_state_text_b, entry::loadout_state_text_a, 0u);
}
GUEST_FUNCTION(cmd_loadout_value_unlocked_show, 0x08AF3FE8) {
    ctx.v0() = query(ctx, Test::UNLOCKED, entry::loadout_state_text_a, entry::loadout_state_text_b, 0u);
}
GUEST_FUNCTION(cmd_loadout_value_marked_show, 0x08AF3B44) {
    ctx.v0() = query(ctx, Test::MARKED, entry::loadout_state_text_a, entry::loadout_state_text_b, entry::loadout_state_text_b);
}
