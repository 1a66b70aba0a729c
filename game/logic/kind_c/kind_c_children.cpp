// The child handling shared by the supervising node kinds, and the tracker's target test.
#include "game/logic/kind_c/kind_c_children.h"

void kind_c_release_child(CpuContext& ctx, u32 node, u32 kind) {
    const u32 c = gcall<entry::node_find_child>(ctx, node, node, kind, 0u);
    if (c == 0) return;
    gcall<entry::node_detach_child>(ctx, node, c);
    gcall<entry::node_propagate_state>(ctx, c);
    receiver_release_node(ctx, kind_c_brain(node), c);
}

void kind_c_release_children(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    LoopBound bound("supervisor children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0; c = get(node, logic_node::first_child)) {
        bound.step();
        gcall<entry::node_detach_child>(ctx, node, c);
        receiver_release_node(ctx, brain, c);
    }
}

// a0 tracker; v0 = 1 when its current entry exists and names an object (not 999), else 0.
GUEST_FUNCTION_DIRECT(tracker_has_target) {
    const u32 e = get(ctx.a0(), target_tracker::entry);
    ctx.v0() = e != 0 && get(e, target_entry::object_id) != OBJECT_ID_NONE ? 1u : 0u;
}

bool kind_c_brain_has_target(CpuContext& ctx, u32 node) {
    const u32 tracker = gcall<entry::brain_tracker_get>(ctx, kind_c_brain(node));
    return gcall<entry::tracker_has_target>(ctx, tracker) != 0;
}
