// The GE display-list library: every call appends command words at the list pointer
// (entry::gelib_list_ptr) and keeps a little bookkeeping of its own in entry::gelib_context.
//
// The writer never stores outside the buffer handed to gelib_start, but the pointer keeps moving,
// so gelib_list_bytes_used reports how far a list ran past its end and the frame code can stop.
#include <algorithm>
#include <bit>
#include <iterator>
#include "game/toolkit/toolkit.h"
#include "game/sdk/gelib.h"
#include "game/toolkit/conv.h"

namespace {
namespace gctx {
constexpr Field<u32, 0> list_start;
constexpr Field<u32, 4> list_end;  // first byte after the buffer
constexpr Field<u32, 8> kind;      // 0: a direct list, run by the GE while it is written
constexpr Field<u32, 12> queue_id;
constexpr Field<u32, 16> clear_color;
constexpr Field<u32, 20> clear_depth;
constexpr Field<u32, 24> clear_stencil;
constexpr Field<i32, 28> depth_offset;
constexpr Field<u32, 32> scissor_x0;
constexpr Field<u32, 36> scissor_y0;
constexpr Field<u32, 40> scissor_x1;  // exclusive
constexpr Field<u32, 44> scissor_y1;  // exclusive
constexpr Field<u32, 48> draw_psm;
constexpr Field<u32, 52> draw_offset;
constexpr Field<u32, 56> draw_width;
constexpr Field<u32, 60> disp_offset;
constexpr Field<u32, 64> disp_width;
constexpr Field<u32, 68> disp_w;
constexpr Field<u32, 72> disp_h;
constexpr Field<u32, 76> depth_buf_offset;
constexpr Field<u32, 80> depth_buf_width;
constexpr Field<u32, 84> fragment_2x;  // 0 or 1: goes into the texture-function word
constexpr Field<u32, 88> display_on;
// The sizes gelib_draw_rect stretches its texture rectangle over (16-bit values).
constexpr Field<u16, 92> rect_src_w;
constexpr Field<u16, 94> rect_src_h;
constexpr Field<u16, 96> rect_dst_w;
constexpr Field<u16, 98> rect_dst_h;
constexpr u32 size = 128;
static_assert(fields_fit(size, list_start, list_end, kind, queue_id, clear_color, clear_depth, clear_stencil,
                         depth_offset, scissor_x0, scissor_y0, scissor_x1, scissor_y1, draw_psm, draw_offset,
                         draw_width, disp_offset, disp_width, disp_w, disp_h, depth_buf_offset, depth_buf_width,
                         fragment_2x, display_on, rect_src_w, rect_src_h, rect_dst_w, rect_dst_h));
}  // namespace gctx

constexpr u32 C = entry::gelib_context;
constexpr u32 NO_CALLBACK = 0xFFFFFFFFu;
constexpr u32 SCREEN_W = 480, SCREEN_H = 272;

u32 float_arg(float f) { return f2u(f) >> 8; }

// Appends one word; a word that would land outside the open buffer is counted but not stored.
void put(u32 op, u32 arg) {
    const u32 p = entry::gelib_list_ptr.get();
    const u32 start = get(C, gctx::list_start), end = get(C, gctx::list_end);
    if (p >= start && end >= 4 && p <= end - 4) wr32(p, ge_word(op, arg));
    entry::gelib_list_ptr.set(p + 4);
}
void put_word(u32 word) { put(word >> 24, word); }

// Stores one halfword of data kept inside the list, under the same bound as the command words.
void put_data16(u32 addr, u32 v) {
    const u32 start = get(C, gctx::list_start), end = get(C, gctx::list_end);
    if (addr >= start && end >= 2 && addr <= end - 2) wr16(addr, (u16)v);
}

// Keeps `bytes` of vertex data in the list itself: a jump over the data, which follows it.
// Returns the data's address; the caller fills it with put_data16.
u32 reserve_in_list(u32 bytes) {
    const u32 data = entry::gelib_list_ptr.get() + 8;
    const u32 after = data + ((bytes + 3) & ~3u);
    put(0x10, (after >> 8) & 0x0F0000u);
    put(0x08, after);
    entry::gelib_list_ptr.set(after);
    return data;
}
void put_f(u32 op, float f) { put(op, float_arg(f)); }

// A direct list runs while it is written: let the GE read up to the pointer (never past the
// buffer's end).
void update_stall(CpuContext& ctx) {
    if (get(C, gctx::kind) != 0) return;
    const u32 p = entry::gelib_list_ptr.get(), end = get(C, gctx::list_end);
    gsyscall<sys::sceGeListUpdateStallAddr>(ctx, get(C, gctx::queue_id), p < end ? p : end);
}

u32 edram_base(CpuContext& ctx) { return gsyscall<sys::sceGeEdramGetAddr>(ctx); }

// Nothing is shown before a display buffer has been given.
void show_display_buffer(CpuContext& ctx) {
    if (get(C, gctx::disp_width) == 0) return;
    const u32 on = get(C, gctx::display_on);
    u32 addr = 0;
    if (on != 0) {
        const u32 edram = edram_base(ctx);
        addr = edram + get(C, gctx::disp_offset);
    }
    gsyscall<sys::sceDisplaySetFrameBuf>(ctx, addr, get(C, gctx::disp_width), get(C, gctx::draw_psm), 1u);
}

void write_scissor(u32 x0, u32 y0, u32 x1, u32 y1) {
    put(0xD4, (y0 & 0x3FF) << 10 | (x0 & 0x3FF));
    put(0xD5, ((y1 - 1) & 0x3FF) << 10 | ((x1 - 1) & 0x3FF));
}

void set_state(u32 state, bool on) {
    if (state >= ge_state::COUNT) return;  // no such state: nothing to write
    if (state == ge_state::SCISSOR_TEST) {
        // The GE has no switch for the scissor test: on restores the stored region, off opens it
        // to the whole screen.
        if (on) {
            write_scissor(get(C, gctx::scissor_x0), get(C, gctx::scissor_y0), get(C, gctx::scissor_x1),
                          get(C, gctx::scissor_y1));
        } else {
            const u32 w = get(C, gctx::disp_w), h = get(C, gctx::disp_h);
            write_scissor(0, 0, w != 0 ? w : SCREEN_W, h != 0 ? h : SCREEN_H);
        }
        return;
    }
    if (state == ge_state::FRAGMENT_2X) {
        // Doubling is a bit of the texture-function word, written by the next gelib_tex_func.
        set(C, gctx::fragment_2x, on ? 1u : 0u);
        return;
    }
    put_word(rd32((on ? entry::gelib_enable_words : entry::gelib_disable_words) + 4 * state));
}

// Guest address of a 24-bit address's upper byte, as the base register wants it.
u32 base_of(u32 addr) { return (addr >> 8) & 0x0F0000u; }
}  // namespace

