// Kinds 1153 and 1103. Kind 1153 engages the target its brain's tracker names: it keeps the
// owner's target set to it, has the target work out a point to aim at, closes in on that point,
// backs off at the lowest speed once inside an inner radius until it is beyond an outer one, and
// feeds a timed action object where the owner looks and where the point lies; it finishes
// when the target is gone or has no health left. Kind 1103 switches between a roaming child
// (kind 1154) and an engaging one (kind 1153) as the tracker gains or loses a target, giving up
// an engagement whose child ended or that ran past a time limit.
#include "game/entities/vehicle/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/kind_c/kind_c_children.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"

namespace {
constexpr u32 STATES = 5;

// ---- Kind 1153 -----------------------------------------------------------------------------------
using U3 = kind1153_update_label;
namespace k1153 {
constexpr Field<u32, 32> state;
constexpr Field<float, 36> timer;   // time in the current state
constexpr Field<u8, 40> aimed;      // the target has written an aim point
constexpr u32 aim_point = 44;       // three floats
constexpr u32 spare_point = 56;     // three floats, set up and never read
constexpr Field<u32, 68> action;    // the timed action object the node owns, 0 = none
constexpr u32 size = 72;
static_assert(fields_fit(size, state, timer, aimed, action));
constexpr u32 APPROACH = 1, KEEP_AWAY = 2, FINISHED = 3;
constexpr u32 ITEM_DEFINITION_KEY = 0xD0CDC21Cu;
constexpr VOff TARGET_AIM_POINT = 0x3C_vb;  // (out, 0, 1, from; f12..f16) writes the point to aim at
constexpr Field<float, 40> health;          // on the target's first base
}  // namespace k1153

void k1153_set_state(u32 node, u32 s) {
    set(node, k1153::state, s);
    set(node, k1153::timer, 0.0f);
    if (s == k1153::FINISHED) node_flags_set(node, logic_node::FLAG_DONE);
}

u32 k1153_start(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    const u32 action = gcall<entry::cxx_operator_new>(ctx, timed_state::ex_size);
    gcall<entry::timed_state_ex_ctor>(ctx, action, brain, 1u, entry::k1153_action_range.get(),
                                      entry::k1153_action_half_angle.get());
    set(node, k1153::action, action);
    const u32 id = get(brain, node_brain::unit_id);
    if (id == OBJECT_ID_NONE) return 1;
    const u32 unit = gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, id, 1u);
    if (unit == 0) return 1;
    const u32 ref = gcall<entry::class_ref_query>(ctx, unit);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    if (gcall<entry::registry_find>(ctx, k1153::ITEM_DEFINITION_KEY, ref, frame.at(0)) != 0)
        gcall_virtual(ctx, action, timed_state::CONFIGURE, rd32(frame.at(0)));
    return 1;
}

void k1153_stop(CpuContext& ctx, u32 node) {
    if (const u32 action = get(node, k1153::action)) {
        gcall_virtual(ctx, action, timed_state::DELETE);
        set(node, k1153::action, 0u);
    }
    gcall_virtual(ctx, kind_c_entity(node), node_entity::TARGET_SET, OBJECT_ID_NONE);
}

void k1153_aim(CpuContext& ctx, u32 node, u32 target) {
    const u32 from = gcall_virtual(ctx, owner_body(kind_c_entity(node)), node_entity::POSITION);
    gcall_virtual(ctx, target, k1153::TARGET_AIM_POINT, node + k1153::aim_point, 0u, 1u, from, 0.0f, 0.0f, 0.0f,
                  entry::logic_tuning_word.get(), 0.0f);
    set(node, k1153::aimed, u8{1});
}

// The point the node moves about: the aim point once the target gave one, else its position.
Vec3 k1153_point(CpuContext& ctx, u32 node, u32 target) {
    if (get(node, k1153::aimed) != 0) return vec3_at(node + k1153::aim_point);
    return vec3_at(gcall_virtual(ctx, owner_body(target), node_entity::POSITION));
}

