// Kind 1106: walks the unit toward a point: the position of an object it follows frame by frame,
// or a point fixed when a state is entered (that object's position, or the last of its side's
// points). It steers through the brain's requested direction and speed, and tells the brain
// through two bits of its flag word when it leaves the follow state and when it has come close.
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/id_walk.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"

namespace {
using UL = kind1106_update_label;
using SL = kind1106_set_state_label;

namespace k {
constexpr Field<i32, 32> state;
constexpr Field<u32, 36> object_id;  // to follow, 999 = none
constexpr u32 point = 40;            // three floats
}  // namespace k

constexpr u32 STATES = 5;
constexpr i32 S_FOLLOW = 1, S_NEAR = 2, S_FAILED = 3;
constexpr u32 BRAIN_LEFT = 8u;   // of the brain's flag word: the node left its follow state
constexpr u32 BRAIN_CLOSE = 0x10u;  // set by others: the follow may end
constexpr Field<u32, 4> owner_team;  // of the owning entity
constexpr Field<u32, 32> point_side;  // of a side point: its side

void brain_bits(u32 brain, u32 on, u32 off) { set(brain, node_brain::flags, (get(brain, node_brain::flags) | on) & ~off); }

// The followed object, 0 when there is none or it is being removed.
u32 followed(u32 node) {
    const u32 id = get(node, k::object_id);
    return id != OBJECT_ID_NONE ? id_table_find(entry::type8018_objects_by_id, id, true, Flavour::id_vbase) : 0u;
}

void set_state(CpuContext& ctx, u32 node, u32 s);

void fail(CpuContext& ctx, u32 node) {
    node_flags_set(node, logic_node::FLAG_FAILED);
    set_state(ctx, node, S_FAILED);
}

void steer(CpuContext& ctx, u32 node, float fraction) {
    const u32 brain = kind_c_brain(node);
    const float fast = get(brain, node_brain::speed_max), slow = get(brain, node_brain::speed_min);
    GuestFrame frame(ctx, 12);
    const Vec3 point = vec3_at(node + k::point);
    vec3_put(frame.base(), point - owner_position(ctx, kind_c_entity(node)));
    gcall<entry::brain_move_dir>(ctx, brain, frame.base(), 0u, 0u, fast - fraction * (fast - slow));
}

void follow(CpuContext& ctx, u32 node) {
    const u32 obj = followed(node);
    if (obj == 0) return fail(ctx, node);
    const u32 brain = kind_c_brain(node);
    vec3_put(node + k::point, owner_position(ctx, obj));
    const Vec3 point = vec3_at(node + k::point);
    const Vec3 d = point - owner_position(ctx, kind_c_entity(node));
    if ((get(brain, node_brain::flags) & BRAIN_LEFT) != 0 && dot3(d, d) <= entry::k1106_arrive_sq.get()) brain_bits(brain, 0, BRAIN_LEFT);
    steer(ctx, node, entry::k1106_follow_fraction.get());
    if ((get(brain, node_brain::flags) & BRAIN_CLOSE) != 0) set_state(ctx, node, S_NEAR);
}

u32 update(CpuContext& ctx, u32 node) {
    if (node_has(node, logic_node::FLAG_FAILED)) return 1;
    const u32 s = (u32)get(node, k::state);
    if (s >= STATES) return 0;
    switch (const UL at = GUEST_LABEL_AT(kind1106_update, entry::kind1106_update_table, s)) {
    case UL::at_089A06E4: set_state(ctx, node, S_FOLLOW); break;
    case UL::at_089A0710: follow(ctx, node); break;
    case UL::at_089A0924: steer(ctx, node, entry::k1106_point_fraction.get()); break;
    case UL::at_089A06F4:
    case UL::at_089A06F8: break;
    case UL::at_089A0690: label_fatal(ctx, at);  // the routine itself is no action
    }
    return 0;
}

// The last of the owner side's points met in the walk; false when the side has none.
bool side_point(CpuContext& ctx, u32 node) {
    const u32 side = gcall<entry::team_to_side>(ctx, get(kind_c_entity(node), owner_team));
    bool found = false;
    KindIdWalk walk(ctx, entry::home_marker_table, true, Flavour::id_vbase);
    for (u32 p = walk.next(); p != 0; p = walk.next()) {
        if (get(p, point_side) != side) continue;
        vec3_put(node + k::point, owner_position(ctx, p));
        found = true;
    }
    return found;
}

void set_state(CpuContext& ctx, u32 node, u32 s) {
    if (get(node, k::state) == S_FOLLOW) brain_bits(kind_c_brain(node), BRAIN_LEFT, 0);
    set(node, k::state, (i32)s);
    if (s >= STATES) return;
    switch (const SL at = GUEST_LABEL_AT(kind1106_set_state, entry::kind1106_entry_table, s)) {
    case SL::at_089A0A44:
        if (const u32 obj = followed(node)) vec3_put(node + k::point, owner_position(ctx, obj));
        else fail(ctx, node);
        break;
    case SL::at_089A0ADC:
        if (!side_point(ctx, node)) fail(ctx, node);
        break;
    case SL::at_089A0A94:
    case SL::at_089A0A98: break;
    case SL::at_089A09E4: label_fatal(ctx, at);  // the routine itself is no action
    }
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1106_ctor, 0x089A05A4) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1106u);
    set(node, logic_node::vtable, u32{entry::kind1106_vtable});
    set(node, k::object_id, OBJECT_ID_NONE);
    set(node, k::state, 0);
    vec3_put(node + k::point, vec3_at(entry::vec3_zero));
}

// a0 node: every child back to the brain; the brain is left told that the node has let go.
GUEST_FUNCTION(kind1106_release_children, 0x089A0608) {
    const u32 node = ctx.a0(), brain = kind_c_brain(node);
    LoopBound bound("kind 1106 children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0; c = get(node, logic_node::first_child)) {
        bound.step();
        gcall<entry::node_detach_child>(ctx, node, c);
        receiver_release_node(ctx, brain, c);
    }
    brain_bits(brain, BRAIN_LEFT, BRAIN_CLOSE);
}

// a0 node; v0 = 1 for a failed node, else 0.
GUEST_REGION(kind1106_update, 0x089A0690, 0x089A06E4, 0x089A06F4, 0x089A06F8, 0x089A0710, 0x089A0924) {
    const UL at = GUEST_LABEL(kind1106_update);
    if (at == UL::at_089A06F4 || at == UL::at_089A06F8) return;  // the states without an action
    if (at != UL::at_089A0690) label_fatal(ctx, at);  // the actions hold the node in a register
    ctx.v0() = update(ctx, ctx.a0());
}

// a0 node, a1 state.
GUEST_REGION(kind1106_set_state, 0x089A09E4, 0x089A0A44, 0x089A0A94, 0x089A0A98, 0x089A0ADC) {
    const SL at = GUEST_LABEL(kind1106_set_state);
    if (at == SL::at_089A0A94 || at == SL::at_089A0A98) return;  // the states without an action
    if (at != SL::at_089A09E4) label_fatal(ctx, at);  // the actions hold the node in a register
    set_state(ctx, ctx.a0(), ctx.a1());
}
