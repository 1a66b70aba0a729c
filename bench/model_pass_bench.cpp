// CPU cost of the two model render passes for a 32-bone model in one view, through the real mesh
// tables, material binding, material state, object lighting and mesh draws into a display list
// that is not sent, with the real bone position, level-of-detail choice (the model has no other
// variant), drop shadow submission (no shadow slots made: nothing to build) and game heap. Run
// it where the guest kernel has not been booted, e.g.  ondrel_bench --benchmark_filter=ModelPass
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
#include "tests/render/mode_case_tables.h"

namespace {
constexpr u32 LIST = 0x09000000u, LIST_BYTES = 0x40000u;
constexpr u32 DEF = 0x09100000u, INST = 0x09101000u, REST = 0x09102000u, INV = 0x09103000u;
constexpr u32 HEAP = 0x09200000u, BATCHES = 0x09180000u, VERTS = 0x09400000u;
constexpr u32 BONES = 32, KEY = 0x1234u;

void ok(CpuContext& ctx) { ctx.v0() = 0; }
void identity_at(u32 at) {
    for (u32 i = 0; i < 16; ++i) wrf(at + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_kernel_stubs({{"sceKernelDcacheInvalidateRange", ok}});
    // The game heap's pool sits at HEAP (at the shared arena it would sit on the list).
    bench::use_real_heap(HEAP);
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    render_test::mode_case_tables_put();
    entry::light_level_max.set(1.0f);
    entry::light_level_scale.set(255.0f);
    entry::light_alpha_bias.set(0.5f);

    // One group with a skinned and a rigid mesh under the model's key: 32 batches each.
    const u32 sk_group = gcall<entry::skinned_mesh_group_create>(ctx, 1u, 0xFFFFu);
    const u32 rg_group = gcall<entry::rigid_mesh_group_create>(ctx, 1u, 0xFFFFu);
    entry::skinned_mesh_table.set(sk_group);
    entry::rigid_mesh_table.set(rg_group);
    const u32 sk = gcall<entry::skinned_mesh_register>(ctx, sk_group, KEY);
    const u32 rg = gcall<entry::rigid_mesh_register>(ctx, rg_group, KEY);
    const u32 sk_batches = BATCHES, rg_batches = BATCHES + 16 * BONES;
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
    set(DEF, mdef::mesh_key, KEY);  // the definition is its own level of detail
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
    // The draws the last pass wrote (one per batch when every batch reached the list).
    u32 draws = 0;
    for (u32 at = LIST; at < entry::gelib_list_ptr.get(); at += 4) draws += rd32(at) >> 24 == 0x04 ? 1 : 0;
    st.counters["draws"] = draws;
}
void BM_ModelPassSkinned(benchmark::State& st) { run(st, true); }
void BM_ModelPassRigid(benchmark::State& st) { run(st, false); }
BENCHMARK(BM_ModelPassSkinned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModelPassRigid)->Unit(benchmark::kMicrosecond);
}  // namespace
