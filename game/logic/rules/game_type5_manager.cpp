// The game type 5 manager: each frame it collects up to three task sites and a base object of
// its side, watches the other side's groups come near the base's points, and hands its own
// groups site, base-point and random-target orders.
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/managers/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/rules_node.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
using namespace game_type5;
constexpr u32 NO_ID = 999;
constexpr u32 GROUP_MAX = 5;
constexpr u32 BALANCE_LIMIT = 3;
constexpr i32 ORDER_FOLLOW = 1017, ORDER_VISIT = 1018, ORDER_HOLD = 1019, ORDER_STATION = 1022, ORDER_IDLE = 1023,
              ORDER_REQUEST_A = 1024, ORDER_REQUEST_B = 1025, ORDER_SENTRY = 1012;
constexpr u32 SENTRY_TARGET = 1000;

// What an idle member may ask for, and a group's request and locked bytes.
namespace asks {
constexpr Field<u32, 280> target_a;
constexpr Field<u32, 284> target_b;
constexpr Field<u32, 288> leader;
}  // namespace asks

u32 controller_of(u32 m) { return get(m, manager::commander); }
u32 site_at(u32 m, u32 k) { return k < SITES ? rd32(m + sites + 4 * k) : 0u; }
u32 point_count(u32 b) {
    const u32 n = get(b, base_object::point_count);
    return n < base_object::POINTS ? n : base_object::POINTS;
}
u32 point_at(u32 b, u32 k) { return b + base_object::points + 12 * k; }
u32 group_at(CpuContext& ctx, u32 c, u32 i) { return gcall<entry::member_handle_at>(ctx, c, i); }
u32 first_position(CpuContext& ctx, u32 g) { return gcall<entry::member_list_first_call>(ctx, g); }
float dist2_to(u32 at, Vec3 p) {
    const Vec3 d = vec3_at(at) - p;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}
Vec3 target_of(CpuContext& ctx, u32 g) { return vec3_at(gcall<entry::member_group_target_position>(ctx, g)); }

bool collectable(CpuContext& ctx, u32 m, u32 o) {
    const u32 c = controller_of(m);
    if (c == 0 || (get(o, task_site::flags) & task_site::FLAG_COLLECTABLE) == 0 || get(o, task_site::side) != get(c, team_commander::team))
        return false;
    const u32 team = gcall<entry::object_team_get>(ctx, o, 0u);
    return (team & get(m, manager::mode_mask)) != 0;
}

void teardown(CpuContext& ctx, u32 m) {
    set(m, manager::vtable, u32{entry::game_type5_manager_vtable});
    gcall<entry::manager_dtor_a>(ctx, m);
}
void advance_sites(CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_table_da2ec>(c, it, 1u); }
void advance_bases(CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_anon9>(c, it, 1u); }
void advance_targets(CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_z>(c, it, 1u); }

void merge(CpuContext& ctx, u32 m, u32 from, u32 into) { gcall<entry::squad_move_all>(ctx, m, from, into); }
bool target_live(CpuContext& ctx, u32 g) { return gcall<entry::member_group_target_any_live>(ctx, g) != 0; }
}  // namespace

// a0 manager.
GUEST_FUNCTION_DIRECT(game_type5_manager_ctor) {
    const u32 m = ctx.a0();
    gcall<entry::manager_ctor>(ctx, m);
    set(m, manager::vtable, u32{entry::game_type5_manager_vtable});
    for (u32 k = 0; k < SITES; ++k) wr32(m + sites + 4 * k, 0);
    set(m, base, 0u);
}

