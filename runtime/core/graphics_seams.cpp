// Seams of the vblank tick towards the graphics modules that are not built yet: no GE work,
// no GPU renderer (the tick presents in software), all statistics zero. When a graphics module
// provides one of these functions, its seam is removed here.
#include "runtime/core/vblank.h"

void ge_frame_flush() {}
void ge_take_stats(int* prims, int* flushes) {
    *prims = 0;
    *flushes = 0;
}
u32 ge_take_flush_cause(int) { return 0; }
u64 ge_take_time_us() { return 0; }
u64 ge_take_flush_time_us() { return 0; }
bool gpu_renderer_active() { return false; }
void gpu_present(u32, u32, u32) {}
void gpu_request_dump(u32) {}

// Seams between the GE front end and the GPU renderer, which is not built yet.
#include "runtime/graphics/ge_state.h"

i32 gpu_init() { return 0; }
void gpu_submit_jobs(const RasterJob*, u32) {}
void gpu_block_transfer(u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32) {}
void gpu_invalidate(u32, u32) {}
