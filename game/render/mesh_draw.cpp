// Drawing of the three mesh families: the per-view camera matrix of the skinned and rigid
// families, skinned meshes (four bone weights per vertex, bones from the palette), rigid meshes
// (one matrix per batch) and component meshes (one strip in a model component's frame).
#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/render/device.h"
#include "game/render/mesh_math.h"
#include "game/render/mesh_tables.h"
#include "game/sdk/gelib.h"
#include "runtime/core/log.h"

namespace {
// Both passes of every draw below use this one primitive, so a strip of n triangles needs n + 2
// vertices.
constexpr u32 PRIM_STRIP = 4;
constexpr u32 VT_SKINNED_COLOURED = 0xC31E, VT_SKINNED_LIT = 0xC342;
constexpr u32 VT_RIGID_S16_COLOURED = 0x111E, VT_RIGID_S16_LIT = 0x1142;
constexpr u32 VT_RIGID_F32_COLOURED = 0x119F, VT_RIGID_F32_LIT = 0x11E3;
constexpr u32 VT_COMPONENT = 0x11E3;
// Counter slots for triangles_add. A batch drawn twice adds its triangles to the second-pass slot
// as well as to its family's own slot.
constexpr u32 COUNT_SECOND_PASS = 2, COUNT_RIGID = 3, COUNT_SKINNED = 4, COUNT_COMPONENT = 5;

// Camera into a family's view matrix: the orientation's triples as columns with their second and
// third parts negated, the translation moving the camera to the origin; the GE view matrix
// becomes the identity.
void set_view(CpuContext& ctx, u32 out, float w, u32 orient, u32 pos) {
    // Column c takes triple c of the orientation, so a triple (a, b, c) becomes the column (a, -b,
    // -c).
    Mat4 v{};
    for (u32 c = 0; c < 3; ++c) {
        v.at(c, 0) = rdf(orient + 12 * c);
        v.at(c, 1) = -rdf(orient + 12 * c + 4);
        v.at(c, 2) = -rdf(orient + 12 * c + 8);
        v.at(c, 3) = 0.0f;
    }
    const Vec3 at = vec3_at(pos);
    // The translation is the rotated negative position. With an identity orientation and the
    // camera at (1, 2, 3) it comes out as (-1, 2, 3), which puts the camera itself at the origin.
    // w reaches the result only through the zero products and the corner element w * w.
    const float p[3] = {-at.x, -at.y, -at.z};
    for (u32 r = 0; r < 3; ++r) v.at(3, r) = v.at(0, r) * p[0] + v.at(1, r) * p[1] + v.at(2, r) * p[2] + 0.0f * w;
    v.at(3, 3) = 0.0f * p[0] + 0.0f * p[1] + 0.0f * p[2] + w * w;
    mat4_store(out, v);
    GuestFrame frame(ctx, MATRIX_BYTES);
    mat4_store(frame.at(0), mat4_identity());
    // The skinned and rigid draws multiply the stored view into their model matrix themselves, so
    // the GE must hold an identity view or the camera would be applied twice.
    gcall<entry::gelib_set_matrix>(ctx, mat_mode::VIEW, frame.at(0));
}

// How many records of `size` bytes at `array` a count may cover without leaving guest memory.
u32 clip_count(u32 array, u32 count, u32 size) { return guest_clip_len(array, (u64)count * size) / size; }

// Shared by all skinned meshes: only the first out-of-range bone byte of the run is logged.
LogOnce g_palette_logged;
}  // namespace

// a0 orientation (nine floats), a1 position (three floats).
GUEST_FUNCTION(skinned_mesh_set_view, 0x08940EF0) {
    // Each family keeps its own view matrix, so this must run before the skinned draws of a view;
    // setting the rigid one does not update it.
    set_view(ctx, entry::skinned_view_matrix, entry::skinned_view_w.get(), ctx.a0(), ctx.a1());
}
GUEST_FUNCTION(rigid_mesh_set_view, 0x089450B0) {
    set_view(ctx, entry::rigid_view_matrix, entry::rigid_view_w.get(), ctx.a0(), ctx.a1());
}

