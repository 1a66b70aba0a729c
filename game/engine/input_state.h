// The engine's per-frame view of the controls: key-state bytes per input code (this frame and
// the last), analog channel floats and the suppressed-code slots, all globals in the image
// (game/engine/entries.list). The pad poll of the platform layer writes the PSP buttons and
// the stick into them through the layout below.
#pragma once
#include "game/engine/entries.h"

constexpr u32 INPUT_CODE_COUNT = 535;       // key-state bytes per frame, codes 0..534
constexpr u32 ANALOG_CHANNEL_COUNT = 39;    // floats, channels 0..38
constexpr u32 SUPPRESSED_SLOT_COUNT = 4;    // u32 codes, 0 = free
constexpr u8 KEY_DOWN = 0xFF;               // what the pad poll writes for a held button

// Analog channels of the stick: horizontal, and vertical with up positive.
constexpr u32 ANALOG_STICK_X = 3;
constexpr u32 ANALOG_STICK_Y = 4;

// PSP button bits of the controller's button word and the input codes they drive. Codes 455,
// 456, 461 and 462 are not used by the pad.
struct PadButtonCode {
    u32 button_bit;
    u32 code;
};
inline constexpr PadButtonCode PAD_BUTTON_CODES[] = {
    {0x4000, 451},  // cross
    {0x2000, 452},  // circle
    {0x8000, 453},  // square
    {0x1000, 454},  // triangle
    {0x0008, 457},  // start
    {0x0001, 458},  // select
    {0x0100, 459},  // L
    {0x0200, 460},  // R
    {0x0010, 463},  // up
    {0x0040, 464},  // down
    {0x0080, 465},  // left
    {0x0020, 466},  // right
};

inline u32 key_state_addr(u32 code) { return entry::key_states + code; }
inline u32 key_state_prev_addr(u32 code) { return entry::key_states_prev + code; }
inline u32 analog_channel_addr(u32 channel) { return entry::analog_channels + 4u * channel; }
