// Shared code of the game object families A and B: the source files' static set-up and the
// small shared routines. The id table instances' bodies are `id_instance::*`
// (game/objects/objects.h); the entry shapes are in entry_shapes.h.
#pragma once
#include "game/engine/engine.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// The statics of a game-object source file that keeps an id table, after the file's three colours
// (its initialiser makes them first, store_scaled_colours): constructing builds the table through
// the class's own init copy `Init` with 1 << exponent buckets; destroying gives back every node and
// the bucket array. The colours stay as they are at exit.
template <const GuestEntry& Init>
void object_file_statics(CpuContext& ctx, bool construct, u32 table, u32 exponent) {
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    gcall<Init>(ctx, table, exponent);
}
// Bucket counts of the files' tables, as size exponents.
constexpr u32 TABLE_4_BUCKETS = 2, TABLE_16_BUCKETS = 4, TABLE_32_BUCKETS = 5;
