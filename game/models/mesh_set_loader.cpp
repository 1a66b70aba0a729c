// The world mesh set kind of the "RSCF" chunks: cells, the records of both passes, one vertex
// buffer and one index buffer, read into the one world set. Every count is checked against the
// kind data before it sizes anything, and every record's range against the buffers, because the
// draws index the buffers, the cull words and the light slots with them.
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/models/kind_data.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/mesh_set.h"
#include "game/resources/entries.h"
#include "game/resources/resources.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"
#include <algorithm>

namespace {
// Fills the shared world mesh set in a fixed order: header words, per-cell arrays, records, pass
// layouts, material words, vertex bytes, index words, then strips and boxes. The first failed
// check puts its reason in one fault string, which turns off the stages after it and leads to a
// single exit that releases the set and skips the rest of the chunk. The pass layouts have to be
// stored before the records are checked, because the range check takes its vertex stride from the
// set.
constexpr u32 MAX_CELLS = 4096;    // no level comes near this; each cell costs 88 bytes of heap
// Types forced on the records of chunks with a version below 1. 466 & 384 and 474 & 384 both give
// 384, so these records pass the float position test.
constexpr u32 OLD_TYPE_PASS0 = 466, OLD_TYPE_PASS1 = 474;
constexpr u32 FLOAT_POSITION = 3u << 7;
constexpr u32 POSITION_MASK = 3u << 7;
constexpr u32 POSITION_BYTES = 12;

// Why a record cannot be drawn safely from this set, or null.
const char* record_fault(u32 ms, u32 rec, u32 index, u64 vertex_bytes, u32 index_words, u32 cells) {
    if ((get(rec, mrec::vertex_type) & POSITION_MASK) != FLOAT_POSITION) return "a record without float positions";
    if (get(rec, mrec::cell) >= cells) return "a cell index past the cells";
    const i32 first = get(rec, mrec::first_vertex);
    if (first < 0) return "a negative first vertex";
    const u64 end = (u64)(u32)first + get(rec, mrec::vertex_count);
    // The stride is that of the pass the record's index falls in. With first 100, count 50 and
    // stride 24 the end is 150 * 24 = 3600 bytes, which may equal vertex_bytes but not exceed it.
    if (end * mset_stride(ms, index) > vertex_bytes) return "vertices past the vertex buffer";
    // The same first and count also select the record's index words, so one range has to fit both
    // buffers. Zero index words means a set without an index buffer.
    if (index_words != 0 && end > index_words) return "vertices past the index buffer";
    return nullptr;
}

// Stride 0 stands for a pass without records and passes. Otherwise the 12 position bytes must end
// inside the vertex: with stride 32, position 20 passes and 21 fails.
bool pass_ok(u32 stride, u32 position) { return stride == 0 || (u64)position + POSITION_BYTES <= stride; }
}  // namespace

// a0 destination word, a1 count: counted 56-byte records, each with its strip arrays cleared; v0 = 1.
GUEST_FUNCTION(array_alloc_mesh_records, 0x08BC7A9C) {
    const u32 out = ctx.a0(), count = ctx.a1();
    const u32 first = counted_array_alloc(ctx, out, count, mrec::size);
    // A failed allocation gives first = 0, which ends the loop before anything is written through
    // it.
    for (u32 i = 0; i < count && first != 0; ++i) {
        set(first + mrec::size * i, mrec::strip_starts, 0u);
        set(first + mrec::size * i, mrec::strip_boxes, 0u);
    }
    ctx.v0() = 1;
}

