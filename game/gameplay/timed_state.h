// The timed target state of the kind-C nodes: rest and active phases against a target inside a
// range and a view cone, each start and end of an active phase announced by a network event.
#pragma once
#include "game/gameplay/entries.h"
#include "game/toolkit/toolkit.h"

namespace timed_state {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> subject;  // a NodeAgent: its second word is the id every event names
constexpr Field<i32, 8> state;
constexpr Field<float, 12> timer;
constexpr Field<float, 16> range_sq;
constexpr Field<float, 20> cone_cos;
constexpr Field<u8, 24> flat_cone;
constexpr Field<float, 28> active_span;  // the two derived classes
constexpr Field<float, 32> rest_base;
constexpr Field<u8, 36> repeat_count;    // TimedStateEx only
constexpr u32 span_size = 36;
constexpr u32 ex_size = 40;
static_assert(fields_fit(ex_size, vtable, subject, state, timer, range_sq, cone_cos, flat_cone, active_span, rest_base,
                         repeat_count));
enum : i32 { IDLE = 0, RESTING = 1, ACTIVE = 2 };
constexpr VOff DELETE = 0x04_vb;
constexpr VOff CONFIGURE = 0x08_vb;  // (item definition)
constexpr VOff SET_STATE = 0x0C_vb;  // (new state)
}  // namespace timed_state
