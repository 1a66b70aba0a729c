// Skinning: the pose of a model's root layer becomes one matrix per bone plus the model matrix in
// a fixed workspace, which the skinned render passes read. The draw entry builds the model matrix
// from the caller's placement and either queues the draw in the open render list or computes the
// bones and draws through the definition's pass.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/gameplay/entries.h"
#include "game/math/transform.h"
#include "game/render/mesh_math.h"
#include "game/toolkit/toolkit.h"

namespace {
// The workspace has room for this many bone matrices.
constexpr u32 SKIN_BONES = 32;
constexpr u32 MAT_BYTES = 64;
constexpr u32 POSE_ABSOLUTE = 0x20000u;

// What the kernel reads of a layer pose: its header word and its bone records.
namespace skin_pose {
constexpr Field<u32, 0> header;
constexpr Field<u32, 88> bones;  // 28-byte records: position, then quaternion
constexpr u32 bone_size = 28;
}  // namespace skin_pose

// The definition's word that picks the first draw routine.
constexpr Field<u32, 8> def_routine_a;

// Row-major 4x4: element (r, c) at r * 4 + c; rows act on row vectors from the left.
struct M4 {
    float e[16];
    float& at(u32 r, u32 c) { return e[4 * r + c]; }
    float at(u32 r, u32 c) const { return e[4 * r + c]; }
};

M4 m4_load(u32 a) {
    M4 m;
    for (u32 i = 0; i < 16; ++i) m.e[i] = rdf(a + 4 * i);
    return m;
}
void m4_store(u32 a, const M4& m) {
    for (u32 i = 0; i < 16; ++i) wrf(a + 4 * i, m.e[i]);
}

// a . b: a applies first.
M4 m4_mul(const M4& a, const M4& b) {
    M4 r;
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            r.at(i, j) = a.at(i, 0) * b.at(0, j) + a.at(i, 1) * b.at(1, j) + a.at(i, 2) * b.at(2, j) + a.at(i, 3) * b.at(3, j);
    return r;
}

// The bone's local matrix from its record, with the quaternion used as stored.
M4 local_matrix(u32 rec, float one) {
    const BoneXf b = bone_at(rec);
    const float px = b.t.x, py = b.t.y, pz = b.t.z;
    const float x = b.q.x, y = b.q.y, z = b.q.z, w = b.q.w;
    const float ww = w * w, xx = x * x, yy = y * y, zz = z * z;
    return M4{{ww + xx - yy - zz, 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f,
               2.0f * (x * y - w * z), ww - xx + yy - zz, 2.0f * (y * z + w * x), 0.0f,
               2.0f * (x * z + w * y), 2.0f * (y * z - w * x), ww - xx - yy + zz, 0.0f,
               px, py, pz, one}};
}

// The inverse of a rotation-and-translation matrix: the transposed rotation, and the translation
// taken back through it.
M4 rigid_inverse(const M4& m, float one) {
    M4 r;
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) r.at(i, j) = m.at(j, i);
        r.at(i, 3) = 0.0f;
    }
    for (u32 c = 0; c < 3; ++c)
        r.at(3, c) = -(m.at(3, 0) * r.at(0, c) + m.at(3, 1) * r.at(1, c) + m.at(3, 2) * r.at(2, c));
    r.at(3, 3) = one;
    return r;
}

u32 bone_matrix_at(u32 i) { return entry::skin_bone_matrices + MAT_BYTES * i; }

// The skeleton's shape, checked before the workspace is touched: at most 32 bones, and (for a
// relative pose, which follows the parents) every bone's parent is an earlier bone. The skeleton
// loader refuses other skeletons, but definitions made elsewhere are not checked.
bool skeleton_fits(u32 def, i32 n, bool absolute) {
    static LogOnce logged;
    const char* why = nullptr;
    if (n > (i32)SKIN_BONES) {
        why = "more bones than the workspace holds";
    } else if (!absolute && n > 1) {
        const u32 parents = get(def, mdef::parents);
        if (parents == 0) why = "no parent indices";
        for (i32 i = 1; why == nullptr && i < n; ++i) {
            const i32 p = (i32)rd32(parents + 4 * (u32)i);
            if (p < 0 || p >= i) why = "a parent index that is not an earlier bone";
        }
    }
    if (why == nullptr) return true;
    if (!logged) log_printf("skin_compute_bone_matrices: skeleton %08X (%d bones): %s; not skinned", def, n, why);
    logged = true;
    return false;
}
}  // namespace

