// Thin wrapper over libavcodec's ATRAC3+ decoder, shared by the ATRAC library emulation and the
// movie player's audio.
#pragma once
#include "runtime/core/types.h"

struct AtracDecoder;

// A decoder for `channels` (1 or 2) channels and frames of `block_align` bytes; null on failure.
AtracDecoder* atrac_decoder_create(int channels, int block_align);
void atrac_decoder_destroy(AtracDecoder* dec);  // null is ignored
// Decodes one frame. Returns samples per channel, the decoder's negative error, or -1 without a
// decoder. With `out` and a positive count, writes 16-bit samples: interleaved stereo when
// `out_channels` is 2 (mono input duplicated), else the first channel alone.
int atrac_decode_frame(AtracDecoder* dec, const u8* frame, int length, i16* out, int out_channels);
