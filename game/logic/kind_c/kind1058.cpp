// Kind 1058: the fire node of the vehicles. It follows the current target of the brain's tracker:
// the owner keeps that target, an aim point is kept on it, the brain's look direction turns toward
// it and a timed action object steps from the unit's weapon point. While the target is far enough
// and the unit faces the aim point, a shot event goes out at a fixed rhythm; a target that comes
// too near, is lost or dies moves the node on.
#include <cmath>
#include "game/entities/companion/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/weapons/entries.h"
#include "runtime/core/float_math.h"

namespace {
using UL = kind1058_update_label;
using SL = kind1058_set_state_label;

namespace k {
constexpr Field<i32, 32> state;
constexpr Field<u8, 36> unit_checked;  // the unit's fire permission has been read
constexpr Field<u8, 37> may_fire;
constexpr Field<u8, 38> aiming;        // the aim point holds a point on the target
constexpr u32 aim_point = 40;          // three floats, world
constexpr Field<u8, 52> looking;       // the brain's look direction follows the aim point
constexpr Field<float, 56> fire_delay; // counts down while firing; reloaded by each shot
constexpr Field<float, 60> range_sq;   // the horizontal minimum range, squared
constexpr Field<u32, 64> action;       // the timed action object the node owns, 0 = none
constexpr u32 size = 68;
static_assert(fields_fit(size, state, unit_checked, may_fire, aiming, looking, fire_delay, range_sq, action));
}  // namespace k

constexpr u32 STATES = 5;
constexpr i32 S_WAIT = 1, S_LOST = 2, S_ENGAGE = 3;

// The owning entity.
constexpr Field<u32, 4> owner_phase;       // PHASE_RESET sends the node back to state 1
constexpr u32 PHASE_RESET = 4;
constexpr Field<float, 684> owner_action_range;
constexpr VOff OWNER_SELECTOR = 0x14_vb;   // own slot: () -> non-zero when its targets are of table C
constexpr VOff COMPANION_SPECIAL = 0xD0_vb;  // () -> 1 for the companions with the longer range
constexpr u32 RANGE_HASH = 0x1FADCD28u;
// The brain's unit.
constexpr VOff UNIT_WEAPON = 0x12C_vb;     // () -> its weapon record or 0
constexpr VOff UNIT_ORIGIN = 0x13C_vb;     // () -> address of three floats
constexpr VOff UNIT_ITEM = 0x1D8_vb;       // () -> the item it carries or 0
constexpr Field<u32, 368> weapon_point_name;
constexpr Field<u32, 984> unit_fire_word;  // non-zero: the unit may fire
constexpr u32 DEFAULT_POINT = 0x0001A7D2u;
constexpr u32 MODEL_COMPONENT = 92;        // on its first base
// The action object's class, from the unit's definition.
constexpr u32 DEFINITION_KEY = 0xD0CDC21Cu, ACTION_NAME = 0x8A94C9E9u, ALT_ACTION = 0xF303830Du;
constexpr Field<u32, 4> found_value;       // of a property result (three words)
constexpr u32 FOUND_SIZE = 12;
// The brain.
constexpr VOff BRAIN_AIM_DIRECTION = 0x4C_vb;  // (address of three floats)
// A target.
constexpr VOff TARGET_AIM = 0x3C_vb;       // own slot: (out, 0, 1, from; f12..f16)
constexpr Field<float, 40> target_health;  // on its first base; alive above 0
constexpr u32 POSE_SIZE = 64;

u32 owner_of(u32 node) { return kind_c_entity(node); }

// The unit the brain drives, or 0.
u32 unit_of(u32 node) {
    return id_table_find(entry::vehicle_state_table, get(kind_c_brain(node), node_brain::unit_id), true, Flavour::id_vbase);
}

float horizontal_sq(Vec3 a, Vec3 b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// The object id of the tracker's current target; a tracker without a current entry has none.
u32 target_id(u32 node) {
    const u32 e = get(get(kind_c_brain(node), node_brain::tracker), target_tracker::entry);
    return e != 0 ? get(e, target_entry::object_id) : OBJECT_ID_NONE;
}

// The target with that id in the table the owner's selector names, or 0.
u32 find_target(CpuContext& ctx, u32 owner, u32 id, bool& of_c) {
    of_c = gcall_virtual(ctx, owner, OWNER_SELECTOR) != 0;
    const u32 table = of_c ? u32{entry::type800e_objects_by_id} : u32{entry::entity_id_table};
    return id_table_find(table, id, true, Flavour::id_vbase);
}
bool alive(u32 target) { return get(object_root_of(target, Flavour::shared), target_health) > 0.0f; }
Vec3 target_position(CpuContext& ctx, u32 target) {
    return vec3_at(gcall_virtual(ctx, object_root_of(target, Flavour::shared), node_entity::POSITION));
}

// The target writes its aim point for a shooter at `from` (address of three floats) into `out`.
void target_aim(CpuContext& ctx, u32 target, u32 out, u32 from) {
    gcall_virtual(ctx, target, TARGET_AIM, out, 0u, 1u, from, 0.0f, 0.0f, 0.0f,
                  entry::logic_tuning_word.get(), 0.0f);
}

void aim(CpuContext& ctx, u32 node, u32 target, u32 from) {
    target_aim(ctx, target, node + k::aim_point, from);
    set(node, k::aiming, u8{1});
}

Vec3 weapon_point(CpuContext& ctx, u32 node, u32 unit) {
    if (unit == 0) return owner_position(ctx, owner_of(node));
    const u32 rec = gcall_virtual(ctx, unit, UNIT_WEAPON);
    const u32 name = rec != 0 && get(rec, weapon_point_name) != 0 ? get(rec, weapon_point_name) : DEFAULT_POINT;
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), vec3_at(entry::vec3_zero));
    const u32 model = get(object_root_of(unit, Flavour::shared), Field<u32, MODEL_COMPONENT>{});
    if (gcall<entry::modelcomp_query_bone>(ctx, model, name, frame.base(), 0u, 1u, 0xFFFFFFFFu) != 0)
        return vec3_at(frame.base());
    return vec3_at(gcall_virtual(ctx, unit, UNIT_ORIGIN));
}

