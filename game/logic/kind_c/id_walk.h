// A walk over one of the game's id hash tables for the node classes: the table's walk counter is
// held for the walk's whole life, so removals made meanwhile only mark their nodes, and it is
// given back on every way out; the walk that brings it back to 0 purges what was marked.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

class KindIdWalk {
public:
    KindIdWalk(CpuContext& ctx, u32 table, bool skip_removed, Flavour f)
        : ctx_(ctx), it_{table, 0, 0}, skip_(skip_removed), flavour_(f) {
        set(table, idtab::walks, get(table, idtab::walks) + 1);
        id_table_iter_step(it_, skip_, flavour_);
    }
    ~KindIdWalk() {
        const u32 walks = get(it_.table, idtab::walks) - 1;
        set(it_.table, idtab::walks, walks);
        if (walks == 0) id_table_purge_deleted(ctx_, it_.table);
    }
    KindIdWalk(const KindIdWalk&) = delete;
    KindIdWalk& operator=(const KindIdWalk&) = delete;
    // The next object (the iterator is already past it, so acting on it may remove it); 0 at the end.
    u32 next() {
        if (it_.node == 0) return 0;
        bound_.step();
        const u32 obj = get(it_.node, idnode::item);
        id_table_iter_step(it_, skip_, flavour_);
        return obj;
    }

private:
    CpuContext& ctx_;
    IdIter it_;
    bool skip_;
    Flavour flavour_;
    LoopBound bound_{"node id table walk", 1u << 22};
};
