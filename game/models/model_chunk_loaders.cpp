// "RSCF" model chunks: the kind switch and the loaders of the three mesh families, the two sound
// kinds, and the array allocators the model loaders share. Every count that sizes an allocation or
// drives a loop is first checked against the bytes the kind data can still hold.
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/models/kind_data.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/mesh_tables.h"
#include "game/resources/entries.h"
#include "game/resources/resources.h"
#include "game/sound/device/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"
#include <algorithm>

namespace {

// Dispatches a chunk by its kind to a loader, which reads the data through a KindData. The three
// mesh loaders share one path: register a mesh under its key, clear its arrays and counts, check
// the total size, allocate, read, then check the contents. Counts are stored only after the
// contents pass, so a refused mesh stays registered but with null arrays and zero counts. The
// sound loaders build no arrays and hand their values to registration routines. Mesh loaders push
// a context id first and pop it at their single exit.
constexpr u32 KINDS = 8;
constexpr u32 CONTEXT_COMPONENT = 12, CONTEXT_RIGID = 13, CONTEXT_SKINNED = 15;
constexpr u32 SKINNED_VERTEX = 20, COMPONENT_VERTEX = 32, INDEX = 2;
constexpr u32 SOUND_RECORD = 12;
constexpr u32 PALETTE_BONES = 32;
// Passed as the id when a sound bank's flag bit 0 is set; the record's real id then travels in the
// last argument.
constexpr u32 SOUND_ANY_ID = 0x7FFFFFFF;

// Only logs. Moving past the unread data, or freeing what was already read, is left to the caller.
void refuse(const char* what, const char* why) { log_printf("%s: %s, rest of the data skipped", what, why); }

// Takes the address of the word that holds the array, not the array itself. The word is cleared
// afterwards, so a second call does nothing but store 0 again.
void free_array(CpuContext& ctx, u32 word_addr) {
    const u32 p = rd32(word_addr);
    if (p != 0) gcall<entry::cxx_operator_delete_array>(ctx, p);
    wr32(word_addr, 0);
}

// Serves skinned and rigid batches alike, which relies on both being 16 bytes long with the
// material in the first word. It replaces an index by the word found for it, so it must run once
// per array.
void map_materials(CpuContext& ctx, u32 batches, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const u32 b = batches + 16 * i;
        wr32(b, gcall<entry::idrec_word_at>(ctx, rd32(b)));
    }
}

// Indices [first, first + n) of a 16-bit index array all below `limit`.
bool indices_below(u32 indices, u32 first, u32 n, u32 limit) {
    // Reads without a bound of its own, so callers must first make sure first + n lies within the
    // array. With n = 0 the answer is true.
    for (u32 i = 0; i < n; ++i)
        if (rd16(indices + 2 * (first + i)) >= limit) return false;
    return true;
}

// The low 16 bits of the strip word are the batch's vertex count. First vertex 100 with a count of
// 20 needs at least 120 vertices; the sum is 64-bit so it cannot wrap. All four palette bytes must
// be below 32, even for a batch with no vertices.
bool skinned_batches_ok(u32 batches, u32 batch_count, u32 vertex_count) {
    for (u32 i = 0; i < batch_count; ++i) {
        const u32 b = batches + skbatch::size * i;
        const u64 end = (u64)get(b, skbatch::first_vertex) + (get(b, skbatch::strip) & 0xFFFFu);
        if (end > vertex_count) return false;
        for (u32 k = 0; k < 4; ++k)
            if (rd8(b + skbatch::PALETTE + k) >= PALETTE_BONES) return false;
    }
    return true;
}

bool rigid_batches_ok(u32 batches, u32 batch_count, u32 indices, u32 vertex_count, u32 index_count) {
    for (u32 i = 0; i < batch_count; ++i) {
        const u32 b = batches + rgbatch::size * i;
        const u32 first = get(b, rgbatch::first_index), tris = get(b, rgbatch::triangles);
        const u32 base = get(b, rgbatch::first_vertex);
        // A batch without triangles (a bone that carries no geometry) draws nothing, so where
        // its first index and vertex point does not matter.
        if (tris == 0) continue;
        // A strip of n triangles takes n + 2 indices: first 10 with 4 triangles uses 10 to 15 and
        // needs an index_count of 16. The base test must come before the next line, where
        // vertex_count - base would otherwise wrap.
        if ((u64)first + tris + 2 > index_count || base >= vertex_count) return false;
        // Index values count from the batch's first vertex. With 150 vertices and a base of 100
        // they must stay below 50.
        if (!indices_below(indices, first, tris + 2, vertex_count - base)) return false;
    }
    return true;
}

