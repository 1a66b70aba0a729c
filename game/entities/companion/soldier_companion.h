// The soldier companion (604 bytes): the class side of an on-foot soldier, type 0x8005 in
// registry A, sharing its object id with the soldier. The companion base fills +0..+251, the
// companion's own record runs from +252 to +463, then its simulation-object part (+464, 80
// bytes) and its game-object part (+544, 60 bytes), both virtual bases found through the
// primary table (12 and 16 bytes back).
#pragma once
#include "game/toolkit/toolkit.h"

namespace soldier_companion {
constexpr u32 size = 604;
constexpr u32 SIM_AT = 464;
constexpr u32 OBJECT_AT = 544;
constexpr u32 TYPE_ID = 0x8005;
constexpr u32 CLASS_WORD = 0x203E217Du;

// The companion base's words this class touches.
constexpr Field<u32, 0> vtable;
constexpr Field<i32, 4> team;
constexpr Field<u32, 192> base_flags;
constexpr Field<u32, 200> controller;      // the logic controller node (60 bytes), 0: none
constexpr u32 TELL_CONTROLLER = 1u << 0;   // base_flags: the controller hears of its deletion first

// The companion's own record.
constexpr Field<u32, 252> config;
constexpr Field<u32, 256> weapon_set;      // 76 bytes, 0: none
constexpr Field<u32, 260> word260;
constexpr Field<u32, 264> nearby_id;
constexpr Field<u32, 268> container_id;
constexpr Field<u32, 272> slot_holder_id;  // the table-N object whose team slot it holds
constexpr Field<u32, 276> group_object_id;
constexpr Field<u32, 280> nearest_id;
constexpr Field<u32, 284> assignment_a;
constexpr Field<u32, 288> assignment_b;
constexpr Field<float, 292> assignment_value;
constexpr Field<u32, 296> id296;
constexpr Field<u32, 300> list_id;
constexpr Field<u8, 304> in_list;
constexpr Field<u8, 305> byte305;
constexpr Field<u32, 308> word308;
constexpr Field<u32, 312> list_slot;
constexpr Field<u32, 316> effects_on;      // bits 0..3
constexpr u32 effect_elapsed = 320;        // four floats each
constexpr u32 effect_duration = 336;
constexpr u32 effect_reach = 352;
constexpr u32 effect_count = 4;
constexpr Field<u32, 368> effect_source_id;
constexpr Field<u16, 372> hit_effect_a;
constexpr Field<u16, 374> hit_effect_b;
constexpr u32 hit_chances = 376;           // three floats
constexpr u32 four_values = 388;           // four floats
constexpr Field<u32, 404> word404;
constexpr Field<u32, 408> word408;
constexpr Field<float, 412> float412;
constexpr Field<u8, 416> byte416;
constexpr u32 timers = 420;                // ten words up to +456
constexpr u32 timer_count = 10;
// When the replicated objects last took a use request from this soldier (the game clock; the
// constructor's 0 lets the first one through) is a float of the companion that nothing of its
// own reads; its offset is the image's (`soldier_companion_last_use_at`).
constexpr u32 options = 460;               // three bytes
constexpr u32 option_count = 3;
static_assert(fields_fit(SIM_AT, team, base_flags, controller, config, weapon_set, word260, nearby_id, container_id,
                         slot_holder_id, group_object_id, nearest_id, assignment_a, assignment_b, assignment_value,
                         id296, list_id, in_list, byte305, word308, list_slot, effects_on, effect_source_id,
                         hit_effect_a, hit_effect_b, word404, word408, float412, byte416));
static_assert(effect_elapsed + 16 == effect_duration && effect_reach + 16 == effect_source_id.offset);
static_assert(hit_chances + 12 == four_values && four_values + 16 == word404.offset);
static_assert(timers + 4 * timer_count == options && options + option_count + 1 == SIM_AT);

// The weapon set (76 bytes at weapon_set): the first and second selection bytes, then twelve
// object pointers from +4 and six from +52. The first byte indexes the words from +4 on, so its
// values 12 to 17 reach the six and stay inside the set; the second indexes the six alone. The
// bytes come over the network: one that would reach past the set selects nothing.
namespace weapon_set_layout {
constexpr u32 size = 76;
constexpr u32 FIRST_BYTE = 0, SECOND_BYTE = 1;
constexpr u32 FIRST_WORDS = 4, SECOND_WORDS = 52;
constexpr u32 FIRST_REACH = (size - FIRST_WORDS) / 4, SECOND_REACH = (size - SECOND_WORDS) / 4;
static_assert(FIRST_REACH == 18 && SECOND_REACH == 6);
}  // namespace weapon_set_layout

// Bits of config.
constexpr u32 CONFIG_BUILT = 1u << 13;
constexpr u32 GROUP = 1u << 15;            // the companions alternate between its two values
}  // namespace soldier_companion

// The state record a companion publishes for the other machines' copies of its soldier (the
// payload of the state update and of the full state). The controllable part fills +0..+195; the
// soldier part follows, and the full form adds the equipment and the linked bit.
namespace soldier_state {
constexpr Field<u32, 148> base_word;       // written by the controllable part; bit 8 is the soldier's
constexpr u32 KEEP_PROP = 1u << 9;         // base_word: the prop stays as it is
constexpr Field<u32, 196> flags;
constexpr Field<u32, 200> effect_mask;
constexpr Field<float, 204> value_a;
constexpr Field<float, 208> value_b;
constexpr Field<float, 212> value_c;
constexpr Field<float, 216> value_d;
constexpr Field<float, 220> flight_level;
constexpr Field<u32, 224> selection;
constexpr Field<u32, 228> target;
constexpr Field<u32, 232> prop;
constexpr Field<u32, 236> hit_reaction;    // 0: none, else 1..4
constexpr Field<u8, 240> first_choice;
constexpr Field<u8, 241> second_choice;
constexpr u32 update_size = 244;
constexpr u32 equipment = 244;             // full form: six hashes
constexpr Field<u32, 268> linked;          // full form: bit 0
constexpr u32 size = 272;
static_assert(fields_fit(size, base_word, flags, effect_mask, value_a, value_b, value_c, value_d, flight_level,
                         selection, target, prop, hit_reaction, first_choice, second_choice, linked));
}  // namespace soldier_state