// a0 entry (mesh key at +60), a1 not read, a2 texture, a3 palette, f12 fade.
GUEST_FUNCTION(skinned_mesh_draw, 0x0894101C) {
    const u32 rec = ctx.a0(), palette = ctx.a3();
    const i32 texture = (i32)ctx.a2();
    const float fade = ctx.getf(12);
    // A mesh that the current table does not have ends the draw before any render state or hook is
    // touched.
    const u32 mesh = gcall<entry::keyed_tree_find_v20_mesh>(ctx, entry::skinned_mesh_table.get(), get(rec, mdef::mesh_key), 1u);
    if (mesh == 0) return;
    const u8 in_world = entry::skin_pose_absolute.get();
    gcall<entry::gfx_set_fragment_double>(ctx, 1u);
    gcall<entry::gfx_apply_object_lighting>(ctx, (u32)in_world, fade);
    depth_test_on(ctx);
    cull_mode_1(ctx);

    GuestFrame frame(ctx, 2 * MATRIX_BYTES);
    const u32 model = frame.at(0), identity = frame.at(MATRIX_BYTES);
    mat4_store(identity, mat4_identity());
    // For an absolute pose the model matrix is the identity and neither the view nor the skin
    // model matrix is multiplied in here, so the bone matrices have to carry the whole placement.
    // Otherwise the model matrix is view times skin model.
    if (in_world != 0)
        mat4_store(model, mat4_identity());
    else
        mat4_store(model, mat4_mul(mat4_load(entry::skinned_view_matrix), mat4_load(entry::skin_model_matrix)));
    gcall<entry::gelib_set_matrix>(ctx, mat_mode::MODEL, model);
    if (const u32 hook = entry::skinned_draw_hook_matrix.get(); hook != 0)
        gcall_addr(ctx, hook, entry::skinned_view_matrix, in_world != 0 ? identity : entry::skin_model_matrix);

    // The palette index this draw last loaded into each of the four bone slots; 0 means none yet.
    // Batches with bytes {3, 5, 0, 0} and then {3, 7, 0, 0} load slots 0 and 1 for the first, but
    // only slot 1 for the second.
    u8 slots[4] = {0, 0, 0, 0};
    const u32 vtype = get(mesh, skmesh::coloured) != 0 ? VT_SKINNED_COLOURED : VT_SKINNED_LIT;
    // Forgets the material of whatever was drawn before, so the first batch's bind does not start
    // from a stale id. After each bind the returned id is stored here.
    entry::last_material_id.set(NO_MATERIAL);
    const u32 batches = get(mesh, skmesh::batches), vertices = get(mesh, skmesh::vertices);
    const u32 stride = get(mesh, skmesh::stride);
    // A null batch array gives no iterations, and a count running past guest memory is cut to the
    // whole records that fit.
    const u32 n = batches != 0 ? clip_count(batches, get(mesh, skmesh::batch_count), skbatch::size) : 0u;
    for (u32 i = 0; i < n; ++i) {
        const u32 batch = batches + skbatch::size * i;
        // The hook replaces the standard bind entirely, and must likewise return the material id.
        // It is read afresh for each batch.
        const u32 hook = entry::skinned_draw_hook_bind.get();
        const u32 id = hook != 0 ? gcall_addr(ctx, hook, batch, (u32)texture, palette, fade)
                                 : gcall<entry::skinned_mesh_bind_material>(ctx, batch, (u32)texture, palette, fade);
        entry::last_material_id.set(id);
        for (u32 s = 0; s < 4; ++s) {
            u8 b = rd8(batch + skbatch::PALETTE + s);
            if (b >= BONES_MAX) {
                // Past the 32 palette matrices lie the draw hooks: such a byte selects nothing.
                if (!g_palette_logged) {
                    g_palette_logged = true;
                    log_printf("skinned_mesh_draw: bone %u is outside the palette; slot left as it is", b);
                }
                b = 0;
            }
            // Byte 0 means keep what the slot holds, so palette matrix 0 can never be chosen by a
            // batch. Clearing a bad byte to 0 above makes it take this same path.
            if (b == 0 || b == slots[s]) continue;
            gcall<entry::gelib_bone_matrix>(ctx, s, entry::bone_palette + MATRIX_BYTES * b);
            slots[s] = b;
        }
        // The low half is the vertex count of a strip without indices (the 0 argument). A strip of
        // 10 vertices is counted as 8 triangles.
        const u32 strip = get(batch, skbatch::strip);
        gcall<entry::gelib_draw_array>(ctx, PRIM_STRIP, vtype, strip & 0xFFFFu, 0u,
                                       vertices + get(batch, skbatch::first_vertex) * stride);
        triangles_add(COUNT_SKINNED, strip - 2);
    }
    tex_offset_reset(ctx);
    if (const u32 hook = entry::skinned_draw_hook_end.get(); hook != 0) gcall_addr(ctx, hook);
    // The model and bone matrices were set through gelib directly, behind matlib's back, so matlib
    // has to be told that its view of the state is out of date.
    matlib_mark_changed(ctx);
}

