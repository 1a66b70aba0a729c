// Seams of the vblank tick towards the graphics modules that are not built yet: no GPU
// renderer (the tick presents in software). When a graphics module provides one of these
// functions, its seam is removed here.
#include "runtime/core/vblank.h"

bool gpu_renderer_active() { return false; }
void gpu_present(u32, u32, u32) {}
void gpu_request_dump(u32) {}

// Seams between the GE front end and the renderers that are not built yet: no software
// rasteriser threads, no GPU renderer, nothing drawn.
#include "runtime/graphics/ge_state.h"

void raster_band(const RasterJob*, u32, u32) {}
void raster_start_workers(u32) {}
void ge_draw_jobs(const RasterJob*, u32) {}
i32 gpu_init() { return 0; }
void gpu_submit_jobs(const RasterJob*, u32) {}
void gpu_block_transfer(u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32) {}
void gpu_invalidate(u32, u32) {}