// The action object of the unit's definition: the span form when the definition names it, the
// counted form otherwise; none without a unit or a definition.
u32 make_action(CpuContext& ctx, u32 node, u32 unit) {
    if (unit == 0) return 0;
    GuestFrame frame(ctx, 4 + FOUND_SIZE);
    const u32 def = frame.at(0), found = frame.at(4);
    wr32(def, 0);
    if (gcall<entry::registry_find>(ctx, DEFINITION_KEY, gcall<entry::class_ref_query>(ctx, unit), def) == 0) return 0;
    for (u32 i = 0; i < FOUND_SIZE; i += 4) wr32(found + i, 0);
    const bool alt = gcall<entry::table_find>(ctx, rd32(def), ACTION_NAME, found) != 0 && get(found, found_value) == ALT_ACTION;
    const u32 brain = kind_c_brain(node);
    const float range = get(owner_of(node), owner_action_range), half_angle = entry::k1058_action_half_angle.get();
    u32 a;
    if (alt) {
        a = gcall<entry::cxx_operator_new>(ctx, timed_state::span_size);
        gcall<entry::timed_state_span_ctor>(ctx, a, brain, 0u, range, half_angle);
    } else {
        a = gcall<entry::cxx_operator_new>(ctx, timed_state::ex_size);
        gcall<entry::timed_state_ex_ctor>(ctx, a, brain, 0u, range, half_angle);
    }
    set(node, k::action, a);
    gcall_virtual(ctx, a, timed_state::CONFIGURE, rd32(def));
    return a;
}

