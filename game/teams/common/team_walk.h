// The team layer's walk over its live-object tables: the same protocol as the object model's
// walk (walk counter, step before the visit, purge by the last walker), but each step and the
// purge go through the team layer's own container routines, as the game's code does.
#pragma once
#include "game/objects/objects.h"
#include "game/teams/common/entries.h"

// `vbase`: the table's objects keep their id in the game-object virtual base (the location
// group table); otherwise the id is the object's own word (the team asset table). Objects on
// their way out are passed over. `act` returns true to stop; the result says whether it did.
template <typename Act>
bool team_table_each(CpuContext& ctx, u32 table, bool vbase, Act&& act) {
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    bool stopped = false;
    {
        // The iterator {table, bucket, node} lives where the step routines can read it.
        GuestFrame frame(ctx, 12);
        const u32 it = frame.at(0);
        wr32(it, table);
        wr32(it + 4, 0);
        wr32(it + 8, 0);
        const auto step = [&]() {
            if (vbase) gcall<entry::id_table_iter_next_live_vb>(ctx, it, 1u);
            else gcall<entry::id_table_iter_next_live>(ctx, it, 1u);
        };
        step();
        LoopBound bound("team table walk", 0x400000u);
        while (const u32 node = rd32(it + 8)) {
            bound.step();
            const u32 obj = get(node, idnode::item);
            step();
            if (act(obj)) {
                stopped = true;
                break;
            }
        }
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) gcall<entry::id_table_purge_deleted_b>(ctx, table);
    return stopped;
}
