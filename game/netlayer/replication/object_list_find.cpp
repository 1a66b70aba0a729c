// The find of the simulation objects' id table (`object_list`): a0 table, a1 id, a2 skip byte;
// v0 the object (not its virtual base) or 0. The class keeps the id in the virtual base named
// 12 bytes before its table's address point.
#include "game/netlayer/replication/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

GUEST_FUNCTION(id_table_find_b, 0x08BAB88C) { id_instance::find<Flavour::shared>(ctx); }
