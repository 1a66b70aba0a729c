// CPU cost of the two model render passes for a 32-bone model in one view, through the real mesh
// tables, material binding and mesh draws into a display list that is not sent. The animation
// and effects services they call are stand-ins. Run it where the guest kernel has not been
// booted, e.g.  ondrel_bench --benchmark_filter=ModelPass
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/render/entries.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/mesh_tables.h"
#include "game/render/render_context.h"
#include "game/sdk/gelib.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/kernel/kernel.h"

namespace {
constexpr u32 LIST = 0x09000000u, LIST_BYTES = 0x40000u;
constexpr u32 DEF = 0x09100000u, INST = 0x09101000u, REST = 0x09102000u, INV = 0x09103000u, LOD = 0x09104000u;
constexpr u32 HEAP = 0x09200000u, VERTS = 0x09400000u;
constexpr u32 BONES = 32, KEY = 0x1234u;

u32 g_heap = HEAP;
void ok(CpuContext& ctx) { ctx.v0() = 0; }
void alloc(CpuContext& ctx, u32) {
    ctx.v0() = g_heap;
    g_heap += (ctx.a0() + 15) & ~15u;
}
void root_bone(CpuContext& ctx, u32) {
    for (u32 i = 0; i < 3; ++i) wrf(ctx.a0() + 4 * i, rdf(entry::skin_bone_matrices + 48 + 4 * i));
    ctx.v0() = ctx.a0();
}
void lod(CpuContext& ctx, u32) { ctx.v0() = LOD; }
void identity_at(u32 at) {
    for (u32 i = 0; i < 16; ++i) wrf(at + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_kernel_stubs({{"sceKernelDcacheInvalidateRange", ok}});
    // The game heap is a bump arena of its own at HEAP (the shared one would sit on the list);
    // built callees go through the table so the stand-ins hold.
    bench::install_game_table({{entry::skin_bone_world_position, root_bone},
                               {entry::modeldef_select_lod, lod},
                               {entry::drop_shadow_submit, bench::nothing},
                               {entry::gfx_apply_material_state, bench::nothing},
                               {entry::gfx_apply_object_lighting, bench::nothing},
                               {entry::mem_alloc, alloc},
                               {entry::mem_free, bench::nothing}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);

    // One group with a skinned and a rigid mesh under the model's key: 32 batches each.
    const u32 sk_group = gcall<entry::skinned_mesh_group_create>(ctx, 1u, 0xFFFFu);
    const u32 rg_group = gcall<entry::rigid_mesh_group_create>(ctx, 1u, 0xFFFFu);
    entry::skinned_mesh_table.set(sk_group);
    entry::rigid_mesh_table.set(rg_group);
    const u32 sk = gcall<entry::skinned_mesh_register>(ctx, sk_group, KEY);
    const u32 rg = gcall<entry::rigid_mesh_register>(ctx, rg_group, KEY);
    const u32 sk_batches = g_heap, rg_batches = g_heap + 16 * BONES;
    g_heap += 32 * BONES;
    for (u32 b = 0; b < BONES; ++b) {
        const u32 s = sk_batches + 16 * b, r = rg_batches + 16 * b;
        wr32(s, 0xFFFFFFFFu);
        wr32(s + 4, 32);
        wr32(s + 8, 30 * b);
        wr32(s + 12, (b + 1) % BONES | ((b + 2) % BONES) << 8 | ((b + 3) % BONES) << 16 | ((b + 4) % BONES) << 24);
        wr32(r, 0xFFFFFFFFu);
        wr32(r + 4, 20);
        wr32(r + 8, 0);
        wr32(r + 12, 22 * b);
    }
    set(sk, skmesh::batch_count, BONES);
    set(sk, skmesh::batches, sk_batches);
    set(sk, skmesh::stride, 20u);
    set(sk, skmesh::vertices, VERTS);
    set(rg, rgmesh::batches, rg_batches);
    set(rg, rgmesh::vertices, VERTS);
    set(rg, rgmesh::indices, VERTS + 0x10000u);
    set(rg, rgmesh::batch_count, BONES);
    set(rg, rgmesh::vertex_count, 1000u);
    set(rg, rgmesh::index_count, 1000u);

    entry::skin_current_skeleton.set(DEF);
    wr32(DEF + 4, BONES);
    wr32(DEF + 36, REST);
    wr32(DEF + 40, INV);
    wr32(LOD + 60, KEY);
    identity_at(REST);
    identity_at(entry::skin_model_matrix);
    for (u32 b = 0; b < BONES; ++b) {
        identity_at(entry::skin_bone_matrices + 64 * b);
        wrf(entry::skin_bone_matrices + 64 * b + 48, (float)b);
        identity_at(INV + 64 * b);
    }
    wrf(INST + 152, 1.0f);
    entry::skinned_position_scale.set(1.0f);
    entry::view_count.set(1);
    entry::view_index.set(0);
    const u32 r = render_ctx_record(0);
    entry::view_current.set(r);
    for (u32 i = 0; i < 3; ++i) wrf(r + rctx::rot(i, i), 1.0f);
    return true;
}

void run(benchmark::State& st, bool skinned) {
    const bench::GuestScope guest_scope;
    if (kernel_current_thread()) return st.SkipWithError("the guest kernel is booted: run this alone");
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st) {
        gcall<entry::gelib_start>(ctx, 2u, LIST, LIST_BYTES);
        if (skinned)
            gcall<entry::model_draw_skinned>(ctx, INST, 0xFFFFFFFFu, 1u, 0u, 1.0f);
        else
            gcall<entry::model_draw_rigid>(ctx, INST, 1u, 0u, 0xFFFFFFFFu);
    }
    st.counters["bones"] = benchmark::Counter((double)BONES * (double)st.iterations(), benchmark::Counter::kIsRate);
}
void BM_ModelPassSkinned(benchmark::State& st) { run(st, true); }
void BM_ModelPassRigid(benchmark::State& st) { run(st, false); }
BENCHMARK(BM_ModelPassSkinned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModelPassRigid)->Unit(benchmark::kMicrosecond);
}  // namespace
