// The scene module: its globals and vertex pool, the engine hooks that set it up, release it and
// draw it each frame, and the drawing of the placed scene nodes and their instances.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/console/entries.h"
#include "game/math/geometry.h"
#include "game/render/lighting/lighting.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/models/scene.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/mesh_tables.h"
#include "game/render/render_context.h"
#include "game/sdk/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"

namespace {
constexpr u32 BLEND_ADD = 0, BLEND_FIXED = 10, FIXED_WHITE = 0xFFFFFFFFu;

// Calls slot 0 (the destructor) of each element from the last to the first and frees the array.
void destroy_array(CpuContext& ctx, u32 first, u32 element) {
    if (first == 0) return;
    for (u32 n = rd32(first - 4); n > 0; --n) gcall_virtual(ctx, first + element * (n - 1), 0x0_vb);
    gcall<entry::cxx_operator_delete_array>(ctx, first - 4);
}

// Copies an instance's position into a three-float slot.
void copy_position(u32 inst, u32 to) {
    for (u32 k = 0; k < 3; ++k) wr32(to + 4 * k, rd32(sinst::x.at(inst) + 4 * k));
}
}  // namespace

// ---- Pool, release and shutdown ----------------------------------------------------------------------
GUEST_FUNCTION(scene_pool_init, 0x08932EB0) {
    if (entry::scene_vertex_pool.get() != 0) return;
    gcall<entry::context_id_push>(ctx, SCENE_CONTEXT_ID);
    entry::scene_vertex_pool.set(gcall<entry::cxx_operator_new_array>(ctx, SCENE_POOL_VERTICES * SCENE_POOL_VERTEX));
    gcall<entry::context_id_pop>(ctx);
    entry::scene_vertex_used.set(0);
}

GUEST_FUNCTION(scene_release, 0x08932F08) {
    destroy_array(ctx, entry::scene_objects.get(), sobj::size);
    entry::scene_objects.set(0);
    destroy_array(ctx, entry::scene_nodes.get(), snode::size);
    entry::scene_nodes.set(0);
    entry::scene_node_count.set(0);
    entry::scene_object_count.set(0);
}

GUEST_FUNCTION(scene_shutdown, 0x08932FDC) {
    gcall<entry::scene_release>(ctx);
    if (const u32 pool = entry::scene_vertex_pool.get(); pool != 0) {
        gcall<entry::cxx_operator_delete_array>(ctx, pool);
        entry::scene_vertex_pool.set(0);
    }
}

GUEST_FUNCTION(scene_draw_all, 0x08933004) {
    const u32 block = entry::render_state_block;
    gcall<entry::gfx_set_lighting>(ctx, 1u);
    gcall<entry::gfx_set_fragment_double>(ctx, 1u);
    if (get(block, rsb::depth_test) != 1) gcall<entry::gfx_set_depth_test>(ctx, block, 1u);
    if (get(block, rsb::cull_mode) != 1) gcall<entry::gfx_set_cull_mode>(ctx, block, 1u);
    entry::scene_vertex_used.set(0);
    for (u32 i = 0; i < entry::scene_node_count.get(); ++i)
        gcall<entry::scene_node_draw>(ctx, entry::scene_nodes.get() + snode::size * i);
}

GUEST_FUNCTION(scene_module_init, 0x08931B98) { gcall<entry::scene_pool_init>(ctx); }
GUEST_FUNCTION(scene_module_shutdown, 0x08931BB4) { gcall<entry::scene_shutdown>(ctx); }
GUEST_FUNCTION(scene_module_release, 0x08931BD0) { gcall<entry::scene_release>(ctx); }
// f12 (the draw gate) is not read.
GUEST_FUNCTION(scene_module_draw, 0x08931BEC) { gcall<entry::scene_draw_all>(ctx); }

// ---- Accessors the image's tables reach ----------------------------------------------------------------
GUEST_FUNCTION(scene_query_ready, 0x089330B4) { ctx.v0() = 1; }
GUEST_FUNCTION(scene_node_count_get, 0x089330BC) { ctx.v0() = entry::scene_node_count.get(); }
GUEST_COPIES(scene_node_at, 0x089330C8, 0x089330DC) { ctx.v0() = entry::scene_nodes.get() + snode::size * ctx.a1(); }
GUEST_FUNCTION(scene_object_at, 0x089330F0) { ctx.v0() = entry::scene_objects.get() + sobj::size * ctx.a1(); }

