// The advance and hold states of the group advance planner. Advancing, the members near the
// leader split into two halves: one holds while the other moves up (to a spot object ahead on the
// way to its target, else a step toward it), and once the movers have all arrived the halves
// swap; members away from the leader are sent on toward their targets. Holding, every member
// keeps a claimed spot while it still fits its target, or is given the nearest fitting spot
// near the target, or a random point short of it.
//
// A spot id that a search wrote but that no longer names a spot counts as no spot found.
#include <algorithm>
#include <cmath>
#include "game/engine/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/planners/planners.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/sides/entries.h"

namespace {
using namespace advance_planner;

constexpr u32 NONE = planner_member::NONE;
constexpr u32 HOLD_BYTES = 236;  // group: one per member, 1 = holding
constexpr Field<u8, 305> busy;   // on a member: a move order still under way
constexpr VOff SPOT_ACCEPTS = 0x84_vb;  // on a spot: (position, f12 radius) non-zero when it serves there
constexpr Field<u32, 60> spot_flags;
constexpr Field<u32, 4> spot_id;
constexpr u32 SPOT_OFF = 2;  // bit of the spot's flag word

u32 slot_count(u32 p) { return std::min(get(p, count), SLOTS); }
u32 slot_word(u32 p, u32 i) { return rd32(p + slots + 4 * i); }
u32 group_of(u32 p) { return get(p, advance_planner::group); }
u32 hold_byte(u32 g, u32 index) { return g + HOLD_BYTES + index; }
u32 spot_word(u32 g, u32 index) { return g + member_list::objects + 4 * index; }
bool index_fits(u32 index) { return index < member_list::MAX_MEMBERS; }

Vec3 position_of(CpuContext& ctx, u32 obj) { return vec3_at(member_position(ctx, obj)); }
float length(Vec3 v) { return std::sqrt(dot3(v, v)); }
Vec3 unit_or_zero(Vec3 v, float len) { return len != 0.0f ? Vec3{v.x / len, v.y / len, v.z / len} : Vec3{0, 0, 0}; }

// The spot claimed for slot `index` given back.
void release_spot(CpuContext& ctx, u32 g, u32 index) {
    if (!index_fits(index)) return;
    const u32 s = rd32(spot_word(g, index));
    if (s == 0) return;
    gcall_virtual(ctx, s, spot_object::CLAIM, 0u);
    wr32(spot_word(g, index), 0);
    set(g, member_list::objects_changed, 0);
}
void claim_spot(CpuContext& ctx, u32 g, u32 index, u32 s) {
    gcall_virtual(ctx, s, spot_object::CLAIM, 1u);
    if (index_fits(index)) wr32(spot_word(g, index), s);
    set(g, member_list::objects_changed, 0);
}
u32 find_spot(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_table_x>(ctx, u32{entry::spot_table}, id, 1u);
}
void send(CpuContext& ctx, u32 p, u32 index, u32 position) {
    gcall<entry::advance_planner_send_order>(ctx, p, index, position, 0u);
}
void send_point(CpuContext& ctx, u32 p, u32 index, Vec3 point) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.at(0), point);
    send(ctx, p, index, frame.at(0));
}

// The member's sensor set and sight sensor, or 0 when it lacks either (or a receiver).
u32 member_sight_set(CpuContext& ctx, u32 member) {
    const u32 receiver = get(member, member::receiver);
    if (receiver == 0) return 0;
    const u32 set_addr = get(receiver, planner_member::sensor_set);
    if (set_addr == 0 || gcall<entry::node_word4_get>(ctx, set_addr) == 0) return 0;
    return set_addr;
}
// The target the member's sensor set picks, when the pick is not the chain's last resort;
// `picked` tells such a pick whose object is gone (0) from no usable pick.
u32 qualified_target(CpuContext& ctx, u32 set_addr, bool& picked) {
    GuestFrame frame(ctx, 4);
    wr8(frame.at(0), 0);
    wr8(frame.at(1), 0);
    const u32 choice = gcall<entry::member_passes_checks>(ctx, set_addr, frame.at(0), frame.at(1));
    picked = choice != 0 && rd8(frame.at(1)) == 0;
    return picked ? gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(choice, percept::source_id), 1u) : 0u;
}
// The member's far range from its current profile record, or `fallback`.
float far_range(u32 member, float fallback) {
    const u32 table = get(member, member_profile::table);
    if (table == 0) return fallback;
    const u32 record = rd32(table + member_profile::records + 4 * get(table, member_profile::selected));
    return record != 0 ? get(record, member_profile::far_range) : fallback;
}