// What the chunk's version and flags say about a rigid vertex; the stride sizes both the
// allocation and the read.
struct RigidLayout {
    u8 coloured;
    u16 scale;
    u32 stride;
};

// From version 3 on, the high half of the flags is the scale, and a non-zero one with the top bit
// clear selects the compact vertex: 0x00040001 gives scale 4, coloured, stride 16. Version 2 is
// compact with a fixed scale of 2 when bit 1 is set. Older versions have no compact form.
RigidLayout rigid_layout(i32 v, u32 f) {
    const u8 coloured = (f & 1u) != 0 && v > 0 ? 1 : 0;
    bool compact = false;
    u16 scale = 0;
    if (v >= 3) {
        scale = (u16)(f >> 16);
        compact = (i32)f >= 0x10000;
    } else if ((f & 2u) != 0) {
        compact = v == 2;
        scale = compact ? 2 : 0;
    }
    // Compact takes precedence over coloured, so a vertex that is both has stride 16, not 24.
    return {coloured, scale, compact ? 16u : coloured ? 24u : 32u};
}
}  // namespace

// ---- Kind switch ----------------------------------------------------------------------------------
// a0 chunk header, a1 file handle (a2, the resource name, is not used): v0 = the kind's result.
GUEST_REGION(model_resource_load, 0x0893392C, 0x08933964, 0x0893397C, 0x0893398C, 0x0893399C, 0x089339AC, 0x089339C4, 0x089339D4, 0x089339E4) {
    using L = model_resource_load_label;
    // Every kind handler starts with a0 = the header and a1 = the file handle, the routine's own
    // arguments, whether the kind table sends it there or a caller enters at its label.
    const u32 header = ctx.a0(), handle = ctx.a1();
    // Control may enter at a handler's own label; only the routine's start goes through the kind
    // table.
    L label = GUEST_LABEL(model_resource_load);
    if (label == L::at_0893392C) {
        const u32 kind = get(header, mch::kind);
        // This bound protects the table lookup below. An unknown kind has its data skipped and
        // still answers 1, so the file stays in step.
        if (kind >= KINDS) {
            gcall<entry::file_skip>(ctx, handle, get(header, mch::data_size));
            return void(ctx.v0() = 1);
        }
        label = GUEST_LABEL_AT(model_resource_load, entry::model_kind_table, kind);
    }
    switch (label) {
    case model_resource_load_label::at_0893392C:
        // Reached only if a table entry leads back to the start label, which has no handler of its
        // own.
        runtime_fatal("model_resource_load: kind table points at the routine's own start");  // guard: link
        break;
    case model_resource_load_label::at_08933964:
        gcall<entry::mesh_set_load>(ctx, header, handle);
        ctx.v0() = 1;
        break;
    case model_resource_load_label::at_0893397C:
        gcall<entry::skinned_mesh_chunk_load>(ctx, header, handle);
        ctx.v0() = 1;
        break;
    case model_resource_load_label::at_0893398C:
        gcall<entry::component_mesh_chunk_load>(ctx, header, handle);
        ctx.v0() = 1;
        break;
    case model_resource_load_label::at_0893399C:
        ctx.v0() = gcall<entry::sound_bank_chunk_load>(ctx, header, handle);
        break;
    // This kind is recognised but its data is passed over, just as for an unknown kind.
    case model_resource_load_label::at_089339AC:
        gcall<entry::file_skip>(ctx, handle, get(header, mch::data_size));
        ctx.v0() = 1;
        break;
    case model_resource_load_label::at_089339C4:
        gcall<entry::rigid_mesh_chunk_load>(ctx, header, handle);
        ctx.v0() = 1;
        break;
    case model_resource_load_label::at_089339D4:
        ctx.v0() = gcall<entry::sound_stream_chunk_load>(ctx, header, handle);
        break;
    case model_resource_load_label::at_089339E4:
        gcall<entry::scene_load>(ctx, header, handle);
        ctx.v0() = 1;
        break;
    }
}

