// The render device's CPU cost of a 2D frame: 2048 axis-aligned sprites through gfx_sprite_draw
// between frame begin and frame end (one iteration is one frame). The GE is not run: the list
// functions of the system are stand-ins that accept the list, so only the game side is measured.
// Run it where the guest kernel has not been booted, e.g.  ondrel_bench --benchmark_filter=Render
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/render_context.h"
#include "game/render/sprite_quads.h"
#include "game/sdk/gelib.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/kernel/kernel.h"

extern const DispatchEntry game_dispatch_table[];
extern const u32 game_dispatch_count;

namespace {
constexpr u32 STACK_TOP = 0x08F00000u;
constexpr u32 SPRITE = 0x09000000u;
constexpr u32 SPRITES_PER_FRAME = 2048;

void discard_log(const char*, std::size_t) {}
void ok(CpuContext& ctx) { ctx.v0() = 0; }
void edram(CpuContext& ctx) { ctx.v0() = 0x04000000u; }
void one(CpuContext& ctx) { ctx.v0() = 1; }
void nothing(CpuContext&, u32) {}
void pool_counts_reset(CpuContext&, u32) {
    for (auto c : {entry::sprite_pool_count, entry::quad_pool_count, entry::gradient_pool_count}) c.set(0);
}

std::vector<DispatchEntry> g_rows;
bool ready(CpuContext& ctx) {
    static const bool mem = guest_mem_init();
    if (!mem) return false;
    log_set_sink(discard_log);
    struct Sys {
        const char* name;
        HleHandler fn;
    };
    static const Sys sys[] = {
        {"sceGeListEnQueue", one},          {"sceGeListEnQueueHead", one},          {"sceGeListUpdateStallAddr", ok},
        {"sceGeDrawSync", ok},              {"sceGeEdramGetAddr", edram},           {"sceDisplaySetMode", ok},
        {"sceDisplaySetFrameBuf", ok},      {"sceKernelDcacheWritebackAll", ok},    {"sceKernelDcacheWritebackRange", ok},
        {"sceCtrlSetSamplingMode", ok},     {"sceCtrlSetSamplingCycle", ok},        {"sceKernelCreateSema", one},
        {"sceKernelGetThreadId", one},      {"sceKernelWaitSema", ok},              {"sceKernelSignalSema", ok},
        {"sceKernelSetGPO", ok},            {"sceDisplayWaitVblankStartCB", ok}};
    constexpr u32 n = sizeof sys / sizeof sys[0];
    StubEntry stubs[n];
    hle_reset();
    for (u32 i = 0; i < n; ++i) {
        std::memset(&stubs[i], 0, sizeof stubs[i]);
        std::strcpy(stubs[i].module, "Bench");
        stubs[i].nid = psp_nid(sys[i].name);
        stubs[i].addr = STUB_AREA_START + 8u * i;
        hle_register_name(sys[i].name, sys[i].fn);
    }
    hle_set_stubs(stubs, n);
    hle_resolve_stubs();
    // The present's later callees are not built yet: stand-ins (the pool reset is the real work).
    g_rows.assign(game_dispatch_table, game_dispatch_table + game_dispatch_count);
    g_rows.push_back({entry::gfx_save_screenshot, nothing});
    g_rows.push_back({entry::sprite_pool_counts_reset, pool_counts_reset});
    g_rows.push_back({entry::clip_strip_count_reset, nothing});
    std::sort(g_rows.begin(), g_rows.end(), [](const DispatchEntry& a, const DispatchEntry& b) { return a.addr < b.addr; });
    dispatch_install(g_rows.data(), (u32)g_rows.size());

    std::memset(&ctx, 0, sizeof ctx);
    ctx.sp() = STACK_TOP;
    for (u32 s = 0; s < ge_state::COUNT; ++s) {
        wr32(entry::gelib_enable_words + 4 * s, 0x22000001u);
        wr32(entry::gelib_disable_words + 4 * s, 0x22000000u);
    }
    // The image's case table of render modes (the material set-ups).
    using L = gfx_set_render_mode_label;
    const L modes[RENDER_MODES] = {L::at_089439D0, L::at_08943A34, L::at_08943A58,
                                   L::at_08943A84, L::at_08943A08, L::at_089439D0};
    for (u32 m = 0; m < RENDER_MODES; ++m) wr32(entry::render_mode_cases + 4 * m, static_cast<u32>(modes[m]));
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
    // One upright, untextured sprite with a flat colour.
    const float xs[4] = {10, 42, 42, 10}, ys[4] = {20, 20, 52, 52}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (u32 i = 0; i < 4; ++i) {
        wrf(SPRITE + spr::X + 4 * i, xs[i]);
        wrf(SPRITE + spr::Y + 4 * i, ys[i]);
        wrf(SPRITE + spr::U + 4 * i, us[i]);
        wrf(SPRITE + spr::V + 4 * i, vs[i]);
        wr32(SPRITE + spr::COLOUR + 4 * i, 0xFF8040C0u);
    }
    set(SPRITE, spr::texture, -1);
    return true;
}

void BM_RenderSpriteFrame(benchmark::State& st) {
    if (kernel_current_thread()) return st.SkipWithError("the guest kernel is booted: run this alone");
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st) {
        gcall<entry::gfx_frame_begin>(ctx);
        for (u32 i = 0; i < SPRITES_PER_FRAME; ++i) {
            set(SPRITE, spr::axis_aligned, 1);
            gcall<entry::gfx_sprite_draw>(ctx, SPRITE);
        }
        gcall<entry::gfx_end_frame>(ctx);
    }
    st.counters["sprites"] = benchmark::Counter((double)SPRITES_PER_FRAME * (double)st.iterations(), benchmark::Counter::kIsRate);
    if (entry::sprite_pool_count.get() != 0) st.SkipWithError("the pools were not reset at the present");
}
BENCHMARK(BM_RenderSpriteFrame)->Unit(benchmark::kMicrosecond);
}  // namespace
