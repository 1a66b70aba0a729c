// The bank slot record (the value of a bank registry entry).
#pragma once
#include "game/toolkit/record.h"

namespace bslot {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> name;       // private copy, 0 = none
constexpr Field<u32, 8> name_len;
constexpr Field<u32, 12> name_size; // length + 1
constexpr Field<i32, 16> bank;      // -1 = none
constexpr u32 size = 20;
static_assert(fields_fit(size, key, name, name_len, name_size, bank));
}  // namespace bslot
