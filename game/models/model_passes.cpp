// The skinned and rigid render passes of animated models: each walks the views of its view mask,
// picks the detail level from how far the root bone is from the camera, draws through its mesh
// family and hands a box around the drawn bones to the effects' object table. Also the model
// material queries and the two empty pass hooks of the same source file.
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/render/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/render/mesh_math.h"
#include "game/render/mesh_tables.h"
#include "game/render/render_context.h"

namespace {
constexpr u32 FLAG_NO_BOX = 0x40000000u;
constexpr u32 UNCACHED = 0x40000000u;

struct Vec4 {
    float v[4];
};

// Bones the passes walk: the definition's count, never more than the 32 pose and palette slots.
u32 bone_count(u32 def) {
    const u32 n = get(def, mdef::bone_count);
    return n < BONES_MAX ? n : BONES_MAX;
}

Vec4 root_position(CpuContext& ctx) {
    GuestFrame frame(ctx, 16);
    gcall<entry::skin_bone_world_position>(ctx, frame.at(0), 0u);
    return {{rdf(frame.at(0)), rdf(frame.at(4)), rdf(frame.at(8)), 0.0f}};
}

// The level-of-detail entry for the current view.
u32 lod_entry(CpuContext& ctx, u32 def, u32 instance, const Vec4& root) {
    const u32 rec = render_ctx_current();
    const float dx = get(rec, rctx::pos_x) - root.v[0], dy = get(rec, rctx::pos_y) - root.v[1],
                dz = get(rec, rctx::pos_z) - root.v[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const u32 owner = get(instance, minst::parent) != 0 ? gcall<entry::chain_root_word136>(ctx, instance)
                                                        : (u32)get(instance, minst::owner_id);
    return gcall<entry::modeldef_select_lod>(ctx, def, owner, d);
}

// The provider's current value (its table's slot 3), 0 without a provider.
u32 provider_value(CpuContext& ctx, u32 provider) { return provider != 0 ? gcall_virtual(ctx, provider, 0xC_vb) : 0u; }

Vec4 translation(const Mat4& m) { return {{m.at(3, 0), m.at(3, 1), m.at(3, 2), m.at(3, 3)}}; }

struct BoxFold {
    Vec4 lo, hi;
    BoxFold(float a, float b) : lo{{a, a, a, a}}, hi{{b, b, b, b}} {}
    void add(const Vec4& p) {
        for (u32 i = 0; i < 4; ++i) {
            if (p.v[i] < lo.v[i]) lo.v[i] = p.v[i];
            if (p.v[i] > hi.v[i]) hi.v[i] = p.v[i];
        }
    }
    void store(u32 box) const {
        for (u32 i = 0; i < 3; ++i) {
            wrf(box + 8 * i, lo.v[i]);
            wrf(box + 8 * i + 4, hi.v[i]);
        }
    }
};

// The views a mask selects: only those below the view count and the four records.
u32 view_limit() {
    const u32 n = entry::view_count.get();
    return n < rctx::VIEWS ? n : rctx::VIEWS;
}

u32 material_id_of(CpuContext& ctx, u32 def) {
    if (get(def, mdef::skinned) != 0) return gcall<entry::skinned_mesh_material_of>(ctx, entry::skinned_mesh_table.get(), def);
    return gcall<entry::rigid_mesh_material_of>(ctx, entry::rigid_mesh_table.get(), def);
}
}  // namespace

// a0 instance, a1 pass-through word, a2 view mask, a3 flags, t1 value provider, f12 opacity.
GUEST_FUNCTION(model_draw_skinned, 0x08930A6C) {
    const u32 instance = ctx.a0(), pass_word = ctx.a1(), mask = ctx.a2(), flags = ctx.a3(), provider = ctx.t1();
    const float opacity = ctx.getf(12);
    const u32 def = entry::skin_current_skeleton.get();
    const u32 n = bone_count(def);
    const bool absolute = entry::skin_pose_absolute.get() != 0;
    const bool want_box = mask != 0 && (flags & FLAG_NO_BOX) == 0;
    GuestFrame frame(ctx, 32);
    const u32 shifted = frame.at(0), bone_box = frame.at(0);

    Vec4 root = root_position(ctx);
    const u32 rest = get(def, mdef::root_rest);
    const float shift[3] = {root.v[0] - rdf(rest + mat4_offset(3, 0)), root.v[1] - rdf(rest + mat4_offset(3, 1)),
                            root.v[2] - rdf(rest + mat4_offset(3, 2))};
    float box[6];
    for (u32 i = 0; i < 6; ++i) box[i] = rdf(def + mdef::REST_BOX + 4 * i) + shift[i / 2];

    const float scale = entry::skinned_position_scale.get();
    const u32 inverse = get(def, mdef::inverse_bind);
    const Mat4 world = mat4_load(entry::skin_model_matrix);
    BoxFold fold(entry::skinned_box_min_start.get(), entry::skinned_box_max_start.get());
    for (u32 b = 0; b < n; ++b) {
        const Mat4 pose = mat4_load(entry::skin_bone_matrices + MATRIX_BYTES * b);
        Mat4 bind = mat4_load(inverse + MATRIX_BYTES * b);
        for (u32 i = 0; i < 12; ++i) bind.m[i] *= scale;
        mat4_store((entry::bone_palette + MATRIX_BYTES * b) | UNCACHED, mat4_mul(pose, bind));
        if (!want_box) continue;
        const Vec4 t = translation(pose);
        if (absolute) {
            fold.add(t);
        } else {
            Vec4 p{};
            for (u32 r = 0; r < 4; ++r)
                p.v[r] = world.at(0, r) * t.v[0] + world.at(1, r) * t.v[1] + world.at(2, r) * t.v[2] + world.at(3, r) * t.v[3];
            fold.add(p);
        }
    }
    gsyscall<sys::sceKernelDcacheInvalidateRange>(ctx, entry::bone_palette, n * MATRIX_BYTES);

    root = root_position(ctx);
    for (u32 i = 0; i < view_limit(); ++i) {
        if ((mask >> i & 1u) == 0) continue;
        render_view_select(i);
        const u32 rec = render_ctx_current();
        gcall<entry::skinned_mesh_set_view>(ctx, rec + rctx::ROTATION, rec);
        const u32 lod = lod_entry(ctx, def, instance, root);
        const u32 value = provider_value(ctx, provider);
        for (u32 k = 0; k < 6; ++k) wrf(shifted + 4 * k, box[k]);
        gcall<entry::skinned_mesh_draw>(ctx, lod, shifted, pass_word, value, opacity);
    }
    if (!want_box) return;
    fold.store(bone_box);
    gcall<entry::drop_shadow_submit>(ctx, bone_box, instance);
}

// a0 instance, a1 view mask, a2 flags, t0 pass-through word, t1 value provider.
GUEST_FUNCTION(model_draw_rigid, 0x089310F8) {
    const u32 instance = ctx.a0(), mask = ctx.a1(), flags = ctx.a2(), pass_word = ctx.t0(), provider = ctx.t1();
    if (get(instance, minst::opacity) <= 0.0f) return;
    const u32 def = entry::skin_current_skeleton.get();
    const u32 n = bone_count(def);
    const bool absolute = entry::skin_pose_absolute.get() != 0;
    const bool want_box = mask != 0 && (flags & FLAG_NO_BOX) == 0;
    const Mat4 world = mat4_load(entry::skin_model_matrix);
    const Vec4 root = root_position(ctx);
    GuestFrame frame(ctx, MATRIX_BYTES + 32);
    const u32 scratch = frame.at(0), box = frame.at(MATRIX_BYTES);
    const float lo0 = entry::rigid_box_min_start.get(), hi0 = entry::rigid_box_max_start.get();
    BoxFold fold(lo0, hi0);
    bool folded = false;

    // One view: the current one, already set up. The draw scales 16-bit meshes' matrices in
    // place, so every bone goes through a scratch copy, absolute poses too.
    auto draw_view = [&](bool fold_box) {
        const u32 rec = render_ctx_current();
        gcall<entry::rigid_mesh_set_view>(ctx, rec + rctx::ROTATION, rec);
        const u32 lod = lod_entry(ctx, def, instance, root);
        gcall<entry::rigid_mesh_begin>(ctx, instance, lod);
        if (fold_box) fold = BoxFold(lo0, hi0);
        for (u32 b = 0; b < n; ++b) {
            const Mat4 pose = mat4_load(entry::skin_bone_matrices + MATRIX_BYTES * b);
            const Mat4 m = absolute ? pose : mat4_mul(world, pose);
            mat4_store(scratch, m);
            if (fold_box) fold.add(translation(m));
            const u32 value = provider_value(ctx, provider);
            gcall<entry::rigid_mesh_draw_batch>(ctx, instance, lod, b, scratch, pass_word, value);
        }
        gcall<entry::rigid_mesh_end>(ctx);
    };

    if (entry::draw_current_view_only.get() != 0) {
        draw_view(false);
        return;
    }
    for (u32 i = 0; i < view_limit(); ++i) {
        if ((mask >> i & 1u) == 0) continue;
        render_view_select(i);
        draw_view(want_box);
        folded = folded || want_box;
    }
    if (!want_box) return;
    fold.store(box);
    const float ex = fold.hi.v[0] - fold.lo.v[0], ey = fold.hi.v[1] - fold.lo.v[1], ez = fold.hi.v[2] - fold.lo.v[2];
    // No drawn view leaves no bone box: the rest box stands in, as for a one-bone model.
    if (!folded || n < 2 || ex * ex + ey * ey + ez * ez == 0.0f) {
        const Vec4 t = translation(world);
        for (u32 i = 0; i < 6; ++i) wrf(box + 4 * i, rdf(def + mdef::REST_BOX + 4 * i) + t.v[i / 2]);
    }
    gcall<entry::drop_shadow_submit>(ctx, box, instance);
}

// a0 model definition -> v0 the texture of its first material, -1 for none.
GUEST_FUNCTION(texture_find_by_key, 0x08931AB0) {
    const u32 def = ctx.a0();
    const u32 id = material_id_of(ctx, def);
    ctx.v0() = gcall<entry::idrec_get_word>(ctx, id, 0u);
}

// a0 model definition -> v0 1 when its first material has neither flag 0x2 nor 0x1000, else 0.
GUEST_FUNCTION(model_material_plain, 0x08931B14) {
    const u32 def = ctx.a0();
    const u32 id = material_id_of(ctx, def);
    ctx.v0() = (material_value(ctx, id) & 0x1002u) == 0 ? 1u : 0u;
}

GUEST_FUNCTION(model_pass_begin_hook, 0x08931B04) {}
GUEST_FUNCTION(model_pass_end_hook, 0x08931B0C) {}
