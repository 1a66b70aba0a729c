// Kind 1102: the engage supervisor. While the brain's tracker holds no target the node keeps an
// idle roam child (kind 1157); once it holds one, the roam gives way to a pursuer (kind 1156) set
// on the target, watched until the target is lost, the pursuer ends or the pursuit runs too long.
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/behaviour_nodes.h"

namespace {
using UL = kind1102_update_label;
using SL = kind1102_set_state_label;

namespace k {
constexpr Field<u32, 32> state;
constexpr Field<float, 36> timer;  // time in the current state
constexpr Field<u8, 40> pursued;   // a pursuer was started once
constexpr u32 size = 44;
static_assert(fields_fit(size, state, timer, pursued));
}  // namespace k

constexpr u32 STATES = 5;
constexpr u32 S_IDLE = 1, S_PURSUE = 2, S_FAILED = 3;
constexpr i32 KIND_ROAM = 1157, KIND_PURSUE = 1156;
constexpr u32 NO_THREAT_CHECK = 0x0030CFFAu;  // an owner class that ignores the busy bit below
constexpr u32 OWNER_BUSY = 4u;                // of the owner's word +288

u32 tracker_of(CpuContext& ctx, u32 brain) { return gcall<entry::brain_tracker_get>(ctx, brain); }
u32 tracked_id(u32 tracker) {
    const u32 e = get(tracker, target_tracker::entry);
    return e != 0 ? get(e, target_entry::object_id) : OBJECT_ID_NONE;
}

void set_state(CpuContext& ctx, u32 node, u32 s, u32 id);

// Exit and enter actions share one set of labels.
void action(CpuContext& ctx, u32 node, SL at, u32 id) {
    switch (at) {
    case SL::at_0899B2BC: behaviour_release_child(ctx, node, KIND_ROAM); break;
    case SL::at_0899B3DC: behaviour_release_child(ctx, node, KIND_PURSUE); break;
    case SL::at_0899B304:
        if (behaviour_add_child(ctx, node, KIND_ROAM) == 0) {
            node_flags_set(node, logic_node::FLAG_FAILED);
            set_state(ctx, node, S_FAILED, OBJECT_ID_NONE);
        }
        break;
    case SL::at_0899B358:
        if (const u32 c = behaviour_add_child(ctx, node, KIND_PURSUE)) {
            gcall<entry::kind1156_set_target>(ctx, c, id);
            set(node, k::pursued, u8{1});
        } else {
            set_state(ctx, node, S_IDLE, OBJECT_ID_NONE);
        }
        break;
    case SL::at_0899B390: node_flags_set(node, logic_node::FLAG_DONE); break;
    case SL::at_0899B2D8:
    case SL::at_0899B2DC:
    case SL::at_0899B320:
    case SL::at_0899B324: break;
    case SL::at_0899B274:
    case SL::at_0899B3C8: label_fatal(ctx, at);  // the routine and its join are no actions
    }
}

void set_state(CpuContext& ctx, u32 node, u32 s, u32 id) {
    const u32 old = get(node, k::state);
    if (old < STATES) action(ctx, node, GUEST_LABEL_AT(kind1102_set_state, entry::kind1102_exit_table, old), id);
    set(node, k::state, s);
    set(node, k::timer, 0.0f);
    if (s < STATES) action(ctx, node, GUEST_LABEL_AT(kind1102_set_state, entry::kind1102_enter_table, s), id);
}

void wait_for_target(CpuContext& ctx, u32 node, u32 brain) {
    if (get(node, k::pursued) != 0 && !(get(node, k::timer) > entry::k1102_reengage_wait.get())) return;
    const u32 tracker = tracker_of(ctx, brain);
    if (gcall<entry::tracker_has_target>(ctx, tracker) == 0) return;
    const u32 owner = get(brain, node_brain::owner);
    if (get(owner, node_entity::class_hash) != NO_THREAT_CHECK && (get(owner, node_entity::word_288) & OWNER_BUSY) != 0) return;
    set_state(ctx, node, S_PURSUE, tracked_id(tracker));
}

void supervise(CpuContext& ctx, u32 node, u32 brain) {
    const u32 tracker = tracker_of(ctx, brain);
    if (gcall<entry::tracker_has_target>(ctx, tracker) == 0 || behaviour_child_over(node)) set_state(ctx, node, S_IDLE, OBJECT_ID_NONE);
    // Tested after a possible change of state, whose timer starts again at 0.
    if (get(node, k::timer) > entry::k1102_pursuit_limit.get()) {
        gcall<entry::tracker_clear>(ctx, tracker, entry::k1102_reengage_wait.get());
        set_state(ctx, node, S_IDLE, OBJECT_ID_NONE);
    }
}

u32 update(CpuContext& ctx, u32 node, float dt) {
    const u32 brain = kind_c_brain(node);
    if (node_has(node, logic_node::FLAG_FAILED)) return 1;
    if (brain == 0) return 0;
    set(node, k::timer, get(node, k::timer) + dt);
    const u32 s = get(node, k::state);
    if (s >= STATES) return 0;
    switch (const UL at = GUEST_LABEL_AT(kind1102_update, entry::kind1102_update_table, s)) {
    case UL::at_0899B120: wait_for_target(ctx, node, brain); break;
    case UL::at_0899B1D4: supervise(ctx, node, brain); break;
    case UL::at_0899B1C4:
    case UL::at_0899B1C8: set_state(ctx, node, S_IDLE, OBJECT_ID_NONE); break;
    case UL::at_0899B184:
    case UL::at_0899B188: break;
    case UL::at_0899B0B0:
    case UL::at_0899B1B4: label_fatal(ctx, at);  // the routine and its join are no actions
    }
    return 0;
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1102_ctor, 0x0899B010) {
    const u32 node = ctx.a0();
    gcall<entry::second_base_ctor>(ctx, node, ctx.a1(), 1102u);
    set(node, logic_node::vtable, u32{entry::kind1102_vtable});
    set(node, k::pursued, u8{0});
    set(node, k::state, 0u);
    set(node, k::timer, 0.0f);
}

// a0 node: every child given back to the brain.
GUEST_FUNCTION(kind1102_release_children, 0x0899B050) { behaviour_release_children(ctx, ctx.a0(), false); }

// a0 node, f12 frame time; v0 = 1 once the node has failed.
GUEST_REGION(kind1102_update, 0x0899B0B0, 0x0899B120, 0x0899B184, 0x0899B188, 0x0899B1B4, 0x0899B1C4, 0x0899B1C8, 0x0899B1D4) {
    const UL at = GUEST_LABEL(kind1102_update);
    if (at == UL::at_0899B184 || at == UL::at_0899B188) return;  // the states without an action
    if (at != UL::at_0899B0B0) label_fatal(ctx, at);  // the actions hold the node and brain in registers
    ctx.v0() = update(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, a1 state, a2 target id (999 = none).
GUEST_REGION(kind1102_set_state, 0x0899B274, 0x0899B2BC, 0x0899B2D8, 0x0899B2DC, 0x0899B304, 0x0899B320, 0x0899B324, 0x0899B358, 0x0899B390, 0x0899B3C8, 0x0899B3DC) {
    const SL at = GUEST_LABEL(kind1102_set_state);
    if (at == SL::at_0899B2D8 || at == SL::at_0899B2DC || at == SL::at_0899B320 || at == SL::at_0899B324) return;
    if (at != SL::at_0899B274) label_fatal(ctx, at);  // the other actions hold the node in a register
    set_state(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}
