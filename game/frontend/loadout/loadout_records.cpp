// The loadout editor's record access and its stored-loadout work: which record is the current
// player's, which stored loadout is selected, loading it into the working copy and writing the
// working copy back, the modified test, finding the stored loadout the active copy came from, the
// value positions that follow the working copy, and the two shared words every stored loadout
// takes from the active copy.
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/frontend/loadout/loadout_record.h"

namespace {
constexpr u32 STORED = mode_block::entries;  // stored loadouts per mode variant
constexpr u32 ITEM_LIST_BYTES = 4 * loadout_entry::ITEMS;
constexpr i32 SHARED_GAME_TYPE = 5;
constexpr u32 SHARED_X = 28, SHARED_Y = 44;  // the entry words every stored loadout shares
constexpr u32 LAST_STORED = 10;              // offered only when the image's switch allows it

u32 save() { return entry::save_record; }
u32 active_copy() { return entry::save_record + save_rec::mode_block + mode_block::current; }
u32 current_entry(CpuContext& ctx) { return gcall<entry::ui_current_entry_get>(ctx); }

bool same_bytes(u32 a, u32 b, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (rd8(a + i) != rd8(b + i)) return false;
    return true;
}

// The stored loadout `index` of the current mode variant for `player`, or 0.
u32 stored_entry(CpuContext& ctx, u32 player, u32 index) {
    return gcall<entry::mode_table_entry_base_get>(ctx, save(), player, index);
}

u32 selection(CpuContext& ctx) { return gcall<entry::loadout_selection_get>(ctx); }

// Stored loadout `index`'s item list with its placeholder keys cleared, or 0 when it does not
// exist.
u32 cleared_items(CpuContext& ctx, u32 index) {
    const u32 body = gcall<entry::mode_table_entry_get>(ctx, save(), 0u, index);
    if (body == 0) return 0;
    gcall<entry::mode_options_clear_none>(ctx, body + 4);
    return body + 4;
}

u32 find_selection(CpuContext& ctx) {
    if (current_entry(ctx) != 0) return 0;
    const u32 s = selection(ctx);
    const u32 items = active_copy() + loadout_entry::item(0);
    gcall<entry::mode_options_clear_none>(ctx, items);
    const u32 d = cleared_items(ctx, s);
    u32 found = 0;
    if (d != 0 && s != 0 && same_bytes(items, d, ITEM_LIST_BYTES)) {
        found = s;
    } else {
        for (u32 i = 0; i < STORED; ++i) {
            const u32 other = cleared_items(ctx, i);
            if (other != 0 && same_bytes(items, other, ITEM_LIST_BYTES)) {
                found = i;
                break;
            }
        }
    }
    if (found == LAST_STORED && entry::cfg_name_flag.get() == 0) found = LAST_STORED - 1;
    return found;
}

// Stores into the current record's field at `field_offset` every position of `slot`'s values
// that holds `key`, the current record fetched anew for each store.
void sync_one(CpuContext& ctx, u32 key, u32 slot, u32 field_offset) {
    const u32 n = loadout_slot::value_count(slot);
    for (u32 p = 0; p < n; ++p) {
        if (loadout_slot::value_at(slot, p) != key) continue;
        wr32(gcall<entry::loadout_record_current>(ctx) + field_offset, p);
    }
}
}  // namespace

// v0 the current player's edit record.
GUEST_FUNCTION_ENTRY_UNKNOWN(loadout_record_current) { ctx.v0() = loadout_edit::at(current_entry(ctx)); }

// v0 the selected stored loadout of the current mode variant.
GUEST_FUNCTION_ENTRY_UNKNOWN(loadout_selection_get) {
    ctx.v0() = rd32(gcall<entry::mode_table_index_ptr>(ctx, save(), current_entry(ctx)));
}

// a0 record (not read), a1 index: the selection of the current mode variant.
GUEST_FUNCTION_ENTRY_UNKNOWN(loadout_selection_set) {
    const u32 index = ctx.a1();
    gcall<entry::mode_table_index_set>(ctx, save(), current_entry(ctx), index);
}

