// State shared by the OpenGL renderer's files (GPU thread only, except the flags read by the
// mailbox senders).
#pragma once
#include <atomic>
#include <cstddef>
#include <vector>
#include "runtime/graphics/gl_loader.h"
#include "runtime/graphics/ge_state.h"

namespace gpu {

constexpr int RT_COUNT = 24;
constexpr int TEX_COUNT = 768;
constexpr u32 BATCH_VERTICES = 49152;
constexpr u32 STAGING_TEXELS = 512 * 512;
// The largest frame buffer a draw state can name: stride 0x7FC pixels, 512 rows.
constexpr u32 MAX_FB_STRIDE = 0x7FC;
constexpr u32 MAX_FB_ROWS = 512;
constexpr u32 UPLOAD_PIXELS = MAX_FB_STRIDE * MAX_FB_ROWS;
// Guest pixels all live render targets may cover together (each is scale² times larger in GL):
// beyond it the least recently used targets are dropped, so a hostile display list cannot
// make the renderer allocate without bound.
constexpr u64 TARGET_PIXEL_BUDGET = 2ull * UPLOAD_PIXELS;
// Texel data hashed per texture and check, in bytes.
constexpr u32 MAX_HASH_BYTES = 2097152;
// A target drawn within this many presents is shown from GL rather than from guest memory.
constexpr u32 FRESH_PRESENTS = 30;

struct RenderTargetEntry {
    u32 address;  // offset in video memory
    i32 width;
    i32 stride;
    i32 height;
    i32 bpp;
    u32 color_tex;
    u32 depth_rb;
    u32 fbo;  // 0: entry free
    u32 last_use;
};

struct TexCacheEntry {
    u32 address;
    i32 width;
    i32 height;
    i32 buf_width;
    u32 format;
    u32 swizzle;
    u64 clut_hash;
    u64 data_hash;
    u32 tex;  // 0: entry free
    u32 last_check;
    u32 last_use;
    // Sampling parameters last given to the GL texture (0: not set yet); changed only when they
    // differ, since a parameter change can make the driver finish queued drawing first.
    i32 filter, wrap_s, wrap_t;
};

// One vertex of a batch, as the vertex attributes read it.
struct GpuVertex {
    float x, y, z, w;
    float u, v;
    u8 r, g, b, a;
    float fog;
};
static_assert(sizeof(GpuVertex) == 32);

struct Renderer {
    i32 scale = 1;
    u32 frame = 0;  // presents so far: the caches' clock
    GpuVertex* batch = nullptr;
    u32* staging = nullptr;
    u32* display_conv = nullptr;
    u32* upload = nullptr;
    RenderTargetEntry targets[RT_COUNT]{};
    TexCacheEntry textures[TEX_COUNT]{};
    u32 program = 0, vao = 0, vbo = 0, clut_tex = 0, display_tex = 0, display_fbo = 0;
    // Copy of the destination pixels under a batch whose blend the shader computes (unit 2),
    // grown as needed; its size in GL pixels.
    u32 dst_tex = 0, dst_fbo = 0;
    i32 dst_w = 0, dst_h = 0;
    // Uniform locations.
    i32 u_fbsize, u_tex, u_clut, u_texen, u_tfunc, u_trgba, u_tdouble, u_clear, u_fbclut, u_atest,
        u_fogen, u_sfac, u_dfac, u_envc, u_fogc, u_fixa, u_fixb, u_zr, u_uvxf, u_clutp, u_aref, u_dst, u_gblend,
        u_dstoff;
    // Statistics for tests and benchmarks.
    u64 texture_uploads = 0;      // glTexImage2D or glTexSubImage2D of a cached texture
    u64 texture_new_uploads = 0;  // of those, glTexImage2D
    u64 hashed_bytes = 0;
    u64 batches_drawn = 0;
    u64 dst_copies = 0;  // destination copies taken for blends done in the shader
};
extern Renderer R;

// The texture cache's hash of texel data and CLUTs: fast, not cryptographic; equal bytes give
// equal hashes on every run. The guest form clips at the end of guest memory and counts the
// bytes in `hashed_bytes`.
u64 texel_hash(const u8* p, std::size_t n);
u64 texel_hash_guest(u32 addr, u32 bytes);

// Render targets and the texture cache (gpu_targets.cpp).
RenderTargetEntry* target_for_state(const GeDrawState& st);
RenderTargetEntry* target_containing(u32 address);
RenderTargetEntry* target_at(u32 address);
void upload_guest_fb(RenderTargetEntry& e);
TexCacheEntry* texture_from_cache(const GeDrawState& st);  // binds it on unit 0
void texture_hash_size(const GeDrawState& st, u32* bytes);
void do_present(u32 addr, u32 stride, u32 format, bool* drew);
bool do_block_transfer(const u32* p);
void do_invalidate(u32 addr, u32 len);
// Position of a guest address inside a target.
void target_position(const RenderTargetEntry& e, u32 address, i32* col, i32* row);

// Draw path (gpu_draw.cpp).
bool draw_init_program();
void draw_jobs(const RasterJob* jobs, u32 count);

}  // namespace gpu

// Reads a render target back from GL (test and diagnostic aid, goes through the mailbox):
// the colour as 0xAABBGGRR words, guest row 0 first, (stride × scale) × (height × scale).
// False when no target starts at that address.
struct GpuReadback {
    int width = 0, height = 0;
    std::vector<u32> rgba;
    std::vector<float> depth;
};
bool gpu_read_target(u32 address, GpuReadback* out);
// Counters of the renderer (read between commands).
struct GpuStats {
    u64 texture_uploads, texture_new_uploads, hashed_bytes, batches_drawn;
    u32 frame;
    u64 dst_copies;
    i32 scale;
};
GpuStats gpu_stats();
// Sends a raw command code with no parameters (tests of the mailbox).
void gpu_send_raw(u32 code);
