// The hub's console items: the variables and commands through which the turn layer's screens
// read the hub's words and drive it (overlays, judging and buying the purchase menu's items,
// printing item texts, and a few direct changes of team state). The names, usage texts and help
// texts are the image's.
//
// The purchase menu has nine items: 0 to 2 are the first three assets offered to the current
// team's side, 3 to 5 the three upgrade chains and 6 to 8 the three single upgrades. Item 9
// means none is selected.
#include "game/teams/hub/turn_hub.h"
#include "game/console/entries.h"
#include "game/objects/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_settings.h"
#include "game/teams/hub/entries.h"
#include "game/teams/phases/entries.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/objects/entries.h"
#include "runtime/core/log.h"

#include <algorithm>
#include <iterator>
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 TRANSIENT = 1, PERMISSIONS = 0;
constexpr u32 SOUND_SLOT_REFUSE = 4;
constexpr u32 MESSAGE_REFUSED = 0;
constexpr i32 PHASE_PURCHASE = 3;
constexpr u32 ITEMS = 9, ITEM_NONE = 9, OFFERED_ITEMS = 3;
constexpr u32 CAPTURE_UNITS = 10;
constexpr i32 PHASE_AFTER_CAPTURE = 11;
constexpr u32 KIND_CLOSE = 101, KIND_SIDE = 102, KIND_KEEP_TURN = 104;
constexpr i32 CHAIN_TOP_KIND = 9;
constexpr u32 PURCHASE_SCREENS[] = {0x41072b3bu, 0x0a417219u, 0x8c6e0fe2u, 0x64c7f97du};

// What the screens see of a judgement: a reason of 0 allows the item.
enum Refusal : i32 { REFUSE_NONE = 0, REFUSE_PHASE = 1, REFUSE_OWNED = 2, REFUSE_INVALID = 3, REFUSE_PRICE = 4 };

// Items 3 to 8: an upgrade chain (the lowest and highest kind) or one single kind (low = high).
struct ItemKind {
    i32 low, high;
};
constexpr ItemKind ITEM_KINDS[ITEMS - OFFERED_ITEMS] = {{4, 6}, {1, 3}, {7, 9}, {101, 101}, {102, 102}, {104, 104}};

// The image's judging table, one entry of two words per item: the purchase view (0 to 2) whose
// flags judge the item, or NO_VIEW when the item always gets the reason in the second word.
namespace judging {
constexpr u32 ENTRY_BYTES = 8, REASON_AT = 4;
constexpr u32 NO_VIEW = 0xFFFFFFFFu, VIEWS = 3;
}  // namespace judging

// The purchase view's flags a judgement reads.
namespace pview {
constexpr Field<u32, 4> affordable;
constexpr Field<u32, 12> valid;
constexpr Field<u32, 16> owned;
}  // namespace pview

u32 hub_now() { return entry::manager_singleton.get(); }
u32 flags() { return u32{entry::hub_flags}; }
u32 current_account(CpuContext& ctx, u32 h) { return gcall<entry::team_account_find>(ctx, get(h, hub::current_team)); }

u32 item_text(const GuestVar<u32>& table, u32 item) { return hub_table_text(table, item); }
// Items are numbered from 1 as the registration lists them. A usage request answers 1 in v0,
// whatever the print returned.
bool usage_asked(CpuContext& ctx, bool asked, u32 item) {
    if (!asked) return false;
    if (const u32 usage = item_text(entry::hub_console_usages, item - 1)) gcall<entry::console_printf>(ctx, usage);
    ctx.v0() = 1;
    return true;
}
bool usage_asked_2(CpuContext& ctx, u32 item) {
    return usage_asked(ctx, (ctx.a1() & 0xFFu) != 0 || (ctx.a2() & 0xFFu) != 0, item);
}
bool usage_asked_0(CpuContext& ctx, u32 item) { return usage_asked(ctx, (ctx.a0() & 0xFFu) != 0, item); }

void view_pause(CpuContext& ctx, bool pause) {
    const u32 h = hub_now();
    if (h == 0) return;
    if (pause) gcall<entry::board_view_pause>(ctx, h);
    else gcall<entry::board_view_resume>(ctx, h);
}

