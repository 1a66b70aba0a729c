// The id-table copies the entity construction and destruction use: the image keeps one copy of
// the insert for the active world's table and one for the table of every entity, the removal and
// the set-up of the latter. Every entity keeps its id in the virtual base named 16 bytes back.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"

// a0 table, a1 entity: filed under its id unless a live node holds that id already or the entity
// is being removed.
GUEST_FUNCTION(id_table_insert_active, 0x08BDECEC) { id_instance::insert<controllable::ID_BASE>(ctx); }
GUEST_FUNCTION(id_table_insert_o, 0x08BDEE30) { id_instance::insert<controllable::ID_BASE>(ctx); }
// a0 table, a1 entity (0: nothing); v0 1 when its node was unlinked, or only marked while the
// table is walked.
GUEST_FUNCTION(id_table_remove_o, 0x08BDEC0C) { id_instance::remove<controllable::ID_BASE>(ctx); }
// a0 table, a1 size exponent (a byte).
GUEST_FUNCTION(id_table_init_o, 0x08BDEDC0) { id_instance::init(ctx); }
