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
constexpr VOff PURCHASE_PERMISSION = 0x34_vb;  // may the screens buy now
constexpr VOff STATE_QUERY = 0x38_vb;          // the component's own step, for the hub's phase test
constexpr VOff STEP_QUERY = 0x3C_vb;           // a second step word, for the same test
constexpr u32 TABLE_BYTES = 0x40;
}  // namespace phase

// RefreshPhase: the base, then one byte saying the board was refreshed on its last update.
namespace refresh_phase {
constexpr Field<u8, 4> refreshed;
constexpr u32 size = 8;
static_assert(fields_fit(size, phase::vtable, refreshed));
}  // namespace refresh_phase

struct CpuContext;
// Makes `component` run its entry: its resume operation once when the resume flag is set (the
// flag is then cleared), else its enter operation.
void phase_enter_component(CpuContext& ctx, u32 component);
