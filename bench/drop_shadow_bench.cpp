// Drop shadows over a static floor: each frame, `n` owners hand in their boxes, drifting a little
// from frame to frame, and the strip pool is emptied. The counters show what a frame costs
// besides time: "guest_heap_changed" is 1 when the frames left the real game heap's state record
// changed (no allocation is expected once the slots exist), and collision searches
// (none once every owner holds a slot and stays within its proxy's margin; with more owners than
// the sixteen slots, the slots change hands within the frame and every owner searches again).
//
// The collision proxy is a stand-in: it caches its box grown by the margin, as the simulation
// does, and hands back the same list of floor triangles on every search (the real one gathers
// from the simulation world's mesh, which this benchmark does not build). The slots' class table, image data, is filled in here.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "bench/guest_heap.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/shadow_strip_pool.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 MESH_AT = 0x09800000u, BOXES = 0x09A00000u;
constexpr u32 HEAP = 0x0C000000u;  // the game heap's pool, clear of the data above
constexpr u32 GRID = 16;  // floor quads per side, 4 units each, centred on the origin
u32 g_searches = 0, g_list = 0;

void one_thread(CpuContext& ctx) { ctx.v0() = 0x4D41u; }
void ok(CpuContext& ctx) { ctx.v0() = 0; }

void proxy_reset(CpuContext& ctx, u32) {
    const u32 p = ctx.a0();
    for (u32 i = 0; i < 3; ++i) {
        wrf(p + 8 * i, 1e30f);
        wrf(p + 8 * i + 4, -1e30f);
    }
    wr32(p + 24, 0);
}
void proxy_update(CpuContext& ctx, u32) {
    const u32 p = ctx.a0(), b = ctx.a1();
    const float margin = ctx.getf(12);
    bool inside = true;
    for (u32 i = 0; i < 3; ++i) inside = inside && rdf(b + 8 * i) >= rdf(p + 8 * i) && rdf(b + 8 * i + 4) <= rdf(p + 8 * i + 4);
    if (inside) return;
    ++g_searches;
    for (u32 i = 0; i < 3; ++i) {
        wrf(p + 8 * i, rdf(b + 8 * i) - margin);
        wrf(p + 8 * i + 4, rdf(b + 8 * i + 4) + margin);
    }
    wr32(p + 24, g_list);
}