void verdict_clear() {
    set(flags(), hub_fl::message_b, u8{0});
    set(flags(), hub_fl::message_c, u8{0});
}

i32 judge(u32 h, u32 item) {
    if (get(h, hub::phase_code) != PHASE_PURCHASE) return REFUSE_PHASE;
    if (item >= ITEMS) return REFUSE_NONE;  // no menu item: nothing judges it
    const u32 at = entry::hub_judging_table + item * judging::ENTRY_BYTES;
    const u32 which = rd32(at);
    if (which == judging::NO_VIEW) return static_cast<i32>(rd32(at + judging::REASON_AT));
    if (which >= judging::VIEWS)
        // guard: bound
        runtime_fatal("hub console: the image's judging table gives item %u to purchase view %u, and the hub has %u", item, which,
                      judging::VIEWS);
    const u32 view = h + hub::purchase_views + which * purchase_view::size;
    if (get(view, pview::owned) != 0) return REFUSE_OWNED;
    if (get(view, pview::valid) == 0) return REFUSE_INVALID;
    if (get(view, pview::affordable) == 0) return REFUSE_PRICE;
    return REFUSE_NONE;
}

void refuse(CpuContext& ctx) { gcall<entry::hub_message_show>(ctx, MESSAGE_REFUSED); }

// The asset at `pos` of the list offered to the account's side, or 0.
u32 offered_asset(CpuContext& ctx, u32 h, u32 acc, u32 pos) {
    const bool side1 = gcall<entry::team_to_side>(ctx, get(acc, account::team)) == 1;
    const u32 list = side1 ? get(h, hub::side1_assets) : get(h, hub::side0_assets);
    if (list == 0 || pos >= get(h, hub::pair_count)) return 0;
    return id_table_find(entry::team_asset_table, rd32(list + 4 * pos), true, Flavour::game);
}

// The kind that buying item 3 to 8 asks for: a chain's next tier above the best owned one (0
// when none is owned), or the single kind.
i32 item_kind(CpuContext& ctx, u32 acc, u32 item) {
    const ItemKind& k = ITEM_KINDS[item - OFFERED_ITEMS];
    if (k.low == k.high) return k.low;
    i32 kind = static_cast<i32>(gcall<entry::team_best_kind_in_range>(ctx, acc, k.low, k.high));
    if (kind >= 1 && kind <= CHAIN_TOP_KIND && gcall<entry::upgrade_kind_flag>(ctx, kind) != 0) ++kind;
    return kind;
}

void item_buy(CpuContext& ctx, u32 item) {
    const u32 h = hub_now();
    const u32 component = h != 0 ? get(h, hub::current) : 0;
    if (h == 0 || get(h, hub::phase_code) != PHASE_PURCHASE || get(flags(), hub_fl::overlay_closed) != 0 ||
        component == 0 || gcall_virtual(ctx, component, phase::PURCHASE_PERMISSION) == 0) {
        refuse(ctx);
        return;
    }
    const u32 acc = current_account(ctx, h);
    if (acc == 0) return;
    if (item >= ITEMS) {  // nothing selected (or a number past the menu): nothing to buy
        refuse(ctx);
        return;
    }
    if (item < OFFERED_ITEMS) {
        const u32 asset = offered_asset(ctx, h, acc, item);
        if (asset == 0) {
            refuse(ctx);
            return;
        }
        gcall<entry::hub_asset_buy>(ctx, h, asset);
    } else {
        const i32 kind = item_kind(ctx, acc, item);
        if (gcall<entry::team_account_can_buy>(ctx, acc, kind) == 0) {
            refuse(ctx);
            return;
        }
        if (kind == static_cast<i32>(KIND_CLOSE)) {
            gcall<entry::hub_purchase_close>(ctx);
            set(flags(), hub_fl::first_snapshot, u8{1});
        } else {
            if (kind == static_cast<i32>(KIND_SIDE))
                gcall<entry::hub_side_byte_set>(ctx, gcall<entry::team_to_side>(ctx, get(acc, account::team)), 1u);
            if (kind == static_cast<i32>(KIND_KEEP_TURN)) set(flags(), hub_fl::keep_turn, u8{1});
            gcall<entry::hub_upgrade_buy>(ctx, h, kind);
        }
    }
    gcall<entry::purchase_views_clear>(ctx, h);
    gcall<entry::hub_cmd_item_describe>(ctx, item, 0u, 0u);
}

