// A walk of one of the soldier file's id tables (the soldier table or the companion table)
// under the table's walk counter: removals meanwhile only mark their nodes, and the last walk to
// leave frees them, on every way out.
#pragma once
#include "game/animation/controllers/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/objects/objects.h"

class SoldierWalk {
public:
    explicit SoldierWalk(CpuContext& ctx, u32 table = entry::lod_entity_table) : ctx_(ctx), it_{table, 0, 0} {
        set(it_.table, idtab::walks, get(it_.table, idtab::walks) + 1);
    }
    ~SoldierWalk() {
        const u32 walks = get(it_.table, idtab::walks) - 1;
        set(it_.table, idtab::walks, walks);
        if (walks == 0) gcall<entry::soldier_table_purge_deleted>(ctx_, it_.table);
    }
    SoldierWalk(const SoldierWalk&) = delete;
    SoldierWalk& operator=(const SoldierWalk&) = delete;

    // `act(object)` for every object not being removed, the walk already past it.
    template <typename Act>
    void each(Act&& act) {
        LoopBound bound("soldier table walk", get(it_.table, idtab::count) + 1);
        for (id_table_iter_step(it_, true, Flavour::id_vbase); it_.node != 0;) {
            bound.step();
            const u32 o = get(it_.node, idnode::item);
            id_table_iter_step(it_, true, Flavour::id_vbase);
            act(o);
        }
    }

private:
    CpuContext& ctx_;
    IdIter it_;
};
