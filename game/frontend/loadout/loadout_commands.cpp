// The loadout editor's console commands that the menus run while the editor is open: choosing and
// loading a stored loadout, committing or reverting the working copy, setting and resetting one
// slot's value, applying the chosen loadout to the running game, and the texts and point counts
// the editor's pages show.
#include "game/frontend/entries.h"
#include "game/ui/controls/list/entries.h"
#include "game/frontend/appearance/screen/entries.h"
#include "game/frontend/appearance/entries.h"
#include "game/frontend/class_picker/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/campaign/entries.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/frontend/loadout/loadout_commands.h"
#include "game/frontend/loadout/loadout_record.h"
#include "game/gameplay/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/teams/hub/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/weapons/entries.h"

namespace {
constexpr u32 EDITOR_PAGE = 0xC317F67Bu;
constexpr u32 LIST_PAGE = 0xB4CDF1EDu;
constexpr u32 LOADOUT_PANEL = 0x820C81DEu;
constexpr u32 AFTER_COMMIT_PAGE = 0x552DB28Fu;
constexpr u32 DISCARD_PROMPT = 0xC7707E47u;
constexpr u32 POINTS_CAPTION = 0x1DEFE5CCu;
constexpr u32 POINTS_TOTAL_FORMAT = 0xB169E609u;
constexpr u32 ITEM_NAME_PROPERTY = 0xE8B162CEu;
constexpr u32 VALUE_NAME_PROPERTY = 0x993583FCu;
constexpr u32 LIST_OBJECT_WORD_A = 248, LIST_OBJECT_WORD_B = 252;
constexpr u32 STORED = mode_block::entries;
constexpr u32 APPLY_PHASE = 3;
constexpr u32 IN_LEVEL_STATE = 1;
constexpr u32 LOADOUT_CHANGED_BIT = 0x10;
constexpr u32 PLAYER_FLAGS = 128;
constexpr u32 CHOICE_UNITS = 3;
constexpr u32 ITEMS_PER_ROW = 4;

u32 save() { return entry::save_record; }
u32 working(u32 r) { return get(r, loadout_edit::working); }
u32 points(u32 r) { return get(r, loadout_edit::points); }

u32 selected_slot(CpuContext& ctx, u32 r) {
    const u32 position = gcall<entry::console_get_int_by_hash>(ctx, get(r, loadout_edit::menu_var_hash));
    return gcall<entry::loadout_slot_from_menu>(ctx, position);
}

void reload(CpuContext& ctx) {
    gcall<entry::loadout_working_load>(ctx, loadout::record(ctx));
    gcall<entry::loadout_value_indices_sync>(ctx, working(loadout::record(ctx)) + loadout_entry::body);
}

void revert(CpuContext& ctx) {
    set(loadout::record(ctx), loadout_edit::reverted, u8{1});
    reload(ctx);
    gcall<entry::ui_object_show>(ctx, LOADOUT_PANEL, 1u);
    gcall<entry::ui_object_open_by_key>(ctx, AFTER_COMMIT_PAGE, 1u, 0u);
}

// After a slot's value changed: the points, the modified mark, the save data's changed byte and
// the value positions follow the working copy, and the preview shows it.
void after_value_change(CpuContext& ctx) {
    const u32 r = loadout::record(ctx);
    gcall<entry::loadout_points_recount>(ctx, points(r));
    gcall<entry::loadout_modified_update>(ctx, loadout::record(ctx));
}

// Item A_n (n 0 to 3) or B_n of the working copy, 0 for any other n.
u32 item_a(u32 w, u32 n) { return n < ITEMS_PER_ROW ? rd32(w + loadout_entry::item(n)) : 0u; }
u32 item_b(u32 w, u32 n) {
    static constexpr u32 WORDS[ITEMS_PER_ROW] = {24, 32, 36, 40};
    return n < ITEMS_PER_ROW ? rd32(w + WORDS[n]) : 0u;
}

// Prints an item's display name (or the empty item's text), with the item-name fallback.
void print_item_name(CpuContext& ctx, u32 key) {
    u32 text_key = loadout::EMPTY_ITEM_TEXT;
    if (key != 0) {
        const u32 def = loadout::item_definition(ctx, key, get(loadout::record(ctx), loadout_edit::side));
        text_key = gcall<entry::param_get_ref>(ctx, def, ITEM_NAME_PROPERTY, loadout::EMPTY_ITEM_TEXT);
    }
    loadout::print_text(ctx, text_key, entry::loadout_item_fallback_text);
}

// The item-name commands: a0 the item's number, a1 no argument, a2 help; `pick` finds the item
// in the working copy.
u32 item_name_command(CpuContext& ctx, u32 (*pick)(u32, u32)) {
    if (loadout::usage_shown(ctx, ((ctx.a1() | ctx.a2()) & 0xFFu) != 0, entry::loadout_usage_item)) return 1;
    const u32 n = ctx.a0();
    const u32 w = working(loadout::record(ctx));
    if (w == 0) return 0;
    print_item_name(ctx, pick(w, n));
    return 1;
}

// The value list's name of the slot's value at the list position (the empty item's text for a
// position without a value), with the slot fallback.
void print_listed_value(CpuContext& ctx, u32 r, u32 slot) {
    const u32 position = gcall<entry::console_get_int_by_hash>(ctx, get(r, loadout_edit::list_var_hash));
    const u32 key = loadout_slot::value_at(slot, position);
    if (key == 0) {
        if (const u32 t = loadout::group_text(ctx, loadout::EMPTY_ITEM_TEXT)) gcall<entry::console_output>(ctx, t);
        return;
    }
    const u32 def = loadout::item_definition(ctx, key, get(loadout::record(ctx), loadout_edit::side));
    const u32 name = gcall<entry::param_get_ref>(ctx, def, VALUE_NAME_PROPERTY, 0u);
    loadout::print_text(ctx, name, entry::loadout_slot_fallback_text);
}
}  // namespace

