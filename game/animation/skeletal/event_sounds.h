// Records of the animation-event sounds: the per-model list of sound entries (one per event key)
// and the event definitions that clips and model definitions carry.
#pragma once
#include "game/animation/skeletal/skeletal.h"

// One entry of a model's event-sound list (head at the instance's +308), taken from a pool.
namespace evsound {
constexpr Field<i32, 0> handle;     // voice or stream handle, -1 = none
constexpr Field<u32, 4> key;        // event key
constexpr Field<u32, 8> sound;      // voice sound id, or the stream id of a stream entry; 0 = none
constexpr Field<u32, 12> tag;       // name hash of the clip that noted it last
constexpr Field<u8, 16> marked;     // noted since the last pass cleared the marks
constexpr Field<u8, 17> stream;     // plays a stream rather than a voice
constexpr Field<u32, 20> next;
constexpr u32 size = 24;
static_assert(fields_fit(size, handle, key, sound, tag, marked, stream, next));
}  // namespace evsound

// An event definition (32 bytes, tables sorted by key).
namespace evdef {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> cue;         // sound-cue key, 0 or unknown = no cue
constexpr Field<float, 8> cue_c;     // handed to the cue as its third float
constexpr Field<float, 12> cue_b;    // second float
constexpr Field<float, 16> cue_a;    // first float
constexpr Field<float, 20> cue_d;    // fourth float
constexpr Field<u32, 24> voice;      // voice sound id in the event bank, 0 = none
constexpr Field<u32, 28> stream;     // stream sound id, 0 = none
constexpr u32 size = 32;
static_assert(fields_fit(size, key, cue, cue_c, cue_b, cue_a, cue_d, voice, stream));
}  // namespace evdef

// The event fields of clip records and model definitions.
namespace clip_events {
constexpr Field<u32, 12> name_hash;   // the tag of the entries a clip notes
constexpr Field<i32, 56> count;       // 12-byte phase events: start, end, key
constexpr Field<u32, 60> table;
constexpr Field<i32, 64> def_count;   // event definitions of the clip
constexpr Field<u32, 68> defs;
constexpr u32 event_size = 12;
}  // namespace clip_events

// One phase event of a clip: its phase range (an instant event has start == end) and its key.
namespace clip_event {
constexpr Field<float, 0> start;
constexpr Field<float, 4> end;
constexpr Field<u32, 8> key;
constexpr u32 size = clip_events::event_size;
static_assert(fields_fit(size, start, end, key));
}  // namespace clip_event

namespace mdef_events {
constexpr Field<i32, 84> def_count;
constexpr Field<u32, 88> defs;
}  // namespace mdef_events
