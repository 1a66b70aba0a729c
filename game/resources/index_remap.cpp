// The loader's index remap. Some chunks list a value for each element of a module loaded
// earlier; such a chunk is taken only when its count equals the remap table's size (or, with no
// table, the module's own count), and each position in the file then maps to a module index.
#include "game/resources/resources.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// Positions from here up are passed through unchanged.
constexpr u32 REMAP_PASS_THROUGH = 0x10000u;

// The table's size. Nothing of the loader sets the table or its size; where the image keeps them
// is not known, and while it is not, the size reads as the 0 both start at, so the remap is the
// identity for a chunk whose count matches the module's. Where a rule finds them, the image's
// words are read.
u32 remap_table_size() {
    return entry::loader_remap_size.known() ? entry::loader_remap_size.get() : 0u;
}
}  // namespace

// a0 entry count of the chunk, a1 entry count of the module.
GUEST_FUNCTION_DIRECT(id_remap_select) {
    const u32 file_count = ctx.a0(), module_count = ctx.a1();
    const u32 size = remap_table_size();
    const bool fits = size != 0 ? file_count == size : file_count == module_count;
    entry::loader_remap_active.set(fits ? 1 : 0);
}

// a0 position in the chunk: v0 = the module's index, or -1 while the chunk is not accepted.
GUEST_ENTRY_RULE(id_remap_lookup, call reverb_map_chunk_load -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(id_remap_lookup) {
    const u32 i = ctx.a0();
    if (entry::loader_remap_active.get() == 0) return void(ctx.v0() = (u32)-1);
    const u32 size = remap_table_size();
    if (i >= REMAP_PASS_THROUGH || size == 0) return void(ctx.v0() = i);
    // The select step took the chunk only when its count equals the table's size, so a position
    // of the chunk lies inside the table; a caller that asks past it gets no index.
    ctx.v0() = i < size ? rd32(entry::loader_remap_table.get() + 4 * i) : (u32)-1;
}
