// The player replica: every machine's copy of one player's state block (type 0x8002 on the
// instance side, made for the records of types 0x8002 and 0x800D alike). Record offset = state
// block offset + 8 for the whole block.
#pragma once
#include "game/toolkit/toolkit.h"

namespace prep {
constexpr u32 BLOCK_AT = 8;               // the state block's copy
constexpr u32 BLOCK_SIZE = 88;
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> base_flags;       // bit 0: re-added to the update set on enable
constexpr Field<u32, 8> entity;           // 999 = none
constexpr Field<u8, 12> reapply;          // non-zero: hand the entity over even when unchanged
constexpr Field<float, 16> join_time;
constexpr Field<i16, 24> score;          // the player's points, as the HUD shows them
constexpr u32 name = 32;                  // 16-bit text of at most 21 units and its 0
constexpr u32 NAME_UNITS = 21;
constexpr Field<u16, 74> name_end;        // the unit after the 21st, kept 0
constexpr Field<float, 76> health;        // the entity's health over its maximum
constexpr Field<u32, 80> team;
constexpr Field<u32, 88> state_flags;     // S_* below
constexpr Field<u32, 92> name_key;        // a text of the game's text group, 0 = none
constexpr Field<float, 96> state_time;
constexpr Field<float, 100> entity_time;
constexpr Field<float, 104> recorded_join;
constexpr Field<u32, 108> debounce;
constexpr Field<u32, 112> local_flags;    // L_* below
constexpr Field<u32, 116> previous_entity;
constexpr Field<u32, 120> side;
constexpr u32 display_name = 124;         // 32 units
constexpr u32 notice = 188;               // 32 units
constexpr u32 TEXT_UNITS = 32;
constexpr Field<float, 252> notice_end;
constexpr u32 VBASE = 256;                // the replicated object: id at +260, type at +264
constexpr u32 size = 292;
static_assert(fields_fit(VBASE, vtable, base_flags, entity, reapply, join_time, score, name_end, health, team, state_flags,
                         name_key, state_time, entity_time, recorded_join, debounce, local_flags, previous_entity, side, notice_end));
static_assert(name + 2 * NAME_UNITS == name_end.offset && BLOCK_AT + BLOCK_SIZE == state_time.offset);
static_assert(display_name + 2 * TEXT_UNITS == notice && notice + 2 * TEXT_UNITS == notice_end.offset);

constexpr u32 S_ENTITY_FLAG = 1u << 0, S_AUTOMATIC = 1u << 1, S_SPAWNED = 1u << 3, S_FLAG4 = 1u << 4;
constexpr u32 L_START = 1u << 0, L_JOIN_RECORDED = 1u << 2, L_ENTITY_FLAG = 1u << 3, L_LISTED = 1u << 4;
constexpr u32 LISTED_LIMIT = 64;
}  // namespace prep
