// Benchmark set-up shared by the path-walking node benchmarks: one path object with one curved
// record, filed alone in the path objects' id table.
#pragma once
#include "game/logic/kind_c/kind_c.h"
#include "game/math/geometry.h"
#include "game/session/messages/entries.h"

namespace bench {
// Where the path object, its record's arrays and its table node live.
struct PathObjectLayout {
    u32 path, record, points, flags, distances, buckets, node;
};

// The path object `id` (of `kind`) with a record of `count` points 10 units apart along x, every
// third one flagged, listed in an otherwise empty table of four buckets.
inline void build_path_object(const PathObjectLayout& l, u32 id, u32 kind, u32 count) {
    guest_fill(l.path, 0, path_object::size);
    set(l.path, path_object::id, id);
    set(l.path, path_object::path_kind, kind);
    set(l.path, path_object::record_count, 1u);
    set(l.path, path_object::records, l.record);
    set(l.record, path_record::point_count, count);
    set(l.record, path_record::points, l.points);
    set(l.record, path_record::flags, l.flags);
    set(l.record, path_record::distances, l.distances);
    for (u32 i = 0; i < count; ++i) {
        vec3_put(l.points + 12 * i, Vec3{10.0f * (float)i, 0.0f, (float)(i % 4)});
        wr8(l.flags + i, (u8)(i % 3 == 0 ? 1 : 0));
        wrf(l.distances + 4 * i, 10.0f * (float)i);
    }
    const u32 table = entry::type803c_objects_by_id;
    guest_fill(table, 0, idtab::record_size);
    guest_fill(l.buckets, 0, 16);
    set(table, idtab::buckets, l.buckets);
    set(table, idtab::size, 4u);
    set(l.node, idnode::item, l.path);
    set(l.node, idnode::next, 0u);
    set(l.node, idnode::deleted, 0);
    wr32(l.buckets + 4 * (id & 3), l.node);
}
}  // namespace bench
