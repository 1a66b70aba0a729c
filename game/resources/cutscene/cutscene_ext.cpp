// The derived cutscene class the cutscene factory makes: the base record followed by three
// words of its own, stored after the base fields behind a leading count word.
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace cutscene_ext {
constexpr u32 words = cutscene::size;  // three words after the base record
constexpr u32 COUNT_WRITTEN = 3;
[[maybe_unused]] constexpr u32 size = cutscene::size + 12;
}  // namespace cutscene_ext
}  // namespace

// a0 cutscene: v0 = bytes of the whole chunk.
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_ext_size) { ctx.v0() = gcall<entry::cutscene_size>(ctx, ctx.a0()) + 16u; }

// a0 cutscene, a1 char** cursor.
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_ext_pack) {
    const u32 cs = ctx.a0(), cursor = ctx.a1();
    gcall<entry::cutscene_pack>(ctx, cs, cursor);
    PackCursor out(cursor);
    out.word(cutscene_ext::COUNT_WRITTEN);
    for (u32 i = 0; i < 3; ++i) out.word(rd32(cs + cutscene_ext::words + 4 * i));
}

// a0 cutscene, a1 stream.
GUEST_ENTRY_RULE(cutscene_ext_write, calls * stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_ext_write) {
    const u32 cs = ctx.a0(), s = ctx.a1();
    gcall<entry::cutscene_write>(ctx, cs, s);
    gcall<entry::stream_write_u32>(ctx, s, cutscene_ext::COUNT_WRITTEN);
    for (u32 i = 0; i < 3; ++i) gcall<entry::stream_write_u32>(ctx, s, rd32(cs + cutscene_ext::words + 4 * i));
}

// a0 cutscene, a1 chunk header, a2 file handle. From version 18 a count word says how many of
// the three words follow: the first always, the second for any count but 0, the third for a
// count above 2.
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_ext_read_file) {
    const u32 cs = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    gcall<entry::cutscene_read_file>(ctx, cs, header, handle);
    if (get(header, chunk_head::version) < 18) return;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::file_read>(ctx, handle, frame.at(0), 4u);
    const u32 w = rd32(frame.at(0));
    gcall<entry::file_read>(ctx, handle, cs + cutscene_ext::words, 4u);
    if (w != 0) gcall<entry::file_read>(ctx, handle, cs + cutscene_ext::words + 4, 4u);
    if (w > 2) gcall<entry::file_read>(ctx, handle, cs + cutscene_ext::words + 8, 4u);
}