u32 loadout::player_name(CpuContext& ctx, u32 format, i32 n, u32 buffer) {
    wr16(buffer, 0);
    gcall<entry::ui_format_pair>(ctx, format, (u32)n, buffer, NAME_UNITS);
    return buffer;
}

u32 loadout::record(CpuContext& ctx) { return gcall<entry::loadout_record_current>(ctx); }

u32 loadout::group_text(CpuContext& ctx, u32 key) { return gcall<entry::named_table_lookup>(ctx, TEXT_GROUP, key); }

void loadout::print_text(CpuContext& ctx, u32 key, u32 fallback) {
    const u32 t = group_text(ctx, key);
    gcall<entry::console_output>(ctx, t != 0 ? t : fallback);
}

u32 loadout::item_definition(CpuContext& ctx, u32 key, i32 side) {
    const u32 variant = gcall<entry::kind_variant_for_team>(ctx, key, (u32)side);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::registry_find>(ctx, ITEM_DEFINITION_KEY, variant, frame.at(0));
    return rd32(frame.at(0));
}

bool loadout::value_slot(CpuContext& ctx, u32 v, u32& slot) {
    slot = selected_slot(ctx, record(ctx));
    return loadout_slot::editable(slot) && v < loadout_slot::value_count(slot);
}

bool loadout::usage_shown(CpuContext& ctx, bool asked, u32 usage) {
    if (asked) gcall<entry::console_printf>(ctx, usage);
    return asked;
}

// a0 help flag: the editor's pages close and its per-player variables go.
GUEST_FUNCTION(cmd_loadout_editor_close, 0x08AF1D68) {
    ctx.v0() = [&]() -> u32 {
        if (loadout::usage_shown(ctx, (ctx.a0() & 0xFFu) != 0, entry::loadout_usage_close)) return 1u;
        set(loadout::record(ctx), loadout_edit::list_widget, 0u);
        const u32 formats[] = {entry::loadout_var_modified_format, entry::loadout_var_menu_format,
                               entry::loadout_var_list_format};
        for (u32 format : formats) {
            GuestFrame frame(ctx, 2 * loadout::NAME_UNITS);
            const u32 name =
                loadout::player_name(ctx, format, get(loadout::record(ctx), loadout_edit::player_number), frame.at(0));
            if (gcall<entry::console_find>(ctx, name) != 0) gcall<entry::console_remove_variables>(ctx, name, 0u);
        }
        gcall<entry::ui_object_show>(ctx, EDITOR_PAGE, 1u);
        gcall<entry::ui_object_show>(ctx, LIST_PAGE, 1u);
        set(loadout::record(ctx), loadout_edit::reverted, u8{0});
        gcall<entry::new_awards_a_clear>(ctx);
        return 1u;
    }();
}

