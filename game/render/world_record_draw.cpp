// Drawing one record of the world mesh set: rejection by visibility, material, hooks and planes;
// texture, cell lights, texture offset and slope and the material's draw state; then the record
// whole, or through the clipping draw when its cell crosses a clip plane, and a second layer.
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/mesh_tables.h"
#include "game/render/world_draw.h"

namespace {
// Material flag bits. Several may be set at once; the state choice in mesh_record_draw tests them
// in a fixed order, and the first match wins.
constexpr u32 FLAG_SECOND_LAYER = 0x1, FLAG_ALPHA_DEPTH = 0x2, FLAG_SCROLL = 0x400, FLAG_ADDITIVE = 0x1000,
              FLAG_DECAL = 0x20000, FLAG_HIDDEN = 0x80000;
// Taken off the shared depth bias before a decal record is drawn and added back after it, so the
// two uses must stay paired.
constexpr i32 DECAL_BIAS = 10;
constexpr u32 TEXTURE_SECOND_SLOPE = 0x40;

// Statistics words of the render-state block.
constexpr u32 STAT_STRIPS = 60, STAT_JOINS = 64, STAT_SECOND = 68, STAT_ALL = 104, STAT_RECORDS = 108;
void stat_add(u32 off, u32 n) {
    const u32 at = entry::render_state_block + off;
    wr32(at, rd32(at) + n);
}

// One word per cell, written by mesh_set_cull_cells before the records are drawn. Any of the low
// four bits rejects the cell; bits 4 to 7 mark the clip planes it crosses.
u32 cull_word(u32 ms, u32 cell) { return rd32(get(ms, mset::cull_words) + 4 * cell); }

void draw_mode_to(CpuContext& ctx, i32 mode) {
    if (get(entry::render_state_block, rsb::draw_mode) != mode)
        gcall<entry::gfx_set_draw_mode>(ctx, entry::render_state_block, (u32)mode);
}
void alpha_test_to(CpuContext& ctx, bool on) {
    const u32 block = entry::render_state_block;
    // Both the on/off state and the tag must match before the call is skipped; a different tag
    // forces a resend even when the test is already in the wanted state.
    if (get(block, rsb::alpha_test) == (on ? 1 : 0) && get(block, rsb::alpha_tag) == rsb::ALPHA_TAG_DEFAULT) return;
    set(block, rsb::alpha_tag, rsb::ALPHA_TAG_DEFAULT);
    gcall<entry::gfx_set_alpha_test>(ctx, block, on ? 1u : 0u);
}
void depth_write_to(CpuContext& ctx, bool on) {
    const u32 block = entry::render_state_block;
    if (get(block, rsb::depth_write) == (on ? 1 : 0)) return;
    gcall<entry::gfx_set_depth_write>(ctx, block, on ? 1u : 0u);
}

// Up to four lights from the cell's slots; stops at the first empty slot. Returns how many.
u32 load_cell_lights(CpuContext& ctx, u32 ms, u32 cell) {
    const u32 slots = get(ms, mset::cell_lights);
    u32 n = 0;
    if (slots == 0) return 0;
    for (; n < mset::LIGHT_SLOTS; ++n) {
        // Slots are grouped by cell, then by light: light 2 of a cell starts 40 bytes into that
        // cell's group.
        const u32 slot = slots + mset::CELL_LIGHT_SIZE * cell + mset::LIGHT_SLOT_SIZE * n;
        const u32 colour = get(slot, lslot::colour);
        // The gathering step adds 0xFF000000 to a used slot's colour, so even a black light is not
        // zero and does not end the list early.
        if (colour == 0) break;
        const float inv = get(slot, lslot::inv_range);
        gcall<entry::gelib_light_color>(ctx, n, 2u, colour);
        gcall<entry::gelib_light>(ctx, n, 1u, 2u, slot + lslot::POSITION);
        // Constant and linear terms are zero, leaving falloff with the square of distance. An
        // inverse range of 0.1 gives a quadratic term of 0.01 times the global factor.
        gcall<entry::gelib_light_att>(ctx, n, 0.0f, 0.0f, inv * inv * entry::world_light_atten.get());
    }
    return n;
}

void tex_offset_to(CpuContext& ctx, float u, float v) {
    const u32 cache = entry::tex_offset_cache;
    if (get(cache, uvpair::u) == u && get(cache, uvpair::v) == v) return;  // +0 and -0 compare equal
    set(cache, uvpair::u, u);
    set(cache, uvpair::v, v);
    gcall<entry::gelib_tex_offset>(ctx, u, v);
}

void tex_slope_to(CpuContext& ctx, float slope) {
    if (entry::tex_slope_cache.get() == slope) return;
    entry::tex_slope_cache.set(slope);
    gcall<entry::gelib_tex_slope>(ctx, slope);
}

void call_hook(CpuContext& ctx, u32 arg) {
    const u32 hook = entry::draw_hook.get();
    if (hook != 0) gcall_addr(ctx, hook, arg);
}

// Whole, or clipped when the cell crosses a clip plane. The clipping draw reads its stride
// through a word address, so the stride of the record's pass is placed in a word first.
void draw_body(CpuContext& ctx, u32 ms, u32 rec, u32 pass) {
    // Reject bits were dealt with before this point, so only the clip bits decide here.
    if ((cull_word(ms, get(rec, mrec::cell)) & CULL_CLIP_BITS) == 0) {
        gcall<entry::mesh_record_draw_whole>(ctx, ms, rec);
        return;
    }
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), mset_stride(ms, mset_record_index(ms, rec)));
    gcall<entry::mesh_record_draw_clipped>(ctx, ms, rec, pass == 2 ? 1u : 0u, pass == 1 ? 1u : 0u, frame.at(0));
}
}  // namespace

