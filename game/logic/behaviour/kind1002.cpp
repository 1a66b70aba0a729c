// Node kind 1002: the combat behaviour of a soldier. On the target base's record it keeps one
// target (or a fixed aim direction), drops it once it dies, picks a new one through the brain's
// target tracker, turns the owner's aim onto it (leading a moving target), fires through the
// shot record, switches between the two primary weapons by distance and decides when one of the
// owner's special items is worth using.
#include "game/animation/controllers/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/behaviour/attack_nodes.h"
#include "game/logic/core/sensors.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/resources/entries.h"
#include "game/session/messages/entries.h"
#include "game/entities/companion/entries.h"
#include "game/sides/entries.h"
#include "game/weapons/entries.h"

namespace {
using namespace kind_b_target;
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 SESSION_TIER_2 = 2;

// What this class reads of a soldier beyond the target base's view.
namespace soldier {
constexpr Field<u32, 192> flags;
constexpr u32 FLAG_HAS_TARGET = 0x2u;
constexpr u32 FLAG_SQUAD_MODE = 0x80u;      // changes how items are re-armed and weapons kept
constexpr Field<u32, 256> class_hash;       // on a target
constexpr Field<u32, 288> target_flags;     // on a target
constexpr u32 TARGET_FLAG_12 = 1u << 12;
constexpr Field<u32, 296> weapon_target;    // on the member: the target of a self-aimed weapon
constexpr Field<u32, 384> leader_flags;     // on a leader's controller record
constexpr u32 LEADER_AIMING = 0x30u;        // bits 4 and 5
constexpr Field<float, 84> second_health;   // on the body base
constexpr Field<float, 44> max_life;        // on the body base
constexpr Field<u16, 8> type_id;            // on the replicated base
constexpr Field<u32, 60> member_id;         // on a player of table E: its member's id
constexpr Field<u32, 132> player_side;      // on a player of table E
constexpr VOff AIM_POINT = 0x3C_vb;         // (out, 0, 0, base vector, five floats)
constexpr VOff FILL_POINT = 0x78_vb;        // the same arguments
constexpr VOff EYE_POINT = 0x9C_vb;         // (out)
constexpr VOff TARGET_SET = 0xC0_vb;        // (object id), 999 clears
constexpr VOff CURRENT_TARGET = 0x15C_vb;   // on a controller record: () -> object id
constexpr VOff VELOCITY = 0x170_vb;         // (out)
constexpr VOff WEAPON_OBJECT = 0x12C_vb;    // on a controller record: () -> object or 0
constexpr VOff PRESENT = 0x38_vb;           // on the replicated base: () -> non-zero
}  // namespace soldier
namespace order_record {
constexpr Field<i32, 104> kind;
constexpr i32 HOLD_TARGET = 1015, LEADER = 1017, SELF_AIMED = 1026;
}  // namespace order_record
constexpr VOff NODE_SET_STATE = 0x30_vb;    // on this node: (object id)
constexpr u32 GAME_TYPE_TEAM_FIRST = 1, GAME_TYPE_TEAM_LAST = 3;
constexpr u32 SELF_AIMED_HASH = 0xDA819B6Eu;
constexpr u32 LEADER_HASH = 0xBBC327C0u;
constexpr u16 TYPE_SOLDIER = 0x801D, TYPE_VEHICLE = 0x801E, TYPE_TURRET = 0x8014;
constexpr u32 NAMED_CLASS = 0xB391260Cu;
constexpr u32 HASH_NAMED = 0x5D491457u, HASH_SOLDIER = 0x4D3CE7E8u, HASH_VEHICLE = 0xF2BE5C6Eu, HASH_TURRET = 0xF6C03BB4u;

float draw() { return u32_to_f32(game_rng_draw(entry::rng_main)); }
float uniform(float a, float b) { return a + draw() * entry::kind1002_draw_scale.get() * (b - a); }
bool session_tier2(CpuContext& ctx) { return gcall<entry::session_value_select>(ctx) == SESSION_TIER_2; }

u32 body(u32 obj) { return obj_first_base(obj); }
u32 controller_of(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, id, SKIP_REMOVED);
}
u32 listed_target(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, SKIP_REMOVED);
}
u32 member_of(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, SKIP_REMOVED);
}
bool usable(CpuContext& ctx, u32 obj) { return obj != 0 && obj_alive(obj) && obj_active(ctx, obj); }
float dist2v(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return dot3(d, d);
}
Vec3 point_of(CpuContext& ctx, u32 obj, VOff slot) {
    GuestFrame frame(ctx, 16);
    gcall_virtual(ctx, obj, slot, frame.at(0), 0u, 0u, u32{entry::vec3_zero}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return vec3_at(frame.at(0));
}
Vec3 filled(CpuContext& ctx, u32 obj, VOff slot) {
    GuestFrame frame(ctx, 16);
    gcall_virtual(ctx, obj, slot, frame.at(0), 0u);
    return vec3_at(frame.at(0));
}
i32 order_kind(CpuContext& ctx, u32 entity) {
    const u32 order = gcall<entry::resolve_id300>(ctx, entity);
    return order != 0 ? get(order, order_record::kind) : -1;
}
void flag(u32 entity, u32 bits, bool on) {
    const u32 w = get(entity, soldier::flags);
    set(entity, soldier::flags, on ? (w | bits) : (w & ~bits));
}
bool squad_mode(u32 entity) { return (get(entity, soldier::flags) & soldier::FLAG_SQUAD_MODE) != 0; }
// The other primary weapon of a rack selected; the inventory keeps the index the rack reports.
void switch_primary(CpuContext& ctx, u32 rack, u32 controller, u32 inventory) {
    const u32 index = gcall<entry::carried_kind_params_other_primary_index>(ctx, inventory);
    set(inventory, loadout::primary, (u8)gcall<entry::carried_items_set_primary>(ctx, rack, controller, index));
}
// The records an act needs: the controller's rack and selected weapon, the owner's inventory and
// its selected item.
struct Armed {
    u32 rack = 0, weapon = 0, inventory = 0, item = 0;
};
bool armed(u32 controller, u32 owner, Armed& a) {
    if (controller == 0 || owner == 0) return false;
    a.rack = get(controller, carrier_obj::items);
    a.weapon = carried_items::current_primary(a.rack);
    a.inventory = get(owner, attacker::loadout);
    a.item = loadout::current_primary(a.inventory);
    return a.rack != 0 && a.weapon != 0 && a.inventory != 0 && a.item != 0;
}
bool self_aimed(u32 weapon) { return (get(weapon, carried_item::flags) & carried_item::FLAG_SELF_AIMED) != 0; }
void rearm(u32 node) { set(node, timer_b, uniform(entry::kind1002_rearm_low.get(), entry::kind1002_rearm_high.get())); }

// Score of the tracker's percepts near `at`, skipping those of `skip`: `weight` each one within
// `near_sq`, from `start`; true as soon as the score passes `limit` while `allowed` holds.
bool tracked_crowd(CpuContext& ctx, u32 node, Vec3 at, u32 skip, float start, float near_sq, float weight, float limit, bool allowed) {
    const u32 brain = get(node, kind_b::controller);
    const u32 tracker = brain != 0 ? get(brain, node_brain::tracker) : 0u;
    const u32 view = tracker != 0 ? get(tracker, target_tracker::view) : 0u;
    if (view == 0) return false;
    IdTableWalk walk(ctx, view + view_sensor::table, entry::percept_table_iter_next);
    float score = start;
    for (u32 p = walk.next(); p != 0; p = walk.next()) {
        if (get(p, percept::source_id) == skip) continue;
        if (dist2v(at, vec3_at(p + percept::where)) < near_sq) score += weight;
        if (score > limit && allowed) return true;
    }
    return false;
}
}  // namespace

