// The logic receiver: the message receiver that runs one game object's logic, with a second
// timer, an optional sensor set and the owner object; its subclasses for the rules node, the
// squads and the soldiers.
#pragma once
#include "game/logic/core/logic_node.h"
#include "game/logic/pool/entries.h"

namespace logic_receiver {
constexpr Field<i32, 40> second_timer_id;  // -1 = none
constexpr Field<u32, 44> sensor_set;       // a ReceiverSensorSet, or 0
constexpr Field<u32, 48> receiver_flags;   // FLAG_* below
constexpr Field<u8, 48> receiver_flags_low;
constexpr Field<u32, 52> owner;
constexpr u32 size = 56;
static_assert(fields_fit(size, second_timer_id, sensor_set, receiver_flags, owner));
constexpr u32 FLAG_NO_SECOND_TIMER = 1u;
}  // namespace logic_receiver

namespace logic_receiver_b {
constexpr Field<float, 56> retune_countdown;
constexpr u32 size = 60;
static_assert(fields_fit(size, retune_countdown));
}  // namespace logic_receiver_b

// The 24-byte sensor set a receiver owns: the base set's three slots, then its receiver and
// the owner's id.
namespace receiver_sensor_set {
constexpr Field<u32, 16> receiver;
constexpr Field<u32, 20> owner_id;
constexpr u32 size = 24;
static_assert(fields_fit(size, receiver, owner_id));

// The slots of its class table that a receiver calls (byte offsets).
constexpr VOff DELETE = 0x4_vb;
constexpr VOff FORWARD_A = 0x8_vb;       // the receiver's first forwarder passes its arguments on
constexpr VOff ATTACHED = 0x14_vb;       // once, right after the receiver made it
constexpr VOff DETACHING = 0x1C_vb;      // just before the receiver deletes it
constexpr VOff FORWARD_B = 0x18_vb;      // the second forwarder
constexpr VOff MESSAGE_FILTER = 0x20_vb; // (message) -> non-zero when handled
}  // namespace receiver_sensor_set