// ---- Lists --------------------------------------------------------------------------------------
// a0 list kind (0 direct), a1 buffer, a2 its size in bytes.
GUEST_FUNCTION_DIRECT(gelib_start) {
    const u32 kind = ctx.a0(), list = ctx.a1();
    const u32 bytes = guest_clip_len(list, ctx.a2());
    set(C, gctx::list_start, list);
    set(C, gctx::list_end, list + bytes);
    set(C, gctx::kind, kind);
    entry::gelib_list_ptr.set(list);
    set(C, gctx::queue_id, kind == 0 ? gsyscall<sys::sceGeListEnQueue>(ctx, list, list, NO_CALLBACK, 0u) : NO_CALLBACK);
}

// Closes the open list with FINISH and END; v0 = the list's size in bytes (past the buffer's
// end when it overflowed).
GUEST_FUNCTION_DIRECT(gelib_send_list_tail) {
    put_word(GE_FINISH_WORD);
    put_word(GE_END_WORD);
    update_stall(ctx);
    ctx.v0() = entry::gelib_list_ptr.get() - get(C, gctx::list_start);
}

// a0 mode (0 at the tail of the queue, else at its head), a1 list; v0 = queue id.
GUEST_FUNCTION_DIRECT(gelib_send_list) {
    const u32 list = ctx.a1();
    ctx.v0() = ctx.a0() == 0 ? gsyscall<sys::sceGeListEnQueue>(ctx, list, 0u, NO_CALLBACK, 0u)
                             : gsyscall<sys::sceGeListEnQueueHead>(ctx, list, 0u, NO_CALLBACK, 0u);
}

