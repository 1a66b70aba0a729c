// Test support: the render device started the way the game's start-up starts it, with the frame
// cycle's system calls served, so that a frame opened and presented through the real entry points
// (gfx_frame_begin_entry / gfx_frame_end_entry, draw2d_begin / draw2d_end) builds a display list and
// sends it to the GE front end. A fixture derives from StartedDeviceFixture and calls
// start_device(). Each sent frame shows in g_sys as an "enqueue <list> stall <end>" line.
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/frame_cycle.h"
#include "game/render/device.h"
#include "game/render/render_context.h"
#include "tests/render/render_fixture.h"

namespace render_test {

class StartedDeviceFixture : public RenderFixture {
protected:
    // Serves the calls only the frame cycle makes (GPO lights, the vblank wait, the delay, the memory
    // stick check of the screenshot step, which says no stick), then runs the device's start-up steps
    // and gives it one view with a depth range.
    void start_device() {
        install_more_stubs("StartedDevice", {"sceKernelSetGPO", "sceKernelDelayThreadCB", "sceDisplayWaitVblankStartCB",
                                             "sceIoDevctl"});
        hle_register_name("sceKernelSetGPO", [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceKernelDelayThreadCB", [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceDisplayWaitVblankStartCB", [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceIoDevctl", [](CpuContext& c) {
            wr32(c.t0(), 0);
            c.v0() = 0;
        });
        hle_resolve_stubs();
        gcall<entry::platform_device_init>(ctx);
        gcall<entry::render_device_statics>(ctx, 1u, 0xFFFFu);
        gcall<entry::gfx_texcache_init>(ctx);
        const u32 r = render_ctx_record(0);
        entry::view_current.set(r);
        for (u32 i = 0; i < 3; ++i) wrf(r + rctx::rot(i, i), 1.0f);
        set(r, rctx::near, 1.0f);
        set(r, rctx::far, 100.0f);
        set(r, rctx::half_angle_v, 0.5f);
        put_float(entry::projection_aspect.addr, 1.0f);
        put_float(entry::projection_k.addr, 1.0f);
        g_sys.clear();
    }
};

// The lists sent to the GE since g_sys was last cleared, in order (their start addresses).
inline std::vector<u32> started_device_sent_lists() {
    std::vector<u32> out;
    for (const std::string& l : g_sys) {
        unsigned list = 0, stall = 0;
        if (std::sscanf(l.c_str(), "enqueue %X stall %X", &list, &stall) == 2) out.push_back(list);
    }
    return out;
}

// The words of the last list sent since g_sys was last cleared (empty when none was sent): from its
// start to the end of the cache range written back for it just before it went out.
inline std::vector<GeWord> started_device_last_sent_words() {
    std::vector<GeWord> out;
    unsigned from = 0, bytes = 0;
    for (const std::string& l : g_sys) {
        unsigned list = 0, stall = 0, a = 0, n = 0;
        if (std::sscanf(l.c_str(), "writeback %X %X", &a, &n) == 2) from = a, bytes = n;
        if (std::sscanf(l.c_str(), "enqueue %X stall %X", &list, &stall) == 2)
            out = list == from ? ge_decode_range(list, list + bytes) : std::vector<GeWord>{};
    }
    return out;
}

// The list the frame now open writes into.
inline u32 started_device_open_list() { return entry::list_buffers + LIST_BUFFER_BYTES * entry::list_index.get(); }

}  // namespace render_test
