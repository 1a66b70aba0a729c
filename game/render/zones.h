// The level's zone set: zones (boxes with neighbours and a descriptor in the level's zone table),
// their per-view visibility bytes and the spatial tree the box queries walk. The layouts are
// shared with the resource loader and the callers in other subsystems.
#pragma once
#include "game/render/entries.h"
#include "game/toolkit/record.h"

namespace zset {
constexpr Field<u32, 0> zones;        // counted array of Zone records
constexpr Field<u32, 4> tree;         // spatial tree root record, 0 when absent
constexpr Field<u32, 8> leaves;       // zone index per tree leaf
constexpr Field<u32, 12> leaf_count;
constexpr Field<i32, 16> count;
constexpr Field<u32, 20> visible;     // one byte per zone, bit v = seen in view v
constexpr Field<u32, 24> candidate;   // one byte per zone, bit v = candidate for view v
constexpr Field<u8, 28> allocated;
constexpr Field<u8, 29> byte29;
constexpr Field<u8, 30> loaded;
constexpr Field<u8, 31> camera_cull;
constexpr Field<u8, 32> view_test;
constexpr Field<u8, 33> fixed_view;
constexpr u32 fixed_position = 36;    // three floats
constexpr Field<u32, 48> data;        // the level's ZoneData
constexpr u32 size = 52;
static_assert(fields_fit(size, zones, tree, leaves, leaf_count, count, visible, candidate, allocated, byte29, loaded,
                         camera_cull, view_test, fixed_view, data));
// Zone indices travel as 16-bit values with 0xFFFF ending a list, so a set holds fewer.
constexpr i32 MAX_ZONES = 0xFFFF;
}  // namespace zset

namespace zone {
constexpr Field<u32, 0> geometry;     // object whose local box sits at +4 (six floats)
constexpr Field<u32, 4> neighbours;   // u32 zone indices
constexpr Field<i32, 8> neighbour_count;
constexpr Field<u32, 12> word12;
constexpr u32 centre = 16;            // three floats, world space
constexpr u32 position = 28;          // three floats
constexpr u32 size = 40;
static_assert(fields_fit(size, geometry, neighbours, neighbour_count, word12));
constexpr u32 GEOMETRY_BOX = 4;
}  // namespace zone

namespace zdata {
constexpr Field<i32, 12> count;
constexpr Field<u32, 16> infos;       // ZoneInfo, 12 bytes per zone
constexpr Field<u32, 32> group_mask;
constexpr Field<u32, 36> group_bits;
}  // namespace zdata

namespace zinfo {
constexpr Field<u8, 0> group_bit;
constexpr Field<u32, 4> group_mask;
constexpr Field<u32, 8> flags;
constexpr u32 size = 12;
constexpr u32 DISABLED = 0x2;
constexpr u32 SECOND_CLASS = 0x4;
constexpr u32 NO_SELF_MARK = 0x8;
}  // namespace zinfo

// Address of zone z's record (no range check; see zone_index_valid).
inline u32 zone_at(u32 zs, u32 z) { return get(zs, zset::zones) + zone::size * z; }
inline bool zone_index_valid(u32 zs, i32 z) { return z >= 0 && z < get(zs, zset::count); }
// The ZoneInfo record of zone z, or 0 when the set has no level zone table.
inline u32 zone_info(u32 zs, u32 z) {
    const u32 data = get(zs, zset::data);
    return data == 0 ? 0u : get(data, zdata::infos) + zinfo::size * z;
}
// Zone z's descriptor flags; a set without its level table reads as flags 0.
inline u32 zone_flags(u32 zs, u32 z) {
    const u32 info = zone_info(zs, z);
    return info == 0 ? 0u : get(info, zinfo::flags);
}
inline bool zone_first_class(u32 zs, u32 z) { return (zone_flags(zs, z) & zinfo::SECOND_CLASS) == 0; }
inline bool zone_disabled(u32 zs, u32 z) { return (zone_flags(zs, z) & zinfo::DISABLED) != 0; }