// a0 mode, a1 what; waits until the GE has drawn everything queued.
GUEST_FUNCTION_DIRECT(gelib_sync) { ctx.v0() = gsyscall<sys::sceGeDrawSync>(ctx, ctx.a0()); }

// Runs the library's own start list, which puts the address registers and the clear mode in a
// known state, and waits for it.
GUEST_FUNCTION_DIRECT(gelib_run_init_list) {
    static constexpr u32 words[] = {ge_word(0x10, 0), ge_word(0x13, 0), ge_word(0x12, 0), ge_word(0xD3, 0),
                                    ge_word(0x01, 0), ge_word(0x02, 0), GE_FINISH_WORD, GE_END_WORD};
    static_assert(sizeof words <= 64);
    for (u32 i = 0; i < std::size(words); ++i) wr32(entry::gelib_init_list + 4 * i, words[i]);
    gsyscall<sys::sceKernelDcacheWritebackAll>(ctx);
    gsyscall<sys::sceGeListEnQueue>(ctx, entry::gelib_init_list, 0u, NO_CALLBACK, 0u);
    gsyscall<sys::sceGeDrawSync>(ctx, 0u);
}

GUEST_FUNCTION_DIRECT(gelib_list_bytes_used) { ctx.v0() = entry::gelib_list_ptr.get() - get(C, gctx::list_start); }

// a0 list to call.
GUEST_FUNCTION_DIRECT(gelib_call_list) {
    const u32 list = ctx.a0();
    put(0x10, base_of(list));
    put(0x0A, list);
}

// ---- States ------------------------------------------------------------------------------------
GUEST_FUNCTION_DIRECT(gelib_enable) { set_state(ctx.a0(), true); }
GUEST_FUNCTION_DIRECT(gelib_disable) { set_state(ctx.a0(), false); }

// ---- Drawing ------------------------------------------------------------------------------------
// a0 primitive, a1 vertex type (0: keep), a2 count, a3 indices (0: none), t0 vertices (0: keep).
GUEST_FUNCTION_DIRECT(gelib_draw_array) {
    const u32 prim = ctx.a0(), vtype = ctx.a1(), count = ctx.a2(), indices = ctx.a3(), vertices = ctx.t0();
    if (indices != 0) {
        put(0x10, base_of(indices));
        put(0x02, indices);
    }
    if (vtype != 0) put(0x12, vtype);
    if (vertices != 0) {
        put(0x10, base_of(vertices));
        put(0x01, vertices);
    }
    put(0x04, (prim & 7) << 16 | (count & 0xFFFF));
    update_stall(ctx);
}

// Vertex types of the library's own sprites, both in screen (through) mode: a 32-bit colour and
// a 16-bit position for clears; 16-bit texture coordinates and position for rectangles.
constexpr u32 VTYPE_CLEAR = 0x80011Cu, VTYPE_RECT = 0x800102u;
constexpr u32 CLEAR_VERTEX_BYTES = 12, RECT_VERTEX_BYTES = 10;
constexpr u32 PRIM_SPRITES = 6;
constexpr u32 CLEAR_FAST = 0x10;      // flag: clear in strips of CLEAR_STRIP pixels
constexpr u32 CLEAR_STRIP = 64;
constexpr u32 GE_AREA_MAX = 1024;

namespace {
void draw_sprites(CpuContext& ctx, u32 vtype, u32 vertices, u32 count) {
    put(0x12, vtype);
    put(0x10, base_of(vertices));
    put(0x01, vertices);
    put(0x04, PRIM_SPRITES << 16 | count);
    update_stall(ctx);
}
}  // namespace

