// The team account: the upgrades a team has bought, its balance, home and team code, and its
// controller. It answers the layer's kind queries, prices and makes purchases of upgrades and
// assets, adds up what its upgrades are worth, and keeps its record in saves and on its replica.
#include "game/teams/common/team_walk.h"
#include "game/teams/common/entries.h"
#include "game/teams/board/board.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/entries.h"
#include "game/teams/common/team_common.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/computer_controller.h"
#include "game/teams/control/team_controller.h"
#include "game/teams/control/team_settings.h"
#include "game/teams/control/team_upgrades.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr i32 DISCOUNT_KIND = 204, FACTOR_KIND = 205;
constexpr i32 DEFAULT_KINDS[] = {1, 4, 7};
// The words of the saved record after the upgrade list, in order.
constexpr u32 SAVED_WORDS[] = {account::name_group.offset, account::name_item.offset, account::home.offset,
                               account::balance.offset,    account::pending.offset,   account::team.offset};

u32 list_of(u32 acc) { return acc + account::upgrades; }
u32 id_of(u32 obj) { return get(obj, oroot::id); }
bool own_kind(i32 kind) { return (kind >= 1 && kind <= 9) || (kind >= 101 && kind <= 104); }

void upgrade_delete(CpuContext& ctx, u32 u) { gcall_virtual(ctx, u, tupg::DELETE); }

void upgrades_clear(CpuContext& ctx, u32 acc) { gcall<entry::upgrade_list_clear>(ctx, list_of(acc)); }