void k1153_move(CpuContext& ctx, u32 brain, Vec3 dir, float speed) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), dir);
    gcall<entry::brain_move_dir>(ctx, brain, frame.base(), 0u, 0u, speed);
}

void k1153_update(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_ENDED)) return;
    set(node, k1153::timer, get(node, k1153::timer) + dt);
    const u32 brain = kind_c_brain(node);
    const u32 tracker = gcall<entry::brain_tracker_get>(ctx, brain);
    if (gcall<entry::tracker_has_target>(ctx, tracker) == 0) return k1153_set_state(node, k1153::FINISHED);
    const u32 id = get(get(tracker, target_tracker::entry), target_entry::object_id);
    const u32 target = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, 1u);
    if (target == 0 || get(owner_body(target), k1153::health) <= 0.0f) return k1153_set_state(node, k1153::FINISHED);
    const u32 owner = kind_c_entity(node);
    gcall_virtual(ctx, owner, node_entity::TARGET_SET, id);
    const Vec3 o = owner_position(ctx, owner);
    gcall<entry::kind1153_aim>(ctx, node, target);
    const u32 s = get(node, k1153::state);
    if (s >= STATES) return k1153_set_state(node, k1153::APPROACH);
    switch (const U3 at = GUEST_LABEL_AT(kind1153_update, entry::kind1153_update_table, s)) {
    case U3::at_0899BC6C: {
        const Vec3 p = k1153_point(ctx, node, target);
        const Vec3 h{p.x - o.x, 0.0f, p.z - o.z};
        k1153_move(ctx, brain, h, entry::k1153_approach_share.get() * get(brain, node_brain::speed_max));
        if (dot3(h, h) < entry::k1153_inner_sq.get()) k1153_set_state(node, k1153::KEEP_AWAY);
        break;
    }
    case U3::at_0899BD5C: {
        const Vec3 p = k1153_point(ctx, node, target);
        const Vec3 a{o.x - p.x, 0.0f, o.z - p.z};
        k1153_move(ctx, brain, a, get(brain, node_brain::speed_min));
        if (dot3(a, a) > entry::k1153_outer_sq.get()) k1153_set_state(node, k1153::APPROACH);
        break;
    }
    case U3::at_0899BE10: k1153_set_state(node, k1153::APPROACH); break;
    case U3::at_0899BAEC:
    case U3::at_0899BAF0: break;
    case U3::at_0899BABC: label_fatal(ctx, at);  // the routine itself is no case
    }
}

void k1153_step_action(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_ENDED)) return;
    const u32 owner = kind_c_entity(node);
    GuestFrame frame(ctx, 24);
    const u32 facing = frame.at(0), offset = frame.at(12);
    vec3_put(facing, mat3_forward(owner_rotation(ctx, owner)));
    const Vec3 aim = vec3_at(node + k1153::aim_point);
    vec3_put(offset, aim - owner_position(ctx, owner));
    gcall<entry::timed_state_step>(ctx, get(node, k1153::action), dt, facing, offset, (u32)get(node, k1153::aimed));
}

// ---- Kind 1103 -----------------------------------------------------------------------------------
using U0 = kind1103_update_label;
using S0 = kind1103_set_state_label;
namespace k1103 {
constexpr Field<u32, 32> state;
constexpr Field<float, 36> timer;  // time in the current state
constexpr u32 size = 40;
static_assert(fields_fit(size, state, timer));
constexpr u32 ROAM = 1154, ENGAGE = 1153;
constexpr u32 BRAIN_BUSY = 3u;  // bits 0 and 1 of the brain's flag word while the node runs
}  // namespace k1103

void k1103_set_state(CpuContext& ctx, u32 node, u32 s);

