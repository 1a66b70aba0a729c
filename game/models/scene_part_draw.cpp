// Drawing the parts of a scene object's level-of-detail group: the distance window with its
// alpha-test dissolve, mesh parts as prebuilt sub-lists, and the two kinds of camera-facing quads
// built each frame in the scene's vertex pool.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/models/scene.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/mesh_tables.h"
#include "game/render/render_context.h"
#include "game/sdk/entries.h"
#include "game/sdk/gelib.h"
#include "game/toolkit/toolkit.h"

namespace {
// ALPHA_REF_FULL is the reference used between near1 and far0, where no dissolve runs.
// ALPHA_REF_RESTORE is what scene_part_draw leaves behind once a part inside its window has been
// drawn.
constexpr u32 ALPHA_GREATER = 6, ALPHA_MASK = 255, ALPHA_REF_FULL = 0x80, ALPHA_REF_RESTORE = 4;
// The vertex type has to agree with the eight floats submit_quad writes per vertex: u, v, normal,
// position. Change one only together with the other.
constexpr u32 PRIM_STRIP = 4, QUAD_VTYPE = 0x1E3;
constexpr float HALF_PI = 1.57079632679f;

struct V3 {
    float x, y, z;
};
V3 load3(u32 a) { return {get(a, vec3f::x), get(a, vec3f::y), get(a, vec3f::z)}; }

// The three material words a part draws with.
struct Material {
    u32 texture, flags, texture_flags;
};
Material material_of(CpuContext& ctx, u32 id) {
    const i32 texture = (i32)gcall<entry::idrec_get_word>(ctx, id, 0u);
    const u32 flags = material_value(ctx, id);
    return {(u32)texture, flags, texture_flags_of(texture)};
}

void apply_material(CpuContext& ctx, const Material& m) {
    gcall<entry::gfx_apply_material_state>(ctx, m.flags, m.texture_flags, 0u, 0u);
    gcall<entry::gfx_bind_texture>(ctx, m.texture);
}

// The camera-facing frame shared by the quads of one part.
struct Facing {
    // n points from the part to the viewer with length 1. r is its horizontal perpendicular and is
    // not normalised again, so quads narrow as the view gets steeper: n = (0.6, 0.8, 0) gives r =
    // (0, 0, -0.6), a quad at 60% of its width.
    V3 n, r;
};
Facing facing(const V3& p) {
    const u32 view = render_ctx_current();
    V3 d{0.0f, 0.0f, 0.0f};
    if (view != 0) d = {get(view, rctx::pos_x) - p.x, get(view, rctx::pos_y) - p.y, get(view, rctx::pos_z) - p.z};
    // Each component is divided by the length (not multiplied by its reciprocal, which can
    // differ in the last bit).
    const float q = d.x * d.x + d.y * d.y + d.z * d.z;
    // With no current view, or a viewer exactly at p, d stays zero. Skipping the division avoids
    // NaNs, and the zero r then collapses the quads to no width.
    if (q != 0.0f) {
        const float len = std::sqrt(q);
        d = {d.x / len, d.y / len, d.z / len};
    }
    return {d, {d.z, 0.0f, -d.x}};
}

// Opens a quad part: material, texture and an identity model matrix on a pushed stack entry.
void quads_open(CpuContext& ctx, u32 material_id) {
    const Material m = material_of(ctx, material_id);
    gcall<entry::gfx_draw_flag_set>(ctx, 1u);
    apply_material(ctx, m);
    // The quad vertices already include the instance position, so the model matrix must add
    // nothing. The push here is undone only by quads_close, so callers must leave their loops by
    // break, continue or the loop condition, never by returning.
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::MODEL);
    gcall<entry::matlib_push>(ctx);
    gcall<entry::matlib_load_identity>(ctx);
}

void quads_close(CpuContext& ctx) {
    gcall<entry::matlib_pop>(ctx);
    gcall<entry::gfx_draw_flag_set>(ctx, 0u);
}

