// The waypoint agent's hold on the objects that stand at waypoints: an object one agent heads
// for (reserved) or uses (held) carries a reserved bit, so other agents pass its waypoint by.
#include "game/logic/pool/entries.h"
#include "game/logic/waypoint/waypoint_agent.h"

namespace {
void mark(u32 obj, bool reserved) {
    const u32 bits = get(obj, wobject::bits84);
    set(obj, wobject::bits84, reserved ? bits | wobject::RESERVED : bits & ~wobject::RESERVED);
}

// Clears the reserved bit of the object whose id the agent's `slot` holds, when that object
// still exists; the slot names nothing afterwards.
template <typename Slot>
void release(CpuContext& ctx, u32 a, Slot slot) {
    const i32 id = get(a, slot);
    if (id != wagent::ID_NONE) {
        const u32 obj = gcall<entry::id_table_find_a>(ctx, entry::object_table_a, id, 1u);
        if (obj != 0) mark(obj, false);
    }
    set(a, slot, wagent::ID_NONE);
}

// The previous object of `slot` let go, then `obj` (when there is one) taken into it.
template <typename Slot>
void take(CpuContext& ctx, u32 a, u32 obj, Slot slot) {
    release(ctx, a, slot);
    if (obj == 0) return;
    set(a, slot, get(obj, wobject::id));
    mark(obj, true);
}
}  // namespace

// a0 agent, a1 object or 0.
GUEST_FUNCTION(agent_reserve_object, 0x0895DB2C) { take(ctx, ctx.a0(), ctx.a1(), wagent::reserved_object_id); }
GUEST_FUNCTION(agent_hold_object, 0x0895DB70) { take(ctx, ctx.a0(), ctx.a1(), wagent::held_object_id); }

// a0 agent.
GUEST_FUNCTION(agent_release_reserved, 0x0895DAC8) { release(ctx, ctx.a0(), wagent::reserved_object_id); }
GUEST_FUNCTION(agent_release_held, 0x0895DA64) { release(ctx, ctx.a0(), wagent::held_object_id); }

GUEST_FUNCTION(agent_set_halted, 0x0895DBE4) {
    set(ctx.a0(), wagent::flags, get(ctx.a0(), wagent::flags) | wagent::F_HALTED);
}
GUEST_FUNCTION(agent_clear_halted, 0x0895DBF4) {
    set(ctx.a0(), wagent::flags, get(ctx.a0(), wagent::flags) & ~wagent::F_HALTED);
}

// a0 agent; v0 = no side-step in progress.
GUEST_FUNCTION(agent_sidestep_idle, 0x0895D9B4) { ctx.v0() = get(ctx.a0(), wagent::sidestep_state) == 0 ? 1u : 0u; }
