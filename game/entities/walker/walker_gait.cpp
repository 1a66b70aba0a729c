// The walker's gait and travel: the stick picks walking ahead, walking back or standing, the run
// button adds running while the reserve pays for it, the walk clip plays at the gait's speed and
// the body is pushed along the walk direction as fast as the clip's root motion carries it.
#include "game/animation/skeletal/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker_motion.h"
#include "game/simulation/entries.h"

using namespace walker;

namespace {
constexpr VOff clip_finished = 0x28_vb;  // of the track item: () -> non-zero once it has played out
constexpr u32 FORWARD = 0, BACKWARD = 1;

// The machine stands and the walker drops its walk inputs.
void stand(CpuContext& ctx, u32 self) {
    if (const u32 m = machine_of(self)) gcall_virtual(ctx, m, gait::vslot::stand);
    set(self, strafe_input, 0.0f);
    set(self, walk_axis, 0.0f);
}

void gait_select(CpuContext& ctx, u32 self) {
    set(self, walker_flags, get(self, walker_flags) & ~WALKING_BACKWARD);
    const u32 m = machine_of(self);
    const float axis = get(self, walk_axis);
    if (axis > entry::walker_walk_dead_zone.get() || get(self, strafe_input) != 0.0f) {
        if (m != 0) gcall_virtual(ctx, m, gait::vslot::walk, FORWARD);
    } else if (axis < entry::walker_back_dead_zone.get()) {
        set(self, walker_flags, get(self, walker_flags) | WALKING_BACKWARD);
        if (m != 0) gcall_virtual(ctx, m, gait::vslot::walk, BACKWARD);
    } else {
        stand(ctx, self);
    }
    const Mat3 o = mat3_at(self + orientation);
    const Vec3 f = column(o, 2);
    Vec3 s{o.m[8], 0.0f, -o.m[2]};
    if (const float len = length3(s); len != 0.0f) s = s * (1.0f / len);
    const Vec3 d = (f * get(self, walk_axis) + s * get(self, strafe_input)) * frame_step();
    if (length3(d) > 0.0f) return vec3_put(self + move_vector, d);
    Vec3 h{0.0f, 0.0f, 0.0f};
    if (const u32 body = body_of(self)) {
        h = vec3_at(gcall<entry::simbody_get_velocity>(ctx, body));
        h.y = 0.0f;
    }
    if (length3(h) > 0.0f) return vec3_put(self + move_vector, h);
    const Vec3 v = vec3_at(self + move_vector);
    const float len = length3(v);
    // A walker that never moved faces its way; one that stopped keeps its last direction.
    vec3_put(self + move_vector, len != 0.0f ? v * (1.0f / len) : f);
}

void run_update(CpuContext& ctx, u32 self) {
    const u32 m = machine_of(self);
    if (m == 0) return;
    const bool possible = get(self, run_speed) > entry::walker_least_run_speed.get() &&
                          (get(self, walker_flags) & RUN_HELD) != 0 &&
                          get(self, walk_axis) > entry::walker_run_axis_min.get();
    bool running = false;
    if (possible) running = gcall<entry::try_consume_reserve>(ctx, self, get(self, run_cost) * frame_step()) != 0;
    set(m, gait::running, u8{running});
}

void gait_speed_update(CpuContext& ctx, u32 self) {
    const u32 m = machine_of(self);
    if (m == 0) return;
    const float speed = get(m, gait::running) != 0 ? get(self, run_speed) : get(self, walk_speed);
    gcall<entry::walker_set_gait_speed>(ctx, self, speed);
    const u32 clip = gcall<entry::walker_main_clip_lookup>(ctx, self);
    const u32 finished = clip != 0 ? (gcall_virtual(ctx, clip, clip_finished) & 0xFFu) : 1u;
    if ((gcall_virtual(ctx, m, gait::vslot::machine_step, finished) & 0xFFu) == 0) return;
    gcall<entry::walker_anim_stop>(ctx, self);
    gcall<entry::walker_anim_play>(ctx, self, static_cast<u32>(get(m, gait::anim_index)), u32{get(m, gait::idle_anim)},
                                   u32{get(m, gait::backward)}, 0.0f, 0.0f);
}

void body_velocity_update(CpuContext& ctx, u32 self) {
    const u32 body = body_of(self);
    if (instance_of(self) == 0 || !is_local(self) || body == 0) return;
    GuestFrame frame(ctx, 16);
    vec3_put(frame.base(), Vec3{0.0f, 0.0f, 0.0f});
    gcall<entry::walker_root_motion_velocity>(ctx, self, frame.base());
    const float speed = length3(vec3_at(frame.base()));
    const Vec3 v = vec3_at(self + move_vector);
    const float len = length3(v);
    const Vec3 u = len != 0.0f ? v * (1.0f / len) : Vec3{0.0f, 0.0f, 0.0f};
    vec3_put(frame.base(), u * speed);
    gcall<entry::simbody_set_velocity>(ctx, body, frame.base());
}
}  // namespace

// a0 walker: this frame's gait from the stick, and the walk direction. Without a gait machine
// the machine's part is left out.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_gait_select) { gait_select(ctx, ctx.a0()); }

// a0 walker: whether it runs this frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_run_update) { run_update(ctx, ctx.a0()); }

// a0 walker: the gait's speed, one machine step and, when the machine asks, its next clip.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_gait_speed_update) { gait_speed_update(ctx, ctx.a0()); }

// a0 walker: the body moves along the walk direction at the root motion's speed.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_body_velocity_update) { body_velocity_update(ctx, ctx.a0()); }

// a0 walker: it stands still.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_stand) { stand(ctx, ctx.a0()); }
