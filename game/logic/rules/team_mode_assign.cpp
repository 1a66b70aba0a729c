// The team-mode manager's replan: every group slot of the side is marked handled or free, then
// up to four sweeps of passes, most urgent first, each hand one free group (the nearest to what
// the pass is about, or the group of a holder) an order and mark it handled, until no free group
// is left.
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/managers/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/rules_node.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "game/players/records/entries.h"
#include "game/sides/entries.h"

namespace {
using namespace team_mode;
constexpr u32 NO_ID = 999;
constexpr u32 SWEEPS = 4;
constexpr i32 ORDER_FOLLOW = 1017, ORDER_TAKE = 1027;
constexpr i32 SESSION_ONE_HOLDABLE = 1, SESSION_STANDS = 2;

// The group record's own id, and the four-point object's link and weight.
constexpr Field<u32, 4> group_id;
namespace weighted {
constexpr Field<u32, 108> objective;
constexpr Field<float, 192> weight;
}  // namespace weighted

u32 controller_of(u32 m) { return get(m, manager::commander); }
u32 side_of(u32 m) { return get(controller_of(m), team_commander::team); }
void mark(u32 m, u32 i) { wr8(m + manager::squad_marks + i, 1); }
i32 session() { return entry::session_game_type.get(); }
bool two_holdables() { return session() == 2 || session() == 3; }
u32 live_member(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u); }
bool high_range(CpuContext& ctx, u32 obj) { return gcall<entry::id_in_high_range>(ctx, obj) != 0; }

// The nearest free group to the position within the squared limit, marked handled; or none.
bool take_nearest(CpuContext& ctx, u32 m, u32 pos, float limit, u32& slot) {
    GuestFrame frame(ctx, 4);
    if (gcall<entry::manager_nearest_free_squad>(ctx, m, pos, frame.base(), limit) == 0) return false;
    slot = rd32(frame.base());
    mark(m, slot);
    return true;
}

// The slot of the holder's own group, marked handled; or none.
bool take_holders_group(CpuContext& ctx, u32 m, u32 holder, u32& slot) {
    const u32 g = gcall<entry::resolve_id300>(ctx, holder);
    if (g == 0) return false;
    GuestFrame frame(ctx, 4);
    if (gcall<entry::controller_group_index>(ctx, controller_of(m), get(g, group_id), frame.base()) == 0) return false;
    slot = rd32(frame.base());
    if (slot >= team_commander::SLOTS) return false;
    mark(m, slot);
    return true;
}

// A holder's group is sent to the own home marker.
void send_holder_home(CpuContext& ctx, u32 m, u32 holder) {
    u32 slot = 0;
    if (take_holders_group(ctx, m, holder, slot)) gcall<entry::squad_set_goal_1015>(ctx, m, slot, m + own_home_pos);
}

bool weighed(CpuContext& ctx, u32 obj, u32 team) {
    if (gcall_virtual(ctx, obj, OBJECT_CHECK) == 0) return false;
    const u32 link = get(obj, weighted::objective);
    if (link == NO_ID) return false;
    const u32 o = gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, link, 1u);
    return o != 0 && get(o, team_word) == team;
}

// Every live object of the four-point lists, in the lists' order, by their walk protocol;
// `act` answers false to end the walk.
template <typename Act>
void each_four_point(CpuContext& ctx, Act&& act) {
    const u32 lists = entry::four_point_keyed;
    set(lists, klists::walks, get(lists, klists::walks) + 1);
    gcall<entry::keyed_lists_merge_pending_3>(ctx, lists);
    {
        GuestFrame frame(ctx, list_iter::size);
        const u32 it = frame.base();
        set(it, list_iter::lists, lists);
        set(it, list_iter::group, get(lists, klists::groups));
        set(it, list_iter::entry, 0u);
        gcall<entry::nested_list_iter_next>(ctx, it);
        LoopBound bound("four-point list walk", 0x400000);
        while (const u32 e = get(it, list_iter::entry)) {
            bound.step();
            gcall<entry::nested_list_iter_next>(ctx, it);
            if (get(e, kentry::deleted) != 0) continue;
            if (!act(get(e, kentry::object))) break;
        }
    }
    const u32 walks = get(lists, klists::walks) - 1;
    set(lists, klists::walks, walks);
    if (walks == 0) gcall<entry::keyed_lists_purge_marked>(ctx, lists);
}

bool raid_ready(CpuContext& ctx, u32 m, u32 slot, u32 id) {
    const u32 h = gcall<entry::id_table_find_table_r>(ctx, u32{entry::type8018_objects_by_id}, id, 1u);
    if (h == 0) return false;
    const u32 g = gcall<entry::member_handle_at>(ctx, controller_of(m), slot);
    if (g == 0) return false;
    const float limit = entry::team_mode_raid_dist2.get();
    return dist2(m + own_objective_pos, gcall<entry::member_list_first_call>(ctx, g)) <= limit &&
           dist2(m + other_stand_pos, member_position(ctx, h)) <= limit;
}

