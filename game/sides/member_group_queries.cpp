// What the rules and node kinds ask a member group while they run: where its target stands,
// the nearest target its members engage, whether its target still has a live member or belongs
// to its own team, the first live member's word, the first node match of a quadrant, whether
// the members hold their formation spots or keep close to the leader point, and the event each
// live member is sent.
// Each walk visits the slots below the count, read again before every slot.
#include "game/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/sides/member_group.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/waypoint/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr VOff ACTIVE = 0x3C_vb;  // on a member's object base: () -> non-zero while active
constexpr u32 FIRST_LIVE_WORD = 156;
constexpr u32 FOLLOWED_ID = 60;   // on an object of table F: the id of the unit it stands for
constexpr u32 POST_TEAM = 4;      // on a post of table Q, the stored object itself
constexpr u32 SAVED_POSITION = 60;
constexpr u32 RECORD_WORD = 4;    // a checks record's target id
constexpr i32 GAME_TYPE_FIRST_R = 1, GAME_TYPE_LAST_R = 3;

bool active(CpuContext& ctx, u32 m) { return gcall_virtual(ctx, object_root_of(m, Flavour::id_vbase), ACTIVE) != 0; }
bool active_live(CpuContext& ctx, u32 m) { return active(ctx, m) && member_alive(m); }
u32 position_of(CpuContext& ctx, u32 m) { return gcall_virtual(ctx, member_body(m), unit_of_group::BODY_POSITION); }
u32 slot_member(CpuContext& ctx, u32 g, u32 i) { return group_resolve(ctx, group_slot_id(g, i)); }

u32 target_position(CpuContext& ctx, u32 g) {
    const u32 t = get(g, member_list::goal_id);
    if (t == OBJECT_ID_NONE) return g + member_list::goal_position;
    u32 hit = 0;
    const i32 type = entry::session_game_type.get();
    if (type >= GAME_TYPE_FIRST_R && type <= GAME_TYPE_LAST_R) {
        hit = id_table_find(entry::type8018_objects_by_id, t, true, Flavour::id_vbase);
        if (hit == 0) hit = id_table_find(entry::home_marker_table, t, true, Flavour::id_vbase);
    }
    if (hit == 0) hit = gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, t, 1u);
    if (hit == 0) hit = group_resolve(ctx, t);
    if (hit == 0)
        if (const u32 h = gcall<entry::id_table_find_f>(ctx, u32{entry::all_objects_table}, t, 1u))
            hit = group_resolve(ctx, rd32(h + FOLLOWED_ID));
    if (hit == 0) {
        if (const u32 x = id_table_find(entry::saved_xform_table, t, true, Flavour::game)) return x + SAVED_POSITION;
        hit = gcall<entry::id_table_find_r>(ctx, u32{entry::type8018_objects_by_id}, t, 1u);
        if (hit == 0) return entry::vec3_zero;
    }
    return position_of(ctx, hit);
}

u32 scan(CpuContext& ctx, u32 g, u32 out) {
    float best = entry::group_scan_start.get();
    u32 best_id = OBJECT_ID_NONE;
    GuestFrame bytes(ctx, 8);
    const u32 b1 = bytes.at(0), b2 = bytes.at(4);
    for (u32 i = 0; i < group_slots_in_use(g); ++i) {
        const u32 m = slot_member(ctx, g, i);
        if (m == 0 || !active_live(ctx, m) || gcall<entry::id_in_high_range>(ctx, m) != 0) continue;
        const u32 node = get(m, unit_of_group::behaviour_node);
        if (node == 0 || get(node, unit_node::word44) == 0) continue;
        wr8(b1, 0);
        wr8(b2, 0);
        const u32 r = gcall<entry::member_passes_checks>(ctx, get(node, unit_node::word44), b1, b2);
        if (r == 0 || rd8(b1) != 0 || rd8(b2) != 0) continue;
        const u32 tid = rd32(r + RECORD_WORD);
        if (tid == best_id) continue;
        const u32 target = group_resolve(ctx, tid);
        if (target == 0 || !active_live(ctx, target)) continue;
        const Vec3 leader_at = vec3_at(gcall<entry::member_list_first_call>(ctx, g));
        const Vec3 target_at = vec3_at(position_of(ctx, target));
        const Vec3 d = leader_at - target_at;
        const float q = dot3(d, d);
        if (best > q) {
            best = q;
            best_id = tid;
            vec3_put(out, vec3_at(position_of(ctx, target)));
        }
    }
    return best_id != OBJECT_ID_NONE ? 1u : 0u;
}