// a0 node, a1 brain, a2 kind.
GUEST_FUNCTION(kind1002_ctor, 0x08992F64) {
    target_node_construct(ctx, ctx.a0(), ctx.a1(), ctx.a2(), entry::kind1002_act_delay_tier2.get(), entry::kind1002_act_delay.get());
}

// a0 node: a target that died, left or was never listed is dropped.
GUEST_FUNCTION(kind1002_validate_target, 0x08993708) {
    const u32 node = ctx.a0();
    const auto release_hold = [&] {
        if (get(node, order_b) != 0 && get(node, has_point) == 0) set(node, order_b, u8{0});
    };
    const u32 id = get(node, target_id);
    if (id == NO_ID) return release_hold();
    if (usable(ctx, target_node_find_target(ctx, id))) return;
    set(node, target_id, NO_ID);
    release_hold();
}

// a0 node: turns the owner toward the target (or the ordered direction); +36 and +37 tell how
// well it is aligned.
GUEST_FUNCTION(kind1002_aim, 0x089939A8) {
    const u32 node = ctx.a0();
    set(node, aim_a, u8{0});
    set(node, aim_b, u8{0});
    float a = entry::kind1002_aim_default.get();
    const u32 o = target_node_owner(ctx, node);
    if (o == 0) return;
    const u32 id = get(node, target_id);
    Vec3 dir{};
    bool turn = true;
    if (id == NO_ID) {
        if (get(node, has_point) != 0) dir = vec3_at(node + point);
        else turn = false;
    } else {
        const u32 t = target_node_find_target(ctx, id);
        if (!usable(ctx, t)) {
            set(node, target_id, NO_ID);
            return;
        }
        const Vec3 p0 = obj_position(ctx, o);
        point_of(ctx, o, soldier::AIM_POINT);
        const Vec3 r = filled(ctx, o, attacker::ORIGIN_POINT);
        const Vec3 tp = point_of(ctx, t, soldier::AIM_POINT);
        if (dist2v(p0, tp) < entry::kind1002_near_sq.get()) {
            dir = tp - p0;
        } else {
            dir = tp - r;
            const u32 controller = controller_of(ctx, obj_id(o));
            const u32 rec = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, obj_id(t), SKIP_REMOVED);
            const u32 shooter = controller != 0 && rec != 0 ? gcall_virtual(ctx, controller, soldier::WEAPON_OBJECT) : 0u;
            if (shooter != 0) {
                GuestFrame frame(ctx, 64);
                const u32 out = frame.at(0), rp = frame.at(16), tpp = frame.at(32), v = frame.at(48);
                gcall_virtual(ctx, rec, soldier::VELOCITY, v);
                const float s = gcall_f<entry::param92_scaled>(ctx, shooter);
                vec3_put(rp, r);
                vec3_put(tpp, tp);
                gcall<entry::extrapolated_point_eval>(ctx, out, rp, tpp, v, s, entry::kind1002_lead_scale.get());
                dir = vec3_at(out) - r;
            }
        }
    }
    if (turn) {
        GuestFrame frame(ctx, 16);
        vec3_put(frame.at(0), dir);
        a = gcall_f<entry::soldier_companion_turn_towards>(ctx, o, frame.at(0), entry::kind1002_turn_rate.get());
    }
    if (a > entry::kind1002_fire_cos.get()) {
        set(node, aim_b, u8{1});
        set(node, aim_a, u8{1});
    } else if (a > entry::kind1002_on_target_cos.get()) {
        set(node, aim_b, u8{1});
    }
}

