// The full-screen colour quad drawn over the picture by the fade, and the empty hook routines
// that the render-effect modules call at fixed points of their init, reset, update, shutdown and
// draw passes. Each hook has its own entry so that every call site keeps its own target.
#include "game/effects/render/entries.h"
#include "game/platform/entries.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr i32 NO_TEXTURE = -1;
constexpr u32 PLAIN_QUAD = 1;

// The shared 2D quad record takes the colour, no texture and the plain mode, is stretched over
// the screen (the render device keeps the size as two integer words) and drawn once.
void overlay_quad(CpuContext& ctx, u32 colour) {
    const u32 quad = entry::backdrop_quad;
    set(quad, spr::first_colour, colour);
    set(quad, spr::draw_mode, PLAIN_QUAD);
    set(quad, spr::texture, NO_TEXTURE);
    const float w = i32_to_f32(entry::screen_width.get());
    const float h = i32_to_f32(entry::screen_height.get());
    gcall<entry::sprite2d_set_rect>(ctx, quad, 0.0f, 0.0f, w, h);
    gcall<entry::sprite2d_draw>(ctx, quad, 1u);
}
}  // namespace

// a0 colour word (0xAARRGGBB): a zero alpha still draws the quad.
GUEST_FUNCTION(fx_screen_overlay_draw, 0x089556B4) { overlay_quad(ctx, ctx.a0()); }

// v0 = 1: the overlay always counts as enabled.
GUEST_FUNCTION(overlay_is_enabled, 0x08955734) { ctx.v0() = 1; }

// Hooks with nothing to do: the screen overlay's init, draw step (a0 byte), shutdown and the
// weather tint step (the colour in f12..f14).
GUEST_FUNCTION(overlay_init_hook, 0x08955724) {}
GUEST_FUNCTION(overlay_draw_hook, 0x0895572C) {}
GUEST_FUNCTION(overlay_shutdown_hook, 0x0895573C) {}
GUEST_FUNCTION(overlay_pass_hook, 0x08955744) {}
// The target-depth module's init, shutdown and draw.
GUEST_FUNCTION(fxmod_init_hook, 0x0895569C) {}
GUEST_FUNCTION(fxmod_shutdown_hook, 0x089556A4) {}
GUEST_FUNCTION(fxmod_draw_hook, 0x089556AC) {}
// The render-effect lifecycle's own points: init, update, every pass's start and end (a0 marker),
// the middle of the main pass, reset and shutdown.
GUEST_FUNCTION(fx_init_hook, 0x08958730) {}
GUEST_FUNCTION(fx_update_hook, 0x08958738) {}
GUEST_FUNCTION(fx_pass_begin_hook, 0x08958740) {}
GUEST_FUNCTION(fx_pass0_hook, 0x08958748) {}
GUEST_FUNCTION(fx_pass_end_hook, 0x08958750) {}
GUEST_FUNCTION(fx_reset_hook, 0x08958758) {}
GUEST_FUNCTION(fx_shutdown_hook, 0x08958760) {}
// The weather layer's flag-bit steps (bits 0, 1, 2), its reset and init, and its shutdown.
GUEST_FUNCTION(fx_debug_hook_a, 0x08958768) {}
GUEST_FUNCTION(fx_debug_hook_b, 0x08958770) {}
GUEST_FUNCTION(fx_debug_hook_c, 0x08958790) {}
GUEST_FUNCTION(fx_module_init_hook_a, 0x08958778) {}
GUEST_FUNCTION(fx_module_init_hook_b, 0x08958780) {}
GUEST_FUNCTION(fx_module_shutdown_hook, 0x08958788) {}
