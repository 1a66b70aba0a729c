// The map markers (the level's places of a side that serve as spawn points), as the map screens
// and the spawn selection read them from the level's marker table (an id table, `territory_table`).
//
// The calls other code makes (guest functions, declared in the generated entries.h):
//   map_screen_mask(): v0 2 on a positional map screen, 8 on a schematic one, else 0;
//   map_marker_count(): v0 the number of markers shown on the current screen's kind of map;
//   map_markers_update(a0 screen key): the marker slots of that map screen laid out again;
//   marker_template_position(a0 marker, a1 out pair), marker_name_show(a0 screen, a1 slot, a2 marker);
//   widgets_sort_vertical / widgets_sort_horizontal(a0 first, a1 end of an array of widgets);
//   spawn_marker_select(a0 slot index): v0 1 when that marker of the local side was chosen;
//   spawn_marker_apply(): the chosen marker goes to the local player's controller.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/frontend/ingame/entries.h"  // the functions named below

namespace map_marker {
constexpr Field<u32, 0> id;          // 999: none
constexpr Field<u32, 4> name_group;
constexpr Field<u32, 8> name_item;
constexpr Field<u32, 12> screen_mask;
constexpr Field<u32, 16> state;      // 3: settled
constexpr Field<u32, 20> kind;       // 3: anchor of a schematic layout
constexpr Field<u8, 24> shown;
constexpr Field<u8, 25> icon_override;
constexpr Field<u32, 28> side;       // above 1: neutral
constexpr Field<float, 36> x;
constexpr Field<float, 40> y;
constexpr Field<float, 44> z;
constexpr u32 size = 48;
static_assert(fields_fit(size, id, name_group, name_item, screen_mask, state, kind, shown, icon_override, side, x, y, z));
}  // namespace map_marker