void k1103_action(CpuContext& ctx, u32 node, S0 at) {
    switch (at) {
    case S0::at_0899C2B8: behaviour_release_child(ctx, node, k1103::ROAM); break;
    case S0::at_0899C3C4: behaviour_release_child(ctx, node, k1103::ENGAGE); break;
    case S0::at_0899C300:
        if (behaviour_add_child(ctx, node, k1103::ROAM) == 0) {
            node_flags_set(node, logic_node::FLAG_FAILED);
            k1103_set_state(ctx, node, 3);
        }
        break;
    case S0::at_0899C350:
        if (behaviour_add_child(ctx, node, k1103::ENGAGE) == 0) k1103_set_state(ctx, node, 1);
        break;
    case S0::at_0899C378: node_flags_set(node, logic_node::FLAG_DONE); break;
    case S0::at_0899C2D4:
    case S0::at_0899C31C:
    case S0::at_0899C320: break;
    case S0::at_0899C278: label_fatal(ctx, at);  // the routine itself is no action
    }
}

void k1103_set_state(CpuContext& ctx, u32 node, u32 s) {
    const u32 old = get(node, k1103::state);
    if (old < STATES) k1103_action(ctx, node, GUEST_LABEL_AT(kind1103_set_state, entry::kind1103_exit_table, old));
    set(node, k1103::state, s);
    set(node, k1103::timer, 0.0f);
    if (s < STATES) k1103_action(ctx, node, GUEST_LABEL_AT(kind1103_set_state, entry::kind1103_enter_table, s));
}

// The engagement ends: the tracker's target is dropped and the node goes back to roaming.
void k1103_give_up(CpuContext& ctx, u32 node, u32 tracker) {
    gcall<entry::tracker_clear>(ctx, tracker, entry::k1103_retarget_delay.get());
    k1103_set_state(ctx, node, 1);
}

void k1103_update(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_FAILED)) return;
    set(node, k1103::timer, get(node, k1103::timer) + dt);
    const u32 s = get(node, k1103::state);
    if (s >= STATES) return;
    const u32 tracker = gcall<entry::brain_tracker_get>(ctx, kind_c_brain(node));
    switch (const U0 at = GUEST_LABEL_AT(kind1103_update, entry::kind1103_update_table, s)) {
    case U0::at_0899C154:
        if (gcall<entry::tracker_has_target>(ctx, tracker) != 0) k1103_set_state(ctx, node, 2);
        break;
    case U0::at_0899C198: k1103_set_state(ctx, node, 1); break;
    case U0::at_0899C1A4:
        // tracker_clear copes with a tracker that has no current entry.
        if (gcall<entry::tracker_has_target>(ctx, tracker) == 0 || behaviour_child_over(node)) k1103_give_up(ctx, node, tracker);
        // After a change above the timer is 0 again, so this only ends a kept engagement.
        if (get(node, k1103::timer) > entry::k1103_time_limit.get()) k1103_give_up(ctx, node, tracker);
        break;
    case U0::at_0899C178:
    case U0::at_0899C17C: break;
    case U0::at_0899C104:  // the routine itself and the inner steps of a case are no cases
    case U0::at_0899C188:
    case U0::at_0899C19C: label_fatal(ctx, at);
    }
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1153_ctor, 0x0899B790) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1153u);
    set(node, k1153::state, k1153::APPROACH);
    set(node, k1153::timer, 0.0f);
    set(node, k1153::aimed, u8{0});
    vec3_put(node + k1153::aim_point, vec3_at(entry::vec3_zero));
    vec3_put(node + k1153::spare_point, vec3_at(entry::vec3_zero));
    set(node, k1153::action, 0u);
    set(node, logic_node::vtable, u32{entry::kind1153_vtable});
}

// a0 node; v0 = 1.
GUEST_REGION(kind1153_start, 0x0899B818, 0x0899B8E4) {
    using L = kind1153_start_label;
    const L at = GUEST_LABEL(kind1153_start);
    if (at != L::at_0899B818) label_fatal(ctx, at);  // inside the lookup: the unit is held in a register
    ctx.v0() = k1153_start(ctx, ctx.a0());
}

// a0 node.
GUEST_REGION(kind1153_stop, 0x0899B954, 0x0899B974) {
    using L = kind1153_stop_label;
    const L at = GUEST_LABEL(kind1153_stop);
    if (at != L::at_0899B954) label_fatal(ctx, at);  // after the delete: the node is held in a register
    k1153_stop(ctx, ctx.a0());
}