// a0 the set, a1 record index, a2 pass (0 or 1).
GUEST_FUNCTION(mesh_record_draw, 0x08948A28) {
    // Every early return comes before the texture bind, so a rejected record adds to no statistic
    // and leaves the depth bias alone.
    const u32 ms = ctx.a0(), index = ctx.a1(), pass = ctx.a2();
    const u32 rec = get(ms, mset::records) + mrec::size * index;
    const u32 cell = get(rec, mrec::cell);
    // The cell must share a bit with the selected view. Without a visibility table nothing is
    // drawn.
    if (!world_visibility_table_present() || (world_cell_visibility(cell) & entry::view_select_bit.get()) == 0) return;

    const u32 material = get(rec, mrec::material);
    u32 mrecord = 0;
    const u32 flags = material_value(ctx, material, &mrecord);
    if ((flags & FLAG_HIDDEN) != 0) return;
    const u32 hook_arg = mrecord != 0 ? get(mrecord, matrec::hook_arg) : 0u;
    // Cells outside the zone set carry code 4, which lies within these bits, so their records stop
    // here.
    if ((cull_word(ms, cell) & CULL_REJECT_BITS) != 0) return;
    const u32 count = get(rec, mrec::vertex_count);
    // Fewer than three vertices make no triangle, and the unsigned count - 2 further down would
    // wrap.
    if (count < 3) return;

    const u32 filter = entry::world_record_filter.get();
    if (filter != 0 && gcall_addr(ctx, filter, ms, rec) == 1) return;
    // The plane passes through the camera and faces along its view direction; mesh_set_draw writes
    // it before the record loops.
    if (gcall<entry::box_reaches_plane>(ctx, rec + mrec::BOX, entry::world_camera_plane) == 0) return;
    // A cell that is partly in view can still hold records that are not. Cells exempted from
    // culling by their zone flag have a zero cull word, so their records are tested here too.
    if (gcall<entry::box_cull_test>(ctx, rec + mrec::BOX, ms + mset::REJECT_PLANES) != 0) return;

    // The material record's first word is the texture for pass 0 and its second word the one for
    // pass 1; -1 stands for no material record.
    const i32 texture = mrecord != 0 ? (i32)rd32(mrecord + (pass == 1 ? 4u : 0u)) : -1;
    gcall<entry::gfx_bind_texture>(ctx, (u32)texture);
    gcall<entry::gfx_set_light_count>(ctx, load_cell_lights(ctx, ms, cell));

    {
        GuestFrame frame(ctx, uvpair::size);
        const u32 pair = frame.at(0);
        // An animated offset wins over scrolling. The plain case still sends zero, or the offset
        // of the record drawn before would carry over.
        if (gcall<entry::idrec_anim_query>(ctx, material, 0u, pair) != 0)
            tex_offset_to(ctx, get(pair, uvpair::u), get(pair, uvpair::v));
        else if ((flags & FLAG_SCROLL) != 0)
            tex_offset_to(ctx, get(ms, mset::scroll_phase), 0.0f);
        else
            tex_offset_to(ctx, 0.0f, 0.0f);
    }
    const bool second_slope = texture != -1 && (texture_flags_of(texture) & TEXTURE_SECOND_SLOPE) != 0;
    tex_slope_to(ctx, second_slope ? entry::world_slope_second.get() : entry::world_slope_first.get());

    // Order matters: flags 0x20002 take the decal branch, not the alpha one.
    if ((flags & FLAG_DECAL) != 0) {
        draw_mode_to(ctx, 1);
        alpha_test_to(ctx, true);
        depth_write_to(ctx, false);
        // The set draw starts the bias at 0, so a decal is drawn at -10 and the bias returns to 0
        // afterwards.
        entry::world_depth_bias.set(entry::world_depth_bias.get() - DECAL_BIAS);
        world_depth_offset_send(ctx, entry::world_depth_bias.get());
    } else if ((flags & FLAG_ALPHA_DEPTH) != 0) {
        draw_mode_to(ctx, 0);
        alpha_test_to(ctx, true);
        depth_write_to(ctx, true);
    } else if ((flags & FLAG_ADDITIVE) != 0) {
        draw_mode_to(ctx, 5);
        alpha_test_to(ctx, true);
        depth_write_to(ctx, false);
    } else if ((flags & FLAG_SECOND_LAYER) != 0 || pass == 0) {
        // A second-layer record takes this opaque state in pass 1 as well, since its blending
        // happens in the extra draw below.
        draw_mode_to(ctx, 0);
        alpha_test_to(ctx, false);
        depth_write_to(ctx, true);
    } else {
        draw_mode_to(ctx, 1);
        alpha_test_to(ctx, true);
        depth_write_to(ctx, false);
    }

    const u32 predraw = entry::world_record_predraw.get();
    if (predraw != 0) gcall_addr(ctx, predraw, ms, rec);
    gcall<entry::gfx_set_render_mode>(ctx, 2u);
    if (entry::ambient_cache.get() != 0xFFFFFFFFu) {
        entry::ambient_cache.set(0xFFFFFFFFu);
        gcall<entry::gelib_ambient>(ctx, 0xFFFFFFFFu);
    }
    call_hook(ctx, hook_arg);
    draw_body(ctx, ms, rec, pass);

    const u32 tris = count - 2;
    if ((flags & FLAG_SECOND_LAYER) != 0) {
        // The same vertices are drawn again in mode 5 without lights. Render mode 2 is put back
        // afterwards, but the light count and draw mode are left for the next record to set.
        draw_mode_to(ctx, 5);
        gcall<entry::gfx_set_light_count>(ctx, 0u);
        gcall<entry::gfx_set_render_mode>(ctx, 1u);
        call_hook(ctx, hook_arg);
        draw_body(ctx, ms, rec, pass);
        gcall<entry::gfx_set_render_mode>(ctx, 2u);
        stat_add(STAT_SECOND, tris);
        stat_add(STAT_ALL, tris);
        stat_add(STAT_RECORDS, 1);
    }
    // Each join between neighbouring strips counts as four triangles. With 30 vertices in 3 strips
    // there are 28 triangles: 8 are joins and 20 belong to the strips.
    const u32 joins = 4 * get(rec, mrec::strip_count) - 4;
    stat_add(STAT_STRIPS, tris - joins);
    stat_add(STAT_JOINS, joins);
    stat_add(STAT_ALL, tris);
    stat_add(STAT_RECORDS, 1);
    if ((flags & FLAG_DECAL) != 0) {
        entry::world_depth_bias.set(entry::world_depth_bias.get() + DECAL_BIAS);
        world_depth_offset_send(ctx, entry::world_depth_bias.get());
    }
}

