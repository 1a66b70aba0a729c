// The render-state block's setters: each stores its value and writes its GE commands every
// time (callers compare first when they want to save commands), and the default sequence.
#include "game/toolkit/toolkit.h"
#include "game/render/device.h"
#include "game/sdk/gelib.h"

namespace {
void switch_state(CpuContext& ctx, u32 state, bool on) {
    if (on)
        gcall<entry::gelib_enable>(ctx, state);
    else
        gcall<entry::gelib_disable>(ctx, state);
}
}  // namespace

// Each setter: a0 the block, a1 the value.
GUEST_FUNCTION(gfx_set_plain_flag_1, 0x0894CC18) { set(ctx.a0(), rsb::plain_flag_1, (u8)ctx.a1()); }
GUEST_FUNCTION(gfx_set_plain_flag_2, 0x0894CC20) { set(ctx.a0(), rsb::plain_flag_2, (u8)ctx.a1()); }
GUEST_FUNCTION(gfx_set_plain_value_3, 0x0894CE88) { set(ctx.a0(), rsb::plain_value_3, (i32)ctx.a1()); }
GUEST_FUNCTION(gfx_set_plain_flag_4, 0x0894CED0) { set(ctx.a0(), rsb::plain_flag_4, (u8)ctx.a1()); }
GUEST_FUNCTION(gfx_state_noop, 0x0894CF60) {}
// The debug view's hook of the first effect pass: it does nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(gfx_debug_overlay_hook) {}

GUEST_FUNCTION(gfx_set_depth_test, 0x0894CC28) {
    const u8 on = (u8)ctx.a1();
    set(ctx.a0(), rsb::depth_test, on);
    switch_state(ctx, ge_state::DEPTH_TEST, on != 0);
}

// Modes 0, 1 and 2 pick the depth functions 5, 1 and 2; other modes are stored only.
GUEST_FUNCTION(gfx_set_depth_func_mode, 0x0894CC68) {
    static constexpr u32 funcs[3] = {5, 1, 2};
    const i32 mode = (i32)ctx.a1();
    set(ctx.a0(), rsb::depth_func_mode, mode);
    if (mode >= 0 && mode < 3) gcall<entry::gelib_depth_func>(ctx, funcs[mode]);
}

// The GE's depth mask word is 1 when writes are off.
GUEST_FUNCTION(gfx_set_depth_write, 0x0894CCC4) {
    const u8 on = (u8)ctx.a1();
    set(ctx.a0(), rsb::depth_write, on);
    gcall<entry::gelib_depth_mask>(ctx, on == 0 ? 1u : 0u);
}

// No arguments: the GE's depth test on, and the render-state block's depth-write flag set (the
// GE's depth mask is left as it is).
GUEST_FUNCTION_DIRECT(gfx_depth_test_enable) {
    gcall<entry::gelib_enable>(ctx, ge_state::DEPTH_TEST);
    set(entry::render_state_block, rsb::depth_write, u8{1});
}

GUEST_FUNCTION(gfx_set_blend, 0x0894CCF8) {
    const u8 on = (u8)ctx.a1();
    set(ctx.a0(), rsb::blend, on);
    if (on == 0) {
        gcall<entry::gelib_disable>(ctx, ge_state::BLEND);
        return;
    }
    gcall<entry::gelib_enable>(ctx, ge_state::BLEND);
    gcall<entry::gelib_alpha_func>(ctx, 6u, 4u, 0xFFu);
}

namespace {
// Blending on through the block's own setter, unless the block has it on already.
void blend_on(CpuContext& ctx, u32 self) {
    if (get(self, rsb::blend) == 0) gcall<entry::gfx_set_blend>(ctx, self, 1u);
}
void blend_func(CpuContext& ctx, u32 op, u32 src, u32 dst, u32 fix_src, u32 fix_dst) {
    gcall<entry::gelib_blend_func>(ctx, op, src, dst, fix_src, fix_dst);
}
}  // namespace

