// The strike clash: the combat action two soldiers switch to when their strikes meet, and the
// press contest between them that it runs. Its record and the start record it travels with.
#pragma once
#include "game/entities/soldier/actions/combat_action.h"

namespace strike_clash {
constexpr u32 ID = 0xE5E03916u;
constexpr Field<u32, 236> presses;        // counted since the last report
constexpr Field<u32, 240> word240;
constexpr Field<u32, 244> own_sum;        // the own soldier's reported presses
constexpr Field<u32, 248> own_reports;
constexpr Field<u32, 252> partner_sum;    // the partner's, as relayed
constexpr Field<u32, 256> partner_reports;
constexpr Field<float, 260> report_timer;
constexpr Field<float, 264> target;       // the balance it moves to
constexpr Field<float, 268> balance;
constexpr Field<float, 272> speed;        // per second
constexpr Field<float, 276> wobble;       // phase, radians
constexpr Field<u32, 280> sound;          // the clash sound's handle, -1: none
constexpr Field<u32, 284> item_effect;    // the held item's clash effect, 0: none
constexpr Field<float, 288> press_timer;  // the automatic presses' clock
constexpr Field<u32, 292> flags;
constexpr u32 size = 296;
static_assert(fields_fit(size, presses, word240, own_sum, own_reports, partner_sum, partner_reports, report_timer,
                         target, balance, speed, wobble, sound, item_effect, press_timer, flags));
static_assert(presses.offset == combat_action::size);

// Flags (+292).
constexpr u32 DECIDER = 0x1;    // this machine's copy may post the outcome
constexpr u32 ENDED = 0x2;
constexpr u32 WON = 0x4;        // the contest went this soldier's way
constexpr u32 INITIATOR = 0x8;
constexpr u32 RELEASED = 0x10;  // the press input went up since the last counted press

// The start record (48 bytes) that travels in message 0x8050 and is handed to enter.
namespace start {
constexpr Field<u32, 0> word0;      // bit 0: made by an announce
constexpr Field<u32, 4> id;
constexpr Field<u32, 8> word8;      // bit 0: the switch may skip the interrupt test
constexpr u32 place = 12;           // three floats for the receiving soldier
constexpr u32 facing = 24;          // two floats (x, z)
constexpr Field<u32, 32> first;     // object ids of the two soldiers
constexpr Field<u32, 36> second;
constexpr Field<u32, 40> word40;
constexpr Field<u32, 44> bits;
constexpr u32 size = 48;
static_assert(fields_fit(size, word0, id, word8, first, second, word40, bits));
constexpr u32 REQUEST = 0x1;        // bits: the initiator's request
constexpr u32 APPROVED = 0x2;       // bits: set by the arbitration
constexpr u32 ENGAGED = 0x4;        // bits: both already clash with each other
}  // namespace start

// Kinds of the messages.
constexpr u16 KIND_START = 0x8050, KIND_REFUSED = 0x8051;
constexpr u16 KIND_PRESSES = 0x80A6, KIND_DECIDED = 0x80A7, KIND_PARTNER_DECIDED = 0x80A8;
constexpr u32 PRESS_PAYLOAD = 8;
constexpr u32 PRESS_REPORT = 0x1;   // bit of payload +4: a report (else a relay)

// Copies `bytes` (a multiple of 4) word by word.
inline void copy_words(u32 to, u32 from, u32 bytes) {
    for (u32 k = 0; k < bytes; k += 4) wr32(to + k, rd32(from + k));
}

// The current component of a soldier when it is a clash, 0 otherwise.
inline u32 clash_of(u32 soldier) {
    const u32 set_ = soldier != 0 ? get(soldier, controllable::components) : 0u;
    const u32 cur = set_ != 0 ? get(set_, compholder::current) : 0u;
    return cur != 0 && get(cur, soldier_action::id) == ID ? cur : 0u;
}
}  // namespace strike_clash
