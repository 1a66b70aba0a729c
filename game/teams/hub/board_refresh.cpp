// The hub's board refresh and its per-side asset lists. The refresh links the locations, gives
// the teams their codes, and then deals the locations of a new campaign (a start location and
// one more for each team) or puts back the owners of a loaded one. The asset lists hold, for
// each side, the assets the groups offer it, sorted by a set ranking of the assets' kinds.
#include "game/teams/common/team_walk.h"
#include "game/teams/hub/turn_hub.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/common/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// The asset kinds by rank; a kind in none of the rows has rank 0.
constexpr u32 RANK_ROWS[4][4] = {
    {0x415859f9u, 0xa2d88a33u, 0xc37d354fu, 0xf67ed814u},
    {0xb57c07d3u, 0xdd2d3e3bu, 0xe44be30bu, 0xe6c51dfau},
    {0x431f30b8u, 0xad8ee938u, 0xb7d0dc6eu, 0xf748d78fu},
    {0x3db89596u, 0x4dfda157u, 0x814b3046u, 0x9bbecf33u},
};

u32 kind_rank(u32 word) {
    for (u32 r = 0; r < 4; ++r)
        for (const u32 w : RANK_ROWS[r])
            if (w == word) return r;
    return 0;
}

u32 accounts() { return entry::owner_logic_table; }
u32 location_live(u32 id) { return id_table_find(entry::link_node_logic_table, id, true, rsim::TABLE_FLAVOUR); }
u32 location_id(u32 loc) { return get(rsim_object_part(loc), oroot::id); }
u32 asset_live(u32 id) { return id_table_find(entry::team_asset_table, id, true, Flavour::game); }
u32 account_of_side(CpuContext& ctx, u32 h, u32 side) {
    return gcall<entry::team_account_find>(ctx, gcall<entry::team_account_id_for_side>(ctx, h, side));
}

void swap_words(u32 a, u32 b) {
    const u32 t = rd32(a);
    wr32(a, rd32(b));
    wr32(b, t);
}

bool borders_enemy(CpuContext& ctx, u32 team, u32 id) {
    return gcall<entry::location_borders_enemy>(ctx, team, id) != 0;
}

u32 run_length(u32 first, u32 last) { return last > first ? (last - first) / 4 : 0u; }

// Each account takes a start location of its side from the run, one that borders no other team;
// without one, the location at the current position. Returns where the rest of the run starts.
u32 assign_starts(CpuContext& ctx, u32 first, u32 last) {
    if (first == 0 || last == 0 || run_length(first, last) < get(accounts(), idtab::count)) return first;
    gcall<entry::id_array_shuffle>(ctx, first, last);
    u32 next = first;
    id_table_each(ctx, accounts(), true, Flavour::game, [&](u32 acc) {
        const u32 side = gcall<entry::team_to_side>(ctx, get(acc, account::team));
        const u32 me = get(acc, oroot::id);
        for (u32 p = next; p < last; p += 4) {
            const u32 id = rd32(p);
            if (id == hub::NO_ID) continue;
            const u32 loc = location_live(id);
            if (loc == 0) continue;
            const u8 start = side == 0 ? get(loc, lnlogic::side_flag_0) : side == 1 ? get(loc, lnlogic::side_flag_1) : u8{0};
            if (start == 0 || borders_enemy(ctx, me, id)) continue;
            gcall<entry::team_account_set_home>(ctx, acc, id);
            swap_words(p, next);
            next += 4;
            return false;
        }
        if (next < last && location_live(rd32(next)) != 0) {
            gcall<entry::team_account_set_home>(ctx, acc, rd32(next));
            next += 4;
        }
        return false;
    });
    return next;
}

