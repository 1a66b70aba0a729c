// Seams between the GE front end and the software rasteriser, which is not built yet: no
// rasteriser threads, nothing drawn in software. When the rasteriser provides one of these
// functions, its seam is removed here.
#include "runtime/graphics/ge_state.h"

void raster_band(const RasterJob*, u32, u32) {}
void raster_start_workers(u32) {}
void ge_draw_jobs(const RasterJob*, u32) {}

// Stand-in texel fetch until the software rasteriser's full fetch lands: linear RGBA8888 texels
// only (any other format reads as opaque magenta), with the GE's repeat and clamp addressing.
#include "runtime/core/guest_memory.h"

u32 tex_fetch(const GeDrawState& st, int x, int y) {
    if (st.tex_format != 3) return 0xFFFF00FFu;
    const int wm = (int)(st.tex_width_mask & 0x7FFF), hm = (int)(st.tex_height_mask & 0x7FFF);
    x = st.tex_clamp_u ? (x < 0 ? 0 : (x > wm ? wm : x)) : (x & wm);
    y = st.tex_clamp_v ? (y < 0 ? 0 : (y > hm ? hm : y)) : (y & hm);
    return rd32(st.tex_address + (u32)x * 4u + (u32)y * st.tex_row_bytes);
}
