// The team and spawn bookkeeping shared by the chunk reader and the spawn decisions: the table of
// each team's unit kinds, the spawn tunables read from the level configuration, and the small
// object reads every decision makes (virtual bases, team field, active test, table walks).
#pragma once
#include "game/gameplay/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

constexpr u32 TEAM_CODES = 4;
constexpr u32 UNIT_KIND_SLOTS = 4;
constexpr u32 SPAWN_TUNABLE_COUNT = 31;

// Spawn flags: bits of an object's team field that also say which kind of unit a spawn wants.
constexpr u32 SPAWN_FLAG_2 = 2, SPAWN_FLAG_4 = 4, SPAWN_FLAG_8 = 8;
constexpr u32 TYPE_FLYER_COMPANION = 0x8004;
constexpr u32 TYPE_SOLDIER_COMPANION = 0x8005;

// The word of unit-kind slot `slot` of team `team` (both below 4).
inline u32 team_unit_kind_at(u32 team, u32 slot) { return entry::team_unit_kinds + 4 * (UNIT_KIND_SLOTS * team + slot); }
inline u32 team_unit_kind(u32 team, u32 slot) { return rd32(team_unit_kind_at(team, slot)); }
inline void team_unit_kinds_reset() {
    for (u32 i = 0; i < TEAM_CODES * UNIT_KIND_SLOTS; ++i) wr32(entry::team_unit_kinds + 4 * i, 0);
}
bool team_has_kind(u32 team);

// Spawn tunable `i` (0..30) as a word or a float.
inline u32 spawn_tunable(u32 i) { return rd32(entry::spawn_tunables + 4 * i); }
inline float spawn_tunable_f(u32 i) { return rdf(entry::spawn_tunables + 4 * i); }

// The gameplay objects' two virtual bases: the one that carries the id, type, state bits, team
// field and active test (offset in the table word 16 bytes back), and the placement base with
// the position and orientation operations and the life float (the word 12 bytes back).
inline u32 object_vbase(u32 obj) { return object_root_of(obj, Flavour::id_vbase); }
inline u32 object_placement(u32 obj) { return object_root_of(obj, Flavour::shared); }
inline u32 object_type_id(u32 obj) { return get(object_vbase(obj), oroot::flags) & oroot::TYPE_MASK; }
inline u32 object_id_of(u32 obj) { return get(object_vbase(obj), oroot::id); }
constexpr VOff VT_ACTIVE = 0x3C_vb;
constexpr VOff VT_POSITION = 0x14_vb;
constexpr VOff VT_ORIENTATION = 0x18_vb;
// The placement base's life float (above 0 while the unit counts).
constexpr Field<float, 40> PLACEMENT_LIFE;
// The team code every object of these tables keeps in its second word.
constexpr Field<u32, 4> OBJECT_TEAM_CODE;

// The tables the spawn decisions read, by the flavour their objects carry their id in. Filled by
// the code that brings each kind of object into play: the team objects (capture posts and the
// other type-0x8008 objects), the session players (id table E), the path objects (id table G),
// the members (id table J), the entities (id table P), the side regions (the zones) and the
// automatic player records (the spawn points); id tables X and Y are rows of their own.
constexpr Flavour TEAM_OBJECTS_FLAVOUR = Flavour::id_vbase;   // entry::objective_table
constexpr Flavour TABLE_E_FLAVOUR = Flavour::game;            // entry::player_table_e
constexpr Flavour TABLE_G_FLAVOUR = Flavour::game;            // entry::type803c_objects_by_id
constexpr Flavour TABLE_J_FLAVOUR = Flavour::id_vbase;        // entry::member_table
constexpr Flavour TABLE_P_FLAVOUR = Flavour::id_vbase;        // entry::entity_id_table
constexpr Flavour ZONES_FLAVOUR = Flavour::game;              // entry::side_region_table
constexpr Flavour SPAWN_POINTS_FLAVOUR = Flavour::game;       // entry::spawner_table
constexpr Flavour TABLES_XY_FLAVOUR = Flavour::id_vbase;      // entry::spawn_table_x, spawn_table_y

// Team objects: side word, state word, weight and flag word.
namespace team_object {
constexpr Field<u32, 32> side;
constexpr Field<u32, 144> state;
constexpr Field<float, 168> weight;
constexpr Field<u32, 176> flags;
constexpr u32 FLAG_ZONE_BOUND = 1u << 2;
}  // namespace team_object
// Objects of id table G: a word that must be 0, their side and their state.
namespace g_object {
constexpr Field<u32, 132> blocked;
constexpr Field<u32, 60> side;
constexpr Field<u32, 64> state;
}  // namespace g_object
// Zones: their side and the containment test (position in a1).
constexpr Field<u32, 84> ZONE_SIDE;
constexpr VOff VT_ZONE_CONTAINS = 0x98_vb;
// The companions' counted flag (bit 0).
constexpr Field<u32, 192> COMPANION_COUNTED;
constexpr u32 STATE_TESTED = 3;

// True when the session's game type lies in [lo, hi].
bool session_game_type_between(i32 lo, i32 hi);

inline bool vbase_active(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, object_vbase(obj), VT_ACTIVE) != 0; }
inline bool self_active(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, VT_ACTIVE) != 0; }
// The object's team field (its id base's team word, masked as object_team_get masks it).
u32 team_field_of(CpuContext& ctx, u32 obj);

// Walks an id table of these objects under its iteration counter, in table order, skipping
// deleted nodes and objects being removed (whose state bits sit where the table's flavour `f`
// puts the id: on the object itself or on its id base); `act` returns true to end the walk
// early. The counter is given back (and deferred removals purged by the last walker) on every
// path. Returns whether `act` ended the walk.
template <typename Act>
bool spawn_table_walk(CpuContext& ctx, u32 table, Flavour f, Act&& act) {
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    id_table_iter_step(it, true, f);
    LoopBound bound("spawn table walk", 0x400000);
    bool stopped = false;
    while (it.node != 0) {
        bound.step();
        const u32 obj = get(it.node, idnode::item);
        id_table_iter_step(it, true, f);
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

// How many starfighter companions are counted: counted flag on, team field bit 2 on.
u32 flyer_companions_counted(CpuContext& ctx);

// A draw of the generator at `state` as a fraction (the 31-bit draw times the game's scale).
float spawn_draw_fraction(u32 state);
