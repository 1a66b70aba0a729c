// The sound chunks of resource files: the layouts of the sound system's records that their
// loaders fill, and a small reader over the chunk's stream shared by those loaders.
#pragma once
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "game/resources/sound/entries.h"
#include "game/math/game_rng.h"
#include "game/sound/cueplay/cue_records.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/mixer/mixer.h"
#include "game/toolkit/toolkit.h"

// Sound definition (124 bytes): a list of variants (definitions or samples) and how one plays.
namespace sound_def {
constexpr Field<u32, 4> variant_count;
constexpr Field<u32, 8> variants;
constexpr Field<u8, 13> option;
constexpr Field<u32, 20> sequence;
constexpr u32 values_a = 24;  // six f32
constexpr u32 values_g = 48;  // two f32
constexpr u32 values_b = 56;  // three f32
constexpr Field<i32, 68> kind;
constexpr Field<u32, 72> group;
constexpr Field<u32, 76> kind5_values;  // six f32, kind 5 only
constexpr Field<u32, 80> flags;
constexpr Field<u8, 84> play_chance;
constexpr Field<u32, 88> word_k;
constexpr u32 values_d = 92;  // two f32
constexpr u32 words_f = 100;  // F0, F1 and the limit key
constexpr Field<float, 112> range;
constexpr Field<u32, 116> name_hash;
constexpr Field<u32, 120> alias_count;
constexpr u32 size = 124;
static_assert(fields_fit(size, variant_count, variants, option, sequence, kind, group, kind5_values, flags, play_chance, word_k, range,
                         name_hash, alias_count));
constexpr u32 FLAG_BIT0 = 1u, FLAG_BITS_1_4 = 0x1Eu, FLAG_BIT5 = 0x20u;
constexpr i32 KIND_SHUFFLE = 4, KIND_MODULATED = 5, KIND_PLAIN = 2;
}  // namespace sound_def

// Sample definition (32 bytes): a named link to a loaded sample with its levels.
namespace sound_sample_def {
constexpr Field<u32, 4> registry_entry;
constexpr Field<float, 8> level1;
constexpr Field<float, 12> level2;
constexpr Field<float, 16> value3;
constexpr Field<u8, 20> flag;
constexpr Field<u32, 24> name_hash;
constexpr u32 size = 32;
static_assert(fields_fit(size, registry_entry, level1, level2, value3, flag, name_hash));
}  // namespace sound_sample_def

// Cue definitions, their event lists, sound elements and element parameters: the records of
// cue playback (game/sound/cueplay/cue_records.h) that the event, line and line-group chunks fill.

// The music table, its tracks (272 bytes), their state slots and cues.
namespace music_table {
constexpr Field<u32, 0> count;
constexpr Field<u32, 4> tracks;
}  // namespace music_table
namespace music_track {
constexpr u32 name = 0;  // string record
constexpr Field<u32, 12> word;
constexpr u32 levels = 16;  // levels 1 to 8, f32
constexpr u32 states = 48;  // thirteen 16-byte slots
constexpr u32 STATE_COUNT = 13, STATE_SIZE = 16;
constexpr Field<u32, 256> cue_count;
constexpr Field<u32, 260> cues;
constexpr Field<u32, 264> word3;
constexpr Field<u32, 268> word2;
constexpr u32 size = 272;
}  // namespace music_track
namespace music_cue {
constexpr u32 name = 0;
constexpr Field<float, 12> value;
constexpr u32 size = 16;
}  // namespace music_cue

// Placed sound emitter (120 bytes, the value of an emitter table node).
namespace sound_emitter {
constexpr Field<u32, 4> definition;
constexpr u32 position = 8;
constexpr Field<float, 20> value1;
constexpr Field<float, 24> value2;
constexpr u32 vector1 = 28;
constexpr u32 vector2 = 40;
constexpr Field<u32, 56> shape;
constexpr u32 vector = 60;
constexpr u32 flags = 76;  // flag bytes 0 to 7
constexpr Field<u8, 77> flag1;  // copied to flag1_copy once the emitter is read
constexpr Field<u8, 78> flag2;  // an old-format emitter with it set gets a box shape

constexpr Field<float, 84> value3;
constexpr u32 values = 88;  // values 4 to 9
constexpr Field<u8, 117> loaded;
constexpr Field<u8, 118> flag1_copy;
constexpr u32 size = 120;
}  // namespace sound_emitter

