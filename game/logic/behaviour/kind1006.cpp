// Node kind 1006: gives its owner an attack target and places it around that target. Every
// frame the target is kept, taken over from the owner's own engagement, dropped or picked anew
// from the candidates its controller senses; each change is told to the owner with a target
// order. Around the target the owner walks in front of it, backs off by a random distance, or
// heads for a point picked by the kind of session, each move a kind-1001 child. Which
// state runs which case is the content of three jump tables of the image.
#include <cmath>
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/behaviour/roam_nodes.h"
#include "game/logic/core/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/resources/entries.h"

namespace {
namespace k6 = kind1006;
using UL = kind1006_update_label;
using SL = kind1006_set_state_label;

constexpr i32 GAME_TYPE_SIDES = 3, GAME_TYPE_MEMBERS = 5;

float fraction() { return u32_to_f32(game_rng_draw(entry::rng_main)) * entry::kind1006_draw_scale.get(); }
Vec3 position(CpuContext& ctx, u32 obj) { return vec3_at(member_position(ctx, obj)); }
u16 type_of(u32 obj) { return (u16)(get(obj_second_base(obj), oroot::flags) & oroot::TYPE_MASK); }
u32 carrier_of(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, id, 1u);
}
void set_state(CpuContext& ctx, u32 node, u32 next) { gcall<entry::kind1006_set_state>(ctx, node, next); }
u32 flags(u32 node) { return get(node, k6::target_flags); }
bool flag(u32 node, u32 bit) { return (flags(node) & bit) != 0; }
void set_flags(u32 node, u32 v) { set(node, k6::target_flags, v); }
bool child_ended(u32 child) { return child == 0 || node_has(child, logic_node::FLAG_ENDED); }

// ---- Update ------------------------------------------------------------------------------------

void update(CpuContext& ctx, u32 node, float dt) {
    gcall<entry::kind_b_base_tick>(ctx, node, dt);
    const u32 controller = get(node, kind_b::controller);
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0 || node_has(node, kind_b::FLAG_HOLD | logic_node::FLAG_DONE)) return;
    set(node, k6::run_time, get(node, k6::run_time) + dt);
    set(node, k6::reselect_time, get(node, k6::reselect_time) + dt);
    set(node, k6::replan_time, get(node, k6::replan_time) + dt);
    set(node, k6::countdown, get(node, k6::countdown) - dt);
    if (!obj_alive(owner)) set_state(ctx, node, 6);  // the update goes on
    gcall<entry::kind1006_refresh_target>(ctx, node);
    gcall<entry::kind1006_check_range>(ctx, node);
    if (get(node, k6::target_id) == OBJECT_ID_NONE && get(node, k6::state) != 4) {
        set_state(ctx, node, 4);
        return;
    }
    if (gcall<entry::receiver_has_live_1007_1010>(ctx, controller) != 0) {
        if (get(node, k6::state) != 0) set_state(ctx, node, 0);
        return;
    }
    const u32 state = get(node, k6::state);
    if (state >= k6::STATE_COUNT) {
        set_state(ctx, node, 1);
        return;
    }
    const u32 id = get(node, k6::target_id);
    switch (const UL at = GUEST_LABEL_AT(kind1006_update, entry::kind1006_update_table, state)) {
    case UL::at_08988544:  // by the target: close in, or plan again
        if (roam_find_target(ctx, id) == 0) break;
        if (flag(node, k6::TARGET_CLOSE)) set_state(ctx, node, 2);
        else if (flag(node, k6::TARGET_REPLAN)) set_state(ctx, node, 1);
        break;
    case UL::at_089885F8: {  // backing off: for its time, and while the target stays close
        const float t = get(node, k6::backoff_time) + dt;
        set(node, k6::backoff_time, t);
        if (t >= get(node, k6::backoff_duration)) set_state(ctx, node, 3);
        else if (!flag(node, k6::TARGET_CLOSE)) set_state(ctx, node, 1);
        break;
    }
    case UL::at_08988634:  // moving: the order ended, is missing or took too long
        if (get(node, kind_b::elapsed) > entry::kind1006_move_time.get() || child_ended(roam_move_child(ctx, node)))
            set_state(ctx, node, 1);
        break;
    case UL::at_089886A0:  // without a target: one came, or the move ended
        if (id != OBJECT_ID_NONE) set_state(ctx, node, 1);
        else if (child_ended(roam_move_child(ctx, node))) set_state(ctx, node, 4);
        break;
    case UL::at_089886EC: {  // carried: for as long as the carrier is active
        const u32 carrier = carrier_of(ctx, obj_id(owner));
        if (carrier != 0 && gcall<entry::part64_active>(ctx, carrier) != 0) break;
        set_state(ctx, node, 1);
        break;
    }
    case UL::at_089884CC: set_state(ctx, node, 4); break;
    case UL::at_089885D8: set_state(ctx, node, 1); break;
    case UL::at_089884D8: break;
    case UL::at_089883EC: label_fatal(ctx, at);  // the update's own entry is no case
    }
}