// a0 not read, a1 level-of-detail entry (mesh key at +60).
GUEST_FUNCTION(rigid_mesh_begin, 0x08944D48) {
    const u32 rec = ctx.a1();
    // Cleared first, so each early return below leaves rigid_mesh_draw_batch doing nothing. A mesh
    // that is found but empty is still stored as the current one; the ready flag is what blocks
    // its batches.
    entry::rigid_draw_ready.set(0);
    const u32 mesh = gcall<entry::keyed_tree_find_v28>(ctx, entry::rigid_mesh_table.get(), get(rec, mdef::mesh_key), 1u);
    entry::rigid_current_mesh.set(mesh);
    if (mesh == 0 || get(mesh, rgmesh::vertex_count) == 0 || get(mesh, rgmesh::index_count) == 0 ||
        get(mesh, rgmesh::batches) == 0)
        return;
    entry::rigid_draw_ready.set(1);
    // An installed state hook takes over the render state: the defaults are skipped here, and the
    // same hook replaces the material bind in rigid_mesh_draw_batch.
    if (entry::rigid_draw_hook_state.get() == 0) {
        depth_test_on(ctx);
        depth_write_on(ctx);
        cull_mode_1(ctx);
        gcall<entry::gfx_set_fragment_double>(ctx, 1u);
    }
    if (const u32 hook = entry::rigid_draw_hook_begin.get(); hook != 0) gcall_addr(ctx, hook);
}