// Prints the first (0) or second (1) text of the hub's info record with its number.
bool print_info(CpuContext& ctx, u32 which) {
    const u32 h = hub_now();
    if (h == 0) return false;
    const u32 text = rd32(h + hub::tail_words + 4 * which);
    if (text == 0) return false;
    gcall<entry::console_output>(ctx, text, rd32(h + hub::tail_words + 8 + 4 * which));
    return true;
}

}  // namespace

// The image's text of entry `i` of one of the text tables (0 where the table gives none). A table
// whose place in the image is not known stops the run naming it.
u32 hub_table_text(const GuestVar<u32>& table, u32 i) {
    const u32 t = table.get();
    return t != 0 ? rd32(t + 4 * i) : 0u;
}

// ---- Kind 0 handlers: a0 the usage request (low byte); v0 1 -----------------------------------------
GUEST_ENTRY_RULE(hub_cmd_info_open, arg team_managers_a_register_console console_add_command_kind0 1 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_info_open) {
    ctx.v0() = 1;
    if (usage_asked_0(ctx, 1)) return;
    if (const u32 h = hub_now()) {
        gcall<entry::board_view_pause>(ctx, h);
        gcall<entry::purchase_views_clear>(ctx, h);
    }
    set(flags(), hub_fl::info_overlay_open, u8{1});
    set(flags(), hub_fl::overlay_closed, u8{0});
}
GUEST_ENTRY_RULE(hub_cmd_none, arg team_managers_a_register_console console_add_command_kind0 2 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_none) {
    ctx.v0() = 1;
    usage_asked_0(ctx, 2);
}
GUEST_ENTRY_RULE(hub_cmd_sound_overlay_open, arg team_managers_a_register_console console_add_command_kind0 4 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_sound_overlay_open) {
    ctx.v0() = 1;
    if (usage_asked_0(ctx, 4)) return;
    set(flags(), hub_fl::third_overlay_open, u8{1});
    entry::hub_saved_sound.set(gcall<entry::ui_sound_get>(ctx, SOUND_SLOT_REFUSE));
    gcall<entry::ui_sound_set>(ctx, SOUND_SLOT_REFUSE, 0u);
    view_pause(ctx, true);
}
GUEST_ENTRY_RULE(hub_cmd_sound_overlay_close, arg team_managers_a_register_console console_add_command_kind0 5 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_sound_overlay_close) {
    ctx.v0() = 1;
    if (usage_asked_0(ctx, 5)) return;
    set(flags(), hub_fl::third_overlay_open, u8{0});
    gcall<entry::ui_sound_set>(ctx, SOUND_SLOT_REFUSE, entry::hub_saved_sound.get());
    view_pause(ctx, false);
    gcall<entry::hub_query_page_reset>(ctx, 0u);
}
GUEST_ENTRY_RULE(hub_cmd_item_buy, arg team_managers_a_register_console console_add_command_kind0 6 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_item_buy) {
    ctx.v0() = 1;
    if (usage_asked_0(ctx, 7)) return;
    gcall<entry::hub_item_buy>(ctx, static_cast<u32>(entry::hub_selected_item.get()));
}
GUEST_ENTRY_RULE(hub_cmd_item_clear, arg team_managers_a_register_console console_add_command_kind0 7 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_item_clear) {
    ctx.v0() = 1;
    if (usage_asked_0(ctx, 8)) return;
    entry::hub_selected_item.set(static_cast<i32>(ITEM_NONE));
    verdict_clear();
    entry::hub_refusal_reason.set(REFUSE_NONE);
}
GUEST_ENTRY_RULE(hub_cmd_capture_next_home, arg team_managers_a_register_console console_add_command_kind0 8 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_capture_next_home) {
    ctx.v0() = 1;
    if (usage_asked_0(ctx, 35)) return;
    const u32 h = hub_now();
    if (h == 0) return;
    const u32 next = gcall<entry::team_account_find>(ctx, gcall<entry::team_list_find>(ctx, h));
    if (next == 0) return;
    const u32 home = gcall<entry::location_find>(ctx, get(next, account::home));
    if (home == 0) return;
    // The captured home passes with its units and stops being a home.
    gcall<entry::link_node_logic_assign>(ctx, home, get(h, hub::current_team), CAPTURE_UNITS);
    set(u32{entry::hub_input}, hub_in::requested_phase, PHASE_AFTER_CAPTURE);
}

