// The parameter block of the effect emitters (type 33) and what the two emitter classes share.
#pragma once
#include "game/objects_a/entries.h"
#include "game/toolkit/toolkit.h"

// EmitterParams (80 bytes): which effect to play, two vectors for its instance, the emission
// volume, the re-trigger delay range, a flag word and an optional curve block that it owns.
namespace eparams {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> effect_key;
constexpr u32 vector_a = 8;   // 3 floats
constexpr u32 vector_b = 20;  // 3 floats
constexpr u32 volume = 32;    // 32-byte emission volume: kind word first
constexpr Field<u32, 32> volume_kind;
constexpr Field<u32, 60> volume_word28;
constexpr Field<float, 64> value_a;  // shortest re-trigger delay
constexpr Field<float, 68> value_b;  // longest re-trigger delay
constexpr Field<u32, 72> extra;      // owned Vec3Curve or 0
constexpr Field<u32, 76> flags;
constexpr u32 size = 80;
static_assert(fields_fit(size, vtable, effect_key, volume_kind, volume_word28, value_a, value_b, extra, flags));
constexpr u32 FLAG_ACTIVE = 0x1;
constexpr u32 FLAG_OPTION_A = 0x2, FLAG_OPTION_B = 0x4, FLAG_OPTION_C = 0x8;
constexpr u32 FLAG_EXTRA = 0x10;
constexpr u32 SAVE_VERSION = 1;
}  // namespace eparams
