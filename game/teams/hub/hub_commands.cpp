// The hub's further console commands: the purchase slots' layout, the item descriptions of the
// info overlay and the move announcement, and the query commands the status screens run by
// name (location and team names, the turn's description, the message text, the overviews'
// entries and the report page). Every text a command prints comes from the image's text tables
// or its constant data; a missing piece skips what needs it.
#include "game/teams/hub/turn_hub.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/math/dlist.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/computer_controller.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_upgrades.h"
#include "game/teams/hub/entries.h"
#include "game/teams/phases/entries.h"
#include "game/teams/planner/planner.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/core/entries.h"
#include "runtime/core/log.h"

#include <iterator>
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 MESSAGE_GROUP = 0x4f008c3au, TURN_GROUP = 0x0033155fu;
constexpr u32 LINE_UNITS = 128;                          // a command's name or a printed line
constexpr u32 ANNOUNCE_BYTES = 512, ANNOUNCE_UNITS = 256;  // the announcement's buffer and limit
constexpr u32 UTF16 = 2;
constexpr u32 REGISTERED = 1;
constexpr u32 OFFERED_SLOTS = 3;
constexpr u32 ICON_COLUMNS = 4;
constexpr u32 KIND_CLOSE = 101, KIND_SIDE = 102, KIND_KEEP_TURN = 104;

u32 hub_now() { return entry::manager_singleton.get(); }
u32 lookup(CpuContext& ctx, u32 group, u32 key) { return gcall<entry::named_table_lookup>(ctx, group, key); }
void write_text(CpuContext& ctx, u32 text) { gcall<entry::console_write_raw>(ctx, text); }
u32 current_account(CpuContext& ctx, u32 h) { return gcall<entry::team_account_find>(ctx, get(h, hub::current_team)); }

// The list of asset ids the hub offers to `side` (0 when none) and its length.
u32 offered_list(u32 h, u32 side) { return side == 1 ? get(h, hub::side1_assets) : get(h, hub::side0_assets); }
u32 asset_find(u32 id) { return id_table_find(entry::team_asset_table, id, true, Flavour::game); }

// Usage texts are numbered from 1 as the items are registered.
// Each answers 1 in v0 after printing (the print's own result is not the handler's).
bool usage_0(CpuContext& ctx, const GuestVar<u32>& table, u32 item) {
    if ((ctx.a0() & 0xFFu) == 0) return false;
    if (const u32 usage = hub_table_text(table, item - 1)) gcall<entry::console_printf>(ctx, usage);
    ctx.v0() = 1;
    return true;
}
bool usage_2(CpuContext& ctx, const GuestVar<u32>& table, u32 item) {
    if ((ctx.a1() & 0xFFu) == 0 && (ctx.a2() & 0xFFu) == 0) return false;
    if (const u32 usage = hub_table_text(table, item - 1)) gcall<entry::console_printf>(ctx, usage);
    ctx.v0() = 1;
    return true;
}

// ---- The purchase slots ------------------------------------------------------------------------
// The asset's icon is one cell of a grid four cells wide; its announcement row numbers the cell.
void icon_place(CpuContext& ctx, u32 w, u32 a) {
    const u32 c = get(a, asset::cue_row);
    const float s = entry::hub_offer_cell_size.get();
    const float col = static_cast<float>(c % ICON_COLUMNS), row = static_cast<float>(c / ICON_COLUMNS);
    gcall<entry::widget_point_set>(ctx, w, 0u, col * s, row * s);
    gcall<entry::widget_point_set>(ctx, w, 1u, (col + 1.0f) * s, (row + 1.0f) * s);
}
void caption_set(CpuContext& ctx, u32 w, u32 a) {
    wr32(w + entry::widget_text_group_offset.get(), get(a, asset::kind_group));
    gcall<entry::widget_text_set>(ctx, w, get(a, asset::kind));
}

