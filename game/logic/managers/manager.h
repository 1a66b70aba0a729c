// The game-type managers' common base: the team commander it steers, the opposing commander,
// the count of available members, one mark per squad slot and the mode bits it serves; the
// member and commander records as the managers read them.
#pragma once
#include "game/logic/managers/entries.h"
#include "game/toolkit/toolkit.h"

namespace manager {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> commander;
constexpr Field<u32, 8> opponent;
constexpr Field<u32, 12> available_count;
constexpr u32 words_a = 16;   // 24 words, 0 after construction
constexpr u32 WORDS_A = 24;
constexpr Field<u32, 112> word_112;
constexpr u32 words_b = 116;  // 16 words, 999 after construction
constexpr u32 WORDS_B = 16;
constexpr u32 squad_marks = 180;  // one byte per squad slot
constexpr Field<u32, 204> word_204;
constexpr Field<u32, 208> word_208;
constexpr Field<u32, 212> mode_mask;
constexpr Field<u8, 216> attached;
constexpr u32 size = 220;
static_assert(fields_fit(size, vtable, commander, opponent, available_count, word_112, word_204, word_208, mode_mask, attached));

constexpr VOff PAIR_OTHER = 0x1C_vb;  // (squad a, squad b, limit)
constexpr VOff PAIR_1017 = 0x20_vb;   // (squad a, squad b, limit for 1017 pairs, other limit)
constexpr VOff TAKE_IDLE = 0x24_vb;   // (member)
}  // namespace manager

namespace team_commander {
constexpr u32 squad_ids = 60;  // 24 words
constexpr Field<u32, 156> squad_count;
constexpr Field<u32, 164> team;
constexpr u32 SLOTS = 24;
}  // namespace team_commander

namespace squad_member {
constexpr Field<u32, 4> team;
constexpr Field<u32, 32> id_word;
constexpr Field<u32, 192> flags;
constexpr Field<u32, 200> receiver;
constexpr Field<u32, 252> vehicle_flags;
constexpr Field<u32, 272> vehicle_id;
constexpr Field<u8, 304> busy;
constexpr Field<u8, 416> held;
constexpr u32 FLAG_NOT_AVAILABLE = 0x80u;    // in +192
constexpr u32 VEHICLE_FLYER = 0x20u, VEHICLE_GROUND = 0x40u;  // in +252
constexpr VOff ACTIVE = 0x3C_vb;             // on the primary virtual base
constexpr u32 HEALTH = 40;                   // float in the secondary virtual base
}  // namespace squad_member
