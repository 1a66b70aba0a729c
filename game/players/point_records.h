// The point records that the type-51 holder owns: their layout, shared by the record classes
// and the holder.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/math/geometry.h"

namespace point_rec {
constexpr Field<u32, 0> vtable;
constexpr Field<float, 4> value_a;
constexpr Field<float, 8> value_b;
constexpr Field<u32, 12> flags;
constexpr Field<float, 16> position;  // x, y, z
constexpr Field<float, 28> second;    // x, y, z
constexpr Field<float, 40> offset;    // x, y, z: from the attached object
constexpr Field<u32, 52> attached_id;
constexpr u32 BASE_SIZE = 16, POINT_SIZE = 40, ATTACHED_SIZE = 56;
constexpr u32 NOT_ATTACHED = 999;
static_assert(fields_fit(ATTACHED_SIZE, vtable, value_a, value_b, flags, attached_id));
}  // namespace point_rec

// Default contents of a point (or, with `attached`, an attached point) at `r`, table word included.
void point_record_make_default(u32 r, bool attached);
