// The objectives' view table as a running level fills it, for tests whose path asks whether a
// team holds an objective (the team-choice question of the session words): one held objective
// per team given, each its own virtual base, one bucket each. The objectives' "is held" slot is
// a method of their class, which the test hands out at `held_slot` (a double answering non-zero).
#pragma once
#include <vector>
#include "game/flow/level/entries.h"
#include "game/toolkit/toolkit.h"

// Builds the table from `area` on (at most 8 teams; about 0x400 bytes); no teams empties it.
inline void k6_held_objectives_put(u32 area, u32 held_slot, const std::vector<u32>& teams) {
    constexpr u32 BUCKETS = 8;
    const u32 buckets = area;
    u32 next = area + 4 * BUCKETS;
    for (u32 i = 0; i < BUCKETS; ++i) wr32(buckets + 4 * i, 0);
    for (u32 i = 0; i < teams.size() && i < BUCKETS; ++i) {
        const u32 vtable = next + 16;
        wr32(vtable - 16, 0);
        wr32(vtable + 0x38, held_slot);
        const u32 obj = next + 0x80;
        guest_fill(obj, 0, 0x40);
        wr32(obj, vtable);
        wr32(obj + 56, teams[i]);
        const u32 node = obj + 0x40;
        wr32(node, obj), wr32(node + 4, 0), wr32(node + 8, 0);
        wr32(buckets + 4 * i, node);
        next += 0x100;
    }
    const u32 t = entry::objective_view_table;
    wr32(t, buckets), wr32(t + 4, BUCKETS), wr32(t + 8, 0), wr32(t + 12, (u32)teams.size());
}