// a0 stored loadout (-1 and others past 10: the record's choice), a1 no argument, a2 help: that
// stored loadout is selected and loaded. The record's choice itself stays.
GUEST_FUNCTION(cmd_loadout_select, 0x08AF1F90) {
    ctx.v0() = [&]() -> u32 {
        const u32 v = ctx.a0();
        if (loadout::usage_shown(ctx, ((ctx.a1() | ctx.a2()) & 0xFFu) != 0, entry::loadout_usage_select)) return 1u;
        const u32 r = loadout::record(ctx);
        const u32 index = v < STORED ? v : (u32)get(r, loadout_edit::choice);
        gcall<entry::loadout_selection_set>(ctx, r, index);
        reload(ctx);
        return 1u;
    }();
}

// a0 stored loadout 0 to 10: the record's choice, while the front end is not shown.
GUEST_FUNCTION(cmd_loadout_choice_set, 0x08AF1F18) {
    ctx.v0() = [&]() -> u32 {
        const u32 v = ctx.a0();
        if (loadout::usage_shown(ctx, ((ctx.a1() | ctx.a2()) & 0xFFu) != 0, entry::loadout_usage_select)) return 1u;
        if (entry::default_table_forced.get() == 0 && v < STORED) set(loadout::record(ctx), loadout_edit::choice, (i32)v);
        return 1u;
    }();
}

// a0 help flag: prints the record's choice.
GUEST_FUNCTION(cmd_loadout_choice_show, 0x08AF1EA8) {
    ctx.v0() = [&]() -> u32 {
        if (loadout::usage_shown(ctx, (ctx.a0() & 0xFFu) != 0, entry::loadout_usage_choice_show)) return 1u;
        GuestFrame frame(ctx, 2 * CHOICE_UNITS);
        const u32 text = frame.at(0);
        wr16(text, 0);
        gcall<entry::text_printf_alt>(ctx, text, entry::loadout_number_format, CHOICE_UNITS, 1u,
                                      (u32)get(loadout::record(ctx), loadout_edit::choice));
        gcall<entry::console_output>(ctx, text);
        return 1u;
    }();
}

// a0 help flag: the working copy is stored when the budget covers it; the panel closes and the
// next page opens either way.
GUEST_FUNCTION(cmd_loadout_commit, 0x08AF2EA4) {
    ctx.v0() = [&]() -> u32 {
        if (loadout::usage_shown(ctx, (ctx.a0() & 0xFFu) != 0, entry::loadout_usage_commit)) return 1u;
        const u32 r = loadout::record(ctx);
        if (get(points(r), loadout_points::remaining) >= 0) gcall<entry::loadout_working_store>(ctx, r);
        gcall<entry::save_write_if_ready>(ctx);
        gcall<entry::ui_object_show>(ctx, LOADOUT_PANEL, 1u);
        gcall<entry::ui_object_open_by_key>(ctx, AFTER_COMMIT_PAGE, 1u, 0u);
        return 1u;
    }();
}

// a0 help flag: the working copy is loaded again from its stored loadout.
GUEST_FUNCTION(cmd_loadout_revert, 0x08AF2F4C) {
    ctx.v0() = [&]() -> u32 {
        if (loadout::usage_shown(ctx, (ctx.a0() & 0xFFu) != 0, entry::loadout_usage_revert)) return 1u;
        revert(ctx);
        return 1u;
    }();
}

// a0 help flag: a modified working copy asks first; an unchanged one reverts.
GUEST_FUNCTION(cmd_loadout_back, 0x08AF2FEC) {
    ctx.v0() = [&]() -> u32 {
        if (loadout::usage_shown(ctx, (ctx.a0() & 0xFFu) != 0, entry::loadout_usage_back)) return 1u;
        if (get(loadout::record(ctx), loadout_edit::modified) != 0)
            gcall<entry::ui_object_open_by_key>(ctx, DISCARD_PROMPT, 1u, 1u);
        else
            revert(ctx);
        return 1u;
    }();
}

