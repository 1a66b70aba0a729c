// The numbers gameplay reads about the two sides of the campaign: while a battle launched from
// the board runs they come from the two team records the hub froze at its launch, otherwise
// live from the side's team account and its upgrades.
#include "game/toolkit/entry_rule_form.h"
#include "game/campaign/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/objects/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/common/team_common.h"
#include "game/teams/control/team_upgrades.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/turnmode/entries.h"

namespace {
constexpr i32 KIND_FACTOR_5 = 5, KIND_FLAG_6 = 6;

// The frozen record of `side` while a battle runs (0 when none runs, without a hub, or for a
// side that has no record); `frozen` says whether the records are the source at all.
u32 record_of(u32 side, bool& frozen) {
    frozen = entry::turn_battle_in_progress.get() != 0;
    const u32 hub_obj = entry::turn_hub_ref.get();
    if (!frozen || hub_obj == 0 || side > 1) return 0;
    return hub_obj + (side == 0 ? hub::record_side0 : hub::record_side1);
}
// The first live account whose team is on `side`, or 0.
u32 account_of(CpuContext& ctx, u32 side) { return gcall<entry::owner_logic_for_side>(ctx, side); }

u32 unit_count(CpuContext& ctx, u32 side) {
    bool frozen = false;
    if (const u32 r = record_of(side, frozen); frozen) return r != 0 ? get(r, team_rec::units) : 0u;
    const u32 a = account_of(ctx, side);
    if (a == 0) return 0;
    const u32 live = id_table_find(entry::owner_logic_table, get(a, oroot::id), true, Flavour::game);
    return live != 0 ? get(live, account::pending) : 0u;
}
}  // namespace

