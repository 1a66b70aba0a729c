// Material draw state: before a mesh part is drawn, its blending decides depth writes, the alpha
// test and the draw mode. Each is compared with the render-state block and written only when
// it differs, so a run of parts with one material costs nothing after the first.
#include "game/toolkit/toolkit.h"
#include "game/render/device.h"
#include "game/sdk/gelib.h"

namespace {
constexpr u32 MAT_TRANSLUCENT = 0x2, MAT_NO_DEPTH_WRITE = 0x1000;
constexpr u32 TEX_BLEND_ADDITIVE = 0x8;  // the texture's flag that picks draw mode 1 for a translucent part

void depth_write_to(CpuContext& ctx, u32 block, u8 on) {
    if (get(block, rsb::depth_write) == on) return;
    set(block, rsb::depth_write, on);
    gcall<entry::gelib_depth_mask>(ctx, on == 0 ? 1u : 0u);
}

// The alpha test as this routine leaves it: on or off, always with the default tag.
void alpha_test_to(CpuContext& ctx, u32 block, u8 on) {
    if (get(block, rsb::alpha_test) == on && get(block, rsb::alpha_tag) == rsb::ALPHA_TAG_DEFAULT) return;
    set(block, rsb::alpha_tag, rsb::ALPHA_TAG_DEFAULT);
    set(block, rsb::alpha_test, on);
    if (on != 0)
        gcall<entry::gelib_enable>(ctx, ge_state::ALPHA_TEST);
    else
        gcall<entry::gelib_disable>(ctx, ge_state::ALPHA_TEST);
}

void draw_mode_to(CpuContext& ctx, u32 block, i32 mode) {
    if (get(block, rsb::draw_mode) != mode) gcall<entry::gfx_set_draw_mode>(ctx, block, (u32)mode);
}
}  // namespace

// a0 material flags, a1 texture flag word, a2 translucent (byte), a3 argument for the draw hook.
GUEST_FUNCTION(gfx_apply_material_state, 0x08942EC4) {
    const u32 material = ctx.a0(), tex_flags = ctx.a1(), hook_arg = ctx.a3();
    const bool translucent = (u8)ctx.a2() != 0;
    const u32 block = entry::render_state_block;
    if (translucent || (material & MAT_TRANSLUCENT) != 0) {
        depth_write_to(ctx, block, entry::draw_flag.get());
        alpha_test_to(ctx, block, 1);
        draw_mode_to(ctx, block, translucent || (tex_flags & TEX_BLEND_ADDITIVE) != 0 ? 1 : 0);
    } else if ((material & MAT_NO_DEPTH_WRITE) != 0) {
        depth_write_to(ctx, block, 0);
        draw_mode_to(ctx, block, 5);
        alpha_test_to(ctx, block, 1);
    } else {
        depth_write_to(ctx, block, 1);
        draw_mode_to(ctx, block, 0);
        alpha_test_to(ctx, block, 0);
    }
    const u32 hook = entry::draw_hook.get();
    if (hook != 0) gcall_addr(ctx, hook, hook_arg);
}