// a0 manager: its own table, then the base's; the deleting form frees the storage too.
GUEST_FUNCTION_ENTRY_UNKNOWN(game_type5_manager_dtor) { teardown(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(game_type5_manager_delete) { delete_after_teardown(ctx, teardown); }

// a0 manager: the first three collectable task sites in table order and the last collectable base
// object, for this frame.
GUEST_FUNCTION_DIRECT(game_type5_collect_sites) {
    const u32 m = ctx.a0();
    for (u32 k = 0; k < SITES; ++k) wr32(m + sites + 4 * k, 0);
    set(m, base, 0u);
    set(m, site_count, 0u);
    {
        TableWalk walk(ctx, entry::task_site_table);
        walk.pass(advance_sites, [&](u32 o) {
            if (collectable(ctx, m, o)) {
                const u32 n = get(m, site_count);
                wr32(m + sites + 4 * n, o);
                set(m, site_count, n + 1);
            }
            return get(m, site_count) < SITES;
        });
    }
    TableWalk walk(ctx, entry::base_object_table);
    walk.pass(advance_bases, [&](u32 o) {
        if (collectable(ctx, m, o)) set(m, base, o);
        return true;
    });
}

// a0 manager, a1 owner node (the LogicRoot).
GUEST_FUNCTION_DIRECT(game_type5_manager_start) {
    const u32 m = ctx.a0(), root = ctx.a1();
    if (root == 0) return;
    set(m, manager::mode_mask, gcall<entry::mode_flags_get>(ctx));
    gcall<entry::manager_attach>(ctx, m, root);
    gcall<entry::game_type5_collect_sites>(ctx, m);
}

// a0 manager, a1 point index: each of our groups whose target lies near that base point falls
// back to hold the base's own position.
GUEST_FUNCTION_DIRECT(game_type5_send_to_base) {
    const u32 m = ctx.a0(), k = ctx.a1(), c = controller_of(m), b = get(m, base);
    if (c == 0 || b == 0 || k >= base_object::POINTS) return;
    const Vec3 point = vec3_at(point_at(b, k));
    for (u32 i = 0; i < controller_group_count(c); ++i) {
        const u32 g = group_at(ctx, c, i);
        if (g != 0 && dist2_to(gcall<entry::member_group_target_position>(ctx, g), point) < entry::game_type5_base_near_dist2.get())
            gcall<entry::squad_set_goal_1019>(ctx, m, i, b + task_site::position);
    }
}

// a0 manager: the sites and base collected again; a base point that one of the other side's
// groups has passed (nearer the base than the point is, by a margin) is marked reached, and a
// claimed one gives up its claim and calls our groups near it back to the base.
GUEST_FUNCTION_DIRECT(game_type5_step_points) {
    const u32 m = ctx.a0();
    set(m, manager::mode_mask, gcall<entry::mode_flags_get>(ctx));
    gcall<entry::game_type5_collect_sites>(ctx, m);
    const u32 b = get(m, base), opp = get(m, manager::opponent);
    if (b == 0 || opp == 0) return;
    const Vec3 centre = vec3_at(b + task_site::position);
    for (u32 k = 0; k < point_count(b); ++k) {
        const float reach = dist2_to(point_at(b, k), centre) - entry::game_type5_reached_margin.get();
        for (u32 c = 0; c < controller_group_count(opp); ++c) {
            const u32 g = group_at(ctx, opp, c);
            if (g == 0 || !(dist2_to(first_position(ctx, g), centre) < reach)) continue;
            wr8(b + base_object::reached + k, 1);
            if (rd8(b + base_object::claimed + k) == 0) continue;
            wr8(b + base_object::claimed + k, 0);
            gcall<entry::game_type5_send_to_base>(ctx, m, k);
        }
    }
}

// a0 manager: the members' outstanding requests are served.
GUEST_FUNCTION_DIRECT(game_type5_step_requests) { gcall<entry::manager_assign_vehicles>(ctx, ctx.a0()); }

// a0 manager: the free members are counted; with a Controller, nearby groups are balanced and
// the idle members offered a group.
GUEST_FUNCTION_DIRECT(game_type5_step_groups) {
    const u32 m = ctx.a0();
    gcall<entry::manager_count_available>(ctx, m);
    if (controller_of(m) == 0) return;
    gcall<entry::manager_merge_pass>(ctx, m, BALANCE_LIMIT, BALANCE_LIMIT);
    gcall<entry::manager_offer_idle>(ctx, m);
}

// a0 manager, a1 group A, a2 group B, a3 limit: two nearby groups. Beyond the limit the larger
// gives members to the smaller when their sizes differ by two or more; within it they merge by
// their orders, a station group only into or out of one whose target still has live members.
GUEST_FUNCTION_ENTRY_UNKNOWN(game_type5_pair_rule) {
    const u32 m = ctx.a0(), a = ctx.a1(), b = ctx.a2(), limit = ctx.a3();
    if (!pair_fits(ctx, m, a, b, limit)) return;
    const i32 ka = get(a, member_list::tracked_kind), kb = get(b, member_list::tracked_kind);
    const auto rule_r = [&] {
        if (target_live(ctx, a)) merge(ctx, m, b, a);
    };
    if (ka == ORDER_STATION) {
        if (kb == ORDER_STATION) {
            if (get(a, member_list::goal_id) == get(b, member_list::goal_id)) rule_r();
        } else if (kb == ORDER_VISIT) {
            merge(ctx, m, a, b);
        } else {
            rule_r();
        }
    } else if (kb == ORDER_STATION) {
        if (ka == ORDER_VISIT) merge(ctx, m, b, a);
        else if (target_live(ctx, b)) merge(ctx, m, a, b);
    } else {
        merge(ctx, m, a, b);
    }
}

// a0 manager, a1 group A (order 1017), a2 group B, a3 limit for such groups (t0, the other
// limit, is not used): A, led by a member free to regroup, takes B's members up to the limit.
GUEST_FUNCTION_ENTRY_UNKNOWN(game_type5_top_up_group) {
    const u32 m = ctx.a0(), a = ctx.a1(), b = ctx.a2(), limit = ctx.a3();
    const u32 lead_id = gcall<entry::list_id_at>(ctx, a, 0u);
    if (lead_id == NO_ID) return;
    const u32 lead = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, lead_id, 1u);
    if (lead == 0 || gcall<entry::member_cannot_regroup>(ctx, lead) != 0) return;
    const u32 na = get(a, member_list::count), nb = get(b, member_list::count);
    if (na == 0 || nb == 0 || na == limit) return;
    if (na + nb > limit) gcall<entry::squad_move_fill>(ctx, m, b, a, limit);
    else merge(ctx, m, b, a);
}

// a0 manager, a1 idle member: a member asking for a target gets a group of its own with that
// request order; one asking to join a leader joins the leader's group behind the leader (or
// forgets the request when that group is full); any other takes the base's default order.
GUEST_ENTRY_RULE(game_type5_offer_member, calls manager_new_squad_for set_tracked_value id_table_find_j resolve_id300 member_list_insert_at manager_goal_for_member)
GUEST_FUNCTION_ENTRY_UNKNOWN(game_type5_offer_member) {
    const u32 m = ctx.a0(), obj = ctx.a1();
    const auto request_group = [&](i32 kind, u32 target) {
        const u32 g = gcall<entry::manager_new_squad_for>(ctx, m, obj);
        if (g == 0) return;
        gcall<entry::set_tracked_value>(ctx, g, (u32)kind);
        set(g, member_list::order_word, NO_ID);
        set(g, member_list::goal_id, target);
        set(g, group_request, u8{1});
    };
    if (const u32 t = get(obj, asks::target_b); t != NO_ID) return request_group(ORDER_REQUEST_B, t);
    if (const u32 t = get(obj, asks::target_a); t != NO_ID) return request_group(ORDER_REQUEST_A, t);
    if (const u32 lead_id = get(obj, asks::leader); lead_id != NO_ID) {
        const u32 lead = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, lead_id, 1u);
        if (lead == 0) return;
        const u32 g = gcall<entry::resolve_id300>(ctx, lead);
        if (g != 0 && get(g, member_list::count) < GROUP_MAX)
            gcall<entry::member_list_insert_at>(ctx, g, root_id(obj, Flavour::id_vbase), 0u, 1u);
        else set(obj, asks::leader, NO_ID);
        return;
    }
    gcall<entry::manager_goal_for_member>(ctx, m, obj);
}

