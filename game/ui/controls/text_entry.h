// The text entry (type 2004): a control that edits a string console variable through the
// on-screen keyboard and shows the text in one of its text children, masked when asked.
#pragma once
#include "game/ui/controls/ui_control.h"

namespace text_entry {
constexpr Field<float, ui_control::size> scroll_limit;  // the lowest scroll of the shown text (negative once it overflows)
constexpr Field<u32, 232> shown;                         // the text child that shows the text, or 0 (not owned)
constexpr Field<u32, 236> shown_flags;                   // that child's flag word before it was taken
constexpr Field<u32, 240> text;                          // max_length + 2 UTF-16 units from operator new[], or 0
constexpr Field<u32, 244> max_length;                    // 0: the field takes no edits
constexpr Field<u8, 248> masked;
constexpr Field<u8, 249> allow_empty;
constexpr u32 variable = 252;                            // CvarBinding: the string variable edited
constexpr u32 size = variable + cvar_binding::size;
static_assert(fields_fit(size, scroll_limit, shown, shown_flags, text, max_length, masked, allow_empty));
constexpr u32 TYPE = 2004;
// The longest text a field takes: a record asking for more is held to it.
constexpr u32 LENGTH_CAP = 511;
// The most stars a masked field shows while it is edited.
constexpr u32 STARS_MAX = 63;
// The child's flag bits that make it drawn in every state of the control.
constexpr u32 DRAWN_ALWAYS = 0x43F;
// What the measure hands the text layout.
constexpr u32 MEASURE_OPTIONS = 0x180;
// Action bits: accept pressed and held, up and down held.
constexpr u32 ACCEPT = 0x10, ACCEPT_HELD = 0x80000, UP_HELD = 0x8000, DOWN_HELD = 0x10000;
constexpr u32 SOUND_ACCEPT = 1;
}  // namespace text_entry
