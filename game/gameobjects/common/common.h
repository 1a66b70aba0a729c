// Shared code of the game object families A and B: the source files' static set-up and the
// small shared routines. The id table instances' bodies are `id_instance::*`
// (game/objects/objects.h); the entry shapes are in entry_shapes.h.
#pragma once
#include "game/engine/engine.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// The statics of a game-object source file that keeps an id table: constructing writes the file's
// three colours (its scale read first) and builds the table through the class's own init copy
// `Init` with 1 << exponent buckets; destroying gives back every node and the bucket array. The
// colours stay as they are at exit.
template <const GuestEntry& Init>
void object_file_statics(CpuContext& ctx, bool construct, u32 colours, const GuestVar<float>& scale, u32 table, u32 exponent) {
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    store_scaled_colours(colours, scale.get());
    gcall<Init>(ctx, table, exponent);
}
// A file that keeps only its colours: nothing to undo at exit.
inline void object_file_colours(bool construct, u32 colours, const GuestVar<float>& scale) {
    if (construct) store_scaled_colours(colours, scale.get());
}
// Bucket counts of the files' tables, as size exponents.
constexpr u32 TABLE_4_BUCKETS = 2, TABLE_16_BUCKETS = 4, TABLE_32_BUCKETS = 5;