// ---- Range check, approach and back-off --------------------------------------------------------

void check_range(CpuContext& ctx, u32 node) {
    set_flags(node, flags(node) & ~(k6::TARGET_REPLAN | k6::TARGET_CLOSE));
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) return;
    const u32 target = roam_find_target(ctx, get(node, k6::target_id));
    if (target == 0 || obj_dead(target)) return;
    const Vec3 p = position(ctx, owner), t = position(ctx, target);
    const Vec3 d{p.x - t.x, 0.0f, p.z - t.z};
    const float dd = dot3(d, d);
    set(node, k6::target_dist_sq, dd);
    if (entry::kind1006_close_sq.get() > dd) {
        set_flags(node, flags(node) | k6::TARGET_CLOSE);
    } else if (get(node, k6::replan_time) >= entry::kind1006_replan_interval.get()) {
        set(node, k6::replan_time, 0.0f);
        set_flags(node, flags(node) | k6::TARGET_REPLAN);
    }
}

// The point in front of the target, on the line from it to the owner; the order's answer.
u32 approach(CpuContext& ctx, u32 node) {
    const u32 target = roam_find_target(ctx, get(node, k6::target_id));
    const u32 owner = target_node_owner(ctx, node);
    if (target == 0 || owner == 0) return 0;
    const Vec3 p = position(ctx, owner), t = position(ctx, target);
    const Vec3 d = p - t;
    const float h = std::sqrt(d.x * d.x + d.z * d.z);
    if (h == 0.0f) return 0;  // straight above or below: no way in
    const float k = entry::kind1006_approach_distance.get() / h;
    const Vec3 o{d.x * k, 0.0f, d.z * k};
    const Vec3 f = vec3_at(gcall_virtual(ctx, obj_first_base(target), k6::FACING));
    Vec3 goal = t + o;
    if (std::sqrt(dot3(f, f)) > 0.0f &&
        dot3(vec3_unit_or_zero(d, UnitScale::divide), vec3_unit_or_zero(f, UnitScale::divide)) < 0.0f)
        goal = t - o;
    return roam_order_to(ctx, node, goal, 1, entry::kind1006_approach_param.get());
}

void back_off(CpuContext& ctx, u32 node) {
    set(node, k6::backoff_time, 0.0f);
    const float base = gcall_f<entry::variant_tunable_h>(ctx);
    const float spread = entry::kind1006_backoff_spread.get();
    set(node, k6::backoff_duration, base + base * spread * (2.0f * fraction() - 1.0f));
    const u32 target = roam_find_target(ctx, get(node, k6::target_id));
    if (target == 0) return;
    const u32 owner = target_node_owner(ctx, node);
    const Vec3 p = position(ctx, owner);
    // Each component divided by the length; a zero difference stays zero.
    const Vec3 u = vec3_unit_or_zero(p - position(ctx, target), UnitScale::divide);
    const float m = fraction() * entry::kind1006_sidestep_scale.get();
    Vec3 v = u;
    if (entry::kind1006_sidestep_threshold.get() > m) {
        Vec3 w{-u.z, 0.0f, u.x};
        if (entry::kind1006_side_threshold.get() > m) w = Vec3{-w.x, w.y, -w.z};
        v = u + w;
    }
    const float lo = entry::kind1006_backoff_min.get();
    const float g = fraction() * (entry::kind1006_backoff_max.get() - lo) + lo;
    // The height keeps the direction's own y, unscaled.
    const Vec3 goal{p.x + v.x * g, p.y + v.y, p.z + v.z * g};
    // A refused order moves to state 2. When state 2 is the one being entered here, entering it
    // again would only be refused again, without end: the node stays in it without an order.
    if (roam_order_to(ctx, node, goal, 1, entry::kind1006_order_param.get()) == 0 && get(node, k6::state) != 2)
        set_state(ctx, node, 2);
}

