// The tinted model node: a node with a model of its own whose paletted texture is recoloured
// with a pair of colours, taken from the first controllable entity up the model chain (or from
// the local player when there is none). The palette is built again only after a change of the
// colours or of the model's resource; a model that shares its parent's texture borrows the
// parent's palette rather than building one.
#include "game/flow/level/entries.h"
#include "game/frontend/appearance/entries.h"
#include "game/gameplay/controllable.h"
#include "game/gameplay/held_model_nodes.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/render/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 NO_OBJECT = 999;
constexpr u32 NO_TEXTURE = 0xFFFFFFFFu;
constexpr u32 UNSET_COLOUR = 0xFFFFFFFFu;
// Far more models than any chain holds; the parent links are guest data.
constexpr u32 CHAIN_LIMIT = 1u << 16;

void teardown(CpuContext& ctx, u32 node) {
    set(node, anode::vtable, entry::tinted_node_vtable);
    gcall<entry::model_attach_node_destroy>(ctx, node);
}

// The first live controllable entity that owns a model of the chain from `m` up, or 0.
u32 chain_owner(u32 m) {
    LoopBound bound("tinted model chain", CHAIN_LIMIT);
    for (; m != 0; m = get(m, minst::parent)) {
        bound.step();
        const u32 id = (u32)get(m, minst::owner_id);
        if (id == NO_OBJECT) continue;
        if (const u32 e = id_table_find(entry::render_object_table, id, true, CONTROLLABLE_ROOT)) return e;
    }
    return 0;
}
}  // namespace

u32 tint_palette_colour(u32 word, float scale, float unscale, float half) {
    u32 c[4];
    for (u32 i = 0; i < 4; ++i) {
        const float v = u32_to_f32((word >> (8 * i)) & 0xFFu) * scale * unscale;
        c[i] = (u32)f32_to_i32(v > 0.0f ? v + half : v - half) & 0xFFu;
    }
    return c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
}

u32 tint_palette_colour(u32 word) {
    return tint_palette_colour(word, entry::tint_colour_scale.get(), entry::tint_colour_unscale.get(),
                               entry::tint_colour_half.get());
}

