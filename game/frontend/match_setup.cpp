// The match setup's step machine (a map is chosen, then a mode, an era and, for modes the host
// does not decide alone, a zone), the rotation-full flag the screens show, the game search's query
// text, the answer to a buddy request, and the start of a local game from the front end.
#include "game/frontend/entries.h"
#include "game/ui/controls/list/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"
#include "game/campaign/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"

namespace {
constexpr i32 STEP_MODE = 1, STEP_ERA = 2, STEP_ZONE = 3;
constexpr u32 MODE_ITEMS = 5, ERA_ITEMS = 2, ZONE_BITS_BOUND = 9;  // zone items are the bits 1, 2, 4, 8
constexpr u32 ERA_TEXT_GROUP = 0x8F1639D0u;
constexpr u32 ROTATION_FULL_SIGNAL = 0xE1CF8D42u;
constexpr u32 SETUP_LIST_TYPE = 2010;
constexpr u32 SCREEN_FOCUS_OBJECT = 156;  // the screen's word naming its focused object
// The buddy request's waiting screen and the three answers it may end with.
constexpr u32 BUDDY_WAITING = 0xA2881EC3u, BUDDY_ACCEPTED = 0xECEB6E64u, BUDDY_REFUSED = 0xF8A095BCu,
              BUDDY_FAILED = 0x20C524A9u;
// The query text: its buffer, the capacity the format is given and its three values.
constexpr u32 QUERY_BUFFER = 48, QUERY_CAPACITY = 40, QUERY_FLAG = 1, QUERY_VALUE = 0x40000000u;
// The local start: the kinds that differ, the parameter a kind-6 start takes as 0, and where the
// start's configuration keys are listed.
constexpr i32 KIND_INDEXED = 6, KIND_FROM_RECORD = 7;
constexpr u32 PARAM_AS_ZERO = 4;
constexpr u32 START_TABLE_KEY1 = 0x06219B84u, START_TABLE_KEY2 = 0x4F008C3Au;
constexpr u32 SESSION_MODE_LOCAL = 6;

// The part of the team manager the local start marks.
namespace start_manager {
constexpr Field<u8, 252> not_from_record;
constexpr Field<u8, 301> indexed_start;
}  // namespace start_manager
}  // namespace

// v0 the bound below which the current step's item values lie.
GUEST_FUNCTION_ENTRY_UNKNOWN(match_setup_step_limit) {
    switch (entry::match_setup_step.get()) {
    case STEP_MODE: ctx.v0() = MODE_ITEMS; return;
    case STEP_ERA: ctx.v0() = ERA_ITEMS; return;
    case STEP_ZONE: ctx.v0() = ZONE_BITS_BOUND; return;
    default: ctx.v0() = 0; return;
    }
}

// a0 map record, a1 item value: v0 non-zero when the map offers the item at the current step.
GUEST_FUNCTION_ENTRY_UNKNOWN(match_setup_item_available) {
    const u32 map = ctx.a0(), item = ctx.a1();
    const u32 mode = (u32)entry::match_setup_mode.get(), era = (u32)entry::match_setup_era.get();
    switch (entry::match_setup_step.get()) {
    case STEP_MODE: ctx.v0() = gcall<entry::cfg_record_slot_any_mode_word>(ctx, map, item); return;
    case STEP_ERA: ctx.v0() = gcall<entry::cfg_record_slot_any_mode_bit>(ctx, map, mode, item); return;
    case STEP_ZONE: ctx.v0() = gcall<entry::cfg_record_slot_test>(ctx, map, mode, era, item); return;
    default: ctx.v0() = 0; return;
    }
}

