// Reading an animation clip: the record views (the loader's, game/resources/anim/anim_chunks.h,
// plus the rotation key), the packed rotation and key-time decoders, and the one track-entry
// helper every sampler goes through.
#pragma once
#include "game/resources/anim/anim_chunks.h"
#include "game/toolkit/toolkit.h"

// A rotation key of a wide track: quaternion x, y, z, w, then its clip time.
namespace clip_key {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 8> z;
constexpr Field<float, 12> w;
constexpr Field<float, 16> time;
constexpr u32 size = 20;
static_assert(size == ROTATION_KEY_SIZE && fields_fit(size, x, y, z, w, time));
}  // namespace clip_key

// The constants a packed rotation is decoded with: code scale, code offset, and the unit the
// squares of a unit quaternion add up to. Each sampler has its own set in the image.
struct PackedKeyScale {
    float scale;
    float offset;
    float unit;
};

// A packed rotation: three 10-bit codes in bits 31-22, 21-12 and 11-2 hold components k,
// k + 1 and k + 2 (mod 4), k in bits 1-0; component k + 3 is rebuilt as the non-negative root
// of what the other squares leave of the unit (0 when nothing or not a number is left).
void packed_rotation_decode(u32 word, const PackedKeyScale& c, float q[4]);
// A packed key time: 0xFFFF stands for the unit exactly, any other v for v * step.
float packed_key_time(u16 v, float step, float unit);

// One track of a clip as the samplers read it.
struct ClipTrack {
    bool packed;  // the clip's packed table holds the track (else the wide table)
    u32 entry;    // the ClipTrackEntry (packed, 8 bytes) or ClipTrackEntryWide (16 bytes)
    u32 keys;     // rotation key count, at least 1
};

// The track's entry, or false (and nothing to read) when the index is not below the clip's
// track count (plus one with the extra entry flag) or the track has no key. Key ranges inside
// the entry are the loader's to check.
bool clip_track(u32 clip, u32 track, ClipTrack& out);

// The body of anim_decode_packed_keys: the track's rotation (x, y, z, w) at clip time `t` into
// `rotation_out` and its translation into `translation_out` (each skipped when 0). Nothing is
// written for a track the clip does not have.
void anim_sample_track(u32 clip, u32 track, u32 translation_out, u32 rotation_out, float t);