void drop_dead(CpuContext& ctx, u32 g) {
    for (u32 i = 0; i < group_slots_in_use(g); ++i) gcall<entry::member_drop_if_dead>(ctx, g, slot_member(ctx, g, i), i);
}

u32 in_formation(CpuContext& ctx, u32 g) {
    if (get(g, member_list::formed) != 0) return 1;
    drop_dead(ctx, g);
    if (get(g, member_list::count) == 0) return 1;
    for (u32 i = 0; i < group_slots_in_use(g); ++i) {
        const u32 m = slot_member(ctx, g, i);
        if (m == 0) continue;
        if (gcall<entry::member_formation_slot_reached>(ctx, g + member_list::formation, i, position_of(ctx, m), g + member_list::centre,
                                                        member_list::heading.at(g)) == 0)
            return 0;
    }
    return 1;
}

u32 all_near_leader(CpuContext& ctx, u32 g) {
    drop_dead(ctx, g);
    if (get(g, member_list::count) == 0) return 1;
    const Vec3 c = vec3_at(g + member_list::centre);
    const float range = entry::group_leader_range2.get();
    for (u32 i = 0; i < group_slots_in_use(g); ++i) {
        const u32 m = slot_member(ctx, g, i);
        if (m == 0) continue;
        const Vec3 d = vec3_at(position_of(ctx, m)) - c;
        if (dot3(d, d) > range) return 0;
    }
    return 1;
}
}  // namespace

// a0 group: v0 = the address of its target's position (its own point without a target, the
// default vector for a target no table holds).
GUEST_REGION(member_group_target_position, 0x08A1824C, 0x08A18298, 0x08A182B8, 0x08A18398, 0x08A18458, 0x08A184E0) {
    using L = member_group_target_position_label;
    switch (const L at = GUEST_LABEL(member_group_target_position)) {
    case L::at_08A1824C: ctx.v0() = target_position(ctx, ctx.a0()); break;
    default: label_fatal(ctx, at);  // inside the search chain: its registers are not described
    }
}

