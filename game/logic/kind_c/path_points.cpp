// Points on the records of path objects: a record is checked once before anything of it is read,
// since path objects come from level data; the point at a distance is the spline through the four
// points around the segment that holds it.
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/entries.h"
#include "game/math/entries.h"

namespace {
constexpr u32 POINT_LIMIT = 0x10000;  // far more points than any record of the game holds
constexpr u32 MIN_POINTS = 4;         // the spline needs points i..i+3

bool inside_memory(u32 addr, u32 len) { return addr != 0 && guest_clip_len(addr, len) == len; }
bool straight(u32 rec, u32 i) { return (rd8(get(rec, path_record::flags) + i) & path_record::STRAIGHT) != 0; }
}  // namespace

u32 path_walkable_record(u32 path, u32 index) {
    if (index >= get(path, path_object::record_count)) return 0;
    const u32 rec = get(path, path_object::records) + path_record::size * index;
    if (!inside_memory(rec, path_record::size)) return 0;
    const u32 n = get(rec, path_record::point_count);
    if (n < MIN_POINTS || n > POINT_LIMIT) return 0;
    const u32 d = get(rec, path_record::distances);
    if (!inside_memory(get(rec, path_record::points), n * path_record::POINT_SIZE) || !inside_memory(get(rec, path_record::flags), n) ||
        !inside_memory(d, 4 * n))
        return 0;
    for (u32 i = 1; i < n; ++i) {
        if (!(rdf(d + 4 * i) >= rdf(d + 4 * (i - 1)))) return 0;
    }
    return rec;
}

Vec3 path_record_point(u32 path, u32 record, u32 i) {
    return vec3_at(get(record, path_record::points) + path_record::POINT_SIZE * i) + vec3_at(path + path_object::origin);
}

float path_record_length(u32 path, u32 index) {
    const u32 rec = path_walkable_record(path, index);
    if (rec == 0) return 0.0f;
    return rdf(get(rec, path_record::distances) + 4 * (get(rec, path_record::point_count) - 3));
}

Vec3 path_point_at(CpuContext& ctx, u32 path, u32 index, float s) {
    const u32 rec = path_walkable_record(path, index);
    if (rec == 0) return vec3_at(entry::mathconst_zero3_a);
    const u32 n = get(rec, path_record::point_count);
    GuestFrame frame(ctx, 20);
    const u32 fraction = frame.at(0), segment = frame.at(4), out = frame.at(8);
    gcall_f<entry::key_segment_find>(ctx, rec, fraction, segment, s);
    const u32 i = rd32(segment);
    if (i + 3 >= n) return vec3_at(entry::mathconst_zero3_a);  // distances that leave no four points
    const u32 p = get(rec, path_record::points) + path_record::POINT_SIZE * i;
    const u32 prev = i > 0 && straight(rec, i - 1) ? 1u : 0u;
    const u32 next = i + 1 <= n - 3 && straight(rec, i + 1) ? 1u : 0u;
    gcall<entry::spline_eval_vec3>(ctx, p, p + 12, p + 24, p + 36, prev, straight(rec, i) ? 1u : 0u, next, out, rdf(fraction));
    return vec3_at(out) + vec3_at(path + path_object::origin);
}
