// Cutscene records on the loader side: the cutscene with its four string pools, the event base
// that every event kind starts with, the kinds with plain fields, and the small helpers their
// size, pack, write and read operations share.
//
// Serialised forms are little-endian words and padded strings (the text, its NUL, zeros up to a
// multiple of 4; the word 0x00FFFF00 for a null string). `pack` stores the same bytes as `write`
// one byte at a time at a char** cursor, so the cursor needs no alignment and nothing is
// allocated on the way.
#pragma once
#include "game/math/spline_path.h"
#include "game/engine/streams.h"
#include "game/resources/cutscene/entries.h"
#include "game/resources/resources.h"
#include "game/toolkit/toolkit.h"

// An owned string {text, length, length + 1}; all three 0 when there is no text. The same
// record as the streams' string record.
namespace heap_string = padded_string;

// Bytes a string record takes in serialised form: the next multiple of 4 at or above its size, or 4
// for a null or sizeless one (the marker word or a zero word).
inline u32 padded_size(u32 size) { return size == 0 ? 4u : (size + 3u) & ~3u; }
inline u32 heap_string_padded(u32 rec) { return padded_size(get(rec, heap_string::size)); }

// Replaces the text of `rec` with a fresh copy of the guest string at `text` (0 leaves the
// record empty). The copy is made before the old text is given back, so `text` may be the
// record's own storage.
void heap_string_set(CpuContext& ctx, u32 rec, u32 text);
// Gives the text back to the heap and empties the record.
void heap_string_release(CpuContext& ctx, u32 rec);
// An array of `n` empty string records as the array form of new makes it for a class with a
// destructor: a count word sits just ahead of record 0, and the address of record 0 is the result.
// The node constructor's name tables and the loader's string pools both take this form.
u32 heap_string_array_new(CpuContext& ctx, u32 n);
// Releases every text of such an array, the last record first, then the block with its count.
void heap_string_array_delete(CpuContext& ctx, u32 records);

// A char** cursor in guest memory: every store goes byte by byte and moves the cursor word on.
class PackCursor {
public:
    explicit PackCursor(u32 cursor_word) : word_(cursor_word) {}
    void word(u32 v);
    void f32v(float f) { word(f2u(f)); }
    // A string record in serialised form (see the top of this file).
    void text(u32 rec);

private:
    u32 word_;
};

// ---- Event base (every event kind starts with these fields) ------------------------------------
// The fixed part of the actor, track and attachment chunks: the chunk header, then the word the
// chunk's object is made from (the actor's kind, the track's key count, the attachment's kind)
// and, in an actor chunk, its track count.
namespace cut_chunk_head {
constexpr Field<u32, 16> value;
constexpr Field<u32, 20> track_count;
}  // namespace cut_chunk_head

namespace cut_event {

constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;          // the Cutscene holding the event
constexpr Field<u32, 8> kind;           // type id the factory made it from
constexpr Field<float, 12> time;        // on the cutscene clock
constexpr Field<u32, 16> actor;         // resolved from actor_name
constexpr u32 actor_name = 20;          // heap string
constexpr Field<u32, 32> param;
constexpr Field<u32, 36> trigger_mask;
constexpr Field<u32, 40> trigger_actor; // resolved from trigger_name
constexpr u32 trigger_name = 44;        // heap string
constexpr Field<u32, 56> condition_bit;
constexpr Field<u32, 60> flags;
constexpr Field<u8, 64> fired;
constexpr Field<float, 68> fire_time;
constexpr u32 size = 72;                // a kind's own fields start here
static_assert(fields_fit(size, vtable, owner, kind, time, actor, param, trigger_mask, trigger_actor, condition_bit, flags, fired,
                         fire_time));
// Bytes of an event chunk's fixed part: tag, length, version, flags, type id, time.
constexpr u32 chunk_header = 24;
constexpr Field<u32, 16> chunk_type;
constexpr Field<float, 20> chunk_time;
}  // namespace cut_event

// The three loader operations every event class table holds next to each other.
namespace cut_event_slot {
inline constexpr VOff read_file = 0x2C_vb;    // (header, file handle)
inline constexpr VOff read_stream = 0x30_vb;  // (header, stream)
inline constexpr VOff write = 0x34_vb;        // (stream)
}  // namespace cut_event_slot

// The base actor record (kind 1 is exactly this; the other kinds add fields after it).
namespace cut_actor {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> kind;
constexpr u32 name = 8;  // heap string
constexpr Field<u32, 20> param_a;
constexpr Field<u32, 24> param_b;
constexpr Field<u32, 28> param_c;
constexpr Field<u32, 32> track_capacity;
constexpr Field<u32, 36> tracks;
constexpr Field<u32, 40> owner;
constexpr u32 size = 112;
static_assert(fields_fit(size, vtable, kind, param_a, param_b, param_c, track_capacity, tracks, owner));
// The only kind that carries attachment slots.
constexpr u32 KIND_WITH_ATTACHMENTS = 2;
// The most tracks a chunk may declare for one actor; a larger count gets no track array.
constexpr u32 max_tracks = 0x1000;
}  // namespace cut_actor

// Operations in every actor class table.
namespace cut_actor_slot {
inline constexpr VOff default_track_flags = 0x40_vb;  // () -> u32
inline constexpr VOff read_file = 0x5C_vb;            // (header, file handle)
inline constexpr VOff write = 0x60_vb;                // (stream)
}  // namespace cut_actor_slot