// ---- The assignment step -------------------------------------------------------------------------
namespace {
// The r-th live object of the random-target table (the last live one when there are fewer), 0
// when none is live.
u32 random_target(CpuContext& ctx) {
    const u32 table = entry::random_target_table;
    const u32 n = get(table, idtab::count);
    if (n == 0) return 0;
    const u32 r = game_rng_below(entry::rng_main, n);
    u32 seen = 0, found = 0;
    TableWalk walk(ctx, table);
    walk.pass(advance_targets, [&](u32 o) {
        found = o;
        return seen++ < r;
    });
    return found;
}

bool near_a_site(u32 m, Vec3 t, float limit) {
    for (u32 k = 0; k < get(m, site_count) && k < SITES; ++k)
        if (const u32 s = site_at(m, k); s != 0 && dist2_to(s + task_site::position, t) < limit) return true;
    return false;
}
}  // namespace

// a0 manager: the nearest free groups are sent to the collected sites in turn, each site until
// its quota of members is met; the free groups left that have reached their targets (or whose
// targets lie at a site) are sent on to a random target.
GUEST_FUNCTION_DIRECT(game_type5_assign_sites) {
    const u32 m = ctx.a0(), c = controller_of(m);
    if (c == 0) return;
    const u32 n = controller_group_count(c);
    bool handled[team_commander::SLOTS] = {};
    for (u32 d = 0; d < n; ++d) {
        const u32 g = group_at(ctx, c, d);
        handled[d] = g != 0 && get(g, group_request) != 0;
    }
    const auto free_slot = [&](u32 i, u32& g) {
        g = group_at(ctx, c, i);
        return g != 0 && !handled[i] && get(g, member_list::tracked_kind) != ORDER_FOLLOW;
    };
    u32 k = 0, sent = 0;
    LoopBound bound("site choices", team_commander::SLOTS + 2);
    for (;;) {
        bound.step();
        const u32 site = site_at(m, k);
        if (site == 0) break;
        u32 chosen = 0;
        bool found = false;
        float best = entry::game_type5_site_reach_dist2.get();
        for (u32 i = 0; i < n; ++i) {
            u32 g = 0;
            if (!free_slot(i, g)) continue;
            // The squad's position, then the site's.
            const u32 at = first_position(ctx, g);
            const float d2 = dist2_to(at, vec3_at(site + task_site::position));
            if (d2 < best) {
                best = d2;
                chosen = i;
                found = true;
            }
        }
        if (!found) break;
        if (sent >= get(site, task_site::quota)) {
            sent = 0;
            ++k;
        }
        if (k >= get(m, site_count)) break;
        const u32 target_site = site_at(m, k);
        const u32 g = group_at(ctx, c, chosen);
        if (target_site == 0 || g == 0) return;
        const u32 link = get(target_site, task_site::objective);
        if (link != NO_ID && gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, link, 1u) != 0)
            gcall<entry::squad_set_goal_1014>(ctx, m, chosen, link);
        else gcall<entry::squad_set_goal_1018>(ctx, m, chosen, root_id(target_site, Flavour::game));
        handled[chosen] = true;
        sent += get(g, member_list::count);
    }
    const float arrive = entry::game_type5_arrive_dist2.get();
    for (u32 v = 0; v < n; ++v) {
        u32 g = 0;
        if (!free_slot(v, g)) continue;
        const Vec3 t = target_of(ctx, g);
        const bool arrived = dist2_to(first_position(ctx, g), t) < arrive;
        if (!arrived && !near_a_site(m, t, arrive)) continue;
        if (const u32 o = random_target(ctx)) gcall<entry::squad_set_goal_1018>(ctx, m, v, root_id(o, Flavour::game));
    }
}

