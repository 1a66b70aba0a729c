// The running view shakes: eight fixed slots that the gameplay classes fill from a shake
// definition, aged once per frame and applied to the views afterwards.
#pragma once
#include "game/gameplay/entries.h"
#include "game/toolkit/toolkit.h"

namespace vshake {
constexpr u32 SLOTS = 8;
constexpr u32 NO_OBJECT = 999;
constexpr u32 ANY_DEFINITION = 0xFFFFFFFFu;

// Flag bits of a shake.
constexpr u32 FLAG_LINKED_ONLY = 1;   // only its linked player's view; refused without that player
constexpr u32 FLAG_LINKED_FULL = 2;   // full strength on its linked player's view
constexpr u32 FLAG_ENTITY_ASKS = 4;   // each view's entity decides
constexpr u32 FLAG_PART_STATE = 8;    // only while the linked entity's part record is in state 1

// One slot (116 bytes).
namespace slot {
constexpr Field<u32, 0> definition;
constexpr Field<u8, 4> in_use;
constexpr Field<u8, 5> unattached;
constexpr Field<u32, 8> flags;
constexpr Field<float, 12> amplitude;
constexpr Field<float, 16> base_amplitude;
constexpr Field<float, 20> frequency;
constexpr Field<float, 24> elapsed;
constexpr Field<float, 28> duration;
constexpr Field<float, 32> range_sq;
constexpr Field<float, 36> second_base;
constexpr Field<float, 40> second_value;
constexpr Field<float, 44> scale;
constexpr Field<u32, 48> amp_curve;
constexpr Field<float, 52> amp_offset;
constexpr Field<u32, 56> second_curve;
constexpr Field<float, 60> sign_x;
constexpr Field<float, 64> sign_y;
constexpr Field<float, 68> sign_z;
constexpr Field<u32, 72> object;
constexpr Field<u32, 76> linked;
constexpr Field<i32, 80> linked_view;
constexpr Field<float, 84> pos_x;
constexpr Field<float, 88> pos_y;
constexpr Field<float, 92> pos_z;
constexpr u32 EXTRA = 96;  // five floats
constexpr u32 size = 116;
static_assert(fields_fit(size, definition, in_use, unattached, flags, amplitude, base_amplitude, frequency, elapsed,
                         duration, range_sq, second_base, second_value, scale, amp_curve, amp_offset, second_curve,
                         sign_x, sign_y, sign_z, object, linked, linked_view, pos_x, pos_y, pos_z));
}  // namespace slot

// The descriptor read from a definition (a local record of the caller, 64 bytes).
namespace desc {
constexpr Field<u32, 0> definition;
constexpr Field<float, 4> amplitude;
constexpr Field<float, 8> frequency;
constexpr Field<u32, 12> amp_curve;
constexpr Field<float, 16> amp_offset;
constexpr Field<float, 20> duration;
constexpr Field<float, 24> range;
constexpr Field<u32, 28> flags;
constexpr Field<float, 32> second_value;
constexpr Field<u32, 36> second_curve;
constexpr Field<u32, 40> extra_ref;
constexpr u32 EXTRA = 44;  // five floats
constexpr u32 size = 64;
static_assert(fields_fit(size, definition, amplitude, frequency, amp_curve, amp_offset, duration, range, flags,
                         second_value, second_curve, extra_ref));
}  // namespace desc

inline u32 slot_at(u32 i) { return entry::view_shake_table + slot::size * i; }
}  // namespace vshake