// a0 side: v0 the side's units, the frozen count during a battle, else its account's pending units.
GUEST_ENTRY_RULE(team_unit_count, call team_share_of_limit 1, call team_share_of_limit 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(team_unit_count) { ctx.v0() = unit_count(ctx, ctx.a0()); }

// a0 the second side (low byte): v0 that side's share of the session's count limit, in
// proportion to the two sides' units; 0 while either side has none.
GUEST_FUNCTION(team_share_of_limit, 0x08B0D49C) {
    const bool second = (ctx.a0() & 0xFFu) != 0;
    const u32 c0 = gcall<entry::team_unit_count>(ctx, 0u), c1 = gcall<entry::team_unit_count>(ctx, 1u);
    if (c0 == 0 || c1 == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 limit = gcall<entry::session_count_limit_get>(ctx);
    const float share = static_cast<float>(limit) * static_cast<float>(second ? c1 : c0) / static_cast<float>(c0 + c1);
    ctx.v0() = static_cast<u32>(team_round_scaled(share, entry::team_share_round.get()));
}

// a0 side: f0 the float of the side's kind-5 upgrade, frozen during a battle; the game's
// default without a record, an account or that upgrade.
GUEST_FUNCTION(team_factor_kind5, 0x08B0D810) {
    const u32 side = ctx.a0();
    float v = entry::team_factor_kind5_default.get();
    bool frozen = false;
    if (const u32 r = record_of(side, frozen); frozen) {
        if (r != 0) v = get(r, team_rec::kind5_factor);
    } else if (const u32 a = account_of(ctx, side)) {
        if (const u32 u = gcall<entry::find_by_category_id>(ctx, a, static_cast<u32>(KIND_FACTOR_5)))
            v = get(u, tierupg::float_value);
    }
    ctx.setf(0, v);
}

// a0 side: v0 1 when a live account of the side owns a kind-6 upgrade (the frozen answer during a
// battle, 0 for a side without a record).
GUEST_FUNCTION_ENTRY_UNKNOWN(team_has_kind6) {
    const u32 side = ctx.a0();
    bool frozen = false;
    if (const u32 r = record_of(side, frozen); frozen) {
        ctx.v0() = r != 0 ? get(r, team_rec::kind6) : 0u;
        return;
    }
    bool found = false;
    id_table_each(ctx, entry::owner_logic_table, true, Flavour::game, [&](u32 a) {
        found = gcall<entry::team_to_side>(ctx, get(a, account::team)) == side &&
                gcall<entry::find_by_category_id>(ctx, a, static_cast<u32>(KIND_FLAG_6)) != 0;
        return found;
    });
    ctx.v0() = found ? 1u : 0u;
}

// a0 side: v0 the side's byte of the hub's flags, frozen in its record during a battle; 0 for a
// side that has none.
GUEST_FUNCTION(team_byte_property, 0x08B0D924) {
    const u32 side = ctx.a0();
    bool frozen = false;
    if (const u32 r = record_of(side, frozen); frozen) {
        ctx.v0() = r != 0 ? get(r, team_rec::side) : 0u;
        return;
    }
    ctx.v0() = side == 0 ? get(entry::hub_flags, hub_fl::side0_byte) : side == 1 ? get(entry::hub_flags, hub_fl::side1_byte) : 0u;
}

namespace {
constexpr i32 KIND_CHAIN_LOW = 7, KIND_CHAIN_HIGH = 9, KIND_FACTOR_208 = 208, KIND_FACTOR_209 = 209;
constexpr u32 NO_SIDE = 2;

// The float a modifier upgrade of `kind` carries for the side (its field, not the rounded integer
// its value operation answers), frozen during a battle; `fallback()` only when there is none.
template <u32 AT, typename Fallback>
float modifier_factor(CpuContext& ctx, u32 side, i32 kind, Field<float, AT> frozen_field, Fallback fallback) {
    bool frozen = false;
    if (const u32 r = record_of(side, frozen); frozen) return r != 0 ? get(r, frozen_field) : fallback();
    if (const u32 a = account_of(ctx, side))
        if (const u32 u = gcall<entry::find_by_category_id>(ctx, a, static_cast<u32>(kind))) return get(u, modupg::float_value);
    return fallback();
}
}  // namespace

// a0 side: v0 the integer of the side's best upgrade of the third chain (kinds 7 to 9), frozen
// during a battle; the game's default without a record, an account or such an upgrade.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_chain_value) {
    const u32 side = ctx.a0();
    // The default is taken only when neither the record nor an upgrade answers.
    u32 from = 0;
    bool frozen = false;
    const u32 r = record_of(side, frozen);
    if (frozen) {
        if (r != 0) from = r;
    } else if (const u32 a = account_of(ctx, side)) {
        from = gcall<entry::team_best_upgrade_in_range>(ctx, a, static_cast<u32>(KIND_CHAIN_LOW), static_cast<u32>(KIND_CHAIN_HIGH));
    }
    i32 v;
    if (from == 0) v = entry::team_chain_default.get();
    else v = frozen ? get(from, team_rec::chain_value) : get(from, tierupg::int_value);
    ctx.v0() = static_cast<u32>(v);
}

// a0 side: f0 the float of the side's kind-209 upgrade (the game's default without one).
GUEST_FUNCTION_ENTRY_UNKNOWN(team_factor_kind209) {
    ctx.setf(0, modifier_factor(ctx, ctx.a0(), KIND_FACTOR_209, team_rec::kind209_factor,
                                 [] { return entry::team_factor_kind209_default.get(); }));
}

// a0 side: f0 the float of the side's kind-208 upgrade (0 without one).
GUEST_FUNCTION(team_factor_kind208, 0x08B0DA34) {
    ctx.setf(0, modifier_factor(ctx, ctx.a0(), KIND_FACTOR_208, team_rec::kind208_factor, [] { return 0.0f; }));
}

// a0 opposite (low byte): v0 the team the local player plays on the board, or the team facing it
// when asked for the opposite and the first record set is not the one in use; 4 without a hub.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_local_team) {
    if (entry::turn_hub_ref.get() == 0) {
        ctx.v0() = hub::NO_TEAM;
        return;
    }
    const u32 first = entry::team_first_code.get();
    const bool opposite = (ctx.a0() & 0xFFu) != 0;
    ctx.v0() = opposite && entry::hub_table_select.get() != 1 ? gcall<entry::opposing_team>(ctx, first) : first;
}

// v0 the side the local player plays: during a battle the first side whose record is not played
// by the computer (2 when both are), else the side of the first team code; 2 without a hub.
GUEST_FUNCTION(turn_player_side, 0x08B0D378) {
    const u32 hub_obj = entry::turn_hub_ref.get();
    if (hub_obj == 0) {
        ctx.v0() = NO_SIDE;
        return;
    }
    if (entry::turn_battle_in_progress.get() != 0) {
        const bool cpu0 = get(hub_obj + hub::record_side0, team_rec::computer) != 0;
        const bool cpu1 = get(hub_obj + hub::record_side1, team_rec::computer) != 0;
        ctx.v0() = !cpu0 ? 0u : !cpu1 ? 1u : NO_SIDE;
        return;
    }
    ctx.v0() = gcall<entry::team_to_side>(ctx, entry::team_first_code.get());
}

// v0 the save area's hub snapshot the record-select word picks (the first for 0), v1 the word.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_snapshot_selected) {
    const i32 select = entry::hub_table_select.get();
    ctx.v0() = entry::save_record + (select == 0 ? save_rec::queue1 : save_rec::queue2);
    ctx.v1() = static_cast<u32>(select);
}

// f0 the turn mode's constant factor.
GUEST_FUNCTION_ENTRY_UNKNOWN(turn_float_constant) { ctx.setf(0, entry::turn_constant_factor.get()); }