// a0 node: the owner's target word and its has-target bit follow the node's target.
GUEST_FUNCTION(kind1002_sync_owner_target, 0x08993EC8) {
    const u32 node = ctx.a0();
    const u32 o = target_node_owner(ctx, node);
    if (o == 0) return;
    const u32 id = get(node, target_id);
    flag(o, soldier::FLAG_HAS_TARGET, id != NO_ID);
    const u32 game_type = (u32)entry::session_game_type.get();
    if (game_type >= GAME_TYPE_TEAM_FIRST && game_type <= GAME_TYPE_TEAM_LAST && !squad_mode(o) && id != NO_ID &&
        gcall<entry::team_mode_object_scan>(ctx, o) != 0) {
        const u32 t = listed_target(ctx, id);
        if (usable(ctx, t)) {
            // The target's position, then the owner's.
            const Vec3 target_at = obj_position(ctx, t);
            const Vec3 owner_at = obj_position(ctx, o);
            if (dist2v(target_at, owner_at) > entry::kind1002_flag_range_sq.get()) flag(o, soldier::FLAG_HAS_TARGET, false);
        }
    }
    gcall_virtual(ctx, o, soldier::TARGET_SET, id);
    const u32 controller = controller_of(ctx, obj_id(o));
    if (controller == 0) return;
    const u32 weapon = carried_items::current_primary(get(controller, carrier_obj::items));
    if (gcall_virtual(ctx, controller, soldier::CURRENT_TARGET) != id && weapon != 0 &&
        get(weapon, carried_item::type_hash) == SELF_AIMED_HASH)
        gcall_virtual(ctx, node, NODE_SET_STATE, id);
}

