// The player state block every player record base carries at +60, the part of a player record the
// network layer replicates.
#pragma once
#include "game/toolkit/toolkit.h"

namespace pstate {
constexpr u32 RECORD_OFFSET = 60;        // where the block sits in a player record base
constexpr Field<u32, 0> entity_id;       // the entity the player controls, 999 = none
constexpr Field<u8, 4> flag;
constexpr Field<float, 8> join_time;
constexpr Field<u16, 12> counter_a;      // three counters only ever changed by clamped additions
constexpr Field<u16, 14> counter_b;
constexpr Field<u16, 16> counter_c;
constexpr Field<u32, 20> second_id;
constexpr Field<u16, 24> name;           // the first unit of a 16-bit text of at most 21 units and a 0
constexpr u32 NAME_UNITS = 21;
constexpr Field<float, 68> health;       // the entity's health over its maximum
constexpr Field<u32, 72> team;           // 4 = no team
constexpr Field<u32, 76> word76;
constexpr Field<u32, 80> flag_bits;
constexpr Field<u32, 84> text_key;
constexpr u32 size = 88;
static_assert(fields_fit(size, entity_id, flag, join_time, counter_a, counter_b, counter_c, second_id, name, health, team,
                         word76, flag_bits, text_key));
static_assert(name.offset + 2 * (NAME_UNITS + 1) <= health.offset);
constexpr u32 NO_ID = 999, NO_TEAM = 4;
constexpr u32 SCHEMA_FIELDS = 12;
}  // namespace pstate
