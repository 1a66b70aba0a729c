// The render effects' lifecycle: one init, shutdown, world reset and frame update over every
// effect manager, and the draw passes the frame routines call in a fixed order. Each entry is a
// fixed list of calls; the only decisions made here are the few switch tests of the passes.
#include "game/animation/controllers/entries.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/match_events/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/engine/fog_settings.h"
#include "game/sequence_objects/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// Layer numbers of the effect list drawn by passes 0, 1 and 3.
constexpr u32 LAYER_MAIN = 0, LAYER_SECOND = 1, LAYER_THIRD = 2;

void pass0_from_pool(CpuContext& ctx) {
    gcall<entry::fx_pool_draw_if_enabled>(ctx, entry::fx_pool_global);
    gcall<entry::fx_pass0_hook>(ctx);
    gcall<entry::effects_draw_layer>(ctx, LAYER_MAIN);
    gcall<entry::effect_queue_flush_flagged>(ctx);  // runs whatever the layer switch says
    gcall<entry::fxreg_draw>(ctx);
    gcall<entry::late_objects_fx_hook6>(ctx);
    gcall<entry::fx_target_depth_draw>(ctx);
    gcall<entry::weather_tint_draw_if_enabled>(ctx);
    gcall<entry::weather_fx_draw>(ctx);
    gcall<entry::overlay_hook_draw_if_enabled>(ctx);
    gcall<entry::fx_pass_end_hook>(ctx, 0u);
}

// The debug view's hook runs only when its switch and fog are both on and the current view's
// fog density is positive; the density is not looked at otherwise.
void pass0_debug_view(CpuContext& ctx) {
    if (entry::draw_switch_debug_view.get() == 0 || get(entry::fog_settings, fog::on) == 0) return;
    const u32 view = entry::view_index.get();
    if (rdf(entry::fog_settings + fog::density_of(view)) > 0.0f) gcall<entry::gfx_debug_overlay_hook>(ctx);
}

void pass5_from_walk(CpuContext& ctx) {
    gcall<entry::handler_tree_walk_with>(ctx, (u32)handler_tree_overlay_draw_label::at_08863714, 1u);
    gcall<entry::subtitle_draw>(ctx);
    gcall<entry::fx_pass_end_hook>(ctx, 5u);
}
}  // namespace

GUEST_FUNCTION(fx_init_all, 0x0892CA6C) {
    gcall<entry::sphere_mesh_build>(ctx);
    gcall<entry::fx_decal_init>(ctx);
    gcall<entry::fx_pool_init>(ctx);
    gcall<entry::sky_env_init>(ctx);
    gcall<entry::weather_fx_init>(ctx);
    gcall<entry::effects_init>(ctx);
    gcall<entry::noise_init>(ctx);
    gcall<entry::fxreg_init>(ctx);
    gcall<entry::screen_fade_init>(ctx);
    gcall<entry::fx_target_depth_init>(ctx);
    gcall<entry::drop_shadow_init>(ctx);
    gcall<entry::fx_init_hook>(ctx);
    gcall<entry::late_objects_fx_hook1>(ctx);
}

GUEST_FUNCTION(fx_shutdown_all, 0x0892CAE8) {
    gcall<entry::late_objects_fx_hook2>(ctx);
    gcall<entry::fx_shutdown_hook>(ctx);
    gcall<entry::fx_target_depth_shutdown>(ctx);
    gcall<entry::screen_fade_shutdown>(ctx);
    gcall<entry::fxreg_shutdown>(ctx);
    gcall<entry::weather_fx_shutdown>(ctx);
    gcall<entry::sky_env_shutdown_entry>(ctx);
    gcall<entry::fx_pool_shutdown_entry>(ctx);
    gcall<entry::fx_decal_shutdown>(ctx);
    gcall<entry::effects_shutdown>(ctx);
    gcall<entry::drop_shadow_shutdown>(ctx);
}

GUEST_FUNCTION(fx_reset, 0x0892CB54) {
    gcall<entry::late_objects_fx_hook3>(ctx);
    gcall<entry::fx_reset_hook>(ctx);
    gcall<entry::fx_target_depth_reset>(ctx);
    gcall<entry::screen_overlay_reset>(ctx);
    gcall<entry::fxreg_reset>(ctx);
    gcall<entry::weather_fx_reset>(ctx);
    gcall<entry::sky_env_reset_entry>(ctx);
    gcall<entry::fx_pool_reset_entry>(ctx);
    gcall<entry::fx_decal_reset>(ctx);
    gcall<entry::effects_reset>(ctx);
    gcall<entry::drop_shadow_reset>(ctx);
}