// a0 which buffers (1 colour, 2 stencil, 4 depth; 0x10 clears in strips): the GE's clear mode
// around sprites over the whole screen in the stored clear colour, stencil and depth.
GUEST_FUNCTION_DIRECT(gelib_clear) {
    const u32 flags = ctx.a0();
    // The GE's drawing area ends at 1024 pixels each way; a larger stored size would only make
    // more strips outside it.
    const u32 w = std::min(get(C, gctx::disp_w) != 0 ? get(C, gctx::disp_w) : SCREEN_W, GE_AREA_MAX);
    const u32 h = std::min(get(C, gctx::disp_h) != 0 ? get(C, gctx::disp_h) : SCREEN_H, GE_AREA_MAX);
    // The stencil value travels in the colour's alpha; the GE writes it to the stencil bits.
    const u32 colour = (get(C, gctx::clear_color) & 0xFFFFFFu) | (get(C, gctx::clear_stencil) & 0xFFu) << 24;
    const u32 z = get(C, gctx::clear_depth) & 0xFFFFu;
    const u32 step = (flags & CLEAR_FAST) != 0 ? CLEAR_STRIP : w;
    const u32 sprites = step != 0 ? (w + step - 1) / step : 0u;
    put(0xD3, (flags & 7) << 8 | 1);
    const u32 v = reserve_in_list(2 * sprites * CLEAR_VERTEX_BYTES);
    for (u32 i = 0; i < 2 * sprites; ++i) {
        const u32 at = v + i * CLEAR_VERTEX_BYTES;
        const u32 x = (i & 1) == 0 ? (i / 2) * step : std::min((i / 2 + 1) * step, w);
        put_data16(at, colour);
        put_data16(at + 2, colour >> 16);
        put_data16(at + 4, x);
        put_data16(at + 6, (i & 1) == 0 ? 0u : h);
        put_data16(at + 8, z);
        put_data16(at + 10, 0);
    }
    draw_sprites(ctx, VTYPE_CLEAR, v, 2 * sprites);
    put(0xD3, 0);
}

// a0 source width, a1 source height, a2 destination width, a3 destination height (each taken as
// 16 bits): the sizes of the rectangles that gelib_draw_rect draws.
GUEST_FUNCTION_DIRECT(gelib_set_rect_params) {
    set(C, gctx::rect_src_w, (u16)ctx.a0());
    set(C, gctx::rect_src_h, (u16)ctx.a1());
    set(C, gctx::rect_dst_w, (u16)ctx.a2());
    set(C, gctx::rect_dst_h, (u16)ctx.a3());
}

// a0 x, a1 y, a2 depth, a3 u, t0 v (16-bit values), t1 flags (no bit is used): one sprite from
// texel (u, v) and screen point (x, y), spanning the sizes of gelib_set_rect_params.
GUEST_FUNCTION_DIRECT(gelib_draw_rect) {
    const u32 x = ctx.a0(), y = ctx.a1(), z = ctx.a2(), u = ctx.a3(), v = ctx.t0();
    const u32 at = reserve_in_list(2 * RECT_VERTEX_BYTES);
    const u32 corner[2][4] = {{u, v, x, y},
                              {u + get(C, gctx::rect_src_w), v + get(C, gctx::rect_src_h), x + get(C, gctx::rect_dst_w),
                               y + get(C, gctx::rect_dst_h)}};
    for (u32 k = 0; k < 2; ++k) {
        const u32 p = at + k * RECT_VERTEX_BYTES;
        for (u32 i = 0; i < 4; ++i) put_data16(p + 2 * i, corner[k][i]);
        put_data16(p + 8, z);
    }
    draw_sprites(ctx, VTYPE_RECT, at, 2);
}

