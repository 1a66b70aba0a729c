// Test support for the GE libraries and the render device: guest memory with the image's
// enable/disable tables and constants in place, the real GE front end behind the GE system
// functions, and recording doubles for the display, controller, cache and semaphore functions.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "game/render/device.h"
#include "game/sdk/gelib.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/hle.h"
#include "runtime/graphics/ge.h"
#include "runtime/graphics/ge_internal.h"
#include "tests/render/ge_words.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace render_test {
// What the doubles saw, one line per system call.
inline std::vector<std::string> g_sys;
// Each stall update copies the words from g_watch up to the new stall (what the GE may read).
inline u32 g_watch = 0;
inline std::vector<std::vector<GeWord>> g_stall_views;
inline u32 g_thread = 0x101;

inline void note(const char* fmt, u32 a = 0, u32 b = 0, u32 c = 0, u32 d = 0) {
    char line[128];
    std::snprintf(line, sizeof line, fmt, a, b, c, d);
    g_sys.push_back(line);
}

// Opcodes behind the image's enable word of each GE state (0 where the state has no switch of
// its own); the disable word carries argument 0, the enable word argument 1.
constexpr u32 STATE_OPS[ge_state::COUNT] = {0x22, 0x23, 0x00, 0x24, 0x21, 0x1D, 0x20, 0x1F, 0x1C, 0x1E, 0x17,
                                            0x18, 0x19, 0x1A, 0x1B, 0x00, 0x00, 0x27, 0x26, 0x25, 0x28, 0x00};
inline u32 enable_word(u32 s) { return STATE_OPS[s] << 24 | 1; }
inline u32 disable_word(u32 s) { return STATE_OPS[s] << 24; }

constexpr float SLOPE = 0.75f, FOV = 1.125f;
constexpr u32 SEMA_ID = 0x4B1;

class RenderFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        ge_reset();
        g_sys.clear();
        g_stall_views.clear();
        g_watch = entry::list_buffers;
        std::vector<StubEntry> rows;
        for (const char* name :
             {"sceGeListEnQueue", "sceGeListEnQueueHead", "sceGeListUpdateStallAddr", "sceGeDrawSync",
              "sceGeEdramGetAddr", "sceDisplaySetMode", "sceDisplaySetFrameBuf", "sceKernelDcacheWritebackAll",
              "sceKernelDcacheWritebackRange", "sceCtrlSetSamplingMode", "sceCtrlSetSamplingCycle",
              "sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelGetThreadId", "sceKernelWaitSema",
              "sceKernelSignalSema"})
            add_stub(rows, "Test", name);
        install_stubs(rows);
        hle_register_name("sceGeListEnQueue", [](CpuContext& c) {
            note("enqueue %08X stall %08X", c.a0(), c.a1());
            sceGeListEnQueue(c);
        });
        hle_register_name("sceGeListEnQueueHead", [](CpuContext& c) {
            note("enqueue head %08X", c.a0());
            sceGeListEnQueueHead(c);
        });
        hle_register_name("sceGeListUpdateStallAddr", [](CpuContext& c) {
            note("stall %08X", c.a1());
            g_stall_views.push_back(ge_decode_range(g_watch, c.a1()));
            sceGeListUpdateStallAddr(c);
        });
        hle_register_name("sceGeDrawSync", [](CpuContext& c) {
            note("draw sync %u", c.a0());
            sceGeDrawSync(c);
        });
        hle_register_name("sceGeEdramGetAddr", sceGeEdramGetAddr);
        hle_register_name("sceDisplaySetMode", [](CpuContext& c) {
            note("display mode %u %u %u", c.a0(), c.a1(), c.a2());
            c.v0() = 0;
        });
        hle_register_name("sceDisplaySetFrameBuf", [](CpuContext& c) {
            note("frame buffer %08X %u %u %u", c.a0(), c.a1(), c.a2(), c.a3());
            c.v0() = 0;
        });
        hle_register_name("sceKernelDcacheWritebackAll", [](CpuContext& c) {
            note("writeback all");
            c.v0() = 0;
        });
        hle_register_name("sceKernelDcacheWritebackRange", [](CpuContext& c) {
            note("writeback %08X %X", c.a0(), c.a1());
            c.v0() = 0;
        });
        hle_register_name("sceCtrlSetSamplingMode", [](CpuContext& c) {
            note("sampling mode %u", c.a0());
            c.v0() = 0;
        });
        hle_register_name("sceCtrlSetSamplingCycle", [](CpuContext& c) {
            note("sampling cycle %u", c.a0());
            c.v0() = 0;
        });
        hle_register_name("sceKernelCreateSema", [](CpuContext& c) {
            note("create sema %08X %u %u %u", c.a0(), c.a1(), c.a2(), c.a3());
            c.v0() = SEMA_ID;
        });
        hle_register_name("sceKernelDeleteSema", [](CpuContext& c) {
            note("delete sema %X", c.a0());
            c.v0() = 0;
        });
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = g_thread; });
        hle_register_name("sceKernelWaitSema", [](CpuContext& c) {
            note("wait sema %X", c.a0());
            c.v0() = 0;
        });
        hle_register_name("sceKernelSignalSema", [](CpuContext& c) {
            note("signal sema %X", c.a0());
            c.v0() = 0;
        });
        hle_resolve_stubs();

        for (u32 s = 0; s < ge_state::COUNT; ++s) {
            put_word(entry::gelib_enable_words + 4 * s, enable_word(s));
            put_word(entry::gelib_disable_words + 4 * s, disable_word(s));
        }
        put_float(entry::tex_slope_default.addr, SLOPE);
        put_float(entry::projection_fov_default.addr, FOV);
        put_string(entry::render_mutex_name, "RenderMutex");
    }

    // A list buffer of `bytes` bytes at `at` opened as a list of kind 2 (not sent to the GE).
    void open_list(u32 at, u32 bytes = 0x1000) { gcall<entry::gelib_start>(ctx, 2u, at, bytes); }
    // The words written since the list was opened at `at`.
    std::vector<GeWord> written(u32 at) { return ge_decode_range(at, entry::gelib_list_ptr.get()); }
};
}  // namespace render_test
