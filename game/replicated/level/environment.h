// Environment zones (type 0x802A): the parameter block both the level object and its replica
// carry, and the helpers the two classes and the per-view blending share.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace envrec {
// Offsets inside the block.
constexpr Field<u32, 0> flags;
constexpr u32 FOG = 4;  // colour (three channels), near and far distances, the two view values
constexpr u32 FOG_WORDS = 7;
constexpr Field<u32, 32> idle;  // copied with the fog values, never read
constexpr u32 GRADE = 36;  // four colour-grade parameters
constexpr u32 GRADE_WORDS = 4;
constexpr Field<float, 52> centre_x;
constexpr Field<float, 56> centre_y;
constexpr Field<float, 60> centre_z;
constexpr Field<float, 64> radius;
constexpr Field<u32, 68> box_count;
constexpr Field<u32, 72> boxes;
constexpr u32 size = 76;
static_assert(fields_fit(size, flags, idle, centre_x, centre_y, centre_z, radius, box_count, boxes));

constexpr u32 BOXES = 1u << 0;        // the region is the box list, else the sphere
constexpr u32 HAS_FOG = 1u << 1;
constexpr u32 HAS_GRADE = 1u << 2;
constexpr u32 ENABLED = 1u << 3;
constexpr u32 HEIGHT_GRADED = 1u << 4;

// One box: x, y, z bounds (min then max each), then four rotation floats.
constexpr u32 BOX_SIZE = 40;
constexpr u32 BOX_WORDS = 10;
constexpr Field<float, 8> box_y_min;
constexpr Field<float, 12> box_y_max;

constexpr u32 VERSION = 2;
constexpr u16 TYPE_ID = 0x802A;
constexpr u16 MSG_ENABLE = 3, MSG_DISABLE = 4;
}  // namespace envrec

// The level object: a game object with the block after it.
namespace envzone {
constexpr u32 BLOCK = 60;
constexpr u32 size = BLOCK + envrec::size;  // 136
static_assert(size == 136);
}  // namespace envzone

// The replica: its own table word and the id-carrying word, the block, then the replicated root.
namespace envrep {
constexpr u32 BLOCK = 8;
constexpr u32 ROOT_AT = BLOCK + envrec::size;  // 84
constexpr u32 size = 120;
static_assert(ROOT_AT == 84);
// Its table is found 12 bytes before each class table's address point.
constexpr Flavour PART = Flavour::shared;
constexpr u32 VIEWS = 4;  // views that have blend state
}  // namespace envrep

// Reads the block's stream form into `block` (a box array an earlier read left is not freed). A
// box count the stream cannot hold is refused (count and array 0, the rest of the record unread).
void environment_record_load(CpuContext& ctx, u32 block, u32 s);
void environment_record_save(CpuContext& ctx, u32 block, u32 s);
// Kinds 3 and 4 switch the enabled bit; other kinds change nothing.
void environment_record_switch(u32 block, u32 message);
// The box array back to the heap, when there is one.
void environment_record_release(CpuContext& ctx, u32 block);

// The type-0x01 object's complete destructor (a0 = object): its entry sits inside the zone table's
// find routine, whose case for it calls this.
void type01_object_destroy(CpuContext& ctx, u32 o);