// a0 menu position; v0 its slot: the menu shows gaps after position 4 and at position 9, and
// positions from 10 on (negative ones too) give -1.
GUEST_FUNCTION_ENTRY_UNKNOWN(loadout_slot_from_menu) {
    const u32 p = ctx.a0();
    ctx.v0() = p < 5 ? p : p < 9 ? p + 1 : p == 9 ? 11u : 0xFFFFFFFFu;
}

// a0 record; v0 the stored loadout (0 to 10) whose items match the active copy's, 0 without one.
GUEST_FUNCTION_ENTRY_UNKNOWN(loadout_selection_find) { ctx.v0() = find_selection(ctx); }

// a0 record: the selected stored loadout copied whole into the record's working copy.
GUEST_FUNCTION_ENTRY_UNKNOWN(loadout_working_load) {
    const u32 w = get(ctx.a0(), loadout_edit::working);
    if (w == 0) return;
    const u32 player = current_entry(ctx), s = selection(ctx);
    const u32 e = stored_entry(ctx, player, s);
    if (e == 0) return;
    for (u32 off = 0; off < loadout_entry::size; off += 4) wr32(w + off, rd32(e + off));
}

// a0 record: the working copy's body written over the selected stored loadout's.
GUEST_FUNCTION_ENTRY_UNKNOWN(loadout_working_store) {
    const u32 w = get(ctx.a0(), loadout_edit::working);
    if (w == 0) return;
    const u32 player = current_entry(ctx), s = selection(ctx);
    gcall<entry::mode_table_entry_set>(ctx, save(), player, s, w + loadout_entry::body);
}

// a0 record: its modified word, 0 only when the working body equals the selected stored one.
GUEST_FUNCTION_ENTRY_UNKNOWN(loadout_modified_update) {
    const u32 r = ctx.a0();
    set(r, loadout_edit::modified, 1);
    const u32 w = get(r, loadout_edit::working);
    if (w == 0) return;
    const u32 player = current_entry(ctx), s = selection(ctx);
    const u32 e = stored_entry(ctx, player, s);
    if (e != 0 && same_bytes(e + loadout_entry::body, w + loadout_entry::body, loadout_entry::body_size))
        set(r, loadout_edit::modified, 0);
}

// a0 player entry index: every stored loadout of that player takes the active copy's two shared
// words in game type 5 while the front end is not shown, and 0 in both otherwise.
GUEST_FUNCTION_ENTRY_UNKNOWN(choices_apply_to_mode_table) {
    if (ctx.a0() != 0) return;
    u32 x = 0, y = 0;
    if (entry::session_game_type.get() == SHARED_GAME_TYPE && entry::default_table_forced.get() == 0) {
        x = rd32(active_copy() + SHARED_X);
        y = rd32(active_copy() + SHARED_Y);
    }
    for (u32 i = 0; i < STORED; ++i) {
        const u32 body = gcall<entry::mode_table_entry_get>(ctx, save(), 0u, i);
        if (body == 0) continue;
        wr32(body - loadout_entry::body + SHARED_X, x);
        wr32(body - loadout_entry::body + SHARED_Y, y);
    }
}

// a0 loadout body: the value positions of slots 4, 6, 7 and 8 in the current record follow the
// body's items (the last matching position of each; unmatched ones keep their value).
GUEST_FUNCTION(loadout_value_indices_sync, 0x08AF1930) {
    const u32 body = ctx.a0();
    if (body == 0) return;
    sync_one(ctx, rd32(body + 20), 4, loadout_edit::slot4_position.offset);
    sync_one(ctx, rd32(body + 28), 6, loadout_edit::slot6_position.offset);
    sync_one(ctx, rd32(body + 32), 7, loadout_edit::slot7_position.offset);
    sync_one(ctx, rd32(body + 36), 8, loadout_edit::slot8_position.offset);
}

// a0 record; v0 its chosen stored loadout.
GUEST_FUNCTION(loadout_choice_get, 0x08AF179C) { ctx.v0() = (u32)get(ctx.a0(), loadout_edit::choice); }
// a0 record, a1 the chosen stored loadout.
GUEST_FUNCTION(loadout_choice_set, 0x08AF17DC) { set(ctx.a0(), loadout_edit::choice, (i32)ctx.a1()); }
