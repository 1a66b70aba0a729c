// Squads and their goals: a squad made around one member with the goal its state asks for, the
// goal setters of the commander's squad slots, and the regrouping that every manager runs each
// frame: near squads of one lead merge or even out, by moving members between them.
#include "game/entities/vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/managers/manager.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/entities/companion/entries.h"
#include "game/sides/entries.h"

namespace {
using namespace manager;

constexpr u32 NO_ID = 999;
constexpr u32 SQUAD_MAX = 5;
constexpr u32 EVENT_JOINED = 0x10672716u;
constexpr VOff MEMBER_POSITION = 0x14_vb;  // on the secondary virtual base
constexpr VOff MEMBER_KEY = 0xBC_vb;       // on the member itself

namespace squad {
constexpr Field<u8, 74> marker_a;
constexpr Field<u8, 77> marker_b;
constexpr Field<u32, 88> goal_value;
constexpr u32 goal_position = 92;
constexpr Field<i32, 104> goal_kind;
constexpr Field<u32, 108> goal_value_2;
constexpr u32 position = 116;
constexpr Field<u32, 212> count;
}  // namespace squad

namespace member_goal {
constexpr Field<u32, 276> value_1022;
constexpr Field<u32, 284> value_1025_a;
constexpr Field<u32, 292> value_1025_b;
constexpr Field<u32, 296> value_1026;
}  // namespace member_goal

u32 count_of(u32 s) {
    const u32 n = get(s, squad::count);
    return n < SQUAD_MAX ? n : SQUAD_MAX;
}
u32 slots_of(u32 c) {
    const u32 n = get(c, team_commander::squad_count);
    return n < team_commander::SLOTS ? n : team_commander::SLOTS;
}

Vec3 member_position(CpuContext& ctx, u32 obj) { return vec3_at(gcall_virtual(ctx, object_root_of(obj, Flavour::shared), MEMBER_POSITION)); }
u32 resolve(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u); }
u32 member_at(CpuContext& ctx, u32 s, u32 i) { return resolve(ctx, gcall<entry::list_id_at>(ctx, s, i)); }
void goal(CpuContext& ctx, u32 s, i32 kind) { gcall<entry::set_tracked_value>(ctx, s, (u32)kind); }

u32 slot_squad(CpuContext& ctx, u32 m, u32 i) {
    const u32 c = get(m, manager::commander);
    return c != 0 ? gcall<entry::member_handle_at>(ctx, c, i) : 0u;
}

// One member from `from` to the end of `to`, when it is live; joining a 1017 squad is announced.
void move_member(CpuContext& ctx, u32 from, u32 to, u32 obj) {
    if (obj == 0 || !member_active(ctx, obj) || !(object_health(obj) > 0.0f)) return;
    const u32 id = root_id(obj, Flavour::id_vbase);
    gcall<entry::member_list_prune>(ctx, from, id);
    gcall<entry::member_list_insert_at>(ctx, to, id, 0u, 0xFFFFFFFFu);
    if (get(to, squad::goal_kind) == 1017) gcall<entry::net_event_send_809d>(ctx, obj, EVENT_JOINED, id, 1u);
}

void move_all(CpuContext& ctx, u32 from, u32 to) {
    for (u32 k = count_of(from); k-- > 0;) move_member(ctx, from, to, member_at(ctx, from, k));
}

void move_balanced(CpuContext& ctx, u32 from, u32 to, u32 limit, u32 margin) {
    u32 t = get(to, squad::count), f = count_of(from);
    while (t < limit && t + margin < f) {
        const u32 obj = member_at(ctx, from, f - 1);
        ++t;
        --f;
        move_member(ctx, from, to, obj);
    }
}

void move_fill(CpuContext& ctx, u32 from, u32 to, u32 limit) {
    u32 f = count_of(from), t = get(to, squad::count);
    while (f != 0 && t < limit) {
        const u32 obj = member_at(ctx, from, f - 1);
        ++t;
        --f;
        move_member(ctx, from, to, obj);
    }
}

bool regroup_blocked(CpuContext& ctx, u32 obj) { return obj == 0 || gcall<entry::member_cannot_regroup>(ctx, obj) != 0; }