void step_action(CpuContext& ctx, u32 node, float dt) {
    const u32 brain = kind_c_brain(node);
    const u32 unit = unit_of(node);
    const Vec3 w = weapon_point(ctx, node, unit);
    GuestFrame frame(ctx, 24);
    const u32 d = frame.at(0), f = frame.at(12);
    vec3_put(d, vec3_at(node + k::aim_point) - w);
    if (get(node, k::unit_checked) == 0 && unit != 0) {
        set(node, k::unit_checked, u8{1});
        set(node, k::may_fire, u8{get(unit, unit_fire_word) != 0 ? u8{1} : u8{0}});
    }
    if (get(node, k::looking) != 0) gcall<entry::brain_look_at>(ctx, brain, d);
    u32 a = get(node, k::action);
    if (a == 0) a = make_action(ctx, node, unit);
    if (a == 0) return;
    vec3_put(f, vec3_at(entry::vec3_zero));
    gcall_virtual(ctx, brain, BRAIN_AIM_DIRECTION, f);
    gcall<entry::timed_state_step>(ctx, a, dt, f, d, (u32)get(node, k::aiming));
}

void set_state(CpuContext& ctx, u32 node, u32 s);

// One action of the two state tables (exit and entry share the labels).
// The hold marks and unmarks the owner's aim, so a brain without an owner holds nothing (the
// lost state can be entered before the update looks for the owner).
void state_action(CpuContext& ctx, u32 node, SL at) {
    const u32 brain = kind_c_brain(node);
    const bool owned = owner_of(node) != 0;
    switch (at) {
    case SL::at_089AB754:
        if (owned) gcall<entry::brain_hold_set>(ctx, brain, 0u);
        break;
    case SL::at_089AB790: {
        // The tracker's own guard keeps a tracker without a current entry safe; the owner's part
        // is left out without an owner.
        if (const u32 t = get(brain, node_brain::tracker)) gcall<entry::tracker_clear>(ctx, t, entry::k1058_clear_value.get());
        if (const u32 o = owner_of(node)) {
            gcall_virtual(ctx, o, node_entity::TARGET_SET, OBJECT_ID_NONE);
            set(o, node_entity::word_292, get(o, node_entity::word_292) & ~node_entity::WORD_292_BIT);
        }
        set(node, k::aiming, u8{0});
        break;
    }
    case SL::at_089AB7F8:
        if (owned) gcall<entry::brain_hold_set>(ctx, brain, 1u);
        set(node, k::aiming, u8{0});
        break;
    case SL::at_089AB814: set(node, k::looking, u8{1}); break;
    case SL::at_089AB820: set(node, k::looking, u8{0}); break;
    case SL::at_089AB768:
    case SL::at_089AB7E4: break;
    case SL::at_089AB714: label_fatal(ctx, at);  // the routine itself is no action
    }
}

void set_state(CpuContext& ctx, u32 node, u32 s) {
    const u32 old = (u32)get(node, k::state);
    if (old < STATES) state_action(ctx, node, GUEST_LABEL_AT(kind1058_set_state, entry::kind1058_exit_table, old));
    set(node, k::state, (i32)s);
    if (s >= STATES) return;
    state_action(ctx, node, GUEST_LABEL_AT(kind1058_set_state, entry::kind1058_enter_table, s));
}

// State 3's test: the target at or beyond the minimum range starts the engagement.
void watch_range(CpuContext& ctx, u32 node, u32 owner, u32 p) {
    if (get(owner, owner_phase) == PHASE_RESET) return set_state(ctx, node, S_WAIT);
    const u32 id = target_id(node);
    if (id == OBJECT_ID_NONE) return;
    bool of_c = false;
    const u32 t = find_target(ctx, owner, id, of_c);
    if (t == 0 || !alive(t)) return;
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), target_position(ctx, t));
    if (!of_c) target_aim(ctx, t, frame.base(), p);
    if (horizontal_sq(vec3_at(frame.base()), vec3_at(p)) >= get(node, k::range_sq)) set_state(ctx, node, S_ENGAGE);
}