void offer_layout(CpuContext& ctx) {
    const u32 h = hub_now();
    const u32 acc = h != 0 ? current_account(ctx, h) : 0u;
    if (acc == 0) return;
    gcall<entry::ui_current_entry_set>(ctx, 0u);
    const u32 screen = gcall<entry::screen_current_get>(ctx);
    if (screen == 0) return;
    const u32 list = offered_list(h, gcall<entry::team_to_side>(ctx, get(acc, account::team)));
    const u32 n = list != 0 ? get(h, hub::pair_count) : 0u;
    for (u32 i = 0; i < n; ++i) {
        const u32 a = asset_find(rd32(list + 4 * i));
        if (a == 0) continue;
        if (i >= OFFERED_SLOTS) {
            entry::hub_offered_count.set(static_cast<i32>(i));
            return;
        }
        // The two id tables are consulted only for a slot that is laid out.
        const u32 icon_id = rd32(entry::hub_offer_icon_ids.get() + 4 * i);
        if (const u32 w = gcall<entry::widget_find_by_id>(ctx, screen, icon_id)) icon_place(ctx, w, a);
        const u32 caption_id = rd32(entry::hub_offer_caption_ids.get() + 4 * i);
        if (const u32 w = gcall<entry::widget_find_by_id>(ctx, screen, caption_id)) caption_set(ctx, w, a);
    }
    entry::hub_offered_count.set(static_cast<i32>(n));
}

// ---- The item descriptions ---------------------------------------------------------------------
struct Info {
    u32 at;
    void text(u32 which, u32 t) const { wr32(at + 4 * which, t); }
    void number(u32 which, u32 v) const { wr32(at + 8 + 4 * which, v); }
};

// A tier upgrade of `kind` made for a moment on the stack: `use` reads it, then it is destroyed.
template <typename Use>
void with_temporary_upgrade(CpuContext& ctx, u32 kind, Use&& use) {
    GuestFrame frame(ctx, tierupg::size);
    const u32 u = frame.at(0);
    gcall<entry::tier_upgrade_ctor>(ctx, u, kind);
    use(u);
    gcall_virtual(ctx, u, tupg::DTOR);
}

void describe_offered(CpuContext& ctx, u32 h, const Info& info, u32 n) {
    entry::hub_info_column.set(static_cast<i32>(n));
    const u32 rec = owner_replica_find(get(h, hub::current_team));
    if (rec == 0 || n >= get(h, hub::pair_count)) return;
    const u32 list = offered_list(h, gcall<entry::team_to_side>(ctx, get(rec, ownrep::team)));
    const u32 a = list != 0 ? asset_find(rd32(list + 4 * n)) : 0u;
    if (a == 0) return;
    if (const u32 node = get(a + asset::modifiers, dlist::head)) {
        const u32 first = get(node, dlist_node::value);
        info.text(0, gcall<entry::team_upgrade_text>(ctx, first, 1u));
        info.number(0, gcall_virtual(ctx, first, tupg::VALUE));
    }
    info.text(1, gcall<entry::team_asset_definition>(ctx, a));
}

struct Chain {
    i32 column, low, high;
};
constexpr Chain CHAINS[3] = {{2, 4, 6}, {1, 1, 3}, {0, 7, 9}};

void describe_chain(CpuContext& ctx, u32 h, const Info& info, const Chain& c) {
    entry::hub_info_column.set(c.column);
    const u32 acc = current_account(ctx, h);
    const u32 best = acc != 0 ? gcall<entry::team_best_upgrade_in_range>(ctx, acc, c.low, c.high) : 0u;
    if (best == 0) return;
    info.text(0, gcall<entry::team_upgrade_text>(ctx, best, 0u));
    info.number(0, gcall_virtual(ctx, best, tupg::VALUE));
    const u32 kind = gcall_virtual(ctx, best, tupg::KIND);
    if (gcall<entry::upgrade_kind_flag>(ctx, kind) == 0) return;
    with_temporary_upgrade(ctx, kind + 1, [&](u32 u) {
        info.text(1, gcall<entry::team_upgrade_text>(ctx, u, 1u));
        info.number(1, gcall<entry::tier_upgrade_value>(ctx, u));
    });
}

