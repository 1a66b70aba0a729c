// The default draw routines of the model draw step (used while no replacement routine is
// installed), the two module hooks the model registry runs at start-up and shut-down for this
// subsystem (they have nothing to do), the model registry's definition factory, and the file's
// statics.
#include "game/animation/controllers/entries.h"
#include "game/engine/engine.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/render/entries.h"
#include "game/render/mesh_tables.h"
#include "game/resources/anim/anim_chunks.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// The render device's draw flag goes up while the instance is more transparent than `threshold`.
bool translucent(u32 inst, float threshold) { return threshold > get(inst, minst::opacity); }
}  // namespace

// a0 instance, a1 view mask, a2 flags, a3 passed on, f12 distance: the skinned pass, with the
// instance's own words and its opacity.
GUEST_FUNCTION(skinned_render_pass_a, 0x089CEA08) {
    const u32 inst = ctx.a0(), mask = ctx.a1(), flags = ctx.a2(), extra = ctx.a3();
    const float d = ctx.getf(12);
    const float threshold = entry::draw_pass_a_fade_threshold.get();
    if (translucent(inst, threshold)) gcall<entry::gfx_draw_flag_set>(ctx, 1u);
    gcall<entry::model_draw_skinned>(ctx, inst, (u32)get(inst, minst::pass_word), mask, flags, extra,
                                     get(inst, minst::callback_word), get(inst, minst::opacity), d);
    // The pass may have changed the opacity: the flag comes down only if it is still below.
    if (translucent(inst, threshold)) gcall<entry::gfx_draw_flag_set>(ctx, 0u);
}

// a0 instance, a1 view mask, a2 flags, a3 passed on, f12 distance: the rigid pass, with the fog
// held off for instances beyond the fog distance.
GUEST_FUNCTION(skinned_render_pass_b, 0x089CEAE4) {
    const u32 inst = ctx.a0(), mask = ctx.a1(), flags = ctx.a2(), extra = ctx.a3();
    const float d = ctx.getf(12);
    const float threshold = entry::draw_pass_b_fade_threshold.get();
    if (translucent(inst, threshold)) gcall<entry::gfx_draw_flag_set>(ctx, 1u);
    const bool far = d > entry::draw_pass_b_fog_distance.get();
    if (far) gcall<entry::gfx_fog_disable>(ctx);
    gcall<entry::model_draw_rigid>(ctx, inst, mask, flags, extra, (u32)get(inst, minst::pass_word),
                                   get(inst, minst::callback_word), d);
    if (far) gcall<entry::gfx_fog_enable>(ctx);
    if (translucent(inst, threshold)) gcall<entry::gfx_draw_flag_set>(ctx, 0u);
}

// v0 a fresh model definition on the heap, for the registry to fill and keep.
GUEST_FUNCTION(modeldef_create, 0x089CEBFC) {
    const u32 def = gcall<entry::cxx_operator_new>(ctx, skeldef::size);
    ctx.v0() = gcall<entry::modeldef_construct>(ctx, def);
}

GUEST_ENTRY_RULE(typed_props_hook_init, call model_registry_module_init 1, call model_registry_module_init -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(typed_props_hook_init) {}
GUEST_ENTRY_RULE(typed_props_hook_shutdown, call model_registry_module_shutdown -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(typed_props_hook_shutdown) {}

// The file's statics: three scaled colours that nothing here reads.
GUEST_STATIC_INIT(model_draws_statics) {
    if (construct) store_scaled_colours(entry::model_draws_colours, entry::model_draws_colour_scale);
}
