// sceAtrac3plus: ATRAC3+ music from RIFF/WAVE files in guest buffers, held whole or streamed
// through a ring buffer that the game refills, decoded frame by frame into 16-bit stereo.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

struct AtracDecoder;

constexpr int ATRAC_SLOTS = 6;
constexpr int ATRAC_MAX_FRAME_SAMPLES = 2048;  // samples per channel in one ATRAC3+ frame

// Error words of the library.
constexpr u32 ATRAC_ERR_DECODE = 0x80630002u;
constexpr u32 ATRAC_ERR_NO_ID = 0x80630003u;
constexpr u32 ATRAC_ERR_BAD_ID = 0x80630005u;
constexpr u32 ATRAC_ERR_UNKNOWN_FORMAT = 0x80630006u;
constexpr u32 ATRAC_ERR_BAD_CODEC_PARAMS = 0x80630008u;
constexpr u32 ATRAC_ERR_ALL_DATA_LOADED = 0x80630009u;
constexpr u32 ATRAC_ERR_SIZE_TOO_SMALL = 0x80630011u;
constexpr u32 ATRAC_ERR_BAD_ALIGN = 0x80630014u;
constexpr u32 ATRAC_ERR_NO_DATA = 0x80630023u;
constexpr u32 ATRAC_ERR_ALL_DATA_DECODED = 0x80630024u;

// One ATRAC id. Positions in samples include the decoder delay of 368; byte offsets count from
// the RIFF header, which the game puts first in its buffer.
struct AtracSlot {
    i32 in_use;
    i32 state;              // 2 whole file; 4 streamed; 5 loop end at the last sample; 6 loop end earlier
    i32 channels;
    i32 block_align;        // B
    i32 first_sample;
    i32 end_sample;
    i32 loop_start;         // 0 without loop
    i32 loop_end;           // 0 without loop
    i32 current_sample;
    i32 frames_to_discard;  // an 8-bit signed count
    i32 data_offset;        // D
    i32 decode_pos;         // P
    i32 file_end;           // E
    i32 stream_bytes;       // N
    i32 read_offset;        // R
    u32 buffer_addr;        // A
    i32 buffer_size;        // S
    i32 second_state;       // 0 main buffer; 1 second buffer next; 2 second buffer used up
    u32 second_addr;        // never set by any call: 0
    i32 second_size;        // never set by any call: 0
    i32 second_read_offset;
    AtracDecoder* decoder;
    i16 frame_samples[ATRAC_MAX_FRAME_SAMPLES * 2];
};

// System-function handlers.
void sceAtracSetDataAndGetID(CpuContext& ctx);
void sceAtracReleaseAtracID(CpuContext& ctx);
void sceAtracGetStreamDataInfo(CpuContext& ctx);
void sceAtracAddStreamData(CpuContext& ctx);
void sceAtracDecodeData(CpuContext& ctx);
void sceAtracGetSoundSample(CpuContext& ctx);

// Slot state (tests and diagnostics); null for an id outside 0..5.
const AtracSlot* atrac_slot(int id);
// Releases every slot (tests).
void atrac_reset();

// The decoder the library uses. Tests may put a synthetic one in place of libavcodec; null
// restores the real wrapper.
struct AtracDecoderOps {
    AtracDecoder* (*create)(int channels, int block_align);
    int (*decode)(AtracDecoder* dec, const u8* frame, int length, i16* out, int out_channels);
    void (*destroy)(AtracDecoder* dec);
};
void atrac_set_decoder_ops(const AtracDecoderOps* ops);

// The wrapper's float to 16-bit step: clipped to +-32767, truncated toward zero, NaN gives 0.
i16 atrac_float_to_s16(float x);