// The first upgrade of the account's own list, front first, whose kind is `kind`.
u32 own_upgrade(CpuContext& ctx, u32 acc, i32 kind) {
    LoopBound bound("team account upgrades", DLIST_WALK_LIMIT);
    for (u32 n = get(list_of(acc), dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        const u32 u = get(n, dlist_node::value);
        if (team_upgrade_kind_of(ctx, u) == kind) return u;
    }
    return 0;
}

u32 find_kind(CpuContext& ctx, u32 acc, i32 kind) {
    if (own_kind(kind)) return own_upgrade(ctx, acc, kind);
    if (kind >= 210) return 0;
    const u32 me = id_of(acc);
    u32 found = 0;
    team_table_each(ctx, entry::team_asset_table, false, [&](u32 a) {
        if (get(a, asset::owner) != me) return false;
        found = gcall<entry::team_asset_modifier>(ctx, a, static_cast<u32>(kind));
        return found != 0;
    });
    return found;
}

u32 best_in_range(CpuContext& ctx, u32 acc, i32 low, i32 high) {
    for (i32 k = high; k >= low; --k)
        if (const u32 u = find_kind(ctx, acc, k)) return u;
    return 0;
}

u32 tier_capacity(CpuContext& ctx, u32 acc) {
    if (const u32 u = best_in_range(ctx, acc, 1, 3)) return static_cast<u32>(get(u, tierupg::int_value));
    return static_cast<u32>(team_setting(ctx, TeamSetting::default_capacity));
}

// The account's price of a cost: less its discount, times its factor, rounded; never below 0.
// The default factor is read only when no factor modifier replaces it.
u32 price_of(CpuContext& ctx, u32 acc, u32 cost, const GuestVar<float>& default_factor, const GuestVar<float>& round) {
    const u32 d = find_kind(ctx, acc, DISCOUNT_KIND);
    const u32 discount = d != 0 ? static_cast<u32>(get(d, modupg::int_value)) : 0u;
    const u32 f = find_kind(ctx, acc, FACTOR_KIND);
    const float factor = f != 0 ? get(f, modupg::float_value) : default_factor.get();
    const i32 p = team_round_scaled(u32_to_f32(cost - discount) * factor, round.get());
    return p <= 0 ? 0u : static_cast<u32>(p);
}

u32 upgrade_price(CpuContext& ctx, u32 acc, i32 kind) {
    const u32 probe = team_upgrade_make(ctx, kind);
    if (probe == 0) return 0;
    const u32 p = price_of(ctx, acc, static_cast<u32>(get(probe, tupg::cost)), entry::upgrade_cost_factor,
                           entry::upgrade_cost_round);
    upgrade_delete(ctx, probe);
    return p;
}

u32 asset_price(CpuContext& ctx, u32 acc, u32 a) {
    if (a == 0) return 0;
    return price_of(ctx, acc, get(a, asset::base_price), entry::asset_cost_factor, entry::asset_cost_round);
}

bool can_buy(CpuContext& ctx, u32 acc, i32 kind) {
    if (find_kind(ctx, acc, kind) != 0) return false;
    const u32 balance = get(acc, account::balance);
    if (balance < upgrade_price(ctx, acc, kind)) return false;
    const u32 probe = team_upgrade_make(ctx, kind);
    if (probe == 0) return false;
    const i32 before = get(probe, tierupg::predecessor);
    const bool ok = before == 0 || find_kind(ctx, acc, before) != 0;
    upgrade_delete(ctx, probe);
    return ok;
}

bool buy(CpuContext& ctx, u32 acc, i32 kind) {
    if (!can_buy(ctx, acc, kind)) return false;
    const u32 price = upgrade_price(ctx, acc, kind);
    const u32 u = team_upgrade_make(ctx, kind);
    if (u == 0) return false;
    dlist_push_front(ctx, list_of(acc), u);
    set(acc, account::balance, get(acc, account::balance) - price);
    return true;
}

void grant_defaults(CpuContext& ctx, u32 acc) {
    for (const i32 k : DEFAULT_KINDS) buy(ctx, acc, k);
}

bool eligible(CpuContext& ctx, u32 acc, u32 a) {
    if (a == 0 || get(acc, account::team) != get(a, asset::team)) return false;
    const u32 g = gcall<entry::team_asset_group>(ctx, a);
    return g != 0 && get(g, lgroup::owner) == id_of(acc);
}

bool can_buy_asset(CpuContext& ctx, u32 acc, u32 a) {
    if (!eligible(ctx, acc, a)) return false;
    const u32 balance = get(acc, account::balance);
    return balance >= asset_price(ctx, acc, a);
}

u32 played_by_computer(CpuContext& ctx, u32 acc) {
    const u32 c = get(acc, account::controller);
    return c != 0 ? gcall_virtual(ctx, c, tctrl::PLANNER_QUERY) : 0u;
}

bool buy_asset(CpuContext& ctx, u32 acc, u32 a) {
    if (!can_buy_asset(ctx, acc, a)) return false;
    const u32 balance = get(acc, account::balance);
    set(acc, account::balance, balance - asset_price(ctx, acc, a));
    set(a, asset::owner, id_of(acc));
    // The announcement is for the team watching.
    if (const u32 viewer = board_viewer_account(ctx)) gcall<entry::voice_cue_asset>(ctx, id_of(a), get(viewer, account::team), 1u);
    return true;
}

u32 strength(CpuContext& ctx, u32 acc) {
    u32 sum = 0;
    const auto add_list = [&](u32 list) {
        LoopBound bound("team strength list", DLIST_WALK_LIMIT);
        for (u32 n = get(list, dlist::head); n != 0; n = get(n, dlist_node::next)) {
            bound.step();
            sum += static_cast<u32>(get(get(n, dlist_node::value), tupg::strength));
        }
    };
    add_list(list_of(acc));
    const u32 me = id_of(acc);
    team_table_each(ctx, entry::team_asset_table, false, [&](u32 a) {
        if (get(a, asset::owner) == me) add_list(a + asset::modifiers);
        return false;
    });
    return sum;
}

void set_home(CpuContext& ctx, u32 acc, u32 location_id) {
    const u32 loc = id_table_find(entry::link_node_logic_table, location_id, true, rsim::TABLE_FLAVOUR);
    if (loc == 0) return;
    set(loc, lnlogic::flag_byte, u8{1});
    gcall<entry::link_node_logic_set_owner>(ctx, loc, id_of(acc));
    set(loc, lnlogic::value, team_setting(ctx, TeamSetting::home_start_units));
    set(acc, account::home, location_id);
}

void reset(CpuContext& ctx, u32 acc, bool reset_controller, bool clear_name) {
    set(acc, account::team, account::TEAM_NONE);
    set(acc, account::balance, static_cast<u32>(team_setting(ctx, TeamSetting::start_balance)));
    set(acc, account::pending, 0u);
    upgrades_clear(ctx, acc);
    grant_defaults(ctx, acc);
    if (clear_name) {
        set(acc, account::name_group, 0u);
        set(acc, account::name_item, 0u);
    }
    if (reset_controller)
        if (const u32 c = get(acc, account::controller)) gcall_virtual(ctx, c, tctrl::RESET);
}

void set_controller(CpuContext& ctx, u32 acc, u32 hub_obj, bool planner) {
    if (const u32 old = get(acc, account::controller)) gcall_virtual(ctx, old, tctrl::DELETE);
    set(acc, account::controller, 0u);
    const u32 size = planner ? cctrl::size : pctrl::size;
    const u32 c = gcall<entry::cxx_operator_new>(ctx, size);  // never 0: a failed allocation is fatal
    if (planner) gcall<entry::computer_controller_ctor>(ctx, c, hub_obj);
    else gcall<entry::player_controller_ctor>(ctx, c, hub_obj);
    set(acc, account::controller, c);
}

void construct(CpuContext& ctx, u32 acc, u32 id) {
    gcall<entry::object_base_ctor>(ctx, acc, id);
    set(acc, oroot::vtable, u32{entry::team_account_vtable});
    set(acc, oroot::type_id, static_cast<u16>(board::TYPE_ACCOUNT));
    dlist_init(list_of(acc), 0, 0);
    set(acc, account::controller, 0u);
    set(acc, account::name_group, 0u);
    set(acc, account::name_item, 0u);
    set(acc, account::home, OBJECT_ID_NONE);
    set(acc, account::balance, 0u);
    set(acc, account::pending, 0u);
    set(acc, account::team, account::TEAM_NONE);
    set(acc, account::view_mode, 0u);
    grant_defaults(ctx, acc);
    id_table_insert(ctx, entry::owner_logic_table, acc, Flavour::game);
}

void destroy(CpuContext& ctx, u32 acc) {
    set(acc, oroot::vtable, u32{entry::team_account_vtable});
    if (const u32 c = get(acc, account::controller)) gcall_virtual(ctx, c, tctrl::DELETE);
    set(acc, account::controller, 0u);
    upgrades_clear(ctx, acc);
    id_table_remove(ctx, entry::owner_logic_table, acc, Flavour::game);
    gcall<entry::object_dtor>(ctx, acc);
}

void fill_state(CpuContext& ctx, u32 p, u32 acc) {
    set(p, account_msg::name_group, get(acc, account::name_group));
    set(p, account_msg::name_item, get(acc, account::name_item));
    set(p, account_msg::home, get(acc, account::home));
    set(p, account_msg::balance, get(acc, account::balance));
    set(p, account_msg::team, get(acc, account::team));
    set(p, account_msg::pending, get(acc, account::pending));
    set(p, account_msg::tier_capacity, tier_capacity(ctx, acc));
    set(p, account_msg::topup_limit, static_cast<u32>(team_setting(ctx, TeamSetting::topup_limit)));
    set(p, account_msg::computer, (played_by_computer(ctx, acc) & 0xFFu) != 0 ? 1u : 0u);
    set(p, account_msg::view_mode, get(acc, account::view_mode));
}

void send_state(CpuContext& ctx, u32 acc) {
    object_message_send(ctx, u32{board::MSG_STATE}, account_msg::size, board::TYPE_ACCOUNT, acc, netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        gcall<entry::team_account_fill_state>(ctx, p, acc);
    });
}

