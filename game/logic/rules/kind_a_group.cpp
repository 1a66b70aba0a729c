// The group strategy base's group operations: the per-frame step every strategy runs, forming
// the group up, placing members and handing them objects, the spread test, the in-front test,
// the advance to the goal and the set-up of the group's roles with its announcements.
//
// Loops over the group stop at its five id words whatever its count word says.
#include <cmath>
#include "game/entities/vehicle/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/libc/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/math/game_rng.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/logic/planners/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/entities/companion/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/math/transform.h"
#include "game/sides/entries.h"
#include "game/replicated/level/entries.h"

namespace {
constexpr u32 ID_NONE = 999;
constexpr u32 FORMATION_SHAPE_ROLES = 8;
constexpr u32 EVENT_OBJECT_TAKEN = 0xDD1FB9CFu;
constexpr u32 EVENT_LEADER = 0x346994E9u;
constexpr u32 EVENT_GROUP = 0x529BB384u;
constexpr i32 KIND_ADVANCE = 1018, KIND_TWO_MODE = 1015, KIND_GOAL_APPROACH = 1028;
constexpr VOff OBJECT_CLAIM = 0x78_vb;   // on a table-X object: (1 take, 0 give up)
constexpr VOff MEMBER_HOLD = 0x98_vb;    // on a member: (flag)
constexpr VOff ORIENTATION = 0x18_vb;    // on the first virtual base: address of nine floats
constexpr u32 OBJECT_POSITION = 64;      // a table-X object's position (three floats)
constexpr Field<u8, 176> formation_placed;  // byte +48 of the group's formation

u32 group_count(u32 list) {
    const u32 n = get(list, member_list::count);
    return n < member_list::MAX_MEMBERS ? n : member_list::MAX_MEMBERS;
}
u32 formation_of(u32 list) { return list + member_list::formation; }
u32 list_object(u32 list, u32 i) { return rd32(list + member_list::objects + 4 * i); }
void list_object_set(u32 list, u32 i, u32 obj) { wr32(list + member_list::objects + 4 * i, obj); }
u32 member_id(u32 m) { return root_id(m, Flavour::id_vbase); }

void order(CpuContext& ctx, u32 node, u32 index, u32 point, u32 flag_a, u32 object_id, u32 flag_b, float a, float b) {
    gcall<entry::kind_a_order_member>(ctx, node, index, point, flag_a, object_id, flag_b, a, b);
}
void event_809d(CpuContext& ctx, u32 m, u32 what) { gcall<entry::net_event_send_809d>(ctx, m, what, member_id(m), 1u); }

// Drops the object the group holds for member i.
void give_up_object(CpuContext& ctx, u32 list, u32 i) {
    gcall_virtual(ctx, list_object(list, i), OBJECT_CLAIM, 0u);
    list_object_set(list, i, 0);
    set(list, member_list::objects_changed, 0);
}

// The heading of a direction whose vertical part lies inside (down, up), else 0.
float heading_within(float v, float x, float z, float up, float down, CpuContext& ctx) {
    if (v < up && v > down) return gcall_f<entry::libc_atan2f>(ctx, x, z);
    return 0.0f;
}

// The placed position for a formation slot or, in placement mode, the formation's own pick.
u32 place(CpuContext& ctx, u32 list, u32 slot, u32 out, u32 centre, u32 heading) {
    if (get(list, member_list::placement_mode) != 0)
        return gcall<entry::member_formation_pick_point>(ctx, formation_of(list), out, centre, heading);
    return gcall<entry::member_formation_spot>(ctx, formation_of(list), slot, out, centre, heading);
}
}  // namespace

