// The group advance planner: a three-state selector (idle, advance, hold) chosen each frame from
// how close the group's members are to their nearest sightings.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/planners/planners.h"
#include "game/logic/pool/entries.h"
#include "game/objects/entries.h"
#include "game/sides/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
using namespace advance_planner;
constexpr u32 CLEARED = 0xFFFFFFFFu;

u32 slot_count(u32 p) { return std::min(get(p, count), SLOTS); }
u32 slot_word(u32 p, u32 i) { return rd32(p + slots + 4 * i); }

// The member nearest to its own preferred sighting, with its squared distance in `best` when
// below the value `best` held; a member whose receiver has no sensor set, or whose set has no
// sight sensor, ends the scan.
u32 nearest_sighting(CpuContext& ctx, u32 p, float& best) {
    u32 found = 0;
    const u32 g = get(p, group);
    for (u32 i = 0; i < slot_count(p); ++i) {
        const u32 m = planner_member_at(ctx, g, slot_word(p, i));
        if (m == 0) continue;
        const u32 receiver = get(m, member::receiver);
        if (receiver == 0) continue;
        const u32 set_addr = get(receiver, planner_member::sensor_set);
        if (set_addr == 0) break;
        const u32 sensor = gcall<entry::node_word4_get>(ctx, set_addr);
        if (sensor == 0) break;
        const u32 s = gcall<entry::nearest_sighting_prefer_high>(ctx, sensor);
        if (s == 0) continue;
        const float q = dist2(s + sighting::position, member_position(ctx, m));
        if (q < best) {
            best = q;
            found = m;
        }
    }
    return found;
}

void set_transitions(CpuContext& ctx, u32 p) {
    const u32 t = get(p, table);
    gcall<entry::square_table_clear>(ctx, t);
    float best = entry::advance_best_start.get();
    u32 m = 0;
    {
        GuestFrame frame(ctx, 4);
        wrf(frame.base(), best);
        m = gcall<entry::advance_planner_nearest_sighting>(ctx, p, frame.base());
        best = rdf(frame.base());
    }
    if (m == 0) return;  // no row: the step chooses nothing
    const bool hold = best < entry::advance_hold_dist2.get() || get(p, hold_done) == 1;
    square_table_fill_row(t, hold ? (u32)HOLD : (u32)ADVANCE, entry::advance_row_weight.get());
}
}  // namespace

// a0 planner.
GUEST_ENTRY_RULE(advance_planner_ctor, call kind_a_base_ctor 3, call kind_a_base_ctor -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_ctor) {
    const u32 p = ctx.a0();
    set(p, group, 0u);
    for (u32 i = 0; i < SLOTS; ++i) {
        wr32(p + slots + 4 * i, planner_member::NONE);
        wr8(p + flags + i, 0);
    }
    set(p, tag, planner_member::NONE);
    set(p, count, 0u);
    set(p, advance_planner::abort, 0);
    set(p, spare, 0);
    set(p, advance_started, 0);
    set(p, hold_done, 0);
    set(p, hold_timer, 0.0f);
    set(p, countdown, 0.0f);
    set(p, table, planner_table_new(ctx));
}

// a0 planner.
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_dtor) {
    if (const u32 t = get(ctx.a0(), table)) planner_table_delete(ctx, t);
}

// a0 planner, a1 group, a2 count, a3 slot array, t0 tag. At most five slots are taken,
// whatever count the group gives.
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_assign) {
    const u32 p = ctx.a0(), from = ctx.a3();
    const u32 n = std::min(ctx.a2(), SLOTS);
    set(p, group, ctx.a1());
    set(p, tag, ctx.r[R_T0]);
    set(p, count, n);
    for (u32 i = 0; i < n; ++i) wr32(p + slots + 4 * i, rd32(from + 4 * i));
}

// a0 planner: the members that still resolve let go of their hold, the slots are emptied and
// the selector starts again, idle. The two timers keep their values.
GUEST_ENTRY_RULE(advance_planner_reset, call kind_a_reset_group 2, call kind_a_reset_group -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_reset) {
    const u32 p = ctx.a0(), g = get(p, group);
    if (g != 0) {
        for (u32 i = 0; i < slot_count(p); ++i) {
            const u32 id = gcall<entry::list_id_at>(ctx, g, slot_word(p, i));
            if (id == planner_member::NONE) continue;
            if (const u32 m = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u))
                gcall_virtual(ctx, m, planner_member::SET_HOLD, 0u);
        }
    }
    set(p, group, 0u);
    for (u32 i = 0; i < SLOTS; ++i) {
        wr32(p + slots + 4 * i, CLEARED);
        wr8(p + flags + i, 0);
    }
    set(p, tag, CLEARED);
    set(p, count, 0u);
    set(p, advance_planner::abort, 0);
    set(p, spare, 0);
    set(p, advance_started, 0);
    set(p, hold_done, 0);
    if (const u32 t = get(p, table)) planner_table_delete(ctx, t);
    set(p, table, planner_table_new(ctx));
}

// a0 planner: one frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_update) {
    const u32 p = ctx.a0();
    set(p, countdown, get(p, countdown) - entry::game_delta.get());
    switch (get(get(p, table), mode_chain::mode)) {
    case ADVANCE:
        gcall<entry::advance_planner_advance_state>(ctx, p);
        break;
    case HOLD:
        gcall<entry::advance_planner_hold_state>(ctx, p);
        break;
    default:
        break;
    }
    gcall<entry::advance_planner_set_transitions>(ctx, p);
    gcall<entry::square_table_step>(ctx, get(p, table));
}

// a0 planner: the transition rule of the update.
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_set_transitions) { set_transitions(ctx, ctx.a0()); }

// a0 planner, a1 address of a float best; v0 = the member nearest its sighting, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_nearest_sighting) {
    const u32 best_at = ctx.a1();  // the scan's calls reuse the argument registers
    float best = rdf(best_at);
    ctx.v0() = nearest_sighting(ctx, ctx.a0(), best);
    wrf(best_at, best);
}

// a0 planner; v0 = 1 when the group's first member has a sighting whose object resolves.
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_lead_has_target) {
    const u32 g = get(ctx.a0(), group);
    const u32 lead = planner_member_at(ctx, g, 0u);
    const u32 s = lead != 0 ? planner_member_sighting(ctx, lead) : 0u;
    const u32 target = s != 0 ? gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(s, sighting::object_id), 1u) : 0u;
    ctx.v0() = target != 0 ? 1u : 0u;
}

// a0 planner, a1 member index, a2 position, a3 hold byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_send_order) {
    planner_send_order(ctx, get(ctx.a0(), group), ctx.a1(), ctx.a2(), (u8)ctx.a3(), 0.0f, entry::advance_order_second.get());
}