// The actor kind with attachment slots: its own fields after the base.
namespace attach_actor {
constexpr Field<u32, 116> model_index;
constexpr Field<u32, 120> anim_index;
constexpr Field<u32, 124> anim_flags;
constexpr Field<float, 128> value;
constexpr Field<u32, 132> actor_flags;
constexpr Field<u32, 136> banked_id;
constexpr Field<u32, 140> attachment_count;
constexpr Field<u32, 144> attachments;
constexpr Field<u32, 148> extra;
constexpr u32 vector = 156;  // four floats
constexpr u32 size = 172;
static_assert(fields_fit(size, model_index, anim_index, anim_flags, value, actor_flags, banked_id, attachment_count, attachments, extra));
// The most attachment slots a chunk may declare; a larger count gets none.
constexpr u32 max_attachments = 0x1000;
}  // namespace attach_actor

// A track of an actor is a spline path (game/math/spline_path.h).

// Attachment records: the common part every kind starts with.
namespace cut_attach {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;
constexpr u32 point_name = 8;           // heap string
constexpr Field<u32, 20> flags;
constexpr u32 second_name = 24;         // heap string
constexpr Field<u32, 36> param;
constexpr Field<u8, 40> runtime_byte;
constexpr Field<u32, 44> runtime_object;
constexpr u32 size = 48;                // a kind's own fields start here
static_assert(fields_fit(size, vtable, owner, flags, param, runtime_byte, runtime_object));
}  // namespace cut_attach

// The operation of every attachment class table that a "CTAT" chunk calls.
namespace cut_attach_slot {
inline constexpr VOff read_file = 0x2C_vb;  // (header, file handle)
}  // namespace cut_attach_slot

// ---- The cutscene --------------------------------------------------------------------------------
// A pool of names: entries (heap strings, `capacity` of them), entries in use, capacity.
namespace string_pool {
constexpr Field<u32, 0> entries;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> capacity;
constexpr u32 size = 12;
static_assert(fields_fit(size, entries, count, capacity));
// The most entries a pool read from a file may ask for; a larger highest index is refused.
constexpr u32 max_capacity = 0x4000;
}  // namespace string_pool

// Fields of the base cutscene class in this port's layout. The words between the serialised
// fields belong to the run-time side of the cutscene classes.
namespace cutscene {
constexpr Field<u32, 0> vtable;
constexpr u32 name = 4;                 // heap string
constexpr u32 text_a = 16;              // heap string
constexpr Field<u32, 28> actor_capacity;
constexpr Field<u32, 32> actors;
constexpr Field<u32, 36> event_capacity;
constexpr Field<u32, 40> events;
constexpr u32 text_b = 44;              // heap string
constexpr Field<float, 60> value_a;
constexpr Field<float, 64> value_b;
constexpr Field<float, 68> value_c;
constexpr Field<u32, 72> flags;
constexpr Field<u8, 76> target_mode;
constexpr Field<u16, 78> end_event;
constexpr u32 pools = 80;               // four pools, each followed by a word of its own
constexpr u32 pool_stride = 16;
constexpr Field<u32, 144> word_b;
constexpr Field<u32, 148> word_c;
// The two loader bytes sit in the pad after the started-once byte: +184 is the sequence node's
// event-slot mask, a whole word (-1 from the constructor), which the playback code reads.
constexpr Field<u8, 158> has_text_b;
constexpr Field<u8, 159> option_flag;
constexpr u32 position = 192;           // three floats from the chunk header
constexpr u32 size = 220;
static_assert(fields_fit(size, vtable, actor_capacity, actors, event_capacity, events, value_a, value_b, value_c, flags, target_mode,
                         end_event, word_b, word_c, has_text_b, option_flag));

// The same object as the sequence scopes and their node routines see it (they read `value_c` as
// the duration).
constexpr Field<u8, 156> playing;
constexpr Field<u8, 157> started_once;
constexpr Field<float, 160> elapsed;
constexpr Field<u32, 184> event_slot_mask;  // bit n-1 enables event slot n; -1 from the constructor
constexpr Field<u32, 188> active_camera;
constexpr Field<u32, 204> stats;             // SequenceStats, 0 until switched on
constexpr Field<i32, 208> camera_count;      // -1 until counted
static_assert(fields_fit(size, playing, started_once, elapsed, event_slot_mask, active_camera, stats, camera_count));
static_assert(has_text_b.offset + 1 == option_flag.offset && option_flag.offset < elapsed.offset &&
                  started_once.offset < has_text_b.offset,
              "the loader bytes lie between the started-once byte and the clock");
static_assert(option_flag.offset < event_slot_mask.offset, "no loader byte inside the event-slot mask");
constexpr u32 FLAG_LOOP = 0x2;          // in flags: never ends by time
constexpr u32 FLAG_MARK = 0x4;          // read by the active-marked query
constexpr u32 FLAG_NO_CAMERAS = 0x2000; // never counts as having cameras
static_assert(actors.offset == actor_capacity.offset + 4 && events.offset == event_capacity.offset + 4, "each array follows its capacity");
inline constexpr u32 pool(u32 c, u32 i) { return c + pools + pool_stride * i; }  // i = 0..3
// Actor and event arrays a cutscene chunk may ask for; a larger capacity gets no array.
constexpr u32 max_capacity = 0x4000;
}  // namespace cutscene

// The class-word query and the chunk reader in the cutscene class tables.
namespace cutscene_slot {
inline constexpr VOff class_word = 0x48_vb;  // () -> u32
inline constexpr VOff read_file = 0x50_vb;   // (header, file handle)
}  // namespace cutscene_slot

// The cutscene chunk's fixed part (36 bytes).
namespace cuts_chunk {
constexpr Field<u32, 16> actor_capacity;
constexpr Field<u32, 20> event_capacity;
constexpr u32 position = 24;
constexpr u32 size = 36;
}  // namespace cuts_chunk