// a0 node, f12 time step.
GUEST_REGION(kind1153_step_action, 0x0899B9B8, 0x0899B9F0) {
    using L = kind1153_step_action_label;
    const L at = GUEST_LABEL(kind1153_step_action);
    if (at != L::at_0899B9B8) label_fatal(ctx, at);  // the vectors' frame is not known there
    k1153_step_action(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, f12 time step.
GUEST_REGION(kind1153_update, 0x0899BABC, 0x0899BAEC, 0x0899BAF0, 0x0899BC6C, 0x0899BD5C, 0x0899BE10) {
    switch (const U3 at = GUEST_LABEL(kind1153_update)) {
    case U3::at_0899BABC: k1153_update(ctx, ctx.a0(), ctx.getf(12)); break;
    case U3::at_0899BAEC:  // the states without a case lead straight to the return
    case U3::at_0899BAF0: break;
    case U3::at_0899BC6C:  // the cases hold the node, the target and the owner's position in registers
    case U3::at_0899BD5C:
    case U3::at_0899BE10: label_fatal(ctx, at);
    }
}

// a0 node, a1 new state: stored with a fresh timer; state 3 marks the node finished.
GUEST_FUNCTION(kind1153_set_state, 0x0899BE5C) { k1153_set_state(ctx.a0(), ctx.a1()); }

// a0 node, a1 target; v0 = 1.
GUEST_FUNCTION(kind1153_aim, 0x0899BE84) {
    k1153_aim(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = 1;
}

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1103_ctor, 0x0899BFF4) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1103u);
    set(node, logic_node::vtable, u32{entry::kind1103_vtable});
    set(node, k1103::timer, 0.0f);
    set(node, k1103::state, 0u);
}

// a0 node; v0 = 1. The brain is marked busy while the node runs.
GUEST_FUNCTION(kind1103_start, 0x0899C030) {
    const u32 brain = kind_c_brain(ctx.a0());
    set(brain, node_brain::flags, get(brain, node_brain::flags) | k1103::BRAIN_BUSY);
    ctx.v0() = 1;
}

// a0 node: every child back to the brain, the busy marks cleared.
GUEST_FUNCTION(kind1103_stop, 0x0899C07C) {
    const u32 node = ctx.a0();
    behaviour_release_children(ctx, node, false);
    const u32 brain = kind_c_brain(node);
    set(brain, node_brain::flags, get(brain, node_brain::flags) & ~k1103::BRAIN_BUSY);
}

// a0 node, f12 time step.
GUEST_REGION(kind1103_update, 0x0899C104, 0x0899C154, 0x0899C178, 0x0899C17C, 0x0899C188, 0x0899C198, 0x0899C19C, 0x0899C1A4) {
    switch (const U0 at = GUEST_LABEL(kind1103_update)) {
    case U0::at_0899C104: k1103_update(ctx, ctx.a0(), ctx.getf(12)); break;
    case U0::at_0899C178:  // the states without a case lead straight to the return
    case U0::at_0899C17C: break;
    case U0::at_0899C154:  // the cases and their steps hold the node and the tracker in registers
    case U0::at_0899C188:
    case U0::at_0899C198:
    case U0::at_0899C19C:
    case U0::at_0899C1A4: label_fatal(ctx, at);
    }
}

// a0 node, a1 new state.
GUEST_REGION(kind1103_set_state, 0x0899C278, 0x0899C2B8, 0x0899C2D4, 0x0899C300, 0x0899C31C, 0x0899C320, 0x0899C350, 0x0899C378, 0x0899C3C4) {
    switch (const S0 at = GUEST_LABEL(kind1103_set_state)) {
    case S0::at_0899C278: k1103_set_state(ctx, ctx.a0(), ctx.a1()); break;
    case S0::at_0899C31C:  // the actionless enter cases lead straight to the return
    case S0::at_0899C320: break;
    case S0::at_0899C2B8:  // the other actions hold the node and the state in registers
    case S0::at_0899C2D4:
    case S0::at_0899C300:
    case S0::at_0899C350:
    case S0::at_0899C378:
    case S0::at_0899C3C4: label_fatal(ctx, at);
    }
}