// Room for one more quad: below the image's limit word and inside the pool's own 1024 vertices.
bool pool_has_room() {
    // The limit word is compared with the count before the quad, the pool size with the count
    // after it. With 1020 vertices used a last quad still fits, since 1020 + 4 = 1024. The count
    // starts again from 0 in scene_draw_all.
    const u32 used = entry::scene_vertex_used.get();
    return entry::scene_vertex_pool.get() != 0 && used < entry::scene_quad_limit.get() &&
           used + 4 <= SCENE_POOL_VERTICES;
}

// cx and cy are offsets from the quad's centre before scaling: cx runs along Facing::r, cy along
// the vertical axis.
struct Corner {
    float u, v, cx, cy;
};

void submit_quad(CpuContext& ctx, const V3& centre, const Facing& f, float s, float up, const Corner (&c)[4]) {
    // Each quad takes fresh vertices, because the draw is given their address and not a copy.
    // Reusing a slot within the frame could change a quad that is still waiting to be drawn.
    const u32 used = entry::scene_vertex_used.get();
    const u32 first = entry::scene_vertex_pool.get() + SCENE_POOL_VERTEX * used;
    for (u32 k = 0; k < 4; ++k) {
        const u32 v = first + SCENE_POOL_VERTEX * k;
        const float h = s * c[k].cx, vert = s * c[k].cy;
        // Height comes from vert * up alone, as r.y is 0, so quads turn about the vertical axis
        // but do not tilt towards the viewer.
        const float vals[8] = {c[k].u, c[k].v, f.n.x, f.n.y, f.n.z,
                               centre.x + h * f.r.x, centre.y + h * f.r.y + vert * up, centre.z + h * f.r.z};
        for (u32 w = 0; w < 8; ++w) wrf(v + 4 * w, vals[w]);
    }
    entry::scene_vertex_used.set(used + 4);
    // The graphics engine reads main memory and not the CPU cache, so the new vertices must be
    // written back before the draw that points at them.
    gsyscall<sys::sceKernelDcacheWritebackAll>(ctx);
    gcall<entry::matlib_draw_array>(ctx, PRIM_STRIP, QUAD_VTYPE, 4u, 0u, first);
    triangles_add(SCENE_TRIANGLE_COUNTER, 2);
}

void alpha_func(CpuContext& ctx, u32 ref) { gcall<entry::gelib_alpha_func>(ctx, ALPHA_GREATER, ref, ALPHA_MASK); }
}  // namespace

// a0 PartMesh.
GUEST_FUNCTION(part_mesh_draw, 0x08932138) {
    // The mesh list runs under the matrix already in place. Unlike the quad parts, nothing is
    // pushed or loaded here.
    const u32 rec = ctx.a0();
    const Material m = material_of(ctx, get(rec, pmesh::material));
    gcall<entry::gfx_draw_flag_set>(ctx, 1u);
    apply_material(ctx, m);
    gcall<entry::gelib_call_list>(ctx, rec + pmesh::LIST);
    triangles_add(SCENE_TRIANGLE_COUNTER, get(rec, pmesh::triangles));
    gcall<entry::gfx_draw_flag_set>(ctx, 0u);
}

// a0 PartQuadSet, a1 instance position, f12 scale.
GUEST_FUNCTION(part_quads_draw, 0x089322D0) {
    const u32 set_rec = ctx.a0();
    const V3 p = load3(ctx.a1());
    const float s = ctx.getf(12);
    quads_open(ctx, get(set_rec, pquads::material));
    // One frame is worked out from the instance position and shared, so all quads of the set are
    // parallel instead of each facing the viewer from its own centre.
    const Facing f = facing(p);
    const float up = entry::quad_up_length.get(), y_scale = entry::quad_offset_y_scale.get();
    const u32 count = get(set_rec, pquads::count);
    const u32 corners = get(set_rec, pquads::corners), positions = get(set_rec, pquads::positions);
    // When the pool is full the remaining quads are left out for this frame, and quads_close still
    // runs.
    for (u32 i = 0; i < count && pool_has_room(); ++i) {
        const V3 q = load3(positions + pquads::POSITION * i);
        // The instance scale s sizes the corners only. The offsets between quads are not
        // multiplied by it, and just their y part has a factor of its own.
        const V3 centre{p.x + q.x, p.y + q.y * y_scale, p.z + q.z};
        Corner c[4];
        for (u32 k = 0; k < 4; ++k) {
            // Corners lie four to a quad in one flat array, so quad 2 reads corners 8 to 11.
            const u32 e = corners + pquads::CORNER * (4 * i + k);
            c[k] = {get(e, pcorner::u), get(e, pcorner::v), get(e, pcorner::cx), get(e, pcorner::cy)};
        }
        submit_quad(ctx, centre, f, s, up, c);
    }
    quads_close(ctx);
}

