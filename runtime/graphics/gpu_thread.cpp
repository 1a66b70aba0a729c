// The OpenGL renderer's host thread: start-up, the one-slot synchronous mailbox and the frame
// dump. Only this thread calls OpenGL.
#include <cmath>
#include <cstdlib>
#include <vector>
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/vblank.h"
#include "runtime/graphics/gpu_internal.h"
#include "runtime/shell/settings.h"

namespace gpu {
// State shared by the caller's thread and the OpenGL thread. gpu_init and gpu_shutdown write it
// only while no OpenGL thread is running, so a change there must keep to that order.
Renderer R;
}
using namespace gpu;

namespace {

enum : u32 {
    CMD_DRAW = 1,
    CMD_PRESENT = 2,
    CMD_BLOCK_TRANSFER = 3,
    CMD_DUMP = 4,
    CMD_INVALIDATE = 5,
    // Private to this runtime: read a target back for tests and diagnostics.
    CMD_READBACK = 0x52424B31u,
    // Private: the thread deletes its context and ends (gpu_shutdown).
    CMD_QUIT = 0x51554954u,
};

// One struct serves all commands. The meaning of p depends on code, and its eleven slots match the
// block transfer, which fills them all. jobs and readback are borrowed pointers: they need to live
// only until send returns, because the sender blocks until the command has been handled.
struct GpuCommand {
    u32 code = 0;
    const RasterJob* jobs = nullptr;
    u32 job_count = 0;
    u32 p[11]{};
    GpuReadback* readback = nullptr;
    bool readback_ok = false;
    HostSem* request = nullptr;
    HostSem* done = nullptr;
};
// There is one slot and no queue, so callers have to take turns: operands go in before send, and
// results are read after it.
GpuCommand g_mail;
// Set by the OpenGL thread once start-up succeeds, whereas g_active is set by gpu_init after it
// has seen this flag. The entry points below test g_active.
std::atomic<i32> g_gl_ready{0};
std::atomic<i32> g_active{0};
// Stays non-null after a failed start-up, until gpu_shutdown joins the ended thread.
HostThread* g_thread = nullptr;

// Operands must already be in g_mail, since the OpenGL thread may read them as soon as request is
// posted. The plain fields need no atomics because the two semaphores order the accesses.
void send(u32 code) {
    g_mail.code = code;
    host_sem_post(g_mail.request);
    host_sem_wait(g_mail.done);
}

bool startup() {
    if (!gl_create_context()) return false;
    if (!gl_load_functions()) return false;
    const char* renderer = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
    // glGetString can return null, which must not reach %s.
    log_printf("gpu: %s / %s", renderer ? renderer : "?", version ? version : "?");
    if (!draw_init_program()) return false;

    gl.glGenVertexArrays(1, &R.vao);
    gl.glBindVertexArray(R.vao);
    gl.glGenBuffers(1, &R.vbo);
    // glVertexAttribPointer records the buffer bound at the time of the call, so the buffer is
    // bound before the attributes are described.
    gl.glBindBuffer(GL_ARRAY_BUFFER, R.vbo);
    const GLsizei stride = sizeof(GpuVertex);
    gl.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GpuVertex, x)));
    gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GpuVertex, u)));
    // GL_TRUE maps the colour bytes 0..255 to 0.0..1.0 in the shader; the float attributes pass
    // unchanged.
    gl.glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(GpuVertex, r)));
    gl.glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GpuVertex, fog)));
    for (GLuint i = 0; i < 4; ++i) gl.glEnableVertexAttribArray(i);

    gl.glActiveTexture(GL_TEXTURE1);
    gl.glGenTextures(1, &R.clut_tex);
    gl.glBindTexture(GL_TEXTURE_2D, R.clut_tex);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Nearest filtering keeps neighbouring palette entries from mixing. Setting the minifying
    // filter is also required: its default expects mipmaps, and only level 0 exists.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Back to unit 0 before the next bind, which would otherwise replace the palette texture on
    // unit 1.
    gl.glActiveTexture(GL_TEXTURE0);

    gl.glGenTextures(1, &R.display_tex);
    gl.glBindTexture(GL_TEXTURE_2D, R.display_tex);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SCREEN_W, SCREEN_H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glGenFramebuffers(1, &R.display_fbo);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, R.display_fbo);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, R.display_tex, 0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);

    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_DITHER);
    gl.glEnable(GL_DEPTH_CLAMP);
    return true;
}

// Reads the colour and depth of a target, (stride × scale) × (height × scale), guest row 0 first.
void read_target(const RenderTargetEntry& e, int w, int h, u32* colour, float* depth) {
    // Leaves the target's framebuffer bound; both callers bind 0 again afterwards.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, e.fbo);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, colour);
    if (depth) gl.glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
}