void save(CpuContext& ctx, u32 acc, u32 s) {
    const auto word = [&](u32 v) { gcall<entry::stream_write_u32>(ctx, s, v); };
    word(account::SAVE_VERSION);
    gcall<entry::object_base_write>(ctx, acc, s);
    const u32 list = list_of(acc);
    word(get(list, dlist::count));
    LoopBound bound("team account upgrades", DLIST_WALK_LIMIT);
    for (u32 n = get(list, dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        const u32 u = get(n, dlist_node::value);
        word(static_cast<u32>(team_upgrade_kind_of(ctx, u)));
        gcall_virtual(ctx, u, tupg::WRITE, s);
    }
    for (const u32 off : SAVED_WORDS) word(rd32(acc + off));
    gcall_virtual(ctx, s, stream_slot::write, 4u, account::view_mode.at(acc));
}

// The upgrade list of a saved record (its count is bounded by the list reader).
void load_upgrades(CpuContext& ctx, u32 acc, u32 s) {
    GuestFrame frame(ctx, 4);
    const u32 count_at = frame.at(0);
    wr32(count_at, 0);
    if (!board_stream_word(ctx, s, count_at)) return;
    gcall<entry::upgrade_list_read>(ctx, s, rd32(count_at), list_of(acc));
}

void load(CpuContext& ctx, u32 acc, u32 s) {
    const u32 v = stream_word(ctx, s);
    gcall<entry::object_base_read>(ctx, acc, s);
    GuestFrame frame(ctx, 4);
    const u32 scratch = frame.at(0);
    if (v > account::SAVE_VERSION) return;
    if (v == 0) {
        for (u32 i = 0; i < 3; ++i) stream_word_in(ctx, s, scratch);
    }
    if (v >= 2) {
        upgrades_clear(ctx, acc);
        load_upgrades(ctx, acc, s);
    }
    for (const u32 off : SAVED_WORDS) gcall<entry::stream_read_u32>(ctx, s, acc + off);
    if (v == 3) gcall_virtual(ctx, s, stream_slot::read, 4u, account::view_mode.at(acc));
}

bool flag(u32 w) { return (w & 0xFFu) != 0; }
}  // namespace

