// The dynamics record's floats a vehicle's drift damping reads.
#pragma once
#include "game/engine/property_tables.h"
#include "game/entities/vehicle/entries.h"
#include "game/toolkit/toolkit.h"

// The dynamics record's floats (its deceleration and two growth rates), as the getters
// table_float_get_AB0B1F5D, _AC5C1D65 and _AC5C1D64 read them from the property table `table`:
// each a float property with an image pool constant as its default. Inline: the drift step of
// every vehicle reads all three each frame.
namespace drift_property {
constexpr u32 DECEL = 0xAB0B1F5Du, RATE_A = 0xAC5C1D65u, RATE_B = 0xAC5C1D64u;
inline float read(u32 table, u32 hash, float def) {
    return u2f(property_typed_word(table, hash, typed_value::FLOAT, f2u(def)));
}
}  // namespace drift_property
inline float drift_decel(u32 table) { return drift_property::read(table, drift_property::DECEL, entry::vtun_22618.get()); }
inline float drift_rate_a(u32 table) { return drift_property::read(table, drift_property::RATE_A, entry::vtun_2261C.get()); }
inline float drift_rate_b(u32 table) { return drift_property::read(table, drift_property::RATE_B, entry::vtun_22620.get()); }
