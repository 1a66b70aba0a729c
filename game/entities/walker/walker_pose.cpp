// What the walker answers about its pose: where it is and how it is turned (its own ground
// position and drawn rotation while it is steered here, the vehicle base's answers otherwise),
// where a carried item fires from, the variant-2 model's rotation, the root motion of its walk,
// its gait speed, the clip on its main track, a bone body's position and the point ahead of the
// current view.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker_motion.h"
#include "game/render/render_context.h"
#include "game/models/entries.h"
#include "game/simulation/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/weapons/entries.h"

using namespace walker;

namespace {
constexpr u32 FIXED_AIM = 0x400;  // of the vehicle flags: aim from the fixed point
constexpr u32 fixed_aim_point = vehicle::vector1004;
constexpr u32 CARRIER_POSE_BYTES = 64;

u32 rotation(CpuContext& ctx, u32 self) { return gcall_virtual(ctx, self, vslot::rotation); }

void vehicle_aim(CpuContext& ctx, u32 self, u32 out, u32 item) {
    if ((get(self, vehicle::flags) & FIXED_AIM) != 0) return vec3_put(out, vec3_at(self + fixed_aim_point));
    if (is_local(self)) return void(gcall<entry::view_aim_point>(ctx, self, out, item));
    GuestFrame frame(ctx, CARRIER_POSE_BYTES);
    gcall<entry::item_carrier_pose_query>(ctx, frame.base(), item, 1u);
    const Vec3 p = vec3_at(frame.base());
    const Mat3 r = mat3_at(gcall_virtual(ctx, self, vslot::aim_basis));
    vec3_put(out, p + mat3_apply(r, Vec3{0.0f, 0.0f, entry::vehicle_aim_muzzle_reach.get()}));
}

u32 model_rotation(CpuContext& ctx, u32 self) {
    if (gcall_virtual(ctx, self, vslot::variant) != 2) return rotation(ctx, self);
    const u32 m = entry::walker_model_rotation_matrix;
    if (entry::walker_model_rotation_ready.get() == 0) {
        mat3_put(m, mat3_at(entry::mat3_identity));
        entry::walker_model_rotation_ready.set(1);
    }
    if (const u32 inst = instance_of(self)) {
        const Vec3 a = vec3_at(inst + model_angles);
        mat3_put(m, matrix_from_euler(a.x, a.y, a.z));
    }
    const Mat3 own = mat3_at(rotation(ctx, self));
    mat3_put(m, mat3_mul(own, mat3_at(m)));
    return m;
}

void root_motion_velocity(CpuContext& ctx, u32 self, u32 out) {
    const u32 inst = instance_of(self);
    if (inst == 0) return;
    gcall<entry::slot_apply_value>(ctx, inst);
    GuestFrame frame(ctx, 16);
    if (gcall<entry::anim_layer_get_motion>(ctx, get(inst, minst::root_layer), frame.base()) == 0) return;
    const Mat3 r = mat3_at(rotation(ctx, self));
    vec3_put(out, mat3_apply(r, vec3_at(frame.base())) * get(self, gait_speed));
}

float set_gait_speed(u32 self, float speed) {
    set(self, gait_speed, speed);
    const float step = speed * frame_step();
    set(self + MODEL_AT + mobj::model, mcomp::transform_value, step);
    return step;
}

u32 main_clip(CpuContext& ctx, u32 self) {
    const u32 inst = instance_of(self);
    if (inst == 0) return 0;
    const u32 value = gcall<entry::keyed_tree_find>(ctx, inst + minst::tracks, get(self, anim_key_main), 1u);
    return value != 0 ? rd32(value) : 0u;
}

// The index comes from weapon code: only an entry inside the array that holds a body answers.
void body_position(CpuContext& ctx, u32 self, u32 index, u32 out) {
    const u32 array = get(self, bodies);
    if (array == 0 || index >= get(self, body_count)) return;
    const u32 body = rd32(array + 4 * index);
    if (body == 0) return;
    vec3_put(out, vec3_at(gcall<entry::simbody_get_position>(ctx, body)));
}

void view_aim_point(u32 out) {
    const u32 v = render_ctx_current();
    const Vec3 pos{get(v, rctx::pos_x), get(v, rctx::pos_y), get(v, rctx::pos_z)};
    const Vec3 ahead = column(mat3_at(v + rctx::ROTATION), 2);
    vec3_put(out, pos + ahead * entry::walker_view_aim_reach.get());
}
}  // namespace

// a0 walker; v0 nine floats by rows.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_get_rotation) {
    const u32 self = ctx.a0();
    ctx.v0() = is_local(self) ? self + display_rotation : gcall<entry::vehicle_rotation>(ctx, self);
}

// a0 walker; v0 three floats.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_get_position) {
    const u32 self = ctx.a0();
    ctx.v0() = is_local(self) ? self + ground_position : gcall<entry::vehicle_position>(ctx, self);
}

// a0 walker, a1 point out, a2 item. A walker steered here never aims from the fixed point.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_aim_origin) {
    const u32 self = ctx.a0();
    if (is_local(self)) return void(gcall<entry::view_aim_point>(ctx, self, ctx.a1(), ctx.a2()));
    gcall<entry::vehicle_aim_origin>(ctx, self, ctx.a1(), ctx.a2());
}

// a0 vehicle, a1 point out, a2 item.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_aim_origin) { vehicle_aim(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 vehicle; v0 what its rotation query answers.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_rotation_call) { ctx.v0() = rotation(ctx, ctx.a0()); }

// a0 walker; v0 nine floats by rows, shared by every walker until the next call.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_model_rotation) { ctx.v0() = model_rotation(ctx, ctx.a0()); }

// a0 walker, a1 three floats out: this frame's root motion in the world, at the gait's speed.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_root_motion_velocity) { root_motion_velocity(ctx, ctx.a0(), ctx.a1()); }

// a0 walker, f12 speed; f0 the model's animation step it gives this frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_set_gait_speed) { ctx.setf(0, set_gait_speed(ctx.a0(), ctx.getf(12))); }

// a0 walker; v0 the clip object of its main track, 0 when none.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_main_clip_lookup) { ctx.v0() = main_clip(ctx, ctx.a0()); }

// a0 walker, a1 bone index, a2 point out: the bone body's position, or out left as it was.
GUEST_FUNCTION(walker_body_position, 0x08A64550) { body_position(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 walker, a1 point out: a fixed distance ahead of the current view.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_view_aim_point) { view_aim_point(ctx.a1()); }