// a0 node: the tracker's choice becomes the target; without one the next act waits a while.
GUEST_FUNCTION(kind1002_acquire_target, 0x0899414C) {
    const u32 node = ctx.a0();
    const u32 brain = get(node, kind_b::controller);
    const u32 o = target_node_owner(ctx, node);
    Armed arm;
    if (o == 0 || !armed(controller_of(ctx, obj_id(o)), o, arm)) return;
    GuestFrame frame(ctx, 8);
    wr8(frame.at(0), 0);
    wr8(frame.at(1), 0);
    u32 choice = gcall<entry::member_passes_checks>(ctx, get(brain, node_brain::tracker), frame.at(0), frame.at(1));
    const u8 a = rd8(frame.at(0)), b = rd8(frame.at(1));
    set(node, order_a, u8{a == 0 && b == 0 ? u8{1} : u8{0}});
    if (a != 0 && order_kind(ctx, o) == order_record::HOLD_TARGET) choice = 0;
    if (choice != 0) {
        set(node, has_point, u8{0});
        set(node, target_id, get(choice, target_entry::object_id));
        if (b == 0) gcall<entry::kind1002_announce_target_type>(ctx, node, o, choice);
    } else {
        set(node, target_id, NO_ID);
        set(node, act_timer, session_tier2(ctx) ? entry::kind1002_retry_tier2.get() : entry::kind1002_retry.get());
    }
}

// a0 node, a1 owner, a2 chosen record: tells the other players what kind of target the owner
// took, once per change of type.
GUEST_FUNCTION(kind1002_announce_target_type, 0x0899450C) {
    const u32 node = ctx.a0(), o = ctx.a1();
    const u32 t = listed_target(ctx, get(ctx.a2(), target_entry::object_id));
    if (t == 0 || !obj_active(ctx, t) || !obj_alive(t)) return;
    const u16 type = get(obj_second_base(t), soldier::type_id);
    if (type == get(node, counter)) return;
    set(node, counter, type);
    u32 hash = 0;
    if (type == TYPE_SOLDIER) {
        if (gcall<entry::class_flag_query>(ctx, t) == 0) {
            if (get(t, soldier::class_hash) == NAMED_CLASS) hash = HASH_NAMED;
            else if ((get(t, soldier::target_flags) & soldier::TARGET_FLAG_12) == 0) hash = HASH_SOLDIER;
        }
    } else if (type == TYPE_VEHICLE) {
        hash = HASH_VEHICLE;
    } else if (type == TYPE_TURRET) {
        hash = HASH_TURRET;
    }
    if (hash != 0) gcall<entry::net_event_send_809d>(ctx, o, hash, obj_id(o), 1u);
}