// a0 node, f12 seconds: the class's own pre-step, the timers, the announcement countdown, and a
// re-plan when the leader asks for one while the mode chain is free.
GUEST_FUNCTION(kind_a_update_common, 0x089798C8) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    gcall_virtual(ctx, node, kind_a::PRE_UPDATE, dt);
    set(node, kind_a::since_reslot, get(node, kind_a::since_reslot) + dt);
    set(node, kind_a::since_destination, get(node, kind_a::since_destination) + dt);
    if (get(node, kind_a::announcing) != 0) {
        const float left = get(node, kind_a::announce_countdown);
        if (left > 0.0f) {
            set(node, kind_a::announce_countdown, left - dt);
        } else {
            set(node, kind_a::announcing, 0);
            set(node, kind_a::announce_countdown, entry::kind_a_announce_reload.get());
        }
    }
    if (kind_a_list(node) == 0) return;
    const u32 leader = kind_a_resolve_member(ctx, node, 0);
    if (leader == 0 || get(leader, member::replan) == 0) return;
    const u32 chain = get(node, kind_a::chain);
    if (chain == 0 || get(chain, mode_chain::holding) != 0) return;  // asked again next frame
    gcall_virtual(ctx, node, kind_a::REPLAN);
    set(leader, member::replan, 0);
}

// a0 node: the group centred on its leader and every member ordered to its slot, unless it
// is formed already and no new formation is asked for; keeps count of the time spent formed.
GUEST_FUNCTION(kind_a_form_up, 0x089799CC) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    if (gcall<entry::member_group_in_formation>(ctx, list) != 0 && get(list, member_list::reform) == 0) return;
    gcall<entry::kind_a_centre_on_leader>(ctx, node);
    const float spacing = entry::kind_a_form_spacing.get();
    if (get(list, member_list::formation_shape) != 0) gcall<entry::member_formation_init_kind0>(ctx, formation_of(list), spacing);
    if (get(node, kind_a::formation_ordered) == 0 || get(list, member_list::reform) != 0) {
        gcall_virtual(ctx, node, kind_a::REPLAN);
        set(node, kind_a::forming_time, 0.0f);
        set(node, kind_a::formation_ordered, 1);
        GuestFrame frame(ctx, 32);
        const u32 out = frame.at(0), centre = frame.at(12), heading = frame.at(24);
        guest_fill(out, 0, 12);
        vec3_copy(centre, list + member_list::centre);
        for (u32 i = 0; i < group_count(list); ++i) {
            wrf(heading, 0.0f);
            gcall<entry::member_formation_spot>(ctx, formation_of(list), i, out, centre, heading);  // result not read
            order(ctx, node, i, out, 0, ID_NONE, 0, 0.0f, spacing);
        }
    }
    set(node, kind_a::formation_ordered, 1);
    if (gcall<entry::member_group_all_near_leader>(ctx, list) == 0) return;
    set(node, kind_a::forming_time, get(node, kind_a::forming_time) + entry::game_delta.get());
    if (get(node, kind_a::forming_time) > entry::kind_a_formed_after.get())
        gcall<entry::member_group_set_formation_override>(ctx, list, 1u);
}

// a0 node, a1 target, a2 direction, a3 shape, t0 object, t1 slot, t2 flag A, t3 flag B,
// f12 float A: the member that is `object` ordered to one place of a formation at the target.
GUEST_FUNCTION(kind_a_place_object_member, 0x08979BA8) {
    const u32 node = ctx.a0(), target = ctx.a1(), direction = ctx.a2(), shape = ctx.a3();
    const u32 object = ctx.r[R_T0], slot = ctx.r[R_T1], flag_a = ctx.r[R_T2], flag_b = ctx.r[R_T3];
    const float float_a = ctx.getf(12);
    const u32 list = kind_a_list(node);
    if (list == 0 || object == 0) return;
    vec3_copy(list + member_list::centre, target);
    const float up = entry::kind_a_place_up_limit.get();
    if (get(list, member_list::formation_shape) != shape) gcall<entry::member_formation_set_kind>(ctx, formation_of(list), shape, up);
    GuestFrame frame(ctx, 56);
    const u32 p = frame.at(0), basis = frame.at(12), heading = frame.at(48);
    vec3_copy(p, member_position(ctx, object));
    gcall<entry::basis_from_direction>(ctx, basis, direction);
    // The axes are three floats each: the heading comes from their third components.
    const Mat3 axes = mat3_at(basis);
    wrf(heading, heading_within(-axes.m[5], axes.m[2], axes.m[8], up, entry::kind_a_place_down_limit.get(), ctx));
    if (place(ctx, list, slot, p, target, heading) == 0) return;
    const u32 index = gcall<entry::member_list_index_of>(ctx, list, member_id(object));
    order(ctx, node, index, p, flag_a, ID_NONE, flag_b, float_a, entry::kind_a_place_float_b.get());
}