// a0 must be 0: prints the name of the selected slot's listed value on the value list, else the
// selected slot's name.
GUEST_FUNCTION(cmd_loadout_value_name, 0x08AF2C8C) {
    ctx.v0() = [&]() -> u32 {
        const u32 v = ctx.a0();
        if (loadout::usage_shown(ctx, ((ctx.a1() | ctx.a2()) & 0xFFu) != 0, entry::loadout_usage_value_name)) return 1u;
        if (v != 0) return 0u;
        const u32 r = loadout::record(ctx);
        const u32 slot = selected_slot(ctx, r);
        const u32 screen = gcall<entry::screen_current_get>(ctx);
        if (screen != 0 && gcall_virtual(ctx, screen, 0xC0_vb) == LIST_PAGE) {
            if (!loadout_slot::editable(slot) || slot == loadout_slot::EMPTY) return 0u;
            print_listed_value(ctx, r, slot);
            return 1u;
        }
        const u32 key = loadout_slot::editable(slot) ? rd32(entry::loadout_slot_names + 4 * slot) : 0u;
        loadout::print_text(ctx, key, entry::loadout_slot_fallback_text);
        return 1u;
    }();
}

// Prints the caption with the points spent and the budget.
GUEST_FUNCTION(cmd_loadout_points_show, 0x08AF2048) {
    ctx.v0() = [&]() -> u32 {
        if (loadout::usage_shown(ctx, ((ctx.a1() | ctx.a2()) & 0xFFu) != 0, entry::loadout_usage_points)) return 1u;
        const u32 p = points(loadout::record(ctx));
        const i32 total = get(p, loadout_points::total), spent = guest_add_i32(total, -get(p, loadout_points::remaining));
        gcall<entry::console_output>(ctx, entry::loadout_points_format, loadout::group_text(ctx, POINTS_CAPTION),
                                     (u32)spent, (u32)total);
        return 1u;
    }();
}

// Prints the budget through the named table's format (nothing without it).
GUEST_FUNCTION(cmd_loadout_points_total_show, 0x08AF20EC) {
    ctx.v0() = [&]() -> u32 {
        if (loadout::usage_shown(ctx, ((ctx.a1() | ctx.a2()) & 0xFFu) != 0, entry::loadout_usage_points_total)) return 1u;
        const u32 total = (u32)get(points(loadout::record(ctx)), loadout_points::total);
        if (const u32 format = loadout::group_text(ctx, POINTS_TOTAL_FORMAT))
            gcall<entry::console_output>(ctx, format, total, total);
        return 1u;
    }();
}

// a0 slot 0 to 8: prints its title.
GUEST_FUNCTION(cmd_loadout_slot_title, 0x08AF2A50) {
    ctx.v0() = [&]() -> u32 {
        const u32 v = ctx.a0();
        if (loadout::usage_shown(ctx, ((ctx.a1() | ctx.a2()) & 0xFFu) != 0, entry::loadout_usage_slot)) return 1u;
        if (!loadout_slot::editable(v)) return 0u;
        loadout::print_text(ctx, rd32(entry::loadout_slot_titles + 4 * v), entry::loadout_slot_fallback_text);
        return 1u;
    }();
}

// a0 menu position 0 to 8: prints the cost of that slot's item in the working copy.
GUEST_FUNCTION(cmd_loadout_slot_cost_show, 0x08AF2BFC) {
    ctx.v0() = [&]() -> u32 {
        const u32 v = ctx.a0();
        if (loadout::usage_shown(ctx, ((ctx.a1() | ctx.a2()) & 0xFFu) != 0, entry::loadout_usage_slot)) return 1u;
        if (!loadout_slot::editable(v)) return 0u;
        const u32 slot = gcall<entry::loadout_slot_from_menu>(ctx, v);
        gcall<entry::console_output>(ctx, entry::loadout_number_format, gcall<entry::loadout_slot_cost>(ctx, 0u, slot));
        return 1u;
    }();
}