// a0 node, f12 seconds: fires, picks the weapon and keeps the item flags once the act delay ran
// out; without a confirmed target a self-aimed weapon is put away for the other primary.
GUEST_FUNCTION(kind1002_act, 0x089942CC) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    const u32 controller = get(node, carrier), o = get(node, owner);
    Armed arm;
    if (!armed(controller, o, arm)) return;
    const u32 id = get(node, target_id);
    if (id != NO_ID && get(node, order_a) != 0) {
        if (get(node, byte_117) == 0) gcall<entry::kind1002_scan_items>(ctx, node);
        gcall<entry::kind1002_choose_weapon>(ctx, node, id, dt);
        gcall<entry::kind1002_check_leader_target>(ctx, node, o, id);
        if (!self_aimed(arm.weapon) && get(node, aim_a) != 0) {
            const u32 shot = node + attack;
            set(shot, attack_control::period, gcall_f<entry::kind_param_tier_a>(ctx, arm.item) * entry::kind1002_shot_scale.get());
            gcall<entry::attack_control_update>(ctx, shot, obj_id(o), id, obj_second_base(o), dt);
        }
    } else if (self_aimed(arm.weapon) && gcall<entry::companion_hash_set_match>(ctx, o) == 0 &&
               get(arm.rack, carried_items::primary_count) >= 2) {
        switch_primary(ctx, arm.rack, controller, arm.inventory);
        if (order_kind(ctx, o) == order_record::SELF_AIMED) gcall<entry::soldier_leave_group>(ctx, o);
    }
    if (get(node, aim_b) == 0 && carried_item::busy(arm.weapon)) gcall<entry::net_event_send_8080>(ctx, 0u, obj_id(o));
}

// a0 node, a1 target id, f12 seconds: at most once a period, the primary that suits the target's
// distance better is selected.
GUEST_FUNCTION(kind1002_choose_weapon, 0x089947A4) {
    const u32 node = ctx.a0(), id = ctx.a1();
    if (get(node, running_time) < entry::kind1002_choice_period.get()) return;
    set(node, running_time, 0.0f);
    const u32 o = get(node, owner);
    if (o == 0) return;
    u32 t = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, SKIP_REMOVED);
    if (t == 0 && id != NO_ID) t = id_table_find(entry::object_id_table, id, true, Flavour::id_vbase);
    if (t == 0) return;
    const u32 controller = controller_of(ctx, obj_id(o));
    const u32 m = member_of(ctx, obj_id(o));
    Armed arm;
    if (m == 0 || !armed(controller, m, arm)) return;
    const u32 sel = arm.item;
    if (const u32 other = gcall<entry::carried_kind_params_other_primary>(ctx, arm.inventory); other != 0) {
        bool change = false;
        if (gcall<entry::team_mode_object_scan>(ctx, m) != 0) {
            const float v = get(sel, loadout_entry::team_value);
            change = entry::kind1002_choice_period.get() > v && get(other, loadout_entry::team_value) > v;
        } else {
            // The target's point, then the owner's eye point.
            const Vec3 target_point = point_of(ctx, t, soldier::FILL_POINT);
            const Vec3 eye = filled(ctx, o, soldier::EYE_POINT);
            const float d2 = dist2v(target_point, eye);
            const auto inside = [d2](u32 item) {
                return d2 >= get(item, loadout_entry::window_low) && d2 <= get(item, loadout_entry::window_high);
            };
            const i32 po = get(other, loadout_entry::priority), ps = get(sel, loadout_entry::priority);
            if (po < ps) change = !inside(sel) && inside(other);
            else if (po > ps) change = inside(other);
        }
        if (change) switch_primary(ctx, arm.rack, controller, arm.inventory);
    }
    const u32 weapon = carried_items::current_primary(arm.rack);
    if (weapon == 0) return;
    const i32 kind = order_kind(ctx, m);
    if (self_aimed(weapon)) {
        if (kind != -1 && kind != order_record::SELF_AIMED && gcall<entry::companion_hash_set_match>(ctx, m) == 0) {
            gcall<entry::soldier_leave_group>(ctx, m);
            set(m, soldier::weapon_target, obj_id(t));
        }
    } else if (kind == order_record::SELF_AIMED) {
        gcall<entry::soldier_leave_group>(ctx, m);
    }
}

