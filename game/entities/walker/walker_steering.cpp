// The walker's steering on this machine: the yaw rate turns its heading (its gait machine plays
// a turning step while the rate is well off zero), and the pitch rate lifts or lowers its head
// between the two limits of its class.
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker_motion.h"

using namespace walker;

namespace {
bool can_turn(CpuContext& ctx, u32 m) { return m != 0 && gcall_virtual(ctx, m, gait::vslot::can_turn) != 0; }

void turn_update(CpuContext& ctx, u32 self) {
    gcall<entry::vehicle_axis_step_a>(ctx, self);
    const u32 m = machine_of(self);
    float step = 0.0f;
    if (!can_turn(ctx, m)) {
        // A walker without a machine cannot turn either.
        set(self, yaw_rate, 0.0f);
    } else {
        const float rate = get(self, yaw_rate);
        if (rate > entry::walker_turn_right_threshold.get()) gcall_virtual(ctx, m, gait::vslot::turn_positive);
        else if (rate < entry::walker_turn_left_threshold.get()) gcall_virtual(ctx, m, gait::vslot::turn_negative);
        step = get(self, yaw_rate) * frame_step();
    }
    GuestFrame frame(ctx, 36);
    mat3_put(frame.base(), yaw_matrix(step));
    gcall_virtual(ctx, self, vslot::rotate_by, frame.base());
}

// The turn D applies in the walker's own frame: heading O D, walk direction D v.
void apply_rotation(u32 self, const Mat3& d) {
    mat3_put(self + orientation, mat3_mul(mat3_at(self + orientation), d));
    vec3_put(self + move_vector, mat3_apply(d, vec3_at(self + move_vector)));
}

void pitch_update(CpuContext& ctx, u32 self) {
    if (gcall<entry::input_mapping_flag>(ctx, self) != 0) return;
    gcall<entry::vehicle_axis_step_b>(ctx, self);
    float p = get(self, head_pitch) + get(self, pitch_rate) * frame_step();
    if (p > get(self, view_limit_x)) {
        p = get(self, view_limit_x);
        set(self, pitch_rate, 0.0f);
    } else if (p < get(self, view_limit_x_low)) {
        p = get(self, view_limit_x_low);
        set(self, pitch_rate, 0.0f);
    }
    set(self, head_pitch, p);
}
}  // namespace

// a0 walker: one frame of turning.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_turn_update) { turn_update(ctx, ctx.a0()); }

// a0 walker, a1 nine floats by rows: the walker's heading and walk direction turn by it.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_apply_rotation) { apply_rotation(ctx.a0(), mat3_at(ctx.a1())); }

// a0 walker: one frame of head pitch, unless the input mapping holds it.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_pitch_update) { pitch_update(ctx, ctx.a0()); }
