// "HTXT" and "SUBT": a group of 16-bit texts keyed by item hashes in the engine's named tables,
// and the global table of 12-byte subtitle records.
#include "game/gameobjects/model/entries.h"
#include "game/resources/display/display_chunks.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// The count word that follows the common header of "HTXT".
constexpr Field<u32, 16> htxt_count;
// The group record of the named tables: its text block (the engine's own layout).
constexpr Field<u32, 8> group_text;
// Group of the oldest files, which carry no group hash of their own.
constexpr u32 DEFAULT_GROUP = 0x25C2AF8Au;
constexpr u32 HTXT_FIXED = 20, HTXT_ENTRY_HEAD = 8;
constexpr u32 SUBT_RECORD = 12;
}  // namespace

// a0 chunk buffer, a1 file handle: v0 = 1 when the group was built, 0 when there are no entries,
// the sizes cannot be right for the chunk, or the group could not be made.
namespace {
u32 text_table_load(CpuContext& ctx, u32 buf, u32 handle) {
    HandleReader in(ctx, handle);
    const u32 count = get(buf, htxt_count);
    if (count == 0) return 0;
    const i32 v = (i32)get(buf, chunk_head::version);
    u32 group_hash = DEFAULT_GROUP, size = 0;
    if (v >= 1) {
        group_hash = in.u32v();
        size = in.u32v();
    } else {
        // The text block is what the entries' heads leave of the chunk; a chunk too short for
        // them would make this size wrap.
        const i64 rest = (i64)get(buf, chunk_head::length) - HTXT_FIXED - (i64)HTXT_ENTRY_HEAD * count;
        if (rest < 0) return 0;
        size = (u32)rest;
    }
    // Every entry has its 8-byte head in the chunk, and the texts come from it as well.
    if (!in.room_for(count, HTXT_ENTRY_HEAD) || size > in.left()) return 0;
    const u32 group = gcall<entry::named_table_add_group>(ctx, group_hash, count, size);
    if (group == 0) return 0;
    const u32 text = get(group, group_text);
    u32 used = 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 item = in.u32v();
        const u32 units = in.u32v();
        // A text longer than what is left of the block ends the entries: the rest cannot be
        // found in step any more.
        if ((u64)units * 2 > size - used) return 1;
        in.into(text + used, units * 2);
        gcall<entry::named_group_set_value>(ctx, group, item, text + used);
        used += units * 2;
    }
    if (v >= 2) gcall<entry::file_read_string_padded>(ctx, in.handle(), 0u, 0u);  // a name nothing uses
    if (v >= 1) {
        const u32 n = in.u32v();
        in.skip(n < in.left() ? n : in.left());
    }
    return 1;
}
}  // namespace

GUEST_ENTRY_RULE(text_table_chunk_load, when chunk_dispatch 0x54585448 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_table_chunk_load) { ctx.v0() = text_table_load(ctx, ctx.a0(), ctx.a1()); }

// a0 chunk buffer, a1 file handle: v0 = 1 when taken, 0 for a newer version or a count beyond
// the chunk (which leaves the table empty).
GUEST_FUNCTION(subt_chunk_load, 0x088394B8) {
    const u32 buf = ctx.a0();
    if ((i32)get(buf, chunk_head::version) > 0) return void(ctx.v0() = 0);
    HandleReader in(ctx, ctx.a1());
    gcall<entry::subtitle_table_clear>(ctx);
    const u32 n = in.u32v();
    if (!in.room_for(n, SUBT_RECORD)) return void(ctx.v0() = 0);
    entry::subtitle_count.set((i32)n);
    if (n != 0) {
        const u32 table = gcall<entry::cxx_operator_new_array>(ctx, n * SUBT_RECORD);
        entry::subtitle_table.set(table);
        in.into(table, n * SUBT_RECORD);
    }
    ctx.v0() = 1;
}
