// Strategy kind 1017: a group that watches for the nearest object of another team around its
// leader and holds it as its target. Three states (start, no target, target held) are entered
// through the class's own slots; besides them the class orders the followers onto the target,
// pairs a free object with the follower nearest to it, keeps the followers spread around the
// leader by the leader's heading (and on one of them may start the group's timed alert), sends
// the followers that heading, and drops members that no longer fit the group.
//
// Loops over the group stop at its five id words whatever its count word says.
#include <cmath>
#include "game/engine/engine.h"
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/math/transform.h"
#include "game/sides/entries.h"

namespace {
constexpr i32 KIND = 1017;
constexpr u32 ID_NONE = 999;
constexpr u32 STATE_START = 0, STATE_LONE = 1, STATE_TARGET = 2;
constexpr u32 PLACE_SHAPE = 5;
constexpr i32 GAME_TYPE_SCAN = 0, GAME_TYPE_PAIR_BY_TEAM = 2;

// The class's own slots, filled by the image's table.
constexpr VOff PLACE_OBJECT_MEMBER = 0x44_vb;  // (target, direction, shape, object, slot, flag A,
                                               //  flag B, f12 float A)
constexpr VOff SPOT_TEST = 0x5C_vb;            // (position): 0 when the spot must change
constexpr VOff SPOT_TEST_CONE = 0x60_vb;       // (position)
constexpr VOff SPOT_TEST_FRONT = 0x64_vb;      // (position)
constexpr VOff LONE_ENTERED = 0x68_vb;         // ()
constexpr VOff LONE_ENTERED_AFTER = 0x6C_vb;   // ()
constexpr VOff EVERY_STEP = 0x70_vb;           // ()
constexpr VOff TEAM_PERIOD = 0x74_vb;          // ()
constexpr VOff SCAN = 0x78_vb;                 // (near byte, far byte, id word): as kind1017_scan_target
constexpr VOff TARGET_ENTERED = 0x7C_vb;       // ()
// A member's slots.
constexpr VOff MEMBER_ALERT = 0x98_vb;         // (0 or 1)
constexpr VOff MEMBER_AIM = 0xBC_vb;           // (): the id of the object it aims at, 999 = none
constexpr VOff ORIENTATION = 0x18_vb;          // on the first base: nine floats, rows of three
constexpr VOff ACTIVE = 0x3C_vb;               // on the id base: non-zero while active

constexpr Field<u32, 240> state;
constexpr Field<float, 244> state_time;
constexpr Field<float, 248> formation_time;
constexpr Field<float, 252> alert_countdown;
constexpr Field<u8, 256> alert_running;
constexpr Field<u32, 260> leader_obj;
constexpr Field<float, 264> team_countdown;
constexpr Field<u32, 268> paired_id;  // which follower went to claim a free object (999: nobody)
constexpr Field<u32, 272> target_id;

// Objects of the group and of the tables it reads.
constexpr Field<u32, 4> team;  // on the object itself
constexpr Field<u32, 52> link_id;  // on a table-R object's first base: 999 = free
constexpr Field<u32, 64> list_team;
constexpr u32 MEMBER_AIMS = 2;  // bit of the member's flag word +192
// The leader's entry in table E: its heading vector, valid while the word +332 is not 999.
constexpr u32 ENTRY_HEADING = 308;
constexpr Field<u32, 332> entry_heading_owner;

u32 count_of(u32 list) {
    const u32 n = get(list, member_list::count);
    return n < member_list::MAX_MEMBERS ? n : member_list::MAX_MEMBERS;
}
u32 id_of(u32 obj) { return root_id(obj, Flavour::id_vbase); }
bool level_frozen() { return entry::level_variant_b.get() != 0; }
i32 game_type() { return entry::session_game_type.get(); }

// The leader's entry in table E (by its companion id), or 0.
u32 leader_entry(CpuContext& ctx, u32 leader) {
    return gcall<entry::id_table_find_e>(ctx, u32{entry::player_table_e}, get(leader, member::id_word), 1u);
}
// The horizontal heading of an object: elements 2 and 8 of its orientation, not normalised.
Vec3 horizontal_heading(CpuContext& ctx, u32 obj) {
    const u32 rot = gcall_virtual(ctx, object_root_of(obj, Flavour::shared), ORIENTATION);
    const Mat3 r = mat3_at(rot);
    return Vec3{r.m[2], 0.0f, r.m[8]};
}
// The direction the group faces: the entry's vector while it is valid, else the object's heading.
Vec3 group_heading(CpuContext& ctx, u32 entry_rec, u32 obj) {
    if (get(entry_rec, entry_heading_owner) != ID_NONE) return vec3_at(entry_rec + ENTRY_HEADING);
    return horizontal_heading(ctx, obj);
}
void order(CpuContext& ctx, u32 node, u32 index, u32 point, u32 flag_b, float a, float b) {
    gcall<entry::kind_a_order_member>(ctx, node, index, point, 0u, ID_NONE, flag_b, a, b);
}
// Each member that resolves and takes no outside orders gets the alert order.
void alert_members(CpuContext& ctx, u32 node, u32 list, u32 value) {
    const u32 n = count_of(list);
    for (u32 i = 0; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m != 0 && gcall<entry::id_in_high_range>(ctx, m) == 0) gcall_virtual(ctx, m, MEMBER_ALERT, value);
    }
}
void purge_q(CpuContext& ctx, u32 table) { gcall<entry::id_table_purge_deleted_q>(ctx, table); }
}  // namespace