void go_to_destination(CpuContext& ctx, u32 node, u32 owner) {
    GuestFrame frame(ctx, 12);
    vec3_copy(frame.base(), member_position(ctx, owner));
    if (gcall<entry::kind1006_choose_destination>(ctx, node, frame.base()) != 0)
        roam_order_to(ctx, node, vec3_at(frame.base()), 0, entry::kind1006_order_param.get());
}

void change_state(CpuContext& ctx, u32 node, u32 next) {
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) return;
    const u32 old = get(node, k6::state);
    if (old < k6::STATE_COUNT) {
        switch (const SL at = GUEST_LABEL_AT(kind1006_set_state, entry::kind1006_exit_table, old)) {
        case SL::at_08989078: roam_end_order(ctx, node); break;
        case SL::at_08989094:
        case SL::at_08989098: break;
        // the entry cases and the routine's own entry stand in no exit slot
        case SL::at_08988FFC:
        case SL::at_089890C0:
        case SL::at_089890F8:
        case SL::at_089894A4:
        case SL::at_0898951C:
        case SL::at_0898952C:
        case SL::at_089890CC: label_fatal(ctx, at);
        }
    }
    set(node, k6::state, next);
    set(node, kind_b::elapsed, 0.0f);
    if (next >= k6::STATE_COUNT) return;
    switch (const SL at = GUEST_LABEL_AT(kind1006_set_state, entry::kind1006_entry_table, next)) {
    case SL::at_089890C0:
        set(node, k6::replan_time, 0.0f);
        gcall<entry::kind1006_approach>(ctx, node);
        break;
    case SL::at_089890F8: back_off(ctx, node); break;
    case SL::at_089894A4: go_to_destination(ctx, node, owner); break;
    case SL::at_0898951C: set(node, k6::countdown, entry::kind1006_countdown_start.get()); break;
    case SL::at_0898952C: node_flags_set(node, logic_node::FLAG_DONE); break;
    case SL::at_089890CC: break;
    case SL::at_08988FFC:
    case SL::at_08989078:
    case SL::at_08989094:
    case SL::at_08989098: label_fatal(ctx, at);
    }
}

// ---- Target refresh and selection --------------------------------------------------------------

void post_target(CpuContext& ctx, u32 node) {
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) return;
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), Vec3{0.0f, 0.0f, 0.0f});
    gcall<entry::node_send_state_msg>(ctx, node, owner, frame.base(), get(node, k6::target_id), 1u, 1u);
}

bool busy(CpuContext& ctx, u32 node, u32 id) { return gcall<entry::kind1006_candidate_busy>(ctx, node, id) == 1; }

// A target the owner's zones no longer hold is let go; an owner without a zone keeps it.
bool outside_zones(CpuContext& ctx, u32 owner, u32 target) {
    if (get(owner, roamer::zone_id) == OBJECT_ID_NONE) return false;
    const u32 receiver = get(owner, member::receiver);
    if (receiver == 0) return false;
    const u32 sensing = get(receiver, logic_receiver::sensor_set);
    if (sensing == 0) return false;
    return gcall<entry::owner_area_a_contains>(ctx, sensing, owner, target) == 0 &&
           gcall<entry::owner_area_b_contains>(ctx, sensing, owner, target) == 0;
}

bool keeps_target(CpuContext& ctx, u32 node, u32 owner, u32 id) {
    const u32 t = roam_find_target(ctx, id);
    if (t == 0 || !obj_active(ctx, t) || obj_dead(t) || (get(t, roamer::flags) & k6::TARGET_DROPPED) != 0 ||
        busy(ctx, node, id))
        return false;
    return !outside_zones(ctx, owner, t);
}