// The slot's member, where it stands, its sensor set and the target the set picks, for the spot
// searches; false when any of them is missing.
struct Seeker {
    u32 member, set_addr, target;
    Vec3 at;
};
bool seeker_of(CpuContext& ctx, u32 p, u32 index, Seeker& out) {
    const u32 g = group_of(p);
    out.member = g != 0 ? planner_member_at(ctx, g, index) : 0u;
    if (out.member == 0) return false;
    out.at = position_of(ctx, out.member);
    out.set_addr = member_sight_set(ctx, out.member);
    if (out.set_addr == 0) return false;
    bool picked = false;
    out.target = qualified_target(ctx, out.set_addr, picked);
    return out.target != 0;
}

// Every live spot of the spot table under its walk guard.
template <typename Act>
void each_spot(CpuContext& ctx, Act&& act) {
    kind_a_walk_table(
        ctx, u32{entry::spot_table}, [&](u32 it) { gcall<entry::id_table_iter_next_x>(ctx, it, 1u); },
        [&](u32 t) { gcall<entry::id_table_purge_deleted_x>(ctx, t); }, act);
}

// Picks a spot ahead for the slot's member and claims it, or steps toward the target by `step`.
void move_up(CpuContext& ctx, u32 p, u32 index, float step) {
    const u32 g = group_of(p);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), NONE);
    if (gcall<entry::advance_planner_pick_spot_ahead>(ctx, p, index, get(p, tag), frame.at(0)) != 0) {
        if (const u32 s = rd32(frame.at(0)) != NONE ? find_spot(ctx, rd32(frame.at(0))) : 0u) {
            claim_spot(ctx, g, index, s);
            send(ctx, p, index, s + spot_object::position);
            return;
        }
    }
    gcall<entry::advance_planner_step_toward>(ctx, p, index, step);
}

void first_pass(CpuContext& ctx, u32 p) {
    const u32 g = group_of(p);
    set(p, countdown, entry::advance_countdown_start.get());
    if (get(p, count) == 0) {
        set(p, advance_started, 1);
        return;
    }
    for (u32 i = 0; i < slot_count(p); ++i) {
        const u32 index = slot_word(p, i);
        const u32 m = planner_member_at(ctx, g, index);
        if (m == 0) {
            set(p, advance_planner::abort, 1);
            return;
        }
        release_spot(ctx, g, index);
        // The leader's position, then the member's.
        const u32 leader_at = gcall<entry::member_list_first_call>(ctx, g);
        const u32 member_at = member_position(ctx, m);
        const float q = dist2(leader_at, member_at);
        if (q < entry::advance_near_leader_dist2.get()) {
            if ((i & 1u) != 0) {
                if (index_fits(index)) wr8(hold_byte(g, index), 1);
                gcall_virtual(ctx, m, planner_member::SET_HOLD, 1u);
            } else {
                move_up(ctx, p, index, entry::advance_step_near.get());
            }
            wr8(p + flags + i, 1);
        } else {
            gcall<entry::advance_planner_step_toward>(ctx, p, index, std::sqrt(q) + entry::advance_far_margin.get());
            wr8(p + flags + i, 0);
        }
    }
    set(p, advance_started, 1);
}

void swap_pass(CpuContext& ctx, u32 p) {
    const u32 g = group_of(p);
    const u32 n = slot_count(p);
    bool arrived = true;
    for (u32 t = 0; t < n; ++t) {
        const u32 index = slot_word(p, t);
        const u32 m = planner_member_at(ctx, g, index);
        if (m == 0) {
            set(p, advance_planner::abort, 1);
            return;
        }
        const bool mover = rd8(p + flags + t) == 1 && (!index_fits(index) || rd8(hold_byte(g, index)) == 0);
        if (mover && get(m, busy) != 0) arrived = false;
    }
    if (!arrived || n == 0) return;
    for (u32 i = 0; i < slot_count(p); ++i) {
        const u32 index = slot_word(p, i);
        release_spot(ctx, g, index);
        const u32 m = planner_member_at(ctx, g, index);
        float q = 0.0f;
        if (m != 0) {
            const u32 leader_at = gcall<entry::member_list_first_call>(ctx, g);
            const u32 member_at = member_position(ctx, m);
            q = dist2(leader_at, member_at);
        }
        if (m != 0 && q < entry::advance_near_leader_dist2.get()) {
            release_spot(ctx, g, index);
            const bool holding = index_fits(index) && rd8(hold_byte(g, index)) == 1;
            if (holding) {
                wr8(hold_byte(g, index), 0);
                gcall_virtual(ctx, m, planner_member::SET_HOLD, 0u);
                move_up(ctx, p, index, entry::advance_step_near.get());
            } else {
                if (index_fits(index)) wr8(hold_byte(g, index), 1);
                gcall_virtual(ctx, m, planner_member::SET_HOLD, 1u);
            }
            wr8(p + flags + i, 1);
        } else if (m == 0) {
            set(p, advance_planner::abort, 1);
            return;
        } else {
            wr8(p + flags + i, 0);
            gcall<entry::advance_planner_step_toward>(ctx, p, index, std::sqrt(q));
        }
    }
}