// a0 item value: v0 its text at the current step.
GUEST_FUNCTION_ENTRY_UNKNOWN(match_setup_item_name) {
    const u32 item = ctx.a0();
    switch (entry::match_setup_step.get()) {
    case STEP_MODE: ctx.v0() = gcall<entry::game_type_text_a>(ctx, item); return;
    case STEP_ERA: {
        const u32 key = item == 0 ? entry::era_name_key_0.get() : item == 1 ? entry::era_name_key_1.get() : 0u;
        ctx.v0() = gcall<entry::named_table_lookup>(ctx, ERA_TEXT_GROUP, key);
        return;
    }
    case STEP_ZONE: ctx.v0() = gcall<entry::mode_bit_text>(ctx, item, 0u, 0u); return;
    default: ctx.v0() = entry::match_setup_default_text; return;
    }
}

// a0 the choice: v0 1 once the setup is complete (after the era when the host decides the mode's
// zones alone, else after the zone).
GUEST_FUNCTION_ENTRY_UNKNOWN(match_setup_step_commit) {
    const u32 choice = ctx.a0();
    u32 done = 0;
    switch (entry::match_setup_step.get()) {
    case STEP_MODE:
        entry::match_setup_mode.set((i32)choice);
        entry::match_setup_step.set(STEP_ERA);
        break;
    case STEP_ERA:
        entry::match_setup_era.set((i32)choice);
        if ((gcall<entry::match_setup_zone_needed>(ctx, (u32)entry::match_setup_mode.get()) & 0xFFu) != 0)
            entry::match_setup_step.set(STEP_ZONE);
        else
            done = 1;
        break;
    case STEP_ZONE:
        entry::match_setup_zone.set(choice);
        done = 1;
        break;
    default: break;
    }
    gcall<entry::match_setup_widget_refresh>(ctx);
    ctx.v0() = done;
}

// a0 mode: v0 1 when a zone is chosen after the era.
GUEST_FUNCTION_ENTRY_UNKNOWN(match_setup_zone_needed) {
    ctx.v0() = (1u - gcall<entry::has_local_authority>(ctx, ctx.a0())) & 0xFFu;
}

// The setup list of the current screen goes back to its first row.
GUEST_FUNCTION_ENTRY_UNKNOWN(match_setup_widget_refresh) {
    const u32 screen = gcall<entry::screen_current_get>(ctx);
    if (screen == 0) return;
    const u32 list = rd32(screen + SCREEN_FOCUS_OBJECT);
    if (list != 0 && gcall<entry::widget_type_id_get>(ctx, list) == SETUP_LIST_TYPE) gcall<entry::ui_list_select>(ctx, list, 0u);
}

// a0 flag byte: the rotation is full (1) or has room (0); the screens are told when it fills.
GUEST_FUNCTION(rotation_full_flag_set, 0x08AF6770) {
    const u8 full = (u8)ctx.a0();
    entry::rotation_full.set(full);
    if (full != 0) gcall<entry::ui_focus_give>(ctx, ROTATION_FULL_SIGNAL);
}

// The game search's query text built again: optionally the fixed condition, then one of the
// image's two formats.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_query_text_build) {
    gcall<entry::session_list_filter_reset>(ctx);
    if (entry::net_query_fixed_flag.get() != 0) gcall<entry::session_list_filter_add_preset>(ctx);
    GuestFrame frame(ctx, QUERY_BUFFER);
    const u32 format = entry::net_query_format_select.get() != 0 ? entry::net_query_format_a : entry::net_query_format_b;
    gcall<entry::text_printf>(ctx, frame.at(0), format, QUERY_CAPACITY, QUERY_FLAG, QUERY_VALUE);
    gcall<entry::session_list_filter_append>(ctx, frame.at(0));
}