u32 refresh_target(CpuContext& ctx, u32 node) {
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) return 0;
    const u32 carrier = carrier_of(ctx, obj_id(owner));
    if (carrier == 0) return 0;
    u8 changed = 0;
    if (gcall<entry::entity_mutual_target>(ctx, carrier) != 0) {
        // The owner is already fighting someone: that one becomes the target.
        // The engagement is asked first; the target id is read after it.
        const u32 engaged = gcall_virtual(ctx, carrier, k6::ENGAGEMENT);
        if (engaged != get(node, k6::target_id)) {
            if (const u32 t = roam_find_target(ctx, gcall_virtual(ctx, carrier, k6::ENGAGEMENT))) {
                set(node, k6::target_id, gcall_virtual(ctx, carrier, k6::ENGAGEMENT));
                set(node, k6::range_a, entry::kind1006_adopt_range_a.get());
                set(node, k6::range_b, entry::kind1006_adopt_range_b.get());
                u32 f = flags(node) & ~(k6::TARGET_POST | k6::TARGET_VEHICLE);
                if (type_of(t) == roam_sensing::TYPE_POST) f |= k6::TARGET_POST;
                set_flags(node, f);
                changed = 1;
            }
        }
    } else {
        const u32 id = get(node, k6::target_id);
        if (id != OBJECT_ID_NONE && !keeps_target(ctx, node, owner, id)) {
            set(node, k6::target_id, OBJECT_ID_NONE);
            changed = 1;
        }
        if (get(node, k6::target_id) == OBJECT_ID_NONE ||
            get(node, k6::reselect_time) >= entry::kind1006_reselect_interval.get()) {
            GuestFrame frame(ctx, 4);
            wr8(frame.base(), changed);
            gcall<entry::kind1006_select_target>(ctx, node, frame.base());
            changed = rd8(frame.base());
            set(node, k6::reselect_time, 0.0f);
        }
    }
    if (changed == 1) {
        gcall_virtual(ctx, node, k6::TARGET_CHANGED, get(node, k6::target_id));
        gcall<entry::kind1006_post_target>(ctx, node);
    }
    return changed;
}

u32 candidate_busy(CpuContext& ctx, u32 node, u32 id) {
    const u32 carrier = carrier_of(ctx, id);
    const u32 controller = get(node, kind_b::controller);
    if (carrier == 0 || controller == 0) return 0;
    // Engaged with this node's own owner: it is free for us.
    const u32 engaged = gcall_virtual(ctx, carrier, k6::ENGAGEMENT);
    if (engaged == get(controller, msg_receiver::owner_id)) return 0;
    return gcall<entry::entity_mutual_target>(ctx, carrier) != 0 ? 1u : 0u;
}

void take(CpuContext& ctx, u32 node, u32 record, bool post) {
    if (post) gcall<entry::kind1006_take_post_target>(ctx, node, record);
    else gcall<entry::kind1006_take_target>(ctx, node, record);
}

void select_target(CpuContext& ctx, u32 node, u32 changed) {
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) return;
    const i32 game_type = entry::session_game_type.get();
    auto found = [&](u32 record, bool post) {
        if (record == 0) return false;
        take(ctx, node, record, post);
        wr8(changed, 1);
        return true;
    };
    auto in_list = [&](u32 no_posts, u32 posts_only) {
        return gcall<entry::kind1006_nearest_in_list>(ctx, node, 1u, no_posts, posts_only);
    };
    const u32 first = obj_first_base(owner);
    if (game_type == GAME_TYPE_MEMBERS && get(obj_second_base(owner), game_obj::definition) == k6::SPECIAL_DEFINITION &&
        get(first, game_obj::life) > entry::kind1006_special_life.get() * get(first, k6::life_scale)) {
        // These owners go only after what the in-list and unit finders give.
        if (const u32 r = in_list(0, 0)) {
            found(r, get(r, percept::kind) == roam_sensing::TYPE_POST);
            return;
        }
        found(gcall<entry::kind1006_nearest_unit>(ctx, node, 1u), false);
        return;
    }
    if (found(in_list(0, 1), true)) return;
    if (game_type == GAME_TYPE_SIDES) {
        if (found(in_list(1, 0), false) || found(gcall<entry::kind1006_nearest_post>(ctx, node, 1u), true)) return;
    } else {
        if (found(gcall<entry::kind1006_nearest_post>(ctx, node, 1u), true) || found(in_list(1, 0), false)) return;
    }
    if (found(gcall<entry::kind1006_nearest_unit>(ctx, node, 1u), false)) return;
    if (found(gcall<entry::kind1006_nearest_high_id>(ctx, node, 1u), true)) return;
    found(gcall<entry::kind1006_nearest_low_id>(ctx, node, 1u), false);
}