void describe_single(CpuContext& ctx, const Info& info, u32 kind, i32 column) {
    entry::hub_info_column.set(column);
    with_temporary_upgrade(ctx, kind, [&](u32 u) {
        info.text(0, gcall<entry::team_upgrade_text>(ctx, u, 0u));
        info.number(0, gcall<entry::tier_upgrade_value>(ctx, u));
    });
}

void describe(CpuContext& ctx, u32 n) {
    const u32 h = hub_now();
    if (h == 0) return;
    const Info info{h + hub::tail_words};
    // A description starts from the image's default text.
    const u32 none = entry::hub_item_default_text.get();
    info.text(0, none);
    info.text(1, none);
    if (n < OFFERED_SLOTS) describe_offered(ctx, h, info, n);
    else if (n < 6) describe_chain(ctx, h, info, CHAINS[n - 3]);
    else if (n == 6) describe_single(ctx, info, KIND_CLOSE, 0);
    else if (n == 7) describe_single(ctx, info, KIND_SIDE, 1);
    else if (n == 8) describe_single(ctx, info, KIND_KEEP_TURN, 2);
}

// ---- The move announcement ---------------------------------------------------------------------
constexpr u32 MOVE_KEYS[4] = {0xc8d8a7ffu, 0x71f94323u, 0xcec491e2u, 0xb630a763u};  // by move mode

void announce(CpuContext& ctx) {
    const u32 h = hub_now();
    if (h == 0) return;
    const u32 loc = node_replica_find(get(h, hub::fourth_id));
    const u32 mode = get(h, hub::move_mode);
    if (loc == 0 || mode >= std::size(MOVE_KEYS)) return;
    const u32 format = lookup(ctx, MESSAGE_GROUP, MOVE_KEYS[mode]);
    const u32 team = gcall<entry::team_name_text>(ctx, get(h, hub::acting_code));
    const u32 place = gcall<entry::link_node_replica_name>(ctx, loc);
    GuestFrame frame(ctx, ANNOUNCE_BYTES);
    const u32 buf = frame.at(0);
    wr16(buf, 0);
    gcall<entry::text_printf_alt>(ctx, buf, format, ANNOUNCE_UNITS, 1u, team, place);
    write_text(ctx, buf);
}

// ---- The query commands ------------------------------------------------------------------------
constexpr i32 PAGE_NONE = -1, PAGE_LAST = 6;
constexpr u32 MARKER_INCOME = 0, MARKER_PASSED = 1, MARKER_KEPT = 2;
constexpr u32 FORMAT_PASSED = 0xbf633b73u, TEXT_NO_TEAM = 0xb0230e0au;
constexpr u32 FORMAT_KEPT = 0x71c0031bu, TEXT_NO_CURRENT = 0x2c2d7352u, TEXT_NO_NEXT = 0x2f76e269u;
constexpr u32 FORMAT_SHORT_PLAN = 0x185b5ae7u, FORMAT_PLAN = 0xf310022bu;

// One line formatted into a bounded buffer and written; false (nothing written) without a format.
template <typename... Args>
bool write_line(CpuContext& ctx, u32 format, Args... args) {
    if (format == 0) return false;
    GuestFrame frame(ctx, LINE_UNITS * UTF16);
    const u32 buf = frame.at(0);
    wr16(buf, 0);
    gcall<entry::text_printf_alt>(ctx, buf, format, LINE_UNITS, 1u, args...);
    write_text(ctx, buf);
    return true;
}

bool write_location_name(CpuContext& ctx, u32 id) {
    const u32 loc = node_replica_find(id);
    const u32 name = loc != 0 ? gcall<entry::link_node_replica_name>(ctx, loc) : 0u;
    if (name == 0) return false;
    write_text(ctx, name);
    return true;
}
u32 report_id(u32 which) { return rd32(entry::hub_report_ids + 4 * which); }
u32 focus_id(CpuContext& ctx) {
    const u32 h = hub_now();
    return h != 0 ? gcall<entry::turn_hub_focus_location>(ctx, h) : hub::NO_ID;
}