// ---- Life ----------------------------------------------------------------------------------------
// a0 storage, a1 object id (999: a new one).
GUEST_ENTRY_RULE(team_account_ctor, call team_account_create 2, call team_account_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_ctor) { construct(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_dtor) { destroy(ctx, ctx.a0()); }
// a0 object id (999: a new one): the registry's creator; v0 the new account.
GUEST_ENTRY_RULE(team_account_create, handed type_id_register3 a1 0x8036 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_create) {
    const u32 id = ctx.a0();
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 acc = gcall<entry::cxx_operator_new>(ctx, account::size);
    construct(ctx, acc, id);
    ctx.v0() = acc;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_delete) {
    const u32 acc = ctx.a0();
    destroy(ctx, acc);
    gcall<entry::cxx_operator_delete>(ctx, acc);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_grant_defaults) { grant_defaults(ctx, ctx.a0()); }
// a0 account, a1 reset the controller too, a2 clear the name key.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_reset) { reset(ctx, ctx.a0(), flag(ctx.a1()), flag(ctx.a2())); }
// a0 account, a1 hub, a2 the machine plays it.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_set_controller) { set_controller(ctx, ctx.a0(), ctx.a1(), flag(ctx.a2())); }
// a0 account, a1 location id: a live location becomes the account's home.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_set_home) { set_home(ctx, ctx.a0(), ctx.a1()); }

// ---- Queries -------------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(team_played_by_computer) { ctx.v0() = played_by_computer(ctx, ctx.a0()); }
// a0 account, a1 kind; v0 the upgrade of that kind the account holds or its assets give, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(find_by_category_id) { ctx.v0() = find_kind(ctx, ctx.a0(), static_cast<i32>(ctx.a1())); }
// a0 account, a1 low, a2 high: the highest kind of the range that is found.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_best_upgrade_in_range) {
    ctx.v0() = best_in_range(ctx, ctx.a0(), static_cast<i32>(ctx.a1()), static_cast<i32>(ctx.a2()));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(team_best_kind_in_range) {
    const u32 u = best_in_range(ctx, ctx.a0(), static_cast<i32>(ctx.a1()), static_cast<i32>(ctx.a2()));
    ctx.v0() = u != 0 ? static_cast<u32>(team_upgrade_kind_of(ctx, u)) : 0u;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(team_tier_capacity) { ctx.v0() = tier_capacity(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_upgrade_price) { ctx.v0() = upgrade_price(ctx, ctx.a0(), static_cast<i32>(ctx.a1())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_asset_price) { ctx.v0() = asset_price(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_can_buy) { ctx.v0() = can_buy(ctx, ctx.a0(), static_cast<i32>(ctx.a1())) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_asset_eligible) { ctx.v0() = eligible(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_can_buy_asset) { ctx.v0() = can_buy_asset(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_strength) { ctx.v0() = strength(ctx, ctx.a0()); }
// a0 account, a1 asset id; v0 the live asset of that id when the account owns it.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_owned_asset) {
    const u32 acc = ctx.a0();
    const u32 a = gcall<entry::id_table_find_live_b>(ctx, u32{entry::team_asset_table}, ctx.a1(), 1u);
    ctx.v0() = a != 0 && get(a, asset::owner) == id_of(acc) ? a : 0u;
}
// a0 account, a1 kind; v0 the first live asset it owns that carries a modifier of that kind.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_asset_with_modifier) {
    const u32 acc = ctx.a0(), kind = ctx.a1(), me = id_of(acc);
    u32 found = 0;
    team_table_each(ctx, entry::team_asset_table, false, [&](u32 a) {
        if (get(a, asset::owner) != me || gcall<entry::team_asset_modifier>(ctx, a, kind) == 0) return false;
        found = a;
        return true;
    });
    ctx.v0() = found;
}
// a1 units; v0 their price (the unit step, which divides, is never below 1).
GUEST_FUNCTION_ENTRY_UNKNOWN(unit_count_price) {
    const u32 units = ctx.a1();  // taken first: the settings' look-ups use the argument registers
    // The price setting, then the step setting.
    const u32 price = static_cast<u32>(team_setting(ctx, TeamSetting::unit_price));
    const u32 step = static_cast<u32>(team_setting(ctx, TeamSetting::unit_step));
    const u32 per_unit = guest_divu(price, step);
    ctx.v0() = units * per_unit;
}

// ---- Purchases -----------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_buy) { ctx.v0() = buy(ctx, ctx.a0(), static_cast<i32>(ctx.a1())) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_buy_asset) { ctx.v0() = buy_asset(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_buy_asset_by_id) {
    const u32 acc = ctx.a0();
    const u32 a = gcall<entry::id_table_find_live_b>(ctx, u32{entry::team_asset_table}, ctx.a1(), 1u);
    ctx.v0() = a != 0 && buy_asset(ctx, acc, a) ? 1u : 0u;
}

// ---- Saving and replication ----------------------------------------------------------------------
// a0 payload (40 bytes), a1 account.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_fill_state) { fill_state(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_send_state) { send_state(ctx, ctx.a0()); }
// a0 account, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_save) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_load) { load(ctx, ctx.a0(), ctx.a1()); }

// The class table: the state's reader and writer sit where every saved class keeps them (the
// twelfth and thirteenth words, where the snapshot and the image's code call them); the class's
// own operations follow the game object's (their order ours). Every other slot is the word the
// class's own table in the image holds there: its place is the constructor's store.
GUEST_TABLE_SLOT(team_account_vtable, 0x00, team_account_dtor)
GUEST_TABLE_SLOT(team_account_vtable, 0x04, team_account_delete)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x08, team_account_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x0C, team_account_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x10, team_account_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x14, team_account_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x18, team_account_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x1C, team_account_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x20, team_account_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x24, team_account_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x28, team_account_image_table)
GUEST_TABLE_SLOT(team_account_vtable, 0x2C, team_account_load)
GUEST_TABLE_SLOT(team_account_vtable, 0x30, team_account_save)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x34, team_account_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x38, team_account_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x3C, team_account_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x40, team_account_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x44, team_account_image_table)
GUEST_TABLE_SLOT(team_account_vtable, 0x48, team_account_grant_defaults)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x4C, team_account_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_account_vtable, 0x50, team_account_image_table)
GUEST_TABLE_SLOT(team_account_vtable, 0x54, team_account_send_state)
