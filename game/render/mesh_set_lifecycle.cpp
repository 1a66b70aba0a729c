// The world mesh set's static life: construction at start, release before the next world,
// destruction at exit; the per-frame counter resets; the thin world entry points; and the small
// array helpers and virtual methods of the same file.
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/mesh_set.h"
#include "game/engine/entries.h"
#include "game/toolkit/toolkit.h"
#include <algorithm>

namespace {
// The mesh file object: its table word, then words its loader fills; one virtual method hands
// out the word at +16.
namespace mfobj {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 16> word_16;
}  // namespace mfobj

constexpr u32 CLIP_VERTICES = 2 * 256, CLIP_VERTEX_SIZE = 48;
constexpr u32 COLOUR_SIZE = 16;

void free_and_clear(CpuContext& ctx, u32 word) {
    const u32 p = rd32(word);
    if (p != 0) gcall<entry::mem_free>(ctx, p);
    wr32(word, 0);
}

void delete_array_and_clear(CpuContext& ctx, u32 word) {
    const u32 p = rd32(word);
    if (p != 0) {
        gcall<entry::cxx_operator_delete_array>(ctx, p);
        wr32(word, 0);
    }
}

// The vertex buffer goes back to whoever gave it: the platform's trim hook when it is installed,
// else the heap.
void release_vertices(CpuContext& ctx, u32 ms) {
    const u32 hook = entry::render_scratch_trim_word.get();
    if (hook != 0)
        gcall_addr(ctx, hook, get(ms, mset::vertices));
    else
        free_and_clear(ctx, mset::vertices.at(ms));
    set(ms, mset::vertices, 0u);
}

void colour_at(u32 at, float r, float g, float b, float a, float scale) {
    const float c[4] = {r, g, b, a};
    for (u32 i = 0; i < 4; ++i) wrf(at + 4 * i, c[i] * scale);
}
}  // namespace

GUEST_FUNCTION(mesh_set_construct, 0x08946B08) {
    const u32 ms = ctx.a0();
    for (u32 off : {36u, 40u, 44u, 48u, 52u, 56u, 60u, 76u, 80u, 96u, 100u}) wr32(ms + off, 0);
}

GUEST_FUNCTION(mesh_set_destroy, 0x08946B38) {
    const u32 ms = ctx.a0();
    gcall<entry::context_id_push>(ctx, CONTEXT_WORLD);
    gcall<entry::array_delete_and_clear_c>(ctx, mset::spare_array.at(ms));
    gcall<entry::mesh_record_array_delete>(ctx, mset::records.at(ms));
    gcall<entry::array_delete_and_clear_c>(ctx, mset::cell_lights.at(ms));
    const u32 hook = entry::render_scratch_trim_word.get();
    if (hook != 0)
        gcall_addr(ctx, hook, get(ms, mset::vertices));
    else
        free_and_clear(ctx, mset::vertices.at(ms));
    free_and_clear(ctx, mset::indices.at(ms));
    free_and_clear(ctx, mset::cull_words.at(ms));
    free_and_clear(ctx, mset::cull_words_mirrored.at(ms));
    gcall<entry::context_id_pop>(ctx);
}

GUEST_FUNCTION(mesh_set_release, 0x08946BC0) {
    const u32 ms = ctx.a0();
    gcall<entry::context_id_push>(ctx, CONTEXT_WORLD);
    if (get(ms, mset::spare_array) != 0) gcall<entry::array_delete_and_clear_c>(ctx, mset::spare_array.at(ms));
    if (get(ms, mset::records) != 0) gcall<entry::mesh_record_array_delete>(ctx, mset::records.at(ms));
    if (get(ms, mset::cell_lights) != 0) gcall<entry::array_delete_and_clear_c>(ctx, mset::cell_lights.at(ms));
    if (get(ms, mset::vertices) != 0) release_vertices(ctx, ms);
    free_and_clear(ctx, mset::indices.at(ms));
    free_and_clear(ctx, mset::cull_words.at(ms));
    free_and_clear(ctx, mset::cull_words_mirrored.at(ms));
    gcall<entry::context_id_pop>(ctx);
    set(ms, mset::scroll_phase, 0.0f);
    set(ms, mset::cell_count, 0u);
    set(ms, mset::pass0_count, 0u);
    set(ms, mset::pass1_count, 0u);
}