// a0 node, a1 owner, a2 target id: when the owner's squad leader aims at the same target, the
// other players are told.
GUEST_FUNCTION(kind1002_check_leader_target, 0x08994688) {
    const u32 o = ctx.a1(), id = ctx.a2();
    const u32 order = gcall<entry::resolve_id300>(ctx, o);
    if (order == 0 || get(order, order_record::kind) != order_record::LEADER) return;
    const u32 leader = controller_of(ctx, gcall<entry::list_id_at>(ctx, order, 0u));
    if (leader == 0 || gcall_virtual(ctx, obj_second_base(leader), soldier::PRESENT) == 0 ||
        !(get(body(leader), soldier::second_health) > 0.0f) || (get(leader, soldier::leader_flags) & soldier::LEADER_AIMING) == 0)
        return;
    if (gcall_virtual(ctx, leader, soldier::CURRENT_TARGET) == id)
        gcall<entry::net_event_send_809d>(ctx, o, LEADER_HASH, obj_id(o), 1u);
}

// a0 node: the item flags are raised for each kind the owner's inventory holds.
GUEST_FUNCTION(kind1002_scan_items, 0x08994D20) {
    const u32 node = ctx.a0();
    const u32 o = target_node_owner(ctx, node);
    const u32 inventory = o != 0 ? get(o, attacker::loadout) : 0u;
    if (inventory == 0) return;
    GuestFrame frame(ctx, 8);
    const auto scan = [&](u32 kind, auto field) {
        if (gcall<entry::carried_params_find_mode>(ctx, inventory, kind, frame.at(0)) != 0) set(node, field, u8{1});
    };
    scan(1, target_switch_a);
    scan(2, target_switch_c);
    scan(3, class3_switch);
    scan(5, target_switch_b);
    scan(4, class4_switch);
}

// a0 node; v0 = 1 when a player of the owner's side has a member badly hurt nearby with no
// crowd around it.
GUEST_FUNCTION(kind1002_find_wounded_member, 0x08994E04) {
    const u32 node = ctx.a0();
    ctx.v0() = [&]() -> u32 {
        const u32 o = target_node_owner(ctx, node);
        if (o == 0) return 0u;
        const Vec3 op = obj_position(ctx, o);
        const float unit = entry::kind1002_unit.get();
        IdTableWalk players(ctx, entry::player_table_e, entry::id_table_iter_next_e);
        for (u32 p = players.next(); p != 0; p = players.next()) {
            if (get(p, soldier::player_side) != get(o, attacker::side)) continue;
            const u32 m = member_of(ctx, get(p, soldier::member_id));
            if (m == 0) continue;
            const float max = get(body(m), soldier::max_life);
            if (!(max > 0.0f) || squad_mode(m) || !(get(body(m), game_obj::life) * unit / max < entry::kind1002_wounded_ratio.get()))
                continue;
            const Vec3 mp = obj_position(ctx, m);
            if (!(dist2v(mp, op) < entry::kind1002_wounded_range_sq.get())) continue;
            float crowd = 0.0f;
            IdTableWalk near(ctx, entry::type8015_objects_by_id, entry::id_table_iter_next_c424);
            for (u32 x = near.next(); x != 0; x = near.next())
                if (dist2v(obj_position(ctx, x), mp) < entry::kind1002_crowd_sq.get()) crowd += unit;
            if (unit > crowd) return 1u;
        }
        return 0u;
    }();
}