// ---- Candidate finders -------------------------------------------------------------------------

// The nearest candidate strictly inside `limit` (squared); of equal distances the first met.
class Nearest {
public:
    Nearest(CpuContext& ctx, u32 owner, float limit) : p_(position(ctx, owner)), best_(limit) {}
    void offer(u32 record) {
        const Vec3 d = vec3_at(record + percept::where) - p_;
        if (const float dd = dot3(d, d); dd < best_) {
            best_ = dd;
            chosen_ = record;
        }
    }
    u32 chosen() const { return chosen_; }

private:
    Vec3 p_;
    float best_;
    u32 chosen_ = 0;
};

// The controller's sensor set, 0 when the node has no owner or senses nothing.
u32 sensing_of(CpuContext& ctx, u32 node) {
    if (target_node_owner(ctx, node) == 0) return 0;
    return get(get(node, kind_b::controller), logic_receiver::sensor_set);
}

// The nearest percept of one sensor's table that `skip` (given its type) lets through. The walk
// holds the table against purges and passes over the entries marked deleted.
template <typename Skip>
u32 nearest_in_table(CpuContext& ctx, u32 node, u32 sensor, u32 table_at, bool check_busy, float limit, Skip&& skip) {
    if (sensor == 0) return 0;
    Nearest nearest(ctx, target_node_owner(ctx, node), limit);
    IdTableWalk walk(ctx, sensor + table_at, entry::percept_table_iter_next);
    while (const u32 r = walk.next()) {
        if (skip(get(r, percept::kind))) continue;
        if (check_busy && busy(ctx, node, get(r, percept::source_id))) continue;
        nearest.offer(r);
    }
    return nearest.chosen();
}

// The stimulus sensor's percepts by the object each names in table P.
u32 nearest_by_object(CpuContext& ctx, u32 node, bool check_busy, bool want_high, float limit) {
    const u32 sensing = sensing_of(ctx, node);
    if (sensing == 0) return 0;
    const u32 stimulus = get(sensing, sensor_set::stimulus);
    if (stimulus == 0) return 0;
    const u32 owner = target_node_owner(ctx, node);
    Nearest nearest(ctx, owner, limit);
    LoopBound bound("kind 1006 stimulus walk", DLIST_WALK_LIMIT);
    for (u32 n = get(stimulus + stimulus_sensor::percepts, dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        const u32 r = get(n, dlist_node::value);
        const u32 obj = roam_find_target(ctx, get(r, percept::source_id));
        if (obj == 0 || get(obj, roamer::team) == get(owner, roamer::team)) continue;
        if ((gcall<entry::id_in_high_range>(ctx, obj) != 0) != want_high) continue;
        if (check_busy && busy(ctx, node, get(r, percept::source_id))) continue;
        nearest.offer(r);
    }
    return nearest.chosen();
}
}  // namespace

// a0 node, a1 controller.
GUEST_FUNCTION(kind1006_ctor, 0x089881F0) {
    const u32 node = ctx.a0();
    gcall<entry::kind_b_base_ctor>(ctx, node, ctx.a1(), (u32)k6::KIND);
    set(node, logic_node::vtable, u32{entry::kind1006_vtable});
    set(node, k6::state, 0u);
    set(node, k6::destination_id, OBJECT_ID_NONE);
    set(node, k6::target_id, OBJECT_ID_NONE);
    vec3_copy(node + k6::spare_vector, entry::vec3_zero);
    set(node, k6::spare_word, 0u);
    set(node, k6::range_a, entry::kind1006_range_a_start.get());
    set(node, k6::range_b, entry::kind1006_range_b_start.get());
    set(node, k6::replan_time, 0.0f);
    set(node, k6::target_dist_sq, 0.0f);
    set(node, k6::reselect_time, 0.0f);
    set(node, k6::countdown, 0.0f);
    set(node, k6::backoff_duration, gcall_f<entry::variant_tunable_h>(ctx));
    set(node, k6::backoff_time, 0.0f);
    set(node, k6::target_flags, 0u);
}

// a0 node; v0 = 1.
GUEST_FUNCTION(kind1006_post_target, 0x08988294) {
    post_target(ctx, ctx.a0());
    ctx.v0() = 1;
}

