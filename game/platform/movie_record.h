// The movie player's record (it lives on movie_play's guest stack) and its PCM ring, shared by
// the player and the tests of the sound thread that drains the ring.
#pragma once
#include "game/toolkit/toolkit.h"

// ---- The player record (on movie_play's guest stack) -------------------------------------------
namespace mp {
constexpr Field<u32, 0> handle;          // sceMpegCreate's handle word
constexpr u32 RING = 4;                  // 48-byte ring-buffer record
constexpr Field<i32, 132> fd;
constexpr Field<u32, 136> stream_offset;
constexpr Field<u32, 140> stream_size;
constexpr Field<u32, 144> bytes_handed;
constexpr Field<u32, 148> video_id;
constexpr Field<u32, 152> audio_id;
constexpr u32 VIDEO_AU = 156;
constexpr u32 AUDIO_AU = 220;
constexpr Field<u32, 284> es_buffer;
constexpr u32 PCM_MUTEX = 288;
constexpr Field<u32, 300> pcm_blocks;    // array of 8 block addresses
constexpr Field<u32, 304> first_audio;
constexpr Field<i32, 308> write_index;
constexpr Field<i32, 312> read_index;
constexpr Field<i32, 316> queued;
constexpr Field<u8, 320> audio_stopped;
constexpr Field<u8, 321> cleared_at_open;
constexpr Field<u8, 322> mpeg_inited;
constexpr Field<u8, 323> mpeg_created;
constexpr Field<u32, 324> block;
constexpr Field<u32, 328> mpeg_data;
constexpr Field<u32, 332> audio_es;
constexpr Field<u8, 336> saved_flag;
constexpr Field<u8, 337> finished;
constexpr Field<u8, 338> positioned;
constexpr Field<u32, 340> callback;
constexpr Field<float, 344> skip_seconds;
constexpr Field<float, 348> sound_value;
constexpr Field<i32, 352> start_vcount;
constexpr Field<i32, 356> pictures;
constexpr Field<i32, 360> atrac_streams;
constexpr Field<i32, 364> avc_streams;
constexpr u32 size = 368;
constexpr u32 PCM_BLOCK_BYTES = 8192;  // one block of the PCM ring
constexpr i32 PCM_BLOCKS = 8;
static_assert(fields_fit(size, handle, fd, stream_offset, stream_size, bytes_handed, video_id, audio_id, es_buffer,
                         pcm_blocks, first_audio, write_index, read_index, queued, audio_stopped, cleared_at_open,
                         mpeg_inited, mpeg_created, block, mpeg_data, audio_es, saved_flag, finished, positioned,
                         callback, skip_seconds, sound_value, start_vcount, pictures, atrac_streams, avc_streams));
}  // namespace mp
