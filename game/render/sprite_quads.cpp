// 2D sprites in screen space: one of three vertex generators writes the sprite's vertices into a
// per-frame pool (or, for plain rectangles, into the open sprite batch) and draws them.
#include "game/toolkit/toolkit.h"
#include "game/render/device.h"
#include "game/render/sprite_quads.h"
#include "game/render/textures.h"
#include "game/sdk/gelib.h"

namespace {
constexpr u32 SPRITE_Z = 0x7FFF;
constexpr u32 VTYPE_SHORT = 0x00800102u;     // 16-bit texture coordinates and position, screen space
constexpr u32 VTYPE_COLOURED = 0x0080011Eu;  // the same with a 32-bit colour
constexpr u32 PRIM_STRIP = 5, PRIM_SPRITES = 6;
constexpr u32 RENDER_MODE_FLAT = 5, RENDER_MODE_VERTEX_COLOUR = 2;
constexpr u32 MATERIAL_AMBIENT = 1;
constexpr i32 COORD_MAX = 65535;

struct Pool {
    u32 base, half_bytes, capacity, vertex_bytes;
    GuestVar<u32> count;
};
const Pool SPRITES{entry::sprite_pool, 40960, 4096, 10, entry::sprite_pool_count};
const Pool QUADS{entry::quad_pool, 5120, 512, 10, entry::quad_pool_count};
const Pool GRADIENTS{entry::gradient_pool, 4096, 256, 16, entry::gradient_pool_count};

// The pool half the GE is not reading: the one of the list buffer being built.
u32 next_vertex(const Pool& p) {
    return p.base + (entry::list_index.get() & 1u) * p.half_bytes + p.count.get() * p.vertex_bytes;
}

bool batch_open() { return entry::batch_vertex_area.get() != 0; }

// Texture sizes of the sprite's texture; 0 when it has none.
struct TexSize {
    float w = 0.0f, h = 0.0f;
};
TexSize texture_size(u32 sprite) {
    const i32 handle = get(sprite, spr::texture);
    if (handle < 0 || (u32)handle >= TEXTURE_COUNT) return {};
    const u32 rec = rd32(entry::texture_table + 4 * (u32)handle);
    if (rec == 0) return {};
    return {u32_to_f32(get(rec, texrec::width)), u32_to_f32(get(rec, texrec::height))};
}

// A value rounded away from zero by the generator's bias and truncated.
i32 to_int(float f, float bias) { return f32_to_i32(f > 0.0f ? f + bias : f - bias); }
u16 coord(float f, float bias) {
    const i32 v = to_int(f, bias);
    return (u16)(v > COORD_MAX ? COORD_MAX : v);  // a negative value keeps its low 16 bits
}
u16 pos(float f, float bias) { return (u16)to_int(f, bias); }

u32 swap_red_blue(u32 c) { return (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16; }

float corner(u32 sprite, u32 array, u32 i) { return rdf(sprite + array + 4 * i); }

// The four corners in the image's strip order (the table holds corner numbers 0 to 3).
u32 strip_corner(u32 k) { return rd32(entry::sprite_corner_order + 4 * k) & 3u; }

// The two vertex forms the generators write: a short vertex (u, v, x, y, z) and a coloured one
// (u, v, colour, x, y, z), all 16-bit but the colour word.
namespace shortv {
constexpr Field<u16, 0> u;
constexpr Field<u16, 2> v;
constexpr Field<u16, 4> x;
constexpr Field<u16, 6> y;
constexpr Field<u16, 8> z;
}  // namespace shortv
namespace colourv {
constexpr Field<u16, 0> u;
constexpr Field<u16, 2> v;
constexpr Field<u32, 4> colour;
constexpr Field<u16, 8> x;
constexpr Field<u16, 10> y;
constexpr Field<u16, 12> z;
}  // namespace colourv

void short_vertex(u32 at, u32 sprite, u32 i, TexSize t, u32 z, float bias) {
    set(at, shortv::u, coord(corner(sprite, spr::U, i) * t.w, bias));
    set(at, shortv::v, coord(corner(sprite, spr::V, i) * t.h, bias));
    set(at, shortv::x, pos(corner(sprite, spr::X, i), bias));
    set(at, shortv::y, pos(corner(sprite, spr::Y, i), bias));
    set(at, shortv::z, (u16)z);
}

void draw(CpuContext& ctx, u32 prim, u32 vtype, u32 count, u32 vertices, u32 bytes) {
    gsyscall<sys::sceKernelDcacheWritebackRange>(ctx, vertices, bytes);
    gcall<entry::gelib_draw_array>(ctx, prim, vtype, count, 0u, vertices);
}

void flat_colour(CpuContext& ctx, u32 sprite) {
    gcall<entry::gfx_set_render_mode>(ctx, RENDER_MODE_FLAT);
    gcall<entry::gelib_material>(ctx, MATERIAL_AMBIENT, swap_red_blue(rd32(sprite + spr::COLOUR)));
}
}  // namespace

// a0 sprite, a1 depth: one GE sprite from corners 0 and 2 in the sprite's first colour. With a
// batch open the two vertices go into the batch and nothing is drawn.
GUEST_FUNCTION(gfx_sprite_emit_rect, 0x08946198) {
    const u32 s = ctx.a0(), z = ctx.a1();
    if (SPRITES.count.get() >= SPRITES.capacity) return;
    const TexSize t = texture_size(s);
    const bool batched = batch_open();
    // A batch that has no slot left hands out 0: the rectangle is dropped.
    const u32 v = batched ? gcall<entry::gfx_batch_slot>(ctx, (u32)get(s, spr::texture)) : next_vertex(SPRITES);
    if (v == 0) return;
    const float bias = entry::sprite_bias_rect.get();
    short_vertex(v, s, 0, t, z, bias);
    short_vertex(v + SPRITES.vertex_bytes, s, 2, t, z, bias);
    if (batched) return;
    flat_colour(ctx, s);
    draw(ctx, PRIM_SPRITES, VTYPE_SHORT, 2, v, 2 * SPRITES.vertex_bytes);
    SPRITES.count.set(SPRITES.count.get() + 2);
}

// a0 sprite, a1 depth: a four-vertex strip in the sprite's first colour.
GUEST_FUNCTION(gfx_sprite_emit_quad, 0x089464F0) {
    const u32 s = ctx.a0(), z = ctx.a1();
    if (QUADS.count.get() >= QUADS.capacity) return;
    const TexSize t = texture_size(s);
    const u32 v = next_vertex(QUADS);
    const float bias = entry::sprite_bias_quad.get();
    for (u32 k = 0; k < 4; ++k) short_vertex(v + k * QUADS.vertex_bytes, s, strip_corner(k), t, z, bias);
    flat_colour(ctx, s);
    draw(ctx, PRIM_STRIP, VTYPE_SHORT, 4, v, 4 * QUADS.vertex_bytes);
    QUADS.count.set(QUADS.count.get() + 4);
}

// a0 sprite: a four-vertex strip with a colour per corner.
GUEST_FUNCTION(gfx_sprite_emit_gradient, 0x08946734) {
    const u32 s = ctx.a0();
    if (GRADIENTS.count.get() >= GRADIENTS.capacity) return;
    const TexSize t = texture_size(s);
    const u32 v = next_vertex(GRADIENTS);
    const float bias = entry::sprite_bias_gradient.get();
    for (u32 k = 0; k < 4; ++k) {
        const u32 at = v + k * GRADIENTS.vertex_bytes, i = strip_corner(k);
        set(at, colourv::u, coord(corner(s, spr::U, i) * t.w, bias));
        set(at, colourv::v, coord(corner(s, spr::V, i) * t.h, bias));
        set(at, colourv::colour, swap_red_blue(rd32(s + spr::COLOUR + 4 * i)));
        set(at, colourv::x, pos(corner(s, spr::X, i), bias));
        set(at, colourv::y, pos(corner(s, spr::Y, i), bias));
        set(at, colourv::z, (u16)SPRITE_Z);
    }
    gcall<entry::gfx_set_render_mode>(ctx, RENDER_MODE_VERTEX_COLOUR);
    draw(ctx, PRIM_STRIP, VTYPE_COLOURED, 4, v, 4 * GRADIENTS.vertex_bytes);
    GRADIENTS.count.set(GRADIENTS.count.get() + 4);
}

// a0 sprite: sets the 2D state (unless a batch owns it), draws with the generator the sprite
// asks for, and turns depth testing and writing back on.
GUEST_FUNCTION(gfx_sprite_draw, 0x0894695C) {
    const u32 s = ctx.a0(), block = entry::render_state_block;
    if (!batch_open()) {
        gcall<entry::gfx_set_fragment_double>(ctx, 0u);
        gcall<entry::gfx_set_lighting>(ctx, 0u);
        if (get(block, rsb::cull_mode) != 0) gcall<entry::gfx_set_cull_mode>(ctx, block, 0u);
        gcall<entry::gfx_bind_texture>(ctx, (u32)get(s, spr::texture));
        const i32 mode = static_cast<i32>(get(s, spr::draw_mode));
        if (mode != get(block, rsb::draw_mode)) gcall<entry::gfx_set_draw_mode>(ctx, block, (u32)mode);
        render_depth_set(ctx, false);
    }
    if (get(s, spr::axis_aligned) != 0) {
        auto reversed = [s](u32 array) { return corner(s, array, 0) > corner(s, array, 2); };
        if (reversed(spr::U) || reversed(spr::X) || reversed(spr::V) || reversed(spr::Y)) set(s, spr::axis_aligned, 0);
    }
    if (get(s, spr::per_corner_colour) != 0)
        gcall<entry::gfx_sprite_emit_gradient>(ctx, s);
    else if (get(s, spr::axis_aligned) != 0)
        gcall<entry::gfx_sprite_emit_rect>(ctx, s, SPRITE_Z);
    else
        gcall<entry::gfx_sprite_emit_quad>(ctx, s, SPRITE_Z);
    render_depth_set(ctx, true);
}
