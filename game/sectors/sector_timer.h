// The sector module's timer record: a named countdown that waits a random time between two
// intervals, then runs its class's firing operation and waits again.
#pragma once
#include "game/toolkit/toolkit.h"

namespace sector_timer {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> id;              // its key in the timer table; 999 for none
constexpr Field<u16, 8> event_id;        // what the base firing posts; 0xFFFF for nothing
constexpr Field<u8, 10> active;
constexpr Field<u32, 12> group_mask;     // counts down only while no bit of it is in the mode flags
constexpr Field<float, 16> min_interval;
constexpr Field<float, 20> max_interval;
constexpr Field<float, 24> remaining;
constexpr u32 size = 28;
static_assert(fields_fit(size, vtable, id, event_id, active, group_mask, min_interval, max_interval, remaining));

constexpr VOff FIRE = 0x08_vb, ON_ACTIVATE = 0x0C_vb, ON_DEACTIVATE = 0x10_vb, WRITE = 0x14_vb, READ = 0x18_vb;
constexpr u16 NO_EVENT = 0xFFFF;
}  // namespace sector_timer

// Sets the active byte; the class's activation or deactivation hook runs only on a change.
void sector_timer_activate(CpuContext& ctx, u32 timer, u8 active);
// A fresh wait for an active timer (returned), 0 for an inactive one.
float sector_timer_rewind(CpuContext& ctx, u32 timer);
// Puts the timer into the timer table by its id and gives it a fresh wait.
void sector_timer_enlist(CpuContext& ctx, u32 timer);
