// The hub's small screen operations: the info overlay, the pause menu, the banner of the turn, the
// message line, tests of locations by id, two steps of the board refresh, the questions the
// screens ask of the current phase, and the file's globals (the input record, the battle
// snapshot and two lists) with their start-up and shutdown.
#include "game/teams/common/team_walk.h"
#include "game/teams/hub/turn_hub.h"
#include "game/engine/engine.h"
#include "game/flow/save/entries.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/common/entries.h"
#include "game/teams/control/team_settings.h"
#include "game/teams/control/team_upgrades.h"
#include "game/teams/hub/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 INFO_SCREEN = 0x41072b3bu, PAUSE_MENU = 0x4a95db6bu, TURN_BANNER = 0xa0dfca85u;
constexpr u32 SOUND_ACCEPT = 1, SOUND_REFUSE = 4;
constexpr u32 BANNER_BUSY = 0x2000u | 0x0800u;
constexpr i32 PAUSE_NO_RESULT = -1;
constexpr i32 PHASE_SITE = 3, PHASE_SELECT = 4, PHASE_REDISTRIBUTE = 9;
constexpr u32 PENDING_KINDS = 10, HUB_CODES = 7;
// What an entry of the pending upgrades' table means.
enum PendingAnswer : u8 { PENDING_ZERO = 0, PENDING_ONE = 1, PENDING_OWNED = 2 };
constexpr u32 OWNED = 3, NOT_OWNED = 2;

u32 hub_now() { return entry::manager_singleton.get(); }
u32 location_live(u32 id) { return id_table_find(entry::link_node_logic_table, id, true, rsim::TABLE_FLAVOUR); }

// The hub's pause and resume find the board view themselves: they are handed the hub.
void pause_view(CpuContext& ctx, bool pause) {
    const u32 h = hub_now();
    if (h == 0) return;
    if (pause) gcall<entry::board_view_pause>(ctx, h);
    else gcall<entry::board_view_resume>(ctx, h);
}

void open_info(CpuContext& ctx) {
    pause_view(ctx, true);
    gcall<entry::hub_cmd_info_open>(ctx, 0u);
    gcall<entry::ui_object_open_by_key>(ctx, INFO_SCREEN, 1u);
    gcall<entry::ui_current_screen_mark_dirty>(ctx, INFO_SCREEN);
    gcall<entry::ui_sound_play>(ctx, SOUND_ACCEPT);
}

bool borders_enemy(CpuContext& ctx, u32 team, u32 id) {
    const u32 loc = location_live(id);
    if (loc == 0) return false;
    return id_table_each(ctx, loc + lnlogic::links, true, Flavour::game, [&](u32 link) {
        const u32 a = get(link, loclink::end_a), b = get(link, loclink::end_b);
        const u32 other = location_live(a == id ? b : a);
        if (other == 0) return false;
        const u32 owner = get(other, lnlogic::owner_id);
        return owner != OBJECT_ID_NONE && owner != team;
    });
}

void grant_start_units(CpuContext& ctx, u32 owner, u32 id) {
    const u32 loc = location_live(id);
    if (loc == 0) return;
    gcall<entry::link_node_logic_set_owner>(ctx, loc, owner);
    set(loc, lnlogic::value, team_setting(ctx, TeamSetting::start_units));
}

// The group ids in table order, shuffled; only the second generator's advance lasts.
void groups_shuffle(CpuContext& ctx) {
    const u32 n = get(entry::location_group_table, idtab::count);
    if (n == 0) return;
    const u32 ids = gcall<entry::mem_alloc_checked>(ctx, 4 * n);
    if (ids == 0) return;
    u32 filled = 0;
    team_table_each(ctx, entry::location_group_table, true, [&](u32 g) {
        if (filled == n) return true;
        wr32(ids + 4 * filled++, get(rsim_object_part(g), oroot::id));
        return false;
    });
    gcall<entry::id_array_shuffle>(ctx, ids, ids + 4 * filled);
    gcall<entry::mem_free>(ctx, ids);
}

u32 current_component() {
    const u32 h = hub_now();
    return h != 0 ? get(h, hub::current) : 0u;
}

u32 phase_test(CpuContext& ctx) {
    const u32 h = hub_now(), c = current_component();
    if (c == 0) return 0;
    switch (get(h, hub::phase_code)) {
    case PHASE_SITE: return gcall_virtual(ctx, c, phase::SUB_STATE) == 1 ? 1u : 0u;
    case PHASE_REDISTRIBUTE: return gcall_virtual(ctx, c, phase::SUB_STATE) == 2 ? 1u : 0u;
    case PHASE_SELECT: return gcall_virtual(ctx, c, phase::SUB_STATE_2) == 2 ? 1u : 0u;
    default: return 0;
    }
}

u32 pending_state(CpuContext& ctx, u32 n) {
    const u32 list = entry::pending_upgrade_list;
    if (n >= get(list, dlist::count)) return 0;
    u32 node = get(list, dlist::head);
    for (u32 i = 0; i < n && node != 0; ++i) node = get(node, dlist_node::next);
    if (node == 0) return 0;
    const u32 u = get(node, dlist_node::value);
    if (u == 0) return 0;
    const i32 kind = team_upgrade_kind_of(ctx, u);
    if (kind < 0 || static_cast<u32>(kind) >= PENDING_KINDS) return 0;
    switch (rd8(entry::pending_upgrade_answers + static_cast<u32>(kind))) {
    case PENDING_ONE: return 1;
    case PENDING_OWNED: {
        const u32 h = hub_now();
        const u32 acc = h != 0 ? gcall<entry::team_account_find>(ctx, get(h, hub::current_team)) : 0u;
        if (acc == 0) return 0;
        return gcall<entry::find_by_category_id>(ctx, acc, static_cast<u32>(kind)) != 0 ? OWNED : NOT_OWNED;
    }
    default: return 0;
    }
}

