// The value list's cursor and its reference line: moving the cursor onto a value of the selected
// slot names the value, keeps the list's selection on the equipped item when the slot is entered,
// and keeps the flag of the equipped item; the reference line prints two references of the value.
#include "game/frontend/entries.h"
#include "game/ui/controls/list/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/frontend/loadout/loadout_commands.h"
#include "game/frontend/loadout/loadout_record.h"
#include "game/gameplay/entries.h"
#include "game/weapons/entries.h"

namespace {
constexpr u32 ITEM_FLAG_PROPERTY = 0x47676BACu;
constexpr u32 ITEM_NAME_PROPERTY = 0xE8B162CEu;
constexpr u32 REFERENCE_A = 0xE9772A8Du, REFERENCE_B = 0xDC090FF0u;
constexpr u32 INFO_FLOATS[3] = {0x99602006u, 0x99602007u, 0x99602008u};
constexpr u32 INFO_SLOTS = 5;  // the reference line knows slots 0 to 4
constexpr u32 TYPED_VALUE_WORDS = 3;

// The item the working copy holds in editable slot `slot`.
u32 equipped(u32 w, u32 slot) { return rd32(w + loadout_entry::item(slot)); }

u32 side(CpuContext& ctx) { return (u32)get(loadout::record(ctx), loadout_edit::side); }

u32 browse(CpuContext& ctx) {
    const u32 v = ctx.a0();
    if (loadout::usage_shown(ctx, (ctx.a1() & 0xFFu) != 0, entry::loadout_usage_value_browse)) return 1;
    u32 slot = 0;
    if (!loadout::value_slot(ctx, v, slot)) return 0;
    const u32 r = loadout::record(ctx);
    const u32 list = get(r, loadout_edit::list_widget), w = get(r, loadout_edit::working);
    if (list == 0 || w == 0) return 0;
    if (get(r, loadout_edit::browsed_slot) != (i32)slot && loadout_slot::value_at(slot, v) == equipped(w, slot)) {
        gcall<entry::ui_list_select>(ctx, list, v);
        set(loadout::record(ctx), loadout_edit::browsed_slot, (i32)slot);
    }
    if (slot != loadout_slot::EMPTY) {
        const u32 flag = gcall<entry::loadout_item_flag_get>(ctx, equipped(w, slot));
        set(loadout::record(ctx), loadout_edit::browsed_flag, u8(flag));
        if (const u32 key = loadout_slot::value_at(slot, v)) {
            const u32 def = loadout::item_definition(ctx, key, (i32)side(ctx));
            const u32 name = def != 0 ? gcall<entry::param_get_ref>(ctx, def, ITEM_NAME_PROPERTY, 0u) : 0u;
            if (name != 0) {
                loadout::print_text(ctx, name, entry::loadout_item_fallback_text);
                return 1;
            }
        }
    }
    // No item name: the slot's own name of the position (a group without that text prints
    // nothing).
    const u32 names = get(loadout_slot::descriptor(slot), loadout_slot::name_keys);
    const u32 key = names != 0 ? rd32(names + 4 * v) : loadout::EMPTY_ITEM_TEXT;
    if (const u32 text = loadout::group_text(ctx, key)) gcall<entry::console_output>(ctx, text);
    return 1;
}

u32 info(CpuContext& ctx) {
    const u32 v = ctx.a0();
    if (loadout::usage_shown(ctx, (ctx.a1() & 0xFFu) != 0, entry::loadout_usage_value_info)) return 1;
    u32 slot = 0;
    if (!loadout::value_slot(ctx, v, slot)) return 0;
    const u32 key = slot < INFO_SLOTS ? loadout_slot::value_at(slot, v) : 0u;
    u32 ref_a = 0, ref_b = 0, floats[3] = {0, 0, 0};
    if (key != 0) {
        if (const u32 def = loadout::item_definition(ctx, key, (i32)side(ctx))) {
            ref_a = gcall<entry::param_get_ref>(ctx, def, REFERENCE_A, 0u);
            ref_b = gcall<entry::param_get_ref>(ctx, def, REFERENCE_B, 0u);
            for (u32 i = 0; i < 3; ++i) floats[i] = f2u(gcall_f<entry::param_get_float>(ctx, def, INFO_FLOATS[i], 0.0f));
        }
    }
    // The three floats follow the register arguments, where a format that asks for them finds them.
    gcall<entry::console_output>(ctx, entry::loadout_info_format, ref_a, ref_b, 1u, 0u, 0u, 0u, 0u, floats[0], floats[1],
                                 floats[2]);
    return 1;
}
}  // namespace

// a0 item key; v0 the flag byte of the current player's variant of the item (0 without one).
GUEST_FUNCTION(loadout_item_flag_get, 0x08AF34BC) {
    const u32 key = ctx.a0();
    const u32 def = loadout::item_definition(ctx, key, (i32)side(ctx));
    u32 flag = 0;
    if (def != 0) {
        GuestFrame frame(ctx, 4 * TYPED_VALUE_WORDS);
        guest_fill(frame.at(0), 0, 4 * TYPED_VALUE_WORDS);
        if (gcall<entry::table_find>(ctx, def, ITEM_FLAG_PROPERTY, frame.at(0)) != 0) flag = rd8(frame.at(4));
    }
    ctx.v0() = flag;
}

// a0 value position (the list cursor), a1 no argument: names the value under the cursor.
GUEST_FUNCTION(cmd_loadout_value_browse, 0x08AF353C) { ctx.v0() = browse(ctx); }

// a0 value position, a1 no argument: prints the value's two references.
GUEST_FUNCTION(cmd_loadout_value_info, 0x08AF3958) { ctx.v0() = info(ctx); }