// a0 the block, a1 the mode. The mode is stored, then picks a case through the image's table; at
// a case the block is the routine's first argument.
GUEST_REGION(gfx_set_draw_mode, 0x0894CD48, 0x0894CD7C, 0x0894CD8C, 0x0894CD90, 0x0894CDA8, 0x0894CDE8, 0x0894CE14, 0x0894CE4C, 0x0894CE64) {
    using L = gfx_set_draw_mode_label;
    // The cases are reached through the table only. Entered at a case label from outside, which
    // register holds the block there is not known, and the mode store would be skipped: fatal.
    if (GUEST_LABEL(gfx_set_draw_mode) != L::at_0894CD48) region_label_fatal(ctx, entry::gfx_set_draw_mode, entry);
    const u32 self = ctx.a0(), mode = ctx.a1();
    set(self, rsb::draw_mode, (i32)mode);
    if (mode >= rsb::DRAW_MODES) return;
    switch (GUEST_LABEL_AT(gfx_set_draw_mode, entry::draw_mode_cases, mode)) {
    case L::at_0894CD48: break;  // a table word naming the start would mean: store only
    case L::at_0894CD7C:
        if (get(self, rsb::blend) != 0) gcall<entry::gfx_set_blend>(ctx, self, 0u);
        break;
    case L::at_0894CD8C:
    case L::at_0894CD90: break;
    case L::at_0894CDA8:
        blend_on(ctx, self);
        blend_func(ctx, 0, 2, 3, 0, 0);
        break;
    case L::at_0894CDE8:
        blend_on(ctx, self);
        blend_func(ctx, 0, 0, 0, 0, 0);
        break;
    case L::at_0894CE14:
        blend_on(ctx, self);
        blend_func(ctx, 0, 2, 10, 0, 0xFFFFFF);
        break;
    case L::at_0894CE4C: blend_on(ctx, self); break;
    case L::at_0894CE64:
        blend_on(ctx, self);
        blend_func(ctx, 3, 0, 0, 0, 0);
        break;
    }
}

GUEST_FUNCTION(gfx_set_alpha_test, 0x0894CE90) {
    const u8 on = (u8)ctx.a1();
    set(ctx.a0(), rsb::alpha_test, on);
    switch_state(ctx, ge_state::ALPHA_TEST, on != 0);
}

// Mode 1 and 2 cull the two windings (swapped while the screen is mirrored); others switch it off.
GUEST_FUNCTION(gfx_set_cull_mode, 0x0894CED8) {
    const i32 mode = (i32)ctx.a1();
    set(ctx.a0(), rsb::cull_mode, mode);
    if (mode != 1 && mode != 2) {
        gcall<entry::gelib_disable>(ctx, ge_state::CULL_FACE);
        return;
    }
    const bool mirrored = entry::screen_mirror.get() != 0;
    gcall<entry::gelib_enable>(ctx, ge_state::CULL_FACE);
    gcall<entry::gelib_front_face>(ctx, (mode == 1) != mirrored ? 1u : 0u);
}

// a0 the block (unused), a1 stage (unused), a2 texture handle.
GUEST_FUNCTION(gfx_apply_texture_state_default, 0x0894CBFC) { gcall<entry::gfx_apply_texture_state>(ctx, ctx.a2(), 1u); }

// a0 the block: every field back to its default, in the game's order.
GUEST_FUNCTION_DIRECT(gfx_render_state_defaults) {
    const u32 self = ctx.a0();
    for (u32 stage = 0; stage < 4; ++stage) gcall<entry::gfx_apply_texture_state_default>(ctx, self, stage, 0xFFFFFFFFu);
    gcall<entry::gfx_set_plain_flag_1>(ctx, self, 0u);
    gcall<entry::gfx_set_plain_flag_2>(ctx, self, 1u);
    gcall<entry::gfx_set_depth_test>(ctx, self, 1u);
    gcall<entry::gfx_set_depth_func_mode>(ctx, self, 0u);
    gcall<entry::gfx_set_depth_write>(ctx, self, 1u);
    gcall<entry::gfx_set_blend>(ctx, self, 0u);
    gcall<entry::gfx_set_draw_mode>(ctx, self, 0u);
    gcall<entry::gfx_set_plain_value_3>(ctx, self, 0u);
    gcall<entry::gfx_set_alpha_test>(ctx, self, 1u);
    gcall<entry::gfx_set_plain_flag_4>(ctx, self, 0u);
    gcall<entry::gfx_set_cull_mode>(ctx, self, 0u);
    set(self, rsb::alpha_tag, rsb::ALPHA_TAG_DEFAULT);
    gcall<entry::gfx_state_noop>(ctx, self, 0u);
}