// a0 PartViewSprites, a1 instance position, f12 scale, f13 fade of the part's distance window.
GUEST_FUNCTION(part_sprites_draw, 0x08932750) {
    // Each sprite has a horizontal direction it is meant to be seen from. The loop measures the
    // angle between that direction and the viewer, skips sprites beyond their limit and dissolves
    // those close to it, so neighbouring sprites can overlap while the view moves round.
    const u32 rec = ctx.a0();
    const V3 p = load3(ctx.a1());
    const float s = ctx.getf(12), lod_fade = ctx.getf(13);
    quads_open(ctx, get(rec, psprites::material));
    const Facing f = facing(p);
    const float one = entry::sprite_one.get();
    const i32 count = get(rec, psprites::count);
    const u32 sprites = get(rec, psprites::sprites);
    for (i32 j = 0; j < count && pool_has_room(); ++j) {
        const u32 e = sprites + vsprite::size * (u32)j;
        float mx = get(e, vsprite::dir_x), mz = get(e, vsprite::dir_z);
        const float mq = mx * mx + mz * mz;
        if (mq != 0.0f) {
            const float len = std::sqrt(mq);
            mx /= len;
            mz /= len;
        }
        float c = mx * f.n.x + mz * f.n.z;
        // Rounding can push the dot product just past 1, where asin would return NaN.
        c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
        // This equals the arc cosine of c: c = 1 gives 0, c = 0 a quarter turn and c = -1 a half
        // turn.
        const float angle = (1.0f - std::asin(c) / HALF_PI) * HALF_PI;
        const float a = angle * entry::sprite_angle_scale.get();
        const float size_scale = entry::sprite_size_scale.get();
        const float limit = get(e, vsprite::limit) * size_scale;
        if (a > limit) continue;
        const float band = get(e, vsprite::band);
        const float b = limit - band;
        // Full strength up to b, then a linear fall to the limit. Taking one as 1, limit 40 and
        // band 10 give b = 30, and a = 35 gives 0.5. A band of 0 never divides, because a cannot
        // exceed b once it has passed the limit test.
        const float sf = a > b ? one - (a - b) * (one / band) : one;
        const u32 block = entry::render_state_block;
        if (get(block, rsb::alpha_test) != 1 || get(block, rsb::alpha_tag) != rsb::ALPHA_TAG_DEFAULT) {
            set(block, rsb::alpha_tag, rsb::ALPHA_TAG_DEFAULT);
            gcall<entry::gfx_set_alpha_test>(ctx, block, 1u);
        }
        const i32 t = f32_to_i32((one - sf * lod_fade) * entry::sprite_ref_scale.get());
        // At full strength t is 0 and the reference is 0x80, the same as ALPHA_REF_FULL. A t of 64
        // gives 0xC0.
        alpha_func(ctx, ((u32)t & 0xFFu) ^ 0x80u);
        const float w = get(e, vsprite::half_width) * size_scale, h = get(e, vsprite::height);
        const float ur = get(e, vsprite::u_right), ul = get(e, vsprite::u_left);
        const float vt = get(e, vsprite::v_top), vb = get(e, vsprite::v_base);
        // The order zigzags, left then right on each row, as a triangle strip needs. The v_base
        // row sits at the instance position itself.
        const Corner corners[4] = {{ul, vt, -w, -h}, {ur, vt, w, -h}, {ul, vb, -w, 0.0f}, {ur, vb, w, 0.0f}};
        submit_quad(ctx, p, f, s, one, corners);
    }
    quads_close(ctx);
}