// a0 node, a1 owner.
GUEST_FUNCTION(kind1017_ctor, 0x0897D8DC) {
    const u32 node = ctx.a0();
    gcall<entry::kind_a_base_ctor>(ctx, node, ctx.a1(), KIND);
    set(node, logic_node::vtable, u32{entry::kind1017_vtable});
    set(node, state, STATE_START);
    set(node, state_time, 0.0f);
    set(node, formation_time, 0.0f);
    set(node, alert_countdown, 0.0f);
    set(node, alert_running, 0);
    set(node, leader_obj, 0u);
    set(node, team_countdown, 0.0f);
    set(node, paired_id, ID_NONE);
    set(node, target_id, ID_NONE);
}
GUEST_FUNCTION(kind1017_dtor, 0x0897D938) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1017_vtable, false); }
GUEST_FUNCTION(kind1017_delete, 0x0897D960) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1017_vtable, true); }
GUEST_COPIES(kind1017_empty, 0x0897D998, 0x0897D9A0) {}
GUEST_FUNCTION(kind1017_ready, 0x0897D9A8) { gcall<entry::kind_a_base_true>(ctx, ctx.a0()); }

// a0 node: the members are told the alert is off, then the children go back to the owner.
GUEST_FUNCTION(kind1017_release, 0x0897D9C4) {
    const u32 node = ctx.a0();
    if (const u32 list = kind_a_list(node); list != 0 && get(list, member_list::count) != 0)
        alert_members(ctx, node, list, 0u);
    gcall<entry::node_release_children>(ctx, node);
}

