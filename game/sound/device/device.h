// Records of the sound back end. Sixteen voices drive the SAS core, channels look their sounds
// up in the sample table, two stream slots decode ATRAC3, and an output thread produces audio in
// blocks of 2048 stereo frames. Game threads only leave requests in these records. Locking: the
// output lock is always taken first; after it at most one of the voice and stream locks (all
// three recursive). Only the output thread ever touches the SAS core or a decoder.
#pragma once
#include "game/sound/device/entries.h"
#include "game/toolkit/record.h"
#include "runtime/core/dispatch.h"

namespace snd {
constexpr u32 VOICES = 16;             // device voices = channels 0..15 = SAS voices 0..15
constexpr u32 SAS_VOICES = 32;         // voices the SAS core is set up with
constexpr u32 SAMPLES = 3650;          // entries of the sample table
constexpr u32 SLOTS = 2;               // stream slots
constexpr u32 NAMED_STREAM_BASE = 16;  // named stream i plays on channel 16 + i
constexpr u32 BLOCK_FRAMES = 2048;
constexpr u32 BLOCK_BYTES = 8192;
constexpr u32 MIX_BLOCKS = 8;
constexpr u32 GRAIN_FRAMES = 256;
constexpr u32 SAMPLE_RATE = 44100;
constexpr i32 PITCH_MIN = 1, PITCH_MAX = 0x4000, PITCH_UNIT = 0x1000;
constexpr u32 ATRAC_ALL_DECODED = 0x80630024u;

// Flag bits of a device voice.
enum VoiceFlag : u32 {
    V_SET_VOICE = 0x001, V_KEY_ON = 0x002, V_KEY_OFF = 0x004, V_LOOP = 0x008, V_KEYED_ON = 0x010,
    V_PAUSE = 0x020, V_RESUME = 0x040, V_RELEASING = 0x080, V_PAUSED_A = 0x100, V_PAUSED_B = 0x200,
};

namespace voice {
constexpr Field<i32, 0> sample;
constexpr Field<i32, 4> pitch;
constexpr Field<i32, 8> left;
constexpr Field<i32, 12> right;
constexpr Field<u32, 16> flags;
constexpr u32 size = 20;
static_assert(fields_fit(size, sample, pitch, left, right, flags));
}  // namespace voice
inline u32 voice_at(u32 v) { return entry::snd_voices + voice::size * v; }

// One entry of the sample table; kind 1 resident ADPCM data, kind 2 a streamed file section.
enum SampleKind : i32 { KIND_NONE = 0, KIND_RESIDENT = 1, KIND_STREAMED = 2 };
namespace sample {
constexpr Field<i32, 0> kind;
constexpr Field<u32, 4> data;        // resident: ADPCM address; streamed: name text
constexpr Field<u32, 8> size_owned;  // resident: (bytes << 1) | owned; streamed: offset
constexpr Field<float, 12> base_pitch;
constexpr Field<i32, 12> length;     // streamed: section length, -1 to the end of the file
constexpr u32 size = 16;
static_assert(fields_fit(size, kind, data, size_owned, base_pitch, length));
}  // namespace sample
inline u32 sample_at(u32 id) { return entry::snd_sample_table + sample::size * id; }
// The kind of sample id `id`, KIND_NONE for ids outside the table (also -1 read unsigned).
inline i32 sample_kind(u32 id) { return id < SAMPLES ? get(sample_at(id), sample::kind) : KIND_NONE; }

namespace slot {
constexpr Field<u8, 0> decoding;
constexpr Field<u8, 1> paused;
constexpr Field<u8, 2> active;
constexpr Field<u8, 3> loop;
constexpr Field<u8, 4> open_pending;
constexpr Field<u8, 5> fading;
constexpr Field<u8, 6> finished;
constexpr Field<u8, 7> suspended;
constexpr Field<u8, 8> saved_active;
constexpr Field<u8, 9> saved_paused;
constexpr Field<float, 12> volume;
constexpr Field<i32, 16> fill;
constexpr Field<i32, 20> atrac_id;
constexpr Field<i32, 24> total_frames;
constexpr Field<u32, 28> end_position;
constexpr Field<i32, 32> channel;
constexpr Field<i32, 36> category;
constexpr u32 size = 40;
static_assert(fields_fit(size, decoding, paused, active, loop, open_pending, fading, finished, suspended,
                         saved_active, saved_paused, volume, fill, atrac_id, total_frames, end_position, channel,
                         category));
}  // namespace slot
inline u32 slot_at(u32 s) { return entry::snd_stream_slots + slot::size * s; }

// The file section a slot plays.
namespace stream_name {
constexpr u32 path = 0;
constexpr u32 PATH_CAP = 260;
constexpr Field<i32, 260> offset;
constexpr Field<i32, 264> length;
constexpr Field<i32, 268> slot_index;
constexpr u32 size = 272;
static_assert(fields_fit(size, offset, length, slot_index));
}  // namespace stream_name
inline u32 stream_name_at(u32 s) { return entry::snd_stream_names + stream_name::size * s; }

// The finish event of a slot: an event flag and a byte that says it is set.
namespace stream_event {
constexpr Field<u32, 0> id;
constexpr Field<u8, 4> set;
constexpr u32 size = 8;
static_assert(fields_fit(size, id, set));
}  // namespace stream_event

constexpr u32 STREAM_HEADER_BYTES = 4096;     // the file start a decoder is set up from
constexpr u32 STREAM_BUFFER_BYTES = 0x1002;   // a slot's decoder buffer
constexpr u32 READER_BYTES = 388;             // a slot's asynchronous reader record
constexpr u32 READER_RING_BYTES = 0x20000;
constexpr u32 NAME_BUFFER_BYTES = 256;        // one of the two stream file name buffers

// One pass of the output thread (its loop body): stream mix, movie sound, voice service, the SAS
// core over the block, and the blocking output call.
void output_pass(CpuContext& ctx);
// The stream mix of a pass: `block` gets the output block, `level` the stream level; 1 when a
// slot sounded.
u32 stream_mix(CpuContext& ctx, u32& block, float& level);
// Steps of the output pass that live with the voices and the stream slots.
u32 voice_service(CpuContext& ctx);
// One block of slot `s`: decodes into `cur` (carrying into `next`), stores the level at
// `level_at`; 1 when the slot sounds in this block.
u32 stream_decode(CpuContext& ctx, u32 s, u32 cur, u32 next, u32 level_at);
// The master level of a category, read through the sound manager's getter.
float master_level(CpuContext& ctx, u32 category);
// Frees resident sample data whose voices were asked to key off, once an output pass has run
// since (called by the output pass after its SAS core calls).
void retired_data_free(CpuContext& ctx);
}  // namespace snd

namespace snd {
// Which slot plays channel `c`: 0 or 1 (the first one bound to it), -1 if neither.
inline i32 slot_of_channel(u32 c) {
    for (u32 s = 0; s < SLOTS; ++s)
        if ((u32)get(slot_at(s), slot::channel) == c) return (i32)s;
    return -1;
}
}  // namespace snd
