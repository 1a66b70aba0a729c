// The hub's frame: while the pause menu or the info overlay covers the board, only that
// overlay runs, else a board frame (input, the current phase, the phase switch, the view mode).
// Every frame then refreshes the view records, steps the board view and plays the voice queue.
#include "game/teams/hub/turn_hub.h"
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/campaign/entries.h"
#include "game/players/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/overlay/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 INFO_SCREEN = 0x41072b3bu;
constexpr u32 TIER_PAGE = 0x0a417219u, ASSET_PAGE = 0x8c6e0fe2u, BEST_PAGE = 0x64c7f97du;
constexpr u32 VOICE_CLOSER = 0x260470aeu, VOICE_WIDER = 0x9a89bce5u;
constexpr u32 VIEW_GROUP = 2, VIEW_LOCATION = 3;  // view modes 1 (own) to 3
constexpr u32 LATCH_LIST = 8, LATCH_CLOSER = 16, LATCH_WIDER = 17, LATCH_MENU = 19;
enum PauseResult : i32 { RESUME = 0, LEAVE = 1, SAVE_AND_LEAVE = 2 };
constexpr VOff SCREEN_KEY = 192_vb;  // the screen's key
constexpr u32 PAGES = 4;  // main, tier, asset and best-item page kinds
constexpr u32 TIER_KINDS[3] = {101, 102, 104};
constexpr u32 BEST_RANGES[3][2] = {{7, 9}, {1, 3}, {4, 6}};

// The status code each view mode (0 to 6) gives the phases' status word. Our own codes: the
// own view and anything unnamed show 0, the group view 3 and the location view 4; the modes past
// the location view, which only a forced view sets, show 1.
constexpr u32 VIEW_CLASSES[7] = {0, 0, 3, 4, 1, 1, 1};

// The live type-51 point holders: the first whose point record carries the board's own mark is
// the object the own view follows.
constexpr u32 HOLDER_RECORD = 32;  // the holder's point record (or 0)
constexpr u32 OWN_OBJECT_MARK = 8;
u32 own_object_find(CpuContext& ctx) {
    u32 found = hub::NO_ID;
    id_table_each(ctx, entry::point_holder_table, true, Flavour::shared, [&](u32 o) {
        const u32 r = rd32(o + HOLDER_RECORD);
        if (r == 0 || gcall<entry::point_record_has_flags>(ctx, r, OWN_OBJECT_MARK) == 0) return false;
        found = root_id(o, Flavour::shared);
        return true;
    });
    return found;
}

u32 in() { return entry::hub_input; }
u32 flags() { return entry::hub_flags; }
bool latch(u32 i) { return rd8(in() + hub_in::latch(i)) != 0; }
void raise(u32 i) { wr8(in() + hub_in::latch(i), 1); }

bool interactive(i32 code) { return code >= 2 && code <= 11 && code != 6; }

u32 focus(CpuContext& ctx, u32 h) { return gcall<entry::turn_hub_focus_location>(ctx, h); }
u32 live_vb(u32 table, u32 id) { return id_table_find(table, id, true, rsim::TABLE_FLAVOUR); }

void voice(CpuContext& ctx, u32 line) {
    gcall<entry::voice_queue_push>(ctx, line, 0u, 1u, 1u, 0.0f, 0.0f);
}

// The view target follows the focused location's group (mode 2) or the location (mode 3).
void target_from_mode(CpuContext& ctx, u32 h, u32 m) {
    u32 view_object = hub::NO_ID;
    if (m == VIEW_GROUP) {
        const u32 g = gcall<entry::location_group_of_location>(ctx, focus(ctx, h));
        if (g != 0) view_object = get(g, lgroup::view_object);
    } else if (m == VIEW_LOCATION) {
        const u32 loc = live_vb(entry::link_node_logic_table, focus(ctx, h));
        if (loc != 0) view_object = gcall<entry::location_view_object_id>(ctx, loc);
    } else {
        return;
    }
    if (view_object == hub::NO_ID) return;
    set(h, hub::view_target, view_object);
    gcall<entry::view_target_notify>(ctx, h);
}

void view_update(CpuContext& ctx, u32 h) {
    u32 m = get(h, hub::view_mode);
    const u32 forced = get(in(), hub_in::forced_view);
    const u32 c = get(h, hub::current);
    if (forced != 0) {
        m = forced;
        set(h, hub::view_mode, m);
    } else if (c != 0 && gcall_virtual(ctx, c, phase::VIEW_QUERY) != 0) {
        if (latch(LATCH_CLOSER) && m <= 2) {
            set(h, hub::view_mode, ++m);
            if (m == VIEW_LOCATION) voice(ctx, VOICE_CLOSER);
        } else if (latch(LATCH_WIDER)) {
            if (m < VIEW_GROUP || m > VIEW_LOCATION) {
                set(h, hub::view_target, get(h, hub::own_object));
                return;
            }
            set(h, hub::view_mode, --m);
            if (m == VIEW_GROUP) voice(ctx, VOICE_WIDER);
        }
    }
    set(h, hub::view_target, get(h, hub::own_object));
    target_from_mode(ctx, h, m);
}

