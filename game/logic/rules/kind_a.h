// The group strategy base's helpers for the strategy classes built on it (record views in
// game/logic/behaviour/node_kinds.h).
#pragma once
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/rules/entries.h"

// Member `index` of the node's group, resolved in the member table (objects being removed are
// passed over), or 0: no owner, no such member, or an id that resolves to nothing.
u32 kind_a_resolve_member(CpuContext& ctx, u32 node, u32 index);
// A strategy class's destructor that adds nothing to the base's: its own table, then the base's
// teardown; the deleting entry frees the storage afterwards.
void kind_a_derived_teardown(CpuContext& ctx, u32 node, u32 vtable, bool free_storage);