// a0 node, f12 seconds: the timers, the class's per-step slot, the scan (game type 0 only) and
// the state machine over its result.
GUEST_FUNCTION(kind1017_step, 0x0897DB08) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    if (kind_a_list(node) == 0 || level_frozen()) return;
    const u32 leader = kind_a_resolve_member(ctx, node, 0);
    set(node, leader_obj, leader);
    if (leader == 0) return;
    set(node, state_time, get(node, state_time) + dt);
    set(node, formation_time, get(node, formation_time) + dt);
    set(node, alert_countdown, get(node, alert_countdown) - dt);
    set(node, team_countdown, get(node, team_countdown) - dt);
    gcall_virtual(ctx, node, EVERY_STEP);
    bool near = false, far = false;
    u32 id = ID_NONE;
    {
        GuestFrame frame(ctx, 8);
        const u32 near_at = frame.at(0), far_at = frame.at(1), id_at = frame.at(4);
        wr8(near_at, 0);
        wr8(far_at, 0);
        wr32(id_at, ID_NONE);
        if (game_type() == GAME_TYPE_SCAN) gcall_virtual(ctx, node, SCAN, near_at, far_at, id_at);
        near = rd8(near_at) != 0;
        far = rd8(far_at) != 0;
        id = rd32(id_at);
    }
    const auto enter = [&](u32 s) { gcall<entry::kind1017_set_state>(ctx, node, s); };
    switch (get(node, state)) {
    case STATE_START: enter(STATE_LONE); break;
    case STATE_LONE:
        if (near) {
            set(node, target_id, id);
            enter(STATE_TARGET);
            break;
        }
        if (const i32 gt = game_type(); gt >= 1 && gt <= 3 && get(node, team_countdown) <= 0.0f) {
            set(node, team_countdown, entry::kind1017_team_period.get());
            gcall_virtual(ctx, node, TEAM_PERIOD);
        }
        if (get(node, state_time) > entry::kind1017_lone_refresh.get()) enter(STATE_LONE);
        break;
    case STATE_TARGET:
        if (far) {
            enter(STATE_LONE);
        } else if (id != get(node, target_id)) {
            if (near) {
                set(node, target_id, id);
                enter(STATE_TARGET);
            } else {
                enter(STATE_LONE);
            }
        } else if (get(node, state_time) >= entry::kind1017_target_refresh.get()) {
            enter(STATE_TARGET);
        }
        break;
    default: break;
    }
}

// a0 node, a1 near byte, a2 far byte, a3 id word: the nearest object of table Q on another team
// than the leader's. Its id is written when there is one; near when it lies within the session's
// radius, far when beyond that radius plus the margin (neither in between).
GUEST_FUNCTION(kind1017_scan_target, 0x0897DD34) {
    const u32 node = ctx.a0(), near_at = ctx.a1(), far_at = ctx.a2(), id_at = ctx.a3();
    const u32 leader = get(node, leader_obj);
    if (leader == 0) return;
    float best = entry::kind1017_scan_start.get();
    u32 best_id = ID_NONE;
    const u32 table = entry::objective_table;
    const Vec3 at = vec3_at(member_position(ctx, leader));
    kind_a_walk_table(
        ctx, table, [&](u32 it) { gcall<entry::id_table_iter_next_q>(ctx, it, 1u); }, [&](u32 t) { purge_q(ctx, t); },
        [&](u32 o) {
            if (gcall_virtual(ctx, object_root_of(o, Flavour::id_vbase), ACTIVE) == 0) return;
            if (get(o, team) == get(leader, team)) return;
            const Vec3 d = at - vec3_at(member_position(ctx, o));
            const float d2 = dot3(d, d);
            if (best > d2) {
                best = d2;
                best_id = id_of(o);
            }
        });
    if (best_id == ID_NONE) return;
    const float r = gcall_f<entry::variant_tunable_g>(ctx);
    const float r_again = gcall_f<entry::variant_tunable_g>(ctx);
    wr32(id_at, best_id);
    const float reach = r + entry::kind1017_drop_margin.get();
    if (r * r_again > best) wr8(near_at, 1);
    else if (best > reach * reach) wr8(far_at, 1);
}

// a0 node: the follower nearest to a free object of table R (in game type 2 one of another team
// than the group's) is sent to it and left out of the formation.
GUEST_FUNCTION(kind1017_assign_free_object, 0x0897E08C) {
    const u32 node = ctx.a0();
    set(node, paired_id, ID_NONE);
    const u32 list = kind_a_list(node);
    if (list == 0 || get(list, member_list::count) < 2) return;
    const u32 n = count_of(list);
    float best = entry::kind1017_pair_start.get();
    u32 object_id = ID_NONE, chosen = 0;
    const u32 table = entry::type8018_objects_by_id;
    kind_a_walk_table(
        ctx, table, [&](u32 it) { gcall<entry::id_table_iter_next_r>(ctx, it, 1u); },
        [&](u32 t) { id_table_purge_deleted(ctx, t); },
        [&](u32 o) {
            if (get(object_root_of(o, Flavour::shared), link_id) != ID_NONE) return;
            if (game_type() == GAME_TYPE_PAIR_BY_TEAM && get(o, team) == get(list, list_team)) return;
            for (u32 i = 1; i < n; ++i) {
                const u32 m = kind_a_resolve_member(ctx, node, i);
                if (m == 0 || !kind_a_object_live(ctx, m)) continue;
                // The member's position, then the object's.
                const u32 member_at = member_position(ctx, m);
                const u32 object_at = member_position(ctx, o);
                const float d2 = dist2(member_at, object_at);
                if (best > d2) {
                    best = d2;
                    chosen = i;
                    set(node, paired_id, id_of(m));
                    object_id = id_of(o);
                }
            }
        });
    if (get(node, paired_id) == ID_NONE) return;
    const u32 o = gcall<entry::id_table_find_table_r>(ctx, table, object_id, 1u);
    if (o == 0) {
        set(node, paired_id, ID_NONE);
        return;
    }
    order(ctx, node, chosen, member_position(ctx, o), 1u, 0.0f, entry::kind1017_pair_float_b.get());
}

