// The host's six player slots and the per-game-type limit table, as the slot code, the join
// hooks and the settings messages all read and write them.
#pragma once
#include "game/session/host/entries.h"
#include "game/toolkit/record.h"

// ---- PlayerSlot (56 bytes, six back to back) -----------------------------------------------------
namespace pslot {
constexpr Field<i32, 0> id;       // 999 while the slot is free
constexpr Field<u32, 4> number;   // first word of the peer's join body
constexpr Field<u32, 8> key;      // second word of the peer's join body
constexpr u32 name = 12;          // UTF-16, written with a capacity of 21 units
constexpr u32 NAME_UNITS = 22;
constexpr u32 NAME_CAPACITY = 21;  // 20 characters and the zero unit
constexpr u32 size = 56;
static_assert(fields_fit(size, id, number, key));
static_assert(name + 2 * NAME_UNITS <= size);
constexpr u32 COUNT = 6;
constexpr i32 FREE = 999;
inline u32 at(u32 i) { return entry::player_slots + size * i; }
}  // namespace pslot

// ---- The game-type limit table: one signed 16-bit value per game type 0..5, and one shared value
// that stands for every type while the hub byte is set ----------------------------------------------
namespace gtlimit {
constexpr i32 TYPES = 6;
inline bool valid_type(i32 type) { return type >= 0 && type < TYPES; }
inline u32 entry_of(i32 type) { return entry::game_type_limits + 2 * (u32)type; }
}  // namespace gtlimit

// ---- SessionSettings (12 bytes): what the host tells its peers to play ------------------------------
namespace ssettings {
constexpr Field<u32, 0> level_key;
constexpr Field<u8, 4> mode_flags;
constexpr Field<u8, 5> game_type;
constexpr Field<u8, 6> variant;
constexpr Field<i16, 8> limit;
constexpr u32 size = 12;
static_assert(fields_fit(size, level_key, mode_flags, game_type, variant, limit));
constexpr u16 KIND_ADOPT = 0x8061;  // settings to take over and start with
constexpr u16 KIND_CHECK = 0x8063;  // settings to compare with the running session
}  // namespace ssettings
