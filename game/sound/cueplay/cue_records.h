// Records of cue playback: the cue definitions, sound elements and their parameter records that
// the loaders fill, the stream records handed out by handle, and the pool of cue instances.
#pragma once
#include "game/toolkit/record.h"

// The common base of definitions and elements: a class table, a byte and the name hash.
namespace cueobject {
constexpr Field<u32, 0> vtable;
constexpr Field<u8, 4> base_byte;
constexpr Field<u32, 8> name;
constexpr u32 size = 12;
static_assert(fields_fit(size, vtable, base_byte, name));
}  // namespace cueobject

// CueDef (92 bytes): an ordered list of elements (sound elements or nested definitions), five
// arrays of one entry per element, and the rules that choose and time the elements.
namespace cuedef {
constexpr Field<i32, 12> mode;
constexpr Field<u32, 16> element_count;
constexpr Field<u32, 20> elements;
constexpr Field<u32, 24> delay_count;
constexpr Field<u32, 28> delays;        // f32 seconds
constexpr Field<u32, 32> weight_count;
constexpr Field<u32, 36> weights;       // u8
constexpr Field<u32, 40> start_event_count;
constexpr Field<u32, 44> start_events;  // u32
constexpr Field<u32, 48> end_event_count;
constexpr Field<u32, 52> end_events;    // u32
constexpr Field<u32, 56> start_event;
constexpr Field<u32, 60> end_event;
constexpr Field<u32, 64> event_list_count;
constexpr Field<u32, 68> event_lists;   // pointers to CueEventList
constexpr Field<float, 72> min_interval;
constexpr Field<u8, 76> play_chance;
constexpr Field<u8, 77> second_byte;
constexpr Field<u8, 78> flag;
constexpr Field<float, 80> last_start;
constexpr Field<i32, 84> last_element;
constexpr Field<u32, 88> shuffle;       // ShuffleIter (game/math/game_rng.h), mode 3
constexpr u32 size = 92;
static_assert(fields_fit(size, mode, element_count, elements, delay_count, delays, weight_count, weights, start_event_count,
                         start_events, end_event_count, end_events, start_event, end_event, event_list_count, event_lists,
                         min_interval, play_chance, second_byte, flag, last_start, last_element, shuffle));
// The five per-element arrays as {count, pointer} pairs from +16, 8 bytes apart, in the order
// elements, delays, weights, start events, end events.
constexpr u32 ARRAYS = 16;
constexpr u32 ARRAY_COUNT = 5;
constexpr u32 array_count(u32 i) { return ARRAYS + 8 * i; }
constexpr u32 array_data(u32 i) { return ARRAYS + 8 * i + 4; }
constexpr i32 MODE_SEQUENTIAL = 1, MODE_WEIGHTED = 2, MODE_SHUFFLE = 3;
constexpr u32 SHUFFLE_SIZE = 20;
}  // namespace cuedef

// One event list of a definition (12 bytes): an event word and its handler list.
namespace cue_evlist {
constexpr Field<u32, 0> event;
constexpr u32 handlers = 4;  // {count, array of 24-byte handler records}
constexpr u32 size = 12;
static_assert(fields_fit(size, event));
}  // namespace cue_evlist

// The playable leaf of a cue (40 bytes): a sound of the sound registry, an optional subtitle and
// the role that tells which object speaks it.
namespace cueelem {
constexpr Field<u32, 12> role;
constexpr Field<u32, 16> subtitle;       // UTF-16, 0 = none
constexpr Field<u32, 20> params;         // element parameters, 0 = none
constexpr Field<u32, 24> sound_key;
constexpr Field<u32, 28> speaker;
constexpr Field<float, 32> subtitle_time;
constexpr Field<u32, 36> sound_registry;
constexpr u32 size = 40;
static_assert(fields_fit(size, role, subtitle, params, sound_key, speaker, subtitle_time, sound_registry));
constexpr u32 SOUND_TREE = 36;  // the element-sound tree inside a sound registry
}  // namespace cueelem

// Sound parameters of an element (40 bytes, no class table).
namespace elparams {
constexpr Field<u32, 0> key;
constexpr Field<float, 4> volume;
constexpr Field<float, 8> distance_a;
constexpr Field<float, 12> distance_b;
constexpr Field<u32, 16> word;
constexpr Field<u8, 20> not_positional;
constexpr Field<u8, 21> flag;
constexpr Field<u8, 22> no_subtitle;
constexpr Field<u32, 24> mix_key;
constexpr Field<u32, 28> category;
constexpr Field<u32, 32> category_name;
constexpr Field<u8, 36> tail;
constexpr u32 size = 40;
static_assert(fields_fit(size, key, volume, distance_a, distance_b, word, not_positional, flag, no_subtitle, mix_key, category,
                         category_name, tail));
}  // namespace elparams