// The save goes into the snapshot the campaign's record select names; it is marked valid only
// once the writer says it was written whole.
void pause_result(CpuContext& ctx, u32 h) {
    gcall<entry::input_frame_update>(ctx);
    const u32 f = flags();
    switch (entry::pause_menu_result.get()) {
    case LEAVE:
        raise(hub_in::LATCH_FINISH);
        set(f, hub_fl::pause_menu_open, u8{0});
        break;
    case RESUME:
        set(f, hub_fl::pause_menu_open, u8{0});
        if (get(f, hub_fl::info_overlay_open) != 0 && gcall<entry::ui_object_state_get>(ctx, INFO_SCREEN, 1u) != 0)
            gcall<entry::ui_current_screen_mark_dirty>(ctx, INFO_SCREEN);
        break;
    case SAVE_AND_LEAVE: {
        const u32 record =
            entry::save_record + (entry::hub_table_select.get() != 0 ? save_rec::queue2 : save_rec::queue1);
        if (gcall<entry::turn_hub_snapshot_write>(ctx, h, record) != 0) set(record, queue_rec::valid, u8{1});
        raise(hub_in::LATCH_SAVE_PROMPT);
        set(f, hub_fl::pause_menu_open, u8{0});
        raise(hub_in::LATCH_FINISH);
        break;
    }
    default: break;
    }
}

u32 purchase_slot(u32 h, u32 n) { return h + hub::purchase_views + n * purchase_view::size; }

void overlay_pages(CpuContext& ctx, u32 h, u32 screen) {
    const u32 f = flags(), kinds = f + hub_fl::page_kinds;
    const u32 key = gcall_virtual(ctx, screen, SCREEN_KEY);
    const u32 page_keys[PAGES] = {INFO_SCREEN, TIER_PAGE, ASSET_PAGE, BEST_PAGE};
    for (u32 i = 0; i < PAGES; ++i) wr8(kinds + i, key == page_keys[i] ? 1 : 0);
    const u32 acc = gcall<entry::team_account_find>(ctx, get(h, hub::current_team));
    if (key == INFO_SCREEN) {
        set(f, hub_fl::message_b, u8{0});
        set(f, hub_fl::message_c, u8{0});
    } else if (key == TIER_PAGE) {
        for (u32 n = 0; n < 3; ++n) gcall<entry::plain_item_view_fill>(ctx, purchase_slot(h, n), TIER_KINDS[n]);
    } else if (key == ASSET_PAGE && acc != 0) {
        const bool side1 = gcall<entry::team_to_side>(ctx, get(acc, account::team)) == 1;
        const u32 list = side1 ? get(h, hub::side1_assets) : get(h, hub::side0_assets);
        if (list == 0) return;
        const u32 pairs = get(h, hub::pair_count);
        for (u32 n = 0; n < 3 && n < pairs; ++n)
            gcall<entry::asset_purchase_view_fill>(ctx, purchase_slot(h, n), rd32(list + 4 * n));
    } else if (key == BEST_PAGE && acc != 0) {
        for (u32 n = 0; n < 3; ++n) {
            const u32 kind = gcall<entry::team_best_kind_in_range>(ctx, acc, BEST_RANGES[n][0], BEST_RANGES[n][1]);
            gcall<entry::classed_item_view_fill>(ctx, purchase_slot(h, n), kind);
        }
    }
}

void overlay_update(CpuContext& ctx, u32 h) {
    const u32 f = flags();
    for (u32 i = 0; i < PAGES; ++i) wr8(f + hub_fl::page_kinds + i, 0);
    if (const u32 screen = gcall<entry::screen_current_get>(ctx)) {
        overlay_pages(ctx, h, screen);
        return;
    }
    if (gcall<entry::ui_object_state_get>(ctx, INFO_SCREEN, 1u) != 0) {
        gcall<entry::ui_current_screen_mark_dirty>(ctx, INFO_SCREEN);
        return;
    }
    if (h != 0) gcall<entry::board_view_resume>(ctx, h);
    set(f, hub_fl::overlay_closed, u8{0});
    set(f, hub_fl::info_overlay_open, u8{0});
}