void merge_same_goal(CpuContext& ctx, u32 a, u32 b, u32 limit, bool kind_1025) {
    const u32 na = get(a, squad::count), nb = get(b, squad::count);
    if (na == 0 || nb == 0 || na + nb > limit) return;
    move_all(ctx, b, a);
    const u32 first = member_at(ctx, a, 0);
    if (first == 0) return;
    for (u32 k = na; k < na + nb && k < SQUAD_MAX; ++k) {
        const u32 obj = member_at(ctx, a, k);
        if (obj == 0) continue;
        if (kind_1025) {
            set(obj, member_goal::value_1025_a, get(first, member_goal::value_1025_a));
            set(obj, member_goal::value_1025_b, get(first, member_goal::value_1025_b));
        } else {
            set(obj, member_goal::value_1022, get(first, member_goal::value_1022));
        }
    }
}

void balance_1017(CpuContext& ctx, u32 a, u32 b, u32 limit) {
    if (regroup_blocked(ctx, member_at(ctx, a, 0)) || regroup_blocked(ctx, member_at(ctx, b, 0))) return;
    const u32 na = get(a, squad::count), nb = get(b, squad::count);
    if (na >= nb + 2) move_balanced(ctx, a, b, limit, 1);
    else if (nb >= na + 2) move_balanced(ctx, b, a, limit, 1);
}

void merge_or_balance(CpuContext& ctx, u32 a, u32 b, u32 limit) {
    if (regroup_blocked(ctx, member_at(ctx, a, 0))) return;
    const u32 na = get(a, squad::count), nb = get(b, squad::count);
    if (na + nb <= limit) move_all(ctx, b, a);
    else if (na < nb) move_balanced(ctx, b, a, limit, 0);
}

bool unmarked(u32 s) { return get(s, squad::marker_a) == 0 && get(s, squad::marker_b) == 0; }

bool usable(CpuContext& ctx, u32 m, u32 s) {
    if (s == 0) return false;
    const u32 team = gcall<entry::member_list_first_team>(ctx, s);
    return (team & get(m, mode_mask)) != 0 && get(s, squad::count) != 0;
}

void handle_pair(CpuContext& ctx, u32 m, u32 a, u32 b, u32 limit_1017, u32 limit_other) {
    const i32 ka = get(a, squad::goal_kind), kb = get(b, squad::goal_kind);
    if (ka == 1017) {
        if (kb == 1017) balance_1017(ctx, a, b, limit_1017);
        else if (kb != 1015 && unmarked(b)) gcall_virtual(ctx, m, PAIR_1017, a, b, limit_1017, limit_other);
        return;
    }
    if (get(a, squad::marker_b) != 0 && unmarked(b) && kb != 1017) return;
    if (ka == 1025 && kb == 1025 && get(a, squad::goal_value) == get(b, squad::goal_value)) {
        merge_same_goal(ctx, a, b, 5, true);
        return;
    }
    if (ka == 1022 && kb == 1022 && get(a, squad::goal_value) == get(b, squad::goal_value)) {
        merge_same_goal(ctx, a, b, limit_other, false);
        return;
    }
    if (unmarked(a) && kb != 1017 && unmarked(b)) gcall_virtual(ctx, m, PAIR_OTHER, a, b, limit_other);
}

void merge_pass(CpuContext& ctx, u32 m, u32 limit_1017, u32 limit_other) {
    const u32 c = get(m, manager::commander);
    if (c == 0) return;
    const u32 n = slots_of(c);
    const float near = entry::squad_near_sq.get();
    for (u32 i = 0; i < n; ++i) {
        const u32 a = gcall<entry::member_handle_at>(ctx, c, i);
        if (!usable(ctx, m, a)) continue;
        for (u32 j = 0; j < n; ++j) {
            if (j == i) continue;
            const u32 b = gcall<entry::member_handle_at>(ctx, c, j);
            if (!usable(ctx, m, b)) continue;
            const u32 key_a = gcall<entry::squad_lead_key>(ctx, a);
            const u32 key_b = gcall<entry::squad_lead_key>(ctx, b);
            if (key_a != key_b) continue;
            // b's position before a's, each read as soon as it is found.
            const Vec3 pos_b = vec3_at(gcall<entry::member_list_first_call>(ctx, b));
            const Vec3 pos_a = vec3_at(gcall<entry::member_list_first_call>(ctx, a));
            const Vec3 d = pos_b - pos_a;
            if (!(d.x * d.x + d.y * d.y + d.z * d.z < near)) continue;
            handle_pair(ctx, m, a, b, limit_1017, limit_other);
        }
    }
}

