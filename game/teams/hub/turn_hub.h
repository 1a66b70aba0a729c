// The turn hub (one object, reached through entry::manager_singleton) and the global records it
// shares with its screens and phase components. Offsets are bytes from each record's start.
#pragma once
#include <optional>
#include "game/toolkit/toolkit.h"
#include "game/teams/phases/phases.h"

// TeamRecord (28 bytes): one side's values frozen for a battle.
namespace team_rec {
constexpr Field<u32, 0> team;
constexpr Field<u32, 4> units;
constexpr Field<i32, 8> chain_value;
constexpr Field<float, 12> kind5_factor;
constexpr Field<float, 16> kind209_factor;
constexpr Field<float, 20> kind208_factor;
constexpr Field<u8, 24> computer;
constexpr Field<u8, 25> kind6;
constexpr Field<u8, 26> side;
constexpr Field<u8, 27> attacker;  // 1: the side does not own the location the battle is fought at
constexpr u32 size = 28;
static_assert(fields_fit(size, team, units, chain_value, kind5_factor, kind209_factor, kind208_factor, computer, kind6, side,
                         attacker));
}  // namespace team_rec

// BoardView: what the hub itself touches of it (the overlay builds the rest).
namespace board_view {
constexpr Field<u8, 28> paused;
constexpr u32 size = 32;
static_assert(fields_fit(size, paused));
}  // namespace board_view

// The view records at the hub's tail (their fillers and the screens read the words in order).
// The status block: eleven words, no name.
namespace status_view {
constexpr Field<u32, 0> phase_code;
constexpr Field<u32, 4> notice;
constexpr Field<u32, 8> message_visible;
constexpr Field<u32, 12> no_open_panel;
constexpr Field<u32, 16> next_team_owns;     // the focused location is the next team's
constexpr Field<u32, 20> current_team_owns;  // the focused location is the current team's
constexpr Field<u32, 24> target_selected;
constexpr Field<u32, 28> message_b;
constexpr Field<u32, 32> message_c;
constexpr Field<u32, 36> message_word;
constexpr Field<u32, 40> view_mode;
constexpr u32 size = 44;
static_assert(fields_fit(size, phase_code, notice, message_visible, no_open_panel, next_team_owns, current_team_owns,
                         target_selected, message_b, message_c, message_word, view_mode));
}  // namespace status_view
// A team overview: what a team's twin and its account show.
namespace team_overview {
constexpr Field<u32, 0> displayed_balance;  // counts toward the balance
constexpr Field<u32, 4> falling;
constexpr Field<u32, 8> rising;
constexpr Field<u32, 12> team_code;
constexpr Field<u32, 16> source_capacity;
constexpr Field<u32, 20> computer;
constexpr Field<u32, 24> side;
constexpr Field<u32, 28> pending_units;
constexpr Field<u32, 32> at_topup_limit;
constexpr Field<u32, 36> decreasing;
constexpr Field<u32, 40> increasing;
constexpr Field<u32, 44> topup_limit;
constexpr Field<u32, 48> first_item_value;
constexpr Field<u32, 52> item_class;
constexpr Field<u32, 56> second_item_value;
constexpr u32 entry_keys = 60;  // five text keys
constexpr u32 ENTRY_KEYS = 5;
constexpr Field<u32, 80> entry_count;
constexpr Field<u32, 84> name;  // from mem_alloc_checked
constexpr Field<float, 88> count_rate;  // balance units per second
constexpr u32 value_words = 21;
constexpr u32 size = 92;
static_assert(fields_fit(size, displayed_balance, falling, rising, team_code, source_capacity, computer, side, pending_units,
                         at_topup_limit, decreasing, increasing, topup_limit, first_item_value, item_class,
                         second_item_value, entry_count, name, count_rate));
static_assert(entry_keys + 4 * ENTRY_KEYS == entry_count.offset && 4 * value_words == name.offset);
}  // namespace team_overview
// A location view: what a location's twin shows, seen from the current team.
namespace location_view {
constexpr Field<float, 0> share;
constexpr Field<u32, 4> first_value;
constexpr Field<u32, 8> team_code;
constexpr Field<u32, 12> flag;
constexpr Field<u32, 16> side;
constexpr Field<u32, 20> unit_value;
constexpr Field<u32, 24> owner_capacity;
constexpr Field<u32, 28> difference;
constexpr Field<u32, 32> sum;
constexpr Field<u32, 36> current_capacity;
constexpr Field<u32, 40> name;  // from mem_alloc_checked
constexpr u32 value_words = 10;
constexpr u32 size = 44;
static_assert(fields_fit(size, share, first_value, team_code, flag, side, unit_value, owner_capacity, difference, sum,
                         current_capacity, name));
}  // namespace location_view
// A purchase view: one offer of the info overlay.
namespace purchase_view {
constexpr Field<u32, 0> option;  // the kind shown (0 for an asset)
constexpr Field<u32, 4> affordable;
constexpr Field<u32, 8> can_buy;
constexpr Field<u32, 12> valid;
constexpr Field<u32, 16> owned;
constexpr Field<u32, 20> price;
constexpr Field<u32, 24> class_flag;
constexpr Field<u32, 28> name;  // from operator new[]
constexpr u32 value_words = 7;
constexpr u32 size = 32;
static_assert(fields_fit(size, option, affordable, can_buy, valid, owned, price, class_flag, name));
}  // namespace purchase_view
namespace hub_views {
// The order of the records' names in the image's name table.
enum RecordName : u32 { NAME_CURRENT_TEAM, NAME_TARGET, NAME_SOURCE, NAME_OTHER_TEAM, NAME_PURCHASE };
constexpr u32 RECORD_NAMES = NAME_PURCHASE + 3;
// The three report words the status filler writes (location ids).
enum ReportId : u32 { REPORT_FOCUSED, REPORT_SOURCE, REPORT_TARGET };
constexpr u32 CONSOLE_NAME_UNITS = 64;  // UTF-16 units of a console variable's name
}  // namespace hub_views

