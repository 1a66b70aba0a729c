// The sector module's record: one capturable site of the level, mirroring a world object, with
// its weighted links to neighbouring sectors, and the link entry.
#pragma once
#include "game/sectors/containers.h"
#include "game/toolkit/toolkit.h"

namespace sector {
constexpr Field<u32, 0> id;               // the world object's id, 999 for none
constexpr Field<u32, 4> game_type_mask;   // bit n: present in game type n
constexpr Field<u8, 8> enabled;
constexpr Field<float, 12> x;
constexpr Field<float, 16> y;
constexpr Field<float, 20> z;
constexpr Field<u32, 24> side;            // 0, 1, or 2 for neutral
constexpr Field<u32, 28> team_word;
constexpr Field<u32, 32> group_mask;
constexpr Field<u8, 36> is_source;
constexpr Field<u8, 37> capturable;
constexpr Field<u32, 40> param_a;
constexpr Field<u32, 44> param_b;
constexpr Field<u16, 48> event_on_change;
constexpr Field<u16, 50> event_on_neutral;
constexpr Field<u16, 52> event_on_side0;
constexpr Field<u16, 54> event_on_side1;
constexpr Field<u32, 56> kind;
constexpr Field<u32, 60> category;
constexpr u32 links = 64;                 // an id table of SectorLink, keyed by neighbour id
constexpr Field<float, 88> progress;
constexpr Field<u8, 92> boosted;
constexpr Field<float, 96> score_boost;
constexpr Field<float, 100> score_neutralize;
constexpr Field<float, 104> score_capture;
constexpr Field<u32, 108> threat_count;
constexpr u32 size = 112;
static_assert(fields_fit(size, id, game_type_mask, enabled, x, y, z, side, team_word, group_mask, is_source, capturable, param_a,
                         param_b, event_on_change, event_on_neutral, event_on_side0, event_on_side1, kind, category, progress,
                         boosted, score_boost, score_neutralize, score_capture, threat_count));
static_assert(links + idtab::record_size <= progress.offset);

constexpr u32 SIDE_NEUTRAL = 2;
constexpr u16 NO_EVENT = 0xFFFF;
constexpr u32 GROUP_HOME = 8;  // with `capturable`: the side's home sector
constexpr u32 CATEGORY_BASE = 3;

// The squared distance between two sectors' positions.
inline float distance_sq(u32 a, u32 b) {
    const float dx = get(a, x) - get(b, x), dy = get(a, y) - get(b, y), dz = get(a, z) - get(b, z);
    return dx * dx + dy * dy + dz * dz;
}
}  // namespace sector

// Tells the peers that the sector with this id is gone (message 0x80B8; nothing when no message
// is free).
void sector_removed_send(CpuContext& ctx, u32 id);

namespace sector_link {
constexpr Field<u32, 0> neighbour_id;
constexpr Field<float, 4> weight;
constexpr u32 size = 8;
static_assert(fields_fit(size, neighbour_id, weight));
}  // namespace sector_link