u32 new_squad_for(CpuContext& ctx, u32 m, u32 obj) {
    const u32 s = gcall<entry::squad_create>(ctx, get(m, manager::commander));
    if (s == 0) return 0;
    vec3_put(s + squad::position, member_position(ctx, obj));
    set(s, squad::goal_value, NO_ID);
    vec3_put(s + squad::goal_position, member_position(ctx, obj));
    gcall<entry::member_list_insert_at>(ctx, s, root_id(obj, Flavour::id_vbase), 0u, 0xFFFFFFFFu);
    return s;
}

void goal_for_member(CpuContext& ctx, u32 m, u32 obj) {
    const u32 s = new_squad_for(ctx, m, obj);
    if (s == 0) return;
    if (gcall<entry::id_in_high_range>(ctx, obj) != 0) {
        set(s, squad::goal_value, root_id(obj, Flavour::id_vbase));
        goal(ctx, s, 1017);
    } else if ((get(obj, squad_member::flags) & squad_member::FLAG_NOT_AVAILABLE) != 0) {
        goal(ctx, s, 1021);
        set(s, squad::marker_b, u8{1});
        set(s, squad::goal_value, NO_ID);
    } else if (get(obj, squad_member::held) != 0) {
        set(s, squad::goal_value, gcall_virtual(ctx, obj, MEMBER_KEY));
        goal(ctx, s, 1012);
        set(s, squad::marker_a, u8{1});
    } else if (get(obj, member_goal::value_1022) != NO_ID) {
        set(s, squad::goal_value, get(obj, member_goal::value_1022));
        goal(ctx, s, 1022);
    } else if (get(obj, member_goal::value_1026) != NO_ID) {
        goal(ctx, s, 1026);
        set(s, squad::marker_a, u8{1});
        set(s, squad::goal_value, get(obj, member_goal::value_1026));
    }
}

// The slot setters' common shape: the goal kind first, then the values.
void slot_goal(CpuContext& ctx, u32 m, u32 i, i32 kind, u32 value, u32 value2) {
    const u32 s = slot_squad(ctx, m, i);
    if (s == 0) return;
    goal(ctx, s, kind);
    set(s, squad::goal_value, value);
    set(s, squad::goal_value_2, value2);
}

void slot_goal_at(CpuContext& ctx, u32 m, u32 i, i32 kind, u32 at) {
    const u32 s = slot_squad(ctx, m, i);
    if (s == 0) return;
    goal(ctx, s, kind);
    vec3_put(s + squad::goal_position, vec3_at(at));
    set(s, squad::goal_value, NO_ID);
    set(s, squad::goal_value_2, NO_ID);
}
}  // namespace

// a0 manager, a1 member; v0 = a new squad around the member, or 0.
GUEST_FUNCTION(manager_new_squad_for, 0x08969130) { ctx.v0() = new_squad_for(ctx, ctx.a0(), ctx.a1()); }

// a0 manager, a1 member: a new squad for the member with the goal its state asks for.
GUEST_FUNCTION(manager_goal_for_member, 0x08967DC8) { goal_for_member(ctx, ctx.a0(), ctx.a1()); }