// Reads the payload of a sound chunk through its stream, one typed value at a time. Names are
// kept to 127 characters in a buffer of the reader's frame (the constructors take them there).
class SoundChunkReader {
public:
    static constexpr u32 NAME_SIZE = 128;
    SoundChunkReader(CpuContext& ctx, u32 stream) : ctx_(ctx), s_(stream), frame_(ctx, NAME_SIZE + 8), base_(frame_.base()) {
        guest_fill(base_, 0, NAME_SIZE + 8);
    }
    u32 stream() const { return s_; }
    u32 u32v() { return stream_word_in(ctx_, s_, scratch()); }
    float f32v() { return stream_float_in(ctx_, s_, scratch()); }
    u8 u8v() { return stream_byte_in(ctx_, s_, scratch()); }
    u8 boolv() { return stream_flag_in(ctx_, s_, scratch()); }
    u16 u16v() { return stream_half_in(ctx_, s_, scratch()); }
    void into_u32(u32 dst) { gcall<entry::stream_read_u32>(ctx_, s_, dst); }
    void into_f32(u32 dst) { gcall<entry::stream_read_u32>(ctx_, s_, dst); }
    void into_bool(u32 dst) { gcall<entry::stream_read_bool>(ctx_, s_, dst); }
    void into_f32s(u32 dst, u32 n) {
        for (u32 i = 0; i < n; ++i) into_f32(dst + 4 * i);
    }
    void drop_text() { gcall<entry::stream_read_string_copy>(ctx_, s_, 0u); }
    void skip(u32 n) { gcall_virtual(ctx_, s_, stream_slot::skip, n); }
    // Reads a name into the frame's buffer and returns the buffer's address.
    u32 name() {
        gcall<entry::stream_read_cstring>(ctx_, s_, name_at(), NAME_SIZE);
        return name_at();
    }
    u32 hash(u32 text) { return gcall<entry::hash_path>(ctx_, text); }
    // True when `count` records of at least `min_size` bytes each still fit in this chunk.
    bool room_for(u32 count, u32 min_size) {
        return chunk_room_for(ctx_, gcall_virtual(ctx_, s_, stream_slot::handle), count, min_size);
    }

private:
    // Fixed addresses: later frames of the caller move the stack pointer, not this block.
    u32 name_at() const { return base_; }
    u32 scratch() const { return base_ + NAME_SIZE; }
    CpuContext& ctx_;
    u32 s_;
    GuestFrame frame_;
    u32 base_;
};

// True when a block of `count` elements of `size` bytes plus `extra` bytes stays far inside
// what one allocation of the game heap can be.
constexpr bool alloc_fits(u32 count, u32 size, u32 extra = 0) { return (u64)count * size + extra <= 0x01000000u; }

// A chunk handler's body: (a0 chunk buffer, a1 file handle) -> the loader's answer for the same
// buffer and a file stream over the handle that lives for the call.
template <const GuestEntry& Loader>
void load_through_file_stream(CpuContext& ctx) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    LoaderFileStream fs(ctx, handle);
    const u32 s = fs.stream();
    ctx.v0() = gcall<Loader>(ctx, buf, s);
}

// ---- Resource entries ("RSCF") --------------------------------------------------------------
// The cases an entry can take: which one a kind (0 to 6) selects is the image's, read from its
// table of case labels inside the "RSCF" handler (`rscf_kind_case_labels`); the handler hands
// the selected case on to the case bodies.
enum class ResourceEntryCase : u32 { none, texture, sound_sample, sample_levels, sample_links, nested_file, model };
constexpr u32 RESOURCE_ENTRY_KINDS = 7;
// The fixed part of "RSCF" behind the common header.
namespace rscf {
constexpr Field<u32, 16> kind;
constexpr Field<u32, 20> word;       // textures: flag word; samples: slot (0x7FFFFFFF: a new one)
constexpr Field<u32, 24> data_size;  // bytes of resource data behind the name
constexpr u32 size = 28;
static_assert(fields_fit(size, kind, word, data_size));
}  // namespace rscf