u32 team_name_or(CpuContext& ctx, u32 rec, u32 missing_key) {
    if (rec != 0)
        if (const u32 name = gcall<entry::owner_replica_name>(ctx, rec)) return name;
    return lookup(ctx, TURN_GROUP, missing_key);
}

// Entry i of a list (its node's value), or 0 past its end.
u32 list_value(u32 list, u32 i) {
    u32 node = get(list, dlist::head);
    for (u32 k = 0; node != 0 && k < i; ++k) node = get(node, dlist_node::next);
    return node != 0 ? get(node, dlist_node::value) : 0u;
}

// The text of entry n of the plan the machine's team follows, or 0.
u32 plan_entry_text(CpuContext& ctx, u32 plan, u32 n) {
    const u32 upgrades = get(plan + tplan::upgrades, dlist::count);
    if (n < upgrades) {
        const u32 u = list_value(plan + tplan::upgrades, n);
        if (u == 0) return 0;
        if (const u32 text = gcall<entry::team_upgrade_text>(ctx, u, 0u)) return text;
        return 0;
    }
    const u32 at = n - upgrades;
    if (at >= get(plan + tplan::assets, dlist::count)) return 0;
    const u32 block = list_value(plan + tplan::assets, at);
    const u32 a = block != 0 ? asset_find(rd32(block)) : 0u;
    return a != 0 ? gcall<entry::team_asset_kind_definition>(ctx, a) : 0u;
}

bool describe_plan(CpuContext& ctx, u32 h, u32 n) {
    const u32 acc = current_account(ctx, h);
    if (acc == 0 || gcall<entry::team_played_by_computer>(ctx, acc) == 0) return false;
    const u32 controller = get(acc, account::controller);
    const u32 planner = controller != 0 ? get(controller, cctrl::planner) : 0u;
    if (planner == 0) return false;
    const u32 plan = planner + tplanner::best;
    const u32 text = plan_entry_text(ctx, plan, n);
    if (text == 0) return false;
    const u32 entries = get(plan + tplan::upgrades, dlist::count) + get(plan + tplan::assets, dlist::count);
    const u32 team = gcall<entry::team_name_text>(ctx, get(acc, account::team));
    if (entries < 2) return write_line(ctx, lookup(ctx, TURN_GROUP, FORMAT_SHORT_PLAN), team, text);
    if (n != 0) {
        write_text(ctx, text);
        return true;
    }
    return write_line(ctx, lookup(ctx, TURN_GROUP, FORMAT_PLAN), team, text);
}

bool describe_turn(CpuContext& ctx, u32 n) {
    const u32 h = hub_now();
    if (h == 0) return false;
    const u32 marker = entry::turn_advance_marker.get();
    if (marker == MARKER_INCOME) return describe_plan(ctx, h, n);
    if (n != 0) return false;
    const u32 a = owner_replica_find(get(h, hub::current_team));
    // The format first, then the team names in the order they are written.
    if (marker == MARKER_PASSED) {
        const u32 format = lookup(ctx, TURN_GROUP, FORMAT_PASSED);
        const u32 name = team_name_or(ctx, a, TEXT_NO_TEAM);
        return write_line(ctx, format, name);
    }
    if (marker == MARKER_KEPT) {
        const u32 b = owner_replica_find(gcall<entry::team_list_find>(ctx, h));
        const u32 format = lookup(ctx, TURN_GROUP, FORMAT_KEPT);
        const u32 current = team_name_or(ctx, a, TEXT_NO_CURRENT);
        const u32 next = team_name_or(ctx, b, TEXT_NO_NEXT);
        return write_line(ctx, format, current, next);
    }
    return false;
}

// Entry n of an overview: n is compared unsigned, so a negative n is past every entry.
bool write_overview_entry(CpuContext& ctx, u32 overview_at, u32 n) {
    const u32 h = hub_now();
    if (h == 0) return false;
    const u32 v = h + overview_at;
    const u32 count = get(v, team_overview::entry_count);
    if (n >= count || n >= team_overview::ENTRY_KEYS) return false;
    if (const u32 text = lookup(ctx, MESSAGE_GROUP, rd32(v + team_overview::entry_keys + 4 * n))) write_text(ctx, text);
    return true;
}

