// The mode-8 manager's three watch steps: which objective stands in one of our regions (slot 2
// of both slot tables), the release of a member when too many of ours crowd our regions, and the
// regrouping of neighbouring groups with the class's pair rule.
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/managers/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/rules_node.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"

namespace {
using namespace mode8;
constexpr u32 NO_ID = 999;
constexpr u32 MODE_BIT = 8;
constexpr u32 SLOT_INTRUDER = 2;
constexpr u32 OBJECTIVE_IN_REGION = 4;
constexpr u32 RELEASED = 0x20;  // in the member's request word: let go by the manager, waiting for a target
constexpr u32 LEADER_FLAG = 0x80;
constexpr i32 ORDER_STATION = 1022;
constexpr u32 GROUP_BALANCE_1017 = 3, GROUP_BALANCE_OTHER = 2;

constexpr Field<u32, 32> objective_side;
constexpr Field<u32, 176> objective_flags;
constexpr Field<u32, 252> requests;
constexpr Field<u8, 304> grouped;

u32 controller_of(u32 m) { return get(m, manager::commander); }
bool mode_on(CpuContext& ctx) { return (gcall<entry::mode_flags_get>(ctx) & MODE_BIT) != 0; }
bool networked() { return entry::level_variant_b.get() != 0; }
bool server() { return entry::net_no_local_player.get() != 0; }
// Steps 1, 2 and 4 run anywhere but on a networked client; the group step anywhere but on a
// networked server.
bool client_steps_run(CpuContext& ctx) { return mode_on(ctx) && !(networked() && server()); }
bool in_own_region(CpuContext& ctx, u32 m, u32 point) { return gcall<entry::mode8_point_in_own_region>(ctx, m, point) != 0; }
bool mode_matches(CpuContext& ctx, u32 m, u32 obj) {
    const u32 team = gcall<entry::object_team_get>(ctx, object_root_of(obj, Flavour::id_vbase), 0u);
    return (team & get(m, manager::mode_mask)) != 0;
}

void set_slot2(u32 table, u32 id) {
    if (table != 0) wr32(table + 4 * SLOT_INTRUDER, id);
}

// One of our grouped, live members of the mode standing in one of our regions.
bool crowding(CpuContext& ctx, u32 m, u32 obj) {
    return member_active(ctx, obj) && get(obj, squad_member::team) == get(controller_of(m), team_commander::team) && mode_matches(ctx, m, obj) &&
           gcall<entry::has_object_id>(ctx, obj) != 0 && object_health(obj) > 0.0f && in_own_region(ctx, m, member_position(ctx, obj)) &&
           get(obj, grouped) != 0;
}
}  // namespace

bool mode8_host_steps_run(CpuContext& ctx) { return mode_on(ctx) && !(networked() && !server()); }

// a0 manager: slot 2 of both tables names the last objective in table order that stands in one
// of our regions: one of ours in the opposing table, one of theirs in ours.
GUEST_FUNCTION_DIRECT(mode8_scan_intruders) {
    const u32 m = ctx.a0(), c = controller_of(m);
    set_slot2(get(m, own_ids), NO_ID);
    set_slot2(get(m, opposing_ids), NO_ID);
    if (c == 0 || get(m, manager::opponent) == 0) return;
    const u32 side = gcall<entry::team_to_side>(ctx, get(c, team_commander::team));
    TableWalk walk(ctx, entry::objective_table);
    walk.pass([](CpuContext& cx, u32 it) { gcall<entry::id_table_iter_next_q>(cx, it, 1u); }, [&](u32 o) {
        if (!member_active(ctx, o) || !mode_matches(ctx, m, o) || (get(o, objective_flags) & OBJECTIVE_IN_REGION) == 0) return true;
        if (!in_own_region(ctx, m, member_position(ctx, o))) return true;
        set_slot2(rd32(get(o, objective_side) == side ? opposing_ids.at(m) : own_ids.at(m)), root_id(o, Flavour::id_vbase));
        return true;
    });
}

