// Software rasteriser internals shared by its source files, its tests and its benchmark.
#pragma once
#include <cmath>
#include "runtime/core/types.h"
#include "runtime/graphics/ge_state.h"

// texel_floor's rare cases (NaN, beyond +-2^30), kept out of line so that the common case
// inlines into the samplers.
[[gnu::noinline]] inline int texel_floor_far(float f) {
    if (!(f == f)) return 0;
    constexpr double limit = 1073741824.0;  // 2^30
    const double d = std::floor((double)f);
    if (d >= -limit && d <= limit) return (int)d;
    if (!(d > -4.6e18 && d < 4.6e18)) return d > 0 ? (int)limit : -(int)limit;
    const i64 v = (i64)d;
    return d > 0 ? (int)limit + (int)(v & 0x7FFF) : -(int)limit + (int)(v & 0x7FFF);
}
// Floor of a texel coordinate as an int that addressing can use. NaN gives 0; values beyond
// +-2^30 are folded so that repeat addressing still sees their low 15 bits and clamp
// addressing still sees the right side.
[[gnu::always_inline]] inline int texel_floor(float f) {
    if (f > -1073741824.0f && f < 1073741824.0f) [[likely]] {
        const int i = (int)f;
        return i - (f < (float)i ? 1 : 0);
    }
    return texel_floor_far(f);
}

// A colour channel as an integer 0-255 (truncated; NaN and negatives give 0).
inline u32 channel_u8(float f) {
    if (!(f > 0.0f)) return 0;
    if (f >= 255.0f) return 255;
    return (u32)f;
}

// A colour channel rounded to the nearest integer 0-255 (f + 0.5 truncated; NaN and
// negatives give 0), as interpolated and vertex colours become pixel colours.
inline u32 channel_round(float f) {
    if (!(f > 0.0f)) return 0;
    if (f >= 254.5f) return 255;
    return (u32)(f + 0.5f);
}

// Depth as stored: truncated and clamped to 0-65535, with the clamp done on the float so that
// out-of-range or NaN depths never reach an undefined conversion.
inline u32 depth_u16(float z) {
    if (!(z > 0.0f)) return 0;
    if (z >= 65535.0f) return 65535;
    return (u32)z;
}

// One pixel through the whole per-pixel pipeline: x, y in pixels, z as 0-65535 float, colour
// channels truncated to integers on entry, u, v in texels, fog 0 (all fog) .. 1 (none).
void raster_pixel(const GeDrawState& st, int x, int y, float z, float r, float g, float b, float a,
                  float u, float v, float fog);

// Draws the rows of every job that belong to band thread `index` out of `threads`
// (row y belongs to thread (y >> 2) mod threads).
void raster_band_threads(const RasterJob* jobs, u32 count, u32 index, u32 threads);

// True when the jobs' colour and depth buffers let bands be drawn in parallel: every buffer
// row lies inside its stride, any two buffers either share base and row pitch (so row y is
// row y in both) or do not overlap at all, and no texture overlaps a buffer. Otherwise the
// flush draws on one thread.
bool raster_bands_independent(const RasterJob* jobs, u32 count);

// Threads a software flush of these jobs uses, given `available` (worker count + 1, or the
// limit): 1 when bands cannot run side by side, else at most one per band of four rows the
// jobs reach and one per 8192 pixels of the jobs' bounding boxes.
u32 raster_flush_threads(const RasterJob* jobs, u32 count, u32 available);

// Draws one flush's jobs with the software rasteriser, whichever renderer is active, and
// returns when the drawing is complete.
void raster_draw_jobs(const RasterJob* jobs, u32 count);

// Band threads in use by the software flush: worker count + 1, or the limit set below when it
// is smaller.
u32 raster_thread_count();
// Caps the band threads used by later flushes (benchmarks and tests); 0 removes the cap.
void raster_set_thread_limit(u32 threads);
