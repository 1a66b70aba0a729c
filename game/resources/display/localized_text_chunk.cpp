// "LTXT": the numbered texts of one language. Only the chunk in the current language is taken;
// its strings of 16-bit units go end to end into one block, each ended by a 0 unit.
#include "game/libc/libc.h"
#include "game/math/entries.h"
#include "game/resources/display/display_chunks.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr Field<u32, 16> string_count;
constexpr u32 LTXT_FIXED = 20;
constexpr i32 VERSION_OLDEST = 3, VERSION_WITH_LANGUAGE = 4;

// Walks the strings of a payload copy of `size` bytes: true when all n of them, each a unit
// count and its units, lie inside it and their units fit a block of `block` bytes.
bool strings_fit(u32 copy, u32 size, u32 n, u32 block) {
    u64 at = 0, units = 0;
    for (u32 i = 0; i < n; ++i) {
        if (at + 4 > size) return false;
        const u32 c = rd32(copy + (u32)at);
        at += 4 + 2ull * c;
        units += 2ull * c;
        if (at > size || units > block) return false;
    }
    return true;
}
}  // namespace

// a0 chunk buffer, a1 file handle: v0 = 1 after this chunk filled the table, 0 when it
// was not taken (another version or language, or sizes that do not add up).
GUEST_ENTRY_RULE(localized_text_chunk_load, when chunk_dispatch 0x5458544C after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(localized_text_chunk_load) {
    const u32 buf = ctx.a0();
    HandleReader in(ctx, ctx.a1());
    const i32 v = (i32)get(buf, chunk_head::version);
    if (v < VERSION_OLDEST || v > VERSION_WITH_LANGUAGE) return void(ctx.v0() = 0);
    const u32 current = gcall<entry::language_index_get>(ctx);
    const u32 language = v == VERSION_WITH_LANGUAGE ? in.u32v() : current;
    if (language != current) return void(ctx.v0() = 0);

    // The chunk length, the string count and the strings' own unit counts all come from the
    // file: the block they size must neither wrap nor reach past the chunk, and the strings must
    // fill it without running over.
    const i32 n = (i32)get(buf, string_count);
    const i64 block = (i64)get(buf, chunk_head::length) - 4 * (i64)n - (v == VERSION_WITH_LANGUAGE ? 4 : 0) - LTXT_FIXED;
    const u32 rest = in.left();
    if (n < 0 || block < 0 || 4 * (u64)n + (u64)block > rest) return void(ctx.v0() = 0);
    const u32 size = 4 * (u32)n + (u32)block;
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, size);
    in.into(copy, size);
    if (!strings_fit(copy, size, (u32)n, (u32)block) || gcall<entry::string_table_init>(ctx, (u32)n) == 0) {
        gcall<entry::cxx_operator_delete_array>(ctx, copy);
        return void(ctx.v0() = 0);
    }
    const u32 strings = gcall<entry::string_block_alloc>(ctx, (u32)block);
    u32 at = 0, cursor = strings;
    for (u32 i = 0; i < (u32)n; ++i) {
        const u32 c = rd32(copy + at);
        at += 4;
        // A string needs at least its terminating unit; one with none keeps its slot empty.
        if (c == 0) continue;
        libc::memcpy(cursor, copy + at, 2 * c);
        wr16(cursor + 2 * c - 2, 0);
        gcall<entry::string_table_set>(ctx, i, cursor);
        cursor += 2 * c;
        at += 2 * c;
    }
    gcall<entry::cxx_operator_delete_array>(ctx, copy);
    ctx.v0() = 1;
}
