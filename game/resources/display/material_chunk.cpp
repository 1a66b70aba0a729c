// "MTRL": the materials of a file, each a fresh 36-byte id record whose texture references are
// turned from the file's own texture indices into id-map slots, with the record's id noted in
// the per-file material table under the material's index.
#include "game/math/entries.h"
#include "game/resources/display/display_chunks.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr Field<u32, 16> material_count;
constexpr u32 NO_ID = 0xFFFFFFFFu;
constexpr u32 RECORD_WORDS = 9;

// Record word of each payload word in file order, and the first version that carries it.
struct MaterialWord {
    u32 word;
    i32 since;
};
constexpr MaterialWord LAYOUT[] = {{0, 0}, {2, 3}, {4, 5}, {1, 2}, {3, 3}, {5, 5}, {6, 0}, {7, 1}, {8, 4}};
// The references, in the order they are resolved.
constexpr u32 REFERENCES[] = {0, 2, 4, 1, 3, 5};

u32 entry_bytes(i32 v) {
    u32 n = 0;
    for (const MaterialWord& w : LAYOUT) n += v >= w.since ? 4u : 0u;
    return n;
}
}  // namespace

// a0 chunk buffer, a1 file handle: v0 = 1 when every material got its record (also for a count
// of 0 or less), 0 when the records ran out or the count cannot come from this chunk.
GUEST_ENTRY_RULE(material_chunk_load, when chunk_dispatch 0x4C52544D after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(material_chunk_load) {
    const u32 buf = ctx.a0();
    HandleReader in(ctx, ctx.a1());
    const i32 v = (i32)get(buf, chunk_head::version);
    const i32 n = (i32)get(buf, material_count);
    // The count drives a loop of record allocations: it has to fit in the chunk.
    if (n > 0 && !in.room_for((u32)n, entry_bytes(v))) return void(ctx.v0() = 0);
    gcall<entry::idrec_table_resize>(ctx, (u32)(n > 0 ? n : 0));
    if (n < 1) return void(ctx.v0() = 1);
    for (i32 i = 0; i < n; ++i) {
        const u32 id = gcall<entry::idrec_alloc_for_index>(ctx, (u32)i);
        if (id == NO_ID) {
            // The materials from here on have no record: their table entries say so.
            const u32 table = entry::idrec_word_table.get();
            const i32 count = entry::idrec_word_count.get();
            for (i32 j = i; j < count && table != 0; ++j) wr32(table + 4 * (u32)j, NO_ID);
            return void(ctx.v0() = 0);
        }
        const u32 rec = gcall<entry::idrec_lookup>(ctx, id);
        for (const MaterialWord& w : LAYOUT) {
            if (v < w.since) continue;
            const u32 value = in.u32v();
            if (rec != 0) wr32(rec + 4 * w.word, value);
        }
        if (rec == 0) continue;  // no record to fill: the words were passed over
        if (v < 1) wr32(rec + 4 * 7, 0);
        if (v < 4) wr32(rec + 4 * 8, 0);
        for (u32 r : REFERENCES) {
            const u32 at = rec + 4 * r;
            if (rd32(at) != NO_ID) wr32(at, gcall<entry::idmap_local_get>(ctx, rd32(at)));
        }
    }
    ctx.v0() = 1;
    static_assert(RECORD_WORDS == sizeof(LAYOUT) / sizeof(LAYOUT[0]));
}
