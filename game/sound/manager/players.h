// The player record of a playing sound's tree (124 bytes, from a fixed pool of 128).
#pragma once
#include "game/toolkit/toolkit.h"

namespace splayer {
constexpr Field<u32, 0> owner;  // definition whose element list the element came from; free-list link
constexpr Field<u32, 4> voice;
constexpr Field<u32, 8> flags;
constexpr Field<float, 12> delay_left;
constexpr Field<float, 16> play_left;    // with F_TIMED
constexpr Field<float, 20> sample_left;  // with F_LIMITED
constexpr Field<float, 24> volume;
constexpr Field<float, 28> pitch;
constexpr Field<i32, 32> cursor;  // the element's place in the owner's list
constexpr u32 PARAMS = 36;       // working parameter block (svary layout)
constexpr u32 SAVED = 68;        // the block as it stood at the last (re)start
constexpr Field<u32, 100> modulation;
constexpr Field<i32, 104> channel;
constexpr u32 CHILDREN = 108;  // four player words, the first 0 ends the list
constexpr u32 size = 124;
static_assert(fields_fit(size, owner, voice, flags, delay_left, play_left, sample_left, volume, pitch, cursor,
                         modulation, channel));
constexpr u32 MAX_CHILDREN = 4;
constexpr u32 F_LOOP = 0x1, F_POSITIONED = 0x2, F_ACTIVE = 0x4, F_TIMED = 0x8, F_LIMITED = 0x10;
constexpr u32 F_ALL = 0x1F;
}  // namespace splayer
