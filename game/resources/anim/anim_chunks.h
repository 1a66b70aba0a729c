// Skeleton and clip loaders: the record layouts they fill (the model definition, the clip record
// and the small element records), and the helpers the loaders of this directory share.
#pragma once
#include "game/math/transform.h"  // BONE_RECORD_SIZE: one bone record (position, rotation)
#include "game/resources/anim/entries.h"
#include "game/resources/resources.h"
#include "game/toolkit/toolkit.h"

// The model definition: the parts the skeleton, named-point, bone-box and cue loaders fill, and
// the class's own words (table, owned objects, bounds).
namespace skeldef {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 12> array_a;          // owned arrays
constexpr Field<u32, 16> array_b;
constexpr Field<u32, 92> aux;              // owned 24-byte object, deleted through its slot 1
constexpr Field<float, 96> radius;
constexpr u32 bounds = 100;                // six floats
constexpr Field<u32, 124> bounds_object;
constexpr Field<u32, 128> bounds_flags;    // bit 0 owned, bit 1 shared, bit 2 set explicitly
constexpr Field<u32, 132> word_132;
constexpr Field<i32, 4> bone_count;
constexpr Field<i32, 8> skipped_count;     // 72-byte records the file carried (not kept)
constexpr Field<u32, 20> bone_shapes;      // N bounds-shape pointers, or 0
constexpr Field<u32, 24> bone_boxes;       // N bone boxes, or 0
constexpr Field<u32, 28> parents;          // N u32
constexpr Field<u32, 32> bones;            // N bone records
constexpr Field<u32, 36> matrices_a;       // N 4x4 matrices
constexpr Field<u32, 40> matrices_b;
constexpr Field<u32, 44> bone_words;       // N u32, or 0
constexpr u32 name = 48;                   // string record
constexpr Field<u32, 60> name_hash;
constexpr Field<i32, 64> point_count;
constexpr Field<u32, 68> points;
constexpr Field<u32, 72> prev_variant;
constexpr Field<u32, 76> next_variant;
constexpr Field<float, 80> variant_value;
constexpr Field<i32, 84> cue_count;
constexpr Field<u32, 88> cues;
constexpr u32 size = 136;
static_assert(fields_fit(size, vtable, array_a, array_b, aux, radius, bounds_object, bounds_flags, word_132));
static_assert(fields_fit(size, bone_count, skipped_count, bone_shapes, bone_boxes, parents, bones, matrices_a, matrices_b,
                         bone_words, name_hash, point_count, points, prev_variant, next_variant, variant_value, cue_count, cues));
// The skinned pass draws with a palette of this many matrices.
constexpr i32 MAX_BONES = 32;
}  // namespace skeldef

constexpr u32 BONE_BOX_SIZE = 28;      // six floats, flag word
constexpr u32 MATRIX_SIZE = 64;

// The clip record stored in a clip-tree node.
namespace aclip {
constexpr u32 name = 0;                    // string record
constexpr Field<u32, 12> name_hash;
constexpr Field<i32, 16> track_count;      // A
constexpr Field<float, 20> duration;         // seconds for one pass
constexpr Field<float, 24> travel_speed;     // the root's distance per second, 0 for none
constexpr Field<float, 28> float_c;
constexpr Field<u8, 32> pose_hook;           // handed to the definition's pose hook
constexpr Field<u8, 33> bind_relative;       // samples are composed with the bind pose
constexpr Field<u8, 34> bind_rotation;       // with bind_relative: the bind rotation too
constexpr Field<u32, 36> tracks;           // T clip tracks (float form)
constexpr Field<u32, 40> track_values;     // A floats
constexpr Field<u32, 44> track_value_flag;
constexpr Field<i32, 48> record_count;     // flag events: bits, start, end (clip_record below)
constexpr Field<u32, 52> records;          // 12 bytes each, read from the file as they are
constexpr Field<i32, 56> event_count;      // timed events: start, end, value (cevent below)
constexpr Field<u32, 60> events;           // 12 bytes each
constexpr Field<i32, 64> cue_count;
constexpr Field<u32, 68> cues;
constexpr Field<u8, 72> extra_track;
constexpr Field<u32, 76> packed_tracks;    // T packed tracks
constexpr Field<i32, 80> key_count;        // K
constexpr Field<i32, 84> position_count;   // P
constexpr Field<u32, 88> key_words;
constexpr Field<u32, 92> key_times;
constexpr Field<u32, 96> positions;
constexpr Field<u32, 100> box;
constexpr Field<float, 104> box_size;
constexpr Field<float, 108> clamped;
constexpr u32 size = 112;
static_assert(fields_fit(size, name_hash, track_count, duration, travel_speed, float_c, pose_hook, bind_relative, bind_rotation, tracks,
                         track_values, track_value_flag, record_count, records, event_count, events, cue_count, cues,
                         extra_track, packed_tracks, key_count, position_count, key_words, key_times, positions, box,
                         box_size, clamped));
}  // namespace aclip

