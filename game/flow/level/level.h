// Shared parts of the level and round routines: the round words' constants and the walk over
// the game's id hash tables that these routines use.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/objects/objects.h"

namespace level {
constexpr u32 TEAM_NONE = 4;
constexpr i32 GAME_TYPE_STORY = 5;  // the game type without an objective win
constexpr u32 STATE_SETUP = 0;
constexpr u32 STATE_START_COUNTDOWN = 1;
constexpr u32 STATE_RUNNING = 2;
constexpr u32 STATE_FINAL_COUNTDOWN = 3;
constexpr u32 STATE_ROUND_OVER = 4;
constexpr u32 STATE_POST_ROUND = 6;
constexpr u32 STATE_FINISHED = 7;
constexpr u32 STATE_FINISHED_STORY = 8;
constexpr u32 ID_NONE = 999;

// Where a listed object's virtual base sits: the word this many bytes before its virtual table
// holds the offset from the object.
constexpr u32 VBASE_BACK_ENTITY = 16;
constexpr u32 VBASE_BACK_PLAYER = 12;
constexpr u32 VBASE_FLAGS = 10;  // halfword; bit 0 set = the object is switched off
constexpr u32 VBASE_ID = 4;

inline u32 vbase_of(u32 obj, u32 back) { return obj + rd32(rd32(obj) - back); }
inline bool object_disabled(u32 obj, u32 back) { return (rd16(vbase_of(obj, back) + VBASE_FLAGS) & 1u) != 0; }

// Walks the live nodes of an id hash table under its walk counter, handing each object to
// `act` (which returns true to stop). Nodes erased meanwhile are left marked and `purge` runs
// on the table when the last walker leaves (some callers reach the image's own purge routine).
template <typename Purge, typename Act>
void id_table_walk_with(CpuContext& ctx, u32 table, Purge&& purge, Act&& act) {
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    const u32 buckets = get(table, idtab::buckets);
    const u32 size = get(table, idtab::size);
    LoopBound bound("level id table walk", 1u << 22);
    bool stop = false;
    for (u32 b = 0; b < size && !stop; ++b) {
        bound.step();
        for (u32 node = rd32(buckets + 4 * b); node != 0 && !stop;) {
            bound.step();
            const u32 next = get(node, idnode::next);
            if (get(node, idnode::deleted) == 0) stop = act(get(node, idnode::item));
            node = next;
        }
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) purge(ctx, table);
}

// The same walk with the shared purge; objects that are switched off are skipped when
// `skip_disabled` is set.
template <typename Act>
void id_table_walk(CpuContext& ctx, u32 table, bool skip_disabled, u32 vbase_back, Act&& act) {
    id_table_walk_with(ctx, table, id_table_purge_deleted, [&](u32 obj) {
        return skip_disabled && object_disabled(obj, vbase_back) ? false : act(obj);
    });
}
}  // namespace level
