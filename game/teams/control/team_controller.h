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

// Our order of the ten handler slots, and which phase each serves. The image's own tables have no
// known address, so these are ours; both controller kinds use them. The base's handlers are the
// pad reactions every controller keeps; the player's and the machine's controllers replace some.
//   slot  phases               base                                 player
//   0     2 income             cross: end                           cross: end
//   1     3 site actions       nothing                              by the phase's step
//   2     4 move selection     nothing                              by the phase's second step
//   3     5 move order         cross: played battle, else square:   circle: cancel, else as the
//                              automatic battle                     base
//   4     8 move result        cross: end, with the accept sound    (base)
//   5     9 redistribution     nothing                              by the phase's step
//   6     10 turn start        cross: end                           (base)
//   7     11 game end          cross: skip                          (base)
//   8     6 and 7 battles      nothing                              (base)
//   9     none                 nothing                              left/right: fewer/more
// Codes 0 (refresh) and 1 have no handler; codes above 11 are not looked up.
namespace tctrl {
constexpr u32 NO_HANDLER = 0xFFu;
enum HandlerSlot : u32 { H_INCOME, H_SITE, H_MOVE_SELECT, H_MOVE_ORDER, H_MOVE_RESULT, H_REDISTRIBUTE, H_TURN_START,
                         H_GAME_END, H_BATTLE, H_AMOUNT };
constexpr u32 PHASE_HANDLERS[12] = {NO_HANDLER,   NO_HANDLER,    H_INCOME,     H_SITE,      H_MOVE_SELECT, H_MOVE_ORDER,
                                    H_BATTLE,     H_BATTLE,      H_MOVE_RESULT, H_REDISTRIBUTE, H_TURN_START, H_GAME_END};
constexpr VOff HANDLER_SLOTS[HANDLER_COUNT] = {0x14_vb, 0x18_vb, 0x1C_vb, 0x20_vb, 0x24_vb,
                                               0x28_vb, 0x2C_vb, 0x30_vb, 0x34_vb, 0x38_vb};
static_assert(H_AMOUNT + 1 == HANDLER_COUNT && HANDLER_SLOTS[0].bytes == HANDLERS &&
              HANDLER_SLOTS[H_AMOUNT].bytes + 4 == TABLE_BYTES);

// The steps a controller takes in the move selection, by the phase's second step word (0 the
// source, 1 the target, 2 the units, 3 the wait before an attack; our phase answers no more),
// and in the redistribution, by its step word (0 source, 1 target, 2 amount, 3 and 4 wait
// for a cancel). A step index names the n-th step of the controller's own list: the player's
// move selection goes source, target, amount, act-ends-the-wait, cancel; its redistribution
// source, own target, amount, cancel.
constexpr u32 NO_STEP = 0xFFu;
constexpr u32 MOVE_SELECT_STEPS[6] = {0, 1, 2, 3, 4, NO_STEP};
constexpr u32 REDISTRIBUTE_STEPS[5] = {0, 1, 2, 3, 3};
// The step index for `sub_state` in `table`, or NO_STEP outside it.
template <u32 N>
constexpr u32 step_for(const u32 (&table)[N], u32 sub_state) { return sub_state < N ? table[sub_state] : NO_STEP; }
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
