// The view records at the hub's tail that its screens read (the status block, the two team
// overviews, the two location views and the three purchase views): how they are made, emptied
// and given back, and the fillers the hub's frame and info overlay run over them. A filler reads
// the hub, the live accounts and assets and the twins of the locations and teams, and writes only
// its record and the report words.
#include "game/teams/hub/turn_hub.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_upgrades.h"
#include "game/teams/hub/entries.h"
#include "game/teams/phases/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 COUNT_RATE_SETTING = 0x42a26252u;
constexpr u32 TIER_KIND_LOW = 1, TIER_KIND_HIGH = 3, FIRST_ITEM_LOW = 4, FIRST_ITEM_HIGH = 6;
constexpr u32 SECOND_ITEM_LOW = 7, SECOND_ITEM_HIGH = 9;
constexpr u32 KIND_SIDE_ITEM = 102, KIND_ASSET_FACTOR = 208;
constexpr u32 ASSET_FACTOR_KEY = 0x00f52b2eu;
constexpr u32 ADVANCE_MARKER_RESET = 3;
constexpr u32 REPORT_PAGE_NONE = 0xFFFFFFFFu;
constexpr u32 UTF16 = 2;

u32 word(bool b) { return b ? 1u : 0u; }
void clear_words(u32 at, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(at + 4 * i, 0);
}

// An owned copy of a UTF-16 name, written through the image's format text into a block sized
// for the name (the format cannot write past it); none for no text.
u32 name_copy(CpuContext& ctx, u32 text, bool array) {
    if (text == 0) return 0;
    const u32 units = gcall<entry::wstr_len>(ctx, text) + 1;
    const u32 block = array ? gcall<entry::cxx_operator_new_array>(ctx, units * UTF16)
                            : gcall<entry::mem_alloc_checked>(ctx, units * UTF16);
    if (block == 0) return 0;
    wr16(block, 0);
    gcall<entry::text_printf_alt>(ctx, block, u32{entry::hub_view_name_format}, units, 1u, text);
    return block;
}

u32 record_name(u32 i) { return rd32(entry::hub_view_record_names + 4 * i); }

// The rate the shown balance counts at is fixed when the overview is made: the team setting, or
// the image's fallback rate when the setting comes out under the least rate the game accepts.
float count_rate_setting(CpuContext& ctx) {
    const float rate = gcall_f<entry::team_setting_float>(ctx, COUNT_RATE_SETTING, entry::hub_count_rate_default.get());
    return entry::hub_count_rate_least.get() > rate ? entry::hub_count_rate_fallback.get() : rate;
}

void overview_construct(CpuContext& ctx, u32 v, u32 text) {
    clear_words(v, team_overview::value_words);
    set(v, team_overview::name, name_copy(ctx, text, false));
    set(v, team_overview::count_rate, count_rate_setting(ctx));
}
void location_view_construct(CpuContext& ctx, u32 v, u32 text) {
    clear_words(v, location_view::value_words);
    set(v, location_view::name, name_copy(ctx, text, false));
}
void purchase_view_construct(CpuContext& ctx, u32 v, u32 text) {
    clear_words(v, purchase_view::value_words);
    set(v, purchase_view::name, name_copy(ctx, text, true));
}

void records_construct(CpuContext& ctx, u32 h) {
    clear_words(h + hub::status_view, hub::status_words);
    gcall<entry::team_overview_construct>(ctx, h + hub::current_overview, record_name(hub_views::NAME_CURRENT_TEAM));
    location_view_construct(ctx, h + hub::target_view, record_name(hub_views::NAME_TARGET));
    location_view_construct(ctx, h + hub::source_view, record_name(hub_views::NAME_SOURCE));
    gcall<entry::team_overview_construct>(ctx, h + hub::other_overview, record_name(hub_views::NAME_OTHER_TEAM));
    for (u32 n = 0; n < 3; ++n)
        purchase_view_construct(ctx, h + hub::purchase_views + n * purchase_view::size,
                                record_name(hub_views::NAME_PURCHASE + n));
}