// a0 instance, a1 entry, a2 batch index, a3 matrix (scaled in place for 16-bit meshes), t0
// texture, t1 palette.
GUEST_FUNCTION(rigid_mesh_draw_batch, 0x089451DC) {
    const u32 instance = ctx.a0(), rec = ctx.a1(), index = ctx.a2(), matrix = ctx.a3(), texture = ctx.t0(),
              palette = ctx.t1();
    const u32 mesh = entry::rigid_current_mesh.get();
    // Relies on rigid_mesh_begin having run for this mesh; the mesh comes from the shared
    // current-mesh word and not from the entry passed in.
    if (instance == 0 || rec == 0 || entry::rigid_draw_ready.get() == 0 || mesh == 0) return;
    if (index >= get(mesh, rgmesh::batch_count)) return;
    const u32 batch = get(mesh, rgmesh::batches) + rgbatch::size * index;
    const u32 triangles = get(batch, rgbatch::triangles);
    // Comes before the scaling below, so an empty batch leaves the caller's matrix untouched.
    if (triangles == 0) return;
    // Zero means float positions, with 24 or 32 bytes per vertex; any other value means 16-bit
    // positions, with 16 bytes whether coloured or lit. First vertex 10 of a coloured mesh thus
    // lies 240 bytes in for floats and 160 for 16-bit.
    const u16 scale = get(mesh, rgmesh::position_scale);
    const bool coloured = get(mesh, rgmesh::coloured) != 0;
    u32 stride = coloured ? 24u : 32u;
    u32 vtype = coloured ? VT_RIGID_F32_COLOURED : VT_RIGID_F32_LIT;
    if (scale != 0) {
        const float k = u32_to_f32(scale);
        // Changes the caller's matrix, so it must be rebuilt before each batch: passing it again
        // would apply the scale twice. Only the first 12 floats are scaled, the last four stay,
        // and the hook below receives the scaled matrix.
        for (u32 i = 0; i < 12; ++i) wrf(matrix + 4 * i, rdf(matrix + 4 * i) * k);
        stride = 16;
        vtype = coloured ? VT_RIGID_S16_COLOURED : VT_RIGID_S16_LIT;
    }
    {
        GuestFrame frame(ctx, MATRIX_BYTES);
        mat4_store(frame.at(0), mat4_mul(mat4_load(entry::rigid_view_matrix), mat4_load(matrix)));
        gcall<entry::gelib_set_matrix>(ctx, mat_mode::MODEL, frame.at(0));
    }
    const u32 vertices = get(mesh, rgmesh::vertices) + get(batch, rgbatch::first_vertex) * stride;
    const u32 indices = get(mesh, rgmesh::indices) + get(batch, rgbatch::first_index) * 2;
    const float fade = get(instance, minst::opacity);
    const u32 hook = entry::rigid_draw_hook_state.get();
    // Hook or standard bind, a nonzero result asks for the second pass.
    const u32 second = hook != 0 ? gcall_addr(ctx, hook, instance, entry::rigid_view_matrix, matrix, batch, texture,
                                              palette, fade)
                                 : gcall<entry::rigid_mesh_bind_material>(ctx, instance, batch, texture, palette, fade);
    // 8 triangles give a count of 10. The sum is cut to 16 bits, so 0xFFFF triangles would wrap to
    // a count of 1.
    const u32 count = ((triangles & 0xFFFFu) + 2) & 0xFFFFu;
    gcall<entry::gelib_draw_array>(ctx, PRIM_STRIP, vtype, count, indices, vertices);
    // Draws the same vertices again over the first pass, in draw mode 5 and with lighting off.
    if (second != 0) {
        draw_mode_5(ctx);
        gcall<entry::gfx_set_light_count>(ctx, 0u);
        gcall<entry::gfx_set_lighting>(ctx, 0u);
        gcall<entry::gelib_draw_array>(ctx, PRIM_STRIP, vtype, count, indices, vertices);
        triangles_add(COUNT_SECOND_PASS, triangles);
    }
    triangles_add(COUNT_RIGID, triangles);
    tex_offset_reset(ctx);
    if (const u32 end_hook = entry::rigid_draw_hook_batch.get(); end_hook != 0) gcall_addr(ctx, end_hook);
}

GUEST_FUNCTION(rigid_mesh_end, 0x08945508) {
    const float slope = entry::rigid_end_slope.get();
    // Written as a negated equality so that a NaN on either side also counts as a change and the
    // slope is sent again.
    if (!(slope == entry::tex_slope_cache.get())) {
        entry::tex_slope_cache.set(slope);
        gcall<entry::gelib_tex_slope>(ctx, slope);
    }
    // Closes the bracket opened by rigid_mesh_begin: batches are ignored until the next begin
    // succeeds.
    entry::rigid_current_mesh.set(0);
    entry::rigid_draw_ready.set(0);
    matlib_mark_changed(ctx);
}

