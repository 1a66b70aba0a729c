// The path widget: a container of other widgets that carries a two-dimensional path and a
// position on it, and answers where a parameter of the path lies on the screen and which
// parameter lies nearest to a screen point.
#pragma once
#include "game/ui/widgets/vec2_curve.h"
#include "game/ui/widgets/widget_anim.h"

namespace path_widget {
// After the ContentWidget part (which adds nothing to the Widget record).
constexpr Field<u32, 156> path;         // Vec2Curve, owned; 0 for none
constexpr Field<float, 160> position;   // the current parameter on the path
constexpr u32 size = 164;
static_assert(fields_fit(size, path, position));
static_assert(path.offset == widget::size);
constexpr u32 TYPE = 1003;
}  // namespace path_widget