void status_reset(u32 v) {
    if (v != 0) {
        clear_words(v, hub::status_words);
        entry::hub_report_page.set(REPORT_PAGE_NONE);
    }
    entry::turn_advance_marker.set(ADVANCE_MARKER_RESET);
    for (u32 i = 0; i < 3; ++i) wr32(entry::hub_report_ids + 4 * i, hub::NO_ID);
    entry::hub_message_word.set(0);
    entry::hub_second_message_word.set(0);
}

u32 twin_id(u32 team_twin) { return root_id(team_twin, ownrep::PART); }
u32 location_twin_id(u32 loc_twin) { return root_id(loc_twin, wobj::ROOT_PART); }

void status_fill(CpuContext& ctx, u32 v, u32 h) {
    if (v == 0 || h == 0) return;
    const u32 f = entry::hub_flags;
    const u32 focused = gcall<entry::turn_hub_focus_location>(ctx, h);
    const u32 loc = node_replica_find(focused);
    const u32 owner = loc != 0 ? get(loc, lnrep::owner_id) : hub::NO_ID;
    set(v, status_view::next_team_owns, word(loc != 0 && owner == gcall<entry::team_list_find>(ctx, h)));
    set(v, status_view::current_team_owns, word(loc != 0 && owner == get(h, hub::current_team)));
    set(v, status_view::notice, word(get(f, hub_fl::notice) != 0));
    set(v, status_view::message_visible, word(get(f, hub_fl::message_visible) != 0));
    set(v, status_view::message_b, word(get(f, hub_fl::message_b) != 0));
    set(v, status_view::message_c, word(get(f, hub_fl::message_c) != 0));
    set(v, status_view::no_open_panel, word(gcall<entry::hub_overlay_open>(ctx) == 0));
    set(v, status_view::message_word, entry::hub_message_word.get());
    set(v, status_view::phase_code, static_cast<u32>(get(h, hub::phase_code)));
    set(v, status_view::view_mode, get(h, hub::view_mode));
    set(v, status_view::target_selected, word(get(h, hub::target_location) != hub::NO_ID));
    const u32 c = get(h, hub::current);
    entry::hub_second_message_word.set(c != 0 ? gcall_virtual(ctx, c, phase::DISPLAY_VALUE) : 0u);
    const u32 ids = entry::hub_report_ids;
    wr32(ids + 4 * hub_views::REPORT_FOCUSED, focused);
    wr32(ids + 4 * hub_views::REPORT_SOURCE, get(h, hub::source_location));
    wr32(ids + 4 * hub_views::REPORT_TARGET, get(h, hub::target_location));
}

u32 capacity_for(CpuContext& ctx, u32 team_twin, u32 location_id) {
    return gcall<entry::owner_replica_node_cap>(ctx, team_twin, location_id);
}

void location_fill(CpuContext& ctx, u32 v, u32 o) {
    if (v == 0 || o == 0) return;
    const u32 code = gcall_virtual(ctx, o, wobj::vslot::team_code);
    const i32 units = get(o, lnrep::value);
    set(v, location_view::first_value, get(o, lnrep::word_a));
    set(v, location_view::team_code, code);
    set(v, location_view::flag, word(get(o, lnrep::flag_byte) != 0));
    set(v, location_view::unit_value, static_cast<u32>(units));
    set(v, location_view::side, gcall<entry::team_to_side>(ctx, code));
    const u32 id = location_twin_id(o), owner = get(o, lnrep::owner_id);
    const u32 x = owner_replica_find(owner);
    set(v, location_view::owner_capacity, x != 0 ? capacity_for(ctx, x, id) : 0u);
    const u32 h = entry::manager_singleton.get();
    const u32 y = h != 0 ? owner_replica_find(get(h, hub::current_team)) : 0u;
    if (y == 0) return;
    const i32 b = owner == twin_id(y) ? units : 0;
    const i32 pending = static_cast<i32>(get(y, ownrep::value_2));
    const u32 cap = capacity_for(ctx, y, id);
    set(v, location_view::difference, static_cast<u32>(guest_add_i32(b, -pending)));
    set(v, location_view::sum, static_cast<u32>(guest_add_i32(b, pending)));
    set(v, location_view::current_capacity, cap);
    set(v, location_view::share, cap != 0 ? i32_to_f32(units) / u32_to_f32(cap) : 0.0f);
}

