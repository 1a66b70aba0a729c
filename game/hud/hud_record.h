// The per-player HUD record: its value slots with their change bits, the two weapon panels, the
// notification panel, the target-name text and the countdown; and the record table the display
// keeps them in.
#pragma once
#include "game/hud/notify.h"
#include "game/toolkit/toolkit.h"

namespace hudrec {
constexpr Field<u32, 0> id;
constexpr u32 changes = 4;          // 5 words: a 160-bit change set
constexpr u32 CHANGE_WORDS = 5;
constexpr u32 floats = 24;          // vector {capacity, count, data}
constexpr Field<u32, 28> float_count;
constexpr Field<u32, 32> float_data;
constexpr u32 ints = 36;
constexpr Field<u32, 40> int_count;
constexpr Field<u32, 44> int_data;
constexpr u32 handlers = 48;
constexpr Field<u32, 56> handler_data;
constexpr u32 weapon_a = 60;        // 76 bytes each
constexpr u32 weapon_b = 136;
constexpr u32 WEAPON_PANEL_SIZE = 76;
constexpr Field<u32, 0> weapon_changes;  // within a weapon panel
constexpr u32 panel = 212;          // the notification panel
constexpr Field<u32, 1032> target_text;  // 256 UTF-16 units from operator new[]
constexpr Field<float, 1036> countdown;
constexpr Field<u32, 1040> target_id;    // 999: none
constexpr u32 size = 1048;
static_assert(fields_fit(size, id, float_count, float_data, int_count, int_data, handler_data, target_text, countdown, target_id));
static_assert(panel + npanel::size == 1032 && weapon_b + WEAPON_PANEL_SIZE == panel);
constexpr u32 FLOAT_SLOTS = 24, INT_SLOTS = 62, HANDLERS = 13;
constexpr u32 TARGET_TEXT_BYTES = 512;
constexpr u32 FLOAT_BIT0 = 36, INT_BIT0 = 60;  // change bit of slot 0 of each kind
}  // namespace hudrec

namespace hudtab {
constexpr Field<u32, 0> records;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> next_id;
constexpr u32 size = 12;
static_assert(fields_fit(size, records, count, next_id));
}  // namespace hudtab

// Raises record change bits first .. first + n - 1 for the set bits 0 .. n - 1 of `bits`.
void hud_record_raise_mask(u32 rec, u32 first, u32 bits, u32 n);
// The display's integer rounding: half away from zero by the image's bias, then truncation as
// the guest's trunc.w.s does it.
i32 hud_round_display(float x);
// The same rounding with a bias of the caller's (each element has its own in the image).
i32 hud_round_with(float x, float bias);
// The slot setters' host forms: they raise the slot's change bit when the value changed.
void hud_record_set_int(u32 rec, u32 i, u32 value);
void hud_record_set_float(u32 rec, u32 i, float value);
void hud_record_set_float_clamped(u32 rec, u32 i, float value, float lo, float hi);
void hud_record_set_int_clamped(u32 rec, u32 i, i32 value, i32 lo, i32 hi);
// Stores into an integer slot without raising its change bit.
void hud_record_int_store(u32 rec, u32 i, u32 value);
// What a slot holds now.
u32 hud_record_int(u32 rec, u32 i);
float hud_record_float(u32 rec, u32 i);
// Whether change bit `bit` is set, and raising it directly.
bool hud_record_changed(u32 rec, u32 bit);
void hud_record_raise(u32 rec, u32 bit);