// A sound stream record (52 bytes): one playing cue, taken by handle.
namespace sstream {
constexpr Field<u8, 0> released;
constexpr Field<u8, 1> playing;
constexpr Field<u8, 2> has_position;
constexpr Field<u32, 4> instance;
constexpr Field<u32, 8> roles;
constexpr Field<u32, 12> object;
constexpr Field<float, 16> pos_x;
constexpr Field<float, 20> pos_y;
constexpr Field<float, 24> pos_z;
constexpr Field<i16, 28> tag;
constexpr Field<u32, 32> end_target;
constexpr Field<u32, 36> user;
constexpr Field<u8, 40> fading;
constexpr Field<float, 44> fade_start;
constexpr Field<float, 48> fade_length;
constexpr u32 size = 52;
static_assert(fields_fit(size, released, playing, has_position, instance, roles, object, pos_x, pos_y, pos_z, tag, end_target,
                         user, fading, fade_start, fade_length));
}  // namespace sstream

// A stream's role list (8 bytes): pairs {role key, object id}.
namespace sroles {
constexpr Field<u32, 0> count;
constexpr Field<u32, 4> pairs;
constexpr u32 size = 8;
constexpr u32 PAIR = 8;
static_assert(fields_fit(size, count, pairs));
}  // namespace sroles

// The playing state of one cue or nested cue (52 bytes); +0 links the free ones.
namespace cueinst {
constexpr Field<u32, 0> definition;
constexpr Field<u32, 4> stream;
constexpr Field<u32, 8> element;
constexpr Field<u32, 12> object;
constexpr Field<u8, 16> active;
constexpr Field<float, 20> delay;
constexpr Field<u32, 24> index;
constexpr Field<u32, 28> end_event;
constexpr Field<i32, 32> channel;
constexpr Field<u32, 36> child;
constexpr Field<float, 40> hold;
constexpr Field<float, 44> volume;
constexpr Field<u8, 48> lost;
constexpr Field<u8, 49> key_pushed;
constexpr u32 size = 52;
static_assert(fields_fit(size, definition, stream, element, object, active, delay, index, end_event, channel, child, hold, volume,
                         lost, key_pushed));
constexpr u32 POOL_COUNT = 8;
}  // namespace cueinst

// The object id that stands for "no object".
constexpr u32 CUE_NO_OBJECT = 999;

// One queued cue notification (20 bytes); the ring holds eight of them.
namespace cue_event {
constexpr Field<u32, 0> source;  // the definition the event belongs to
constexpr Field<u32, 4> word;
constexpr Field<u32, 8> object;
constexpr Field<u16, 12> tag;
constexpr Field<u32, 16> user;
constexpr u32 size = 20;
static_assert(fields_fit(size, source, word, object, tag, user));
constexpr u32 SLOTS = 8;
// Notifications drained in one call at most: handlers that keep queueing new ones are left for
// the next drain rather than holding the frame forever.
constexpr u32 DRAIN_LIMIT = 64;
}  // namespace cue_event

// The shown subtitle's copy holds at most this many units, then its terminating 0.
constexpr u32 SUBTITLE_UNITS = 511;

// What cue playback reads of a model object found by id: a float that hides the object's sounds
// while it is not above 0.
namespace cue_model_object {
constexpr Field<float, 84> presence;
}  // namespace cue_model_object

// What cue playback reads of a placed record: its position.
namespace cue_marker {
constexpr Field<float, 56> x;
constexpr Field<float, 60> y;
constexpr Field<float, 64> z;
}  // namespace cue_marker

// The payload of a sound message that starts a definition with role pairs.
namespace cue_msg_roles {
constexpr Field<u32, 0> def_name;
constexpr Field<u32, 4> pair_count;
constexpr Field<u16, 8> tag;
constexpr u32 PAIRS = 12;
}  // namespace cue_msg_roles
// The payload of a sound message that plays one element.
namespace cue_msg_element {
constexpr Field<u32, 0> name;
constexpr Field<u32, 4> scope;
}  // namespace cue_msg_element

// The stream table's allocation: a count word, then the records.
constexpr u32 SOUND_STREAM_COUNT = 2;