// No arguments: the skeleton and pose of the workspace become the bone matrices. v0 = 1 when they
// were computed, 0 (workspace untouched) without a skeleton, pose or bone array, or for a skeleton
// the workspace cannot hold.
GUEST_FUNCTION(skin_compute_bone_matrices, 0x0882919C) {
    ctx.v0() = 0;
    const u32 def = entry::skin_current_skeleton.get(), pose = entry::placed_pose_word.get();
    if (def == 0 || pose == 0) return;
    const u32 bones = get(pose, skin_pose::bones);
    if (bones == 0) return;
    const i32 n = get(def, mdef::bone_count);
    const bool absolute = (get(pose, skin_pose::header) & POSE_ABSOLUTE) != 0;
    if (!skeleton_fits(def, n, absolute)) return;
    const float one = entry::skin_matrix_one.get();
    if (absolute) {
        for (i32 i = 0; i < n; ++i) m4_store(bone_matrix_at((u32)i), local_matrix(bones + skin_pose::bone_size * (u32)i, one));
    } else if (n > 0) {
        const M4 w = m4_mul(local_matrix(bones, one), m4_load(entry::skin_model_matrix));
        m4_store(entry::skin_model_matrix, w);
        m4_store(entry::placed_world_to_model, rigid_inverse(w, one));
        M4 done[SKIN_BONES];
        done[0] = M4{{one, 0, 0, 0, 0, one, 0, 0, 0, 0, one, 0, 0, 0, 0, one}};
        m4_store(bone_matrix_at(0), done[0]);
        const u32 parents = get(def, mdef::parents);
        for (u32 i = 1; i < (u32)n; ++i) {
            done[i] = m4_mul(local_matrix(bones + skin_pose::bone_size * i, one), done[rd32(parents + 4 * i)]);
            m4_store(bone_matrix_at(i), done[i]);
        }
    }
    entry::skin_pose_absolute.set(absolute ? 1 : 0);
    ctx.v0() = 1;
}

// a0 = instance, a1 = position, a2 = rotation (nine floats by rows), a3 = word a, t0 = word b,
// t1 = vector, t2 = bind byte, f12 = f. With the bind byte set the instance's definition and root
// pose become the workspace's; otherwise the caller has set them. While the render list is open
// the draw is queued (the list draws it later with the bind byte set).
GUEST_FUNCTION(skinned_draw, 0x0882AEAC) {
    if (entry::models_enabled.get() == 0) return;
    const u32 inst = ctx.a0(), pos = ctx.a1(), rot = ctx.a2(), a = ctx.a3(), b = ctx.t0(), vec = ctx.t1();
    const bool bind = (ctx.r[R_T2] & 0xFFu) != 0;
    const float f = ctx.getf(12);
    const float h = entry::skinned_draw_one.get();
    M4 w;
    for (u32 r = 0; r < 3; ++r) {
        for (u32 c = 0; c < 3; ++c) w.at(r, c) = rdf(rot + 12 * c + 4 * r);
        w.at(r, 3) = 0.0f;
    }
    for (u32 c = 0; c < 3; ++c) w.at(3, c) = rdf(pos + 4 * c);
    w.at(3, 3) = h;
    m4_store(entry::skin_model_matrix, w);
    m4_store(entry::placed_world_to_model, rigid_inverse(w, h));
    if (bind) {
        entry::skin_current_skeleton.set(get(inst, minst::def));
        entry::placed_pose_word.set(alayer::pose_word.at(get(inst, minst::root_layer)));
    }
    if (entry::render_list_open.get() != 0) {
        gcall<entry::render_list_add_skinned>(ctx, inst, pos, rot, a, b, vec, f);
        return;
    }
    if (gcall<entry::skin_compute_bone_matrices>(ctx) == 0) return;
    gcall<entry::model_instance_refresh_spatial_cache>(ctx, inst, b);
    if (get(entry::skin_current_skeleton.get(), def_routine_a) != 0) {
        if (const u32 hook = entry::skin_draw_hook_a.get()) gcall_addr(ctx, hook, inst, a, b, vec, f);
        else gcall<entry::skinned_render_pass_a>(ctx, inst, a, b, vec, f);
        entry::skin_draw_count_a.set(entry::skin_draw_count_a.get() + 1);
    } else {
        if (const u32 hook = entry::skin_draw_hook_b.get()) gcall_addr(ctx, hook, inst, a, b, vec, f);
        else gcall<entry::skinned_render_pass_b>(ctx, inst, a, b, vec, f);
        entry::skin_draw_count_b.set(entry::skin_draw_count_b.get() + 1);
    }
}

// a0 = out, a1 = bone: the bone's world position from the last kernel run; v0 = out. A bone the
// skeleton or the workspace does not hold leaves out as it is (logged once).
GUEST_FUNCTION(skin_bone_world_position, 0x0882B1C4) {
    const u32 out = ctx.a0(), bone = ctx.a1();
    ctx.v0() = out;
    const u32 def = entry::skin_current_skeleton.get();
    const i32 n = def != 0 ? get(def, mdef::bone_count) : 0;
    const u32 held = n <= 0 ? 0u : (u32)n < SKIN_BONES ? (u32)n : SKIN_BONES;
    if (bone >= held) {
        static LogOnce logged;
        if (!logged) log_printf("skin_bone_world_position: bone %d is outside the %u bones held", (i32)bone, held);
        logged = true;
        return;
    }
    const u32 t = bone_matrix_at(bone) + mat4_offset(3, 0);  // the translation column
    const float t0 = get(t, vec4::x), t1 = get(t, vec4::y), t2 = get(t, vec4::z), t3 = get(t, vec4::w);
    if (entry::skin_pose_absolute.get() == 1) {
        vec3_put(out, Vec3{t0, t1, t2});
        return;
    }
    const M4 w = m4_load(entry::skin_model_matrix);
    for (u32 c = 0; c < 3; ++c) wrf(out + 4 * c, t0 * w.at(0, c) + t1 * w.at(1, c) + t2 * w.at(2, c) + t3 * w.at(3, c));
}

// The source file keeps no static data: its initialiser and start-up wrapper do nothing.
GUEST_FUNCTION(skinning_file_static_init, 0x0882B25C) {}
GUEST_FUNCTION(skinning_file_global_ctor, 0x0882B294) { guest_static_wrapper(ctx, &skinning_file_static_init, 1u); }
