// Readers of one attribute of a world mesh vertex in any of the world's vertex formats. Each
// returns its result in a static area of guest memory that its next call overwrites.
#include "game/render/entries.h"
#include "game/render/world_draw.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 TYPE_5650 = 466, TYPE_4444 = 474, TYPE_8888 = 414;
bool normal_format(u32 type) { return type == TYPE_5650 || type == TYPE_4444; }

void copy_floats(u32 dst, u32 src) {
    for (u32 i = 0; i < 3; ++i) wr32(dst + 4 * i, rd32(src + 4 * i));
}
}  // namespace

// a0 vertex, a1 type: v0 = the colour as 0xAABBGGRR, all ones for a format without one.
GUEST_FUNCTION(mesh_vertex_colour, 0x0894C708) {
    const u32 v = ctx.a0(), type = ctx.a1() & 0xFFFFu;
    if (type == TYPE_8888) return void(ctx.v0() = get(v, wvert::colour_8888));
    const u32 c = get(v, wvert::colour_16);
    if (type == TYPE_5650) {
        const u32 r = (c & 0x1Fu) << 3, g = ((c >> 5) & 0x3Fu) << 2, b = (c >> 11) << 3;
        return void(ctx.v0() = 0xFF000000u | b << 16 | g << 8 | r);
    }
    if (type == TYPE_4444) {
        u32 out = 0;
        for (u32 i = 0; i < 4; ++i) out |= ((c >> (4 * i)) & 0xFu) * 17u << (8 * i);
        return void(ctx.v0() = out);
    }
    ctx.v0() = 0xFFFFFFFFu;
}

// a0 vertex, a1 type: v0 = the static pair of texture coordinates.
GUEST_FUNCTION(mesh_vertex_texcoord, 0x0894C6AC) {
    const u32 v = ctx.a0(), type = ctx.a1() & 0xFFFFu;
    const bool known = normal_format(type) || type == TYPE_8888;
    const u32 out = entry::vertex_texcoord_result;
    set(out, wvert::u, known ? get(v, wvert::u) : u16{0});
    set(out, wvert::v, known ? get(v, wvert::v) : u16{0});
    ctx.v0() = entry::vertex_texcoord_result;
}

// a0 vertex, a1 type: v0 = the static normal (zero for a format without one).
GUEST_FUNCTION(mesh_vertex_normal, 0x0894C7D4) {
    const u32 v = ctx.a0(), type = ctx.a1() & 0xFFFFu;
    for (u32 i = 0; i < 3; ++i) wr16(entry::vertex_normal_result + 2 * i, normal_format(type) ? rd16(v + wvert::NORMAL_16 + 2 * i) : 0u);
    ctx.v0() = entry::vertex_normal_result;
}

// a0 vertex, a1 type: v0 = the static position (zero for an unknown format).
GUEST_FUNCTION(mesh_vertex_position, 0x0894C83C) {
    const u32 v = ctx.a0(), type = ctx.a1() & 0xFFFFu;
    entry::vertex_position_once.set(1);
    if (normal_format(type))
        copy_floats(entry::vertex_position_result, v + wvert::POSITION_16);
    else if (type == TYPE_8888)
        copy_floats(entry::vertex_position_result, v + wvert::POSITION_8888);
    else
        guest_fill(entry::vertex_position_result, 0, 12);
    ctx.v0() = entry::vertex_position_result;
}

// a0 vertex, a2 byte offset of the position: v0 = its own static copy of the three floats.
GUEST_FUNCTION(mesh_vertex_position_at, 0x0894C8DC) {
    const u32 v = ctx.a0(), offset = ctx.a2();
    entry::strip_position_once.set(1);
    copy_floats(entry::strip_position_result, v + offset);
    ctx.v0() = entry::strip_position_result;
}

// a0 vertex type: v0 = bytes per position component.
GUEST_FUNCTION(vtype_position_size, 0x0894C67C) {
    constexpr u32 SIZES[4] = {0, 1, 2, 4};
    ctx.v0() = SIZES[(ctx.a0() >> 7) & 3u];
}

// a0, a1 buffers, a2 offset, a3 n: v0 = 1 when the 3 x n bytes from the offset match.
GUEST_FUNCTION(triples_equal_at, 0x0894C91C) {
    const u32 a = ctx.a0() + ctx.a2(), b = ctx.a1() + ctx.a2(), n = ctx.a3();
    ctx.v0() = 1;
    const u64 bytes = (u64)n * 3;
    // Ranges that run off the end of guest memory cannot be compared: count them as different.
    if (guest_clip_len(a, bytes) != bytes || guest_clip_len(b, bytes) != bytes) return void(ctx.v0() = 0);
    for (u32 i = 0; i < (u32)bytes; ++i)
        if (rd8(a + i) != rd8(b + i)) return void(ctx.v0() = 0);
}