// a0 the set, a1 the record: one draw of all its vertices.
GUEST_FUNCTION(mesh_record_draw_whole, 0x08949ACC) {
    const u32 ms = ctx.a0(), rec = ctx.a1();
    const u32 stride = mset_stride(ms, mset_record_index(ms, rec));
    // Vertices and indices are both advanced by the record's first vertex: first 100 with a
    // 28-byte stride moves the vertices by 2800 bytes and the 16-bit indices by 200.
    const u32 first = (u32)get(rec, mrec::first_vertex);
    const u32 vertices = get(ms, mset::vertices) + first * stride;
    const u32 index_buffer = get(ms, mset::indices);
    const u32 indices = index_buffer != 0 ? index_buffer + 2 * first : 0u;
    gcall<entry::mesh_draw_array>(ctx, ms, get(ms, mset::primitive), (u32)get(rec, mrec::vertex_type),
                                  (u32)get(rec, mrec::vertex_count), indices, vertices);
}

// a0 the set, a1 the record, a2 strip number: one draw of that strip's vertices.
GUEST_FUNCTION(mesh_record_draw_strip, 0x08949BA0) {
    const u32 ms = ctx.a0(), rec = ctx.a1(), k = ctx.a2();
    const u32 stride = mset_stride(ms, mset_record_index(ms, rec));
    const u32 starts = get(rec, mrec::strip_starts);
    const u32 start = rd32(starts + 4 * k);
    // Starts count from the record's first vertex, and the last strip runs to the record's vertex
    // count. Starts 0, 12 and 20 with 30 vertices give lengths 12, 8 and 10.
    const u32 end = k + 1 < get(rec, mrec::strip_count) ? rd32(starts + 4 * (k + 1)) : (u32)get(rec, mrec::vertex_count);
    const u32 vertices = get(ms, mset::vertices) + ((u32)get(rec, mrec::first_vertex) + start) * stride;
    gcall<entry::mesh_draw_array>(ctx, ms, get(ms, mset::primitive), (u32)get(rec, mrec::vertex_type), end - start, 0u,
                                  vertices);
}

// a0 not read, a1 primitive, a2 vertex type, a3 count (low 16 bits), t0 indices or 0, t1 vertices.
GUEST_FUNCTION(mesh_draw_array, 0x08BC9128) {
    // The mask drops the upper half of the count, so 65537 would draw one vertex.
    const u32 prim = ctx.a1(), type = ctx.a2(), count = ctx.a3() & 0xFFFFu, indices = ctx.t0(), vertices = ctx.t1();
    gcall<entry::matlib_draw_array>(ctx, prim, type, count, indices, vertices);
}