// a0 manager: the crowd limit follows the player limit; the intruder scan runs each time its
// interval has run out.
GUEST_FUNCTION_DIRECT(mode8_intruder_timer_step) {
    const u32 m = ctx.a0();
    if (!mode8_host_steps_run(ctx)) return;
    const u32 limit = gcall<entry::session_count_limit_get>(ctx);
    set(m, intruder_timer, get(m, intruder_timer) + entry::game_delta.get());
    set(m, crowd_limit, (limit >> 1) - 2u);
    if (!(get(m, intruder_timer) >= entry::mode8_intruder_interval.get())) return;
    gcall<entry::mode8_scan_intruders>(ctx, m);
    set(m, intruder_timer, 0.0f);
}

// a0 manager: the first crowding member free to leave (not released yet, below the high range)
// leaves its group and waits for a target of its own.
GUEST_FUNCTION_DIRECT(mode8_release_one_member) {
    const u32 m = ctx.a0();
    TableWalk walk(ctx, entry::member_table);
    walk.pass(member_table_advance, [&](u32 obj) {
        if (!crowding(ctx, m, obj) || (get(obj, requests) & RELEASED) != 0 || gcall<entry::id_in_high_range>(ctx, obj) != 0) return true;
        gcall<entry::soldier_leave_group>(ctx, obj);
        set(obj, requests, get(obj, requests) | RELEASED);
        set(m, crowding_timer, 0.0f);
        set(m, crowd_count, get(m, crowd_count) - 1);
        return false;
    });
}

// a0 manager: grouped members of ours in our regions are counted once the crowding interval has
// run out, and past the crowd limit one is released (not while the home alarm stands); a
// released leader whose logic runs no kind-5 node is taken back; the requests are then served.
GUEST_FUNCTION_DIRECT(mode8_crowding_step) {
    const u32 m = ctx.a0();
    if (!mode8_host_steps_run(ctx)) return;
    set(m, crowding_timer, get(m, crowding_timer) + entry::game_delta.get());
    set(m, crowd_count, 0u);
    if (controller_of(m) == 0) return;
    TableWalk walk(ctx, entry::member_table);
    walk.pass(member_table_advance, [&](u32 obj) {
        if (!crowding(ctx, m, obj)) return true;
        if ((get(obj, requests) & RELEASED) != 0) {
            if (gcall<entry::id_in_high_range>(ctx, obj) == 0 && gcall<entry::part200_node_has_kind_5>(ctx, obj) == 0 &&
                (get(obj, squad_member::flags) & LEADER_FLAG) != 0)
                set(obj, requests, get(obj, requests) & ~RELEASED);
            return true;
        }
        if (!(get(m, crowding_timer) >= entry::mode8_crowding_interval.get())) return true;
        set(m, crowd_count, get(m, crowd_count) + 1);
        if (get(m, home_alarm) == 0 && get(m, crowd_limit) < get(m, crowd_count)) gcall<entry::mode8_release_one_member>(ctx, m);
        return true;
    });
    gcall<entry::manager_assign_vehicles>(ctx, m);
}

// a0 manager: members counted; with a Controller, neighbouring groups regrouped and idle members
// offered.
GUEST_FUNCTION_DIRECT(mode8_group_step) {
    const u32 m = ctx.a0();
    if (!client_steps_run(ctx)) return;
    gcall<entry::manager_count_available>(ctx, m);
    if (controller_of(m) == 0) return;
    gcall<entry::manager_merge_pass>(ctx, m, GROUP_BALANCE_1017, GROUP_BALANCE_OTHER);
    gcall<entry::manager_offer_idle>(ctx, m);
}

// a0 manager, a1 group A, a2 group B, a3 limit: station groups are left as they are; within the
// limit A merges into B, beyond it the larger gives members to the smaller when their sizes
// differ by two or more.
GUEST_FUNCTION_ENTRY_UNKNOWN(mode8_pair_groups) {
    const u32 m = ctx.a0(), a = ctx.a1(), b = ctx.a2(), limit = ctx.a3();
    if (get(a, member_list::tracked_kind) == ORDER_STATION || get(b, member_list::tracked_kind) == ORDER_STATION) return;
    if (pair_fits(ctx, m, a, b, limit)) gcall<entry::squad_move_all>(ctx, m, a, b);
}