// a0 pixel format (3: 32-bit pixels, else 16-bit), a1 source x, a2 source y, a3 width,
// t0 height, t1 source stride, t2 source address, t3 destination x, stack: destination y,
// destination stride, destination address. The GE copies the block when the kick word comes.
GUEST_FUNCTION_DIRECT(gelib_copy_image) {
    const u32 psm = ctx.a0(), sx = ctx.a1(), sy = ctx.a2(), width = ctx.a3(), height = ctx.t0();
    const u32 src_stride = ctx.t1(), src = ctx.t2(), dx = ctx.t3();
    const u32 dy = rd32(ctx.sp()), dst_stride = rd32(ctx.sp() + 4), dst = rd32(ctx.sp() + 8);

    put(0xB2, src);
    put(0xB3, (src >> 8 & 0xFF0000u) | (src_stride & 0x7FF));
    put(0xB4, dst);
    put(0xB5, (dst >> 8 & 0xFF0000u) | (dst_stride & 0x7FF));
    put(0xEB, (sy & 0x3FF) << 10 | (sx & 0x3FF));
    put(0xEC, (dy & 0x3FF) << 10 | (dx & 0x3FF));
    put(0xEE, ((height - 1) & 0x3FF) << 10 | ((width - 1) & 0x3FF));
    put(0xEA, psm == 3 ? 1u : 0u);
}

GUEST_FUNCTION_DIRECT(gelib_clear_color) { set(C, gctx::clear_color, ctx.a0()); }
GUEST_FUNCTION_DIRECT(gelib_clear_depth) { set(C, gctx::clear_depth, ctx.a0()); }
GUEST_FUNCTION_DIRECT(gelib_clear_stencil) { set(C, gctx::clear_stencil, ctx.a0()); }

// ---- Buffers ------------------------------------------------------------------------------------
// a0 pixel format, a1 EDRAM offset, a2 stride in pixels: remembered, then written.
GUEST_FUNCTION_DIRECT(gelib_draw_buffer) {
    const u32 psm = ctx.a0(), offset = ctx.a1(), width = ctx.a2();
    set(C, gctx::draw_psm, psm);
    set(C, gctx::draw_offset, offset);
    set(C, gctx::draw_width, width);
    put(0xD2, psm);
    put(0x9C, offset);
    put(0x9D, (offset >> 8 & 0xFF0000u) | width);
}

// a0 pixel format, a1 EDRAM offset, a2 stride: written only.
GUEST_FUNCTION_DIRECT(gelib_draw_buffer_list) {
    const u32 psm = ctx.a0(), offset = ctx.a1(), width = ctx.a2();
    put(0x9C, offset);
    put(0x9D, (offset >> 8 & 0xFF0000u) | width);
    put(0xD2, psm);
}

// a0 EDRAM offset, a1 stride.
GUEST_FUNCTION_DIRECT(gelib_depth_buffer) {
    const u32 offset = ctx.a0(), width = ctx.a1();
    set(C, gctx::depth_buf_offset, offset);
    set(C, gctx::depth_buf_width, width);
    put(0x9E, offset);
    put(0x9F, (offset >> 8 & 0xFF0000u) | width);
}

// a0 width, a1 height, a2 EDRAM offset, a3 stride: the buffer the display shows.
GUEST_FUNCTION_DIRECT(gelib_display_buffer) {
    set(C, gctx::disp_w, ctx.a0());
    set(C, gctx::disp_h, ctx.a1());
    set(C, gctx::disp_offset, ctx.a2());
    set(C, gctx::disp_width, ctx.a3());
    if (get(C, gctx::display_on) != 0) show_display_buffer(ctx);
}

// a0 on; v0 = the previous setting.
GUEST_FUNCTION_DIRECT(gelib_display) {
    const u32 before = get(C, gctx::display_on);
    set(C, gctx::display_on, ctx.a0() != 0 ? 1u : 0u);
    gsyscall<sys::sceDisplaySetMode>(ctx, 0u, SCREEN_W, SCREEN_H);
    show_display_buffer(ctx);
    ctx.v0() = before;
}

// Exchanges the draw and display buffers and shows the new display buffer; v0 = the new draw
// buffer's EDRAM offset.
GUEST_FUNCTION_DIRECT(gelib_swap_buffers) {
    const u32 draw = get(C, gctx::draw_offset);
    set(C, gctx::draw_offset, get(C, gctx::disp_offset));
    set(C, gctx::disp_offset, draw);
    if (get(C, gctx::display_on) != 0) show_display_buffer(ctx);
    ctx.v0() = get(C, gctx::draw_offset);
}

