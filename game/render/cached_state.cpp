// GE states the device caches itself: lighting, fragment doubling, the number of lights and the
// render mode (the lighting material set-up). Each setter writes only on a change.
#include "game/toolkit/toolkit.h"
#include "game/render/device.h"
#include "game/math/entries.h"
#include "game/sdk/gelib.h"
#include "game/toolkit/entry_rule_form.h"

GUEST_FUNCTION(gfx_set_lighting, 0x08943928) {
    const u8 on = (u8)ctx.a0();
    if (on == entry::lighting_cache.get()) return;
    if (on != 0)
        gcall<entry::gelib_enable>(ctx, ge_state::LIGHTING);
    else
        gcall<entry::gelib_disable>(ctx, ge_state::LIGHTING);
    entry::lighting_cache.set(on);
}

GUEST_FUNCTION(gfx_set_fragment_double, 0x08943AB0) {
    const u8 on = (u8)ctx.a0();
    if (on == entry::fragment_double_cache.get()) return;
    entry::fragment_double_cache.set(on);
    if (on != 0)
        gcall<entry::gelib_enable>(ctx, ge_state::FRAGMENT_2X);
    else
        gcall<entry::gelib_disable>(ctx, ge_state::FRAGMENT_2X);
}

// a0 lights to have on. Lights switched off go back to the start-up set-up. Like the game's own
// code, the count is not checked against the GE's four lights; the loops stop at the last GE
// state, since neither call writes anything past it, so a huge count cannot spin.
GUEST_FUNCTION(gfx_set_light_count, 0x0894386C) {
    constexpr u32 LAST = ge_state::COUNT - ge_state::LIGHT0;  // light numbers with a GE state
    const u32 n = ctx.a0(), c = entry::light_count_cache.get();
    if (n == c) return;
    if (c < n) {
        for (u32 i = c; i < n && i < LAST; ++i) gcall<entry::gelib_enable>(ctx, ge_state::LIGHT0 + i);
    } else {
        for (u32 i = n; i < c && i < LAST; ++i) {
            gcall<entry::gelib_disable>(ctx, ge_state::LIGHT0 + i);
            gcall<entry::gelib_light>(ctx, i, 0u, 2u, entry::vec3_zero);
        }
    }
    entry::light_count_cache.set(n);
}

namespace {
constexpr u32 WHITE = 0xFFFFFFFFu;
void color_material_to(CpuContext& ctx, u32 v) {
    if (entry::color_material_cache.get() == v) return;
    entry::color_material_cache.set(v);
    gcall<entry::gelib_color_material>(ctx, v);
}
}  // namespace

// a0 mode, a1 colour (one case uses it). The mode picks a case through the image's table; at a
// case the mode and the colour are the routine's arguments, and the case ends by storing the mode.
GUEST_REGION(gfx_set_render_mode, 0x08943980, 0x089439D0, 0x08943A34, 0x08943A58, 0x08943A84, 0x08943A08) {
    using L = gfx_set_render_mode_label;
    // The cases are reached through the table only. Entered at a case label from outside, which
    // registers hold the mode and the colour there is not known (the cases call the GE library
    // before the final store of the mode), so it is fatal.
    if (GUEST_LABEL(gfx_set_render_mode) != L::at_08943980) region_label_fatal(ctx, entry::gfx_set_render_mode, entry);
    const u32 mode = ctx.a0(), colour = ctx.a1();
    if ((i32)mode == entry::render_mode_cache.get()) return;
    if (mode >= RENDER_MODES) return entry::render_mode_cache.set((i32)mode);
    switch (GUEST_LABEL_AT(gfx_set_render_mode, entry::render_mode_cases, mode)) {
    case L::at_08943980: break;
    case L::at_089439D0:
        color_material_to(ctx, 0);
        gcall<entry::gelib_material>(ctx, 1u, WHITE);
        gcall<entry::gelib_material>(ctx, 2u, WHITE);
        gcall<entry::gelib_material>(ctx, 4u, WHITE);
        break;
    case L::at_08943A34:
        color_material_to(ctx, 1);
        gcall<entry::gelib_material>(ctx, 2u, WHITE);
        gcall<entry::gelib_material>(ctx, 4u, WHITE);
        break;
    case L::at_08943A58:
        color_material_to(ctx, 0);
        gcall<entry::gelib_material>(ctx, 1u, 0xFF000000u);
        gcall<entry::gelib_material>(ctx, 2u, WHITE);
        gcall<entry::gelib_material>(ctx, 4u, WHITE);
        break;
    case L::at_08943A84:
        color_material_to(ctx, 0);
        gcall<entry::gelib_material>(ctx, 1u, colour);
        gcall<entry::gelib_material>(ctx, 2u, WHITE);
        gcall<entry::gelib_material>(ctx, 4u, WHITE);
        break;
    case L::at_08943A08: break;
    }
    entry::render_mode_cache.set((i32)mode);
}

// The device's hook before a 2D pass: it has nothing to do.
GUEST_ENTRY_RULE(gfx_predraw_hook, call handler_tree_overlay_draw 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(gfx_predraw_hook) {}
GUEST_FUNCTION(gfx_reset_render_mode, 0x0893FF3C) { entry::render_mode_cache.set(0); }

GUEST_FUNCTION(gfx_draw_flag_set, 0x08943AF8) { entry::draw_flag.set((u8)ctx.a0()); }

// Calls the draw hook, when one is set, with the caller's arguments as they are.
GUEST_FUNCTION(gfx_call_draw_hook, 0x08943C4C) {
    const u32 hook = entry::draw_hook.get();
    if (hook != 0) gcall_addr(ctx, hook);
}
