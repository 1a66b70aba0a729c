// The body particle effect's record: the effect base, then 200 particles in two arrays (each
// one's point in its bone's frame with the bone's box, and its world record that the draw reads),
// the emission state, and the boxes of the owner's bones.
#pragma once
#include "game/effects/effect_instance.h"
#include "game/toolkit/record.h"

namespace body_fx {
constexpr u32 PARTICLES = 200;

// A particle's place on its bone: the point in the bone's frame and the bone's box.
namespace local {
constexpr u32 point = 0;  // three floats
constexpr Field<u32, 12> bone;
constexpr u32 size = 16;
static_assert(fields_fit(size, bone));
}  // namespace local

// What the draw reads of a particle: its world position first.
namespace world {
constexpr u32 position = 0;  // three floats
constexpr u32 start = 12;    // three floats, the origin at birth
constexpr Field<float, 24> age;
constexpr Field<float, 28> size;
constexpr u32 size_of = 32;
static_assert(fields_fit(size_of, age, size));
}  // namespace world

namespace fx {
constexpr u32 locals = fxbase::size;
constexpr u32 worlds = locals + PARTICLES * local::size;
constexpr Field<u32, worlds + PARTICLES * world::size_of> count;
constexpr Field<u8, count.offset + 4> endless;
constexpr Field<float, count.offset + 8> fade_start;  // game time the fade began; not above 0 otherwise
constexpr Field<float, count.offset + 12> life;
constexpr Field<float, count.offset + 16> rate;       // particles per second
constexpr Field<float, count.offset + 20> last_emit;
constexpr Field<u32, count.offset + 24> spare_a;
constexpr Field<u32, count.offset + 28> def;          // the particle definition drawn with
constexpr Field<u32, count.offset + 32> name_hash;
constexpr Field<u32, count.offset + 36> bone_count;
constexpr Field<u32, count.offset + 40> bones;        // BoneBox array (operator new[])
constexpr Field<u32, count.offset + 44> spare_b;
constexpr Field<u32, count.offset + 48> owner;
constexpr Field<u32, count.offset + 52> owner_id;     // the key in the map of effects by owner
constexpr u32 size = count.offset + 56;
static_assert(fields_fit(size, count, endless, fade_start, life, rate, last_emit, spare_a, def, name_hash, bone_count,
                         bones, spare_b, owner, owner_id));
}  // namespace fx

inline u32 local_of(u32 self, u32 k) { return self + fx::locals + local::size * k; }
inline u32 world_of(u32 self, u32 k) { return self + fx::worlds + world::size_of * k; }
}  // namespace body_fx

// One bone's box: the entity, the bone's world place and turn, and the extent of its bounds.
namespace bone_box {
constexpr Field<u32, 0> object;
constexpr Field<float, 4> position;  // three floats
constexpr Field<float, 16> size;     // three floats
constexpr Field<float, 28> rotation; // nine floats, row by row
constexpr Field<i32, 64> bone;
constexpr u32 size_of = 68;
static_assert(fields_fit(size_of, object, bone));
}  // namespace bone_box
