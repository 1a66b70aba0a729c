// One walk over the live objects of an id table, for the routines that visit each vehicle (or
// other object) of a table in turn. The table's walk counter stays raised while the walk lasts
// and comes down however it ends, so an object that a visit takes out of the table only has its
// node marked; the last walk out frees the marked nodes.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace vehicle {
// Objects being removed are passed over like marked nodes; the walk moves on from an object only
// at the following call, after its visit.
class TableWalk : public IdLiveWalk {
public:
    TableWalk(CpuContext& ctx, u32 table, Flavour f) : IdLiveWalk(ctx, table, true, f) {}
};
}  // namespace vehicle
