// The panel control (type 2006): a control that groups widgets and controls and never takes the
// focus itself unless its record says it always may. It adds no field to the control base; its
// size and constructor are what the widget factory creates it with.
#pragma once
#include "game/ui/controls/ui_control.h"

namespace ui_panel {
constexpr u32 size = ui_control::size;
static_assert(size == control::size);  // what the widget code's creator allocates for it
constexpr u32 TYPE = 2006;
// Type ids of the controls among a panel's children, which draw by their own state.
constexpr u32 CONTROL_FIRST = 2000, CONTROL_LAST = 3999;
}  // namespace ui_panel
// The constructor the factory runs on a fresh object of ui_panel::size bytes:
// panel_init (entry::panel_init).
