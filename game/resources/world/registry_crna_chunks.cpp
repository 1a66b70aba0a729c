// "BLUE" frames the name registry's own serialised form for its reader; "CRNA" appends render-
// effect entries to the render effects' table, each naming its resource by an index into the
// names of the file's "TEXT" chunk.
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "game/resources/world/entries.h"
#include "game/effects/render/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr i32 NO_HANDLE = -1;

// One render-effect entry (56 bytes).
namespace crna_entry {
constexpr u32 words = 0;  // word_0 .. word_3, then the resource
constexpr Field<i32, 16> resource;
constexpr Field<float, 20> value;
constexpr u32 vector_a = 24, vector_b = 36;
constexpr Field<u32, 48> flags;
constexpr u32 size = 56;
static_assert(fields_fit(size, resource, value, flags));
}  // namespace crna_entry

namespace crna_head {
constexpr Field<i32, 16> count;
}  // namespace crna_head

// Fewest bytes an entry takes on file for a version (its text at its shortest).
u32 crna_entry_file_size(u32 v) {
    return 48 + (v >= 1 ? 12u : 0u) + (v >= 2 ? 4u : 0u) + (v >= 3 ? 4u : 0u) + (v >= 4 ? 4u : 0u);
}
}  // namespace

// a0 chunk header, a1 stream: v0 = 1 when the registry was read, 0 for a version other than 0.
GUEST_FUNCTION_DIRECT(registry_chunk_read) {
    const u32 buf = ctx.a0(), s = ctx.a1();
    if (get(buf, chunk_head::version) != 0) return void(ctx.v0() = 0);
    entry::registry_load_handle.set((i32)gcall_virtual(ctx, s, stream_slot::handle));
    gcall<entry::registry_load>(ctx, s);
    entry::registry_load_handle.set(NO_HANDLE);
    ctx.v0() = 1;
}

// a0 chunk header, a1 file handle.
GUEST_ENTRY_RULE(registry_chunk_handler, when chunk_dispatch 0x45554C42 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(registry_chunk_handler) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    LoaderFileStream fs(ctx, handle);
    ctx.v0() = gcall<entry::registry_chunk_read>(ctx, buf, fs.stream());
}

// a0 chunk header, a1 file handle: v0 = 1 (0 when the count is negative or larger than the
// chunk, and no entry is made).
GUEST_ENTRY_RULE(crna_chunk_handler, when chunk_dispatch 0x414E5243 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(crna_chunk_handler) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const u32 v = get(buf, chunk_head::version);
    const i32 n = get(buf, crna_head::count);
    // A negative count would shrink the table while its entries are copied.
    if (n < 0 || !chunk_room_for(ctx, handle, (u32)n, crna_entry_file_size(v))) return void(ctx.v0() = 0);
    const u32 count = (u32)n;
    const u32 table = entry::placed_sprite_table;
    const u32 base = gcall<entry::placed_sprites_alloc>(ctx, table, count);
    if (v >= 1) gcall<entry::file_skip>(ctx, handle, 4u);
    for (u32 i = 0; i < count; ++i) {
        const u32 e = gcall<entry::placed_sprites_get>(ctx, table, base + i);
        if (e == 0) break;
        if (v >= 1) gcall<entry::file_skip>(ctx, handle, 12u);
        gcall<entry::file_read>(ctx, handle, e + crna_entry::words, 20u);
        gcall<entry::file_read>(ctx, handle, e + crna_entry::vector_a, 12u);
        gcall<entry::file_read>(ctx, handle, e + crna_entry::vector_b, 12u);
        gcall<entry::file_read>(ctx, handle, crna_entry::flags.at(e), 4u);
        if (v >= 2) gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u);
        if (v >= 3) gcall<entry::file_skip>(ctx, handle, 4u);
        if (v >= 4) {
            gcall<entry::file_read>(ctx, handle, crna_entry::value.at(e), 4u);
        } else {
            set(e, crna_entry::value, 0.0f);
        }
        if (const i32 r = get(e, crna_entry::resource); r != -1)
            set(e, crna_entry::resource, (i32)gcall<entry::idmap_local_get>(ctx, (u32)r));
        gcall<entry::placed_sprite_sync>(ctx, e);
    }
    ctx.v0() = 1;
}
