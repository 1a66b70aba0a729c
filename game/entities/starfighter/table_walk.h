// A walk over the live objects of an id table that keeps the table's walk counter raised while
// it lasts; the last walk out purges the nodes marked deleted meanwhile, however the walk ends.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace flyer {
class TableWalk {
public:
    TableWalk(CpuContext& ctx, u32 table, Flavour f) : ctx_(ctx), it_{table, 0, 0}, flavour_(f) {
        set(table, idtab::walks, get(table, idtab::walks) + 1);
    }
    ~TableWalk() {
        const u32 walks = get(it_.table, idtab::walks) - 1;
        set(it_.table, idtab::walks, walks);
        if (walks == 0) id_table_purge_deleted(ctx_, it_.table);
    }
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;
    // The node's item before the step; the next live one, 0 at the end.
    u32 next() {
        id_table_iter_step(it_, true, flavour_);
        return it_.node != 0 ? get(it_.node, idnode::item) : 0u;
    }

private:
    CpuContext& ctx_;
    IdIter it_;
    Flavour flavour_;
};
}  // namespace flyer
