// What a loadout costs: the points of one item (of the variant the local profile's selector
// picks), of each of the working copy's ten items, of one value a slot offers and of a stored
// loadout's body, and the point pair the editor recounts as the working copy changes.
#include "game/frontend/appearance/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/frontend/loadout/loadout_commands.h"
#include "game/frontend/loadout/loadout_record.h"
#include "game/gameplay/entries.h"
#include "game/weapons/entries.h"

namespace {
constexpr u32 COST_PROPERTY = 0x002EAFCDu;

u32 item_cost(CpuContext& ctx, u32 key) { return gcall<entry::item_point_cost>(ctx, key); }

// Item n of a working entry, through the save flow's accessor for that item.
u32 entry_item(CpuContext& ctx, u32 e, u32 n) {
    const u32 s = entry::save_record;
    switch (n) {
    case 0: return gcall<entry::mode_entry_option_get_0>(ctx, s, e);
    case 1: return gcall<entry::mode_entry_option_get_1>(ctx, s, e);
    case 2: return gcall<entry::mode_entry_option_get_2>(ctx, s, e);
    case 3: return gcall<entry::mode_entry_option_get_3>(ctx, s, e);
    case 4: return gcall<entry::mode_entry_option_get_4>(ctx, s, e);
    case 5: return gcall<entry::mode_entry_option_get_5>(ctx, s, e);
    case 6: return gcall<entry::mode_entry_option_get_6>(ctx, s, e);
    case 7: return gcall<entry::mode_entry_option_get_7>(ctx, s, e);
    case 8: return gcall<entry::mode_entry_option_get_8>(ctx, s, e);
    default: return gcall<entry::mode_entry_option_get_9>(ctx, s, e);
    }
}

// Item n of a loadout body, through the save flow's accessor for that item.
u32 body_item(CpuContext& ctx, u32 body, u32 n) {
    const u32 s = entry::save_record;
    switch (n) {
    case 0: return gcall<entry::mode_option_get_0>(ctx, s, body);
    case 1: return gcall<entry::mode_option_get_1>(ctx, s, body);
    case 2: return gcall<entry::mode_option_get_2>(ctx, s, body);
    case 3: return gcall<entry::mode_option_get_3>(ctx, s, body);
    case 4: return gcall<entry::mode_option_get_4>(ctx, s, body);
    case 5: return gcall<entry::mode_option_get_5>(ctx, s, body);
    case 6: return gcall<entry::mode_option_get_6>(ctx, s, body);
    case 7: return gcall<entry::mode_option_get_7>(ctx, s, body);
    case 8: return gcall<entry::mode_option_get_8>(ctx, s, body);
    default: return gcall<entry::mode_option_get_9>(ctx, s, body);
    }
}

// The cost of item slot `slot` of the current record's working copy. The image's table sends the
// ten slots to ten bodies that, in address order, read items 0 to 9: slot k reads item k.
u32 slot_cost(CpuContext& ctx, u32 slot) {
    const u32 w = get(gcall<entry::loadout_record_current>(ctx), loadout_edit::working);
    if (w == 0 || slot >= loadout_slot::PRICED) return 0;
    return item_cost(ctx, entry_item(ctx, w, slot));
}

// The cost of value `value` of `slot` for `player`'s selected stored loadout. Only the nine
// editable slots have a number of values to hold the position against: a position at or past it,
// the empty slot and any other slot cost nothing, and no read leaves a slot's table.
u32 value_cost(CpuContext& ctx, u32 player, u32 slot, u32 value) {
    const u32 s = gcall<entry::loadout_selection_get>(ctx);
    if (gcall<entry::mode_table_entry_get>(ctx, entry::save_record, player, s) == 0) return 0;
    if (slot >= loadout_slot::PRICED) return 0;
    const u32 key = loadout_slot::value_at(slot, value);
    return key == 0 ? 0u : item_cost(ctx, key);
}

u32 body_item_cost(CpuContext& ctx, u32 body, u32 slot) {
    if (body == 0 || slot >= loadout_slot::PRICED) return 0;
    return item_cost(ctx, body_item(ctx, body, slot));
}
}  // namespace

// a0 point pair: both halves start again at 100; v0 100.
GUEST_FUNCTION(loadout_points_reset, 0x08AF0588) {
    const u32 p = ctx.a0();
    set(p, loadout_points::total, loadout_points::START);
    set(p, loadout_points::remaining, loadout_points::START);
    ctx.v0() = (u32)loadout_points::START;
}