void advance_e(CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_e>(c, it, 1u); }
}  // namespace

// a0 manager: a slot is handled from the start when its group is gone, serves no team bit of the
// manager, follows a leader (1017) or is locked.
GUEST_FUNCTION_DIRECT(team_mode_mark_groups) {
    const u32 m = ctx.a0(), c = controller_of(m);
    for (u32 i = 0; i < controller_group_count(c); ++i) {
        const u32 g = gcall<entry::member_handle_at>(ctx, c, i);
        bool handled = g == 0;
        if (!handled) {
            const u32 team = gcall<entry::member_list_first_team>(ctx, g);
            handled = (team & get(m, manager::mode_mask)) == 0 || get(g, member_list::tracked_kind) == ORDER_FOLLOW;
        }
        if (!handled) handled = get(g, group_locked) != 0;
        wr8(m + manager::squad_marks + i, handled ? 1 : 0);
    }
}

// a0 manager: our member carrying the other side's holdable goes home with its group.
GUEST_FUNCTION_DIRECT(team_mode_pass_return_other) {
    const u32 m = ctx.a0();
    if (get(m, other_held_by_us) == 0) return;
    const u32 holder = live_member(ctx, get(m, other_holder));
    if (holder != 0 && !high_range(ctx, holder)) send_holder_home(ctx, m, holder);
}

// a0 manager: with two holdables, our member who picked up our own goes home with its group.
GUEST_FUNCTION_DIRECT(team_mode_pass_return_own) {
    const u32 m = ctx.a0();
    if (!two_holdables() || get(m, own_held_by_us) == 0) return;
    const u32 holder = live_member(ctx, get(m, own_holder));
    if (holder == 0 || high_range(ctx, holder) || (get(holder, squad_member::flags) & squad_member::FLAG_NOT_AVAILABLE) != 0) return;
    send_holder_home(ctx, m, holder);
}

// a0 manager: the holdable the other side carries (the single one, or ours) is chased by the
// nearest free group.
GUEST_FUNCTION_DIRECT(team_mode_pass_chase_holder) {
    const u32 m = ctx.a0();
    const bool single = session() == SESSION_ONE_HOLDABLE;
    if (single ? get(m, other_holder) == NO_ID || get(m, other_held_by_us) != 0 : get(m, own_holder) == NO_ID || get(m, own_held_by_us) != 0)
        return;
    u32 slot = 0;
    if (!take_nearest(ctx, m, m + (single ? other_holdable_pos : own_holdable_pos), entry::team_mode_chase_dist2.get(), slot)) return;
    gcall<entry::squad_set_goal_1028>(ctx, m, slot, rd32(single ? other_holdable.at(m) : own_holdable.at(m)));
}

// a0 manager: the other side's holdable, while none of ours carries it, is taken by the nearest
// free group. With two holdables and stands, a group newly on this order may be given a second
// target to raid on the way; one already on it keeps the second target it has.
GUEST_FUNCTION_DIRECT(team_mode_pass_take_other) {
    const u32 m = ctx.a0();
    const u32 target = get(m, other_holdable);
    if (get(m, other_held_by_us) != 0 || target == NO_ID) return;
    u32 slot = 0;
    if (!take_nearest(ctx, m, m + other_holdable_pos, entry::team_mode_take_dist2.get(), slot)) return;
    u32 extra = NO_ID;
    if (session() == SESSION_STANDS) {
        if (gcall<entry::squad_goal_differs>(ctx, m, slot, (u32)ORDER_TAKE, target) != 0) {
            if (gcall<entry::team_mode_raid_ready>(ctx, m, slot, target) != 0) extra = gcall<entry::team_mode_pick_weighted_target>(ctx, m);
        } else if (const u32 g = gcall<entry::member_handle_at>(ctx, controller_of(m), slot)) {
            extra = get(g, member_list::order_word);
        }
    }
    gcall<entry::squad_set_goal_1027>(ctx, m, slot, target, extra);
}

// a0 manager: with one holdable carried by one of the other side's leaders, the nearest free
// group within reach of their home marker guards it.
GUEST_FUNCTION_DIRECT(team_mode_pass_guard_other_home) {
    const u32 m = ctx.a0();
    const u32 home = get(m, other_home);
    if (session() != SESSION_ONE_HOLDABLE || home == NO_ID) return;
    const u32 holder = live_member(ctx, get(m, other_holder));
    if (holder == 0 || !high_range(ctx, holder) || get(holder, squad_member::team) == side_of(m)) return;
    u32 slot = 0;
    if (take_nearest(ctx, m, m + other_home_pos, entry::team_mode_guard_dist2.get(), slot)) gcall<entry::squad_set_goal_1029>(ctx, m, slot, home);
}

