// The sound module's table of loaded words: one array of 32-bit values, sized and filled by a
// level chunk, with -1 in every slot the file leaves alone. Nothing in the game reads the words
// back; the module only empties the table at shutdown and at one engine phase.
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
namespace word_table {
constexpr Field<u32, 0> header;
constexpr Field<i32, 4> count;
constexpr Field<u32, 8> words;
constexpr u32 size = 12;
static_assert(fields_fit(size, header, count, words));
}  // namespace word_table

// The heap files the array under the sound module's memory context.
constexpr u32 SOUND_CONTEXT = 11;
// The count comes from a level file: larger tables than this are refused rather than allocated.
constexpr i32 WORD_LIMIT = 0x10000;
constexpr u32 UNSET = 0xFFFFFFFFu;

void clear(CpuContext& ctx, u32 t) {
    set(t, word_table::header, 0u);
    if (const u32 words = get(t, word_table::words)) {
        gcall<entry::context_id_push>(ctx, SOUND_CONTEXT);
        gcall<entry::cxx_operator_delete_array>(ctx, words);
        gcall<entry::context_id_pop>(ctx);
    }
    set(t, word_table::count, 0);
    set(t, word_table::words, 0u);
}
}  // namespace

// a0 = table: header, count and array back to empty (the array freed).
GUEST_COPIES(word_table_clear, 0x0890DBA0, 0x0890DBBC) { clear(ctx, ctx.a0()); }

// a0 = table, a1 = word count: a fresh array with every word -1 (none for 0). A negative count or
// one above the limit leaves the table empty.
GUEST_FUNCTION(reverb_map_resize, 0x0890DC00) {
    const u32 t = ctx.a0();
    const i32 n = static_cast<i32>(ctx.a1());
    if (get(t, word_table::words) != 0) clear(ctx, t);
    if (n < 0 || n > WORD_LIMIT) {
        log_printf("reverb_map_resize: %d words refused (0 to %d), the table stays empty", n, WORD_LIMIT);
        return;
    }
    if (n == 0) return;
    gcall<entry::context_id_push>(ctx, SOUND_CONTEXT);
    const u32 words = gcall<entry::cxx_operator_new_array>(ctx, 4 * static_cast<u32>(n));
    gcall<entry::context_id_pop>(ctx);
    set(t, word_table::count, n);
    set(t, word_table::words, words);
    for (u32 i = 0; i < static_cast<u32>(n); ++i) wr32(words + 4 * i, UNSET);
}

// a0 = table, a1 = index, a2 = value: stored when the index lies inside the array.
GUEST_FUNCTION(reverb_map_set, 0x0890DC98) {
    const u32 t = ctx.a0();
    const i32 i = static_cast<i32>(ctx.a1());
    const u32 words = get(t, word_table::words);
    if (words != 0 && i >= 0 && i < get(t, word_table::count)) wr32(words + 4 * static_cast<u32>(i), ctx.a2());
}

// The module's entry in the engine's start-up list: nothing to do.
GUEST_FUNCTION(sound_queue_init, 0x0890DCC8) {}

// The module's shutdown entry, and the engine phase step that does the same.
GUEST_FUNCTION(sound_queue_shutdown, 0x0890DCD0) { clear(ctx, entry::reverb_map); }
GUEST_FUNCTION(sound_level_end, 0x0890DCF0) { gcall<entry::sound_queue_shutdown>(ctx); }

// The file's statics: the table starts empty and is emptied at exit.
GUEST_STATIC_INIT(word_table_file_static_init, 0x0890DD14, 0x0890DD98, -, 0x0890DD60, 0x0890DD78) {
    if (construct) {
        guest_fill(entry::reverb_map, 0, word_table::size);
        return;
    }
    clear(ctx, entry::reverb_map);
}