// The displayed balance moves toward the team's balance by the count rate per second of game
// time, and lands on it exactly.
// The balance and the shown count are unsigned words: they are compared as such, and a step
// never carries the count past the balance.
void count_balance(u32 v, u32 target) {
    const u32 shown = get(v, team_overview::displayed_balance);
    i64 step = 0;
    if (target != shown) {
        const float dt = entry::game_delta.get();
        step = f32_to_i32(dt * get(v, team_overview::count_rate));
    }
    const i64 from = shown, to = target;
    i64 next = to;
    if (target < shown) {
        next = from - step < to ? to : from - step;
    } else if (target > shown) {
        next = from + step > to ? to : from + step;
    }
    set(v, team_overview::falling, word(target < shown));
    set(v, team_overview::rising, word(target > shown));
    set(v, team_overview::displayed_balance, static_cast<u32>(next));
}

void entry_key(u32 v, u32 key) {
    const u32 n = get(v, team_overview::entry_count);
    if (n >= team_overview::ENTRY_KEYS) return;
    wr32(v + team_overview::entry_keys + 4 * n, key);
    set(v, team_overview::entry_count, n + 1);
}

void account_entries(CpuContext& ctx, u32 v, u32 t) {
    set(v, team_overview::computer, word(gcall<entry::team_played_by_computer>(ctx, t) != 0));
    set(v, team_overview::entry_count, 0u);
    if (const u32 a = gcall<entry::team_best_upgrade_in_range>(ctx, t, FIRST_ITEM_LOW, FIRST_ITEM_HIGH)) {
        set(v, team_overview::first_item_value, gcall_virtual(ctx, a, tupg::VALUE));
        entry_key(v, get(a, tupg::name_text));
    }
    if (const u32 b = gcall<entry::team_best_upgrade_in_range>(ctx, t, SECOND_ITEM_LOW, SECOND_ITEM_HIGH)) {
        set(v, team_overview::second_item_value, gcall_virtual(ctx, b, tupg::VALUE));
        entry_key(v, get(b, tupg::name_text));
    }
    const u32 k = gcall<entry::team_best_kind_in_range>(ctx, t, TIER_KIND_LOW, TIER_KIND_HIGH);
    set(v, team_overview::item_class, gcall<entry::upgrade_kind_flag>(ctx, k));
    if (const u32 c = gcall<entry::find_by_category_id>(ctx, t, KIND_SIDE_ITEM)) {
        const u32 side = gcall<entry::team_to_side>(ctx, get(t, account::team));
        const u32 f = entry::hub_flags;
        const bool marked = side == 0 ? get(f, hub_fl::side0_byte) != 0 : side == 1 && get(f, hub_fl::side1_byte) != 0;
        if (marked) entry_key(v, get(c, tupg::name_text));
    }
    if (const u32 d = gcall<entry::team_account_asset_with_modifier>(ctx, t, KIND_ASSET_FACTOR)) {
        entry_key(v, ASSET_FACTOR_KEY);
        const u32 m = gcall<entry::team_asset_modifier>(ctx, d, KIND_ASSET_FACTOR);
        entry_key(v, m != 0 ? static_cast<u32>(get(m, modupg::int_value)) : 0u);
    }
}

void overview_fill(CpuContext& ctx, u32 v, u32 r) {
    if (v == 0 || r == 0) return;
    count_balance(v, get(r, ownrep::value_1));
    const u32 code = get(r, ownrep::team);
    set(v, team_overview::team_code, code);
    set(v, team_overview::side, gcall<entry::team_to_side>(ctx, code));
    if (const u32 t = gcall<entry::team_account_find>(ctx, twin_id(r))) account_entries(ctx, v, t);
    const u32 pending = get(r, ownrep::value_2), before = get(v, team_overview::pending_units);
    set(v, team_overview::decreasing, word(pending < before));
    set(v, team_overview::increasing, word(before < pending));
    set(v, team_overview::pending_units, pending);
    if (const u32 h = entry::manager_singleton.get()) {
        const u32 limit = get(r, ownrep::step_limit);
        set(v, team_overview::source_capacity, capacity_for(ctx, r, get(h, hub::source_location)));
        set(v, team_overview::topup_limit, limit);
        set(v, team_overview::at_topup_limit, word(pending >= limit));
    }
}

