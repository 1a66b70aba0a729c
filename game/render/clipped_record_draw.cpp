// Drawing a world mesh record whose cell crosses clip planes: strips inside the planes are drawn
// from the record's own vertices, strips that cross are decoded, cut plane by plane, and appended
// to this frame's half of the strip pool; all cut strips of the record go out in one draw, joined
// by degenerate triangles that keep each triangle's winding.
#include "game/render/entries.h"
#include "game/render/shapes.h"
#include "game/render/world_draw.h"

namespace {
constexpr u32 TYPE_8888 = 414, TYPE_5650 = 466, TYPE_4444 = 474;
constexpr i32 CLIPPED_BIAS = 2;
constexpr u32 PRIM_STRIP = 4;

// Copies a box, turning the y pair round when the view is mirrored.
void box_copy(u32 to, u32 from, bool mirrored) {
    for (u32 i = 0; i < 6; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
    if (mirrored) {
        set(to, mmbox::y_lo, -get(from, mmbox::y_hi));
        set(to, mmbox::y_hi, -get(from, mmbox::y_lo));
    }
}

// Vertex j of a record into ClipVertex form.
void decode_vertex(CpuContext& ctx, u32 out, u32 vertex, u32 type, bool mirrored) {
    const u32 colour = gcall<entry::mesh_vertex_colour>(ctx, vertex, type);
    for (u32 c = 0; c < 4; ++c) wrf(out + cvert::COLOUR + 4 * c, clip_channel_float((colour >> (8 * c)) & 0xFFu));
    const bool textured = type == TYPE_8888 || type == TYPE_5650 || type == TYPE_4444;
    wrf(out + cvert::U, textured ? i32_to_f32((i16)get(vertex, wvert::u)) : 0.0f);
    wrf(out + cvert::V, textured ? i32_to_f32((i16)get(vertex, wvert::v)) : 0.0f);
    const u32 normal = gcall<entry::mesh_vertex_normal>(ctx, vertex, type);
    for (u32 i = 0; i < 3; ++i) wrf(out + cvert::NORMAL + 4 * i, i32_to_f32((i16)rd16(normal + 2 * i)));
    const u32 pos = gcall<entry::mesh_vertex_position>(ctx, vertex, type);
    for (u32 i = 0; i < 3; ++i) wr32(out + cvert::POSITION + 4 * i, rd32(pos + 4 * i));
    if (mirrored) wrf(out + cvert::POSITION + 4, -rdf(out + cvert::POSITION + 4));
}

// Truncation toward zero into an unsigned word, as the compiler's float-to-unsigned sequence does.
u32 trunc_unsigned(float x) {
    constexpr float TWO_31 = 2147483648.0f;
    return x >= TWO_31 ? f32_to_word(x - TWO_31) + 0x80000000u : f32_to_word(x);
}

// One ClipVertex as a strip vertex at `out` (an uncached address).
void emit_vertex(u32 out, u32 cv) {
    u32 colour = 0;
    for (u32 c = 0; c < 4; ++c) colour |= clip_channel_byte(rdf(cv + cvert::COLOUR + 4 * c)) << (8 * c);
    set(out, svert::u, (u16)trunc_unsigned(rdf(cv + cvert::U)));
    set(out, svert::v, (u16)trunc_unsigned(rdf(cv + cvert::V)));
    set(out, svert::colour, colour);
    for (u32 i = 0; i < 3; ++i) wr16(out + svert::NORMAL + 2 * i, (u16)f32_to_word(rdf(cv + cvert::NORMAL + 4 * i)));
    for (u32 i = 0; i < 3; ++i) wr32(out + svert::POSITION + 4 * i, rd32(cv + cvert::POSITION + 4 * i));
}

// The planes in the order a strip is cut against them: bit, offset among the strip-clip planes.
constexpr u32 CUT_ORDER[4][2] = {{0x20, 3}, {0x40, 0}, {0x80, 1}, {0x10, 2}};
}  // namespace

// a0 the set, a1 the record, a2 mirrored flag (low byte), a3 not read, t0 address of a word with
// the vertex stride.
GUEST_FUNCTION(mesh_record_draw_clipped, 0x0894A2F8) {
    const u32 ms = ctx.a0(), rec = ctx.a1(), stride_at = ctx.t0();
    const bool mirrored = (ctx.a2() & 0xFFu) != 0;
    GuestFrame frame(ctx, 56);
    const u32 box = frame.at(0), count_at = frame.at(48);
    box_copy(box, rec + mrec::BOX, mirrored);
    const u32 cell = get(rec, mrec::cell);
    const u32 words = mirrored ? get(ms, mset::cull_words_mirrored) : get(ms, mset::cull_words);
    const u32 reach = gcall<entry::box_clip_mask_subset>(ctx, box, ms + mset::CLIP_PLANES, rd32(words + 4 * cell));
    if ((reach & CULL_CLIP_BITS) == 0) return gcall<entry::mesh_record_draw_whole>(ctx, ms, rec), void();

    const u32 strips = get(rec, mrec::strip_count);
    const u32 starts = get(rec, mrec::strip_starts);
    const u32 type = get(rec, mrec::vertex_type);
    const u32 total = get(rec, mrec::vertex_count);
    const u32 pass_stride = mset_stride(ms, mset_record_index(ms, rec));
    const u32 base = entry::clip_strip_pool + svert::POOL_HALF_BYTES * (entry::list_index.get() & 1u);
    const u32 buffers[2] = {entry::clip_work_buffers, entry::clip_work_buffers + cvert::size * cvert::CAPACITY};
    u32 pending = 0;
    for (u32 k = 0; k < strips; ++k) {
        box_copy(box, get(rec, mrec::strip_boxes) + STRIP_BOX_SIZE * k, mirrored);
        if (gcall<entry::box_reaches_plane>(ctx, box, entry::world_camera_plane) == 0) continue;
        if (gcall<entry::box_outside_planes>(ctx, box, ms + mset::REJECT_PLANES) != 0) continue;
        const u32 m = gcall<entry::box_clip_mask_subset>(ctx, box, ms + mset::CLIP_PLANES, reach);
        if ((m & CULL_CLIP_BITS) == 0) {
            gcall<entry::mesh_record_draw_strip>(ctx, ms, rec, k);
            continue;
        }
        const u32 start = rd32(starts + 4 * k);
        const u32 n = (k + 1 < strips ? rd32(starts + 4 * (k + 1)) : total) - start;
        if (n > cvert::CAPACITY) continue;

        const u32 first = get(ms, mset::vertices) + pass_stride * ((u32)get(rec, mrec::first_vertex) + start);
        const u32 step = rd32(stride_at);
        for (u32 j = 0; j < n; ++j) decode_vertex(ctx, buffers[0] + cvert::size * j, first + j * step, type, mirrored);

        u32 c = 0;
        wr32(count_at, n);
        for (const auto& cut : CUT_ORDER) {
            if ((m & cut[0]) == 0 || rd32(count_at) == 0) continue;
            const u32 plane = ms + mset::STRIP_PLANES + mset::PLANE_SIZE * cut[1];
            if (gcall<entry::strip_clip_plane>(ctx, ms, buffers[c], buffers[1 - c], count_at, plane) != 0) c = 1 - c;
        }
        const u32 count = rd32(count_at);
        if (count == 0) continue;
        const u32 used = entry::clip_strip_count.get();
        if ((u64)count + used + pending + 3 > svert::POOL_HALF) continue;

        u32 out = (base + svert::size * (used + pending)) | UNCACHED;
        const u32 src = buffers[c];
        const auto put = [&](u32 i) {
            emit_vertex(out, src + cvert::size * i);
            out += svert::size;
        };
        if (pending > 0) {
            put(0);
            ++pending;
            if ((pending & 1u) != 0) {
                put(0);
                ++pending;
            }
        }
        for (u32 i = 0; i < count; ++i) put(i);
        if (k + 1 < strips) {
            put(count - 1);
            ++pending;
        }
        pending += count;
    }
    if (pending == 0) return;
    entry::world_depth_bias.set(entry::world_depth_bias.get() + CLIPPED_BIAS);
    world_depth_offset_send(ctx, entry::world_depth_bias.get());
    const u32 used = entry::clip_strip_count.get();
    gcall<entry::mesh_draw_array>(ctx, ms, PRIM_STRIP, svert::TYPE, pending, 0u, base + svert::size * used);
    entry::world_depth_bias.set(entry::world_depth_bias.get() - CLIPPED_BIAS);
    world_depth_offset_send(ctx, entry::world_depth_bias.get());
    entry::clip_strip_count.set(used + pending);
}