// TurnHub (804 bytes). The eleven phase components lie in field order from +8; the words from
// +208 up to the board view are not described (the view and the bytes after it keep the
// offsets the battle and snapshot code read).
namespace hub {
constexpr Field<i32, 0> phase_code;
constexpr Field<u32, 4> current;  // the current component's address, 0 = none
constexpr u32 refresh = 8;
constexpr u32 income = 16;
constexpr u32 site_action = 44;
constexpr u32 move_selection = 60;
constexpr u32 move_order = 92;
constexpr u32 auto_battle = 96;
constexpr u32 battle = 132;
constexpr u32 move_result = 160;
constexpr u32 redistribution = 180;
constexpr u32 turn_start = 200;
constexpr u32 game_end = 204;
constexpr u32 components_end = 208;
constexpr Field<u32, 248> board_view;
constexpr Field<u8, 252> reset_pending;
constexpr Field<u8, 253> battle_returned;
constexpr Field<u32, 256> current_team;
constexpr Field<u32, 260> source_location;
constexpr Field<u32, 264> target_location;
constexpr Field<u32, 268> fourth_id;
constexpr Field<u32, 272> move_mode;
constexpr Field<u32, 276> acting_code;
constexpr Field<u32, 280> view_mode;
constexpr Field<u32, 284> view_target;
constexpr Field<u32, 288> own_object;
constexpr Field<u8, 292> flag_a;
constexpr Field<u32, 296> fifth_id;
constexpr Field<u8, 300> free_target;  // the order's target may be any location, not only a neighbour
constexpr Field<u8, 301> new_campaign;
constexpr Field<u32, 304> pair_count;
constexpr Field<u32, 308> side1_assets;
constexpr Field<u32, 312> side0_assets;
constexpr u32 record_side0 = 316, record_side1 = 344;
constexpr u32 status_view = 372;
constexpr u32 status_words = 11;
static_assert(4 * status_words == status_view::size);
constexpr u32 current_overview = 416;
constexpr u32 target_view = 508;
constexpr u32 source_view = 552;
constexpr u32 other_overview = 596;
constexpr u32 purchase_views = 688;  // three of purchase_view::size
constexpr u32 tail_words = 784;      // four words
constexpr Field<i32, 800> voice_handle;
constexpr u32 size = 804;
static_assert(fields_fit(size, phase_code, current, board_view, reset_pending, battle_returned, current_team,
                         source_location, target_location, fourth_id, move_mode, acting_code, view_mode, view_target,
                         own_object, flag_a, fifth_id, free_target, new_campaign, pair_count, side1_assets, side0_assets,
                         voice_handle));
static_assert(refresh + refresh_phase::size <= income && game_end + phase::size == components_end &&
              components_end <= board_view.offset);
static_assert(record_side1 + team_rec::size == status_view && purchase_views + 3 * purchase_view::size == tail_words);

constexpr u32 NO_ID = 999;
constexpr u32 NO_TEAM = 4;
constexpr u32 MOVE_NONE = 4;
constexpr u32 VIEW_MODE_DEFAULT = 1;
// In this view mode the controller's full update runs only in phases 5, 8 and 11.
constexpr u32 VIEW_MODE_PARTIAL_INPUT = 3;
constexpr i32 PHASE_REFRESH = 0;
constexpr i32 PHASE_INCOME = 2;
constexpr i32 PHASE_COUNT = 12;  // codes 0..11 have a table entry; 12 is "no phase"
}  // namespace hub

