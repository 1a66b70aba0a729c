// Where the camera hangs on its owner: the anchor point (the head in eye mode; a model point
// lifted by the eased height and shifted in the owner's frame when following), and the arm
// point, the anchor plus the arm turned by the target orientation with its pitch limited and its
// yaw held while an on-foot owner stays close to the object it is linked to.
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/entries.h"
#include "game/gameplay/controllable.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libc/entries.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/objects/objects.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 HEAD_POINT = 0x0030CDE0u;

struct V3 {
    float x, y, z;
};
V3 load(u32 a) {
    const Vec3 v = vec3_at(a);
    return {v.x, v.y, v.z};
}
void store(u32 a, V3 v) { vec3_put(a, Vec3{v.x, v.y, v.z}); }
// Row r of the row-major matrix `m` dotted with v, for each r, added to `at`.
V3 add_turned(V3 at, const float m[9], V3 v) {
    return {at.x + m[0] * v.x + m[1] * v.y + m[2] * v.z, at.y + m[3] * v.x + m[4] * v.y + m[5] * v.z,
            at.z + m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// Writes the model point `name` of the owner into `out`; a model without it leaves `out` alone.
void query_point(CpuContext& ctx, u32 owner, u32 name, u32 out) {
    gcall<entry::modelcomp_query_bone>(ctx, controllable_model_component(owner), name, out, 0u, 1u, 0xFFFFFFFFu);
}

// The follow-mode height: the height point's height decides between the standing and the low
// target, and the anchor sits below the owner's origin by the eased height (by the target itself
// while the camera snaps).
void follow_height(CpuContext& ctx, u32 cam, u32 owner, float owner_y, u32 out) {
    const u32 name = get(cam, camera::height_point);
    if (name == 0) return;
    GuestFrame frame(ctx, 12);
    const u32 p = frame.at(0);
    store(p, load(out));  // a model without the point keeps the anchor's own height
    query_point(ctx, owner, name, p);
    const float py = get(p, vec3f::y);
    set(out, vec3f::y, py);
    const float unset = entry::camera_unset_height.get(), standing = get(cam, camera::standing_height);
    if (standing == unset) return;
    float target = standing;
    const float low = get(cam, camera::low_height);
    if (low != unset && low + entry::camera_crouch_fraction.get() * (standing - low) > float_abs(py - owner_y)) target = low;
    set(cam, camera::height_target, target);
    set(out, vec3f::y, owner_y - (get(cam, camera::snap) != 0 ? target : get(cam, camera::height)));
}

float asin_f(CpuContext& ctx, float x) { return gcall_f<entry::libc_asinf>(ctx, x); }
float atan2_f(CpuContext& ctx, float y, float x) { return gcall_f<entry::libc_atan2f>(ctx, y, x); }
float sin_f(CpuContext& ctx, float x) { return gcall_f<entry::libc_sinf>(ctx, x); }
float cos_f(CpuContext& ctx, float x) { return gcall_f<entry::libc_cosf>(ctx, x); }

// Whether an on-foot owner aiming at something in view stands close enough (flat distance) to
// the object it is linked to for the arm's yaw to hold still.
bool yaw_held(CpuContext& ctx, u32 owner, V3 anchor) {
    if ((root_flags(owner, CONTROLLABLE_ROOT) & oroot::TYPE_MASK) != controllable::SOLDIER_TYPE) return false;
    if ((get(owner, controllable::control_flags) & controllable::TARGET_IN_VIEW) == 0) return false;
    const u32 linked_id = gcall_virtual(ctx, owner, VT_CTRL_LINKED_ID);
    if (linked_id == OBJECT_ID_NONE) return false;
    const u32 linked = id_table_find(entry::object_id_table, linked_id, true, Flavour::id_vbase);
    if (linked == 0) return false;
    GuestFrame frame(ctx, 12);
    gcall_virtual(ctx, linked, VT_REPLICATED_REPORT_POSITION, frame.at(0));
    const V3 at = load(frame.at(0));
    const float dx = at.x - anchor.x, dz = at.z - anchor.z;
    return dx * dx + dz * dz < entry::camera_hold_range.get();
}
}  // namespace

// a0 camera, a1 output (three floats): the anchor point on the owner; without an owner the
// output is left alone. May set the height target.
GUEST_ENTRY_RULE(camera_anchor_point, call camera_update_third_person -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_anchor_point) {
    const u32 cam = ctx.a0(), out = ctx.a1();
    const u32 owner = camera_owner(ctx, cam);
    if (owner == 0) return;
    const V3 origin = load(gcall_virtual(ctx, owner, VT_CTRL_POSITION));
    store(out, origin);
    if (get(cam, camera::mode) != camera::MODE_FOLLOW) {
        // Eye mode: only the head point's height is taken.
        query_point(ctx, owner, HEAD_POINT, out);
        set(out, vec3f::x, origin.x);
        set(out, vec3f::z, origin.z);
        return;
    }
    if (const u32 name = get(cam, camera::anchor_point)) query_point(ctx, owner, name, out);
    follow_height(ctx, cam, owner, origin.y, out);
    const u32 rot = gcall_virtual(ctx, owner, VT_CTRL_ROTATION);
    float m[9];
    for (u32 i = 0; i < 9; ++i) m[i] = rdf(rot + 4 * i);
    store(out, add_turned(load(out), m, load(cam + camera::ANCHOR_OFFSET)));
}

// a0 camera, a1 output: the anchor point plus the arm offset turned by the target orientation,
// its pitch kept within the limits and its yaw held in the case above.
GUEST_ENTRY_RULE(camera_arm_point, call camera_update_third_person -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_arm_point) {
    const u32 cam = ctx.a0(), out = ctx.a1();
    gcall<entry::camera_anchor_point>(ctx, cam, out);
    const u32 owner = camera_owner(ctx, cam);
    if (owner == 0) return;
    const u32 q = cam + camera::TARGET;
    const Quat t = quat_at(q);
    const float x = t.x, y = t.y, z = t.z, w = t.w;

    float s = 2.0f * x * w - 2.0f * y * z;
    if (s < -1.0f) s = -1.0f;
    if (s > 1.0f) s = 1.0f;
    float pitch = asin_f(ctx, s);
    float yaw = atan2_f(ctx, 2.0f * x * z + 2.0f * y * w, 1.0f - 2.0f * x * x - 2.0f * y * y);
    const float roll = atan2_f(ctx, 2.0f * x * y + 2.0f * z * w, 1.0f - 2.0f * x * x - 2.0f * z * z);
    if (pitch < entry::camera_pitch_min.get()) pitch = entry::camera_pitch_min.get();
    if (pitch > entry::camera_pitch_max.get()) pitch = entry::camera_pitch_max.get();
    const V3 anchor = load(out);
    if (yaw_held(ctx, owner, anchor)) yaw = get(cam, camera::remembered_yaw);
    else set(cam, camera::remembered_yaw, yaw);
    const float ca = cos_f(ctx, pitch), sa = sin_f(ctx, pitch);
    const float cb = cos_f(ctx, yaw), sb = sin_f(ctx, yaw);
    const float cg = cos_f(ctx, roll), sg = sin_f(ctx, roll);
    const float r[9] = {cb * cg + sa * sb * sg, sa * sb * cg - cb * sg, ca * sb,
                        ca * sg,                ca * cg,                -sa,
                        sa * cb * sg - sb * cg, sb * sg + sa * cb * cg, ca * cb};
    store(out, add_turned(anchor, r, load(cam + camera::ARM_OFFSET)));
}
