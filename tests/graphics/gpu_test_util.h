// Helpers for the OpenGL renderer tests: a real 3.3 core context on Mesa through SDL's offscreen
// video driver (no display needed), draw states and raster jobs built by hand, and read-back of
// render targets from GL.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/vblank.h"
#include "runtime/graphics/ge_state.h"
#include "runtime/graphics/gl_loader.h"
#include "runtime/graphics/gpu_internal.h"
#include "runtime/shell/window.h"
#include "tests/shell/shell_test_util.h"
#include "tests/support/guest_fixture.h"

namespace gpu_test {

constexpr u32 FB = 0x04000000u;

// Starts the window on the offscreen driver and the renderer at `scale`; false (with the reason
// in the test log) when the machine has no usable OpenGL at all. The renderer, then the window
// are shut down when the test ends, and the video driver and settings are as before.
inline bool start_renderer(int scale, bool gpu = true) {
    set_env_for_test("SDL_VIDEODRIVER", "offscreen");
    guest_mem_init();
    log_capture_start();
    shell_test::configure([&](RuntimeSettings& s) {
        s.renderer = gpu;
        s.resolution_scale = scale;
    });
    shell_test::start_window();
    at_test_end([] { gpu_shutdown(); });
    return gpu_init() == 1;
}

#define START_RENDERER_OR_SKIP(scale)                                                                   \
    do {                                                                                                \
        if (!::gpu_test::start_renderer(scale)) GTEST_SKIP() << "no OpenGL 3.3 core context on this machine"; \
    } while (0)

// A plain untextured 8888 state drawing into a 512-wide target at FB with the screen scissor.
inline GeDrawState base_state() {
    GeDrawState st{};
    st.fb_address = FB;
    st.fb_stride = 512;
    st.fb_format = 3;
    st.scissor_x2 = 479;
    st.scissor_y2 = 271;
    st.shade_gouraud = 1;
    st.max_z = 65535;
    st.tex_width = st.tex_height = 1;
    st.tex_buf_width = 1;
    return st;
}

inline XformVertex vtx(float x, float y, u32 rgba, float z = 0.0f) {
    XformVertex v{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.w_inv = 1.0f;
    v.r = (float)(rgba & 0xFF);
    v.g = (float)((rgba >> 8) & 0xFF);
    v.b = (float)((rgba >> 16) & 0xFF);
    v.a = (float)(rgba >> 24);
    v.fog = 1.0f;
    return v;
}

inline RasterJob rect(const GeDrawState* st, float x0, float y0, float x1, float y1, u32 rgba, float z = 0.0f) {
    RasterJob j{};
    j.kind = RASTER_JOB_RECT;
    j.state = st;
    j.v[0] = vtx(x0, y0, rgba, z);
    j.v[1] = vtx(x1, y1, rgba, z);
    j.flat = j.v[1];
    return j;
}

inline RasterJob tri(const GeDrawState* st, XformVertex a, XformVertex b, XformVertex c) {
    RasterJob j{};
    j.kind = RASTER_JOB_TRIANGLE;
    j.state = st;
    j.v[0] = a;
    j.v[1] = b;
    j.v[2] = c;
    j.flat = c;
    return j;
}

// Reads the target at `address` and gives the guest pixel (x, y) as the average of its
// scale × scale block.
struct Picture {
    GpuReadback rb;
    int scale = 1;
    u32 at(int x, int y) const {
        u32 sum[4] = {};
        for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) {
                const u32 c = rb.rgba[(size_t)(y * scale + dy) * rb.width + (x * scale + dx)];
                for (int k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 0xFF;
            }
        const u32 n = (u32)(scale * scale);
        u32 out = 0;
        for (int k = 0; k < 4; ++k) out |= ((sum[k] + n / 2) / n) << (8 * k);
        return out;
    }
    float depth(int x, int y) const { return rb.depth[(size_t)(y * scale) * rb.width + x * scale]; }
};

inline Picture read(u32 address = FB) {
    Picture p;
    p.scale = gpu_stats().scale;
    EXPECT_TRUE(gpu_read_target(address, &p.rb)) << std::hex << address;
    return p;
}

// Channels of a and b differ by at most tol.
inline ::testing::AssertionResult near_rgba(u32 got, u32 want, int tol, bool with_alpha = true) {
    for (int k = 0; k < (with_alpha ? 4 : 3); ++k) {
        const int d = (int)((got >> (8 * k)) & 0xFF) - (int)((want >> (8 * k)) & 0xFF);
        if (d < -tol || d > tol)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << " want 0x" << want;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace gpu_test
