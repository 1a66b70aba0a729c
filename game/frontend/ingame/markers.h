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
#include "game/replicated/level/capture_post.h"  // the marker record (map_marker)