// A floor grid wound to face down the y axis as the shadow build wants it, and one result list
// holding every triangle of it.
void build_world() {
    const u32 parts = MESH_AT, quads = MESH_AT + 0x100, verts = MESH_AT + 0x1000, nodes = MESH_AT + 0x4000;
    const u32 mesh = entry::sim_world_mesh;
    guest_fill(mesh, 0, 88);
    wr32(mesh + 0, parts);
    wr32(mesh + 4, 1);
    wr32(mesh + 40, GRID * GRID);
    wr32(mesh + 44, quads);
    wr32(mesh + 52, (GRID + 1) * (GRID + 1));
    wr32(mesh + 56, verts);
    guest_fill(parts, 0, 56);
    for (u32 z = 0; z <= GRID; ++z)
        for (u32 x = 0; x <= GRID; ++x) {
            const u32 v = verts + 16 * (z * (GRID + 1) + x);
            wrf(v, 4.0f * (static_cast<float>(x) - GRID / 2.0f));
            wrf(v + 4, 0.0f);
            wrf(v + 8, 4.0f * (static_cast<float>(z) - GRID / 2.0f));
        }
    u32 prev = 0;
    for (u32 z = 0; z < GRID; ++z)
        for (u32 x = 0; x < GRID; ++x) {
            const u32 q = z * GRID + x, a = z * (GRID + 1) + x;
            const u16 corners[4] = {static_cast<u16>(a), static_cast<u16>(a + 1), static_cast<u16>(a + GRID + 2),
                                    static_cast<u16>(a + GRID + 1)};
            for (u32 k = 0; k < 4; ++k) wr16(quads + 8 * q + 2 * k, corners[k]);
            for (u32 half = 0; half < 2; ++half) {
                const u32 node = nodes + 16 * (2 * q + half);
                wr32(node, (q << 1) | half);
                wr32(node + 12, 0);
                if (prev != 0) wr32(prev + 12, node);
                else g_list = node;
                prev = node;
            }
        }
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{entry::sim_proxy_reset.addr, proxy_reset},
                               {entry::sim_proxy_update.addr, proxy_update}});
    dispatch_route_built_calls(true);
    // The id map's flush runs for real under its lock, whose thread and semaphore calls the host
    // answers (one thread, never contended).
    bench::install_kernel_stubs({{"sceKernelGetThreadId", one_thread}, {"sceKernelWaitSema", ok}, {"sceKernelSignalSema", ok}});
    bench::use_real_heap(HEAP);
    bench::fresh_context(ctx);

    const u32 slot_methods[] = {entry::shadow_slot_destroy.addr, entry::shadow_slot_delete.addr, entry::shadow_slot_reset.addr};
    for (u32 i = 0; i < 3; ++i) wr32(entry::shadow_slot_vtable + 4 * i, slot_methods[i]);
    entry::shadow_centre_factor.set(0.5f);
    entry::shadow_max_distance_sq.set(1e6f);
    entry::shadow_half_height.set(10.0f);
    entry::shadow_box_start_min.set(1e30f);
    entry::shadow_box_start_max.set(-1e30f);
    entry::shadow_depth_below.set(5.0f);
    entry::shadow_height_above.set(1.0f);
    entry::shadow_clip_xy_length.set(1.0f);
    entry::shadow_clip_z_length.set(1.0f);
    entry::shadow_proxy_margin.set(2.0f);
    entry::shadow_facing_threshold.set(0.0f);
    entry::shadow_clip_unit.set(1.0f);
    entry::frustum_centre_factor.set(0.5f);
    const u32 rc = render_ctx_record(0);
    guest_fill(rc, 0, rctx::size);
    wrf(rc + 4, 20.0f);
    for (u32 m = 0; m < rctx::PLANES; ++m) wrf(rc + rctx::dist(m), 1.0f);
    entry::view_current.set(rc);
    entry::view_count.set(1);
    entry::view_index.set(0);
    build_world();
    return true;
}

// n owners in a row along x, each 1 wide and deep, rocking back and forth by a quarter unit.
void BM_DropShadowFrame(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    const u32 n = static_cast<u32>(st.range(0));
    gcall<entry::drop_shadow_init>(ctx);
    u32 frame = 0;
    g_searches = 0;
    const bench::HeapProbe heap;
    u64 strips = 0;
    for (auto _ : st) {
        entry::frame_count.set(++frame);
        const float sway = (frame & 1) ? 0.25f : 0.0f;
        for (u32 i = 0; i < n; ++i) {
            const u32 box = BOXES + 32 * i;
            const float x = static_cast<float>(i) - static_cast<float>(n) / 2.0f + sway;
            const float b[6] = {x, x + 1.0f, 0.0f, 2.0f, -0.5f, 0.5f};
            for (u32 k = 0; k < 6; ++k) wrf(box + 4 * k, b[k]);
            gcall<entry::drop_shadow_submit>(ctx, box, 0x1000u + i);
        }
        strips += get(entry::shadow_strip_pool, spool::draw_count);
        gcall<entry::strip_pool_shutdown>(ctx);
    }
    // The first frame fills the slots; what counts is what the frames after it cost.
    const double frames = static_cast<double>(st.iterations());
    st.counters["guest_heap_changed"] = heap.changed();
    st.counters["searches/frame"] = static_cast<double>(g_searches) / frames;
    st.counters["pool vertices/frame"] = static_cast<double>(strips) / frames;
    st.SetItemsProcessed(st.iterations() * n);
    gcall<entry::drop_shadow_shutdown>(ctx);
}
BENCHMARK(BM_DropShadowFrame)->Arg(16)->Arg(30);
}  // namespace