GUEST_FUNCTION(fx_update, 0x0892CBC0) {
    gcall<entry::fxreg_update>(ctx);
    gcall<entry::effects_update>(ctx);
    gcall<entry::screen_overlay_update>(ctx);
    gcall<entry::fx_target_depth_update>(ctx);
    gcall<entry::texanim_update>(ctx, entry::anim_scope_entry.get());
    gcall<entry::fx_update_hook>(ctx);
    gcall<entry::late_objects_fx_hook4>(ctx);
}

// Main pass. The second label joins after the debug view's hook.
GUEST_REGION(fx_draw_pass0, 0x0892CC98, 0x0892CD08) {
    switch (GUEST_LABEL(fx_draw_pass0)) {
    case fx_draw_pass0_label::at_0892CC98:
        gcall<entry::fx_pass_begin_hook>(ctx, 0u);
        gcall<entry::drop_shadow_draw>(ctx);
        gcall<entry::late_objects_fx_hook5>(ctx);
        pass0_debug_view(ctx);
        [[fallthrough]];
    // At the join after the debug view's hook no register carries anything into the steps
    // that follow: they read globals and pass constants, so the pass goes on from there.
    case fx_draw_pass0_label::at_0892CD08:
        pass0_from_pool(ctx);
        break;
    }
}

GUEST_FUNCTION(fx_draw_pass1, 0x0892CD7C) {
    gcall<entry::fx_pass_begin_hook>(ctx, 1u);
    gcall<entry::effects_draw_layer>(ctx, LAYER_SECOND);
    gcall<entry::effect_queue_flush_flagged>(ctx);
    gcall<entry::fx_pass_end_hook>(ctx, 1u);
}

GUEST_FUNCTION(fx_draw_pass2, 0x0892CC18) {
    gcall<entry::fx_pass_begin_hook>(ctx, 2u);
    gcall<entry::fx_decal_draw>(ctx);
    gcall<entry::fx_pass_end_hook>(ctx, 2u);
}

// Third layer, only while the sky environment's third-layer byte is on. The second label joins
// after that block.
GUEST_REGION(fx_draw_pass3, 0x0892CC44, 0x0892CC64) {
    switch (GUEST_LABEL(fx_draw_pass3)) {
    case fx_draw_pass3_label::at_0892CC44:
        gcall<entry::fx_pass_begin_hook>(ctx, 3u);
        if (entry::sky_third_layer_on.get() != 0) {
            gcall<entry::effects_draw_layer>(ctx, LAYER_THIRD);
            gcall<entry::effect_queue_flush_flagged>(ctx);
        }
        [[fallthrough]];
    // At the join after the third-layer block no register carries anything into the steps
    // that follow: they read globals and pass constants, so the pass goes on from there.
    case fx_draw_pass3_label::at_0892CC64:
        gcall<entry::fx_pass_end_hook>(ctx, 3u);
        break;
    }
}

// Screen-space pass. The second label joins after the handler tree's overlay.
GUEST_REGION(fx_draw_pass5, 0x0892CDB0, 0x0892CDDC) {
    switch (GUEST_LABEL(fx_draw_pass5)) {
    case fx_draw_pass5_label::at_0892CDB0:
        gcall<entry::fx_pass_begin_hook>(ctx, 5u);
        gcall<entry::screen_fade_draw>(ctx);
        if ((gcall<entry::handler_tree_draw_walk>(ctx) & 0xFFu) != 0) gcall<entry::handler_tree_overlay_draw>(ctx);
        [[fallthrough]];
    // At the join after the handler tree's overlay no register carries anything into the steps
    // that follow: they read globals and pass constants, so the pass goes on from there.
    case fx_draw_pass5_label::at_0892CDDC:
        pass5_from_walk(ctx);
        break;
    }
}

// The lifecycle file has no statics: its initialiser does nothing for any pair.
GUEST_FUNCTION(fx_lifecycle_static_init, 0x0892D500) {}
GUEST_FUNCTION(fx_lifecycle_static_init_entry, 0x0892D508) { gcall<entry::fx_lifecycle_static_init>(ctx, 1u, 0xFFFFu); }
GUEST_FUNCTION(fx_lifecycle_noop, 0x0892CC90) {}
