// The base's motion targets: the displacement, the position and the rotation a running component
// gives its entity each frame (carried by the clip's root motion, or steered toward the
// reference pose), and the two tests that say whether the pose has settled. Also two small
// routines of the base's file and its statics.
//
// The later labels are return paths (the answer already stands in v0, or there is none) and a
// point inside the completion test; nothing says what the registers carry at that one, so
// entering there is fatal.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/components/motion_targets.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/angles.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/models/entries.h"
#include "game/sequence_objects/entries.h"

namespace vs = controllable::vslot;
using namespace acomp;

namespace {
constexpr u32 ROTATION_TARGET = 0x10000, FACE_MOTION = 0x100000, CHECK_CLIP_TIME = 0x200;
constexpr u32 SETTLED_NOW = FINISHED | FOLLOWS_CLIP;
constexpr VOff WRITE_MOVE_VECTOR = 36_vb;
// A clip entry of the model: its time and whether it has run out.
constexpr Field<float, 72> clip_time;
constexpr VOff CLIP_FINISHED = 44_vb;

u32 model_of(u32 entity) { return mobj::instance_of(controllable::model_base_of(entity)); }
u32 clip_entry(CpuContext& ctx, u32 model, u32 hash) {
    const u32 slot = gcall<entry::keyed_tree_find>(ctx, model + minst::tracks, hash, 1u);
    return slot == 0 ? 0u : rd32(slot);
}
Quat matrix_quat(u32 matrix) { return quat_of_rotation(mat3_at(matrix)); }
Quat entity_quat(CpuContext& ctx, u32 e) { return matrix_quat(gcall_virtual(ctx, e, vs::rotation)); }
float qdot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
Quat reference(u32 comp) { return quat_at(comp + reference_rotation); }
bool has(u32 comp, u32 bits) { return (get(comp, flags) & bits) != 0; }
void zero3(u32 out) { vec3_put(out, Vec3{0.0f, 0.0f, 0.0f}); }
}  // namespace

