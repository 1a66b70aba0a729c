// The common part of every display panel: the widget it drives, the value source it shows, the
// mask of record values it watches, the frames since its last refresh and its enabled byte.
#pragma once
#include "game/toolkit/toolkit.h"

namespace hudpanel {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> source;   // a value source of the view, 0 none
constexpr Field<u32, 8> widget;   // 0 none
constexpr u32 mask = 12;          // five words: one bit per watched name
constexpr u32 MASK_WORDS = 5, MASK_BITS = 32 * MASK_WORDS;
constexpr Field<u32, 32> frames;  // since the last refresh
constexpr Field<u8, 36> enabled;
constexpr u32 size = 40;
static_assert(fields_fit(size, vtable, source, widget, frames, enabled));

// Slots of a panel's class table.
constexpr VOff DELETE = 4_vb, REFRESH = 8_vb, UPDATE = 16_vb, DRAW = 20_vb, SHOWN = 24_vb, KEEP_WHEN_DOWN = 28_vb,
               CONTEXT = 36_vb, MASK = 56_vb, WATCH = 60_vb;
// Draw flags of the two draw forms.
constexpr u32 DRAW_FLAGS = 0x2002, DRAW_FLAGS_B = 0x12002;
}  // namespace hudpanel

// The inline form of the base constructor (the derived constructors start with it).
void hud_panel_init(u32 panel, u32 widget, u32 source);
