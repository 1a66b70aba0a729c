// What the entity's component holder reads of the action components it runs, and the few slots
// of the entity's own table that its message handling and frame step call beyond the base's.
#pragma once
#include "game/entities/controllable/controllable_base.h"

// ---- ActionComponent, as the holder sees it --------------------------------------------------
namespace action_comp {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 36> id;      // its key in both of the holder's trees
constexpr Field<u32, 128> flags;
namespace vslot {
inline constexpr VOff destroy = 4_vb;            // deleting destructor
inline constexpr VOff wants_start = 12_vb;       // () -> bool
inline constexpr VOff may_enter = 16_vb;         // (switch payload or 0) -> bool
inline constexpr VOff leave = 20_vb;             // (argument or 0) -> bool: finished
inline constexpr VOff enter = 28_vb;             // ()
inline constexpr VOff handle_message = 32_vb;    // (message) -> bool: consumed
inline constexpr VOff step = 8_vb;               // () -> the component to run next, 0 = none
inline constexpr VOff bind_velocity = 36_vb;     // (holder + velocity)
inline constexpr VOff bind_position = 40_vb;     // (holder + position)
inline constexpr VOff bind_rotation = 44_vb;     // (holder + rotation)
inline constexpr VOff may_leave = 60_vb;         // () -> bool
}  // namespace vslot
}  // namespace action_comp

// Switch payloads: 0x8050 (flag word, component id, flags with the force bit), 0x8051 (id).
namespace switch_msg {
constexpr Field<u32, 0> flag_word;
constexpr Field<u32, 4> target_id;
constexpr Field<u32, 8> options;
constexpr u32 switch_size = 12;
constexpr u32 finish_size = 4;
constexpr u32 LOCAL_ECHO = 0x1;  // bit 0 of the first word: the owner already did it here
constexpr u32 FORCE = 0x1;       // bit 0 of the options: the current one is not asked
}  // namespace switch_msg

namespace controllable::vslot {
inline constexpr VOff message_handler = 8_vb;        // (self, message) -> handled
inline constexpr VOff left_behind_done = 232_vb;     // after message 0x80A9
inline constexpr VOff message_hook_80af = 560_vb;
}  // namespace controllable::vslot