// ---- Skinned meshes -------------------------------------------------------------------------------
GUEST_FUNCTION(skinned_mesh_chunk_load, 0x089349A8) {
    const u32 header = ctx.a0();
    KindData in(ctx, header, ctx.a1());
    // The colour bit counts only from version 2 on; in older chunks it is ignored.
    const u8 coloured = (get(header, mch::flags) & 2u) != 0 && get(header, mch::version) >= 2 ? 1 : 0;
    gcall<entry::context_id_push>(ctx, CONTEXT_SKINNED);
    const u32 name = gcall<entry::file_read_string_padded>(ctx, in.handle(), 0u, 0u);
    u32 mesh = 0;
    if (name != 0) {
        const u32 table = entry::skinned_mesh_table.get();
        const u32 key = gcall<entry::hash_path>(ctx, name);
        mesh = gcall<entry::skinned_mesh_register>(ctx, table, key);
    }
    // Zero when no name could be read or the registration gave no mesh. Nothing has been allocated
    // yet, so skipping the data is enough.
    if (mesh == 0) {
        in.skip_rest();
    } else {
        const u32 vertex_count = in.word(), batch_count = in.word();
        set(mesh, skmesh::stride, SKINNED_VERTEX);
        set(mesh, skmesh::coloured, coloured);
        set(mesh, skmesh::batch_count, 0u);
        set(mesh, skmesh::batches, 0u);
        set(mesh, skmesh::vertices, 0u);
        // The products are formed in 64 bits, so huge counts cannot wrap into a small size that
        // seems to fit.
        if (!in.fits((u64)batch_count * skbatch::size + (u64)vertex_count * SKINNED_VERTEX)) {
            refuse("skinned mesh", "counts larger than the chunk");
            in.skip_rest();
        } else {
            typed_array_alloc(ctx, skmesh::batches.at(mesh), batch_count, skbatch::size);
            typed_array_alloc(ctx, skmesh::vertices.at(mesh), vertex_count, SKINNED_VERTEX);
            const u32 batches = get(mesh, skmesh::batches);
            in.into(batches, batch_count * skbatch::size);
            in.into(get(mesh, skmesh::vertices), vertex_count * SKINNED_VERTEX);
            // The batch count is still 0 here and is stored only if this passes, so the mesh does
            // not present unchecked batches.
            if (skinned_batches_ok(batches, batch_count, vertex_count)) {
                set(mesh, skmesh::batch_count, batch_count);
                map_materials(ctx, batches, batch_count);
            } else {
                refuse("skinned mesh", "a batch outside its vertices");
                free_array(ctx, skmesh::batches.at(mesh));
                free_array(ctx, skmesh::vertices.at(mesh));
            }
        }
    }
    gcall<entry::context_id_pop>(ctx);
}