// ---- The file's static object ------------------------------------------------------------------------
GUEST_FUNCTION(scene_static_ctor, 0x08BC7974) { wr32(entry::scene_static_object, entry::scene_static_vtable); }
GUEST_FUNCTION(scene_static_dtor, 0x08BC793C) { wr32(entry::scene_static_object, entry::small_interface_vtable); }
GUEST_FUNCTION(scene_static_base_delete, 0x08BC794C) {
    const u32 o = ctx.a0();
    wr32(o, entry::small_interface_vtable);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
GUEST_STATIC_INIT(scene_statics, 0x0893310C, 0x08933188, 0x089331A8) {
    if (construct) gcall<entry::scene_static_ctor>(ctx);
    else gcall<entry::scene_static_dtor>(ctx);
}

// ---- Nodes and instances ---------------------------------------------------------------------------------
// a0 instance, a1 node, a2 model, a3 position copy (3 floats), t0 instance index. Without a
// current view the distance is taken as 0, so the nearest detail level is used.
GUEST_FUNCTION(scene_instance_draw_lod, 0x08933450) {
    const u32 inst = ctx.a0(), node = ctx.a1(), model = ctx.a2(), pos = ctx.a3(), index = ctx.t0();
    float dist = 0.0f;
    if (const u32 view = render_ctx_current(); view != 0) {
        const float dx = get(inst, sinst::x) - get(view, rctx::pos_x), dy = get(inst, sinst::y) - get(view, rctx::pos_y),
                    dz = get(inst, sinst::z) - get(view, rctx::pos_z);
        dist = std::sqrt(std::fabs(dx * dx + dy * dy + dz * dz));
    }
    const float scale = get(inst, sinst::scale);
    GuestFrame frame(ctx, 16);
    const u32 local = frame.at(0);
    for (u32 j = 0; j < get(model, sobj::group_count); ++j) {
        for (u32 k = 0; k < 3; ++k) wr32(local + 4 * k, rd32(pos + 4 * k));
        gcall<entry::scene_group_draw>(ctx, get(model, sobj::groups) + sgroup::size * j, node, model, local, index, dist, scale);
    }
}

// a0 instance, a1 model, a2 position copy (moved up by each group's offset).
GUEST_FUNCTION(scene_instance_draw_simple, 0x0893358C) {
    const u32 model = ctx.a1(), q = ctx.a2();
    for (u32 j = 0; j < get(model, sobj::group_count); ++j) {
        const u32 g = get(model, sobj::groups) + sgroup::size * j;
        set(q, vec3f::y, get(q, vec3f::y) + get(g, sgroup::offset_y));
        if (gcall<entry::camera_sphere_visible>(ctx, q, get(g, sgroup::radius)) == 0) continue;
        const u32 rec = get(get(g, sgroup::parts), spart::record);
        gcall<entry::gelib_call_list>(ctx, rec + pmesh::LIST);
        triangles_add(SCENE_TRIANGLE_COUNTER, get(rec, pmesh::triangles));
    }
}

// a0 instance, a1 node, a2 model, a3 index in the node.
GUEST_FUNCTION(scene_instance_draw, 0x089331C8) {
    const u32 inst = ctx.a0(), node = ctx.a1(), model = ctx.a2(), index = ctx.a3();
    const u32 groups = model != 0 ? get(model, sobj::group_count) : 0u;
    if (const u32 view = render_ctx_current(); view != 0) {
        const float dx = get(inst, sinst::x) - get(view, rctx::pos_x), dy = get(inst, sinst::y) - get(view, rctx::pos_y),
                    dz = get(inst, sinst::z) - get(view, rctx::pos_z);
        const float dist2 = dx * dx + dy * dy + dz * dz;
        float s = entry::scene_distance_term.get();
        if (groups != 0) s = s * get(get(model, sobj::groups), sgroup::radius);
        const float k1 = entry::scene_distance_max.get(), k2 = entry::scene_distance_base.get() + s;
        const float limit = k2 < k1 ? k2 : k1;
        if (dist2 > limit) return;
    }
    GuestFrame frame(ctx, 16);
    const u32 pos = frame.at(0);
    copy_position(inst, pos);
    for (u32 j = 0; j < groups; ++j)
        if (gcall<entry::camera_sphere_visible>(ctx, pos, get(get(model, sobj::groups) + sgroup::size * j, sgroup::radius)) == 0)
            return;
    const u32 cache = get(inst, sinst::cache);
    if ((get(cache, scache::flags) & scache::STATIC_VALID) != 0) gcall<entry::spatial_cache_set_position>(ctx, cache, pos);
    gcall<entry::spatial_cache_build>(ctx, cache, 1u, 0u);
    gcall<entry::gfx_apply_object_lighting>(ctx, 1u, entry::scene_light_opacity.get());
    gcall<entry::matlib_update>(ctx);
    gcall<entry::gelib_call_list>(ctx, inst + sinst::COMMANDS);
    copy_position(inst, pos);
    if (get(inst, sinst::simple) != 0) gcall<entry::scene_instance_draw_simple>(ctx, inst, model, pos);
    else gcall<entry::scene_instance_draw_lod>(ctx, inst, node, model, pos, index);
}

// a0 node. The second entry is a way in of its own with the same argument (a0 = the node): it
// starts at the blend set-up and skips the two early returns and the draw-mode reset.
GUEST_REGION(scene_node_draw, 0x08933850, 0x08933898) {
    const u32 node = ctx.a0();
    const u32 block = entry::render_state_block;
    switch (GUEST_LABEL(scene_node_draw)) {
    case scene_node_draw_label::at_08933850: {
        if (get(node, snode::instance_count) == 0) return;
        const u32 model = get(node, snode::model);
        if (model == 0 || get(model, sobj::group_count) == 0) return;
        if (get(block, rsb::draw_mode) != 0) gcall<entry::gfx_set_draw_mode>(ctx, block, 0u);
        [[fallthrough]];
    }
    case scene_node_draw_label::at_08933898:
        break;
    }
    gcall<entry::gelib_blend_func>(ctx, BLEND_ADD, BLEND_FIXED, BLEND_FIXED, FIXED_WHITE, 0u);
    const u32 model = get(node, snode::model);
    for (i32 i = 0; i < (i32)get(node, snode::instance_count); ++i)
        gcall<entry::scene_instance_draw>(ctx, get(node, snode::instances) + sinst::size * (u32)i, node, model, (u32)i);
}
