// Instances of the id table operations that sit among the behaviour nodes' inline code:
// finds and iterator advances, each compiled for one element type. They differ only in
// where the element keeps its id and state bits (the object itself, or the virtual base its class
// table names 16 bytes back) and in whether the caller's skip byte is honoured.
#include "game/objects/objects.h"

// The advance over the tables embedded in logic records (percepts and the like): it stops at every
// node not marked deleted and never looks at the element, so its skip byte has no effect.
GUEST_FUNCTION(percept_table_iter_next, 0x08BCC718) { id_table_iter_advance(ctx.a0(), false, Flavour::game); }
// a0 one of those tables: the nodes marked during walks are unlinked and released.
GUEST_FUNCTION(percept_table_purge, 0x08BCC794) { id_instance::purge(ctx); }

// Iterator advances over elements that keep their id in the virtual base.
GUEST_FUNCTION(id_table_iter_next_c61c, 0x08BCC600) { id_instance::iter_next<Flavour::id_vbase>(ctx); }
GUEST_FUNCTION(id_table_iter_next_c424, 0x08BCCD78) { id_instance::iter_next<Flavour::id_vbase>(ctx); }
GUEST_FUNCTION(id_table_iter_next_b358, 0x08BCCE20) { id_instance::iter_next<Flavour::id_vbase>(ctx); }
// The copies the map screens' layers walk the team objects, the networked game type's objects and
// the objectives with.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_iter_next_map_layer) { id_instance::iter_next<Flavour::id_vbase>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_iter_next_gt5) { id_instance::iter_next<Flavour::id_vbase>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_iter_next_flagged_b) { id_instance::iter_next<Flavour::id_vbase>(ctx); }

// Finds on tables whose elements carry their id themselves.
GUEST_FUNCTION(id_table_find_anon1, 0x08BCC8A4) { id_instance::find<Flavour::game>(ctx); }
GUEST_FUNCTION(id_table_find_f, 0x08BCC9FC) { id_instance::find<Flavour::game>(ctx); }
GUEST_FUNCTION(id_table_find_d8dc, 0x08BCCBC8) { id_instance::find<Flavour::game>(ctx); }
// Finds on tables whose elements carry it in the virtual base.
GUEST_FUNCTION(id_table_find_u, 0x08BCCA84) { id_instance::find<Flavour::id_vbase>(ctx); }
GUEST_FUNCTION(id_table_find_n, 0x08BCCC50) { id_instance::find<Flavour::id_vbase>(ctx); }
GUEST_FUNCTION(id_table_find_o, 0x08BCCCE4) { id_instance::find<Flavour::id_vbase>(ctx); }

// The replicated classes' copies: the advance over elements whose state bits sit in the virtual
// base named 12 bytes back, and the find on such a table.
GUEST_FUNCTION(id_table_iter_next_live_vbase12, 0x08BECE34) { id_instance::iter_next<Flavour::shared>(ctx); }
GUEST_FUNCTION(id_table_find_vbase12_r, 0x08BE1DF0) { id_instance::find<Flavour::shared>(ctx); }
