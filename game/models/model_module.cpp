// The models files' static module object: the level phases create, link, select and remove the
// per-level mesh groups of the three families through it, one step per call. Also the file's
// colour constants, the entity loader's scratch buffer and a few small routines of the same files.
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/render/entries.h"
#include "game/render/mesh_tables.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 STEP_MASK = 0xFFF;
constexpr u32 SCRATCHPAD = 0x00010000u, SCRATCHPAD_BYTES = 0x4000;

// The group of `key` in one family's group tree (the value address of its node), or 0.
u32 group_in_tree(u32 tree, u32 key) {
    LoopBound bound("mesh group lookup", 0x01000000u);
    for (u32 n = get(tree, ktree::root); n != 0; bound.step()) {
        const u32 k = rd32(n);
        if (k == key) return n + ktree::VALUE;
        n = rd32(n + (key < k ? ktree::left_of(ktree::V_GROUP) : ktree::right_of(ktree::V_GROUP)));
    }
    return 0;
}

template <const GuestEntry& Find>
u32 group_of(CpuContext& ctx, u32 tree, u32 key) {
    u32 g = group_in_tree(tree, key);
    if (g == 0 && get(tree, ktree::parent) != 0) g = gcall<Find>(ctx, get(tree, ktree::parent), key, 1u);
    return g;
}
}  // namespace

// a0 module, a1 step word, a2 and t1 the group-create arguments; v0 1 while a step follows.
GUEST_FUNCTION(model_groups_create_step, 0x089356A0) {
    const u32 word = ctx.a1(), key = ctx.a2(), parent = ctx.t1();
    const u32 step = rd32(word) & STEP_MASK;
    u32 more = 0;
    switch (step) {
    case 0:
        entry::skinned_mesh_table.set(gcall<entry::skinned_mesh_group_create>(ctx, key, parent));
        more = 1;
        break;
    case 1:
        entry::component_mesh_table.set(gcall<entry::component_mesh_group_create>(ctx, key, parent));
        more = 1;
        break;
    case 2:
        entry::rigid_mesh_table.set(gcall<entry::rigid_mesh_group_create>(ctx, key, parent));
        break;
    default:
        ctx.v0() = 0;
        return;
    }
    wr32(word, rd32(word) + 1);
    ctx.v0() = more;
}

// a0 module, a1 step word, a2 the group-remove argument.
GUEST_FUNCTION(model_groups_remove_step, 0x08935754) {
    const u32 word = ctx.a1(), key = ctx.a2();
    const u32 step = rd32(word) & STEP_MASK;
    u32 more = 0;
    switch (step) {
    case 0:
        gcall<entry::skinned_mesh_group_remove>(ctx, key);
        more = 1;
        break;
    case 1:
        gcall<entry::component_mesh_group_remove>(ctx, key);
        more = 1;
        break;
    case 2:
        gcall<entry::rigid_mesh_group_remove>(ctx, key);
        break;
    default:
        ctx.v0() = 0;
        return;
    }
    wr32(word, rd32(word) + 1);
    ctx.v0() = more;
}

GUEST_FUNCTION(model_groups_link, 0x089357E0) {
    const u32 a = ctx.a1(), b = ctx.a2();
    gcall<entry::skinned_mesh_group_link>(ctx, a, b);
    gcall<entry::component_mesh_group_link>(ctx, a, b);
    gcall<entry::rigid_mesh_group_link>(ctx, a, b);
}

// a0 module, a1 group key: the three families' current tables become that key's groups (or 0).
GUEST_FUNCTION(model_groups_select, 0x08935830) {
    const u32 key = ctx.a1();
    entry::skinned_mesh_table.set(group_of<entry::keyed_tree_find_v36>(ctx, entry::skinned_mesh_groups, key));
    entry::component_mesh_table.set(group_of<entry::keyed_tree_find_v36_c>(ctx, entry::component_mesh_groups, key));
    entry::rigid_mesh_table.set(group_of<entry::keyed_tree_find_v36_b>(ctx, entry::rigid_mesh_groups, key));
}