// ---- Kind 2 and 3 handlers: a0 n, a1 and a2 the usage bytes ---------------------------------------
GUEST_ENTRY_RULE(hub_cmd_item_judge, arg team_managers_a_register_console console_add_command_kind3 1 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_item_judge) {
    ctx.v0() = 1;
    if (usage_asked_2(ctx, 6)) return;
    const i32 n = static_cast<i32>(ctx.a0());
    entry::hub_selected_item.set(n);
    i32 reason = REFUSE_NONE;
    if (const u32 h = hub_now()) reason = judge(h, static_cast<u32>(n));
    entry::hub_refusal_reason.set(reason);
    if (reason != REFUSE_NONE) set(flags(), hub_fl::message_c, u8{1});
    else set(flags(), hub_fl::message_b, u8{1});
}
GUEST_ENTRY_RULE(hub_cmd_purchase_close, arg team_managers_a_register_console console_add_command_kind3 3 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_purchase_close) {
    ctx.v0() = 1;
    if (usage_asked_2(ctx, 10)) return;
    gcall<entry::hub_purchase_close>(ctx);
}
GUEST_ENTRY_RULE(hub_cmd_print_name, arg team_managers_a_register_console console_add_command_kind3 4 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_print_name) {
    ctx.v0() = 1;
    if (usage_asked_2(ctx, 11)) return;
    ctx.v0() = ctx.a0() == 0 && print_info(ctx, 0) ? 1u : 0u;
}
GUEST_ENTRY_RULE(hub_cmd_print_description, arg team_managers_a_register_console console_add_command_kind3 5 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_print_description) {
    ctx.v0() = 1;
    if (usage_asked_2(ctx, 12)) return;
    ctx.v0() = ctx.a0() == 0 && print_info(ctx, 1) ? 1u : 0u;
}
GUEST_ENTRY_RULE(hub_cmd_print_line, arg team_managers_a_register_console console_add_command_kind3 6 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_print_line) {
    ctx.v0() = 1;
    if (usage_asked_2(ctx, 13)) return;
    const u32 n = ctx.a0();
    ctx.v0() = n <= 1 && print_info(ctx, n) ? 1u : 0u;
}
GUEST_ENTRY_RULE(hub_cmd_set_word, arg team_managers_a_register_console console_add_command_kind2 1 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_set_word) {
    ctx.v0() = 1;
    if (usage_asked_2(ctx, 20)) return;
    entry::hub_team_word.set(static_cast<i32>(ctx.a0()));
}
GUEST_ENTRY_RULE(hub_cmd_set_menu_result, arg team_managers_a_register_console console_add_command_kind2 2 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_set_menu_result) {
    ctx.v0() = 1;
    if (usage_asked_2(ctx, 21)) return;
    entry::pause_menu_result.set(static_cast<i32>(ctx.a0()));
}
GUEST_ENTRY_RULE(hub_cmd_balance_add, arg team_managers_a_register_console console_add_command_kind2 3 a1)
// A gain stops at the largest balance the word holds instead of wrapping; a loss stops at 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_balance_add) {
    ctx.v0() = 1;
    if (usage_asked_2(ctx, 34)) return;
    const i64 n = static_cast<i32>(ctx.a0());
    const u32 h = hub_now();
    const u32 acc = h != 0 ? current_account(ctx, h) : 0;
    if (acc == 0) return;
    const i64 next = static_cast<i64>(get(acc, account::balance)) + n;
    set(acc, account::balance, static_cast<u32>(std::clamp<i64>(next, 0, 0xFFFFFFFFll)));
}