void do_dump(u32 addr) {
    RenderTargetEntry* e = target_at(addr);
    if (!e) {
        log_printf("dump: no render target at %X", addr);
        return;
    }
    // The dump covers the screen area; a smaller target is read only where it exists.
    const int W = SCREEN_W * R.scale, H = SCREEN_H * R.scale;
    const int tw = e->stride * R.scale, th = e->height * R.scale;
    // With W = 960 and tw = 512, rw is 512, and columns 512..959 of the dump stay 0.
    const int rw = W < tw ? W : tw, rh = H < th ? H : th;
    std::vector<u32> colour((size_t)W * H, 0), part((size_t)rw * rh, 0);
    std::vector<float> depth((size_t)W * H, 0.0f), dpart((size_t)rw * rh, 0.0f);
    read_target(*e, rw, rh, part.data(), dpart.data());
    // Copied pixel by pixel because the row pitches differ: row 1 starts at index rw in part but
    // at W in colour.
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x) {
            colour[(size_t)y * W + x] = part[(size_t)y * rw + x];
            depth[(size_t)y * W + x] = dpart[(size_t)y * rw + x];
        }
    // Swaps red and blue and drops alpha, so 0x80112233 becomes 0x00332211.
    for (u32& c : colour) c = ((c << 16) & 0xFF0000u) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
    write_bmp("dump_gpu.bmp", colour.data(), W, H);
    // Reuses colour for the depth picture, so the colour bitmap must be written before this loop.
    for (size_t i = 0; i < colour.size(); ++i) {
        const float d = depth[i] * 255.0f;
        // Range-checked before the conversion: NaN and values outside 0..255 become white.
        u32 v = (d >= 0.0f && d < 255.0f) ? (u32)d : 255u;
        // Repeats the value in three channels as grey: depth 0.5 gives 127.5, truncated to 127,
        // hence 0x7F7F7F.
        colour[i] = v * 0x010101u;
    }
    write_bmp("dump_gpu_depth.bmp", colour.data(), W, H);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    log_printf("dump: wrote GPU frame %X", addr);
}

// Unlike the dump, this reads the whole scaled target, not just the screen area. When no target is
// found, out is left untouched.
bool do_readback(u32 addr, GpuReadback* out) {
    RenderTargetEntry* e = target_at(addr);
    if (!e) return false;
    out->width = e->stride * R.scale;
    out->height = e->height * R.scale;
    out->rgba.assign((size_t)out->width * out->height, 0);
    out->depth.assign((size_t)out->width * out->height, 0.0f);
    read_target(*e, out->width, out->height, out->rgba.data(), out->depth.data());
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

void gpu_thread(void*) {
    if (!startup()) {
        gl_destroy_context();
        g_gl_ready.store(0, std::memory_order_release);
        // gpu_init is waiting on done even when start-up fails, so the flag is stored first and
        // then the wait is released.
        host_sem_post(g_mail.done);
        return;
    }
    g_gl_ready.store(1, std::memory_order_release);
    for (;;) {
        // The first pass reports that start-up has finished; each later pass reports that the
        // previous command is complete.
        host_sem_post(g_mail.done);
        host_sem_wait(g_mail.request);
        const u32* p = g_mail.p;
        switch (g_mail.code) {
            case CMD_QUIT:
                gl_destroy_context();
                // Returning skips the post at the top of the loop, so the sender is released here.
                host_sem_post(g_mail.done);
                return;
            case CMD_DRAW:
                draw_jobs(g_mail.jobs, g_mail.job_count);
                gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
                break;
            case CMD_PRESENT: {
                bool drew = false;
                do_present(p[0], p[1], p[2], &drew);
                if (drew) gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
                break;
            }
            case CMD_BLOCK_TRANSFER:
                if (do_block_transfer(p)) gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
                break;
            case CMD_DUMP: do_dump(p[0]); break;
            case CMD_INVALIDATE:
                do_invalidate(p[0], p[1]);
                gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
                break;
            case CMD_READBACK: g_mail.readback_ok = do_readback(p[0], g_mail.readback); break;
            // An unknown code does nothing but is still answered by the next pass, so its sender
            // does not hang.
            default: break;
        }
    }
}

}  // namespace