u32 current_account(CpuContext& ctx, u32 h) { return gcall<entry::team_account_find>(ctx, get(h, hub::current_team)); }
// The balance and the price are both unsigned words, compared as such.
bool affordable(u32 t, u32 price) { return get(t, account::balance) >= price; }

void asset_purchase_fill(CpuContext& ctx, u32 v, u32 asset_id) {
    const u32 a = id_table_find(entry::team_asset_table, asset_id, true, Flavour::game);
    const u32 h = entry::manager_singleton.get();
    if (a == 0 || h == 0) {
        set(v, purchase_view::valid, 0u);
    } else if (const u32 t = current_account(ctx, h)) {
        const u32 price = gcall<entry::team_account_asset_price>(ctx, t, a);
        set(v, purchase_view::price, price);
        set(v, purchase_view::valid, gcall<entry::team_account_asset_eligible>(ctx, t, a));
        set(v, purchase_view::can_buy, gcall<entry::team_account_can_buy_asset>(ctx, t, a));
        set(v, purchase_view::owned, word(gcall<entry::team_account_owned_asset>(ctx, t, asset_id) != 0));
        set(v, purchase_view::affordable, word(affordable(t, price)));
    }
    set(v, purchase_view::option, 0u);
}

// What buying an upgrade of `kind` would take: looked up again only when the kind changes; the
// balance is compared with the price on every call.
void item_purchase_fill(CpuContext& ctx, u32 v, u32 kind, u32 price_kind) {
    const u32 h = entry::manager_singleton.get();
    if (h == 0) return;
    if (const u32 t = current_account(ctx, h)) {
        if (kind != get(v, purchase_view::option)) {
            set(v, purchase_view::can_buy, gcall<entry::team_account_can_buy>(ctx, t, kind));
            set(v, purchase_view::owned, word(gcall<entry::find_by_category_id>(ctx, t, kind) != 0));
            set(v, purchase_view::price, gcall<entry::team_upgrade_price>(ctx, t, price_kind));
            set(v, purchase_view::valid, 1u);
        }
        set(v, purchase_view::affordable, word(affordable(t, get(v, purchase_view::price))));
    }
    set(v, purchase_view::option, kind);
}

// One integer console variable per value word of a record, named from the image's format text,
// the record's name (or a prefix) and the record type's field names; the names stop at the first
// missing one.
void register_words(CpuContext& ctx, u32 v, u32 words, u32 label, u32 field_names) {
    GuestFrame frame(ctx, hub_views::CONSOLE_NAME_UNITS * UTF16);
    const u32 buf = frame.at(0);
    for (u32 i = 0; i < words; ++i) {
        const u32 field = rd32(field_names + 4 * i);
        if (field == 0) return;
        wr16(buf, 0);
        gcall<entry::text_printf_alt>(ctx, buf, u32{entry::hub_view_console_format}, hub_views::CONSOLE_NAME_UNITS, 1u,
                                      label, field);
        gcall<entry::console_add_int>(ctx, buf, v + 4 * i, 0x80000000u, 0x7fffffffu, 1u, 0u);
    }
}
}  // namespace