// a0 object (mesh key at +8), a1 model component, a2 colour (alpha fades the mesh).
GUEST_FUNCTION(component_mesh_draw, 0x08945C08) {
    const u32 object = ctx.a0(), comp = ctx.a1(), colour = ctx.a2();
    const u32 mesh = gcall<entry::keyed_tree_find_v32_b>(ctx, entry::component_mesh_table.get(), get(object, cpobj::mesh_key), 1u);
    if (comp == 0 || mesh == 0) return;
    gcall<entry::gfx_set_fragment_double>(ctx, 1u);
    // Alpha is the top byte, so colour 0x80FFFFFF gives 128 times the scale.
    const float fade = u32_to_f32(colour >> 24) * entry::component_alpha_scale.get();
    const u32 id = get(mesh, cpmesh::material);
    const i32 texture = (i32)gcall<entry::idrec_get_word>(ctx, id, 0u);
    // Stays 0 when material_value supplies no record, and the draw hook argument is then 0.
    u32 rec = 0;
    const u32 value = material_value(ctx, id, &rec);
    // Strictly below the threshold is translucent; a fade equal to it still draws with the
    // material's own state.
    const u32 translucent = entry::component_fade_threshold.get() > fade ? 1u : 0u;
    gcall<entry::gfx_apply_material_state>(ctx, value, texture_flags_of(texture), translucent,
                                           rec != 0 ? get(rec, matrec::hook_arg) : 0u);
    gcall<entry::gfx_bind_texture>(ctx, (u32)texture);
    depth_test_on(ctx);
    cull_mode_1(ctx);
    tex_offset_apply(ctx, id, 0);
    const u32 vertices = get(mesh, cpmesh::vertices), indices = get(mesh, cpmesh::indices);
    const u32 triangles = get(mesh, cpmesh::triangles);
    // Must stay ahead of the matrix pushes below, since returning after them would leave matlib's
    // stacks unbalanced.
    if (vertices == 0 || indices == 0 || triangles == 0) return;

    GuestFrame frame(ctx, 2 * MATRIX_BYTES);
    const u32 view = frame.at(0), world = frame.at(MATRIX_BYTES);
    // The component holds its rotation at +68 row by row, so it is read transposed: column 1, row
    // 2 comes from +96. The position at +56 becomes the fourth column.
    Mat4 w{};
    for (u32 c = 0; c < 3; ++c)
        for (u32 r = 0; r < 3; ++r) w.at(c, r) = rdf(comp + 68 + 12 * r + 4 * c);
    for (u32 r = 0; r < 3; ++r) w.at(3, r) = rdf(comp + 56 + 4 * r);
    w.at(3, 3) = entry::component_matrix_w.get();
    mat4_store(world, w);
    // Moves the current view out of the view stack and into the model matrix, giving an identity
    // view and a model of view times world. Unlike the other two families this goes through
    // matlib, so no change mark is needed at the end.
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::VIEW);
    gcall<entry::matlib_push>(ctx);
    gcall<entry::matlib_store_matrix>(ctx, view);
    gcall<entry::matlib_load_identity>(ctx);
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::MODEL);
    gcall<entry::matlib_push>(ctx);
    gcall<entry::matlib_load_matrix>(ctx, view);
    gcall<entry::matlib_mult_matrix>(ctx, world);
    gcall<entry::modelcomp_apply_lights>(ctx, comp);
    gcall<entry::gfx_apply_object_lighting>(ctx, 0u, fade);
    const u32 count = ((triangles & 0xFFFFu) + 2) & 0xFFFFu;
    gcall<entry::matlib_draw_array>(ctx, PRIM_STRIP, VT_COMPONENT, count, indices, vertices);
    // Bit 0 of the material value asks for the second pass here, where the rigid family uses its
    // bind's result.
    if ((value & 1u) != 0) {
        draw_mode_5(ctx);
        gcall<entry::gfx_set_light_count>(ctx, 0u);
        gcall<entry::matlib_draw_array>(ctx, PRIM_STRIP, VT_COMPONENT, count, indices, vertices);
        triangles_add(COUNT_SECOND_PASS, triangles);
    }
    // The matrix mode is still MODEL here, so this pops the model stack first; the view follows
    // after the switch, and VIEW is the mode left behind.
    gcall<entry::matlib_pop>(ctx);
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::VIEW);
    gcall<entry::matlib_pop>(ctx);
    triangles_add(COUNT_COMPONENT, triangles);
    tex_offset_reset(ctx);
}