// Returns 1 when the OpenGL renderer is running and 0 when the software renderer is to be used.
i32 gpu_init() {
    const i32 setting = settings_resolution_scale();
    const bool use_gpu = settings_gpu_renderer() != 0;
    log_printf("gpu: renderer setting = %s, scale %d", use_gpu ? "gpu" : "software", setting);
    if (!use_gpu) return 0;
    if (g_thread) gpu_shutdown();  // a renderer started before ends first
    // Limits the scale to 1..8: 0 gives 1, 5 stays 5 and 12 gives 8. It must follow gpu_shutdown,
    // which resets R.
    R.scale = setting < 2 ? 1 : (setting > 8 ? 8 : setting);
    // The host blocks are never given back: a renderer started again takes the same ones.
    if (!R.batch) R.batch = static_cast<GpuVertex*>(host_alloc(sizeof(GpuVertex) * BATCH_VERTICES));
    if (!R.staging) R.staging = static_cast<u32*>(host_alloc(sizeof(u32) * STAGING_TEXELS));
    if (!g_mail.request) g_mail.request = host_sem_create();
    if (!g_mail.done) g_mail.done = host_sem_create();
    if (R.batch && R.staging && g_mail.request && g_mail.done) g_thread = host_thread_start_joinable(gpu_thread, nullptr);
    if (!g_thread) {
        log_printf("gpu: OpenGL 3.3 unavailable, using the software renderer");
        return 0;
    }
    // Takes the start-up post, so that the first send waits for its own command and not for this
    // one.
    host_sem_wait(g_mail.done);
    if (!g_gl_ready.load(std::memory_order_acquire)) {
        log_printf("gpu: OpenGL 3.3 unavailable, using the software renderer");
        return 0;
    }
    g_active.store(1, std::memory_order_release);
    log_printf("gpu: internal resolution %dx%d (x%d)", SCREEN_W * R.scale, SCREEN_H * R.scale, R.scale);
    return 1;
}

void gpu_shutdown() {
    if (!g_thread) return;
    // A thread whose start-up failed has already ended; a running one ends on CMD_QUIT.
    if (g_gl_ready.load(std::memory_order_acquire)) send(CMD_QUIT);
    // The thread uses R until it ends, so the join has to come before R is replaced.
    host_thread_join(g_thread);
    g_thread = nullptr;
    g_active.store(0, std::memory_order_release);
    g_gl_ready.store(0, std::memory_order_release);
    // The OpenGL object names in R died with their context, so everything is reset except the four
    // members copied over.
    Renderer fresh{};
    fresh.batch = R.batch;
    fresh.staging = R.staging;
    fresh.display_conv = R.display_conv;
    fresh.upload = R.upload;
    R = fresh;
    g_mail.code = 0;
    g_mail.jobs = nullptr;
    g_mail.job_count = 0;
    g_mail.readback = nullptr;
}

bool gpu_renderer_active() { return g_active.load(std::memory_order_acquire) != 0; }

void gpu_submit_jobs(const RasterJob* jobs, u32 count) {
    if (!gpu_renderer_active()) return;
    g_mail.jobs = jobs;
    g_mail.job_count = count;
    send(CMD_DRAW);
}

void gpu_present(u32 address, u32 stride, u32 format) {
    if (!gpu_renderer_active()) return;
    g_mail.p[0] = address;
    g_mail.p[1] = stride;
    g_mail.p[2] = format;
    send(CMD_PRESENT);
}

void gpu_block_transfer(u32 src, u32 src_bw, u32 src_x, u32 src_y, u32 dst, u32 dst_bw, u32 dst_x,
                        u32 dst_y, u32 width, u32 height, u32 bpp) {
    if (!gpu_renderer_active()) return;
    // The order here is the layout do_block_transfer receives through p.
    const u32 v[11] = {src, src_bw, src_x, src_y, dst, dst_bw, dst_x, dst_y, width, height, bpp};
    for (int i = 0; i < 11; ++i) g_mail.p[i] = v[i];
    send(CMD_BLOCK_TRANSFER);
}

void gpu_request_dump(u32 address) {
    if (!gpu_renderer_active()) return;
    g_mail.p[0] = address;
    send(CMD_DUMP);
}

void gpu_invalidate(u32 address, u32 length) {
    // Only addresses whose bits 24..27 equal 4 go on: 0x04000000 and 0x44000000 pass, 0x08800000
    // returns without a round trip to the thread.
    if (((address >> 24) & 0xF) != 4 || !gpu_renderer_active()) return;
    g_mail.p[0] = address;
    g_mail.p[1] = length;
    send(CMD_INVALIDATE);
}

bool gpu_read_target(u32 address, GpuReadback* out) {
    if (!gpu_renderer_active()) return false;
    g_mail.p[0] = address;
    g_mail.readback = out;
    g_mail.readback_ok = false;
    send(CMD_READBACK);
    // Valid here because send returned only after the thread had stored the result.
    return g_mail.readback_ok;
}

// Reads R directly without a mailbox command, so it also answers when the renderer is inactive.
GpuStats gpu_stats() {
    return GpuStats{R.texture_uploads, R.texture_new_uploads, R.hashed_bytes, R.batches_drawn, R.frame, R.dst_copies, R.scale};
}

// Sets no operands, so a command that needs them sees those left by earlier calls.
void gpu_send_raw(u32 code) {
    if (gpu_renderer_active()) send(code);
}
