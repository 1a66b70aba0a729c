// Which language the game runs in, and the table of translated texts loaded for it.
#include "game/console/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 LANGUAGE_MIN = 0;
constexpr u32 LANGUAGE_MAX = 12;

void free_tables(CpuContext& ctx) {
    if (entry::language_set_flag.get() != 1) return;
    if (const u32 block = entry::string_block.get()) gcall<entry::cxx_operator_delete_array>(ctx, block);
    entry::string_block.set(0);
    if (const u32 table = entry::string_table.get()) gcall<entry::cxx_operator_delete_array>(ctx, table);
    entry::string_table.set(0);
    entry::language_set_flag.set(0);
}
}  // namespace

GUEST_FUNCTION(language_index_get, 0x0884BB0C) { ctx.v0() = entry::language_index.get(); }

// The suffix of the current language (the index is the console variable's, 0 to 12).
GUEST_FUNCTION(language_suffix_get, 0x0884BB18) { ctx.v0() = rd32(entry::language_suffix_table + 4 * entry::language_index.get()); }
GUEST_FUNCTION(language_suffix_for, 0x0884BB38) { ctx.v0() = rd32(entry::language_suffix_table + 4 * ctx.a0()); }

// a0 language: drops the strings of the one chosen before, then registers the index as a
// console variable again (on every call).
GUEST_FUNCTION(language_set, 0x0884BA14) {
    const u32 language = ctx.a0();
    free_tables(ctx);
    entry::language_index.set(language);
    entry::language_set_flag.set(1);
    gcall<entry::console_add_int>(ctx, u32{entry::language_cvar_name}, entry::language_index.addr, LANGUAGE_MIN, LANGUAGE_MAX);
}

// Frees block and table once a language was chosen; the entry count stays.
GUEST_FUNCTION(string_table_free, 0x0884BA88) { free_tables(ctx); }

// a0 count; v0 = 1 with a cleared table of that many entries, 0 when none could be had.
GUEST_FUNCTION(string_table_init, 0x0884BB74) {
    const u32 count = ctx.a0();
    // A count whose table would not fit in guest memory is refused like a failed allocation.
    const u32 table = count < GUEST_MEM_SIZE / 4 ? gcall<entry::cxx_operator_new_array>(ctx, 4 * count) : 0u;
    entry::string_table.set(table);
    if (table == 0) {
        ctx.v0() = 0;
        return;
    }
    entry::string_count.set(count);
    for (u32 i = 0; i < count; ++i) wr32(table + 4 * i, 0);
    ctx.v0() = 1;
}

// a0 size; v0 = the new block, also kept as the string block.
GUEST_FUNCTION(string_block_alloc, 0x0884BB50) {
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, ctx.a0());
    entry::string_block.set(block);
    ctx.v0() = block;
}

// a0 index, a1 string: stores it once per index; v0 = 1 when stored. Without a table (none made
// yet, or freed while the count stayed) nothing is stored.
GUEST_FUNCTION(string_table_set, 0x0884BBDC) {
    const u32 index = ctx.a0(), table = entry::string_table.get();
    if (table == 0 || index >= entry::string_count.get() || rd32(table + 4 * index) != 0) {
        ctx.v0() = 0;
        return;
    }
    wr32(table + 4 * index, ctx.a1());
    ctx.v0() = 1;
}