// a0 node; v0 = 1 when an objective near the owner is free of enemies around it (session tier 2
// allows one near the objective), or, in tier 2, when enough tracked objects crowd the owner.
GUEST_FUNCTION(kind1002_evaluate_cluster, 0x089954E8) {
    const u32 node = ctx.a0();
    ctx.v0() = [&]() -> u32 {
        const u32 o = target_node_owner(ctx, node);
        if (o == 0) return 0u;
        const Vec3 op = obj_position(ctx, o);
        const bool tier2 = session_tier2(ctx);
        u32 near_owner = 0;
        {
            IdTableWalk objectives(ctx, entry::objective_table, entry::id_table_iter_next_q);
            for (u32 c = objectives.next(); c != 0; c = objectives.next()) {
                const Vec3 cp = obj_position(ctx, c);
                if (!(dist2v(cp, op) < entry::kind1002_cluster_range_sq.get())) continue;
                near_owner = 0;
                u32 near_c = 0;
                IdTableWalk others(ctx, entry::ground_vehicle_companions_by_id, entry::id_table_iter_next_b358);
                for (u32 x = others.next(); x != 0; x = others.next()) {
                    if (!usable(ctx, x)) continue;
                    const Vec3 xp = obj_position(ctx, x);
                    if (dist2v(xp, op) < entry::kind1002_cluster_owner_sq.get()) ++near_owner;
                    if (dist2v(xp, cp) < entry::kind1002_cluster_near_sq.get()) ++near_c;
                }
                if (tier2 ? (near_c < 2 && near_owner == 0) : (near_c == 0 && near_owner == 0)) return 1u;
            }
        }
        if (!tier2) return 0u;
        return tracked_crowd(ctx, node, op, obj_id(o), 0.0f, entry::kind1002_tracked_near_sq.get(), entry::kind1002_tracked_weight.get(),
                             entry::kind1002_tracked_limit.get(), near_owner == 0)
                   ? 1u
                   : 0u;
    }();
}

// a0 node, a1 address of an id word (preset 999): v0 = the target's id when one of the general
// items should be used on it now, else 999; the word may get a better object for the item.
GUEST_FUNCTION(kind1002_pick_item_target, 0x0899621C) {
    const u32 node = ctx.a0(), out = ctx.a1();
    ctx.v0() = [&]() -> u32 {
        const u32 id = get(node, target_id);
        const u32 t = id != NO_ID ? listed_target(ctx, id) : 0u;
        const u32 o = target_node_owner(ctx, node);
        if (o == 0 || get(node, aim_a) == 0) return NO_ID;
        if (t == 0 || get(t, attacker::side) == get(o, attacker::side)) return NO_ID;
        const Vec3 tp = obj_position(ctx, t);
        const float d2 = dist2v(tp, obj_position(ctx, o));
        if (!(entry::kind1002_pick_min_sq.get() < d2 && d2 < entry::kind1002_pick_max_sq.get())) return NO_ID;
        const bool squad = squad_mode(o);
        if (squad && get(node, timer_b) <= 0.0f) {
            rearm(node);
            wr32(out, NO_ID);
            return id;
        }
        if (gcall<entry::id_in_high_range>(ctx, t) != 0 && gcall<entry::bbfc_table_holds_id>(ctx, id) != 0) {
            if (squad) rearm(node);
            wr32(out, NO_ID);
            return id;
        }
        if (const u32 m = member_of(ctx, id); m != 0) {
            if (const u32 partner = gcall<entry::soldier_companion_list_partner_id>(ctx, m); partner != NO_ID) {
                if (squad) rearm(node);
                wr32(out, partner);
                return id;
            }
        }
        if (!tracked_crowd(ctx, node, tp, id, entry::kind1002_pick_score_start.get(), entry::kind1002_pick_near_sq.get(),
                           entry::kind1002_pick_weight.get(), entry::kind1002_pick_limit.get(), true))
            return NO_ID;
        if (squad)
            set(node, timer_b, entry::kind1002_rearm_low.get() + draw() * entry::kind1002_draw_scale.get() * entry::kind1002_rearm_spread.get());
        wr32(out, NO_ID);
        return id;
    }();
}