// ---- Viewport ------------------------------------------------------------------------------------
// a0 centre x, a1 centre y, a2 width, a3 height.
GUEST_FUNCTION_DIRECT(gelib_viewport) {
    const float cx = i32_to_f32((i32)ctx.a0()), cy = i32_to_f32((i32)ctx.a1());
    const float w = i32_to_f32((i32)ctx.a2()), h = i32_to_f32((i32)ctx.a3());
    put_f(0x42, w * 0.5f);
    put_f(0x43, h * -0.5f);
    put_f(0x45, cx);
    put_f(0x46, cy);
}

// a0 near, a1 far (0..0xFFFF): depth scale and centre, then the clamp range.
GUEST_FUNCTION_DIRECT(gelib_depth_range) {
    const i32 near = (i32)ctx.a0(), far = (i32)ctx.a1();
    const float n = i32_to_f32(near), f = i32_to_f32(far);
    put_f(0x44, (f - n) * 0.5f);
    put_f(0x47, (f + n) * 0.5f + i32_to_f32(get(C, gctx::depth_offset)));
    put(0xD6, (u32)(near < far ? near : far) & 0xFFFF);
    put(0xD7, (u32)(near < far ? far : near) & 0xFFFF);
}

// a0 offset added to the depth centre by later gelib_depth_range calls.
GUEST_FUNCTION_DIRECT(gelib_depth_offset) { set(C, gctx::depth_offset, (i32)ctx.a0()); }

// a0 x, a1 y: the screen offset in whole pixels.
GUEST_FUNCTION_DIRECT(gelib_offset) {
    put(0x4C, ctx.a0() << 4);
    put(0x4D, ctx.a1() << 4);
}

