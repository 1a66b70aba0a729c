// Shared code of the game object families A and B: the source files' static set-up, the
// oriented-box record and the small shared routines. The id table instances' bodies are
// `id_instance::*` (game/objects/objects.h); the entry shapes are in entry_shapes.h.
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

// ---- ObbRecord: an oriented box as its callers lay it out on their stacks -----------------------
namespace obb {
constexpr Field<float, 0> half0;  // half extents along the three axes
constexpr Field<float, 4> half1;
constexpr Field<float, 8> half2;
constexpr u32 centre = 16;  // x, y, z (a fourth word that is not read)
constexpr u32 axes = 32;    // three axes of x, y, z, 16 bytes apart (fourth words not read)
constexpr u32 axis_stride = 16;
constexpr u32 size = 80;
static_assert(fields_fit(size, half0, half1, half2));
}  // namespace obb
// 1 when the two boxes overlap or touch, 0 when one of the fifteen candidate axes separates them.
// Axes whose squared length is below `axis_epsilon` are passed over.
u32 obb_overlap(u32 a, u32 b, float axis_epsilon);
