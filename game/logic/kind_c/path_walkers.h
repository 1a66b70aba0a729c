// What the node kinds that reserve and walk the path objects of table G share: the find of a path
// object by id, a record's point read only when the record holds it (else the object's fallback
// point), the owner's forward axis, the search for the nearest path start, and the distance along
// a record at which a position lies.
#pragma once
#include "game/logic/kind_c/kind_c.h"

namespace path_walk {
// The path object with `id` in table G, passed over while it is being removed; 0 for none or 999.
u32 find(u32 id);
// Point i of record `index` plus the origin when the index is in range, the record has at least
// `min_points` points and its point array lies in guest memory; the fallback point otherwise.
Vec3 point_or_fallback(u32 path, u32 index, u32 i, u32 min_points);
// Point n - 2 (the record's end) on the same terms, with at least two points.
Vec3 end_or_fallback(u32 path, u32 index);
// The third column of the owner's rotation rows.
Vec3 owner_forward(CpuContext& ctx, u32 owner);
void brain_flags(u32 brain, u32 set_bits, u32 clear_bits);

// The path object of kind 0 or 3 whose start (point 1 of its first record, else its fallback
// point) lies nearest to `from`, strictly closer than `best` squared; the walk of table G holds
// the table's counter and gives it back on every way out.
struct Nearest {
    u32 object;  // 0 = none
    float dist_sq;
};
Nearest nearest_start(CpuContext& ctx, Vec3 from, float best);

// The brain looks at the object's linked object while the owner has not yet passed the start of
// record `index` (seen along the record from its point 1 toward its end), else at nothing. Nothing
// changes without a linked object or an owner.
void focus_until_past_start(CpuContext& ctx, u32 brain, u32 path, u32 index);

// The distance along record `index` at which `at` lies (the group classes' query).
float distance_along(CpuContext& ctx, u32 path, u32 index, Vec3 at);
}  // namespace path_walk