// Blends two unit rotations by t, by angle while they are far enough apart, else linearly, along
// the shorter way; the blend is scaled back to unit length unless it vanished.
Quat component_blend(Quat a, Quat b, float t) {
    const float d = qdot(a, b);
    const bool opposed = d <= 0.0f;
    const float c = std::fabs(d);
    float wa = 1.0f - t, wb = t;
    if (c < entry::component_blend_linear_above.get()) {
        const float theta = 1.0f - vq::asin_q(c);  // in quarter turns
        const float s = vq::sin_q(theta);
        wa = vq::sin_q(wa * theta) / s;
        wb = vq::sin_q(wb * theta) / s;
    }
    if (opposed) wb = -wb;
    Quat q{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
    const float len2 = qdot(q, q);
    if (len2 != 0.0f) {
        const float k = 1.0f / std::sqrt(len2);
        q = Quat{q.x * k, q.y * k, q.z * k, q.w * k};
    }
    return q;
}

namespace {
bool pose_done(CpuContext& ctx, u32 comp) {
    const u32 e = live_entity(comp);
    if (e == 0 || has(comp, FINISHED)) return true;
    if (!ask(ctx, comp, vslot::follows_animation, 1u)) return false;
    const Quat q = entity_quat(ctx, e);
    const float full = entry::component_pose_full.get();
    if (has(comp, ROTATION_TARGET) && !has(comp, TURNED) &&
        std::fabs(qdot(q, reference(comp))) < full - entry::component_pose_slack.get())
        return false;
    const u32 model = model_of(e);
    if (model == 0 || get(comp, acomp::clip) == 0 || !has(comp, CHECK_CLIP_TIME)) return true;
    const u32 c = clip_entry(ctx, model, get(comp, acomp::clip));
    if (c == 0) return true;
    const float limit = get(comp, clip_limit);
    if (limit < full) return get(c, clip_time) > limit;
    return ask(ctx, c, CLIP_FINISHED);
}

bool near_reference(CpuContext& ctx, u32 comp, bool plain_radius) {
    const u32 e = live_entity(comp);
    if (e == 0 || has(comp, SETTLED_NOW)) return true;
    const Vec3 p = vec3_at(gcall_virtual(ctx, e, vs::position));
    const Vec3 r = vec3_at(comp + reference_position);
    const float dx = p.x - r.x, dz = p.z - r.z;
    const float radius = entry::component_settle_radius.get();
    float bound = plain_radius ? radius : radius * radius;
    const float avg = entry::avg_frame_rate.get();
    if (avg < entry::component_settle_frame_bound.get()) bound = bound / (avg * entry::component_settle_frame_scale.get());
    return dx * dx + dz * dz < bound;
}

void move_vector(CpuContext& ctx, u32 comp, u32 out) {
    const u32 e = live_entity(comp);
    if (e == 0) return;
    if (ask(ctx, comp, vslot::follows_animation, 0u)) {
        const u32 model = model_of(e);
        if (model == 0 || get(comp, acomp::clip) == 0) return zero3(out);
        const u32 c = clip_entry(ctx, model, get(comp, acomp::clip));
        if (c != 0 && has(comp, LEAVE_WHEN_DONE) && ask(ctx, c, CLIP_FINISHED)) return zero3(out);
        gcall<entry::slot_apply_value>(ctx, model);
        if (gcall<entry::anim_layer_get_motion>(ctx, get(model, minst::root_layer), out) == 0) return zero3(out);
        vec3_put(out, quat_rotate(reference(comp), vec3_at(out)));
        return;
    }
    const Vec3 p = vec3_at(gcall_virtual(ctx, e, vs::position));
    const Vec3 r = vec3_at(comp + reference_position);
    float dx = r.x - p.x, dz = r.z - p.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len != 0.0f) dx /= len, dz /= len;
    float speed = get(comp, approach_speed);
    if (len < entry::component_approach_slow_within.get()) {
        const float k = len + entry::component_approach_slow_offset.get();
        speed = speed * (k * k);
    }
    vec3_put(out, Vec3{dx * speed, 0.0f, dz * speed});
}

void anim_position(CpuContext& ctx, u32 comp, u32 out) {
    const u32 e = live_entity(comp);
    const u32 model = e == 0 ? 0u : model_of(e);
    if (model == 0) return;
    Vec3 at = vec3_at(comp + entered_position);
    if (ask(ctx, comp, vslot::follows_animation, 1u) && get(comp, acomp::clip) != 0) {
        gcall<entry::slot_apply_value>(ctx, model);
        GuestFrame offset(ctx, 16);
        if (gcall<entry::anim_layer_get_root_offset>(ctx, get(model, minst::root_layer), offset.at(0), 0u) != 0)
            at = at + quat_rotate(reference(comp), vec3_at(offset.at(0)));
    }
    vec3_put(out, at);
}

void anim_rotation(CpuContext& ctx, u32 comp, u32 out) {
    if (!has(comp, ROTATION_TARGET)) return;
    const u32 e = live_entity(comp);
    if (e == 0) return mat3_put(out, mat3_of_quat(quat_at(comp + entered_rotation)));
    if (has(comp, FINISHED)) return mat3_put(out, mat3_at(gcall_virtual(ctx, e, vs::rotation)));
    const float dt = entry::game_delta.get();
    if (!ask(ctx, comp, vslot::follows_animation, 1u) && has(comp, FACE_MOTION)) {
        GuestFrame f(ctx, 48);  // the direction, then the basis built on it
        gcall_virtual(ctx, comp, WRITE_MOVE_VECTOR, f.at(0));
        gcall<entry::basis_from_direction>(ctx, f.at(0) + 12, f.at(0));
        const Quat target = matrix_quat(f.at(0) + 12);
        const Quat q = component_blend(entity_quat(ctx, e), target, dt * entry::component_turn_rate_motion.get());
        return mat3_put(out, mat3_of_quat(q));
    }
    const Quat ref = reference(comp);
    if (!has(comp, TURNED)) {
        const Quat q = component_blend(entity_quat(ctx, e), ref, dt * entry::component_turn_rate_reference.get());
        mat3_put(out, mat3_of_quat(q));
        const bool reached = std::fabs(qdot(q, ref)) >= entry::component_reach_full.get() - entry::component_reach_slack.get();
        set(comp, flags, (get(comp, flags) & ~TURNED) | (reached ? TURNED : 0u));
        return;
    }
    Quat q = ref;
    if (const u32 model = model_of(e)) {
        gcall<entry::slot_apply_value>(ctx, model);
        GuestFrame root(ctx, 16);
        if (gcall<entry::anim_layer_get_root_offset>(ctx, get(model, minst::root_layer), 0u, root.at(0)) != 0)
            q = quat_mul(ref, quat_at(root.at(0)));
    }
    mat3_put(out, mat3_of_quat(q));
}
}  // namespace