GUEST_FUNCTION(kind1006_dtor, 0x08988310) { kind_b_teardown(ctx, ctx.a0()); }

// a0 node, f12 seconds.
GUEST_REGION(kind1006_update, 0x089883EC, 0x08988544, 0x089885F8, 0x08988634, 0x089886A0, 0x089886EC, 0x089884CC, 0x089885D8, 0x089884D8) {
    switch (const UL at = GUEST_LABEL(kind1006_update)) {
    case UL::at_089883EC: update(ctx, ctx.a0(), ctx.getf(12)); break;
    case UL::at_089884D8: break;  // the case that keeps the state: only the return is left
    // The other cases hold the node, its owner and dt in registers nothing describes.
    case UL::at_08988544:
    case UL::at_089885F8:
    case UL::at_08988634:
    case UL::at_089886A0:
    case UL::at_089886EC:
    case UL::at_089884CC:
    case UL::at_089885D8: label_fatal(ctx, at);
    }
}

// a0 node; v0 = the order's answer, 0 when none went out.
GUEST_FUNCTION(kind1006_approach, 0x089887A4) { ctx.v0() = approach(ctx, ctx.a0()); }

GUEST_FUNCTION(kind1006_check_range, 0x08988B28) { check_range(ctx, ctx.a0()); }

// a0 node, a1 object id; v0 = 1 when another entity holds that object engaged.
GUEST_FUNCTION(kind1006_candidate_busy, 0x08988C9C) { ctx.v0() = candidate_busy(ctx, ctx.a0(), ctx.a1()); }

// a0 node; v0 = 1 when the target changed.
GUEST_FUNCTION(kind1006_refresh_target, 0x08988D38) { ctx.v0() = refresh_target(ctx, ctx.a0()); }

// a0 node, a1 new state.
GUEST_REGION(kind1006_set_state, 0x08988FFC, 0x08989078, 0x08989094, 0x08989098, 0x089890C0, 0x089890F8, 0x089894A4, 0x0898951C, 0x0898952C, 0x089890CC) {
    switch (const SL at = GUEST_LABEL(kind1006_set_state)) {
    case SL::at_08988FFC: change_state(ctx, ctx.a0(), ctx.a1()); break;
    case SL::at_089890CC: break;  // the entry case without an action: only the return is left
    // The exit and other entry cases hold the node, the owner and the states in undescribed
    // registers.
    case SL::at_08989078:
    case SL::at_08989094:
    case SL::at_08989098:
    case SL::at_089890C0:
    case SL::at_089890F8:
    case SL::at_089894A4:
    case SL::at_0898951C:
    case SL::at_0898952C: label_fatal(ctx, at);
    }
}

// a0 node, a1 address of a byte set to 1 when a target was taken.
GUEST_FUNCTION(kind1006_select_target, 0x0898956C) { select_target(ctx, ctx.a0(), ctx.a1()); }

// a0 node, a1 candidate record.
GUEST_FUNCTION(kind1006_take_post_target, 0x08989750) {
    const u32 node = ctx.a0(), record = ctx.a1();
    set(node, k6::range_b, entry::kind1006_post_range_b.get());
    set(node, k6::range_a, entry::kind1006_post_range_a.get());
    set(node, k6::target_id, get(record, percept::source_id));
    set_flags(node, (flags(node) & ~(k6::TARGET_POST | k6::TARGET_VEHICLE)) | k6::TARGET_POST);
}

// a0 node, a1 candidate record.
GUEST_FUNCTION(kind1006_take_target, 0x08989784) {
    const u32 node = ctx.a0(), record = ctx.a1();
    set_flags(node, flags(node) & ~k6::TARGET_POST);
    const u32 id = get(record, percept::source_id);
    set(node, k6::target_id, id);
    const bool vehicle = roam_vehicle_type(get(record, percept::kind));
    set_flags(node, vehicle ? flags(node) | k6::TARGET_VEHICLE : flags(node) & ~k6::TARGET_VEHICLE);
    if (vehicle) {
        gcall<entry::kind1006_vehicle_ranges>(ctx, node, id);
        return;
    }
    set(node, k6::range_b, entry::kind1006_target_range_b.get());
    set(node, k6::range_a, entry::kind1006_target_range_a.get());
}