GUEST_STATIC_INIT(mesh_set_static_init, 0x0894B394, 0x0894B520, 0x0894B540) {
    if (construct) {
        const float g = entry::mesh_colour_scale.get();
        colour_at(entry::mesh_colours, 80.0f, 108.0f, 179.0f, 255.0f, g);
        colour_at(entry::mesh_colours + COLOUR_SIZE, 179.0f, 47.0f, 47.0f, 255.0f, g);
        colour_at(entry::mesh_colours + 2 * COLOUR_SIZE, 255.0f, 255.0f, 255.0f, 255.0f, g);
        for (u32 i = 0; i < CLIP_VERTICES; ++i)
            gcall<entry::clip_vertex_construct>(ctx, entry::clip_work_buffers + CLIP_VERTEX_SIZE * i);
        gcall<entry::mesh_set_construct>(ctx, entry::world_mesh_set);
    } else {
        gcall<entry::mesh_set_destroy>(ctx, entry::world_mesh_set);
    }
}

GUEST_FUNCTION(world_mesh_draw, 0x0894B374) { gcall<entry::mesh_set_draw>(ctx, entry::world_mesh_set); }
GUEST_FUNCTION(world_mesh_release, 0x0894B354) { gcall<entry::mesh_set_release>(ctx, entry::world_mesh_set); }
GUEST_FUNCTION(world_mesh_unload, 0x0894B330) { gcall<entry::world_mesh_release>(ctx); }
GUEST_FUNCTION(world_mesh_noop, 0x0894B328) {}

GUEST_FUNCTION(sprite_pool_counts_reset, 0x0894617C) {
    entry::sprite_pool_count.set(0);
    entry::quad_pool_count.set(0);
    entry::gradient_pool_count.set(0);
}

GUEST_FUNCTION(clip_strip_count_reset, 0x0894828C) {
    entry::clip_strip_peak.set(std::max(entry::clip_strip_peak.get(), entry::clip_strip_count.get()));
    entry::clip_strip_count.set(0);
}

// a0 address of an array pointer: delete[] it when set and clear it; v0 = 1.
GUEST_COPIES(array_delete_and_clear_c, 0x08BC9158, 0x08BC921C, 0x08BC92A8) {
    delete_array_and_clear(ctx, ctx.a0());
    ctx.v0() = 1;
}

// a0 address of a counted MeshRecord array pointer: each record's strip arrays are freed from the
// last record to the first, then the block (which starts at the count word); v0 = 1.
GUEST_FUNCTION(mesh_record_array_delete, 0x08BC9198) {
    const u32 word = ctx.a0();
    ctx.v0() = 1;
    const u32 first = rd32(word);
    if (first == 0) return;
    // The count word is the loader's own, but bound it by guest memory all the same.
    const u32 n = std::min<u32>(rd32(first - 4), guest_clip_len(first, 0xFFFFFFFFull) / mrec::size);
    for (u32 i = n; i-- > 0;) {
        const u32 rec = first + mrec::size * i;
        gcall<entry::context_id_push>(ctx, CONTEXT_WORLD);
        free_and_clear(ctx, mrec::strip_starts.at(rec));
        delete_array_and_clear(ctx, mrec::strip_boxes.at(rec));
        gcall<entry::context_id_pop>(ctx);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, first - 4);
    wr32(word, 0);
    ctx.v0() = 1;
}

GUEST_FUNCTION(clip_vertex_construct, 0x08BC92E8) {}

// Small virtual methods of the same file.
GUEST_FUNCTION(mesh_file_object_word16, 0x08BC9564) { ctx.v0() = get(ctx.a0(), mfobj::word_16); }
GUEST_FUNCTION(mesh_file_object_constant, 0x08BC956C) { ctx.setf(0, entry::mesh_file_object_value.get()); }
GUEST_COPIES(mesh_file_object_noop, 0x08BC961C, 0x08BC9624, 0x08BC962C) {}
GUEST_COPIES(mesh_file_object_dtor, 0x08BC9634, 0x08BC966C) { set(ctx.a0(), mfobj::vtable, entry::mesh_file_object_vtable); }
GUEST_COPIES(mesh_file_object_delete, 0x08BC9644, 0x08BC967C) {
    const u32 self = ctx.a0();
    set(self, mfobj::vtable, entry::mesh_file_object_vtable);
    gcall<entry::cxx_operator_delete>(ctx, self);
}
