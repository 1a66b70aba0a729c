// The side (team) request and the host's reply to it: the 48-byte request body that a peer posts,
// and the player status entries the host's reply carries after a copy of that body. The peers'
// message handler, the request command and the reply builder all read and write these layouts.
#pragma once
#include "game/toolkit/record.h"

namespace sidemsg {
constexpr u16 KIND_REQUEST = 0x8024;
constexpr u16 KIND_REQUEST_ALT = 0x80BB;  // the variant whose reply names no entities

// ---- The request body (48 bytes) -------------------------------------------------------------------
constexpr Field<u32, 0> version;       // always 4
constexpr Field<u32, 4> record_id;     // the side's first flagged record, 999 for none
constexpr Field<u32, 8> name_hash;
constexpr Field<u8, 12> tag_0;         // the two letters of the side tag
constexpr Field<u8, 13> tag_1;
constexpr Field<u32, 16> object_id;    // the object the request is about
constexpr Field<u32, 20> flow_word;
constexpr Field<u32, 24> team_words;   // one word per team code 0..3
constexpr Field<u8, 40> linked;        // 1 when the object's linked object was found
constexpr Field<u8, 41> linked_copy;   // non-zero: the record id is not taken
constexpr Field<u32, 44> side;         // team_to_side of the object's team
constexpr u32 body_size = 48;
static_assert(fields_fit(body_size, version, record_id, name_hash, tag_0, tag_1, object_id, flow_word, team_words,
                         linked, linked_copy, side));
constexpr u32 TEAM_WORDS = 4;
inline u32 team_word_at(u32 body, u32 code) { return team_words.at(body) + 4 * code; }

constexpr u32 VERSION = 4;
constexpr u32 NAME_HASH = 0x8A963B45u;
constexpr u8 TAG_0 = 0x69, TAG_1 = 0x6E;

// ---- PlayerStatusEntry (36 bytes): one per player after the copied body ----------------------------
namespace status {
constexpr Field<u32, 0> marker;  // always 1
constexpr Field<u32, 4> player_id;
constexpr Field<u32, 8> entity_id;
constexpr Field<u32, 12> entity_word_12;
constexpr Field<u32, 16> entity_word_16;
constexpr Field<float, 20> health;
constexpr Field<u32, 24> player_word_284;
constexpr Field<u32, 28> player_word_288;
constexpr Field<float, 32> player_value;
constexpr u32 size = 36;
static_assert(fields_fit(size, marker, player_id, entity_id, entity_word_12, entity_word_16, health, player_word_284,
                         player_word_288, player_value));
}  // namespace status

constexpr u32 REPLY_ONE = body_size + status::size;       // 84
constexpr u32 REPLY_TWO = body_size + 2 * status::size;   // 120
constexpr u32 REPLY_ENTRIES_MAX = 2;
}  // namespace sidemsg
