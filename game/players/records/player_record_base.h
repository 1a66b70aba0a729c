// The player record base's own fields around its player state block (+60..+147), as the record
// base and the classes built on it read them. The derived classes' fields start at +232.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/rules/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/player_state.h"

namespace prb {
constexpr u32 AT = pstate::RECORD_OFFSET;
constexpr Field<u32, AT + pstate::entity_id.offset> controlled;  // the entity it controls, 999 = none
constexpr Field<u8, AT + pstate::flag.offset> dirty;              // the block waits to be sent
constexpr Field<u32, AT + pstate::team.offset> team;              // team code, 4 = none
constexpr Field<u32, AT + pstate::word76.offset> word136;
constexpr Field<u32, AT + pstate::flag_bits.offset> flag_bits;    // FLAG_* below
constexpr Field<u32, AT + pstate::text_key.offset> label_key;
constexpr Field<i32, 148> side;
constexpr Field<u32, 152> crew_key;      // definition key of the crewing soldier (vehicles and other non-soldiers)
constexpr Field<u32, 156> crew_id;       // that soldier's id, 999 = none
constexpr Field<u32, 160> second_id;
constexpr Field<u32, 164> link_value;    // handed to the entity's list member
constexpr Field<i32, 168> entity_word104;
constexpr Field<i32, 172> entity_word108;
constexpr Field<u32, 176> spawn_word176;  // copied into +136 after each spawn
constexpr Field<u8, 180> team_listed_b;   // in the second per-team list (session game type 4)
constexpr Field<u8, 181> team_listed;     // in the per-team id list
constexpr Field<u8, 182> spawn_byte_a;    // the three cleared after every spawn
constexpr Field<u8, 183> spawn_byte_b;
constexpr Field<u8, 184> spawn_byte_c;
constexpr Field<u32, 188> item_keys;
constexpr u32 ITEM_KEYS = 4;
constexpr Field<u32, 204> loadout;        // six words copied into a new soldier's list member
constexpr u32 LOADOUT_WORDS = 6;
constexpr Field<u32, 228> word228;
constexpr u32 size = 232;
static_assert(fields_fit(size, side, crew_key, crew_id, second_id, link_value, entity_word104, entity_word108, spawn_word176,
                         team_listed_b, team_listed, spawn_byte_a, spawn_byte_b, spawn_byte_c, item_keys, loadout, word228));
static_assert(AT + pstate::size == side.offset);
static_assert(item_keys.offset + 4 * ITEM_KEYS <= loadout.offset && loadout.offset + 4 * LOADOUT_WORDS == word228.offset);

constexpr u32 FLAG_LABEL = 1u << 0;     // the entity's flag bit 7 at its spawn: the label is the display text
constexpr u32 FLAG_AUTO = 1u << 1;      // set by the automatic player record
constexpr u32 FLAG_PLACED = 1u << 2;    // the record carries a placed transform
constexpr u32 FLAG_SPAWNED = 1u << 3;   // an entity was spawned at least once
constexpr u32 FLAG_TEAM_SHIFT = 5;      // bits 5..8: the low four bits of the team word
constexpr u32 FLAG_TEAM_BITS = 15u << FLAG_TEAM_SHIFT;
}  // namespace prb

// Walks the session player table (objects being removed passed over) with the table's walk
// counter held, `visit` seeing each record; `visit` answers true to stop. The last walk to let
// go purges what was marked meanwhile. Answers whether `visit` stopped the walk.
template <typename F>
bool session_players_walk(CpuContext& ctx, F visit) {
    constexpr u32 SKIP_REMOVED = 1;
    const u32 table = entry::player_table_e;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    bool stopped = false;
    {
        const GuestFrame frame(ctx, idtab_iter::size);
        const u32 it = frame.at(0);
        set(it, idtab_iter::table, table);
        set(it, idtab_iter::bucket, 0u);
        set(it, idtab_iter::entry, 0u);
        gcall<entry::id_table_iter_next_e>(ctx, it, SKIP_REMOVED);
        LoopBound bound("session player walk", 1u << 22);
        while (const u32 node = get(it, idtab_iter::entry)) {
            bound.step();
            if (visit(get(node, idnode::item))) {
                stopped = true;
                break;
            }
            gcall<entry::id_table_iter_next_e>(ctx, it, SKIP_REMOVED);
        }
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
    return stopped;
}
