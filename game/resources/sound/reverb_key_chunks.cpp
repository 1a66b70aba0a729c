// "MRVB" and "SHSN": two fixed tables of the sound system read straight from the file handle.
// The reverb map holds one word per draw-list entry, placed through the loader's index remap;
// the model-sound table is a keyed tree of 12-byte entries filled once.
#include "game/engine/keyed_tree.h"
#include "game/resources/display/display_chunks.h"
#include "game/resources/display/draw_list_module.h"
#include "game/resources/sound/sound_chunks.h"
#include "game/engine/entries.h"

namespace {
namespace reverb_head {
constexpr Field<i32, 16> count;
constexpr Field<i32, 20> value;
}  // namespace reverb_head
namespace key_head {
constexpr Field<u32, 16> count;
}  // namespace key_head

// The sound system's map: value, entry count, entries.
namespace reverb_map_rec {
constexpr Field<i32, 0> value;
}  // namespace reverb_map_rec

constexpr u32 KEY_ENTRY_SIZE = 12;
}  // namespace

// a0 chunk buffer, a1 file handle: v0 = 1 (0 when the count runs past the chunk, nothing read).
GUEST_FUNCTION(reverb_map_chunk_load, 0x0883DEC4) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const i32 n = get(buf, reverb_head::count);
    const i32 value = get(buf, reverb_head::value);
    const u32 map = entry::reverb_map;
    if (n == 0) {
        set(map, reverb_map_rec::value, value);
        return void(ctx.v0() = 1);
    }
    HandleReader in(ctx, handle);
    const u32 count = n > 0 ? (u32)n : 0u;
    if (!in.room_for(count, 4)) return void(ctx.v0() = 0);
    const u32 module_count = drawlist_entry_count();
    gcall<entry::id_remap_select>(ctx, (u32)n, module_count);
    gcall<entry::reverb_map_resize>(ctx, map, module_count);
    // Stored after the resize, which clears the value of an earlier map: the chunk's own value
    // holds on every load, not only the first.
    set(map, reverb_map_rec::value, value);
    for (u32 i = 0; i < count; ++i) {
        const u32 word = in.u32v();
        const i32 index = (i32)gcall<entry::id_remap_lookup>(ctx, i);
        // A remap table may name elements the module does not have: those are dropped here.
        if (index >= 0 && (u32)index < module_count) gcall<entry::reverb_map_set>(ctx, map, (u32)index, word);
    }
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 file handle: v0 = 1 when read, 0 when the table is already filled or the
// count runs past the chunk.
GUEST_FUNCTION(sound_key_table_chunk_load, 0x088408D8) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    // The chunk fills the model-sound table of the scope being loaded; without one it is a table
    // already in use as far as the loader is concerned.
    const u32 table = entry::gobj_service_scope_entry.get();
    if (table == 0 || get(table, ktree::count) != 0) return void(ctx.v0() = 0);
    const u32 n = get(buf, key_head::count);
    HandleReader in(ctx, handle);
    if (!in.room_for(n, KEY_ENTRY_SIZE)) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, KEY_ENTRY_SIZE);
    const u32 entry_buf = frame.at(0);
    for (u32 i = 0; i < n; ++i) {
        guest_fill(entry_buf, 0, KEY_ENTRY_SIZE);
        in.into(entry_buf, KEY_ENTRY_SIZE);
        gcall<entry::model_sound_insert>(ctx, table, entry_buf);
    }
    ctx.v0() = 1;
}
