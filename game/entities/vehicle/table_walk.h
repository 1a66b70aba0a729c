// One walk over the live objects of an id table, for the routines that visit each vehicle (or
// other object) of a table in turn. The table's walk counter stays raised while the walk lasts
// and comes down however it ends, so an object that a visit takes out of the table only has its
// node marked; the last walk out frees the marked nodes.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace vehicle {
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
    // The next object that is neither marked nor being removed; 0 once the table is done. The
    // walk moves on from an object only at the following call, after its visit.
    u32 next() {
        id_table_iter_step(it_, true, flavour_);
        return it_.node != 0 ? get(it_.node, idnode::item) : 0u;
    }

private:
    CpuContext& ctx_;
    IdIter it_;
    Flavour flavour_;
};
}  // namespace vehicle
