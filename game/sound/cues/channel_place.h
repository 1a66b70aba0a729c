// Helpers shared by the channel placement, the device start and the occlusion test.
#pragma once
#include "game/toolkit/toolkit.h"

constexpr i32 SOUND_LISTENERS_MAX = 4;  // rows of the listener table

// The channel record of handle h, or 0 for -1, a handle outside the table or no table yet.
u32 sound_channel_record(i32 h);
// Listeners in the table (its count word held to 0 .. 4), and listener i's position.
i32 sound_listeners_in_use();
u32 sound_listener_position(i32 i);
// The per-slot count of playing channels; slots outside 0 .. 3649 (a channel without a slot has
// -1) have no byte: the change is dropped and the count reads 0.
void sound_slot_playing_add(i32 slot, i32 delta);
u8 sound_slot_playing_count(i32 slot);
