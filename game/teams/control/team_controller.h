// The team controllers: the base every controller shares (the hub it serves, the action flags it
// rebuilds every poll and the action ids they come from) and the player's controller.
#pragma once
#include "game/toolkit/toolkit.h"

namespace tctrl {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> hub;
constexpr u32 FLAGS = 8;  // twelve bytes
constexpr u32 FLAG_COUNT = 12;
constexpr u32 ACTIONS = 20;  // twelve words
constexpr Field<i32, 68> ui_word;
constexpr u32 size = 72;
static_assert(fields_fit(size, vtable, hub, ui_word) && ACTIONS + 4 * FLAG_COUNT == ui_word.offset);
}  // namespace tctrl

// The class-table slots of every controller; the ten phase handlers follow the planner query.
namespace tctrl {
constexpr VOff DTOR = 0x00_vb;
constexpr VOff DELETE = 0x04_vb;
constexpr VOff UPDATE = 0x08_vb;  // (full)
constexpr VOff RESET = 0x0C_vb;
constexpr VOff PLANNER_QUERY = 0x10_vb;
constexpr u32 HANDLERS = 0x14;
constexpr u32 HANDLER_COUNT = 10;
constexpr u32 TABLE_BYTES = HANDLERS + 4 * HANDLER_COUNT;
}  // namespace tctrl

// DirectionFlags: one byte, a bit per pad direction.
namespace dirflags {
constexpr u8 UP = 1, DOWN = 2, LEFT = 4, RIGHT = 8;
}  // namespace dirflags

// PlayerController: the base, then its extra word.
namespace pctrl {
constexpr Field<i32, 72> extra;
constexpr u32 size = 76;
static_assert(fields_fit(size, extra));
}  // namespace pctrl