// Each account in turn takes the next location of the run that borders no other team; the scan
// position is shared, so a late account may find nothing.
u32 distribute(CpuContext& ctx, u32 first, u32 last) {
    if (run_length(first, last) < get(accounts(), idtab::count)) return first;
    gcall<entry::id_array_shuffle>(ctx, first, last);
    u32 pos = first;
    id_table_each(ctx, accounts(), true, Flavour::game, [&](u32 acc) {
        const u32 me = get(acc, oroot::id);
        while (pos < last) {
            const u32 id = rd32(pos);
            pos += 4;
            if (borders_enemy(ctx, me, id)) continue;
            gcall<entry::location_grant_start_units>(ctx, me, id);
            break;
        }
        return false;
    });
    return pos;
}

void deal(CpuContext& ctx, u32 h) {
    const u32 n = get(entry::link_node_logic_table, idtab::count);
    if (n == 0) return;
    const u32 ids = gcall<entry::mem_alloc_checked>(ctx, 4 * n);
    if (ids == 0) return;
    u32 filled = 0, split = 0;
    id_table_each(ctx, entry::link_node_logic_table, true, rsim::TABLE_FLAVOUR, [&](u32 loc) {
        if (filled == n) return true;
        set(loc, lnlogic::step_amount, 0u);
        set(loc, lnlogic::state_byte, u8{0});
        set(loc, lnlogic::owner_id, OBJECT_ID_NONE);
        set(loc, lnlogic::value, 0);
        wr32(ids + 4 * filled, location_id(loc));
        if (get(loc, lnlogic::side_flag_0) != 0 || get(loc, lnlogic::side_flag_1) != 0) {
            swap_words(ids + 4 * filled, ids + 4 * split);
            ++split;
        }
        ++filled;
        return false;
    });
    gcall<entry::location_groups_shuffle>(ctx);
    const u32 rest = gcall<entry::start_locations_assign>(ctx, h, ids, ids + 4 * split);
    gcall<entry::locations_distribute>(ctx, h, rest, ids + 4 * filled);
    gcall<entry::mem_free>(ctx, ids);
}

// A loaded campaign: homes and owners come back from each location's own words. The owner goes
// back without the unit assignment, which would clear the home mark just restored.
void restore(CpuContext& ctx, u32 h) {
    id_table_each(ctx, entry::link_node_logic_table, true, rsim::TABLE_FLAVOUR, [&](u32 loc) {
        const u32 side = get(loc, lnlogic::side);
        if (get(loc, lnlogic::flag_byte) != 0)
            if (const u32 acc = account_of_side(ctx, h, side)) gcall<entry::team_account_set_home>(ctx, acc, location_id(loc));
        const u32 acc = side == graph::SIDE_NONE ? 0u : account_of_side(ctx, h, side);
        gcall<entry::link_node_logic_set_owner>(ctx, loc, acc != 0 ? get(acc, oroot::id) : OBJECT_ID_NONE);
        set(loc, lnlogic::value, static_cast<i32>(get(loc, lnlogic::state_word_b)));
        return false;
    });
}

void refresh(CpuContext& ctx, u32 h) {
    location_planning_weights_forget();  // a new board: no weight of an earlier one stays
    gcall<entry::location_links_register_all>(ctx);
    gcall<entry::team_codes_assign>(ctx, h);
    if (get(h, hub::new_campaign) != 0) deal(ctx, h);
    else restore(ctx, h);
    if (const u32 acc = gcall<entry::team_account_find>(ctx, get(h, hub::current_team))) {
        const u32 home = get(acc, account::home);
        set(h, hub::source_location, home);
        set(u32{entry::hub_input}, hub_in::source_location, home);
    }
    gcall<entry::location_groups_update_all>(ctx);
    gcall<entry::turn_record_table_check>(ctx);
}

void lists_free(CpuContext& ctx, u32 h) {
    set(h, hub::pair_count, 0u);
    for (const u32 at : {hub::side1_assets.offset, hub::side0_assets.offset}) {
        if (const u32 list = rd32(h + at)) gcall<entry::cxx_operator_delete_array>(ctx, list);
        wr32(h + at, 0);
    }
}

