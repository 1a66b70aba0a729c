// What the game-type managers of game types 0 and 4 share: their teardown off their file's
// instance list and their start.
#pragma once
#include "game/logic/managers/entries.h"
#include "game/logic/managers/manager.h"
#include "game/math/entries.h"

// Its own table, off the instance list, then the base's.
inline void game_type_manager_teardown(CpuContext& ctx, u32 m, u32 vtable, u32 instances) {
    set(m, manager::vtable, vtable);
    gcall<entry::dlist_remove_value>(ctx, instances, m);
    gcall<entry::manager_dtor_a>(ctx, m);
}
// Serving the mode bit `mask` under the owner (the LogicRoot); without an owner it stays inactive.
inline void game_type_manager_start(CpuContext& ctx, u32 m, u32 root, u32 mask) {
    if (root == 0) return;
    set(m, manager::mode_mask, mask);
    gcall<entry::manager_attach>(ctx, m, root);
}
