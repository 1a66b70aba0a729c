// ControlOptions (28 bytes): one local player's control choices. The save record keeps them
// (the first at record + 72, then one every 28 bytes); the save's writer and reader move them
// field by field, and the input mappings, the stick curve and the player controls read them
// where they lie. Every one of those goes through this one view.
#pragma once
#include "game/toolkit/toolkit.h"

namespace control_opts {
constexpr u32 in_save_record = 72;  // the first player's record inside the save record
constexpr Field<u32, 0> vtable;     // write and read methods
constexpr Field<float, 4> sensitivity;  // the stick curve and the on-foot look rate
constexpr u32 switches = 8;             // six byte switches, +8 .. +13
// The three inversion bytes the input mappings read, +9, +11 and +13, in the order the players'
// settings record keeps them between the rate and the layout index: soldier, flyer, vehicle.
constexpr Field<u8, 9> invert_soldier;
constexpr Field<u8, 11> invert_flyer;
constexpr Field<u8, 13> invert_vehicle;  // the ground vehicles and the walker
constexpr Field<u8, 14> auto_pitch;      // on foot: the view levels its pitch by itself
constexpr Field<u8, 15> flyer_levelling;  // the starfighter levels its bank after idle steering
constexpr Field<u32, 16> word16;
constexpr Field<i32, 20> layout_index;  // the control layout the player picked
constexpr Field<u8, 24> switch24;
constexpr u32 size = 28;
static_assert(fields_fit(size, vtable, sensitivity, invert_soldier, invert_flyer, invert_vehicle, auto_pitch,
                         flyer_levelling, word16, layout_index, switch24));

// The record of local player `player` inside the save record at `save_record`.
constexpr u32 of_player(u32 save_record, u32 player) { return save_record + in_save_record + size * player; }
}  // namespace control_opts
