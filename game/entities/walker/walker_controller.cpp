// A walker changing hands: the vehicle's change first; then, when it is steered here from now
// on, its walk direction starts along the body's forward axis, its drawn pose follows the body,
// and the mounted-trigger block is let go.
#include "game/entities/vehicle/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker_motion.h"
#include "game/simulation/entries.h"

using namespace walker;

namespace {
constexpr u32 TRIGGER_BLOCK = 0x8;  // of control_bits

void set_controller(CpuContext& ctx, u32 self, u32 id) {
    gcall<entry::vehicle_set_controller>(ctx, self, id);
    if (!is_local(self)) return;
    if (const u32 body = body_of(self)) {
        const Mat3 r = mat3_at(gcall<entry::simbody_get_rotation>(ctx, body));
        vec3_put(self + move_vector, mat3_apply(r, Vec3{0.0f, 0.0f, entry::walker_control_move_reach.get()}));
    }
    gcall<entry::walker_body_pose_sync>(ctx, self);
    set(self, control_bits, get(self, control_bits) & ~TRIGGER_BLOCK);
}
}  // namespace

// a0 walker, a1 the new controller's id (999: nobody).
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_set_controller) { set_controller(ctx, ctx.a0(), ctx.a1()); }