void views_update(CpuContext& ctx, u32 h) {
    gcall<entry::status_view_fill>(ctx, h + hub::status_view, h);
    gcall<entry::location_view_fill>(ctx, h + hub::target_view, node_replica_find(focus(ctx, h)));
    gcall<entry::location_view_fill>(ctx, h + hub::source_view, node_replica_find(get(h, hub::source_location)));
    gcall<entry::team_overview_fill>(ctx, h + hub::current_overview, owner_replica_find(get(h, hub::current_team)));
    gcall<entry::team_overview_fill>(ctx, h + hub::other_overview, owner_replica_find(gcall<entry::team_list_find>(ctx, h)));
}

bool overlay_open() {
    const u32 f = flags();
    return get(f, hub_fl::pause_menu_open) != 0 || get(f, hub_fl::info_overlay_open) != 0 ||
           get(f, hub_fl::third_overlay_open) != 0;
}

void board_frame(CpuContext& ctx, u32 h) {
    if (interactive(get(h, hub::phase_code)) && gcall<entry::save_op_is_running>(ctx) == 0)
        gcall<entry::turn_hub_input_frame>(ctx, h);
    else
        gcall<entry::hub_input_clear>(ctx, in());
    set(flags(), hub_fl::notice, u8{0});
    set(flags(), hub_fl::message_visible, u8{0});
    if (const u32 c = get(h, hub::current)) gcall_virtual(ctx, c, phase::UPDATE);
    gcall<entry::turn_hub_phase_keys>(ctx, h);
    gcall<entry::turn_hub_phase_switch>(ctx, h);
    if (!interactive(get(h, hub::phase_code))) return;
    gcall<entry::turn_hub_view_update>(ctx, h);
    const u32 c = get(h, hub::current);
    if (c == 0) return;
    if (latch(LATCH_MENU) && gcall_virtual(ctx, c, phase::MENU_QUERY) != 0) {
        gcall<entry::turn_hub_open_pause_menu>(ctx, h);
    } else if (latch(LATCH_LIST) && gcall_virtual(ctx, c, phase::LIST_QUERY) != 0) {
        gcall<entry::side_asset_lists_build>(ctx, h);
        gcall<entry::turn_hub_open_info>(ctx, h);
    }
}

void frame(CpuContext& ctx, u32 h) {
    if (overlay_open()) {
        if (get(flags(), hub_fl::pause_menu_open) != 0) gcall<entry::pause_menu_result_apply>(ctx, h);
        else if (get(flags(), hub_fl::info_overlay_open) != 0) gcall<entry::turn_hub_overlay_update>(ctx, h);
    } else {
        board_frame(ctx, h);
    }
    gcall<entry::turn_hub_views_update>(ctx, h);
    if (const u32 view = get(h, hub::board_view)) gcall<entry::board_view_frame>(ctx, view);
    gcall<entry::voice_queue_update>(ctx);
}
}  // namespace

// a0 the hub: one frame of play on the board.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_frame) { frame(ctx, ctx.a0()); }
// Picking the own object ends with the view step; the search before it may call, so only the
// count from the end is sure.
GUEST_ENTRY_RULE(turn_hub_view_update, call turn_hub_pick_own_object -1)
// a0 the hub: the view mode follows the forced view or the view latches; the view target
// follows the mode.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_view_update) { view_update(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(turn_hub_pick_own_object, call turn_hub_enter_map 5, call turn_hub_enter_map -5)
// a0 the hub: the own object found again, then the view follows.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_pick_own_object) {
    const u32 h = ctx.a0();
    set(h, hub::own_object, hub::NO_ID);
    set(h, hub::own_object, own_object_find(ctx));
    gcall<entry::turn_hub_view_update>(ctx, h);
}
// a0 the hub; v0 the status code of its view mode.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_view_class) {
    const u32 m = get(ctx.a0(), hub::view_mode);
    ctx.v0() = m < 7 ? VIEW_CLASSES[m] : 0u;
}
// a0 the hub: what the pause menu's result asks for.
GUEST_FUNCTION_ENTRY_UNKNOWN(pause_menu_result_apply) { pause_result(ctx, ctx.a0()); }
// a0 the hub: the info overlay's pages, or its close.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_overlay_update) { overlay_update(ctx, ctx.a0()); }
// a0 the hub: the purchase views' values go (their names stay).
GUEST_FUNCTION_ENTRY_UNKNOWN(purchase_views_clear) {
    for (u32 n = 0; n < 3; ++n)
        for (u32 w = 0; w < 7; ++w) wr32(purchase_slot(ctx.a0(), n) + 4 * w, 0);
}
// a0 the hub: the view records from the hub and the instance-side records.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_views_update) { views_update(ctx, ctx.a0()); }