// a0 manager: with two holdables, our own one that nobody carries is fetched by the nearest free
// group, unless (with stands) it lies at its stand.
GUEST_FUNCTION_DIRECT(team_mode_pass_recover_own) {
    const u32 m = ctx.a0();
    const u32 target = get(m, own_holdable);
    if (!two_holdables() || get(m, own_holder) != NO_ID || target == NO_ID) return;
    if (session() == SESSION_STANDS && !(dist2(m + own_holdable_pos, m + own_stand_pos) > entry::team_mode_at_stand_dist2.get())) return;
    u32 slot = 0;
    if (take_nearest(ctx, m, m + own_holdable_pos, entry::team_mode_recover_dist2.get(), slot)) gcall<entry::squad_set_goal_1028>(ctx, m, slot, target);
}

// a0 manager: every object of table E of our team bits that the other side holds is claimed by
// the nearest free group to where it stands, one group per object.
GUEST_FUNCTION_DIRECT(team_mode_pass_claim_objects) {
    const u32 m = ctx.a0();
    const u32 team = side_of(m), mask = get(m, manager::mode_mask);
    constexpr Field<u32, 132> held_by;
    TableWalk walk(ctx, entry::player_table_e);
    walk.pass(advance_e, [&](u32 o) {
        if ((gcall<entry::object_team_get>(ctx, o, 0u) & mask) == 0 || get(o, held_by) == team) return true;
        u32 slot = 0;
        if (take_nearest(ctx, m, gcall<entry::resolve_id60>(ctx, o), entry::team_mode_claim_dist2.get(), slot))
            gcall<entry::squad_set_goal_1018>(ctx, m, slot, root_id(o, Flavour::game));
        return true;
    });
}

// a0 manager: with one holdable, our live holder of it is escorted by the nearest free group.
GUEST_FUNCTION_DIRECT(team_mode_pass_escort_holder) {
    const u32 m = ctx.a0();
    if (session() != SESSION_ONE_HOLDABLE || get(m, other_held_by_us) == 0 || get(m, other_holder) == NO_ID) return;
    const u32 holder = live_member(ctx, get(m, other_holder));
    if (holder == 0 || !member_active(ctx, holder) || !(object_health(holder) > 0.0f)) return;
    u32 slot = 0;
    if (take_nearest(ctx, m, member_position(ctx, holder), entry::team_mode_escort_dist2.get(), slot))
        gcall<entry::squad_set_goal_1018>(ctx, m, slot, root_id(holder, Flavour::id_vbase));
}

// a0 manager, a1 slot, a2 holdable id; v0 = 1 when the slot's group stands near our objective
// object and the holdable lies near the other side's stand.
GUEST_FUNCTION_DIRECT(team_mode_raid_ready) { ctx.v0() = raid_ready(ctx, ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u; }

// a0 manager; v0 = the id of a four-point object linked to one of our objective objects, drawn
// with chances in proportion to their weights; 999 when there is none. With a total weight of 0
// the first object visited is drawn, even one that does not count.
GUEST_FUNCTION_DIRECT(team_mode_pick_weighted_target) {
    const u32 team = side_of(ctx.a0());
    float total = 0.0f;
    each_four_point(ctx, [&](u32 o) {
        if (weighed(ctx, o, team)) total += get(o, weighted::weight);
        return true;
    });
    const float draw = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::team_mode_draw_scale.get();
    const float threshold = draw * total;
    float sum = 0.0f;
    u32 chosen = NO_ID;
    each_four_point(ctx, [&](u32 o) {
        if (weighed(ctx, o, team)) sum += get(o, weighted::weight);
        if (!(sum >= threshold)) return true;
        chosen = root_id(o, Flavour::game);
        return false;
    });
    ctx.v0() = chosen;
}

// a0 manager: the sweeps of passes, ending as soon as every group slot is handled.
GUEST_FUNCTION_DIRECT(team_mode_replan) {
    const u32 m = ctx.a0(), c = controller_of(m);
    if (c == 0 || get(m, manager::opponent) == 0 || get(c, team_commander::squad_count) == 0) return;
    gcall<entry::team_mode_mark_groups>(ctx, m);
    const bool single = session() == SESSION_ONE_HOLDABLE, two = two_holdables();
    const auto done = [&] { return gcall<entry::manager_all_squads_marked>(ctx, m) != 0; };
    for (u32 sweep = 0; sweep < SWEEPS; ++sweep) {
        if (done()) return;
        gcall<entry::team_mode_pass_return_other>(ctx, m);
        if (done()) return;
        if (two) {
            gcall<entry::team_mode_pass_return_own>(ctx, m);
            if (done()) return;
        }
        gcall<entry::team_mode_pass_chase_holder>(ctx, m);
        if (done()) return;
        gcall<entry::team_mode_pass_take_other>(ctx, m);
        if (done()) return;
        if (sweep == 0 && single) {
            gcall<entry::team_mode_pass_guard_other_home>(ctx, m);
            if (done()) return;
        }
        if (two) {
            gcall<entry::team_mode_pass_recover_own>(ctx, m);
            if (done()) return;
        }
        gcall<entry::team_mode_pass_claim_objects>(ctx, m);
        if (done()) return;
        if (single) gcall<entry::team_mode_pass_escort_holder>(ctx, m);
    }
}
