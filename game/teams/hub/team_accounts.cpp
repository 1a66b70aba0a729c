// The hub's team accounts: the two a campaign makes when its board loads, their team codes,
// their reset, the look-ups by id and by side, and the hand-over of the turn to the account
// after the current one in table order.
#include "game/teams/common/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/campaign/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/hub/entries.h"

namespace {
constexpr u32 NAME_GROUP = 0x4f008c3au;
constexpr u32 NAME_A_VARIANT = 0x368bd219u, NAME_A_PLAIN = 0x70037253u;
constexpr u32 NAME_B_VARIANT = 0x000181a8u, NAME_B_PLAIN = 0x70037254u;
constexpr i32 RECORD_SELECT_PLAIN = 2;

u32 accounts() { return entry::owner_logic_table; }
u32 account_find(u32 id) { return id_table_find(accounts(), id, true, Flavour::game); }

// The id of the live account after the current team's one, wrapping to the first.
u32 next_account(CpuContext& ctx, u32 hub_obj) {
    const u32 t = accounts();
    const u32 current = get(hub_obj, hub::current_team);
    set(t, idtab::walks, get(t, idtab::walks) + 1);
    IdIter it{t, 0, 0};
    id_table_iter_step(it, true, Flavour::game);
    LoopBound bound("team account walk", 0x400000u);
    while (it.node != 0 && get(get(it.node, idnode::item), oroot::id) != current) {
        bound.step();
        id_table_iter_step(it, true, Flavour::game);
    }
    if (it.node != 0) id_table_iter_step(it, true, Flavour::game);
    if (it.node == 0) {
        it = IdIter{t, 0, 0};
        id_table_iter_step(it, true, Flavour::game);
    }
    const u32 found = it.node != 0 ? get(get(it.node, idnode::item), oroot::id) : hub::NO_ID;
    const u32 walks = get(t, idtab::walks) - 1;
    set(t, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, t);
    return found;
}

u32 code_for(CpuContext& ctx, u32 side, u32 variant) { return gcall<entry::team_code_for_side>(ctx, side, variant); }

void assign_codes(CpuContext& ctx) {
    const u32 variant = entry::campaign_variant_word.get();
    u32 code = code_for(ctx, entry::campaign_side_word.get(), variant);
    if (code > 3) {
        const u32 a = game_rng_step(entry::rng_second);
        code = code_for(ctx, (a & 2u) == 0 ? 1u : 0u, variant);
    }
    entry::team_first_code.set(code);
    id_table_each(ctx, accounts(), true, Flavour::game, [&](u32 acc) {
        set(acc, account::team, code);
        code = gcall<entry::opposing_team>(ctx, code);
        return false;
    });
}

u32 make_account(CpuContext& ctx) {
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 acc = gcall<entry::cxx_operator_new>(ctx, account::size);
    gcall<entry::team_account_ctor>(ctx, acc, gcall<entry::object_id_next>(ctx));
    return acc;
}

bool live(u32 acc) { return account_find(get(acc, oroot::id)) == acc; }

void name(u32 acc, u32 item) {
    set(acc, account::name_group, NAME_GROUP);
    set(acc, account::name_item, item);
}

void create(CpuContext& ctx, u32 hub_obj) {
    const u32 a = make_account(ctx), b = make_account(ctx);
    const bool variant = entry::hub_table_select.get() != RECORD_SELECT_PLAIN;
    if (live(a)) {
        name(a, variant ? NAME_A_VARIANT : NAME_A_PLAIN);
        gcall<entry::team_account_set_controller>(ctx, a, hub_obj, 0u);
        const u32 side = entry::campaign_side_word.get(), variant_word = entry::campaign_variant_word.get();
        entry::team_first_code.set(code_for(ctx, side, variant_word));
    }
    if (live(b)) {
        name(b, variant ? NAME_B_VARIANT : NAME_B_PLAIN);
        gcall<entry::team_account_set_controller>(ctx, b, hub_obj, variant ? 1u : 0u);
    }
    if (!variant)
        if (const u32 c = get(b, account::controller)) gcall<entry::team_controller_init_actions>(ctx, c);
}

u32 id_for_side(CpuContext& ctx, u32 side) {
    u32 found = hub::NO_ID;
    id_table_each(ctx, accounts(), true, Flavour::game, [&](u32 acc) {
        if (gcall<entry::team_to_side>(ctx, get(acc, account::team)) != side) return false;
        found = get(acc, oroot::id);
        return true;
    });
    return found;
}
}  // namespace

// a0 hub: the two accounts of a campaign, named, with their controllers.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_accounts_create) { create(ctx, ctx.a0()); }
// a0 hub: the first account in table order takes the campaign's code, the next its opponent.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_codes_assign) { assign_codes(ctx); }
// Every live account starts again (its controller too; its name stays).
GUEST_FUNCTION_ENTRY_UNKNOWN(team_accounts_reset) {
    id_table_each(ctx, accounts(), true, Flavour::game, [&](u32 acc) {
        gcall<entry::team_account_reset>(ctx, acc, 1u, 0u);
        return false;
    });
}
// a0 hub; v0 the id of the live account after the current team's (the first when that one is
// the last, is not live or is 999), or 999 without accounts.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_list_find) { ctx.v0() = next_account(ctx, ctx.a0()); }
// a0 id; v0 the live account of that id, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_find) { ctx.v0() = account_find(ctx.a0()); }
// a0 hub (not read), a1 side; v0 the id of the first live account of that side, or 999.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_id_for_side) { ctx.v0() = id_for_side(ctx, ctx.a1()); }
// a0 id; v0 the live location of that id, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_find) {
    ctx.v0() = gcall<entry::id_table_find_live_vb>(ctx, u32{entry::link_node_logic_table}, ctx.a0(), 1u);
}
// a0, a1 two words, exchanged.
GUEST_FUNCTION_ENTRY_UNKNOWN(word_swap) {
    const u32 a = rd32(ctx.a0());
    wr32(ctx.a0(), rd32(ctx.a1()));
    wr32(ctx.a1(), a);
}
