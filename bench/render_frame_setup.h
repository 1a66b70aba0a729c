// The render device as a 2D frame finds it, for the benchmarks that draw through it: the kernel's
// list and display calls answered on the host, the game's table with the given doubles, the
// device started and view record 0 current (identity rotation, depth range 1 to 100). False when
// there is no guest memory.
#pragma once
#include <initializer_list>
#include "bench/bench_guest.h"
#include "game/toolkit/toolkit.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/render_context.h"
#include "game/sdk/gelib.h"
#include "runtime/core/guest_memory.h"
#include "tests/support/image_table.h"

namespace bench {
namespace render_setup {
inline void ok(CpuContext& ctx) { ctx.v0() = 0; }
inline void edram(CpuContext& ctx) { ctx.v0() = 0x04000000u; }
inline void one(CpuContext& ctx) { ctx.v0() = 1; }
}  // namespace render_setup

inline bool render_frame_ready(CpuContext& ctx, std::initializer_list<Double> doubles = {}) {
    using namespace render_setup;
    if (!bench::guest_memory_ready()) return false;
    bench::install_kernel_stubs({
        {"sceGeListEnQueue", one},          {"sceGeListEnQueueHead", one},          {"sceGeListUpdateStallAddr", ok},
        {"sceGeDrawSync", ok},              {"sceGeEdramGetAddr", edram},           {"sceDisplaySetMode", ok},
        {"sceDisplaySetFrameBuf", ok},      {"sceKernelDcacheWritebackAll", ok},    {"sceKernelDcacheWritebackRange", ok},
        {"sceCtrlSetSamplingMode", ok},     {"sceCtrlSetSamplingCycle", ok},        {"sceKernelCreateSema", one},
        {"sceKernelGetThreadId", one},      {"sceKernelWaitSema", ok},              {"sceKernelSignalSema", ok},
        {"sceKernelSetGPO", ok},            {"sceDisplayWaitVblankStartCB", ok}});
    bench::install_game_table(doubles);
    bench::fresh_context(ctx);
    for (u32 s = 0; s < ge_state::COUNT; ++s) {
        wr32(entry::gelib_enable_words + 4 * s, 0x22000001u);
        wr32(entry::gelib_disable_words + 4 * s, 0x22000000u);
    }
    // The image's case table of render modes (the material set-ups).
    using L = gfx_set_render_mode_label;
    const L modes[RENDER_MODES] = {L::at_089439D0, L::at_08943A34, L::at_08943A58,
                                   L::at_08943A84, L::at_08943A08, L::at_089439D0};
    for (u32 m = 0; m < RENDER_MODES; ++m) image_table_put(entry::render_mode_cases + 4 * m, {static_cast<u32>(modes[m])});
    entry::device_started.set(0);
    ctx.a0() = 1;
    ctx.a1() = 0xFFFF;
    render_device_statics(ctx, entry::render_device_statics);
    platform_device_init(ctx, entry::platform_device_init);
    gfx_texcache_init(ctx, entry::gfx_texcache_init);
    const u32 r = render_ctx_record(0);
    entry::view_current.set(r);
    for (u32 i = 0; i < 3; ++i) wrf(r + rctx::rot(i, i), 1.0f);
    set(r, rctx::near, 1.0f);
    set(r, rctx::far, 100.0f);
    set(r, rctx::half_angle_v, 0.5f);
    return true;
}
}  // namespace bench