// a0 node, a1 target, a2 direction, a3 first member, t0 first slot, t1 shape, t2 stagger,
// t3 skip members that hold an object, f12 spacing: members from `first` on ordered to
// consecutive places; a skipped or unplaced member uses up no place.
GUEST_FUNCTION(kind_a_place_members, 0x08979D9C) {
    const u32 node = ctx.a0(), target = ctx.a1(), direction = ctx.a2(), first = ctx.a3();
    const u32 first_slot = ctx.r[R_T0], shape = ctx.r[R_T1];
    const bool stagger = ctx.r[R_T2] != 0, skip_assigned = ctx.r[R_T3] != 0;
    const float spacing = ctx.getf(12);
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    vec3_copy(list + member_list::centre, target);
    if (get(list, member_list::formation_shape) != shape) gcall<entry::member_formation_set_kind>(ctx, formation_of(list), shape, spacing);
    GuestFrame frame(ctx, 32);
    const u32 q = frame.at(0), centre = frame.at(12), heading = frame.at(24);
    const Vec3 dir = vec3_at(direction);
    wrf(heading, heading_within(-dir.y, dir.x, dir.z, entry::kind_a_members_up_limit.get(),
                                entry::kind_a_members_down_limit.get(), ctx));
    vec3_copy(centre, list + member_list::centre);
    u32 slot = first_slot;
    const u32 n = group_count(list);
    for (u32 i = first; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0) continue;
        vec3_copy(q, member_position(ctx, m));
        if (skip_assigned && gcall<entry::list_id2_at>(ctx, list, i) != 0) continue;
        if (place(ctx, list, slot, q, centre, heading) == 0) continue;
        const float a = stagger ? u32_to_f32(i) * entry::kind_a_stagger_step.get() : 0.0f;
        order(ctx, node, i, q, 0, ID_NONE, 0, a, entry::kind_a_members_float_b.get());
        ++slot;
    }
}

// a0 node, a1 first member, a2 word for the search, a3 byte: graded float A, f12 squared radius,
// f13 and f14 for the search: members from `first` on handed the objects of table X that the
// search picks near what they perceive, and ordered there.
GUEST_FUNCTION(kind_a_assign_objects, 0x0897A02C) {
    const u32 node = ctx.a0(), first = ctx.a1(), word = ctx.a2();
    const bool graded = (ctx.a3() & 0xFFu) != 0;
    const float r2 = ctx.getf(12), f13 = ctx.getf(13), f14 = ctx.getf(14);
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const u32 n = group_count(list);
    for (u32 i = first; i < n; ++i) {
        const u32 id = gcall<entry::list_id_at>(ctx, list, i);
        const u32 m = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u);
        if (m == 0) continue;
        // A member without a receiver has no perception record to search from.
        const u32 receiver = get(m, member::receiver);
        const u32 seen = receiver != 0 ? gcall<entry::nearest_sighting_prefer_high>(ctx, gcall<entry::node_word4_get>(ctx, get(receiver, logic_receiver::sensor_set)))
                                       : 0u;
        if (const u32 held = gcall<entry::list_id2_at>(ctx, list, i)) {
            if (seen == 0 || dist2(held + OBJECT_POSITION, gcall<entry::member_list_first_call>(ctx, list)) > r2)
                give_up_object(ctx, list, i);
        }
        if (seen == 0) continue;
        const u32 target = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(seen, percept::source_id), 1u);
        if (target == 0) continue;
        GuestFrame frame(ctx, 8);
        wr32(frame.at(0), ID_NONE);
        if (gcall<entry::sector_point_find_best>(ctx, id, member_id(target), frame.at(0), word, r2, f13, f14) == 0) {
            if (list_object(list, i) != 0) give_up_object(ctx, list, i);
            continue;
        }
        const u32 picked = rd32(frame.at(0));
        const u32 x = picked == ID_NONE ? 0u : gcall<entry::id_table_find_table_x>(ctx, u32{entry::spot_table}, picked, 1u);
        if (x == 0) return;  // a pick without a usable object ends the pass
        gcall_virtual(ctx, x, OBJECT_CLAIM, 1u);
        list_object_set(list, i, x);
        set(list, member_list::objects_changed, 0);
        float a = 0.0f;
        if (graded) {
            const float d2 = dist2(member_position(ctx, m), x + OBJECT_POSITION);
            if (d2 < entry::kind_a_band1_dist2.get()) a = entry::kind_a_band1_float.get();
            else if (d2 < entry::kind_a_band2_dist2.get()) a = entry::kind_a_band2_float.get();
            else if (d2 < entry::kind_a_band3_dist2.get()) a = entry::kind_a_band3_float.get();
        }
        gcall<entry::net_event_send_809d>(ctx, m, EVENT_OBJECT_TAKEN, id, 1u);
        order(ctx, node, i, x + OBJECT_POSITION, 0, ID_NONE, 0, a, entry::kind_a_band3_float.get());
        gcall_virtual(ctx, m, MEMBER_HOLD, 0u);
    }
}