// One float-form track of a clip.
namespace ctrack {
constexpr Field<i32, 0> key_count;
constexpr Field<u8, 4> single_position;
constexpr Field<u32, 8> keys;              // 20-byte rotation keys
constexpr Field<u32, 12> positions;        // vec3
constexpr u32 size = 16;
static_assert(fields_fit(size, key_count, single_position, keys, positions));
}  // namespace ctrack
constexpr u32 ROTATION_KEY_SIZE = 20;      // quaternion, time
constexpr u32 VEC3_SIZE = 12;
constexpr u32 CLIP_RECORD_SIZE = 12;

// A clip's flag event (the array at aclip::records): the bits it reports while a track's time
// sweeps over [start, end]. The timed events of aclip::events are a different array.
namespace clip_record {
constexpr Field<u32, 0> bits;
constexpr Field<float, 4> start;
constexpr Field<float, 8> end;
constexpr u32 size = CLIP_RECORD_SIZE;
static_assert(fields_fit(size, bits, start, end));
}  // namespace clip_record

// One packed track of a compressed clip.
namespace packed_track {
constexpr Field<u16, 0> key_count;
constexpr Field<u16, 2> first_key;
constexpr Field<i16, 4> position_mode;
constexpr Field<u16, 6> first_position;
constexpr u32 size = 8;
static_assert(fields_fit(size, key_count, first_key, position_mode, first_position));
}  // namespace packed_track

// A clip event in memory (the file stores start, value, end).
namespace cevent {
constexpr Field<float, 0> start;
constexpr Field<float, 4> end;
constexpr Field<i32, 8> value;
constexpr u32 size = 12;
static_assert(fields_fit(size, start, end, value));
}  // namespace cevent

// A named point of a model definition.
namespace npoint {
constexpr u32 position = 0;                // 3 floats
constexpr u32 orientation = 12;            // 3x3 floats
constexpr Field<i32, 48> bone;             // -1: the model root
constexpr Field<u32, 52> name_hash;
constexpr u32 name = 56;                   // string record
constexpr u32 size = 68;
static_assert(fields_fit(size, bone, name_hash));
}  // namespace npoint

// A sound cue of a clip or a model definition.
namespace scue {
constexpr Field<i32, 0> value0;
constexpr Field<u32, 4> sound_hash;
constexpr Field<float, 8> value1;
constexpr Field<float, 12> value2;
constexpr Field<float, 16> value3;
constexpr Field<float, 20> value4;
constexpr Field<i32, 24> value5;
constexpr Field<i32, 28> value6;
constexpr u32 size = 32;
static_assert(fields_fit(size, value0, sound_hash, value1, value2, value3, value4, value5, value6));
}  // namespace scue

// The context id every allocation of these loaders is made under.
constexpr u32 ANIM_CONTEXT_ID = 2;

// Pushes the allocation context id for its lifetime.
class ContextIdScope {
public:
    ContextIdScope(CpuContext& ctx, u32 id);
    ~ContextIdScope();
    ContextIdScope(const ContextIdScope&) = delete;
    ContextIdScope& operator=(const ContextIdScope&) = delete;

private:
    CpuContext& ctx_;
};

// The animation resource registry the loaders file into (0 when none is current).
u32 anim_registry();
// Gives the string record at `rec` a heap copy of `text` (0: the record becomes null); the old
// text is freed first unless it is `text` itself.
void anim_name_record_set(CpuContext& ctx, u32 rec, u32 text);
// True when `count` records of `record_size` bytes can still be read from `stream`: a file
// stream asks the chunk being handled, a memory stream its unread bytes; any other stream is
// bounded by the largest memory stream.
bool stream_room_for(CpuContext& ctx, u32 stream, u32 count, u32 record_size);
bool stream_room_bytes(CpuContext& ctx, u32 stream, u64 bytes);
// Reads `size` bytes into `dst` through the stream's read slot (nothing for 0).
void stream_read_raw(CpuContext& ctx, u32 stream, u32 size, u32 dst);
void stream_skip_raw(CpuContext& ctx, u32 stream, u32 size);
// Clamps a stored float to [0, max]; NaN gives 0.
float clamp_to_max(float f, float max);
