// The soldier's placement and orientation methods: setting its transform (body, heading, aim and
// model instance), the view transform with the camera record made on first use and the aim
// turned toward a held target, the matrix that faces that target (blended in from the last
// orientation reset), and the body turning toward the walking direction at a fixed rate.
#include <algorithm>
#include <cmath>
#include "game/replicated/base/entries.h"
#include "game/animation/controllers/layer_pose.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/rotation.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/players/entries.h"

using namespace soldier;

namespace {
constexpr u32 NO_ID = 999;
constexpr u32 LOOK_LOCKED = 0x8000;
constexpr u32 CAMERA_REF_NAME = 0x3E92A10Eu, CAMERA_REF_DEFAULT = 0xD862D8B3u;
constexpr u32 INSTANCE_FLAGS = 0x03000000u;
constexpr u32 AIM_FLAG_BIT = 0x8;  // of the item's word +524: the target's aim point it asks for
constexpr Field<u32, 92> player_index;    // of the controlling player object
constexpr Field<u32, 104> model_instance;  // of the model part
constexpr Field<u32, 524> item_aim_word;
// Slots of the soldier's table (and of a target's).
constexpr VOff TRANSFORM_DONE = 568_vb, CURRENT_ITEM = 472_vb, FACES_AWAY = 648_vb, POSE_MODEL = 680_vb;
constexpr VOff TARGET_AIM_POINT = 120_vb;  // (out, flag, 0, zero vector; f12..f15)
constexpr VOff MODEL_POSITION = 28_vb;     // on a model part: () -> three floats
constexpr u32 SOLDIER_TYPE = 0x8005;

u32 look(CpuContext& ctx, u32 self) { return gcall_virtual(ctx, self, controllable::vslot::look_matrix); }

// The quaternion of the nine floats at m, through the guest's routine.
Quat quat_of(CpuContext& ctx, u32 m) {
    GuestFrame f(ctx, 16);
    gcall<entry::quat_from_matrix>(ctx, f.at(0), m);
    return quat_at(f.at(0));
}
// The rotation whose forward axis is d.
Mat3 facing(CpuContext& ctx, Vec3 d) {
    GuestFrame f(ctx, 48);
    vec3_put(f.at(36), d);
    gcall<entry::basis_from_direction>(ctx, f.at(0), f.at(36));
    return mat3_at(f.at(0));
}
// The soldier's own blend of two orientations, from a toward b by w: the animation layers' blend
// up to its last step, which here divides each component by the length where theirs multiplies
// by its reciprocal. The two can part in the last bit, so each keeps its own step.
Quat soldier_slerp(Quat a, Quat b, float w, float limit) {
    const Quat r = pose_slerp_weighted(a, b, w, limit);
    const float n = r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w;
    if (n == 0.0f) return r;
    const float len = std::sqrt(n);
    return Quat{r.x / len, r.y / len, r.z / len, r.w / len};
}
Quat quat_of(CpuContext& ctx, const Mat3& m) {
    GuestFrame f(ctx, 48);
    mat3_put(f.at(0), m);
    return quat_of(ctx, f.at(0));
}
void set_heading(CpuContext& ctx, u32 self, const Mat3& m) {
    GuestFrame f(ctx, 48);
    mat3_put(f.at(0), m);
    gcall<entry::soldier_set_heading_from>(ctx, self, f.at(0));
}

// Steps 2-8 of the lock-on: the matrix facing the held target from the eye E, or false.
bool lock_on(CpuContext& ctx, u32 self, u32 out, u32 eye) {
    if ((get(self, controllable::control_flags) & LOOK_LOCKED) == 0) return false;
    const u32 id = gcall_virtual(ctx, self, controllable::vslot::target_id);
    const u32 t = gcall<entry::id_table_find_vbase>(ctx, u32{entry::active_object_table}, id, 1u);
    if (t == 0) return false;
    u32 flag = 0;
    if (const u32 item = gcall_virtual(ctx, self, CURRENT_ITEM)) flag = (get(item, item_aim_word) & AIM_FLAG_BIT) != 0 ? 1u : 0u;
    GuestFrame f(ctx, 16);
    const u32 a = f.at(0);
    gcall_virtual(ctx, t, TARGET_AIM_POINT, a, flag, 0u, u32{entry::vec3_zero}, get(self, reset_age),
                  rdf(self + control_tunables + 8), rdf(self + control_tunables + 4), 0.0f);
    Vec3 d = vec3_at(a) - vec3_at(eye);
    if (get(controllable::id_base_of(t), oroot::type_id) == SOLDIER_TYPE) {
        const Vec3 pt = vec3_at(gcall_virtual(ctx, controllable::model_base_of(t), MODEL_POSITION));
        const Vec3 ps = vec3_at(gcall_virtual(ctx, self, controllable::vslot::position));
        if (std::fabs(pt.y - ps.y) < entry::soldier_lock_same_height.get()) {
            const float l = std::sqrt(d.x * d.x + d.z * d.z);
            const float s = std::max(0.0f, (entry::soldier_lock_flat_range.get() - l) * entry::soldier_lock_flat_scale.get());
            d.y = (entry::soldier_lock_one.get() - s) * d.y;
        }
    }
    const float age = get(self, reset_age), blend = rdf(self + control_tunables);
    if (age < blend) {
        const Quat q1 = quat_of(ctx, facing(ctx, d));
        const float t01 = blend > 0.0f ? age / blend : entry::soldier_lock_one.get();
        mat3_put(out, mat3_of_quat(soldier_slerp(quat_at(self + orientation), q1, t01, entry::soldier_lock_slerp_limit.get())));
    } else {
        mat3_put(out, facing(ctx, d));
    }
    return true;
}
}  // namespace

