// Shared parts of the frame's post-process passes (glow and colour grading): the EDRAM work
// areas they ping-pong between, and the limits of the strip blit.
#pragma once
#include "game/render/entries.h"
#include "game/toolkit/record.h"

namespace post {
// A work-area record: the EDRAM address, then the EDRAM offset.
constexpr Field<u32, 0> area_address;
constexpr Field<u32, 4> area_offset;
constexpr u32 AREA_SIZE = 8;
static_assert(fields_fit(AREA_SIZE, area_address, area_offset));
constexpr u32 GLOW_FULL = 128;  // edge of the glow's first (largest) work image
constexpr u32 STRIP = 64;       // texels per strip of gfx_blit_strips
// Whole strips one blit may draw: 65536 / 64, where the 16-bit texel coordinate would wrap.
// Real sources are at most 512 texels wide (8 strips).
constexpr u32 MAX_STRIPS = 1024;
constexpr u32 TABLE_ENTRIES = 256;

// Whether a glow size is one the pass can reach by halving 128 (128, 64, ..., 1).
constexpr bool glow_size_ok(u32 s) { return s != 0 && s <= GLOW_FULL && (GLOW_FULL % s) == 0 && (s & (s - 1)) == 0; }
}  // namespace post