// a0 = node memory (88 bytes), a1 = model, a2 = owns-model byte.
GUEST_FUNCTION(anim_node_sub_ctor, 0x089CF96C) {
    const u32 node = ctx.a0(), model = ctx.a1(), owns = (u8)ctx.a2();
    gcall<entry::animnode_construct_a>(ctx, node, model, owns);
    set(node, anode::vtable, entry::tinted_node_vtable);
    set(node, tinted::colour_a, UNSET_COLOUR);
    set(node, tinted::colour_b, UNSET_COLOUR);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(tinted_node_dtor) { teardown(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(tinted_node_delete) {
    const u32 node = ctx.a0();
    teardown(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 = node: the owner's colours, rebuilding the tint when they differ from the last ones.
GUEST_ENTRY_RULE(tinted_node_refresh_colours, call tinted_node_attach 2, call tinted_node_attach -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(tinted_node_refresh_colours) {
    const u32 node = ctx.a0();
    const u32 held = get(node, model_anode::held);
    u32 a, b;
    if (const u32 e = held != 0 ? chain_owner(held) : 0u) {
        a = get(e, ctrl_tint::colour_a);
        b = get(e, ctrl_tint::colour_b);
    } else {
        a = gcall<entry::player_colour_primary>(ctx);
        b = gcall<entry::player_colour_secondary>(ctx);
    }
    if (a == get(node, tinted::colour_a) && b == get(node, tinted::colour_b)) return;
    set(node, tinted::colour_a, a);
    set(node, tinted::colour_b, b);
    gcall<entry::tinted_node_apply_tint>(ctx, node);
}

// a0 = node: drops the held model's palette and gives it one in the node's colours.
GUEST_ENTRY_RULE(tinted_node_apply_tint, calls model_instance_drop_callback texture_find_by_key texture_find_by_key texture_palette_make_adjusted)
GUEST_FUNCTION_ENTRY_UNKNOWN(tinted_node_apply_tint) {
    const u32 node = ctx.a0();
    const u32 m = get(node, model_anode::held), p = get(node, anode::owner);
    if (m == 0 || p == 0) return;
    if (get(m, minst::callback_word) != 0) gcall<entry::model_instance_drop_callback>(ctx, m);
    const u32 key = get(m, minst::def);
    if (key == 0) return;
    const u32 tex = gcall<entry::texture_find_by_key>(ctx, key);
    if (tex == NO_TEXTURE) return;
    const u32 parent_key = get(p, minst::def);
    if (parent_key != 0 && gcall<entry::texture_find_by_key>(ctx, parent_key) == tex) {
        // The parent owns that palette: no release routine here.
        set(m, minst::callback_word, get(p, minst::callback_word));
        set(m, minst::callback_release, 0u);
        return;
    }
    const u32 a = tint_palette_colour(get(node, tinted::colour_a)), b = tint_palette_colour(get(node, tinted::colour_b));
    set(m, minst::callback_word, gcall<entry::texture_palette_make_adjusted>(ctx, a, b, tex));
    set(m, minst::callback_release, guest_entry_address(entry::palette_variant_release));
}

// a0 = node, a1 = flag byte, f12 = time step.
GUEST_FUNCTION_ENTRY_UNKNOWN(tinted_node_update) {
    const u32 node = ctx.a0();
    const u32 advanced = gcall<entry::model_attach_node_advance>(ctx, node, (u8)ctx.a1(), ctx.getf(12));
    gcall<entry::tinted_node_refresh_colours>(ctx, node);
    ctx.v0() = advanced;
}

// a0 = node, a1 = outer model, a2 = point key, a3 = owned byte. v0 = 1 attached.
GUEST_ENTRY_RULE(tinted_node_attach, table tinted_node_image_table 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(tinted_node_attach) {
    const u32 node = ctx.a0();
    if (gcall<entry::model_attach_node_attach>(ctx, node, ctx.a1(), ctx.a2(), (u8)ctx.a3()) == 0) return void(ctx.v0() = 0);
    gcall<entry::tinted_node_refresh_colours>(ctx, node);
    ctx.v0() = 1;
}

// a0 = node, a1 = definition key: the held model is rebound and retinted.
GUEST_ENTRY_RULE(tinted_node_set_resource, table tinted_node_image_table 0x54)
GUEST_FUNCTION_ENTRY_UNKNOWN(tinted_node_set_resource) {
    const u32 node = ctx.a0();
    gcall<entry::model_attach_node_set_resource>(ctx, node, ctx.a1());
    gcall<entry::tinted_node_apply_tint>(ctx, node);
}

// The carrying node's operations, with this class's destructors, attach, update and resource
// change (the slot the front end's preview and the absorb meter hand a node its new model through).
// The carrying node's slots whose routine is not built here are taken from its table in the image.
GUEST_TABLE_SLOT(tinted_node_vtable, 0x00, tinted_node_dtor)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x04, tinted_node_delete)
GUEST_TABLE_SLOT_FROM_BASE(tinted_node_vtable, 0x08, model_attach_node_vtable)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x0C, tinted_node_attach)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x10, model_attach_node_detach)
GUEST_TABLE_SLOT_FROM_BASE(tinted_node_vtable, 0x14, model_attach_node_vtable)
GUEST_TABLE_SLOT_FROM_BASE(tinted_node_vtable, 0x18, model_attach_node_vtable)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x1C, model_attach_node_set_flag)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x20, model_attach_node_ray_test)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x24, model_attach_node_clone)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x28, model_attach_node_held)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x2C, tinted_node_update)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x30, model_attach_node_set_f152)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x34, model_attach_node_set_vec140)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x38, model_attach_node_ray_hit)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x3C, model_attach_node_resolve)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x40, model_attach_node_place)
GUEST_TABLE_SLOT_FROM_BASE(tinted_node_vtable, 0x44, model_attach_node_vtable)
GUEST_TABLE_SLOT_FROM_BASE(tinted_node_vtable, 0x48, model_attach_node_vtable)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x4C, model_attach_node_bounds)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x50, model_attach_node_release)
GUEST_TABLE_SLOT(tinted_node_vtable, 0x54, tinted_node_set_resource)