// a0 component: v0 1 when the pose needs no more waiting. The soldier's actions know it as
// component_base_is_done.
GUEST_REGION(component_base_is_done, 0x08A8B88C, 0x08A8B8EC, 0x08A8B8F0, 0x08A8B958) {
    using L = component_base_is_done_label;
    switch (const L at = GUEST_LABEL(component_base_is_done)) {
    case L::at_08A8B88C:
        ctx.v0() = pose_done(ctx, ctx.a0()) ? 1u : 0u;
        break;
    case L::at_08A8B8EC:  // return paths: the answer stands in v0
    case L::at_08A8B8F0:
        break;
    case L::at_08A8B958:
        label_fatal(ctx, at);
    }
}

// a0 component, a1 byte: v0 1 within the settle radius of the reference (the height not counted),
// or when there is nothing to test. A non-zero byte compares the squared distance with the
// radius itself.
GUEST_REGION(component_near_reference, 0x08A8BA6C, 0x08A8BAC8) {
    using L = component_near_reference_label;
    switch (GUEST_LABEL(component_near_reference)) {
    case L::at_08A8BA6C:
        ctx.v0() = near_reference(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0) ? 1u : 0u;
        break;
    case L::at_08A8BAC8:  // the return path: the answer stands in v0
        break;
    }
}

// a0 component, a1 out (three floats): this frame's displacement of the entity.
GUEST_REGION(component_move_vector, 0x08A8BB90, 0x08A8BBE4, 0x08A8BBE8) {
    using L = component_move_vector_label;
    switch (GUEST_LABEL(component_move_vector)) {
    case L::at_08A8BB90:
        move_vector(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A8BBE4:  // return paths: nothing is left to do
    case L::at_08A8BBE8:
        break;
    }
}

// a0 component, a1 out (nine floats by rows): the rotation the entity should have.
GUEST_REGION(component_anim_rotation, 0x08A8BE3C, 0x08A8BF14, 0x08A8BF18) {
    using L = component_anim_rotation_label;
    switch (GUEST_LABEL(component_anim_rotation)) {
    case L::at_08A8BE3C:
        anim_rotation(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A8BF14:  // return paths: nothing is left to do
    case L::at_08A8BF18:
        break;
    }
}

// a0 component, a1 out (three floats): the position the entity should have.
GUEST_REGION(component_anim_position, 0x08A8C4DC, 0x08A8C58C) {
    using L = component_anim_position_label;
    switch (GUEST_LABEL(component_anim_position)) {
    case L::at_08A8C4DC:
        anim_position(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A8C58C:  // the return path: nothing is left to do
        break;
    }
}

// f12: v0 1 when its size is within the image's bound.
GUEST_FUNCTION(float_abs_within, 0x08A8C76C) {
    ctx.v0() = std::fabs(ctx.getf(12)) <= entry::component_abs_bound.get() ? 1u : 0u;
}

// a1 two words: 0 and the image's float.
GUEST_FUNCTION(pair_init_zero_const, 0x08A8C79C) {
    wr32(ctx.a1(), 0);
    wrf(ctx.a1() + 4, entry::component_pair_second.get());
}

// The base file's statics: three colours scaled by the image's factor.
GUEST_STATIC_INIT(component_colour_init, 0x08A8C7B0, 0x08A8C870, -) {
    if (!construct) return;
    store_scaled_colours(entry::component_colours, entry::component_colour_scale);
}