// A page command: the usage request, else the page `step` gives for the current one, and the
// screens' refresh for the stepping commands.
template <typename Step>
void page_command(CpuContext& ctx, u32 item, Step&& step, bool refresh) {
    if (usage_0(ctx, entry::hub_query_usages, item)) return;
    entry::hub_report_page.set(static_cast<u32>(step(static_cast<i32>(entry::hub_report_page.get()))));
    if (refresh) gcall<entry::ui_objects_refresh>(ctx, 0u);
    ctx.v0() = 1;
}

// A kind-3 query: the usage request first (answering `on_usage`), then n = 0 for commands that
// take no number.
bool query_usage(CpuContext& ctx, u32 item, bool on_usage) {
    if (!usage_2(ctx, entry::hub_query_usages, item)) return false;
    ctx.v0() = on_usage ? 1u : 0u;
    return true;
}
void answer(CpuContext& ctx, bool printed) { ctx.v0() = printed ? 1u : 0u; }

}  // namespace

// ---- The hub's console handlers ----------------------------------------------------------------
GUEST_ENTRY_RULE(hub_cmd_offer_layout, arg team_managers_a_register_console console_add_command_kind0 3 a1)
// a0 the usage request.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_offer_layout) {
    if (usage_0(ctx, entry::hub_console_usages, 3)) return;
    offer_layout(ctx);
    ctx.v0() = 1;
}
GUEST_ENTRY_RULE(hub_cmd_item_describe, arg team_managers_a_register_console console_add_command_kind3 2 a1)
// a0 n (the item), a1 and a2 the usage bytes.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_item_describe) {
    if (usage_2(ctx, entry::hub_console_usages, 9)) return;
    describe(ctx, ctx.a0());
    ctx.v0() = 1;
}
GUEST_ENTRY_RULE(hub_cmd_announce, arg team_managers_a_register_console console_add_command_kind3 7 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_cmd_announce) {
    if (usage_2(ctx, entry::hub_console_usages, 15)) return;
    if (ctx.a0() == 0) announce(ctx);
    ctx.v0() = 1;
}

// ---- The query commands: a0 n, a1 and a2 the usage bytes; v0 whether a line was printed ---------
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_fixed) {
    if (query_usage(ctx, 1, false)) return;
    if (ctx.a0() != 0) return answer(ctx, false);
    write_text(ctx, entry::hub_query_fixed_text.get());
    answer(ctx, true);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_source_name) {
    if (query_usage(ctx, 2, false)) return;
    answer(ctx, ctx.a0() == 0 && write_location_name(ctx, report_id(hub_views::REPORT_SOURCE)));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_target_name) {
    if (query_usage(ctx, 3, false)) return;
    answer(ctx, ctx.a0() == 0 && write_location_name(ctx, report_id(hub_views::REPORT_TARGET)));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_focus_name) {
    if (query_usage(ctx, 4, false)) return;
    answer(ctx, ctx.a0() == 0 && write_location_name(ctx, report_id(hub_views::REPORT_FOCUSED)));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_focus_display_name) {
    if (query_usage(ctx, 5, true)) return;
    answer(ctx, ctx.a0() == 0 && write_location_name(ctx, focus_id(ctx)));
}
// The group record keeps no name of its own: this answers whether the focused location lies in a
// group, and prints nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_focus_group_name) {
    if (query_usage(ctx, 6, false)) return;
    if (ctx.a0() != 0) return answer(ctx, false);
    gcall<entry::location_group_of_location>(ctx, focus_id(ctx));
    answer(ctx, false);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_turn) {
    if (query_usage(ctx, 7, true)) return;
    if (!describe_turn(ctx, ctx.a0())) write_text(ctx, entry::hub_query_fallback_text.get());
    answer(ctx, true);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_message) {
    if ((ctx.a1() & 0xFFu) == 0 && (ctx.a2() & 0xFFu) == 0) {
        const u32 text = lookup(ctx, MESSAGE_GROUP, entry::hub_message_word.get());
        write_text(ctx, text != 0 ? text : entry::hub_query_fallback_text.get());
    }
    answer(ctx, true);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_current_entry) {
    if (query_usage(ctx, 9, true)) return;
    answer(ctx, write_overview_entry(ctx, hub::current_overview, ctx.a0()));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_other_entry) {
    if (query_usage(ctx, 10, true)) return;
    answer(ctx, write_overview_entry(ctx, hub::other_overview, ctx.a0()));
}
// ---- The page commands: a0 the usage request; v0 1 ----------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_page_last) {
    page_command(ctx, 11, [](i32) { return PAGE_LAST; }, false);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_page_reset) {
    page_command(ctx, 12, [](i32) { return PAGE_NONE; }, false);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_page_next) {
    page_command(ctx, 13, [](i32 p) { return p >= PAGE_LAST || p < PAGE_NONE ? 0 : p + 1; }, true);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_page_previous) {
    page_command(ctx, 14, [](i32 p) { return p <= 0 || p > PAGE_LAST ? PAGE_LAST : p - 1; }, true);
}

