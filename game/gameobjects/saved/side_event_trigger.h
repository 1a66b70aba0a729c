// The side event trigger: a saved object holding one pair of event words per side. When it fires
// on a machine that decides for the game, it announces the pair of the side now in play.
#pragma once
#include "game/gameobjects/saved/saved.h"
#include "game/toolkit/toolkit.h"

namespace side_trigger {
// The four words follow the saved object's part and travel as one array in this order.
constexpr u32 words = 60;
constexpr Field<u32, 60> side0_first;
constexpr Field<u32, 64> side0_second;
constexpr Field<u32, 68> side1_first;
constexpr Field<u32, 72> side1_second;
constexpr u32 WORD_COUNT = 4;
constexpr u32 size = 76;
static_assert(fields_fit(size, side0_first, side0_second, side1_first, side1_second));
static_assert(words == gobj::size, "the words follow the saved object's part");
constexpr u16 TYPE_ID = 0x802B;
constexpr u32 SAVE_VERSION = 2;
// The one older layout that carries the object's network identity after the words.
constexpr i32 IDENTITY_VERSION = 1;
// The side code the announcement goes out with, and its cleared definition flag.
constexpr u32 ANNOUNCE_FILTER = 2, ANNOUNCE_FLAG = 0;
}  // namespace side_trigger