// Location tests: a missing location answers no.
template <typename Test>
u32 location_test(u32 id, Test&& test) {
    const u32 loc = location_live(id);
    return loc != 0 && test(loc) ? 1u : 0u;
}
}  // namespace

// ---- Overlays and messages -----------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_open_info) { open_info(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_open_pause_menu) {
    set(u32{entry::hub_flags}, hub_fl::pause_menu_open, u8{1});
    entry::pause_menu_result.set(PAUSE_NO_RESULT);
    gcall<entry::ui_object_open_by_key>(ctx, PAUSE_MENU, 1u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_banner_open) {
    pause_view(ctx, true);
    gcall<entry::ui_object_open_by_key>(ctx, TURN_BANNER, 1u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_banner_close) {
    gcall<entry::ui_object_show>(ctx, TURN_BANNER, 0u);
    pause_view(ctx, false);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_banner_visible) {
    const u32 w = gcall<entry::ui_object_find>(ctx, TURN_BANNER, 1u);
    ctx.v0() = w != 0 && (get(w, ui_object::ui_state) & BANNER_BUSY) != 0 ? 1u : 0u;
}
// Its one call plays the refusal sound; the flag and the key are stores.
GUEST_ENTRY_RULE(hub_message_show, calls ui_sound_play)
// a0 text key: shown with the refusal sound.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_message_show) {
    set(u32{entry::hub_flags}, hub_fl::message_visible, u8{1});
    entry::hub_message_word.set(ctx.a0());
    gcall<entry::ui_sound_play>(ctx, SOUND_REFUSE);
}
// a0 side, a1 value (its low byte): sides 0 and 1 only.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_side_byte_set) {
    const u32 side = ctx.a0();
    if (side == 0) set(u32{entry::hub_flags}, hub_fl::side0_byte, static_cast<u8>(ctx.a1()));
    if (side == 1) set(u32{entry::hub_flags}, hub_fl::side1_byte, static_cast<u8>(ctx.a1()));
}

// ---- Location tests (a0 hub or team, a1 location id) ---------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(location_owned_by_current_team) {
    const u32 h = ctx.a0();
    ctx.v0() = location_test(ctx.a1(), [&](u32 loc) { return get(loc, lnlogic::owner_id) == get(h, hub::current_team); });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_is_unowned) {
    ctx.v0() = location_test(ctx.a1(), [](u32 loc) { return get(loc, lnlogic::owner_id) == OBJECT_ID_NONE; });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_is_full) {
    ctx.v0() = location_test(ctx.a1(), [&](u32 loc) {
        const i32 value = get(loc, lnlogic::value);
        return value >= static_cast<i32>(gcall<entry::link_node_logic_cap>(ctx, loc));
    });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_is_home) {
    ctx.v0() = location_test(ctx.a1(), [](u32 loc) { return get(loc, lnlogic::flag_byte) != 0; });
}
// a0 team account id, a1 location id: a neighbour held by another team.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_borders_enemy) { ctx.v0() = borders_enemy(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// ---- Steps of the board refresh ------------------------------------------------------------------
// a0 owner id, a1 location id.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_grant_start_units) { grant_start_units(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_groups_shuffle) { groups_shuffle(ctx); }

// ---- Questions about the current phase -----------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_phase_test) { ctx.v0() = phase_test(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_phase_permission) {
    const u32 c = current_component();
    ctx.v0() = c != 0 ? gcall_virtual(ctx, c, phase::PURCHASE_PERMISSION) : 0u;
}
// a0 n: what the n-th pending upgrade answers (0 past the list's end).
GUEST_FUNCTION_ENTRY_UNKNOWN(pending_upgrade_state) { ctx.v0() = pending_state(ctx, ctx.a0()); }
// a0 code: the table's answer for codes 0 to 6, else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_code_test) { ctx.v0() = ctx.a0() < HUB_CODES ? rd8(entry::hub_code_answers + ctx.a0()) : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_op_zero) { ctx.v0() = 0; }
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_op_nothing) {}

// The file's globals: the colours, the input record, the battle snapshot and the two lists; at
// the end the second list is emptied, then the pending upgrades and the snapshot go.
GUEST_STATIC_INIT(hub_overlay_statics) {
    if (construct) {
        store_scaled_colours(entry::hub_overlay_colours, entry::hub_overlay_colour_scale);
        gcall<entry::hub_input_reset>(ctx, u32{entry::hub_input});
        gcall<entry::queue_record_construct>(ctx, u32{entry::turn_battle_snapshot});
        dlist_init(entry::pending_upgrade_list, 0, 0);
        dlist_init(entry::hub_second_list, 0, 0);
        return;
    }
    dlist_free_all(ctx, entry::hub_second_list);
    board_upgrades_clear(ctx, entry::pending_upgrade_list);
    gcall<entry::queue_record_destruct>(ctx, u32{entry::turn_battle_snapshot});
}
