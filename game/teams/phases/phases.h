// The phase components of the turn hub: the common base (its table layout and the entry that
// makes a component current) and the refresh phase, the first of a turn.
#pragma once
#include "game/toolkit/toolkit.h"

// PhaseComponent: only its class-table word. Our classes' tables use this slot order (the
// image's own order is not known; every caller reaches the operations by these names).
namespace phase {
constexpr Field<u32, 0> vtable;
constexpr u32 size = 4;
constexpr VOff DTOR = 0x00_vb;
constexpr VOff DELETE = 0x04_vb;
constexpr VOff UPDATE = 0x08_vb;         // once per board frame while current
constexpr VOff LEAVE = 0x0C_vb;          // when it stops being current
constexpr VOff MENU_QUERY = 0x10_vb;     // may the pause menu open
constexpr VOff LIST_QUERY = 0x14_vb;     // may the info overlay open
constexpr VOff VIEW_QUERY = 0x18_vb;     // asked by the hub's view update
constexpr VOff DISPLAY_VALUE = 0x1C_vb;  // read by the status view
constexpr VOff ENTER = 0x20_vb;          // when it becomes current
constexpr VOff RESUME = 0x24_vb;         // instead of ENTER when a saved turn goes on
constexpr VOff INCOME_A = 0x28_vb;       // the income phase's two terms
constexpr VOff INCOME_B = 0x2C_vb;
constexpr VOff PHASE_CODE = 0x30_vb;     // the code the component answers to
constexpr VOff SUB_STATE = 0x34_vb;      // the step a component with steps is at (NO_SUB_STATE without)
constexpr VOff SUB_STATE_2 = 0x38_vb;    // the step the move selection's controllers key on
constexpr VOff PURCHASE_PERMISSION = 0x3C_vb;  // may the screens buy now
constexpr u32 TABLE_BYTES = 0x40;
constexpr u32 NO_SUB_STATE = 0xFFFFFFFFu;  // what a component without steps answers
}  // namespace phase

// RefreshPhase: the base, then one byte saying the board was refreshed on its last update.
namespace refresh_phase {
constexpr Field<u8, 4> refreshed;
constexpr u32 size = 8;
static_assert(fields_fit(size, phase::vtable, refreshed));
}  // namespace refresh_phase

// The three phases whose steps the controllers follow. Each keeps its name hash after the table
// word and its step word after that; what follows is each phase's own.
namespace phase_steps {
constexpr Field<u32, 4> name_hash;
constexpr Field<i32, 8> sub_state;
}  // namespace phase_steps

// SiteActionPhase. Its steps: the action menu (0), picking how many units to add (1), confirming
// the neutralisation (2) and the overview (3).
namespace site_action_phase {
using phase_steps::name_hash, phase_steps::sub_state;
constexpr Field<i32, 12> amount;
constexpr u32 size = 16;
constexpr u32 NAME_HASH = 0x5196a745u;
constexpr i32 CODE = 3;
constexpr i32 MENU = 0, AMOUNT = 1, NEUTRALISE = 2, OVERVIEW = 3;
static_assert(fields_fit(size, phase::vtable, name_hash, sub_state, amount));
}  // namespace site_action_phase

// MoveSelectionPhase. Its steps: the order's source (0), its target (1), its units (2), then the
// wait before an attack (3).
namespace move_selection_phase {
using phase_steps::name_hash, phase_steps::sub_state;
constexpr Field<u32, 12> order_id;
constexpr Field<u32, 16> amount;
constexpr Field<float, 20> wait_duration;
constexpr Field<float, 24> wait_timer;
constexpr Field<u8, 28> occupied;
constexpr Field<u8, 29> reinforced;
constexpr Field<u8, 30> bonus_seen;
constexpr u32 size = 32;
constexpr u32 NAME_HASH = 0xed74a015u;
constexpr i32 CODE = 4;
static_assert(fields_fit(size, phase::vtable, name_hash, sub_state, order_id, amount, wait_duration, wait_timer, occupied,
                         reinforced, bonus_seen));
}  // namespace move_selection_phase

// RedistributionPhase. Its steps: the giving location (0), the receiving one (1), the units (2);
// in 3 and 4 it only waits to be cancelled.
namespace redistribution_phase {
using phase_steps::name_hash, phase_steps::sub_state;
constexpr Field<u32, 12> amount;
constexpr Field<u8, 16> moved_elsewhere;
constexpr Field<u8, 17> moved;
constexpr Field<u8, 18> finished;
constexpr u32 size = 20;
constexpr u32 NAME_HASH = 0xc24bb58fu;
constexpr i32 CODE = 9;
static_assert(fields_fit(size, phase::vtable, name_hash, sub_state, amount, moved_elsewhere, moved, finished));
}  // namespace redistribution_phase

struct CpuContext;
// Makes `component` run its entry: its resume operation once when the resume flag is set (the
// flag is then cleared), else its enter operation.
void phase_enter_component(CpuContext& ctx, u32 component);
