// The cell walk that the grid queries share: a query box becomes an inclusive range of integer
// cells per axis, each cell a hashed key in one of the grid's 31 buckets. Grid insertion has its
// own copy of the rule with its own offset constant.
#pragma once
#include "game/toolkit/toolkit.h"

namespace simgrid {
constexpr u32 BUCKETS = 31;
constexpr Field<float, 136> inv_cell;
namespace node {
constexpr Field<u32, 0> body;
constexpr Field<u32, 4> key;
constexpr Field<u32, 8> next;
}  // namespace node
// No bucket can hold more nodes than fit in the grid's node block.
constexpr u32 BUCKET_LIMIT = 0x20000 / 12 + 1;
// A box covering more cells than this is not walked cell by cell: the query visits every filed
// node once instead (same answers, a different visiting order).
constexpr u64 CELL_WALK_LIMIT = 1u << 16;

// Scale, move away from zero by `offset`, truncate with the guest's saturation.
inline i32 cell_of(float c, float inv, float offset) {
    float t = c * inv;
    t = t > 0.0f ? t + offset : t - offset;
    return f32_to_i32(t);
}
inline u32 cell_key(i64 x, i64 y, i64 z) {
    return guest_add_i32(guest_add_i32(guest_mul_i32(7, (i32)x), guest_mul_i32(503, (i32)y)),
                         guest_mul_i32(24847, (i32)z));
}
inline u32 bucket_head(u32 grid, u32 key) { return grid + 4 * (key % BUCKETS); }

struct CellRange {
    i32 lo[3], hi[3];
    // The number of cells, or CELL_WALK_LIMIT + 1 when there are more than that.
    u64 cells() const {
        u64 n = 1;
        for (u32 i = 0; i < 3; ++i) {
            if (hi[i] < lo[i]) return 0;
            const u64 span = (u64)((i64)hi[i] - (i64)lo[i]) + 1;
            if (span > CELL_WALK_LIMIT || n * span > CELL_WALK_LIMIT) return CELL_WALK_LIMIT + 1;
            n *= span;
        }
        return n;
    }
    // Visits the cells x outermost, z innermost; counters are 64-bit so a range ending at the
    // largest int32 still ends.
    template <typename Visit>
    bool any_cell(Visit&& visit) const {
        for (i64 x = lo[0]; x <= hi[0]; ++x)
            for (i64 y = lo[1]; y <= hi[1]; ++y)
                for (i64 z = lo[2]; z <= hi[2]; ++z)
                    if (visit(cell_key(x, y, z))) return true;
        return false;
    }
};

// Walks the nodes of one bucket (all of them), stopping when `visit` answers true.
template <typename Visit>
bool any_node(u32 head, const char* what, Visit&& visit) {
    LoopBound bound(what, BUCKET_LIMIT);
    for (u32 n = rd32(head); n != 0; n = get(n, node::next)) {
        bound.step();
        if (visit(n)) return true;
    }
    return false;
}
// Logs once per process that a query box was too large for the cell walk.
void note_wide_query(const char* routine, u64 cells);
}  // namespace simgrid
