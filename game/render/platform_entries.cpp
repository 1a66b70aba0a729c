// The render device's platform layer: the entry points the 2D, text and engine modules call in
// place of the device operations, the hooks that are empty on this platform, and the network
// shutdown that sits beside them.
#include "game/render/entries.h"
#include "game/render/mesh_tables.h"
#include "game/render/shapes.h"
#include "game/text/entries.h"
#include "game/render/world_draw.h"

GUEST_FUNCTION(gfx_device_init, 0x0893FBA4) {
    gcall<entry::gfx_texcache_init>(ctx);
    gcall<entry::platform_device_init>(ctx);
    entry::rigid_reserved.set(0);
    entry::rigid_draw_ready.set(0);
    entry::rigid_special_draw.set(0);
    entry::rigid_current_mesh.set(0);
}

GUEST_FUNCTION(gfx_frame_begin_entry, 0x0893FEF4) {
    gcall<entry::gfx_frame_begin>(ctx);
    entry::frame_begin_word_a.set(0);
    entry::frame_begin_word_b.set(0);
}

GUEST_FUNCTION(gfx_frame_end_entry, 0x0893FF20) { gcall<entry::gfx_end_frame>(ctx); }

// a0 four floats: the whole screen as x, y, width, height; v0 = a0.
GUEST_COPIES(gfx_get_screen_rect, 0x0893F9EC, 0x0893F9BC) {
    const u32 out = ctx.a0();
    set(out, frect::x, 0.0f);
    set(out, frect::y, 0.0f);
    set(out, frect::w, i32_to_f32(entry::screen_width.get()));
    set(out, frect::h, i32_to_f32(entry::screen_height.get()));
    ctx.v0() = out;
}

GUEST_FUNCTION(gfx_2d_scale, 0x0893FA50) { ctx.setf(0, entry::gfx_2d_scale_value.get()); }

GUEST_FUNCTION(gfx_draw_world, 0x0893FA1C) { gcall<entry::world_mesh_draw>(ctx); }

// a0 vertices per element, a1 elements, a2 texture.
GUEST_FUNCTION(gfx_batch_begin_entry, 0x0893FA5C) {
    const u32 n = ctx.a0(), k = ctx.a1(), texture = ctx.a2();
    gcall<entry::gfx_batch_begin>(ctx, n, k, texture);
}
GUEST_FUNCTION(gfx_batch_end_entry, 0x0893FA78) { ctx.v0() = gcall<entry::gfx_batch_end>(ctx); }
GUEST_FUNCTION(gfx_batch_free_entry, 0x0893FB88) { gcall<entry::gfx_batch_free>(ctx, ctx.a0()); }

GUEST_FUNCTION(gfx_clear_depth, 0x0893FEB8) {
    const u32 block = entry::render_state_block;
    if (get(block, rsb::depth_write) != 1) {
        set(block, rsb::depth_write, (u8)1);
        gcall<entry::gelib_depth_mask>(ctx, 0u);
    }
    gcall<entry::gelib_clear>(ctx, 4u);
}

// a0 address: v0 = the word there.
GUEST_FUNCTION(gfx_list_value, 0x0893FF60) { ctx.v0() = rd32(ctx.a0()); }

GUEST_FUNCTION(gfx_screenshot_block_store, 0x0894208C) { entry::screenshot_block.set(ctx.a0()); }
GUEST_FUNCTION(gfx_screenshot_block_clear, 0x08942098) { entry::screenshot_block.set(0); }

// Hooks other platforms fill; here they do nothing.
GUEST_FUNCTION(gfx_device_idle_hook, 0x0893FBE8) {}
GUEST_FUNCTION(gfx_hook_a, 0x0893FA14) {}
GUEST_FUNCTION(gfx_hook_b, 0x0893FA38) {}
GUEST_FUNCTION(gfx_hook_c, 0x0893FA40) {}
GUEST_FUNCTION(gfx_hook_d, 0x0893FA48) {}
GUEST_FUNCTION(gfx_hook_e, 0x0893FEB0) {}
GUEST_FUNCTION(gfx_hook_f, 0x0893FF48) {}
GUEST_FUNCTION(gfx_hook_g, 0x0893FF50) {}
GUEST_FUNCTION(gfx_hook_h, 0x0893FF58) {}
GUEST_FUNCTION(gfx_fog_changed_hook, 0x08941F24) {}
GUEST_FUNCTION(gfx_effect_pass_hook, 0x08941F2C) {}

// Access-point control off: its event handler goes first, when one is registered.
GUEST_FUNCTION(apctl_shutdown, 0x0893F77C) {
    const i32 id = entry::apctl_handler_id.get();
    if (id >= 0) {
        gsyscall<sys::sceNetApctlDelHandler>(ctx, (u32)id);
        entry::apctl_handler_id.set(-1);
    }
    gsyscall<sys::sceNetApctlTerm>(ctx);
}

GUEST_FUNCTION(netplat_inet_term, 0x0893F97C) {
    gcall<entry::apctl_shutdown>(ctx);
    gsyscall<sys::sceNetResolverTerm>(ctx);
    gsyscall<sys::sceNetInetTerm>(ctx);
    gsyscall<sys::sceNetTerm>(ctx);
    gsyscall<sys::sceKernelChangeThreadPriority>(ctx, 0u, 0x20u);
}