// a0 value position: the selected slot takes that value of its list, unless it is locked. Only
// the no-argument flag shows the usage. A menu position that gives no editable slot is refused
// before any table is read.
GUEST_FUNCTION(cmd_loadout_value_set, 0x08AF30E4) {
    ctx.v0() = [&]() -> u32 {
        const u32 v = ctx.a0();
        if (loadout::usage_shown(ctx, (ctx.a1() & 0xFFu) != 0, entry::loadout_usage_value_set)) return 1u;
        if (gcall<entry::ui_object_state_get>(ctx, LOADOUT_PANEL, 1u) == 0) return 1u;
        const u32 r = loadout::record(ctx);
        const u32 slot = selected_slot(ctx, r);
        if (!loadout_slot::editable(slot) || v >= loadout_slot::value_count(slot)) return 0u;
        const u32 key = loadout_slot::value_at(slot, v);
        const u32 variant = gcall<entry::kind_variant_for_team>(ctx, key, (u32)get(r, loadout_edit::side));
        if (gcall<entry::item_is_locked>(ctx, key) == 1 || gcall<entry::item_is_locked>(ctx, variant) == 1)
            return 0u;
        gcall<entry::mode_option_store>(ctx, save(), working(loadout::record(ctx)), slot, key);
        after_value_change(ctx);
        set(save(), save_rec::dirty, u8{1});
        const u32 w = working(loadout::record(ctx));
        gcall<entry::mode_set_update_total>(ctx, w + loadout_entry::body);
        gcall<entry::loadout_value_indices_sync>(ctx, w + loadout_entry::body);
        gcall<entry::preview_model_update>(ctx, gcall<entry::local_profile_current>(ctx), w);
        if (const u32 list = gcall<entry::ui_object_find>(ctx, LIST_PAGE, 1u)) {
            wr32(list + LIST_OBJECT_WORD_B, 0);
            wr32(list + LIST_OBJECT_WORD_A, 0);
        }
        gcall<entry::ui_current_screen_mark_dirty>(ctx, LOADOUT_PANEL);
        return 1u;
    }();
}

// a0 help flag: while the browsed item's flag is set, the selected slot goes back to its first
// value (none for the empty slot and past the editable ones).
GUEST_FUNCTION(cmd_loadout_value_reset, 0x08AF3320) {
    ctx.v0() = [&]() -> u32 {
        if (loadout::usage_shown(ctx, (ctx.a0() & 0xFFu) != 0, entry::loadout_usage_value_reset)) return 1u;
        const u32 r = loadout::record(ctx);
        if (get(r, loadout_edit::browsed_flag) == 0) return 1u;
        const u32 slot = selected_slot(ctx, r);
        const u32 key = loadout_slot::value_at(slot, 0);
        gcall<entry::mode_option_store>(ctx, save(), working(loadout::record(ctx)), slot, key);
        after_value_change(ctx);
        if (const u32 list = get(loadout::record(ctx), loadout_edit::list_widget)) gcall<entry::ui_list_select>(ctx, list, 0u);
        set(save(), save_rec::dirty, u8{1});
        const u32 w = working(loadout::record(ctx));
        gcall<entry::loadout_value_indices_sync>(ctx, w + loadout_entry::body);
        gcall<entry::preview_model_update>(ctx, gcall<entry::local_profile_current>(ctx), w);
        gcall<entry::ui_current_screen_mark_dirty>(ctx, LOADOUT_PANEL);
        return 1u;
    }();
}

// a0 help flag: in the playing phase the chosen stored loadout becomes the selection and, when it
// differs, the active copy the game uses (the local player is told its loadout changed).
GUEST_FUNCTION(cmd_loadout_apply, 0x08AF22C4) {
    ctx.v0() = [&]() -> u32 {
        if (loadout::usage_shown(ctx, (ctx.a0() & 0xFFu) != 0, entry::loadout_usage_apply)) return 1u;
        if (entry::play_word.get() != APPLY_PHASE) return 1u;
        const u32 r = loadout::record(ctx);
        gcall<entry::loadout_selection_set>(ctx, r, (u32)get(r, loadout_edit::choice));
        const u32 sel = gcall<entry::loadout_selection_get>(ctx);
        const u32 player = gcall<entry::ui_current_entry_get>(ctx);
        if (sel < STORED && player == 0) {
            const u32 stored = gcall<entry::mode_table_get>(ctx, save(), 0u) + loadout_entry::size * sel;
            const u32 active = save() + save_rec::mode_block + mode_block::current;
            if (gcall<entry::mode_entry_equal>(ctx, active, stored) == 0) {
                for (u32 off = 0; off < loadout_entry::size; off += 4) wr32(active + off, rd32(stored + off));
                if (const u32 obj = gcall<entry::registry_walk_find>(ctx, player))
                    wr32(obj + PLAYER_FLAGS, rd32(obj + PLAYER_FLAGS) | LOADOUT_CHANGED_BIT);
            }
        }
        if (entry::flow_mode.get() == IN_LEVEL_STATE) gcall<entry::game_pause_set>(ctx, 0u, player, 0u);
        return 1u;
    }();
}

