// The plan record: its start state, its deep copy and its stream record inside the game flow's
// saved queue record. The record owns the upgrade objects and the id blocks of its lists.
#include "game/teams/common/entries.h"
#include "game/teams/planner/planner.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/teams/board/board.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_upgrades.h"
#include "runtime/core/log.h"

namespace {
LogLimit plan_log("team plan read");

void release_blocks(CpuContext& ctx, u32 list) {
    LoopBound bound("team plan id blocks", DLIST_WALK_LIMIT);
    while (get(list, dlist::head) != 0) {
        bound.step();
        if (const u32 b = dlist_pop_front_value(ctx, list)) gcall<entry::cxx_operator_delete>(ctx, b);
    }
    dlist_free_all(ctx, list);
}

void write_word(CpuContext& ctx, u32 s, u32 v) { gcall<entry::stream_write_u32>(ctx, s, v); }

// One word of the stream into a slot preset to `preset`; false once the stream has none left.
bool read_word(CpuContext& ctx, u32 s, u32 slot, u32 preset, u32& out) {
    wr32(slot, preset);
    const bool got = board_stream_word(ctx, s, slot);
    out = rd32(slot);
    return got;
}

// A saved count: more than a plan can hold is cut down (logged).
u32 capped(u32 n, const char* what) {
    if (n <= tplan::LOADED_ENTRIES_MAX) return n;
    plan_log.printf("a saved count of %u %s is above %u; only %u are read\n", n, what, tplan::LOADED_ENTRIES_MAX,
                    tplan::LOADED_ENTRIES_MAX);
    return tplan::LOADED_ENTRIES_MAX;
}

void read_plan(CpuContext& ctx, u32 plan, u32 s) {
    GuestFrame frame(ctx, 4);
    const u32 slot = frame.at(0);
    u32 w = 0;
    read_word(ctx, s, slot, 0, w);
    if (static_cast<i32>(w) > static_cast<i32>(tplan::STREAM_VERSION)) return;
    for (const u32 at : {tplan::source.at(plan), tplan::target.at(plan), tplan::amount.at(plan), tplan::objective.at(plan)})
        gcall<entry::stream_read_u32>(ctx, s, at);
    u32 n = 0;
    bool more = read_word(ctx, s, slot, 0, n);
    n = capped(n, "planned upgrades");
    for (u32 i = 0; more && i < n; ++i) {
        u32 kind = 0;
        if (!read_word(ctx, s, slot, 0, kind)) {
            plan_log.printf("the saved upgrade kinds end after %u of %u\n", i, n);
            more = false;
            break;
        }
        if (const u32 u = gcall<entry::team_upgrade_create_by_kind>(ctx, kind))
            gcall<entry::dlist_push_b>(ctx, plan + tplan::upgrades, u, 0u);
    }
    u32 m = 0;
    if (more) more = read_word(ctx, s, slot, 0, m);
    m = capped(m, "planned assets");
    for (u32 i = 0; more && i < m; ++i) {
        u32 id = OBJECT_ID_NONE;
        if (!read_word(ctx, s, slot, OBJECT_ID_NONE, id)) {
            plan_log.printf("the saved asset ids end after %u of %u\n", i, m);
            break;
        }
        if (id != OBJECT_ID_NONE) team_plan_add_asset(ctx, plan, id);
    }
}

void write_plan(CpuContext& ctx, u32 plan, u32 s) {
    write_word(ctx, s, tplan::STREAM_VERSION);
    write_word(ctx, s, get(plan, tplan::source));
    write_word(ctx, s, get(plan, tplan::target));
    write_word(ctx, s, static_cast<u32>(get(plan, tplan::amount)));
    write_word(ctx, s, get(plan, tplan::objective));
    write_word(ctx, s, get(plan + tplan::upgrades, dlist::count));
    plan_list_each(plan + tplan::upgrades, [&](u32 u) { write_word(ctx, s, static_cast<u32>(team_upgrade_kind_of(ctx, u))); });
    write_word(ctx, s, get(plan + tplan::assets, dlist::count));
    plan_list_each(plan + tplan::assets, [&](u32 b) { write_word(ctx, s, rd32(b)); });
}
}  // namespace

void team_plan_empty_lists(CpuContext& ctx, u32 plan) {
    board_upgrades_clear(ctx, plan + tplan::upgrades);
    release_blocks(ctx, plan + tplan::assets);
}

void team_plan_clear(CpuContext& ctx, u32 plan) {
    team_plan_empty_lists(ctx, plan);
    set(plan, tplan::purchase_cost, 0);
    set(plan, tplan::topup_cost, 0);
    set(plan, tplan::source, OBJECT_ID_NONE);
    set(plan, tplan::target, OBJECT_ID_NONE);
    set(plan, tplan::amount, 0);
    set(plan, tplan::objective, OBJECT_ID_NONE);
    set(plan, tplan::value, 0.0f);
    set(plan, tplan::valid, u8{1});
}

void team_plan_add_asset(CpuContext& ctx, u32 plan, u32 id) {
    const u32 b = gcall<entry::cxx_operator_new>(ctx, 4u);
    wr32(b, id);
    gcall<entry::dlist_push_b>(ctx, plan + tplan::assets, b, 0u);
}

u32 team_plan_copy(CpuContext& ctx, u32 dst, u32 src) {
    if (dst == src) return dst;  // copying a plan onto itself would empty it first
    set(dst, tplan::purchase_cost, get(src, tplan::purchase_cost));
    set(dst, tplan::topup_cost, get(src, tplan::topup_cost));
    set(dst, tplan::source, get(src, tplan::source));
    set(dst, tplan::target, get(src, tplan::target));
    set(dst, tplan::amount, get(src, tplan::amount));
    set(dst, tplan::objective, get(src, tplan::objective));
    set(dst, tplan::value, get(src, tplan::value));
    set(dst, tplan::valid, get(src, tplan::valid));
    team_plan_empty_lists(ctx, dst);
    plan_list_each(src + tplan::upgrades, [&](u32 u) {
        const u32 kind = static_cast<u32>(team_upgrade_kind_of(ctx, u));
        if (const u32 fresh = gcall<entry::team_upgrade_create_by_kind>(ctx, kind))
            gcall<entry::dlist_push_b>(ctx, dst + tplan::upgrades, fresh, 0u);
    });
    plan_list_each(src + tplan::assets, [&](u32 b) { team_plan_add_asset(ctx, dst, rd32(b)); });
    return dst;
}

// a0 plan: both lists emptied and the start state.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_plan_reset) { team_plan_clear(ctx, ctx.a0()); }
// a0 destination, a1 source; v0 the destination.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_plan_assign) { ctx.v0() = team_plan_copy(ctx, ctx.a0(), ctx.a1()); }
// a0 plan, a1 stream.
GUEST_FUNCTION(team_plan_write, 0x08B10E38) { write_plan(ctx, ctx.a0(), ctx.a1()); }
// a0 plan, a1 stream: appends to the lists; the plan is not reset first.
GUEST_FUNCTION(team_plan_read, 0x08B10CE4) { read_plan(ctx, ctx.a0(), ctx.a1()); }