// a0 manager, a1 slot, a2 value (a3 second value for 1027).
GUEST_FUNCTION(squad_set_goal_1014, 0x08968B28) { slot_goal(ctx, ctx.a0(), ctx.a1(), 1014, ctx.a2(), NO_ID); }
GUEST_FUNCTION(squad_set_goal_1027, 0x08968BB8) { slot_goal(ctx, ctx.a0(), ctx.a1(), 1027, ctx.a2(), ctx.a3()); }
GUEST_FUNCTION(squad_set_goal_1028, 0x08968C54) { slot_goal(ctx, ctx.a0(), ctx.a1(), 1028, ctx.a2(), NO_ID); }
GUEST_FUNCTION(squad_set_goal_1029, 0x08968CE4) { slot_goal(ctx, ctx.a0(), ctx.a1(), 1029, ctx.a2(), NO_ID); }

// a0 manager, a1 slot, a2 id of a live object of the objective table (anything else: nothing).
GUEST_FUNCTION(squad_set_goal_1016, 0x08968D74) {
    const u32 id = ctx.a2();  // taken before the slot read, which uses the argument registers
    const u32 s = slot_squad(ctx, ctx.a0(), ctx.a1());
    if (s == 0 || id == NO_ID || gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, id, 1u) == 0) return;
    goal(ctx, s, 1016);
    set(s, squad::goal_value_2, NO_ID);
    set(s, squad::goal_value, id);
}

// a0 manager, a1 slot, a2 value: the goal position is where the squad's first member stands.
GUEST_FUNCTION(squad_set_goal_1018, 0x08968E6C) {
    const u32 value = ctx.a2();
    const u32 s = slot_squad(ctx, ctx.a0(), ctx.a1());
    if (s == 0) return;
    goal(ctx, s, 1018);
    set(s, squad::goal_value, value);
    set(s, squad::goal_value_2, NO_ID);
    vec3_put(s + squad::goal_position, vec3_at(gcall<entry::member_list_first_call>(ctx, s)));
}

// a0 manager, a1 slot, a2 position.
GUEST_FUNCTION(squad_set_goal_1015, 0x08968F3C) { slot_goal_at(ctx, ctx.a0(), ctx.a1(), 1015, ctx.a2()); }
GUEST_FUNCTION(squad_set_goal_1019, 0x08968FF8) { slot_goal_at(ctx, ctx.a0(), ctx.a1(), 1019, ctx.a2()); }

// a0 manager, a1 slot, a2 kind, a3 value; v0 = 1 when the slot's squad has another goal.
GUEST_FUNCTION(squad_goal_differs, 0x089690B4) {
    const i32 kind = (i32)ctx.a2();
    const u32 value = ctx.a3();
    const u32 s = slot_squad(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = s != 0 && (get(s, squad::goal_kind) != kind || get(s, squad::goal_value) != value) ? 1u : 0u;
}

// a0 manager, a1 limit for goal-1017 pairs, a2 the other limit. The squad count is clamped to
// the 24 slots, so at most 24 x 23 pairs are looked at.
GUEST_FUNCTION(manager_merge_pass, 0x08967F30) { merge_pass(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 manager, a1 squad a, a2 squad b, a3 limit.
GUEST_FUNCTION(squad_merge_1022, 0x0896860C) { merge_same_goal(ctx, ctx.a1(), ctx.a2(), ctx.a3(), false); }
GUEST_FUNCTION(squad_merge_1025, 0x08968518) { merge_same_goal(ctx, ctx.a1(), ctx.a2(), ctx.a3(), true); }
GUEST_FUNCTION(squad_balance_1017, 0x089682C4) { balance_1017(ctx, ctx.a1(), ctx.a2(), ctx.a3()); }
GUEST_FUNCTION(squad_merge_or_balance, 0x08968440) { merge_or_balance(ctx, ctx.a1(), ctx.a2(), ctx.a3()); }

// a0 manager, a1 from, a2 to, a3 limit, t0 margin.
GUEST_FUNCTION(squad_move_balanced, 0x089686F8) { move_balanced(ctx, ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()); }

// a0 manager, a1 from, a2 to: every member of `from` (at most the list's five).
GUEST_FUNCTION(squad_move_all, 0x089689E4) { move_all(ctx, ctx.a1(), ctx.a2()); }

// a0 manager, a1 from, a2 to, a3 limit.
GUEST_FUNCTION(squad_move_fill, 0x08968878) { move_fill(ctx, ctx.a1(), ctx.a2(), ctx.a3()); }