// ---- The purchases -----------------------------------------------------------------------------------
// Its refusals show message 0; the image's other callers of the message display hand it text keys.
GUEST_ENTRY_RULE(hub_item_buy, passes hub_message_show a0 0)
// a0 item (0 to 8).
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_item_buy) { item_buy(ctx, ctx.a0()); }
// a0 hub, a1 asset.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_asset_buy) {
    const u32 h = ctx.a0(), asset = ctx.a1();
    const u32 acc = current_account(ctx, h);
    if (acc != 0 && asset != 0) gcall<entry::team_account_buy_asset>(ctx, acc, asset);
}
// a0 hub, a1 kind: bought for the current team, and announced to the player watching the board.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_upgrade_buy) {
    const u32 h = ctx.a0(), kind = ctx.a1();
    const u32 acc = current_account(ctx, h);
    if (acc == 0 || gcall<entry::team_account_buy>(ctx, acc, kind) == 0) return;
    const u32 listener = board_viewer_account(ctx);
    if (listener == 0) return;
    gcall<entry::voice_cue_upgrade>(ctx, kind, get(acc, account::team), get(listener, account::team));
}
// Its calls: the four screens' show, one call each in their order, then the board view's resume.
GUEST_ENTRY_RULE(hub_purchase_close, calls ui_object_show ui_object_show ui_object_show ui_object_show *)
// The purchase screens close, the verdict goes and the board runs again.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_purchase_close) {
    for (const u32 key : PURCHASE_SCREENS) gcall<entry::ui_object_show>(ctx, key, 1u);
    verdict_clear();
    view_pause(ctx, false);
}

// ---- Registration ----------------------------------------------------------------------------------
namespace {
enum class Item : u8 { cmd0, cmd2, cmd3, int_var, bool_var, float_var };
struct ConsoleItem {
    Item kind;
    const GuestEntry* handler;  // commands
    u32 address;                // variables
    i32 low, high;
    bool help, flag;
};

u32 name_of(u32 item) { return item_text(entry::hub_console_names, item); }

void add_item(CpuContext& ctx, u32 index, const ConsoleItem& it) {
    const u32 name = name_of(index);
    switch (it.kind) {
    case Item::cmd0: gcall<entry::console_add_command_kind0>(ctx, name, guest_entry_address(*it.handler), TRANSIENT, PERMISSIONS); break;
    case Item::cmd2: gcall<entry::console_add_command_kind2>(ctx, name, guest_entry_address(*it.handler), TRANSIENT, PERMISSIONS); break;
    case Item::cmd3: gcall<entry::console_add_command_kind3>(ctx, name, guest_entry_address(*it.handler), TRANSIENT, PERMISSIONS); break;
    case Item::int_var:
        gcall<entry::console_add_int>(ctx, name, it.address, static_cast<u32>(it.low), static_cast<u32>(it.high), TRANSIENT, PERMISSIONS);
        break;
    case Item::bool_var: gcall<entry::console_add_bool>(ctx, name, it.address, TRANSIENT, PERMISSIONS); break;
    case Item::float_var:
        gcall<entry::console_add_float>(ctx, name, it.address, TRANSIENT, PERMISSIONS, 0.0f, entry::hub_console_float_bound.get());
        break;
    }
    if (it.help) gcall<entry::console_set_help>(ctx, name, item_text(entry::hub_console_helps, index));
    if (it.flag) gcall<entry::console_set_flag>(ctx, name);
}

// The view records' words, the query commands and the phases' console values of a hub.
void register_hub_records(CpuContext& ctx, u32 h) {
    gcall<entry::hub_query_register>(ctx, h + hub::status_view);
    gcall<entry::location_view_register>(ctx, h + hub::target_view);
    gcall<entry::location_view_register>(ctx, h + hub::source_view);
    gcall<entry::team_overview_register>(ctx, h + hub::current_overview);
    gcall<entry::team_overview_register>(ctx, h + hub::other_overview);
    gcall<entry::income_console_register>(ctx, h + hub::income);
    gcall<entry::auto_battle_console_register>(ctx, h + hub::auto_battle);
    gcall<entry::move_result_console_register>(ctx, h + hub::move_result);
    for (u32 n = 0; n < 3; ++n) gcall<entry::purchase_view_register>(ctx, h + hub::purchase_views + n * purchase_view::size);
}
}  // namespace