// ---- Registration --------------------------------------------------------------------------------
namespace {
// The command's name joins the prefix and its own name (cut to the buffer); a command without a
// handler, name or prefix is left out.
void register_prefixed(CpuContext& ctx, bool kind3, u32 prefix, u32 name, const GuestEntry& handler) {
    if (prefix == 0 || name == 0) return;
    GuestFrame frame(ctx, LINE_UNITS * UTF16);
    const u32 buf = frame.at(0);
    wr16(buf, 0);
    gcall<entry::text_printf_alt>(ctx, buf, entry::hub_query_name_format.get(), LINE_UNITS, 1u, prefix, name);
    const u32 at = guest_entry_address(handler);
    if (kind3) gcall<entry::console_add_command_kind3>(ctx, buf, at, REGISTERED, 0u);
    else gcall<entry::console_add_command_kind0>(ctx, buf, at, REGISTERED, 0u);
}
}  // namespace

// a0 the status block or 0: its words, the page variable and the query commands go to the
// console. Their names are made from the image's texts: while one has no known place, the
// registration stops naming it.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_query_register) {
    if (const u32 status = ctx.a0()) gcall<entry::status_view_register>(ctx, status);
    const u32 prefix = entry::hub_query_prefix.get();
    {
        GuestFrame frame(ctx, LINE_UNITS * UTF16);
        const u32 buf = frame.at(0);
        wr16(buf, 0);
        gcall<entry::text_printf_alt>(ctx, buf, entry::hub_query_page_format.get(), LINE_UNITS, 1u, prefix);
        gcall<entry::console_add_int>(ctx, buf, u32{entry::hub_report_page.addr}, 0x80000000u, 0x7fffffffu, REGISTERED, 0u);
    }
    const GuestEntry* const kind3[] = {&entry::hub_query_fixed,        &entry::hub_query_source_name,
                                       &entry::hub_query_target_name,  &entry::hub_query_focus_name,
                                       &entry::hub_query_focus_display_name, &entry::hub_query_focus_group_name,
                                       &entry::hub_query_turn,         &entry::hub_query_message,
                                       &entry::hub_query_current_entry, &entry::hub_query_other_entry};
    const GuestEntry* const kind0[] = {&entry::hub_query_page_last, &entry::hub_query_page_reset,
                                       &entry::hub_query_page_next, &entry::hub_query_page_previous};
    u32 i = 0;
    for (const GuestEntry* e : kind3) register_prefixed(ctx, true, prefix, hub_table_text(entry::hub_query_names, i++), *e);
    for (const GuestEntry* e : kind0) register_prefixed(ctx, false, prefix, hub_table_text(entry::hub_query_names, i++), *e);
}
