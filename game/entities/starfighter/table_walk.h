// A walk over the live objects of an id table that keeps the table's walk counter raised while
// it lasts; the last walk out purges the nodes marked deleted meanwhile, however the walk ends.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace flyer {
// Objects being removed are passed over like deleted nodes.
class TableWalk : public IdLiveWalk {
public:
    TableWalk(CpuContext& ctx, u32 table, Flavour f) : IdLiveWalk(ctx, table, true, f) {}
};
}  // namespace flyer
