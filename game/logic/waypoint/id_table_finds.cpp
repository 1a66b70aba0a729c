// The id finds of the object classes the waypoint agent resolves ids in: the waypoint objects,
// the waypoints, the type-58 occupants and the first object table. Each is the image's copy of
// the shared find for its element class; a0 table, a1 id, a2 skip byte; v0 the object or 0.
#include "game/logic/waypoint/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// Elements that carry their id themselves.
GUEST_FUNCTION(id_table_find_r, 0x08BAB210) { id_instance::find<Flavour::game>(ctx); }
GUEST_FUNCTION(id_table_find_a, 0x08BABBD0) { id_instance::find<Flavour::game>(ctx); }
GUEST_FUNCTION(id_table_find_t, 0x08BAC2DC) { id_instance::find<Flavour::game>(ctx); }
// Elements that carry it in the virtual base named 12 bytes before their table's address point.
GUEST_FUNCTION(id_table_find_y, 0x08BAB7F8) { id_instance::find<Flavour::shared>(ctx); }