// a0 0 to 3: prints the name of the working copy's item A_n.
GUEST_FUNCTION(cmd_loadout_item_a_name, 0x08AF2464) {
    ctx.v0() = item_name_command(ctx, item_a);
}

// a0 0 to 3: prints the name of the working copy's item B_n.
GUEST_FUNCTION(cmd_loadout_item_b_name, 0x08AF2590) {
    ctx.v0() = item_name_command(ctx, item_b);
}

namespace {
constexpr u32 LIST_WIDGET = 0x13FEAE41u, MENU_WIDGET = 0xEB8D5FB9u;
constexpr u32 LIST_WIDGET_TYPE = 2012, MENU_WIDGET_TYPE = 2010;
constexpr u32 WIDGET_POSITION = 512;  // where a list widget keeps its selected position
constexpr u32 PAGE_NAME_UNITS = 30, SUFFIX_UNITS = 3;
constexpr i32 SEVERAL_PLAYERS = 2;
constexpr u32 PLAYER_SIDE = 32;

// The widget `widget_key` below the UI object `object_key` when it has type `type`, else 0.
u32 typed_widget(CpuContext& ctx, u32 object_key, u32 widget_key, u32 type) {
    const u32 w = gcall<entry::ui_widget_find_in_page>(ctx, object_key, widget_key);
    return w != 0 && gcall<entry::widget_type_id_get>(ctx, w) == type ? w : 0u;
}

// The budget side of a player's side: 0 and 2 share one, 1 and 3 the other, any other has none.
u32 budget_side(i32 side) { return side == 0 || side == 2 ? 0u : side == 1 || side == 3 ? 1u : 2u; }

// Adds the read-only per-player integer variable of `format` bound to `bound`. With `rebind`, a
// variable of that name left from an earlier opening is dropped first: the widget it was bound
// to may be gone, so every opening binds to the widget it found itself.
void add_shown_variable(CpuContext& ctx, u32 format, u32 bound, bool rebind) {
    GuestFrame frame(ctx, 2 * loadout::NAME_UNITS);
    const u32 name =
        loadout::player_name(ctx, format, get(loadout::record(ctx), loadout_edit::player_number), frame.at(0));
    if (gcall<entry::console_find>(ctx, name) != 0) {
        if (!rebind) return;
        gcall<entry::console_remove_variables>(ctx, name, 0u);
    }
    gcall<entry::console_add_int>(ctx, name, bound, 0u, 0x7FFFFFFFu, 1u, 0u);
    gcall<entry::console_set_flag>(ctx, name);
}
}  // namespace

// a0 help flag: the editor opens on the selected stored loadout with the player's budget.
GUEST_FUNCTION(cmd_loadout_editor_open, 0x08AF1AA8) {
    ctx.v0() = [&]() -> u32 {
        if (loadout::usage_shown(ctx, (ctx.a0() & 0xFFu) != 0, entry::loadout_usage_open)) return 1u;
        gcall<entry::award_check_all>(ctx, save(), 0u);
        // The list widget found now; without one the record keeps the widget it had, but no
        // variable is bound to a widget this opening did not find.
        const u32 list = typed_widget(ctx, LIST_PAGE, LIST_WIDGET, LIST_WIDGET_TYPE);
        if (list != 0) set(loadout::record(ctx), loadout_edit::list_widget, list);
        add_shown_variable(ctx, entry::loadout_var_modified_format, loadout_edit::modified.at(loadout::record(ctx)), false);
        if (const u32 menu = typed_widget(ctx, LOADOUT_PANEL, MENU_WIDGET, MENU_WIDGET_TYPE))
            add_shown_variable(ctx, entry::loadout_var_menu_format, menu + WIDGET_POSITION, true);
        if (list != 0) add_shown_variable(ctx, entry::loadout_var_list_format, list + WIDGET_POSITION, true);
        gcall<entry::ui_object_open_by_key>(ctx, EDITOR_PAGE, 0u, 0u);
        gcall<entry::ui_object_open_by_key>(ctx, LIST_PAGE, 0u, 0u);
        gcall<entry::loadout_working_load>(ctx, loadout::record(ctx));
        const u32 r = loadout::record(ctx);
        i32 budget = entry::loadout_default_budget.get();
        if (entry::hub_active.get() != 0)
            budget = (i32)gcall<entry::side_point_budget>(ctx, budget_side(get(r, loadout_edit::side)));
        set(points(r), loadout_points::total, budget);
        gcall<entry::loadout_points_recount>(ctx, points(loadout::record(ctx)));
        const u32 profile = gcall<entry::local_profile_current>(ctx);
        gcall<entry::preview_model_update>(ctx, profile, working(loadout::record(ctx)));
        const u32 after = loadout::record(ctx);
        set(after, loadout_edit::browsed_slot, -1);
        set(after, loadout_edit::browsed_flag, u8{0});
        set(after, loadout_edit::reverted, u8{0});
        return 1u;
    }();
}