// The fourth step of the server commands' module list, thirty-second from its end. Its command
// registrations go through the wrappers of their argument kinds, each handing its handler in a1, in
// the order of the items (the views' and phases' registrations before them add variables only,
// and the query commands go through the prefixed registration).
GUEST_ENTRY_RULE(team_managers_a_register_console, call register_server_commands -32)
// The registration step of the server commands for the hub's screens. The items' names, usage
// and help texts are the image's: while a table of them has no known place, the registration
// stops naming it, as every other text of the image does.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_managers_a_register_console) {
    if (const u32 h = hub_now()) register_hub_records(ctx, h);
    const i32 balance_top = team_setting(ctx, TeamSetting::balance_limit);
    const u32 words = u32{entry::hub_display_words}, status = u32{entry::hub_status}, floats = u32{entry::hub_team_floats};
    const ConsoleItem items[] = {
        {Item::cmd0, &entry::hub_cmd_info_open, 0, 0, 0, false, false},
        {Item::cmd0, &entry::hub_cmd_none, 0, 0, 0, false, false},
        {Item::cmd0, &entry::hub_cmd_offer_layout, 0, 0, 0, false, false},
        {Item::cmd0, &entry::hub_cmd_sound_overlay_open, 0, 0, 0, false, false},
        {Item::cmd0, &entry::hub_cmd_sound_overlay_close, 0, 0, 0, false, false},
        {Item::cmd3, &entry::hub_cmd_item_judge, 0, 0, 0, false, false},
        {Item::cmd0, &entry::hub_cmd_item_buy, 0, 0, 0, false, false},
        {Item::cmd0, &entry::hub_cmd_item_clear, 0, 0, 0, false, false},
        {Item::cmd3, &entry::hub_cmd_item_describe, 0, 0, 0, false, false},
        {Item::cmd3, &entry::hub_cmd_purchase_close, 0, 0, 0, false, false},
        {Item::cmd3, &entry::hub_cmd_print_name, 0, 0, 0, false, false},
        {Item::cmd3, &entry::hub_cmd_print_description, 0, 0, 0, false, false},
        {Item::cmd3, &entry::hub_cmd_print_line, 0, 0, 0, false, false},
        {Item::int_var, nullptr, u32{entry::hub_offered_count.addr}, 0, 99, true, true},
        {Item::cmd3, &entry::hub_cmd_announce, 0, 0, 0, false, false},
        {Item::int_var, nullptr, u32{entry::hub_info_column.addr}, 0, 2, true, true},
        {Item::int_var, nullptr, u32{entry::team_first_code.addr}, 0, 3, false, false},
        {Item::bool_var, nullptr, flags() + hub_fl::overlay_closed.offset, 0, 0, false, false},
        {Item::int_var, nullptr, u32{entry::hub_team_word.addr}, INT32_MIN, INT32_MAX, false, false},
        {Item::cmd2, &entry::hub_cmd_set_word, 0, 0, 0, false, false},
        {Item::cmd2, &entry::hub_cmd_set_menu_result, 0, 0, 0, false, false},
        {Item::int_var, nullptr, words, 0, INT32_MAX, true, true},
        {Item::int_var, nullptr, words + 4, 0, 11, true, true},
        {Item::int_var, nullptr, words + 8, 0, balance_top, true, true},
        {Item::int_var, nullptr, words + 12, 0, 2, true, true},
        {Item::int_var, nullptr, status, 0, 7, true, true},
        {Item::int_var, nullptr, status + 4, 0, 1, true, true},
        {Item::int_var, nullptr, status + 8, 0, 3, true, true},
        {Item::int_var, nullptr, status + 12, 0, 1, true, true},
        {Item::int_var, nullptr, status + 16, 0, 5, true, true},
        {Item::float_var, nullptr, floats, 0, 0, true, false},
        {Item::float_var, nullptr, floats + 4, 0, 0, true, false},
        {Item::float_var, nullptr, floats + 8, 0, 0, true, false},
        {Item::cmd2, &entry::hub_cmd_balance_add, 0, 0, 0, false, false},
        {Item::cmd0, &entry::hub_cmd_capture_next_home, 0, 0, 0, false, false},
    };
    for (u32 i = 0; i < std::size(items); ++i) add_item(ctx, i, items[i]);
}