// a0 group, a1 three floats: v0 = 1 with the nearest engaged target's position written there.
GUEST_REGION(scan_live_members, 0x08A17F00, 0x08A17FC4) {
    using L = scan_live_members_label;
    switch (const L at = GUEST_LABEL(scan_live_members)) {
    case L::at_08A17F00: ctx.v0() = scan(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A17FC4: label_fatal(ctx, at);  // the loop test: its registers are not described
    }
}

// a0 group, a1 value: each member that is active and alive is sent event 0x809D.
GUEST_REGION(member_group_send_event, 0x08A1777C, 0x08A17828) {
    using L = member_group_send_event_label;
    switch (const L at = GUEST_LABEL(member_group_send_event)) {
    case L::at_08A1777C: {
        const u32 g = ctx.a0(), value = ctx.a1();
        for (u32 i = 0; i < group_slots_in_use(g); ++i) {
            const u32 m = slot_member(ctx, g, i);
            if (m == 0 || !active_live(ctx, m) || gcall<entry::id_in_high_range>(ctx, m) != 0) continue;
            gcall<entry::net_event_send_809d>(ctx, m, value, root_id(m, Flavour::id_vbase), 1u);
        }
        break;
    }
    case L::at_08A17828: label_fatal(ctx, at);  // the loop test: its registers are not described
    }
}

// a0 group: v0 = 1 when its target is a station with a live member.
GUEST_REGION(member_group_target_any_live, 0x08A178B0, 0x08A1791C) {
    using L = member_group_target_any_live_label;
    switch (const L at = GUEST_LABEL(member_group_target_any_live)) {
    case L::at_08A178B0: {
        const u32 t = get(ctx.a0(), member_list::goal_id);
        const u32 hit = t != OBJECT_ID_NONE ? id_table_find(entry::station_table, t, true, Flavour::game) : 0u;
        ctx.v0() = hit != 0 && gcall<entry::id_list_any_live>(ctx, hit) != 0 ? 1u : 0u;
        break;
    }
    case L::at_08A1791C: label_fatal(ctx, at);  // the result step: its registers are not described
    }
}

// a0 group: v0 = 1 when its target is a post of the group's own team.
GUEST_REGION(member_list_goal_owned, 0x08A1819C, 0x08A18214) {
    using L = member_list_goal_owned_label;
    switch (const L at = GUEST_LABEL(member_list_goal_owned)) {
    case L::at_08A1819C: {
        const u32 g = ctx.a0(), t = get(g, member_list::goal_id);
        const u32 hit = t != OBJECT_ID_NONE ? id_table_find(entry::objective_table, t, true, Flavour::id_vbase) : 0u;
        ctx.v0() = hit != 0 && rd32(hit + POST_TEAM) == get(g, member_list::team) ? 1u : 0u;
        break;
    }
    case L::at_08A18214: label_fatal(ctx, at);  // the result step: its registers are not described
    }
}

// a0 = group; v0 = word +156 of its first active, living member, or 999 when none qualifies.
GUEST_FUNCTION(squad_lead_key, 0x08A17960) {
    const u32 g = ctx.a0();
    u32 word = OBJECT_ID_NONE;
    for (u32 i = 0; i < group_slots_in_use(g); ++i) {
        const u32 m = slot_member(ctx, g, i);
        if (m != 0 && active_live(ctx, m)) {
            word = rd32(m + FIRST_LIVE_WORD);
            break;
        }
    }
    ctx.v0() = word;
}

// Each member's quadrant test is the logic-node pool's routine, the last call in the loop's body.
GUEST_ENTRY_RULE(node_quadrant_test, call weights4_slot_test -1)
// a0 group, a1 quadrant: v0 = the first non-zero answer of a member node's quadrant test, else 0.
GUEST_REGION(weights4_slot_test, 0x08A17E1C, 0x08A17EB8) {
    using L = weights4_slot_test_label;
    switch (GUEST_LABEL(weights4_slot_test)) {
    case L::at_08A17E1C: {
        const u32 g = ctx.a0(), quadrant = ctx.a1();
        u32 found = 0;
        for (u32 i = 0; i < group_slots_in_use(g) && found == 0; ++i) {
            const u32 m = slot_member(ctx, g, i);
            if (m == 0) continue;
            const u32 node = get(m, unit_of_group::behaviour_node);
            if (node == 0 || get(node, unit_node::word44) == 0) continue;
            const u32 rec = gcall<entry::node_word4_get>(ctx, get(node, unit_node::word44));
            if (rec == 0) continue;
            found = gcall<entry::node_quadrant_test>(ctx, rec, quadrant, get(g, member_list::heading));
        }
        ctx.v0() = found;
        break;
    }
    case L::at_08A17EB8: break;  // the epilogue: the result is in v0
    }
}

// a0 group, a1 byte: the formation override.
GUEST_FUNCTION(member_group_set_formation_override, 0x08A18A80) { set(ctx.a0(), member_list::formed, (u8)(ctx.a1() & 0xFFu)); }

// a0 group: v0 = 1 when every member stands at its formation spot (the dead removed first).
GUEST_FUNCTION(member_group_in_formation, 0x08A18A88) { ctx.v0() = in_formation(ctx, ctx.a0()); }

// a0 group: v0 = 1 when every member is near the leader point (the dead removed first).
GUEST_FUNCTION(member_group_all_near_leader, 0x08A18BB4) { ctx.v0() = all_near_leader(ctx, ctx.a0()); }