// The point a member without a spot is sent to: forward toward its target, then sideways by a
// random amount to one side or the other; its own position when it stands on the target.
Vec3 random_point(CpuContext& ctx, u32 member, u32 target) {
    const Vec3 at = position_of(ctx, member);
    const Vec3 dir = position_of(ctx, target) - at;
    const Vec3 n = unit_or_zero(dir, dot3(dir, dir) != 0.0f ? std::sqrt(dot3(dir, dir)) : 0.0f);
    float x[3];
    for (float& xk : x) xk = u32_to_f32(game_rng_step(entry::rng_main) >> 1) * entry::hold_draw_scale.get();
    const float forward = entry::hold_point_forward.get() + x[0] * entry::hold_period.get();
    const float side = entry::hold_point_side.get() + x[1] * entry::hold_point_side.get();
    const float k = x[2] > entry::hold_side_threshold.get() ? -side : side;
    const Vec3 across{n.z, 0.0f, -n.x};
    return at + n * forward + across * k;
}
}  // namespace

// a0 planner: the advance state's frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_advance_state) {
    const u32 p = ctx.a0();
    if (group_of(p) == 0 || gcall<entry::advance_planner_lead_has_target>(ctx, p) == 0) return;
    if (get(p, advance_started) == 0) {
        first_pass(ctx, p);
        return;
    }
    if (get(p, countdown) > 0.0f) return;
    swap_pass(ctx, p);
}

// a0 planner, a1 member index, a2 tag (not read), a3 address of the spot id; v0 = 1 when the
// nearest spot that lies ahead toward the member's target (or beside it, or near it while the
// planner is idle) and short of the target was written.
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_pick_spot_ahead) {
    const u32 p = ctx.a0(), index = ctx.a1(), out = ctx.a3();
    const auto search = [&]() -> u32 {
        Seeker k{};
        if (!seeker_of(ctx, p, index, k)) return 0u;
        const Vec3 at = k.at;
        const Vec3 t = position_of(ctx, k.target);
        const Vec3 dir = t - at;
        const float d = length(dir);
        const Vec3 u = unit_or_zero(dir, d);
        const bool idle = get(get(p, advance_planner::table), mode_chain::mode) == 0;
        float best = entry::ahead_best_start.get();
        u32 found = 0;
        each_spot(ctx, [&](u32 s) {
            const Vec3 sp = vec3_at(s + spot_object::position);
            const Vec3 v = sp - at;
            const float dist = length(v);
            if (dist == 0.0f || d == 0.0f) return;
            const Vec3 w = unit_or_zero(v, dist);
            const float c = dot3(w, u);
            const bool ahead = c > 0.0f && dist < entry::ahead_near.get();
            const float side = entry::ahead_cos_scale.get() * c / (dist * d);
            if (!(ahead || side > entry::ahead_cos_min.get() || (idle && dist < entry::ahead_idle_near.get()))) return;
            if (!idle && !(dist > entry::ahead_min_dist.get())) return;
            if (!(dist < best) || (get(s, spot_flags) & SPOT_OFF) != 0) return;
            const float e = length(sp - t);
            if (!(e > dist && e > entry::ahead_near.get() && e < entry::ahead_target_far.get())) return;
            wr32(out, get(s, spot_id));
            best = dist;
            found = 1;
        });
        return found;
    };
    ctx.v0() = search();
}

// a0 planner, a1 member index, f12 distance: a move order toward the member's target, by the
// distance when it is above 0, else short of the target by the mean distance of the other
// flagged members to it.
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_step_toward) {
    const u32 p = ctx.a0(), index = ctx.a1();
    float d = ctx.getf(12);
    const u32 g = group_of(p);
    const u32 m = planner_member_at(ctx, g, index);
    if (m == 0 || get(m, member::receiver) == 0) return;
    const u32 set_addr = member_sight_set(ctx, m);
    if (set_addr == 0) return;
    bool picked = false;
    const u32 target = qualified_target(ctx, set_addr, picked);
    if (!picked) return;
    const Vec3 goal = target != 0 ? position_of(ctx, target) : vec3_at(entry::vec3_zero);
    const Vec3 at = position_of(ctx, m);
    const Vec3 dir = goal - at;
    const float dist = length(dir);
    const Vec3 u = unit_or_zero(dir, dist);
    u32 flagged = 0;
    for (u32 j = 0; j < slot_count(p); ++j) flagged += rd8(p + flags + j) == 1 ? 1u : 0u;
    float mean = dist;
    if (flagged >= 2) {
        float sum = 0.0f;
        for (u32 j = 0; j < slot_count(p); ++j) {
            if (rd8(p + flags + j) != 1 || slot_word(p, j) == index) continue;
            if (const u32 o = planner_member_at(ctx, g, slot_word(p, j))) sum += length(goal - position_of(ctx, o));
        }
        mean = sum / u32_to_f32(flagged - 1);
    } else if (d < 0.0f) {
        d = entry::step_default_distance.get();
    }
    const float step = dist - entry::step_mean_factor.get() * mean;
    send_point(ctx, p, index, at + u * (d > 0.0f ? d : step));
}

