// The model holder that game objects embed: bound either to a static model's key (drawn from the
// current scope's definition) or to an owned animated instance, with its world transform, world
// box, touched zones, colour, alpha, per-viewer visibility and a lighting cache.
#pragma once
#include "game/toolkit/call.h"
#include "game/toolkit/record.h"

namespace mcomp {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> key;            // 0 = none
constexpr Field<u32, 8> def;            // static-model definition of the key, 0 = none
constexpr Field<u32, 12> instance;      // owned animated instance, 0 = none
constexpr Field<u32, 16> parent;        // instance that carries this model, 0 = none
constexpr Field<i32, 20> cell_hint;     // handed by address to the zone occlusion test
constexpr u32 zones = 24;               // four u16 zone ids, 0xFFFF ends the list
constexpr Field<u16, 24> first_zone;
constexpr u32 box = 32;                 // (low, high) for x, then y, then z
constexpr u32 position = 56;            // three floats
constexpr u32 rotation = 68;            // 3x3 by rows, applied as M v
constexpr Field<u32, 104> colour;       // 0x00RRGGBB
constexpr Field<float, 108> alpha;
constexpr Field<float, 112> transform_value;
constexpr Field<u32, 116> flags;
constexpr Field<i32, 120> hidden_viewer;  // viewer whose views never show it, 999 = none
constexpr Field<i32, 124> only_viewer;    // the one viewer whose views show it, 999 = every one
constexpr u32 cache = 128;              // 24-byte lighting cache
constexpr Field<u32, 148> cache_flags;
constexpr u32 size = 152;
static_assert(fields_fit(size, vtable, key, def, instance, parent, cell_hint, first_zone, colour, alpha, transform_value,
                         flags, hidden_viewer, only_viewer, cache_flags));

constexpr u32 NO_ZONE = 0xFFFF;
constexpr i32 NO_VIEWER = 999;
constexpr u32 MAX_ZONES = 4;

// Flag word bits.
constexpr u32 FLAG_TINT = 0x001;         // the instance is tinted, lighting is flat
constexpr u32 FLAG_FORCED = 0x002;
constexpr u32 FLAG_GLOBAL_COLOUR = 0x020;
constexpr u32 FLAG_NO_ZONE_TEST = 0x040;
constexpr u32 FLAG_GREY = 0x080;
constexpr u32 FLAG_KEEP_CACHE = 0x100;
constexpr u32 FLAG_ROOT_OFFSET = 0x200;
constexpr u32 FLAG_MODE_400 = 0x400;
constexpr u32 FLAG_NO_SPHERE_TEST = 0x800;

inline constexpr VOff destroy_and_free = 0x4_vb;
}  // namespace mcomp