// a0 node, a1 point, f12 squared radius; v0 = 1 when a member stands farther away, 0 when none
// does or a member no longer resolves before one is found.
GUEST_FUNCTION(kind_a_member_outside, 0x0897A48C) {
    const u32 node = ctx.a0(), point = ctx.a1();
    const float r2 = ctx.getf(12);
    const u32 list = kind_a_list(node);
    u32 outside = 0;
    const u32 n = list != 0 ? group_count(list) : 0u;
    for (u32 i = 0; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0) break;
        if (dist2(member_position(ctx, m), point) > r2) {
            outside = 1;
            break;
        }
    }
    ctx.v0() = outside;
}

// a0 node, a1 member; v0 = 1 if some other member, holding no object, is close ahead of it.
GUEST_FUNCTION(kind_a_member_in_front, 0x0897A5C4) {
    const u32 node = ctx.a0(), m = ctx.a1();
    const u32 list = m != 0 ? kind_a_list(node) : 0u;
    u32 result = 0;
    if (list != 0 && get(list, member_list::count) >= 2) {
        const u32 own = member_id(m);
        const u32 n = group_count(list);
        for (u32 i = 0; i < n && result == 0; ++i) {
            const u32 id = gcall<entry::list_id_at>(ctx, list, i);
            if (id == own || gcall<entry::list_id2_at>(ctx, list, i) != 0) continue;
            const u32 other = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u);
            if (other == 0) continue;
            const u32 po = member_position(ctx, other), pm = member_position(ctx, m);
            float d[3], len2 = 0.0f;
            for (u32 k = 0; k < 3; ++k) {
                d[k] = rdf(po + 4 * k) - rdf(pm + 4 * k);
                len2 += d[k] * d[k];
            }
            if (len2 > entry::kind_a_front_dist2.get()) continue;
            const u32 rot = gcall_virtual(ctx, m + rd32(rd32(m) - member::FIRST_BASE_BACK), ORIENTATION);
            if (len2 != 0.0f) {
                const float len = std::sqrt(len2);
                for (float& c : d) c /= len;
            }
            const Mat3 r = mat3_at(rot);
            const float dot = d[0] * r.m[2] + d[1] * r.m[5] + d[2] * r.m[8];
            if (dot > entry::kind_a_front_cos.get()) result = 1;
        }
    }
    ctx.v0() = result;
}

