// The walker's frame: the vehicle's shared steps, then either its own steering, gait and travel
// (steered here, with no override holding the game's controls) or the remote walker's shorter
// round, and in every case the base's late steps and the bone bodies last.
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker_motion.h"
#include "game/flow/flow/entries.h"

using namespace walker;

namespace {
void update(CpuContext& ctx, u32 self) {
    gcall<entry::control_view_select>(ctx, self);
    gcall<entry::vehicle_engine_effects_update>(ctx, self);
    gcall<entry::vehicle_crossfade_sound_step>(ctx, self);
    gcall<entry::vehicle_tracking_step>(ctx, self);
    gcall<entry::vehicle_engine_sound_step>(ctx, self);
    gcall<entry::walker_apply_extra_def>(ctx, self);
    if (entry::draw_override.get() == 0 && is_local(self)) {
        gcall<entry::walker_turn_update>(ctx, self);
        gcall<entry::walker_pitch_update>(ctx, self);
        gcall<entry::walker_gait_select>(ctx, self);
        gcall<entry::walker_body_pose_sync>(ctx, self);
        gcall<entry::walker_run_update>(ctx, self);
        gcall<entry::walker_gait_speed_update>(ctx, self);
        gcall<entry::walker_body_velocity_update>(ctx, self);
        gcall<entry::vehicle_body_pull_pose>(ctx, self);
    } else {
        if (gcall_virtual(ctx, self, vslot::usable) == 0) gcall<entry::walker_stand>(ctx, self);
        gcall<entry::walker_body_pose_sync>(ctx, self);
        gcall<entry::walker_gait_speed_update>(ctx, self);
        gcall<entry::walker_body_velocity_update>(ctx, self);
    }
    gcall_virtual(ctx, self, vslot::late_update);
    gcall<entry::vehicle_base_update>(ctx, self);
    gcall<entry::walker_bone_bodies_update>(ctx, self);
}
}  // namespace

// a0 walker: one frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_update) { update(ctx, ctx.a0()); }