// a0 manager, a1 slot; v0 = 1 when the slot's group holds at one of the base's points.
GUEST_FUNCTION_DIRECT(game_type5_group_at_point) {
    const u32 m = ctx.a0(), i = ctx.a1(), b = get(m, base), c = controller_of(m);
    bool at = false;
    if (const u32 g = c != 0 ? group_at(ctx, c, i) : 0u; g != 0 && b != 0 && point_count(b) != 0 && get(g, member_list::tracked_kind) == ORDER_HOLD) {
        const Vec3 t = target_of(ctx, g);
        for (u32 k = 0; k < point_count(b) && !at; ++k) at = dist2_to(point_at(b, k), t) < entry::game_type5_point_near_dist2.get();
    }
    ctx.v0() = at ? 1u : 0u;
}

// a0 manager: each free group of enough members claims the first base point free of claims and
// of the other side; one not holding at a point guards the base position while its quota lasts;
// a group given neither stands sentry.
GUEST_FUNCTION_DIRECT(game_type5_assign_base_points) {
    const u32 m = ctx.a0(), c = controller_of(m), b = get(m, base);
    if (c == 0 || b == 0) return;
    u32 sent = 0;
    for (u32 i = 0; i < controller_group_count(c); ++i) {
        const u32 g = group_at(ctx, c, i);
        if (g == 0 || get(g, group_request) != 0 || get(g, member_list::tracked_kind) == ORDER_FOLLOW) continue;
        if (get(g, member_list::count) < rd32(m + manager::words_a + 4 * i) - 1u) continue;
        bool ordered = false;
        for (u32 k = 0; k < point_count(b); ++k) {
            if (rd8(b + base_object::claimed + k) != 0 || rd8(b + base_object::reached + k) != 0) continue;
            wr8(b + base_object::claimed + k, 1);
            gcall<entry::squad_set_goal_1019>(ctx, m, i, point_at(b, k));
            ordered = true;
            break;
        }
        if (gcall<entry::game_type5_group_at_point>(ctx, m, i) != 0) continue;
        if (sent < get(b, base_object::quota)) {
            gcall<entry::squad_set_goal_1019>(ctx, m, i, b + task_site::position);
            sent += get(g, member_list::count);
            ordered = true;
        }
        if (ordered) continue;
        set(g, member_list::goal_id, SENTRY_TARGET);
        gcall<entry::set_tracked_value>(ctx, g, (u32)ORDER_SENTRY);
    }
}

// a0 manager: sites first, else the base; with neither, the free groups with work nearby go to
// where their first member stands and the others wait.
GUEST_FUNCTION_DIRECT(game_type5_step_assign) {
    const u32 m = ctx.a0();
    if (site_at(m, 0) != 0) {
        gcall<entry::game_type5_assign_sites>(ctx, m);
        return;
    }
    if (get(m, base) != 0) {
        gcall<entry::game_type5_assign_base_points>(ctx, m);
        return;
    }
    const u32 c = controller_of(m);
    if (c == 0 || get(c, team_commander::squad_count) == 0 || get(m, manager::opponent) == 0) return;
    for (u32 i = 0; i < controller_group_count(c); ++i) {
        const u32 g = group_at(ctx, c, i);
        if (g == 0 || get(g, member_list::tracked_kind) == ORDER_FOLLOW || get(g, group_locked) != 0 || get(g, group_request) != 0) continue;
        if (gcall_f<entry::group_pressure_sum>(ctx, g) > 0.0f) gcall<entry::squad_set_goal_1018>(ctx, m, i, NO_ID);
        else if (get(g, member_list::tracked_kind) != ORDER_STATION) gcall<entry::set_tracked_value>(ctx, g, (u32)ORDER_IDLE);
    }
}