// ---- Rigid meshes ---------------------------------------------------------------------------------
GUEST_FUNCTION(rigid_mesh_chunk_load, 0x089352BC) {
    const u32 header = ctx.a0();
    KindData in(ctx, header, ctx.a1());
    gcall<entry::context_id_push>(ctx, CONTEXT_RIGID);
    const u32 key = in.word(), batch_count = in.word(), vertex_count = in.word(), index_count = in.word();
    const u32 mesh = gcall<entry::rigid_mesh_register>(ctx, entry::rigid_mesh_table.get(), key);
    const RigidLayout lay = rigid_layout(get(header, mch::version), get(header, mch::flags));
    // Also the exact amount to skip when no mesh is registered. With 16-byte batches, 2 batches,
    // 100 vertices of stride 24 and 300 indices make 32 + 2400 + 600 = 3032 bytes.
    const u64 bytes = (u64)batch_count * rgbatch::size + (u64)lay.stride * vertex_count + (u64)index_count * INDEX;
    if (mesh == 0) {
        in.skip(bytes);
    } else {
        set(mesh, rgmesh::coloured, lay.coloured);
        set(mesh, rgmesh::position_scale, lay.scale);
        // Comes after the colour and scale are stored, so those two fields have to lie beyond the
        // first 24 bytes.
        guest_fill(mesh, 0, 24);  // the three arrays and their three counts
        if (!in.fits(bytes)) {
            refuse("rigid mesh", "counts larger than the chunk");
            in.skip_rest();
        } else {
            typed_array_alloc(ctx, rgmesh::batches.at(mesh), batch_count, rgbatch::size);
            typed_array_alloc(ctx, rgmesh::vertices.at(mesh), vertex_count, lay.stride);
            typed_array_alloc(ctx, rgmesh::indices.at(mesh), index_count, INDEX);
            const u32 batches = get(mesh, rgmesh::batches), indices = get(mesh, rgmesh::indices);
            in.into(batches, batch_count * rgbatch::size);
            in.into(get(mesh, rgmesh::vertices), lay.stride * vertex_count);
            in.into(indices, index_count * INDEX);
            // Needs the indices in memory as well as the batches, since it follows every drawn
            // batch into the index array.
            if (rigid_batches_ok(batches, batch_count, indices, vertex_count, index_count)) {
                set(mesh, rgmesh::batch_count, batch_count);
                set(mesh, rgmesh::vertex_count, vertex_count);
                set(mesh, rgmesh::index_count, index_count);
                map_materials(ctx, batches, batch_count);
            } else {
                refuse("rigid mesh", "a batch outside its indices or vertices");
                free_array(ctx, rgmesh::batches.at(mesh));
                free_array(ctx, rgmesh::vertices.at(mesh));
                free_array(ctx, rgmesh::indices.at(mesh));
            }
        }
    }
    gcall<entry::context_id_pop>(ctx);
}

// ---- Component meshes -----------------------------------------------------------------------------
GUEST_FUNCTION(component_mesh_chunk_load, 0x08935100) {
    KindData in(ctx, ctx.a0(), ctx.a1());
    gcall<entry::context_id_push>(ctx, CONTEXT_COMPONENT);
    const u32 key = in.word(), triangles = in.word(), vertex_count = in.word(), index_count = in.word();
    const u32 id_index = in.word();
    const u32 mesh = gcall<entry::component_mesh_register>(ctx, entry::component_mesh_table.get(), key);
    // The last 8 bytes are the two 4-byte values that follow the indices and go to mesh + 24 and
    // mesh + 28. 100 vertices and 300 indices make 3200 + 600 + 8 = 3808.
    const u64 bytes = (u64)vertex_count * COMPONENT_VERTEX + (u64)index_count * INDEX + 8;
    if (mesh == 0) {
        in.skip(bytes);
    } else {
        set(mesh, cpmesh::triangles, triangles);
        set(mesh, cpmesh::material, gcall<entry::idrec_word_at>(ctx, id_index));
        guest_fill(mesh + 8, 0, 16);  // the two counts and the two arrays
        if (!in.fits(bytes)) {
            refuse("component mesh", "counts larger than the chunk");
            in.skip_rest();
        } else {
            typed_array_alloc(ctx, cpmesh::vertices.at(mesh), vertex_count, COMPONENT_VERTEX);
            typed_array_alloc(ctx, cpmesh::indices.at(mesh), index_count, INDEX);
            const u32 indices = get(mesh, cpmesh::indices);
            in.into(get(mesh, cpmesh::vertices), vertex_count * COMPONENT_VERTEX);
            in.into(indices, index_count * INDEX);
            in.into(mesh + 24, 4);
            in.into(mesh + 28, 4);
            // One strip covers the whole mesh, so 298 triangles need 300 indices. Even 0 triangles
            // need 2, so a mesh without indices is refused. All indices are checked, including
            // those past the strip's end.
            if ((u64)triangles + 2 <= index_count && indices_below(indices, 0, index_count, vertex_count)) {
                set(mesh, cpmesh::vertex_count, vertex_count);
                set(mesh, cpmesh::index_count, index_count);
            } else {
                // The triangle count was stored before the checks, unlike the other two counts, so
                // it has to be reset here along with the arrays.
                refuse("component mesh", "triangles or indices outside the mesh");
                set(mesh, cpmesh::triangles, 0u);
                free_array(ctx, cpmesh::vertices.at(mesh));
                free_array(ctx, cpmesh::indices.at(mesh));
            }
        }
    }
    gcall<entry::context_id_pop>(ctx);
}