// a0 x0, a1 y0, a2 x1, a3 y1 (x1 and y1 exclusive).
GUEST_FUNCTION_DIRECT(gelib_scissor) {
    set(C, gctx::scissor_x0, ctx.a0());
    set(C, gctx::scissor_y0, ctx.a1());
    set(C, gctx::scissor_x1, ctx.a2());
    set(C, gctx::scissor_y1, ctx.a3());
    write_scissor(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
}

// ---- Plain state words ---------------------------------------------------------------------------
GUEST_FUNCTION_DIRECT(gelib_front_face) { put(0x9B, ctx.a0() & 1); }
GUEST_FUNCTION_DIRECT(gelib_shade_model) { put(0x50, ctx.a0() & 1); }
GUEST_FUNCTION_DIRECT(gelib_depth_func) { put(0xDE, ctx.a0() & 7); }
GUEST_FUNCTION_DIRECT(gelib_depth_mask) { put(0xE7, ctx.a0()); }
// a0 function, a1 reference, a2 mask.
GUEST_FUNCTION_DIRECT(gelib_alpha_func) { put(0xDB, (ctx.a0() & 7) | (ctx.a1() & 0xFF) << 8 | (ctx.a2() & 0xFF) << 16); }
GUEST_FUNCTION_DIRECT(gelib_stencil_func) { put(0xDC, (ctx.a0() & 7) | (ctx.a1() & 0xFF) << 8 | (ctx.a2() & 0xFF) << 16); }
// a0 on stencil fail, a1 on depth fail, a2 on pass.
GUEST_FUNCTION_DIRECT(gelib_stencil_op) { put(0xDD, (ctx.a0() & 7) | (ctx.a1() & 7) << 8 | (ctx.a2() & 7) << 16); }
// a0 function, a1 reference colour, a2 mask.
GUEST_FUNCTION_DIRECT(gelib_color_func) {
    put(0xD8, ctx.a0() & 3);
    put(0xD9, ctx.a1());
    put(0xDA, ctx.a2());
}
// a0 operation, a1 source factor, a2 destination factor, a3 fixed source, t0 fixed destination.
GUEST_FUNCTION_DIRECT(gelib_blend_func) {
    put(0xDF, (ctx.a1() & 0xF) | (ctx.a2() & 0xF) << 4 | (ctx.a0() & 0xF) << 8);
    put(0xE0, ctx.a3());
    put(0xE1, ctx.t0());
}
// f12 near, f13 far, a0 colour.
GUEST_FUNCTION_DIRECT(gelib_fog) {
    const float near = ctx.getf(12), far = ctx.getf(13);
    const float span = far - near;
    put_f(0xCD, far);
    put_f(0xCE, span != 0.0f ? 1.0f / span : 0.0f);
    put(0xCF, ctx.a0());
}

// ---- Lighting ------------------------------------------------------------------------------------
GUEST_FUNCTION_DIRECT(gelib_ambient) {
    put(0x5C, ctx.a0());
    put(0x5D, ctx.a0() >> 24);
}
GUEST_FUNCTION_DIRECT(gelib_color_material) { put(0x53, ctx.a0() & 7); }
// a0 which colours (1 ambient, 2 diffuse, 4 specular), a1 colour.
GUEST_FUNCTION_DIRECT(gelib_material) {
    const u32 mode = ctx.a0(), c = ctx.a1();
    if (mode & 1) {
        put(0x55, c);
        put(0x58, c >> 24);
    }
    if (mode & 2) put(0x56, c);
    if (mode & 4) put(0x57, c);
}
// a0 colour for all three material colours.
GUEST_FUNCTION_DIRECT(gelib_color) {
    const u32 c = ctx.a0();
    put(0x55, c);
    put(0x58, c >> 24);
    put(0x56, c);
    put(0x57, c);
}
// a0 light 0..3, a1 type, a2 components, a3 position (three floats).
GUEST_FUNCTION_DIRECT(gelib_light) {
    const u32 n = ctx.a0(), pos = ctx.a3();
    if (n > 3) return;
    put(0x5F + n, (ctx.a1() & 3) << 8 | (ctx.a2() & 3));
    for (u32 i = 0; i < 3; ++i) put(0x63 + 3 * n + i, rd32(pos + 4 * i) >> 8);
}
// a0 light, f12..f14 constant, linear and quadratic attenuation.
GUEST_FUNCTION_DIRECT(gelib_light_att) {
    const u32 n = ctx.a0();
    if (n > 3) return;
    for (u32 i = 0; i < 3; ++i) put_f(0x7B + 3 * n + i, ctx.getf(12 + (int)i));
}
// a0 light, a1 which colours (1 ambient, 2 diffuse, 4 specular), a2 colour.
GUEST_FUNCTION_DIRECT(gelib_light_color) {
    const u32 n = ctx.a0(), mode = ctx.a1(), c = ctx.a2();
    if (n > 3) return;
    for (u32 i = 0; i < 3; ++i)
        if (mode & (1u << i)) put(0x8F + 3 * n + i, c);
}

// ---- Textures ------------------------------------------------------------------------------------
// a0 pixel format, a1 highest level, a2 shared-CLUT flag, a3 swizzled.
GUEST_FUNCTION_DIRECT(gelib_tex_mode) {
    put(0xC2, (ctx.a1() & 7) << 16 | (ctx.a2() & 1) << 8 | (ctx.a3() & 1));
    put(0xC3, ctx.a0() & 0xF);
}
// a0 level 0..7, a1 width, a2 height, a3 stride, t0 address. Sizes are powers of two.
GUEST_FUNCTION_DIRECT(gelib_tex_image) {
    const u32 level = ctx.a0(), addr = ctx.t0();
    if (level > 7) return;  // the GE has eight level registers
    const u32 lw = ctx.a1() != 0 ? (u32)std::bit_width(ctx.a1()) - 1 : 0u;
    const u32 lh = ctx.a2() != 0 ? (u32)std::bit_width(ctx.a2()) - 1 : 0u;
    put(0xA0 + level, addr);
    put(0xA8 + level, (addr >> 8 & 0xFF0000u) | (ctx.a3() & 0xFFFF));
    put(0xB8 + level, (lh & 0xF) << 8 | (lw & 0xF));
}
// a0 minifying filter, a1 magnifying filter.
GUEST_FUNCTION_DIRECT(gelib_tex_filter) { put(0xC6, (ctx.a1() & 7) << 8 | (ctx.a0() & 7)); }
// a0 u mode, a1 v mode.
GUEST_FUNCTION_DIRECT(gelib_tex_wrap) { put(0xC7, (ctx.a1() & 1) << 8 | (ctx.a0() & 1)); }
// a0 function, a1 colour component (alpha from the texture or not).
GUEST_FUNCTION_DIRECT(gelib_tex_func) {
    put(0xC9, get(C, gctx::fragment_2x) << 16 | (ctx.a1() & 1) << 8 | (ctx.a0() & 7));
}
// a0 mode, f12 bias in levels (sixteenths are kept, within -8..+7.9375).
GUEST_FUNCTION_DIRECT(gelib_tex_level_mode) {
    float b = ctx.getf(12) * 16.0f;
    if (!(b >= -128.0f)) b = b != b ? 0.0f : -128.0f;  // NaN counts as no bias
    if (b > 127.0f) b = 127.0f;
    put(0xC8, ((u32)f32_to_i32(b) & 0xFF) << 16 | (ctx.a0() & 3));
}
GUEST_FUNCTION_DIRECT(gelib_tex_slope) { put_f(0xD0, ctx.getf(12)); }
GUEST_FUNCTION_DIRECT(gelib_tex_scale) {
    put_f(0x48, ctx.getf(12));
    put_f(0x49, ctx.getf(13));
}
GUEST_FUNCTION_DIRECT(gelib_tex_offset) {
    put_f(0x4A, ctx.getf(12));
    put_f(0x4B, ctx.getf(13));
}
GUEST_FUNCTION_DIRECT(gelib_tex_flush) { put(0xCB, 0); }
// a0 mask: bits set here are left alone by drawing (colour bits in the low 24, alpha in the top 8).
GUEST_FUNCTION_DIRECT(gelib_pixel_mask) {
    put(0xE8, ctx.a0() & 0xFFFFFFu);
    put(0xE9, ctx.a0() >> 24);
}
// a0 palette format, a1 shift, a2 mask, a3 first entry.
GUEST_FUNCTION_DIRECT(gelib_clut_mode) {
    put(0xC5, (ctx.a0() & 3) | (ctx.a1() & 0x1F) << 2 | (ctx.a2() & 0xFF) << 8 | (ctx.a3() & 0x1F) << 16);
}
// a0 blocks of eight entries, a1 palette address.
GUEST_FUNCTION_DIRECT(gelib_clut_load) {
    const u32 addr = ctx.a1();
    put(0xB0, addr);
    put(0xB1, base_of(addr));
    put(0xC4, ctx.a0() & 0x3F);
}

// ---- Matrices ------------------------------------------------------------------------------------
// a0 which (0 projection, 1 view, 2 model, 3 texture), a1 a 4x4 matrix of four column vectors.
GUEST_FUNCTION_DIRECT(gelib_set_matrix) {
    static constexpr u32 select_op[mat_mode::COUNT] = {0x3E, 0x3C, 0x3A, 0x40};
    const u32 which = ctx.a0(), m = ctx.a1();
    if (which >= mat_mode::COUNT) return;
    const u32 op = select_op[which];
    put(op, 0);
    for (u32 col = 0; col < 4; ++col)
        for (u32 row = 0; row < 4; ++row)
            if (which == mat_mode::PROJECTION || row < 3) put(op + 1, rd32(m + 16 * col + 4 * row) >> 8);
}
// a0 bone 0..7, a1 a 4x4 matrix (its fourth row is not sent).
GUEST_FUNCTION_DIRECT(gelib_bone_matrix) {
    const u32 index = ctx.a0(), m = ctx.a1();
    if (index > 7) return;
    put(0x2A, index * 12);
    for (u32 col = 0; col < 4; ++col)
        for (u32 row = 0; row < 3; ++row) put(0x2B, rd32(m + 16 * col + 4 * row) >> 8);
}
