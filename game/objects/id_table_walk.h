// A walk over an id hash table by the table's own protocol, for code that walks a table of
// any flavour with or without the skip of objects being removed.
#pragma once
#include "game/objects/objects.h"

// Walks the table in table order under its walk counter: bucket order, then chain order,
// passing over marked nodes (and, with `skip_removed`, objects being removed). The iterator
// moves on before `act` runs, so `act` may remove objects; `act` returns true to stop. The
// counter is given back on every path and the last walker purges what was removed meanwhile.
// Returns whether `act` stopped the walk.
template <typename Act>
bool id_table_each(CpuContext& ctx, u32 table, bool skip_removed, Flavour f, Act&& act) {
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    id_table_iter_step(it, skip_removed, f);
    LoopBound bound("id table walk", 0x400000u);
    bool stopped = false;
    while (it.node != 0) {
        bound.step();
        const u32 obj = get(it.node, idnode::item);
        id_table_iter_step(it, skip_removed, f);
        if (act(obj)) {
            stopped = true;
            break;
        }
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
    return stopped;
}