// a0 point pair: what is left is the budget less the ten item slots' costs.
GUEST_FUNCTION(loadout_points_recount, 0x08AF0598) {
    const u32 p = ctx.a0();
    i32 left = get(p, loadout_points::total);
    set(p, loadout_points::remaining, left);
    for (u32 slot = 0; slot < loadout_slot::PRICED; ++slot) {
        // The slot's cost, then the remaining points it comes off.
        const u32 cost = gcall<entry::loadout_slot_cost>(ctx, 0u, slot);
        left = guest_add_i32(get(p, loadout_points::remaining), -(i32)cost);
        set(p, loadout_points::remaining, left);
    }
}

// a0 not read, a1 slot 0 to 9; v0 the cost of that item of the current working copy.
GUEST_REGION(loadout_slot_cost, 0x08AF05F0, 0x08AF0638, 0x08AF0644, 0x08AF065C, 0x08AF06FC) {
    using L = loadout_slot_cost_label;
    switch (const L at = GUEST_LABEL(loadout_slot_cost)) {
    case L::at_08AF05F0:
        ctx.v0() = slot_cost(ctx, ctx.a1());
        break;
    case L::at_08AF0638:  // nothing says what the registers hold at these labels and bodies
    case L::at_08AF0644:
    case L::at_08AF065C:
    case L::at_08AF06FC:
        label_fatal(ctx, at);
    }
}

// a0 not read, a1 player entry index, a2 slot, a3 value position; v0 that value's cost.
GUEST_REGION(loadout_value_cost, 0x08AF0710, 0x08AF0780, 0x08AF078C, 0x08AF0798, 0x08AF07B0, 0x08AF07F0, 0x08AF0828) {
    using L = loadout_value_cost_label;
    switch (const L at = GUEST_LABEL(loadout_value_cost)) {
    case L::at_08AF0710:
        ctx.v0() = value_cost(ctx, ctx.a1(), ctx.a2(), ctx.a3());
        break;
    case L::at_08AF07F0:  // the body of the slot without values: its cost is 0
        ctx.v0() = 0;
        break;
    case L::at_08AF0780:  // nothing says what the registers hold at these labels and bodies
    case L::at_08AF078C:
    case L::at_08AF0798:
    case L::at_08AF07B0:
    case L::at_08AF0828:
        label_fatal(ctx, at);
    }
}

// a0 loadout body, a1 slot 0 to 9; v0 the cost of that item of the body.
GUEST_REGION(loadout_body_item_cost, 0x08AF0838, 0x08AF0870, 0x08AF0880, 0x08AF0888, 0x08AF0894, 0x08AF096C) {
    using L = loadout_body_item_cost_label;
    switch (const L at = GUEST_LABEL(loadout_body_item_cost)) {
    case L::at_08AF0838:
        ctx.v0() = body_item_cost(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AF096C:  // the body that prices nothing: its cost is 0
        ctx.v0() = 0;
        break;
    case L::at_08AF0870:  // nothing says what the registers hold at these labels and bodies
    case L::at_08AF0880:
    case L::at_08AF0888:
    case L::at_08AF0894:
        label_fatal(ctx, at);
    }
}

// a0 loadout body (0: none); v0 the sum of its ten items' costs.
GUEST_FUNCTION(mode_option_set_total, 0x08AF0974) {
    const u32 body = ctx.a0();
    i32 total = 0;
    if (body != 0)
        for (u32 slot = 0; slot < loadout_slot::PRICED; ++slot)
            total = guest_add_i32(total, (i32)gcall<entry::loadout_body_item_cost>(ctx, body, slot));
    ctx.v0() = (u32)total;
}

// a0 item key; v0 the cost of the variant the local profile's selector picks (0 when that
// variant has no definition or the definition no cost).
GUEST_FUNCTION(item_point_cost, 0x08AF09D0) {
    const u32 key = ctx.a0();
    const u32 profile = gcall<entry::local_profile_current>(ctx);
    const u32 selector = gcall<entry::local_profile_selector_get>(ctx, profile);
    const u32 variant = gcall<entry::kind_variant_for_team>(ctx, key, selector);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::registry_find>(ctx, loadout::ITEM_DEFINITION_KEY, variant, frame.at(0));
    ctx.v0() = gcall<entry::param_get_word>(ctx, rd32(frame.at(0)), COST_PROPERTY, 0u);
}
