// Shared steps of the path-walking node kinds (see path_walkers.h). Path objects come from level
// data: a record's point is read only after the record and its point array are checked.
#include <cmath>
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/kind_c/path_walkers.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr u32 POINT_LIMIT = 0x10000;  // far more points than any record of the game holds
constexpr u32 KIND_PLAIN = 0, KIND_OWN_DISTANCE = 3;

// The record's address and point count when point reads of it stay inside guest memory.
u32 readable_record(u32 path, u32 index, u32 min_points, u32* n_out) {
    if (index >= get(path, path_object::record_count)) return 0;
    const u32 rec = get(path, path_object::records) + path_record::size * index;
    // The record's own bytes have to be in range before its point count and array address can be
    // read from them.
    if (rec == 0 || guest_clip_len(rec, path_record::size) != path_record::size) return 0;
    const u32 n = get(rec, path_record::point_count);
    // The upper limit also keeps the byte length below from wrapping in 32 bits, which would let a
    // huge count pass the range check.
    if (n < min_points || n > POINT_LIMIT) return 0;
    const u32 pts = get(rec, path_record::points), len = n * path_record::POINT_SIZE;
    if (pts == 0 || guest_clip_len(pts, len) != len) return 0;
    *n_out = n;
    return rec;
}
}  // namespace

namespace path_walk {
u32 find(u32 id) { return id_table_find(entry::type803c_objects_by_id, id, true, Flavour::game); }

Vec3 point_or_fallback(u32 path, u32 index, u32 i, u32 min_points) {
    u32 n = 0;
    const u32 rec = readable_record(path, index, min_points, &n);
    // A caller may ask for a point beyond min_points, so i is tested against the real count as
    // well.
    if (rec == 0 || i >= n) return vec3_at(path + path_object::fallback_point);
    return path_record_point(path, rec, i);
}

Vec3 end_or_fallback(u32 path, u32 index) {
    u32 n = 0;
    const u32 rec = readable_record(path, index, 2, &n);
    if (rec == 0) return vec3_at(path + path_object::fallback_point);
    // The minimum of two points keeps n - 2 from wrapping below zero; a record of 5 points ends at
    // point 3, its last point only shaping the spline.
    return path_record_point(path, rec, n - 2);
}

Vec3 owner_forward(CpuContext& ctx, u32 owner) {
    const u32 m = gcall_virtual(ctx, object_root_of(owner, Flavour::shared), node_entity::ROTATION);
    const Mat3 r = mat3_at(m);
    return Vec3{r.m[2], r.m[5], r.m[8]};

}

// Clearing comes after setting, so a bit given in both masks ends up clear: flags 1, set 6, clear
// 3 leaves 4.
void brain_flags(u32 brain, u32 set_bits, u32 clear_bits) {
    set(brain, node_brain::flags, (get(brain, node_brain::flags) | set_bits) & ~clear_bits);
}

Nearest nearest_start(CpuContext& ctx, Vec3 from, float best) {
    Nearest r{0, best};
    IdTableWalk walk(ctx, entry::type803c_objects_by_id, entry::id_table_iter_next_anon1);
    while (const u32 obj = walk.next()) {
        const u32 kind = get(obj, path_object::path_kind);
        if (kind != KIND_PLAIN && kind != KIND_OWN_DISTANCE) continue;
        const Vec3 d = point_or_fallback(obj, 0, 1, 2) - from;
        const float sq = dot3(d, d);
        // On a tie the object met first stays. If nothing is closer, the result is object 0 with
        // dist_sq still equal to best.
        if (sq < r.dist_sq) r = {obj, sq};
    }
    return r;
}

void focus_until_past_start(CpuContext& ctx, u32 brain, u32 path, u32 index) {
    const u32 owner = get(brain, node_brain::owner);
    if (get(path, path_object::linked_id) == OBJECT_ID_NONE || owner == 0) return;
    const Vec3 a = end_or_fallback(path, index), b = point_or_fallback(path, index, 1, 2);
    // Positive while the start lies ahead: with start 10 and end 30 on one axis, an owner at 4
    // gives 20 * 6 = 120, one at 12 gives 20 * -2 = -40. Exactly at the start, or when both points
    // are the fallback, the product is 0 and counts as passed.
    const bool before = dot3(a - b, b - owner_position(ctx, owner)) > 0.0f;
    gcall<entry::flyer_receiver_set_flock_id>(ctx, brain, before ? get(path, path_object::linked_id) : OBJECT_ID_NONE);
}

float distance_along(CpuContext& ctx, u32 path, u32 index, Vec3 at) {
    GuestFrame frame(ctx, 24);
    // The query takes guest addresses, so the position is copied into the frame first.
    vec3_put(frame.at(0), at);
    return gcall_f<entry::record28_list_eval>(ctx, path, index, frame.at(0), frame.at(12));
}
}  // namespace path_walk