// a0 node: the leader sent to the goal (again once the goal has moved), the followers re-slotted
// behind it every period.
GUEST_FUNCTION(kind_a_advance_group, 0x0897A920) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const i32 tracked = get(list, member_list::tracked_kind);
    const u32 flag = tracked == KIND_GOAL_APPROACH || tracked == KIND_TWO_MODE ? 1u : 0u;
    GuestFrame frame(ctx, 24);
    const u32 dest = frame.at(0), out = frame.at(12);
    vec3_copy(dest, gcall<entry::member_group_target_position>(ctx, list));
    if (get(node, kind_a::destination_ordered) == 0 || get(list, member_list::reform) != 0) {
        const u32 goal = get(list, member_list::goal_id);
        const u32 obj = goal != ID_NONE ? gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, goal, 1u) : 0u;
        float b;
        if (obj != 0) {
            vec3_copy(dest, member_position(ctx, obj));
            b = entry::kind_a_goal_float_b.get();
        } else {
            b = entry::kind_a_advance_float_b.get();
            if (tracked == KIND_ADVANCE && goal == ID_NONE) gcall<entry::scan_live_members>(ctx, list, dest);
        }
        order(ctx, node, 0, dest, 0, get(list, member_list::order_word), flag, 0.0f, b);
        vec3_copy(node + kind_a::last_destination, dest);
        set(node, kind_a::since_destination, 0.0f);
        set(list, formation_placed, 1);
        gcall_virtual(ctx, node, kind_a::REPLAN);
        set(node, kind_a::destination_ordered, 1);
    }
    if (get(node, kind_a::since_reslot) > entry::kind_a_reslot_period.get()) {
        if (get(list, member_list::count) >= 2) {
            for (u32 i = 1; i < group_count(list); ++i) {
                guest_fill(out, 0, 12);
                gcall<entry::member_formation_spot>(ctx, formation_of(list), i, out, list + member_list::centre,
                                                    member_list::heading.at(list));
                order(ctx, node, i, out, 0, ID_NONE, flag, 0.0f, entry::kind_a_advance_float_b.get());
            }
        }
        set(node, kind_a::since_reslot, 0.0f);
    }
    if (get(node, kind_a::since_destination) > entry::kind_a_goal_recheck_after.get() &&
        dist2(gcall<entry::member_group_target_position>(ctx, list), node + kind_a::last_destination) > entry::kind_a_goal_moved_dist2.get()) {
        set(node, kind_a::destination_ordered, 0);
        gcall<entry::member_group_set_formation_override>(ctx, list, 1u);
    }
}

// a0 node: the roles set up (formation shape 8, the leader's announcement or signal), then the
// best-scored member chosen into the first member group and, now and then, a group announcement
// by a random member.
GUEST_FUNCTION(kind_a_setup_group, 0x0897AD1C) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const u32 leader = kind_a_resolve_member(ctx, node, 0);
    const bool companion = leader != 0 && gcall<entry::companion_hash_set_match>(ctx, leader) != 0;
    const u32 group = node + kind_a::group_a;
    if (get(node, kind_a::roles_assigned) == 0 || get(group, member_group::abort) != 0 || get(list, member_list::reform) != 0) {
        gcall_virtual(ctx, node, kind_a::REPLAN);
        set(list, member_list::byte_75, 1);
        set(node, kind_a::roles_assigned, 1);
        if (get(list, member_list::formation_shape) != FORMATION_SHAPE_ROLES) gcall<entry::member_formation_init_kind8>(ctx, formation_of(list));
        if (companion) {
            gcall<entry::kind_a_signal_leader>(ctx, node, 1u);
        } else if (leader != 0) {
            const float r = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::kind_a_announce_unit.get() * entry::kind_a_announce_scale.get();
            if (r < entry::kind_a_announce_chance.get()) event_809d(ctx, leader, EVENT_LEADER);
        }
    }
    if (companion) return;
    // Always the first four scores, whatever the count says.
    float scores[4];
    float best = entry::kind_a_role_best_start.get();
    u32 chosen = 0;
    for (u32 i = 0; i < 4; ++i) {
        scores[i] = gcall_f<entry::group_pressure_at>(ctx, list, i);
        if (scores[i] > best) {
            best = scores[i];
            chosen = i;
        }
    }
    const u32 n = group_count(list);  // five slot words: a larger count would overwrite the flags
    {
        // The planner takes its slots from an array: the member indices 0 to 4 in order.
        GuestFrame frame(ctx, 20);
        for (u32 j = 0; j < 5; ++j) wr32(frame.at(4 * j), j);
        gcall<entry::advance_planner_assign>(ctx, group, list, n, frame.base(), chosen);
    }
    gcall<entry::advance_planner_update>(ctx, group);
    u32 keen = 0;
    for (const float s : scores)
        if (s > entry::kind_a_role_score_min.get()) ++keen;
    if (get(node, kind_a::announcing) != 0 || n == 0) return;
    const u32 j = game_rng_below(entry::rng_main, n);
    const u32 speaker = kind_a_resolve_member(ctx, node, j);
    if (speaker != 0 && keen >= 2) event_809d(ctx, speaker, EVENT_GROUP);
    set(node, kind_a::announcing, 1);
}