// a0 node: the alert ends once its countdown has run down far enough; the members hear of it.
GUEST_FUNCTION(kind1017_end_alert, 0x0897E550) {
    const u32 node = ctx.a0();
    if (get(node, alert_running) == 0 || get(node, alert_countdown) > entry::kind1017_alert_end.get()) return;
    set(node, alert_running, 0);
    if (const u32 list = kind_a_list(node)) alert_members(ctx, node, list, 0u);
}

// a0 node, f12 seconds: the base's update while there is a leader.
GUEST_FUNCTION(kind1017_update, 0x0897E648) {
    const u32 node = ctx.a0();
    if (kind_a_list(node) == 0 || level_frozen()) return;
    const u32 leader = kind_a_resolve_member(ctx, node, 0);
    set(node, leader_obj, leader);
    if (leader != 0) gcall<entry::kind_a_update_common>(ctx, node, ctx.getf(12));
}

// a0 node: a leader outside the companion range leaves; an unavailable leader takes the
// followers out with it (each removal moves the rest down, so every other one goes this call).
// A follower taken elsewhere leaves, and in game type 0 a group of three or more lets one
// follower that strays too far from the leader go per call.
GUEST_FUNCTION(kind1017_prune_members, 0x0897E6D4) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (get(node, logic_node::receiver) == 0 || level_frozen() || list == 0 || get(list, member_list::count) == 0) return;
    const u32 n = count_of(list);
    bool removed = false;
    const auto remove = [&](u32 m) { gcall<entry::member_list_prune>(ctx, list, id_of(m)); };
    for (u32 i = 0; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0) continue;
        if (i == 0) {
            if (gcall<entry::id_in_high_range>(ctx, m) == 0) {
                remove(m);
            } else if (gcall<entry::member_cannot_regroup>(ctx, m) != 0) {
                for (u32 j = 1; j < n; ++j)
                    if (const u32 f = kind_a_resolve_member(ctx, node, j)) remove(f);
                return;
            }
            continue;
        }
        if (get(m, member_state::detached) != 0 || get(m, member_state::assignment) != ID_NONE) {
            remove(m);
        } else if (game_type() == GAME_TYPE_SCAN && n >= 3 && !removed) {
            // The member's position, then the leader's.
            const u32 member_at = member_position(ctx, m);
            const u32 leader_at = gcall<entry::member_list_first_call>(ctx, list);
            if (dist2(member_at, leader_at) >= entry::kind1017_stray_dist2.get()) {
                removed = true;
                remove(m);
            }
        }
    }
}

// a0 node, a1 position; v0 = the answer of the position test for the situation: the cone around
// the leader's table-E heading in game type 0 while that heading is valid, else the front test.
GUEST_FUNCTION(kind1017_spot_acceptable, 0x0897E948) {
    const u32 node = ctx.a0(), p = ctx.a1();
    bool cone = false;
    if (game_type() == GAME_TYPE_SCAN) {
        const u32 leader = get(node, leader_obj);
        if (leader != 0 && get(leader, member::id_word) != ID_NONE) {
            const u32 e = leader_entry(ctx, leader);
            cone = e != 0 && get(e, entry_heading_owner) != ID_NONE;
        }
    }
    ctx.v0() = gcall_virtual(ctx, node, cone ? SPOT_TEST_CONE : SPOT_TEST_FRONT, p);
}