// Its four calls: the waiting screen's state, that screen shown, the authorisation (an accepted
// request only) and the answer's page.
GUEST_ENTRY_RULE(ui_screen_show, call buddy_request_result_show 2, call buddy_request_result_show -3)
GUEST_ENTRY_RULE(buddy_request_accept, call buddy_request_result_show 3, call buddy_request_result_show -2)
// a0 context, a1 result, a2 address of the asking profile's id: once the waiting screen is open,
// it is closed and the answer shown (an accepted request is authorised first).
GUEST_FUNCTION(buddy_request_result_show, 0x08AF68B0) {
    const i32 result = (i32)ctx.a1();
    const u32 data = ctx.a2();
    if (gcall<entry::ui_object_state_get>(ctx, BUDDY_WAITING, 1u) != 1) return;
    gcall<entry::ui_screen_show>(ctx, BUDDY_WAITING);
    u32 message = BUDDY_FAILED;
    if (result == 1) {
        gcall<entry::buddy_request_accept>(ctx, rd32(data));
        message = BUDDY_ACCEPTED;
    } else if (result <= 0) {
        message = BUDDY_REFUSED;
    }
    gcall<entry::ui_page_push>(ctx, message);
}

// a0 kind, a1 parameter of the next local start.
GUEST_FUNCTION(local_start_set, 0x08AF69F8) {
    entry::local_start_kind.set((i32)ctx.a0());
    entry::local_start_param.set(ctx.a1());
}

// Starts a local game of the chosen kind: its configuration record is selected and the front end
// asked to leave; without a record the front end stays. The team manager may not exist: it is
// marked only when it does.
GUEST_FUNCTION_ENTRY_UNKNOWN(local_start_run) {
    gcall<entry::session_game_type_set>(ctx, 0u);
    const i32 kind = entry::local_start_kind.get();
    entry::session_server_flag.set(1);
    entry::networked_switch.set(0);
    entry::networked_variant_b.set(0);
    if (kind == KIND_INDEXED && entry::local_start_param.get() == PARAM_AS_ZERO) entry::local_start_param.set(0u);
    u32 config = 0, option_a = 1, option_b = 0;
    const u32 manager = entry::manager_singleton.get();
    if (kind == KIND_FROM_RECORD) {
        if (manager != 0) set(manager, start_manager::not_from_record, u8{0});
        // The campaign turn kept in the save area under the current select word: its map, its
        // two campaign words and the select word it was kept under.
        const u32 r = gcall<entry::turn_snapshot_selected>(ctx);
        config = get(r, queue_rec::map_key);
        option_a = get(r, queue_rec::variant_word);
        option_b = get(r, queue_rec::side_word);
        entry::hub_table_select.set(static_cast<i32>(get(r, queue_rec::record_select)));
        entry::local_start_from_record.set(1);
    } else {
        if (manager != 0) set(manager, start_manager::not_from_record, u8{1});
        u32 index = 0;
        if (kind == KIND_INDEXED) {
            const u32 p = entry::local_start_param.get();
            index = p < 2 ? entry::local_start_index_low.get() : entry::local_start_index_high.get();
            option_a = p < 2 ? 0u : 1u;
            option_b = p > 3 ? 2u : (p == 1 || p == 3) ? 1u : 0u;
        } else {
            index = (u32)kind;
            option_a = kind >= 3 ? 1u : 0u;
            option_b = (kind == 0 || kind == 3) ? 1u : 0u;
        }
        GuestFrame frame(ctx, 16);
        const u32 table_word = frame.at(0), value = frame.at(4);
        if (gcall<entry::registry_find>(ctx, START_TABLE_KEY1, START_TABLE_KEY2, table_word) != 0 &&
            gcall<entry::table_get_at>(ctx, rd32(table_word), index, value) != 0)
            config = rd32(value + 4);
    }
    const u32 record = gcall<entry::cfg_record_find>(ctx, config, 1u);
    if (gcall<entry::cfg_record_select>(ctx, record) == 0) return;
    entry::local_start_option_a.set(option_a);
    entry::local_start_option_b.set(option_b);
    if (manager != 0) set(manager, start_manager::indexed_start, (u8)(kind == KIND_INDEXED ? 1 : 0));
    gcall<entry::session_mode_set>(ctx, SESSION_MODE_LOCAL);
    entry::frontend_leave.set(1);
}