// a0 soldier, a1 position, a2 rotation: the body and model follow, the heading takes the yaw,
// the aim takes the whole rotation, and the model instance is placed.
GUEST_FUNCTION(soldier_set_transform, 0x08A258A4) {
    const u32 self = ctx.a0(), p = ctx.a1(), r = ctx.a2();
    gcall<entry::world_object_set_pose>(ctx, self, p, r);
    gcall<entry::soldier_set_heading_from>(ctx, self, r);
    mat3_put(self + aim_matrix, mat3_at(r));
    gcall_virtual(ctx, self, TRANSFORM_DONE, 1u);
    if (const u32 inst = get(controllable::model_base_of(self), model_instance)) {
        const u32 pos = gcall_virtual(ctx, self, controllable::vslot::position);
        const u32 rot = gcall_virtual(ctx, self, controllable::vslot::rotation);
        gcall<entry::model_instance_set_transform>(ctx, inst, pos, rot, INSTANCE_FLAGS, entry::soldier_instance_step.get());
    }
}

// a0 soldier, a1 out position, a2 out matrix: the camera record is made on first use; the base
// fills both from it, and a held target turns the view and the aim toward it.
GUEST_FUNCTION(soldier_get_view_transform, 0x08A25C7C) {
    const u32 self = ctx.a0(), p = ctx.a1(), r = ctx.a2();
    if (get(self, controllable::view_object) == 0) {
        u32 k = 0;
        const u32 owner = get(self, controllable::controller_id);
        if (owner != NO_ID)
            if (const u32 o = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, owner, 1u)) k = get(o, player_index);
        const u32 part = controllable::id_base_of(self);
        const u32 def = gcall<entry::ref_resolve>(ctx, part);
        const u32 ref = gcall<entry::param_get_ref>(ctx, def, CAMERA_REF_NAME, CAMERA_REF_DEFAULT);
        // operator new does not come back without memory.
        const u32 cam = gcall<entry::cxx_operator_new>(ctx, camera::size);
        gcall<entry::camera_init>(ctx, cam, get(part, oroot::id), k, ref);
        set(self, controllable::view_object, cam);
    }
    {
        GuestFrame f(ctx, 16);
        quat_put(f.at(0), quat_of(ctx, look(ctx, self)));
        gcall<entry::camera_set_target_orientation>(ctx, get(self, controllable::view_object), f.at(0), 0u);
    }
    gcall<entry::controllable_view_transform>(ctx, self, p, r);
    if (gcall<entry::soldier_lock_on_orientation>(ctx, self, r, p) == 1) mat3_put(self + aim_matrix, mat3_at(r));
}

// a0 soldier, a1 out matrix, a2 eye position; v0 1 when the matrix faces the held target.
// clang-format off
GUEST_REGION(soldier_lock_on_orientation, 0x08A2DCE4, 0x08A2DD20, 0x08A2DD8C, 0x08A2DE20, 0x08A2DE84) {
    // clang-format on
    using L = soldier_lock_on_orientation_label;
    switch (const L at = GUEST_LABEL(soldier_lock_on_orientation)) {
    case L::at_08A2DCE4: break;
    case L::at_08A2DD20:  // the common return: v0 holds the answer
        return;
    case L::at_08A2DD8C:
    case L::at_08A2DE20:
    case L::at_08A2DE84:  // inside the steps: what the registers carry there is not known
        label_fatal(ctx, at);
    }
    ctx.v0() = lock_on(ctx, ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u;
}

// a0 soldier, a1 direction: the heading turns toward the level part of the direction (or away
// from it when the soldier walks backwards) at its rate; the pose then goes to the model.
GUEST_REGION(soldier_turn_body_toward, 0x08A26604, 0x08A26674, 0x08A267BC, 0x08A26D18) {
    using L = soldier_turn_body_toward_label;
    switch (const L at = GUEST_LABEL(soldier_turn_body_toward)) {
    case L::at_08A26604: break;
    case L::at_08A26674:
    case L::at_08A267BC:
    case L::at_08A26D18:  // inside the steps: what the registers carry there is not known
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0(), dir = ctx.a1();
    const float k = entry::soldier_turn_limit.get();
    const Vec3 d = vec3_at(dir);
    Vec3 h{d.x, 0.0f, d.z};
    if (h.x * h.x + h.z * h.z > k) {
        if (gcall_virtual(ctx, self, FACES_AWAY, dir) != 0) h = h * -1.0f;
        const Mat3 b = facing(ctx, h);
        float rate = entry::soldier_turn_rate.get() * entry::game_delta.get();
        Quat q0 = quat_of(ctx, mat3_at(self + heading)), q1 = quat_of(ctx, b);
        const float dq = q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w;
        if (std::fabs(dq) < k) {
            // Half a turn apart: the turn goes by way of the aim's heading.
            const Mat3 u = matrix_from_euler(0.0f, euler_from_matrix(mat3_at(look(ctx, self))).y, 0.0f);
            const float half = entry::soldier_turn_half.get();
            if (rate < half) {
                q1 = quat_of(ctx, u);
                rate = rate + rate;
            } else {
                q0 = quat_of(ctx, u);
                rate = (rate - half) + (rate - half);
            }
        }
        set_heading(ctx, self, mat3_of_quat(soldier_slerp(q0, q1, rate, entry::soldier_turn_slerp_limit.get())));
    }
    const u32 inst = get(controllable::model_base_of(self), model_instance);
    const u32 body = gcall_virtual(ctx, self, controllable::vslot::rotation);
    gcall_virtual(ctx, self, POSE_MODEL, inst, body, look(ctx, self));
}