// a0 help flag: the stored loadouts take the active copy's shared words, the record's choice
// becomes the stored loadout the active copy came from and its page takes the focus; in a level
// (on a machine that is no server) the game pauses and the record learns the player's side.
GUEST_FUNCTION(cmd_loadout_identify, 0x08AF216C) {
    ctx.v0() = [&]() -> u32 {
        if (loadout::usage_shown(ctx, (ctx.a0() & 0xFFu) != 0, entry::loadout_usage_identify)) return 1u;
        gcall<entry::choices_apply_to_mode_table>(ctx, gcall<entry::ui_current_entry_get>(ctx));
        const u32 found = gcall<entry::loadout_selection_find>(ctx, loadout::record(ctx));
        set(loadout::record(ctx), loadout_edit::choice, (i32)found);
        {
            GuestFrame frame(ctx, SUFFIX_UNITS + PAGE_NAME_UNITS + 2);
            const u32 suffix = frame.at(0), name = frame.at(SUFFIX_UNITS + 1);
            wr8(suffix, 0);
            wr8(name, 0);
            if (entry::local_player_count.get() >= SEVERAL_PLAYERS)
                gcall<entry::text_printf>(ctx, suffix, entry::loadout_page_suffix_format, SUFFIX_UNITS, 1u,
                                          entry::ui_entry_index.get());
            gcall<entry::text_printf>(ctx, name, entry::loadout_page_name_format, PAGE_NAME_UNITS, 1u, suffix,
                                      (u32)get(loadout::record(ctx), loadout_edit::choice));
            const u32 key = gcall<entry::hash_path>(ctx, name);
            if (const u32 screen = gcall<entry::screen_current_get>(ctx)) gcall<entry::ui_object_pending_focus_set>(ctx, screen, key);
        }
        if (entry::flow_mode.get() == IN_LEVEL_STATE && entry::net_session_networked.get() == 0) {
            const u32 player = gcall<entry::ui_current_entry_get>(ctx);
            gcall<entry::game_pause_set>(ctx, 1u, player, 0u);
            const u32 entry_index = gcall<entry::ui_current_entry_get>(ctx);
            if (const u32 obj = gcall<entry::registry_walk_find>(ctx, entry_index)) {
                const u32 r = loadout::record(ctx);
                set(r, loadout_edit::side, (i32)rd32(obj + PLAYER_SIDE));
            }
        }
        return 1u;
    }();
}

// a0 menu position: for a slot position the value list opens and its selected entry is told.
GUEST_FUNCTION(cmd_loadout_slot_focus, 0x08AF3060) {
    ctx.v0() = [&]() -> u32 {
        const u32 v = ctx.a0();
        if (loadout::usage_shown(ctx, ((ctx.a1() | ctx.a2()) & 0xFFu) != 0, entry::loadout_usage_slot_focus)) return 1u;
        if (v < loadout_slot::EDITABLE) {
            gcall<entry::ui_object_open_by_key>(ctx, LIST_PAGE, 1u, 1u);
            if (const u32 screen = gcall<entry::screen_current_get>(ctx))
                gcall<entry::ui_focus_give>(ctx, (u32)get(screen, ui_object::default_focus_id));
        }
        return 1u;
    }();
}