// a0 node, a1 position; v0 = 1 when it lies in the distance band around the leader and within
// the cone around the leader's table-E heading.
GUEST_FUNCTION(kind1017_spot_in_cone, 0x0897EA3C) {
    const u32 node = ctx.a0(), p = ctx.a1();
    const auto test = [&]() {
        const u32 leader = get(node, leader_obj);
        if (get(node, kind_a::owner) == 0 || leader == 0) return false;
        const u32 e = leader_entry(ctx, leader);
        if (e == 0) return false;
        const Vec3 spot = vec3_at(p);
        const Vec3 v = spot - vec3_at(member_position(ctx, leader));
        const float q = dot3(v, v);
        if (q < entry::kind1017_cone_near2.get() || q > entry::kind1017_cone_far2.get()) return false;
        return dot3(vec3_at(e + ENTRY_HEADING), vec3_unit_or_zero(v, UnitScale::divide)) >= entry::kind1017_cone_cos.get();
    };
    ctx.v0() = test() ? 1u : 0u;
}

// a0 node, a1 position; v0 = 1 when it lies in the distance band around the leader and ahead of
// the leader's heading: anywhere in front while the formation is young, later within a band of
// the cosine.
GUEST_FUNCTION(kind1017_spot_in_front, 0x0897EC84) {
    const u32 node = ctx.a0(), p = ctx.a1();
    const auto test = [&]() {
        const u32 leader = get(node, leader_obj);
        if (get(node, kind_a::owner) == 0 || leader == 0) return false;
        const Vec3 spot = vec3_at(p);
        const Vec3 v = spot - vec3_at(member_position(ctx, leader));
        const float q = dot3(v, v);
        if (q < entry::kind1017_front_near2.get() || q > entry::kind1017_front_far2.get()) return false;
        const Vec3 h = horizontal_heading(ctx, leader);
        if (get(node, formation_time) < entry::kind1017_front_band_after.get()) return dot3(v, h) >= 0.0f;
        const float c = dot3(vec3_unit_or_zero(h, UnitScale::divide), vec3_unit_or_zero(v, UnitScale::divide));
        return !(c < entry::kind1017_front_cos_low.get() || c > entry::kind1017_front_cos_high.get());
    };
    ctx.v0() = test() ? 1u : 0u;
}

// a0 node: every live follower (not the leader, not the paired one) whose move target, or where
// it stands when it has none, fails the position test gets a new spot along the group's heading,
// at offsets growing in index order. On one follower drawn at random that keeps its spot and
// aims at an object of the opposing team, the group's alert starts once the last has run out.
GUEST_FUNCTION(kind1017_place_members, 0x0897F024) {
    const u32 node = ctx.a0();
    const u32 leader = get(node, leader_obj);
    const u32 list = kind_a_list(node);
    if (get(node, kind_a::owner) == 0 || leader == 0 || list == 0) return;
    const u32 e = leader_entry(ctx, leader);
    if (e == 0) return;
    const u32 n = count_of(list);
    u32 k = 0;
    if (n == 2) k = 1;
    else if (n > 2) k = game_rng_below(entry::rng_main, n) + 1;  // k = n picks nobody
    if (n == 0) return;
    const u32 leader_id = id_of(leader);
    float s = 0.0f;
    GuestFrame frame(ctx, 32);
    const u32 spot = frame.at(0), heading = frame.at(16);
    for (u32 i = 0; i < n; ++i) {
        const u32 id = gcall<entry::list_id_at>(ctx, list, i);
        if (id == leader_id) continue;
        const u32 m = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u);
        // The life first, then whether it is active; only a life at or below 0 leaves it out.
        if (m == 0 || kind_a_object_life(m) <= 0.0f || !kind_a_object_active(ctx, m) || id_of(m) == get(node, paired_id)) continue;
        vec3_copy(spot, entry::vec3_zero);
        const u32 receiver = get(m, member::receiver);
        const bool has_target = receiver != 0 && gcall<entry::receiver_child_1001_point>(ctx, receiver, spot) != 0;
        vec3_put(heading, group_heading(ctx, e, leader));
        if (has_target) {
            if (gcall_virtual(ctx, node, SPOT_TEST, spot) != 0) continue;
        } else if (gcall_virtual(ctx, node, SPOT_TEST, member_position(ctx, m)) != 0) {
            if (i == k && get(node, alert_countdown) <= 0.0f && (get(m, member_state::flags) & MEMBER_AIMS) != 0) {
                const u32 aim = gcall_virtual(ctx, m, MEMBER_AIM);
                if (aim == ID_NONE) continue;
                const u32 aimed = id_table_find(entry::entity_id_table, aim, true, Flavour::id_vbase);
                if (aimed == 0) continue;
                const u32 aimed_team = get(aimed, team);
                if (aimed_team != gcall<entry::opposing_team>(ctx, get(m, team))) continue;
                set(node, alert_running, 1);
                gcall_virtual(ctx, m, MEMBER_ALERT, 1u);
                const float f = u32_to_f32(game_rng_draw(entry::rng_main));
                set(node, alert_countdown, f * entry::kind1017_alert_rng_scale.get() * entry::kind1017_alert_span.get() +
                                               entry::kind1017_alert_base.get());
            }
            continue;
        }
        gcall_virtual(ctx, node, PLACE_OBJECT_MEMBER, member_position(ctx, leader), heading, PLACE_SHAPE, m, 0u, 0u, 1u,
                      s * entry::kind1017_place_step_a.get());
        s += entry::kind1017_place_step_b.get();
    }
}

