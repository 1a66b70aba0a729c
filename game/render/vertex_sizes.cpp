// Sizes of the parts of a GE vertex from its vertex-type word (used to lay out mixed vertex
// buffers), the texture file's start-up statics and the reset of a render-effect frame word.
#include "game/toolkit/toolkit.h"
#include "game/render/entries.h"

namespace {
constexpr u32 COMPONENT_BYTES[4] = {0, 1, 2, 4};  // texture coordinate, normal and position codes

u32 texcoord_bytes(u32 vtype) { return COMPONENT_BYTES[vtype & 3]; }
u32 normal_bytes(u32 vtype) { return COMPONENT_BYTES[vtype >> 5 & 3]; }
u32 position_bytes(u32 vtype) { return COMPONENT_BYTES[vtype >> 7 & 3]; }
// Codes 4 to 6 are the 16-bit colour formats, 7 the 32-bit one; 1 to 3 have no colour.
u32 colour_bytes(u32 vtype) {
    const u32 code = vtype >> 2 & 7;
    return code == 7 ? 4u : code >= 4 ? 2u : 0u;
}
}  // namespace

// a0 vertex type: v0 = bytes of one vertex, the plain sum of its parts without alignment.
GUEST_FUNCTION(vertex_type_size, 0x0894C578) {
    const u32 t = ctx.a0() & 0xFFFFu;
    ctx.v0() = 2 * texcoord_bytes(t) + colour_bytes(t) + 3 * normal_bytes(t) + 3 * position_bytes(t);
}
GUEST_FUNCTION(vertex_texcoord_size, 0x0894C5E4) { ctx.v0() = texcoord_bytes(ctx.a0()); }
GUEST_FUNCTION(vertex_colour_size, 0x0894C614) { ctx.v0() = colour_bytes(ctx.a0()); }
GUEST_FUNCTION(vertex_normal_size, 0x0894C64C) { ctx.v0() = normal_bytes(ctx.a0()); }

// The source file's static initialiser; only its constructing call does anything. Its image has
// a start-up wrapper and no destructor wrapper.
GUEST_FUNCTION(gfx_texture_file_init, 0x0894CBA8) {
    if (ctx.a0() == 1 && ctx.a1() == GUEST_STATICS_PRIORITY)
        entry::texture_file_word.set(entry::texture_file_base.get() << 10);
}
GUEST_FUNCTION(gfx_texture_file_init_ctor, 0x0894CBDC) { guest_static_wrapper(ctx, &gfx_texture_file_init, 1u); }

GUEST_FUNCTION(fx_frame_word_reset, 0x08953688) { entry::fx_frame_word.set(0); }