// a0 the hub: its view records built in place, with the image's names.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_view_records_construct) { records_construct(ctx, ctx.a0()); }
// a0 a team overview, a1 its name text (or 0). The one routine that asks for the count rate.
GUEST_ENTRY_RULE(team_overview_construct, passes team_setting_float a0 0x42A26252)
GUEST_FUNCTION_ENTRY_UNKNOWN(team_overview_construct) { overview_construct(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_view_construct) { location_view_construct(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(purchase_view_construct) { purchase_view_construct(ctx, ctx.a0(), ctx.a1()); }
// a0 a record: its name goes back and its pointer is cleared.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_overview_release) {
    const u32 v = ctx.a0();
    gcall<entry::mem_free>(ctx, get(v, team_overview::name));
    set(v, team_overview::name, 0u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_view_release) {
    const u32 v = ctx.a0();
    gcall<entry::mem_free>(ctx, get(v, location_view::name));
    set(v, location_view::name, 0u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(purchase_view_release) {
    const u32 v = ctx.a0();
    gcall<entry::cxx_operator_delete_array>(ctx, get(v, purchase_view::name));
    set(v, purchase_view::name, 0u);
}
// The views' reset starts the status block again through this routine; the rule holds only where
// that is its one call (the other records' words cleared in place, not through their resets).
GUEST_ENTRY_RULE(status_view_reset, call turn_hub_views_reset 1, call turn_hub_views_reset -1)
// a0 the status block or 0: the block (when given) and the report words start again.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_view_reset) { status_reset(ctx.a0()); }
// a0 a record: its value words go to 0 (name and count rate stay).
GUEST_FUNCTION_ENTRY_UNKNOWN(team_overview_reset) { clear_words(ctx.a0(), team_overview::value_words); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_view_reset) { clear_words(ctx.a0(), location_view::value_words); }
GUEST_FUNCTION_ENTRY_UNKNOWN(purchase_view_reset) { clear_words(ctx.a0(), purchase_view::value_words); }
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_view_nothing) {}
// a0 the result word, a1 an object or 0: the object's first word is copied when there is one.
GUEST_FUNCTION_ENTRY_UNKNOWN(hub_view_word_get) {
    if (ctx.a1() != 0) wr32(ctx.a0(), rd32(ctx.a1()));
}
// a0 a record: its words as console variables.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_view_register) {
    register_words(ctx, ctx.a0(), hub::status_words, u32{entry::hub_status_console_prefix}, u32{entry::status_view_field_names});
}
GUEST_FUNCTION_ENTRY_UNKNOWN(team_overview_register) {
    const u32 v = ctx.a0();
    register_words(ctx, v, team_overview::value_words, get(v, team_overview::name), u32{entry::team_overview_field_names});
    clear_words(v, team_overview::value_words);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_view_register) {
    const u32 v = ctx.a0();
    register_words(ctx, v, location_view::value_words, get(v, location_view::name), u32{entry::location_view_field_names});
}
GUEST_FUNCTION_ENTRY_UNKNOWN(purchase_view_register) {
    const u32 v = ctx.a0();
    register_words(ctx, v, purchase_view::value_words, get(v, purchase_view::name), u32{entry::purchase_view_field_names});
}

// a0 the status block, a1 the hub.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_view_fill) { status_fill(ctx, ctx.a0(), ctx.a1()); }
// a0 a location view, a1 a location's twin (or 0).
GUEST_FUNCTION_ENTRY_UNKNOWN(location_view_fill) { location_fill(ctx, ctx.a0(), ctx.a1()); }
// a0 a team overview, a1 a team's twin (or 0).
GUEST_FUNCTION_ENTRY_UNKNOWN(team_overview_fill) { overview_fill(ctx, ctx.a0(), ctx.a1()); }
// a0 a purchase view, a1 an asset id.
GUEST_FUNCTION_ENTRY_UNKNOWN(asset_purchase_view_fill) { asset_purchase_fill(ctx, ctx.a0(), ctx.a1()); }
// a0 a purchase view, a1 an upgrade kind: priced as that kind, no class.
GUEST_FUNCTION_ENTRY_UNKNOWN(plain_item_view_fill) {
    const u32 v = ctx.a0(), kind = ctx.a1();
    item_purchase_fill(ctx, v, kind, kind);
    set(v, purchase_view::class_flag, 0u);
}
// a0 a purchase view, a1 an upgrade kind: its class decides the kind it is priced as.
GUEST_FUNCTION_ENTRY_UNKNOWN(classed_item_view_fill) {
    const u32 v = ctx.a0(), kind = ctx.a1();
    const u32 c = gcall<entry::upgrade_kind_flag>(ctx, kind);
    set(v, purchase_view::class_flag, c);
    item_purchase_fill(ctx, v, kind, c == 1 || c == 2 ? kind + 1 : 0u);
    set(v, purchase_view::owned, word(c > 2));
}