// a0 node: every live follower but the paired one is sent the group's heading.
GUEST_FUNCTION(kind1017_send_heading, 0x0897F550) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const u32 first = kind_a_resolve_member(ctx, node, 0);
    if (first == 0) return;
    const u32 e = leader_entry(ctx, first);
    if (e == 0 || get(list, member_list::count) < 2) return;
    const u32 n = count_of(list);
    GuestFrame frame(ctx, 12);
    const u32 d = frame.at(0);
    for (u32 i = 1; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0 || !kind_a_object_live(ctx, m) || id_of(m) == get(node, paired_id)) continue;
        vec3_put(d, group_heading(ctx, e, first));
        gcall<entry::node_send_state_msg>(ctx, node, m, d, ID_NONE, 1u, 0u);
    }
}

// a0 node: every live follower is sent towards the target, each with a random first float.
GUEST_FUNCTION(kind1017_order_attack, 0x0897F768) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0 || get(node, target_id) == ID_NONE) return;
    const u32 target = gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, get(node, target_id), 1u);
    if (target == 0 || get(list, member_list::count) < 2) return;
    const u32 n = count_of(list);
    for (u32 i = 1; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0 || !kind_a_object_active(ctx, m) || kind_a_object_life(m) <= 0.0f) continue;  // a NaN life is ordered
        const u32 p = member_position(ctx, target);
        const float w = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::kind1017_attack_rng_scale.get() *
                        entry::kind1017_attack_float_scale.get();
        order(ctx, node, i, p, 0u, w, entry::kind1017_attack_float_b.get());
    }
}

// a0 node, a1 state: the state entered (again), its time restarted and its entry slots called;
// nothing at all without the group's leader.
GUEST_FUNCTION(kind1017_set_state, 0x0897F984) {
    const u32 node = ctx.a0(), s = ctx.a1();
    if (kind_a_list(node) == 0 || kind_a_resolve_member(ctx, node, 0) == 0) return;
    set(node, state, s);
    set(node, state_time, 0.0f);
    if (s == STATE_LONE) {
        gcall_virtual(ctx, node, LONE_ENTERED);
        if (get(node, formation_time) >= entry::kind1017_formation_reset.get()) set(node, formation_time, 0.0f);
        gcall_virtual(ctx, node, LONE_ENTERED_AFTER);
    } else if (s == STATE_TARGET) {
        gcall_virtual(ctx, node, TARGET_ENTERED);
    }
}

GUEST_STATIC_INIT(kind1017_statics, 0x0897FA64, 0x0897FB24, -) {
    if (construct) store_scaled_colours(entry::kind1017_colours, entry::kind1017_colour_scale);
}
