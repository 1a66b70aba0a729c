// Drop shadows over a static floor: each frame, `n` owners hand in their boxes, drifting a little
// from frame to frame, and the strip pool is emptied. The counters show what a frame costs
// besides time: "guest_heap_changed" is 1 when the frames left the real game heap's state record
// changed (no allocation is expected once the slots exist), and collision searches
// (the simulation's own count of proxy refreshes: none once every owner holds a slot and stays
// within its proxy's margin; with more owners than the sixteen slots, the slots change hands
// within the frame and every owner searches again).
//
// The collision proxies are the simulation's own: they gather the floor's faces from the static
// world mesh, one part whose quads sit under a box tree, into entries of the proxy pools the
// simulation's start-up step makes. The slots' class table, image data, is filled in here.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "bench/guest_heap.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/shadow_strip_pool.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world_mesh.h"
#include "game/toolkit/toolkit.h"
#include "tests/math/box_tree_builder.h"

namespace {
constexpr u32 MESH_AT = 0x09800000u, BOXES = 0x09A00000u;
constexpr u32 HEAP = 0x0C000000u;  // the game heap's pool, clear of the data above
constexpr u32 GRID = 16;  // floor quads per side, 4 units each, centred on the origin

void one_thread(CpuContext& ctx) { ctx.v0() = 0x4D41u; }
void ok(CpuContext& ctx) { ctx.v0() = 0; }

// A floor grid wound to face down the y axis as the shadow build wants it: the static world
// mesh's one part, its quads in the order of the box tree built over them. Every quad has plain
// surface flags, no material and no contact edges or corners, so the proxies gather faces only.
void build_world() {
    const u32 parts = MESH_AT, quads = MESH_AT + 0x100, verts = MESH_AT + 0x1000;
    const u32 surfaces = MESH_AT + 0x3000, materials = MESH_AT + 0x3400, features = MESH_AT + 0x3800;
    u32 tree_at = MESH_AT + 0x4000;  // the tree's node data
    const u32 mesh = entry::sim_world_mesh;
    guest_fill(mesh, 0, simwmesh::size);
    set(mesh, simwmesh::parts, parts);
    set(mesh, simwmesh::part_count, 1u);
    set(mesh, simwmesh::quad_count, GRID * GRID);
    set(mesh, simwmesh::quads, quads);
    set(mesh, simwmesh::vertex_count, (GRID + 1) * (GRID + 1));
    set(mesh, simwmesh::vertices, verts);
    set(mesh, simwmesh::surface_count, GRID * GRID);
    set(mesh, simwmesh::surfaces, surfaces);
    set(mesh, simwmesh::material_count, GRID * GRID);
    set(mesh, simwmesh::materials, materials);
    set(mesh, simwmesh::quad_features, features);
    guest_fill(parts, 0, simwpart::size);
    for (u32 z = 0; z <= GRID; ++z)
        for (u32 x = 0; x <= GRID; ++x) {
            const u32 v = verts + 16 * (z * (GRID + 1) + x);
            wrf(v, 4.0f * (static_cast<float>(x) - GRID / 2.0f));
            wrf(v + 4, 0.0f);
            wrf(v + 8, 4.0f * (static_cast<float>(z) - GRID / 2.0f));
        }
    // The tree is built over each quad's bounds (two opposite corners).
    std::vector<geo_test::Tri> bounds;
    for (u32 z = 0; z < GRID; ++z)
        for (u32 x = 0; x < GRID; ++x) {
            const Vec3 lo{4.0f * (static_cast<float>(x) - GRID / 2.0f), 0.0f, 4.0f * (static_cast<float>(z) - GRID / 2.0f)};
            const Vec3 hi{lo.x + 4.0f, 0.0f, lo.z + 4.0f};
            bounds.push_back({{lo, hi, lo}});
        }
    const geo_test::TreeBuild tb = geo_test::build_box_tree(parts + simwpart::quad_tree, bounds, [&tree_at](u32 n) {
        const u32 at = tree_at;
        tree_at += (n + 15u) & ~15u;
        return at;
    });
    for (u32 j = 0; j < GRID * GRID; ++j) {
        const u32 q = tb.leaf_tri[j], z = q / GRID, x = q % GRID, a = z * (GRID + 1) + x;
        const u16 corners[4] = {static_cast<u16>(a), static_cast<u16>(a + 1), static_cast<u16>(a + GRID + 2),
                                static_cast<u16>(a + GRID + 1)};
        for (u32 k = 0; k < 4; ++k) wr16(quads + 8 * j + 2 * k, corners[k]);
        wr16(surfaces + 2 * j, 0);
        wr16(materials + 2 * j, 0xFFFF);
        wr8(features + j, 0);
    }
    // The part tree is one element: the part under the whole floor's box.
    set(mesh, simwmesh::part_tree_nodes, 0u);
    for (u32 w = 0; w < 6; ++w) wr32(mesh + simwmesh::part_tree_box + 4 * w, rd32(parts + simwpart::box + 4 * w));
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    // The id map's flush runs for real under its lock, whose thread and semaphore calls the host
    // answers (one thread, never contended).
    bench::install_kernel_stubs({{"sceKernelGetThreadId", one_thread}, {"sceKernelWaitSema", ok}, {"sceKernelSignalSema", ok}});
    bench::use_real_heap(HEAP);
    bench::fresh_context(ctx);
    // The simulation's start-up step makes the proxies' face, edge and vertex pools.
    gcall<entry::sim_static_init_proxy_pools_ctor>(ctx);
    // The box half-extent factor of the face and segment tests against a proxy's box.
    entry::sim_tri_box_face_scale.set(0.5f);
    entry::sim_segment_box_half.set(0.5f);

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
    u64 strips = 0;
    const auto one_frame = [&] {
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
    };
    // The first frame fills the slots and gives the proxy pools their first blocks, outside the
    // figures: what counts is what the frames after it cost.
    one_frame();
    strips = 0;
    const u32 searches_before = entry::sim_proxy_refresh_count.get();
    const bench::HeapProbe heap;
    for (auto _ : st) one_frame();
    const double frames = static_cast<double>(st.iterations());
    st.counters["guest_heap_changed"] = heap.changed();
    st.counters["searches/frame"] = static_cast<double>(entry::sim_proxy_refresh_count.get() - searches_before) / frames;
    st.counters["pool vertices/frame"] = static_cast<double>(strips) / frames;
    st.SetItemsProcessed(st.iterations() * n);
    gcall<entry::drop_shadow_shutdown>(ctx);
}
BENCHMARK(BM_DropShadowFrame)->Arg(16)->Arg(30);
}  // namespace
