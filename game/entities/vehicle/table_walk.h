// One walk over every live object of an id table, for the senders that address each vehicle of
// a class in turn. The table's walk counter stays raised for the whole walk and comes down on
// every way out, so an object taken out of the table by what the visit sends only has its node
// marked; the marked nodes are freed once the last walk of the table ends.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace vehicle {
class TableWalk {
public:
    TableWalk(CpuContext& ctx, u32 table) : ctx_(ctx), table_(table) {
        set(table_, idtab::walks, get(table_, idtab::walks) + 1);
    }
    ~TableWalk() {
        const u32 walks = get(table_, idtab::walks) - 1;
        set(table_, idtab::walks, walks);
        if (walks == 0) id_table_purge_deleted(ctx_, table_);
    }
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;

    // `visit(object)` for each object not marked and not being removed; the walk moves on from
    // an object only after its visit.
    template <typename Visit>
    void each(Flavour f, Visit visit) {
        IdIter it{table_, 0, 0};
        for (id_table_iter_step(it, true, f); it.node != 0; id_table_iter_step(it, true, f))
            visit(get(it.node, idnode::item));
    }

private:
    CpuContext& ctx_;
    u32 table_;
};
}  // namespace vehicle