// ---- Sound kinds ----------------------------------------------------------------------------------
// v0 = 0 always.
GUEST_FUNCTION(sound_bank_chunk_load, 0x0893559C) {
    const u32 header = ctx.a0();
    KindData in(ctx, header, ctx.a1());
    // Set up front for the early return on an empty bank. The guest calls further down may change
    // v0, so it is set again before the later exits.
    ctx.v0() = 0;
    in.word();
    const i32 count = (i32)in.word();
    // The count is signed, so 0xFFFFFFFF reads as -1 and ends here like 0, with no file
    // registered.
    if (count <= 0) return;
    if (!in.fits((u64)(u32)count * SOUND_RECORD)) {
        refuse("sound bank", "more records than the chunk holds");
        in.skip_rest();
        return void(ctx.v0() = 0);
    }
    // The bank's file is registered under the name behind the handle before any of its entries are
    // added.
    gcall<entry::sound_bank_file_register>(ctx, gcall<entry::file_name>(ctx, in.handle()));
    const bool alt_key = (get(header, mch::flags) & 1u) != 0;
    for (i32 i = 0; i < count; ++i) {
        const u32 id = in.word(), v1 = in.word(), v2 = in.word();
        // A record (7, a, b) is added as (7, a, b, 0) normally and as (0x7FFFFFFF, a, b, 7) with
        // the flag set.
        if (alt_key)
            gcall<entry::sound_bank_entry_add>(ctx, SOUND_ANY_ID, v1, v2, id);
        else
            gcall<entry::sound_bank_entry_add>(ctx, id, v1, v2, 0u);
    }
    ctx.v0() = 0;
}

// v0 = the stream registration's result, 0 for a mode other than 0.
GUEST_FUNCTION(sound_stream_chunk_load, 0x08935514) {
    KindData in(ctx, ctx.a0(), ctx.a1());
    const u32 handle = in.handle();
    // The first word is the mode. Anything but 0 returns before the two stream values are read,
    // and nothing is registered.
    if (in.word() != 0) return void(ctx.v0() = 0);
    const u32 v1 = in.word(), v2 = in.word();
    ctx.v0() = gcall<entry::sound_stream_register>(ctx, handle, v1, v2);
}

// ---- Array allocators: a0 destination word, a1 count; v0 = 1 ----------------------------------------
GUEST_FUNCTION(array_alloc_part_vertices, 0x08BC7984) { ctx.v0() = (typed_array_alloc(ctx, ctx.a0(), ctx.a1(), 32), 1u); }
// The comma expression allocates first and then yields 1 whatever the allocation returned, so
// callers have to look at the destination word for the array.
GUEST_FUNCTION(array_alloc_quad_corners, 0x08BC79C8) { ctx.v0() = (typed_array_alloc(ctx, ctx.a0(), ctx.a1(), 16), 1u); }
GUEST_FUNCTION(array_alloc_skinned_batches, 0x08BC7A0C) { ctx.v0() = (typed_array_alloc(ctx, ctx.a0(), ctx.a1(), 16), 1u); }
// Used by mesh_set_load for its per-cell lights: 80 bytes here plus the two 4-byte cull words make
// the 88 bytes a cell costs there.
GUEST_FUNCTION(array_alloc_cell_lights, 0x08BC7A50) { ctx.v0() = (typed_array_alloc(ctx, ctx.a0(), ctx.a1(), 80), 1u); }
GUEST_FUNCTION(array_alloc_component_vertices, 0x08BC7B1C) { ctx.v0() = (typed_array_alloc(ctx, ctx.a0(), ctx.a1(), 32), 1u); }
// The 16 bytes match the step map_materials uses, so the two must change together.
GUEST_FUNCTION(array_alloc_rigid_batches, 0x08BC7B60) { ctx.v0() = (typed_array_alloc(ctx, ctx.a0(), ctx.a1(), 16), 1u); }