// a0 planner: the hold state's frame: one pass over the slots, then passes only at the hold
// period.
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_hold_state) {
    const u32 p = ctx.a0();
    set(p, hold_timer, get(p, hold_timer) + entry::game_delta.get());
    if (get(p, hold_done) == 1 && !(get(p, hold_timer) > entry::hold_period.get())) return;
    const u32 g = group_of(p);
    if (g == 0 || gcall<entry::advance_planner_lead_has_target>(ctx, p) == 0) return;
    set(p, hold_timer, 0.0f);
    if (get(p, count) == 0) {
        set(p, hold_done, 1);
        return;
    }
    for (u32 i = 0; i < slot_count(p); ++i) {
        const u32 index = slot_word(p, i);
        if (index_fits(index)) wr8(hold_byte(g, index), 0);
        const u32 m = planner_member_at(ctx, g, index);
        const u32 s = m != 0 ? planner_member_sighting(ctx, m) : 0u;
        const u32 u = s != 0 ? gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(s, sighting::object_id), 1u) : 0u;
        if (u == 0) continue;
        GuestFrame frame(ctx, 16);
        const u32 l = frame.at(0), out = frame.at(12);
        vec3_copy(l, member_position(ctx, u));
        if (const u32 spot = gcall<entry::list_id2_at>(ctx, g, index)) {
            const float k = dist2(spot + spot_object::position, member_position(ctx, u));
            const bool in_band = k > entry::hold_band_low.get() && k < entry::hold_band_high.get();
            const float r = far_range(m, entry::hold_far_default.get());
            const bool accepted = gcall_virtual(ctx, spot, SPOT_ACCEPTS, l, r) != 0;
            if (in_band && accepted) continue;
            set(p, advance_planner::abort, 1);
            return;
        }
        wr32(out, NONE);
        const u32 found = gcall<entry::advance_planner_pick_spot_near>(ctx, p, index, out) != 0 ? find_spot(ctx, rd32(out)) : 0u;
        if (found != 0) {
            claim_spot(ctx, g, index, found);
            send(ctx, p, index, found + spot_object::position);
        } else {
            send_point(ctx, p, index, random_point(ctx, m, u));
        }
        gcall_virtual(ctx, m, planner_member::SET_HOLD, 0u);
    }
    set(p, hold_done, 1);
}

// a0 planner, a1 member index, a2 address of the spot id; v0 = 1 when the spot nearest the member
// that lies in a band around its target, on the member's side of it, and serves there was written.
GUEST_FUNCTION_ENTRY_UNKNOWN(advance_planner_pick_spot_near) {
    const u32 p = ctx.a0(), index = ctx.a1(), out = ctx.a2();
    const auto search = [&]() -> u32 {
        Seeker k{};
        if (!seeker_of(ctx, p, index, k)) return 0u;
        const Vec3 at = k.at;
        const float r = far_range(k.member, entry::near_far_default.get());
        GuestFrame frame(ctx, 12);
        const u32 t_at = frame.at(0);
        vec3_copy(t_at, member_position(ctx, k.target));
        const Vec3 t = vec3_at(t_at);
        const Vec3 dir = t - at;
        const float d = length(dir);
        const Vec3 u = unit_or_zero(dir, d);
        float best = entry::near_best_start.get();
        u32 found = 0;
        each_spot(ctx, [&](u32 s) {
            if ((get(s, spot_flags) & SPOT_OFF) != 0) return;
            const Vec3 sp = vec3_at(s + spot_object::position);
            const float dist = length(sp - at);
            if (dist == 0.0f || d == 0.0f || !(dist < best)) return;
            const float e = length(sp - t);
            const Vec3 w = unit_or_zero(sp - t, e);
            if (!(e > entry::near_band_low.get() && e < entry::near_band_high.get())) return;
            const float c = -dot3(w, u);
            if (!(entry::near_cos_scale.get() * c / (d * dist) > entry::near_cos_min.get())) return;
            if (gcall_virtual(ctx, s, SPOT_ACCEPTS, t_at, r) == 0) return;
            wr32(out, get(s, spot_id));
            best = dist;
            found = 1;
        });
        return found;
    };
    ctx.v0() = search();
}
