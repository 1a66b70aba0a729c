// Placing a widget's elements inside the rectangle it was given, and the anchor numbers that say
// how an element's pivot follows its parent's growth on each axis.
#pragma once
#include "game/ui/widgets/widget_anim.h"

namespace ui_layout {
// The five ways a pivot coordinate can follow the parent: stay, take a share of the growth, take
// all of it, scale with the parent on the same axis, or on the other one.
enum class Placement : u32 { Fixed, Fraction, Full, Scaled, CrossScaled };
// Anchor numbers at or above this keep the pivot where it is, as the fixed way does.
constexpr u32 ANCHOR_LIMIT = 5;
// The way an anchor number selects. Which number means which way is a constant of the image (the
// widget_anchor_* words); every control that stores or tests an anchor number asks here.
Placement anchor_placement(u32 mode);
}  // namespace ui_layout