// a0 ScenePart, a1 position, f12 distance, f13 scale.
GUEST_FUNCTION(scene_part_draw, 0x08931E1C) {
    const u32 part = ctx.a0(), pos = ctx.a1();
    const float d = ctx.getf(12), scale = ctx.getf(13);
    const float near0 = get(part, spart::near0), near1 = get(part, spart::near1);
    const float far0 = get(part, spart::far0), far1 = get(part, spart::far1);
    const i32 kind = get(part, spart::kind);
    const u32 rec = get(part, spart::record);
    const float one = entry::scene_fade_one.get();
    if (d < near0) return;
    // Past the window's end the other kinds vanish, but sprites keep drawing at full strength, so
    // they serve as the farthest level.
    if (d >= far1) {
        if (kind == spart::SPRITES) gcall<entry::part_sprites_draw>(ctx, rec, pos, scale, one);
        return;
    }
    float f = one;
    u32 ref = ALPHA_REF_FULL;
    bool fading = true;
    // With near0 = 10 and near1 = 20, a distance of 15 gives 0.5. Equal bounds never reach a
    // division: a distance below near0 or from far1 on has already returned.
    if (d < near1) f = (d - near0) / (near1 - near0);
    else if (d < far0) fading = false;
    else f = one - (d - far0) / (far1 - far0);
    if (fading) {
        // Taking one as 1, f = 1 gives half of scene_alpha_scale and f = 0 all of it, so the
        // reference moves steadily through the dissolve.
        const float g = one / (f + one) * entry::scene_alpha_scale.get();
        const float half = entry::scene_alpha_half.get();
        ref = (u32)f32_to_i32(g > 0.0f ? g + half : g - half) & 0xFFu;
    }
    alpha_func(ctx, ref);
    const u32 block = entry::render_state_block;
    switch (kind) {
    case spart::MESH:
        gcall<entry::part_mesh_draw>(ctx, rec);
        break;
    case spart::MESH_NO_CULL:
        if (get(block, rsb::cull_mode) != 0) gcall<entry::gfx_set_cull_mode>(ctx, block, 0u);
        gcall<entry::part_mesh_draw>(ctx, rec);
        // Culling goes back on because scene_draw_all sets it once per frame and later parts count
        // on it.
        if (get(block, rsb::cull_mode) != 1) gcall<entry::gfx_set_cull_mode>(ctx, block, 1u);
        break;
    case spart::QUADS:
        gcall<entry::part_quads_draw>(ctx, rec, pos, scale);
        break;
    case spart::SPRITES:
        // Sprites also receive f because they set an alpha reference of their own for each sprite,
        // replacing the one set above.
        gcall<entry::part_sprites_draw>(ctx, rec, pos, scale, f);
        break;
    default:
        break;
    }
    alpha_func(ctx, ALPHA_REF_RESTORE);
}

// a0 SceneLodGroup, a3 instance position, f12 distance, f13 scale.
GUEST_FUNCTION(scene_group_draw, 0x08931C8C) {
    const u32 group = ctx.a0(), pos = ctx.a3();
    const float d = ctx.getf(12), scale = ctx.getf(13);
    if (gcall<entry::camera_sphere_visible>(ctx, pos, get(group, sgroup::radius)) == 0) return;
    GuestFrame frame(ctx, 16);
    const u32 copy = frame.at(0);
    // No part is chosen here: each gets the same distance and decides by its own window. Two parts
    // with overlapping windows both draw, which gives the cross-dissolve between levels.
    for (u32 i = 0; i < get(group, sgroup::part_count); ++i) {
        // The position is copied anew for each part, so a callee that changes it cannot shift the
        // next one.
        for (u32 k = 0; k < 3; ++k) wr32(copy + 4 * k, rd32(pos + 4 * k));
        gcall<entry::scene_part_draw>(ctx, get(group, sgroup::parts) + spart::size * i, copy, d, scale);
    }
}