float fire_cone_cos() {
    if (entry::k1058_cone_ready.get() == 0) {
        entry::k1058_cone_cos.set(FloatMath::float_cos(entry::k1058_cone_scale.get() * entry::k1058_cone_angle.get()));
        entry::k1058_cone_ready.set(1);
    }
    return entry::k1058_cone_cos.get();
}

void engage(CpuContext& ctx, u32 node, u32 owner, u32 p, float dt) {
    if (get(owner, owner_phase) == PHASE_RESET) return set_state(ctx, node, S_WAIT);
    const u32 id = target_id(node);
    if (id == OBJECT_ID_NONE) return set_state(ctx, node, S_LOST);
    bool of_c = false;
    const u32 t = find_target(ctx, owner, id, of_c);
    if (t == 0 || !alive(t)) return set_state(ctx, node, S_LOST);
    gcall_virtual(ctx, owner, node_entity::TARGET_SET, id);
    if (of_c) {
        set(node, k::aiming, u8{1});
        vec3_put(node + k::aim_point, target_position(ctx, t));
    } else {
        aim(ctx, node, t, p);
    }
    const Vec3 to = vec3_at(node + k::aim_point) - vec3_at(p);
    if (horizontal_sq(vec3_at(node + k::aim_point), vec3_at(p)) < get(node, k::range_sq)) return set_state(ctx, node, S_LOST);
    if (get(node, k::may_fire) == 0) return;
    const float left = get(node, k::fire_delay) - dt;
    set(node, k::fire_delay, left);
    if (!(left < 0.0f)) return;
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), vec3_at(entry::vec3_zero));
    const u32 brain = kind_c_brain(node);
    gcall_virtual(ctx, brain, BRAIN_AIM_DIRECTION, frame.base());
    const float c = fire_cone_cos();
    if (dot3(vec3_at(frame.base()), vec3_unit_or_zero(to)) > c) {
        gcall<entry::net_event_send_807f>(ctx, 1u, get(brain, node_brain::unit_id), entry::k1058_shot_value.get());
        set(node, k::fire_delay, entry::k1058_fire_interval.get());
    }
}

void update(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_FAILED)) set_state(ctx, node, S_LOST);
    const u32 owner = owner_of(node);
    if (owner == 0) return;
    GuestFrame frame(ctx, 12 + POSE_SIZE);
    const u32 p = frame.at(0), pose = frame.at(12);
    vec3_put(p, owner_position(ctx, owner));
    if (const u32 unit = unit_of(node)) {
        if (const u32 item = gcall_virtual(ctx, unit, UNIT_ITEM)) {
            gcall<entry::item_carrier_pose_query>(ctx, pose, item, 1u);
            vec3_put(p, vec3_at(pose));
        }
    }
    const u32 s = (u32)get(node, k::state);
    if (s >= STATES) return;
    switch (const UL at = GUEST_LABEL_AT(kind1058_update, entry::kind1058_update_table, s)) {
    case UL::at_089AAFE8:
        if (get(owner, owner_phase) != PHASE_RESET) set_state(ctx, node, S_LOST);
        break;
    case UL::at_089AB318: set_state(ctx, node, S_WAIT); break;
    case UL::at_089AB030: watch_range(ctx, node, owner, p); break;
    case UL::at_089AB324: engage(ctx, node, owner, p, dt); break;
    case UL::at_089AAEF8:
    case UL::at_089AAF34:
    case UL::at_089AB00C:
    case UL::at_089AB698: label_fatal(ctx, at);  // the routine and its steps are no state action
    }
}

