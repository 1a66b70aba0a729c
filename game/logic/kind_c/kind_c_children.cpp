// The tracker's target test of the supervising node kinds.
#include "game/logic/kind_c/kind_c_children.h"

// a0 tracker; v0 = 1 when its current entry exists and names an object (not 999), else 0.
GUEST_FUNCTION_DIRECT(tracker_has_target) {
    const u32 e = get(ctx.a0(), target_tracker::entry);
    ctx.v0() = e != 0 && get(e, target_entry::object_id) != OBJECT_ID_NONE ? 1u : 0u;
}

bool kind_c_brain_has_target(CpuContext& ctx, u32 node) {
    const u32 tracker = gcall<entry::brain_tracker_get>(ctx, kind_c_brain(node));
    return gcall<entry::tracker_has_target>(ctx, tracker) != 0;
}
