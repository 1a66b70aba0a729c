// The vehicle spawner (type 0x801B): a placed object that makes one of four vehicle kinds for
// the current team at its spot, keeps the ids of up to four vehicles it made and makes the next
// one when a slot frees and its delay has run. Its record view and what its two files share.
#pragma once
#include <algorithm>
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace vspawner {
constexpr Field<u32, 20> team;            // its low four bits go to every vehicle made
constexpr Field<u32, 36> type_mask;       // the gate's game-type mask, copied to every vehicle
constexpr Field<u8, 57> spawn_now;        // spawn on the next chance, whatever the timer says
constexpr Field<u8, 58> one_shot;         // the first spawn switches the spawner's state off
constexpr Field<u32, 60> slot_count;      // how many of the slots are in use (read from records)
constexpr Field<float, 64> delay;
constexpr u32 CLASSES = 68;               // per team index: key 2 (+0), key 1 (+4)
constexpr Field<u32, 100> extra_word;     // kept with the record only
constexpr u32 EXTRA_PAIRS = 104;          // two word pairs kept with the record only
constexpr Field<u32, 120> team_source;    // id of the object whose word +4 names the team index
constexpr u32 POSITION = 124;             // x, y (up), z
constexpr u32 ANGLES = 136;               // a, b, c in radians
constexpr u32 SLOTS = 148;                // ids of the vehicles made, 999 = free
constexpr Field<u32, 164> team_index;     // of the last attempt, 4 = none
constexpr Field<float, 168> timer;
constexpr Field<u8, 172> occupied;        // a live vehicle stands on the spot
constexpr u32 size = 176;
static_assert(fields_fit(size, team, type_mask, spawn_now, one_shot, slot_count, delay, extra_word, team_source, team_index,
                         timer, occupied));
static_assert(CLASSES + 32 == extra_word.offset && EXTRA_PAIRS + 16 == team_source.offset && SLOTS + 16 == team_index.offset);
constexpr u16 TYPE_ID = 0x801B;
constexpr u32 SLOT_COUNT = 4, TEAM_COUNT = 4, NO_TEAM = 4;
constexpr u32 VERSION = 6;
inline u32 class_key2_at(u32 sp, u32 t) { return sp + CLASSES + 8 * t; }
inline u32 class_key1_at(u32 sp, u32 t) { return sp + CLASSES + 8 * t + 4; }
inline u32 slot_at(u32 sp, u32 i) { return sp + SLOTS + 4 * i; }
// The slots a record's count may name: never more than the array holds.
inline u32 slots_in_use(u32 sp) { return std::min(get(sp, slot_count), SLOT_COUNT); }
}  // namespace vspawner

// The placement rows for the angles a (about x), b (about y) and c (about z): Ry(b) Rx(a) Rz(c),
// nine floats by rows from `at`.
void vehicle_spawner_rotation(u32 at, float a, float b, float c);