void construct(CpuContext& ctx, u32 node, u32 brain) {
    gcall<entry::kind_c_base_ctor>(ctx, node, brain, 1058u);
    set(node, logic_node::vtable, u32{entry::kind1058_vtable});
    set(node, k::state, S_WAIT);
    set(node, k::unit_checked, u8{0});
    set(node, k::may_fire, u8{0});
    set(node, k::aiming, u8{0});
    vec3_put(node + k::aim_point, vec3_at(entry::vec3_zero));
    set(node, k::looking, u8{0});
    set(node, k::fire_delay, entry::k1058_first_delay.get());
    set(node, k::range_sq, entry::k1058_range_sq.get());
    set(node, k::action, 0u);
    const u32 owner = brain != 0 ? get(brain, node_brain::owner) : 0u;
    if (owner == 0) return;
    set(node, k::range_sq, entry::k1058_range_sq.get());
    if (const u32 id = gcall<entry::word308_get>(ctx, owner); id != OBJECT_ID_NONE) {
        const u32 c = id_table_find(entry::walker_companions_by_id, id, true, Flavour::id_vbase);
        if (c != 0 && gcall_virtual(ctx, c, COMPANION_SPECIAL) == 1) set(node, k::range_sq, entry::k1058_range_sq_companion.get());
    }
    const u32 def = gcall<entry::ref_resolve>(ctx, object_root_of(owner, Flavour::id_vbase));
    const float r = gcall_f<entry::param_get_float>(ctx, def, RANGE_HASH, entry::k1058_range_default.get());
    if (r >= 0.0f) set(node, k::range_sq, r * r);
}

void stop(CpuContext& ctx, u32 node) {
    if (const u32 a = get(node, k::action)) {
        gcall_virtual(ctx, a, timed_state::DELETE);
        set(node, k::action, 0u);
    }
    const u32 brain = kind_c_brain(node);
    if (brain == 0) return;
    if (const u32 o = get(brain, node_brain::owner)) gcall_virtual(ctx, o, node_entity::TARGET_SET, OBJECT_ID_NONE);
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_REGION(kind1058_ctor, 0x089AA9A8, 0x089AAA40, 0x089AAAC8) {
    const auto at = GUEST_LABEL(kind1058_ctor);
    if (at != kind1058_ctor_label::at_089AA9A8) label_fatal(ctx, at);  // the owner is held in a register
    construct(ctx, ctx.a0(), ctx.a1());
}

// a0 node: the action object goes, the owner lets its target go.
GUEST_REGION(kind1058_stop, 0x089AAB18, 0x089AAB38) {
    const auto at = GUEST_LABEL(kind1058_stop);
    if (at != kind1058_stop_label::at_089AAB18) label_fatal(ctx, at);  // the brain is held in a register
    stop(ctx, ctx.a0());
}

// a0 node, f12 time step.
GUEST_REGION(kind1058_step_action, 0x089AAB7C, 0x089AAC18, 0x089AAE8C) {
    const auto at = GUEST_LABEL(kind1058_step_action);
    if (at != kind1058_step_action_label::at_089AAB7C) label_fatal(ctx, at);  // the points live in registers
    step_action(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, f12 time step.
GUEST_REGION(kind1058_update, 0x089AAEF8, 0x089AAF34, 0x089AAFE8, 0x089AB00C, 0x089AB030, 0x089AB318, 0x089AB324, 0x089AB698) {
    const UL at = GUEST_LABEL(kind1058_update);
    if (at != UL::at_089AAEF8) label_fatal(ctx, at);  // the actions hold the owner and its position in registers
    update(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, a1 target, a2 address of the shooter's position; v0 = 1.
GUEST_FUNCTION(kind1058_aim, 0x089AB6B0) {
    aim(ctx, ctx.a0(), ctx.a1(), ctx.a2());
    ctx.v0() = 1;
}

// a0 node, a1 state: the old state's exit action, the state stored, the new one's entry action.
GUEST_REGION(kind1058_set_state, 0x089AB714, 0x089AB754, 0x089AB768, 0x089AB790, 0x089AB7E4, 0x089AB7F8, 0x089AB814, 0x089AB820) {
    const SL at = GUEST_LABEL(kind1058_set_state);
    // The actions serve both tables, so what follows one (the state stored or the end) is not known.
    if (at != SL::at_089AB714) label_fatal(ctx, at);
    set_state(ctx, ctx.a0(), ctx.a1());
}
