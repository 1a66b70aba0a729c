// The rotating object's own part (36 bytes): the base of the physics-driven objects whose turn is
// three angles that change at fixed rates. Its two virtual bases, the simulation object and the
// game object, lie where the words 12 and 16 bytes before its table's address point say.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace rot {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> linked;
constexpr u32 RATES = 8;  // three floats, radians per second, for the angles below
constexpr Field<float, 20> angle_a;  // about x
constexpr Field<float, 24> angle_b;  // about y
constexpr Field<float, 28> angle_c;  // about z
constexpr Field<float, 32> countdown;
constexpr u32 size = 36;
static_assert(fields_fit(size, vtable, linked, angle_a, angle_b, angle_c, countdown));
constexpr u32 SIM_BACK = 12;
constexpr Flavour OBJECT = Flavour::id_vbase;
constexpr u32 BODY_MOTION = 2;
constexpr VOff VT_COUNTDOWN_DONE = 0x1C_vb, VT_FRAME_HOOK = 0x20_vb;
}  // namespace rot
