// The last step of placing an animated model: publish its matrices, refresh its bounds, test it
// against every render view and pass it, with a bit per view that sees it, to the drawing.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/render/mesh_math.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 EVALUATE_ALWAYS = 0x01000000;
constexpr u32 NEVER_DRAW = 0x02000000;
constexpr u32 WORLD_POSE = 0x08000000;
constexpr u32 SKIP_SPHERE = 0x10000000;
constexpr u32 SKIP_ZONES = 0x20000000;

void count_unseen() { entry::unseen_placements.set(entry::unseen_placements.get() + 1); }

// Model-to-world: the rotation's columns, then the position; world-to-model: the rows, then
// minus the transposed rotation applied to the position.
void publish_matrices(Vec3 p, const Mat3& r) {
    const float w = entry::placement_matrix_w.get();
    const u32 mw = entry::skin_model_matrix, wm = entry::placed_world_to_model;
    for (u32 c = 0; c < 3; ++c) {
        for (u32 k = 0; k < 3; ++k) {
            wrf(mw + mat4_offset(c, k), r.m[3 * k + c]);
            wrf(wm + mat4_offset(c, k), r.m[3 * c + k]);
        }
        wrf(mw + mat4_offset(c, 3), 0.0f);
        wrf(wm + mat4_offset(c, 3), 0.0f);
    }
    const Vec3 q = mat3_apply_transposed(r, p);
    vec3_put(mw + mat4_offset(3, 0), p);
    wrf(mw + mat4_offset(3, 3), w);
    vec3_put(wm + mat4_offset(3, 0), Vec3{-q.x, -q.y, -q.z});
    wrf(wm + mat4_offset(3, 3), w);
}
}  // namespace

// a0 = instance, a1 = position, a2 = rotation (nine floats by rows), a3 = placement flags.
GUEST_FUNCTION(model_instance_place_views, 0x0882AA9C) {
    const u32 inst = ctx.a0(), pos = ctx.a1(), rot = ctx.a2();
    u32 flags = ctx.a3();
    const u32 def = get(inst, minst::def);
    entry::skin_current_skeleton.set(def);
    if (def == 0) return;
    const u32 pose_word_at = alayer::pose_word.at(get(inst, minst::root_layer));
    entry::placed_pose_word.set(pose_word_at);
    publish_matrices(vec3_at(pos), mat3_at(rot));
    gcall<entry::model_instance_update_bounds>(ctx, inst, pos, rot);
    if (entry::place_skip_tests.get() != 0) flags |= SKIP_SPHERE | SKIP_ZONES;

    const bool current_only = entry::draw_current_view_only.get() != 0;
    // The render device keeps four view records; a larger count names none beyond them.
    u32 views = entry::view_count.get();
    if (views > rctx::VIEWS) views = rctx::VIEWS;
    u32 mask = 0;
    for (u32 i = views; i-- > 0;) {
        mask <<= 1;
        if (current_only) {
            if (i != entry::view_index.get()) continue;
        } else {
            render_view_select(i);
        }
        const u32 rc = render_ctx_current();
        if (get(rc, rctx::draw_world) == 0) continue;
        const u32 owner = get(inst, minst::parent) != 0 ? gcall<entry::chain_root_word136>(ctx, inst)
                                                         : (u32)get(inst, minst::owner_id);
        if (get(rc, rctx::viewer_id) == owner) continue;
        if ((flags & SKIP_SPHERE) == 0 &&
            gcall<entry::camera_sphere_visible>(ctx, inst + minst::sphere_centre, get(inst, minst::radius)) == 0)
            continue;
        if ((flags & SKIP_ZONES) == 0 && gcall<entry::model_instance_zone_visible>(ctx, inst, pos, rot) == 0) continue;
        mask |= 1;
        set(inst, minst::visible_stamp, (i32)entry::frame_count.get());
    }

    if ((flags & EVALUATE_ALWAYS) == 0 && mask == 0) {
        count_unseen();
        return;
    }
    if (entry::place_evaluate_pose.get() != 0)
        gcall<entry::model_instance_evaluate_pose>(ctx, inst, 1u, (u32)get(def, mdef::bone_count) - 1u);
    u32 word = rd32(pose_word_at) & ~(alayer::POSE_VALID | alayer::POSE_WORLD);
    word |= alayer::POSE_VALID;
    if ((flags & WORLD_POSE) != 0) word |= alayer::POSE_WORLD;
    wr32(pose_word_at, word);
    if ((flags & NEVER_DRAW) != 0) return;
    if (mask == 0) {
        count_unseen();
        return;
    }
    // The workspace's skeleton and pose are set above, so the draw does not bind them again.
    gcall<entry::skinned_draw>(ctx, inst, pos, rot, mask, flags, inst + minst::sphere_centre, 0u, get(inst, minst::radius));
}
