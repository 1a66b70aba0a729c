// The in-game map frame: the level's map description, the world point shown at the map area's
// reference point, and the reads of that reference point and of the map's scale on the current
// screen. The marker and unit layers place their icons through these.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/frontend/ingame/entries.h"  // the functions named below

namespace level_map {
constexpr Field<u32, 0> picture_key;  // a bank record key
constexpr Field<float, 4> extent_x;
constexpr Field<float, 8> extent_z;
constexpr Field<float, 12> centre_x;
constexpr Field<float, 16> centre_y;
constexpr Field<float, 20> centre_z;
constexpr u32 size = 24;
static_assert(fields_fit(size, picture_key, extent_x, extent_z, centre_x, centre_y, centre_z));
}  // namespace level_map

namespace map_frame {
// The four screens that carry a map: the positional ones place markers from world coordinates,
// the schematic ones on template widgets; the first of each pair lets the player pick a marker.
constexpr u32 SCREEN_POSITIONAL_SELECT = 0xBF679E15u;
constexpr u32 SCREEN_POSITIONAL = 0x3089E67Du;
constexpr u32 SCREEN_SCHEMATIC_SELECT = 0xD0C953CCu;
constexpr u32 SCREEN_SCHEMATIC = 0x8357E426u;
constexpr u32 MASK_POSITIONAL = 2, MASK_SCHEMATIC = 8;
constexpr u32 NO_MARKER = 999;
constexpr u32 TEAM_LIST_SLOTS = 8;
// A screen's own key getter, in its class table.
inline constexpr VOff screen_key_get = 0xC0_vb;
// The map origin's x, y, z.
constexpr u32 ORIGIN_X = 0, ORIGIN_Y = 4, ORIGIN_Z = 8;
}  // namespace map_frame

// The calls other code makes (guest functions, declared in the generated entries.h):
//   map_point_get(a0 out x, a1 out y): the map area's reference point on the current screen,
//     (0, 0) without the map area widget, nothing written without a current screen;
//   map_scale_get(a0 out x scale, a1 out z scale): screen units per world unit along x and z,
//     the default scale on both without the widget or with an extent of exactly zero.