bool rank_less(CpuContext& ctx, u32 h, u32 a, u32 b) {
    if (a == 0 || b == 0) return false;
    const u32 rank_a = gcall<entry::asset_kind_rank>(ctx, h, get(a, asset::kind));
    const u32 rank_b = gcall<entry::asset_kind_rank>(ctx, h, get(b, asset::kind));
    return rank_a < rank_b;
}

void sort(CpuContext& ctx, u32 h, u32 first, u32 last) {
    for (u32 i = first; i < last; i += 4)
        for (u32 j = i + 4; j < last; j += 4) {
            const u32 at_j = asset_live(rd32(j));
            const u32 at_i = asset_live(rd32(i));
            if (gcall<entry::asset_rank_less>(ctx, h, at_j, at_i) != 0) swap_words(i, j);
        }
}

void lists_build(CpuContext& ctx, u32 h) {
    lists_free(ctx, h);
    const u32 n = get(entry::location_group_table, idtab::count);
    if (n == 0) return;
    const u32 side1 = gcall<entry::cxx_operator_new_array>(ctx, 4 * n), side0 = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
    set(h, hub::side1_assets, side1);
    set(h, hub::side0_assets, side0);
    set(h, hub::pair_count, 0u);
    const u32 t1 = account_of_side(ctx, h, 1), t0 = account_of_side(ctx, h, 0);
    if (t1 == 0 || t0 == 0) return;
    const u32 home0 = get(t0, account::home), home1 = get(t1, account::home);
    u32 n1 = 0, n0 = 0;
    team_table_each(ctx, entry::location_group_table, true, [&](u32 g) {
        if (n1 >= n || n0 >= n) return true;
        const u32 a1 = gcall<entry::location_group_side_asset>(ctx, g, 1u), a0 = gcall<entry::location_group_side_asset>(ctx, g, 0u);
        if (a1 != 0 && gcall<entry::location_group_contains>(ctx, g, home0) == 0) wr32(side1 + 4 * n1++, get(a1, oroot::id));
        if (a0 != 0 && gcall<entry::location_group_contains>(ctx, g, home1) == 0) wr32(side0 + 4 * n0++, get(a0, oroot::id));
        return false;
    });
    const u32 pairs = n1 < n0 ? n1 : n0;
    set(h, hub::pair_count, pairs);
    gcall<entry::side_asset_list_sort>(ctx, h, side1, side1 + 4 * pairs);
    gcall<entry::side_asset_list_sort>(ctx, h, side0, side0 + 4 * pairs);
}
}  // namespace

// The refresh phase's update makes this one call (the hub comes from its global pointer).
GUEST_ENTRY_RULE(turn_hub_board_refresh, call refresh_phase_update 1, call refresh_phase_update -1)
// a0 hub.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_hub_board_refresh) { refresh(ctx, ctx.a0()); }
// a0 hub, a1 first, a2 end of a run of location ids; v0 where the run's rest starts.
GUEST_FUNCTION_ENTRY_UNKNOWN(start_locations_assign) { ctx.v0() = assign_starts(ctx, ctx.a1(), ctx.a2()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(locations_distribute) { ctx.v0() = distribute(ctx, ctx.a1(), ctx.a2()); }
// a0 hub.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_asset_lists_build) { lists_build(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(side_asset_lists_free) { lists_free(ctx, ctx.a0()); }
// a0 hub, a1 first, a2 end of a run of asset ids: lowest rank first.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_asset_list_sort) { sort(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 hub, a1 and a2 assets; v0 1 when both are given and the first ranks lower.
GUEST_FUNCTION_ENTRY_UNKNOWN(asset_rank_less) { ctx.v0() = rank_less(ctx, ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u; }
// a0 hub (not read), a1 kind word; v0 its rank.
GUEST_FUNCTION_ENTRY_UNKNOWN(asset_kind_rank) { ctx.v0() = kind_rank(ctx.a1()); }