// What the phase switch does for a requested phase 0..11: make one of the components current or
// keep the current one (then enter it). The turn layer leaves the contents of this table to us
// (PHASE_SWITCH in hub_input.cpp): each code selects the component of the phase it names, and
// code 1, which no phase asks for, keeps the current one as the codes above 11 do.
enum class PhaseAction : u8 { select, keep };
struct PhaseTableEntry {
    PhaseAction action;
    u32 component;  // offset in the hub, for `select`
};
// The entry for `code` from our table, or none above 11 (and below 0): the caller keeps the
// current component.
std::optional<PhaseTableEntry> phase_table_entry(i32 code);

// HubInput (40 bytes): 24 latch bytes raised by the screens and controllers, then four words.
namespace hub_in {
constexpr u32 LATCHES = 24;
constexpr u32 latch(u32 i) { return i; }
constexpr u32 LATCH_KEPT = 7, LATCH_HAND_OVER = 14, LATCH_PHASE_KEY = 15;
constexpr u32 LATCH_FINISH = 21, LATCH_BATTLE = 22, LATCH_SAVE_PROMPT = 23;
constexpr Field<i32, 24> requested_phase;
constexpr Field<u32, 28> source_location;
constexpr Field<u32, 32> selected_location;
constexpr Field<u32, 36> forced_view;
constexpr u32 size = 40;
static_assert(fields_fit(size, requested_phase, source_location, selected_location, forced_view));
}  // namespace hub_in

// What latch 15 (the phase key) does in each phase 0..12: ask for phase 3, 4, 9 or 10, or
// nothing. The contents are ours too (PHASE_KEY_OF in hub_input.cpp).
enum class PhaseKey : u8 { request_3, request_4, request_9, request_10, nothing };
constexpr i32 PHASE_KEY_CODES = 13;  // codes 0..12

// HubFlags (16 bytes): single bytes the screens and phases share.
namespace hub_fl {
constexpr Field<u8, 0> pause_menu_open;
constexpr Field<u8, 1> info_overlay_open;
constexpr Field<u8, 2> third_overlay_open;
constexpr Field<u8, 3> overlay_closed;
constexpr Field<u8, 4> notice;
constexpr Field<u8, 5> message_visible;
constexpr Field<u8, 6> message_b;
constexpr Field<u8, 7> message_c;
constexpr u32 page_kinds = 8;  // four bytes
constexpr Field<u8, 12> first_snapshot;
constexpr Field<u8, 13> keep_turn;
constexpr Field<u8, 14> side0_byte;
constexpr Field<u8, 15> side1_byte;
constexpr u32 size = 16;
static_assert(fields_fit(size, pause_menu_open, info_overlay_open, third_overlay_open, overlay_closed, notice,
                         message_visible, message_b, message_c, first_snapshot, keep_turn, side0_byte, side1_byte));
}  // namespace hub_fl

// HubStatus (20 bytes): the prompt kind and four values the current phase writes every update.
namespace hub_st {
constexpr u32 WORDS = 5;
constexpr u32 size = 20;
}  // namespace hub_st

struct CpuContext;
// The hub's operations the turn mode calls (their guest entries are not known).
void turn_hub_construct(CpuContext& ctx, u32 hub);
void turn_hub_destruct(CpuContext& ctx, u32 hub);

// Entry i of a table of the image's text addresses whose address lies in `table` (0 for an empty
// table), read by the hub's console items (hub_console.cpp); reading a table whose value the
// start-up has not found stops the run naming it.
u32 hub_table_text(const GuestVar<u32>& table, u32 i);
