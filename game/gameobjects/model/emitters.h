// The parameter block of the effect emitters (type 33) and what the two emitter classes share.
#pragma once
#include "game/gameobjects/model/entries.h"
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
// Handed to the effect each start makes: the layer flag becomes its always-visible bit, the next
// two its second and fourth layer bits.
constexpr u32 FLAG_LAYER = 0x2, FLAG_OPTION_B = 0x4, FLAG_OPTION_C = 0x8;
constexpr u32 FLAG_EXTRA = 0x10;
constexpr u32 SAVE_VERSION = 1;
}  // namespace eparams

// ReplicatedEffectEmitter (type 33, 184 bytes): a networked object that plays one effect where it
// stands, and plays it again after a random pause once it has ended. Its ReplicatedObject part
// (id, type and state bits) is the virtual base at +148.
namespace remit {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> base_flags;  // bit 0: waiting to join the update set
constexpr Field<u32, 8> effect_handle;
constexpr u32 params = 12;
constexpr Field<float, 92> elapsed;
constexpr Field<float, 96> retrigger_delay;
constexpr u32 position = 100;  // 3 floats
constexpr u32 rotation = 112;  // 9 floats, row by row
constexpr u32 base = 148;      // ReplicatedObject, 36 bytes
constexpr Field<u32, 168> base_sub_vtable;
constexpr u32 size = 184;
static_assert(fields_fit(size, vtable, base_flags, effect_handle, elapsed, retrigger_delay, base_sub_vtable));
constexpr u16 TYPE_ID = 33;
constexpr u32 BASE_ID_NONE = 999;
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets
}  // namespace remit

// The effect instance fields the emitters hand their parameters to.
namespace emitted {
constexpr u32 vector_a = 188, vector_b = 200;  // 3 floats each
constexpr Field<u16, 20> flags;
constexpr Field<u32, 4> state;  // 0 while the instance runs
constexpr Field<u32, 232> extra;
constexpr Field<u32, 320> inst_flags;
constexpr u32 INST_FROM_EMITTER = 0x2;
}  // namespace emitted
namespace emitted_def {
constexpr Field<float, 52> duration;
constexpr Field<u32, 64> flags;
constexpr u32 LOOPS = 0x2;
}  // namespace emitted_def

// PlacedEmitter (type 33, 192 bytes): the level's own emitter object, a GameObject with a place
// of its own and the time of its last start.
namespace pemit {
constexpr u32 position = 60;  // 3 floats
constexpr u32 rotation = 72;  // 9 floats, row by row
constexpr u32 params = 108;
constexpr Field<float, 188> start_time;
constexpr u32 size = 192;
static_assert(fields_fit(size, start_time));
constexpr u32 VERSION = 11;
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets
constexpr u32 STATE_FIXED = 64;  // the version word and the block
}  // namespace pemit

// The 60-byte emitter state block: the raw state copy's body and the body of the old (version 8
// and 9) records of both emitter classes.
namespace eblock {
constexpr u32 position = 0;  // 3 floats
constexpr Field<u32, 12> rotation;  // packed quaternion
constexpr Field<u32, 16> effect_key;
constexpr u32 vector_a = 20, vector_b = 32;  // 3 floats each
constexpr Field<float, 44> elapsed;
constexpr Field<u32, 48> value_a;  // float bits
constexpr Field<u32, 52> value_b;  // float bits
constexpr Field<u32, 56> flags;
constexpr u32 size = 60;
static_assert(fields_fit(size, rotation, effect_key, elapsed, value_a, value_b, flags));
}  // namespace eblock