// The finders: a0 node, a1 busy check (byte), for the in-list one a2 no posts and a3 posts only
// (bytes); v0 = the nearest candidate record inside the finder's limit, or 0.
GUEST_FUNCTION(kind1006_nearest_post, 0x08989820) {
    const u32 node = ctx.a0(), sensing = sensing_of(ctx, node);
    const u32 view = sensing != 0 ? get(sensing, sensor_set::view) : 0u;
    ctx.v0() = nearest_in_table(ctx, node, view, view_sensor::table, (u8)ctx.a1() != 0, entry::kind1006_post_limit.get(),
                                [](u32 type) { return type != roam_sensing::TYPE_POST; });
}

GUEST_FUNCTION(kind1006_nearest_in_list, 0x08989ACC) {
    const u32 node = ctx.a0(), sensing = sensing_of(ctx, node);
    const u32 notify = sensing != 0 ? get(sensing, sensor_set::notify) : 0u;
    const bool no_posts = (u8)ctx.a2() != 0, posts_only = (u8)ctx.a3() != 0;
    ctx.v0() = nearest_in_table(ctx, node, notify, notify_sensor::table, (u8)ctx.a1() != 0, entry::kind1006_list_limit.get(),
                                [&](u32 type) {
                                    if (type == roam_sensing::TYPE_FIGHTER) return true;
                                    if (no_posts && type == roam_sensing::TYPE_POST) return true;
                                    return posts_only && type != roam_sensing::TYPE_POST;
                                });
}

GUEST_FUNCTION(kind1006_nearest_high_id, 0x08989CC4) {
    ctx.v0() = nearest_by_object(ctx, ctx.a0(), (u8)ctx.a1() != 0, true, entry::kind1006_high_id_limit.get());
}

GUEST_FUNCTION(kind1006_nearest_unit, 0x08989E84) {
    const u32 node = ctx.a0(), sensing = sensing_of(ctx, node);
    const u32 view = sensing != 0 ? get(sensing, sensor_set::view) : 0u;
    ctx.v0() = nearest_in_table(ctx, node, view, view_sensor::table, (u8)ctx.a1() != 0, entry::kind1006_unit_limit.get(),
                                [](u32 type) { return type == roam_sensing::TYPE_POST || type == roam_sensing::TYPE_FIGHTER; });
}

GUEST_FUNCTION(kind1006_nearest_low_id, 0x0898A048) {
    ctx.v0() = nearest_by_object(ctx, ctx.a0(), (u8)ctx.a1() != 0, false, entry::kind1006_low_id_limit.get());
}

// a0 node, a1 address of a point (in: the owner's position, out: the destination); v0 = 1 (or
// the route query's answer) when a destination was written, 0 when none.
GUEST_FUNCTION(kind1006_choose_destination, 0x0898A390) {
    const u32 node = ctx.a0(), position = ctx.a1();
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) {
        ctx.v0() = 0;
        return;
    }
    switch (entry::session_game_type.get()) {
    case GAME_TYPE_SIDES:
        ctx.v0() = roam_pick_graph_node(ctx, owner, position, k6::PICK_DRAWS, entry::kind1006_clearance_sq.get());
        break;
    case GAME_TYPE_MEMBERS: ctx.v0() = roam_pick_member(ctx, owner, position, true); break;
    default: ctx.v0() = roam_pick_objective(ctx, node, owner, position);
    }
}

// The two squared ranges around the vehicle `id`, grown with the diagonal of its box; a vehicle
// that cannot be measured gets the fixed pair.
GUEST_FUNCTION(kind1006_vehicle_ranges, 0x0898A20C) {
    const u32 node = ctx.a0(), id = ctx.a1();
    float diagonal = 0.0f;
    if (!vehicle_box_diagonal(id, diagonal)) {
        set(node, k6::range_a, entry::kind1006_range_a_default.get());
        set(node, k6::range_b, entry::kind1006_range_b_default.get());
        return;
    }
    const float h = entry::kind1006_size_scale.get() * diagonal;
    const float a = h + entry::kind1006_range_a_offset.get(), b = h + entry::kind1006_range_b_offset.get();
    set(node, k6::range_a, a * a);
    set(node, k6::range_b, b * b);
}

// The source file's colour constants.
GUEST_STATIC_INIT(kind1006_statics, -, 0x0898B33C, -) {
    if (construct) store_scaled_colours(entry::kind1006_colours, entry::kind1006_colour_scale);
}
