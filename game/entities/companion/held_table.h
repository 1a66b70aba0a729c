// An id table held for walking: while one of these lives, erasures only mark their nodes; the
// last holder to let go purges the marked ones, whichever way its caller returns.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

class HeldTable {
public:
    HeldTable(CpuContext& ctx, u32 table) : hold_(ctx, table), table_(table) {}
    // The first live object (not being removed) that `pick` accepts; 0 when none does.
    template <typename Pick>
    u32 first(Flavour f, Pick&& pick) const {
        IdIter it{table_, 0, 0};
        for (;;) {
            id_table_iter_step(it, true, f);
            if (it.node == 0) return 0;
            if (const u32 obj = get(it.node, idnode::item); pick(obj)) return obj;
        }
    }

    // `act(object)` for every live object, the walk already past it when `act` runs (so `act`
    // may remove it).
    template <typename Act>
    void each(Flavour f, Act&& act) const {
        LoopBound bound("held id table walk", get(table_, idtab::count) + 1);
        IdIter it{table_, 0, 0};
        for (id_table_iter_step(it, true, f); it.node != 0;) {
            bound.step();
            const u32 obj = get(it.node, idnode::item);
            id_table_iter_step(it, true, f);
            act(obj);
        }
    }

private:
    IdWalkHold hold_;
    u32 table_;
};