// a0 chunk header, a1 file handle.
GUEST_FUNCTION(mesh_set_load, 0x08934B6C) {
    const u32 header = ctx.a0();
    KindData in(ctx, header, ctx.a1());
    const u32 ms = entry::world_mesh_set;
    gcall<entry::context_id_push>(ctx, CONTEXT_WORLD);
    const u32 cells = in.word(), n1 = in.word(), n2 = in.word();
    in.word();
    const u32 words = in.word();
    // Summed in 64 bits, since 0xFFFFFFFF + 2 would wrap to 1 and slip past the size check below.
    // The later casts of records to u32 rely on that check.
    const u64 records = (u64)n1 + n2;
    const char* fault = nullptr;
    if (cells > MAX_CELLS)
        fault = "too many cells";
    else if (records * mrec::FILE_SIZE + (u64)words * 2 > in.left())
        fault = "more records or index words than the chunk holds";
    if (fault == nullptr) {
        set(ms, mset::cell_count, cells);
        // One light slot, one cull word and one mirrored cull word per cell, all indexed by a
        // record's cell, which is why record_fault compares it with this count.
        gcall<entry::array_alloc_cell_lights>(ctx, mset::cell_lights.at(ms), cells);
        gcall<entry::array_alloc_u32>(ctx, mset::cull_words.at(ms), cells);
        gcall<entry::array_alloc_u32>(ctx, mset::cull_words_mirrored.at(ms), cells);
        set(ms, mset::pass0_count, n1);
        set(ms, mset::pass1_count, n2);
        gcall<entry::array_alloc_mesh_records>(ctx, mset::records.at(ms), (u32)records);
        const u32 recs = get(ms, mset::records);
        const bool old = get(header, mch::version) < 1;
        for (u32 i = 0; i < (u32)records; ++i) {
            const u32 rec = recs + mrec::size * i;
            in.into(rec, mrec::FILE_SIZE);
            // Both passes share one array, pass 0 in [0, n1) and pass 1 from n1 on, so the index
            // alone tells which old type applies.
            if (old) set(rec, mrec::vertex_type, (u16)(i < n1 ? OLD_TYPE_PASS0 : OLD_TYPE_PASS1));
        }
        // Pass layouts from the first record of each pass.
        const auto pass = [&](u32 rec, auto type_field, auto stride_field, auto position_field) {
            const u32 t = rec != 0 ? get(rec, mrec::vertex_type) : 0u;
            set(ms, type_field, (u16)t);
            set(ms, stride_field, (u16)(rec != 0 ? gcall<entry::vertex_type_size>(ctx, t) : 0u));
            u32 p = 0;
            if (rec != 0) {
                // Texture coordinates, then normal, then colour.
                const u32 texcoord = gcall<entry::vertex_texcoord_size>(ctx, t);
                const u32 normal = gcall<entry::vertex_normal_size>(ctx, t);
                const u32 colour = gcall<entry::vertex_colour_size>(ctx, t);
                // The position follows the other attributes, so its offset is their total size.
                // Component sizes of 4, 4 and 4 give 2 * 4 + 3 * 4 + 4 = 24.
                p = 2 * texcoord + 3 * normal + colour;
            }
            set(ms, position_field, (u16)p);
        };
        // The first record of the whole array is used, so with n1 = 0 and n2 above 0 pass 0 takes
        // the layout of pass 1's first record. With no records its three fields become 0.
        pass(records != 0 ? recs : 0u, mset::pass0_type, mset::pass0_stride, mset::pass0_position);
        pass(n2 != 0 ? recs + mrec::size * n1 : 0u, mset::pass1_type, mset::pass1_stride, mset::pass1_position);
        // The file stores an index here and the set keeps the word looked up for it. The field is
        // overwritten in place, so this may run only once per record.
        for (u32 i = 0; i < (u32)records; ++i) {
            const u32 rec = recs + mrec::size * i;
            set(rec, mrec::material, gcall<entry::idrec_word_at>(ctx, get(rec, mrec::material)));
        }
        // The buffer size is derived from the records: 100 and 50 vertices of 24 bytes make 3600.
        // It uses each record's own type, while the range check uses the stride of the pass.
        u64 vertex_bytes = 0;
        for (u32 i = 0; i < (u32)records; ++i) {
            const u32 rec = recs + mrec::size * i;
            const u64 count = get(rec, mrec::vertex_count);
            vertex_bytes += count * gcall<entry::vertex_type_size>(ctx, get(rec, mrec::vertex_type));
        }
        // The records have been read by now, so what is left must hold the vertices and the index
        // words that follow them.
        if (vertex_bytes + (u64)words * 2 > in.left()) fault = "more vertex bytes than the chunk holds";
        if (fault == nullptr && (!pass_ok(get(ms, mset::pass0_stride), get(ms, mset::pass0_position)) ||
                                 !pass_ok(get(ms, mset::pass1_stride), get(ms, mset::pass1_position))))
            fault = "a pass whose position lies outside its vertex";
        for (u32 i = 0; fault == nullptr && i < (u32)records; ++i)
            fault = record_fault(ms, recs + mrec::size * i, i, vertex_bytes, words, cells);
        if (fault == nullptr) {
            const u32 v = (u32)vertex_bytes;
            // A non-zero word is the address of a guest routine that supplies the buffer for v
            // bytes; otherwise it comes from the array allocator.
            const u32 hook = entry::render_scratch_acquire_word.get();
            if (hook != 0)
                set(ms, mset::vertices, gcall_addr(ctx, hook, v));
            else
                gcall<entry::array_alloc_u8>(ctx, mset::vertices.at(ms), v);
            const u32 buf = get(ms, mset::vertices);
            if (v != 0 && (buf == 0 || guest_clip_len(buf, v) != v)) fault = "no room for the vertex buffer";
        }
        if (fault == nullptr) {
            in.into(get(ms, mset::vertices), (u32)vertex_bytes);
            set(ms, mset::indices, 0u);
            if (words != 0) {
                gcall<entry::array_alloc_u16>(ctx, mset::indices.at(ms), words);
                in.into(get(ms, mset::indices), words * 2);
            }
            const float lo = entry::world_box_min_start.get(), hi = entry::world_box_max_start.get();
            for (u32 i = 0; i < (u32)records; ++i) {
                const u32 rec = recs + mrec::size * i;
                // Runs only after the vertex and index data are in place and the record's range
                // has been accepted.
                gcall<entry::mesh_record_build_strips>(ctx, ms, rec);
                const u32 box = rec + mrec::BOX;
                for (u32 k = 0; k < 3; ++k) {
                    wrf(box + 8 * k, lo);
                    wrf(box + 8 * k + 4, hi);
                }
                const u32 stride = mset_stride(ms, i), type = get(rec, mrec::vertex_type);
                // The cast cannot turn a negative value into a huge offset, because record_fault
                // has already refused those.
                const u32 first = (u32)get(rec, mrec::first_vertex), count = get(rec, mrec::vertex_count);
                for (u32 j = 0; j < count; ++j) {
                    const u32 at = get(ms, mset::vertices) + stride * (first + j);
                    const u32 p = gcall<entry::mesh_vertex_position>(ctx, at, type);
                    gcall<entry::aabb_add_point>(ctx, box, p);
                }
            }
        }
    }
    // All faults end here, whether or not arrays were already allocated. Skipping the rest keeps
    // the file handle in step for whatever is read after this chunk.
    if (fault != nullptr) {
        log_printf("world mesh set: %s, set left empty", fault);
        gcall<entry::mesh_set_release>(ctx, ms);
        in.skip_rest();
    }
    gcall<entry::context_id_pop>(ctx);
}