GUEST_FUNCTION(model_module_false, 0x0893597C) { ctx.v0() = 0; }

// a0 module, a1 step word, t0 release flag (low byte). The later two entries are shorter exits.
GUEST_REGION(model_module_release_step, 0x08935984, 0x089359A8, 0x089359C4) {
    switch (GUEST_LABEL(model_module_release_step)) {
    case model_module_release_step_label::at_08935984:
        if ((rd32(ctx.a1()) & STEP_MASK) == 0 && (u8)ctx.t0() != 0) gcall<entry::world_mesh_unload>(ctx);
        ctx.v0() = 0;
        break;
    // The two shorter exits read no register: the first answers 0 at once, the second returns
    // with v0 as the caller left it. Both are whole ways in of their own, not points of the body.
    case model_module_release_step_label::at_089359A8:
        ctx.v0() = 0;
        break;
    case model_module_release_step_label::at_089359C4:
        break;
    }
}

GUEST_FUNCTION(model_module_nop, 0x089359CC) {}

GUEST_FUNCTION(model_module_construct, 0x08935688) {
    const u32 o = ctx.a0();
    wr32(entry::scope_layer_slots, o);
    wr32(o, entry::models_scope_layer_vtable);
}
GUEST_FUNCTION(model_module_destruct, 0x08BC7BA4) { wr32(ctx.a0(), entry::scope_layer_base_vtable); }
GUEST_FUNCTION(model_module_delete, 0x08BC7BB4) {
    const u32 o = ctx.a0();
    wr32(o, entry::scope_layer_base_vtable);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
GUEST_STATIC_INIT(model_module_statics, 0x089359D4, 0x08935A50, 0x08935A70) {
    if (construct) gcall<entry::model_module_construct>(ctx, entry::models_scope_layer);
    else gcall<entry::model_module_destruct>(ctx, entry::models_scope_layer);
}

// a0 = 1, a1 = 0xFFFF: the three colours of the file.
GUEST_FUNCTION(model_file_colour_init, 0x08935020) {
    if (ctx.a0() != 1 || ctx.a1() != 0xFFFF) return;
    static constexpr float COLOURS[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
    const float k = entry::model_colour_scale.get();
    for (u32 c = 0; c < 3; ++c)
        for (u32 i = 0; i < 4; ++i) wrf(entry::model_colours + 16 * c + 4 * i, COLOURS[c][i] * k);
}
GUEST_FUNCTION(model_file_statics, 0x089350E0) { gcall<entry::model_file_colour_init>(ctx, 1u, 0xFFFFu); }

// a0 size in bytes; v0 the scratchpad, whatever the size.
GUEST_FUNCTION(model_scratch_acquire, 0x08935678) {
    if (ctx.a0() > SCRATCHPAD_BYTES) log_printf("model_scratch_acquire: %u bytes asked of the 16 KB scratchpad", ctx.a0());
    ctx.v0() = SCRATCHPAD;
}
GUEST_FUNCTION(model_scratch_release, 0x08935680) {}

// a0 render context: the two default view distances from the image.
GUEST_FUNCTION(render_ctx_set_default_ranges, 0x08933910) {
    const u32 r = ctx.a0();
    set(r, rctx::far, entry::default_view_far.get());
    set(r, rctx::near, entry::default_view_near.get());
}

// a0 pointer word: frees its array and clears it; v0 1.
GUEST_FUNCTION(array_delete_and_clear_m, 0x08BC7DA4) {
    const u32 w = ctx.a0();
    if (const u32 p = rd32(w); p != 0) {
        gcall<entry::cxx_operator_delete_array>(ctx, p);
        wr32(w, 0);
    }
    ctx.v0() = 1;
}

GUEST_FUNCTION(container_object_delete, 0x08BC7D6C) {
    const u32 o = ctx.a0();
    wr32(o, entry::container_object_vtable);
    gcall<entry::container_object_base_dtor>(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
