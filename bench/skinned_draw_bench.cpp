// The skinned draw's per-view work: the bone matrices of a 32-bone skeleton from its pose (once
// per skinned model per view), and a flush of a full render list of 300 queued component draws
// (sorted by key, drawn in order; the entries live in the list's fixed pool, nothing is allocated).
// The component draw itself is a stand-in that does nothing.
//   ondrel_bench --benchmark_filter=SkinnedDraw
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"

namespace {
constexpr u32 DATA = 0x09000000u;
constexpr u32 DEF = DATA, LAYER = DATA + 0x100, PARENTS = DATA + 0x400, RECORDS = DATA + 0x800;
constexpr u32 OBJ = DATA + 0x1000, OBJ_TABLE = DATA + 0x1100;
constexpr u32 CUSTOM_DRAW = 0x08A30000u;
constexpr u32 BONES = 32, ENTRIES = 300;

void nothing(CpuContext&, u32) {}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{CUSTOM_DRAW, nothing}});
    bench::fresh_context(ctx);
    for (u32 off = 0; off < 0x2000; off += 4) wr32(DATA + off, 0);
    // A chain of 32 bones, each a small turn and offset from its parent (bone b - 1, or b / 2).
    for (u32 b = 0; b < BONES; ++b) {
        wr32(PARENTS + 4 * b, b == 0 ? 0xFFFFFFFFu : (b % 3 == 0 ? b / 2 : b - 1));
        bone_put(RECORDS + BONE_RECORD_SIZE * b, BoneXf{{0.1f * (float)b, 0.5f, 0.0f}, {0.05f, 0.1f, 0.0f, 0.99f}});
    }
    set(DEF, mdef::bone_count, (i32)BONES);
    set(DEF, mdef::parents, PARENTS);
    set(LAYER, alayer::pose_word, alayer::POSE_VALID);
    set(LAYER, alayer::pose, RECORDS);
    entry::skin_current_skeleton.set(DEF);
    entry::placed_pose_word.set(alayer::pose_word.at(LAYER));
    entry::skin_matrix_one.set(1.0f);
    wr32(OBJ_TABLE + 0x18, CUSTOM_DRAW);
    wr32(OBJ, OBJ_TABLE);
    return true;
}

void BM_SkinnedDrawBoneMatrices32(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st) {
        // The model matrix is rebuilt by every draw; start each run from the identity.
        for (u32 i = 0; i < 16; ++i) wrf(entry::skin_model_matrix + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
        benchmark::DoNotOptimize(gcall<entry::skin_compute_bone_matrices>(ctx));
    }
    st.SetItemsProcessed(st.iterations() * BONES);
}
BENCHMARK(BM_SkinnedDrawBoneMatrices32);

// Queue 300 entries with scattered keys (outside the timing), then time the flush.
void BM_SkinnedDrawRenderListFlush300(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st) {
        st.PauseTiming();
        gcall<entry::render_list_begin>(ctx);
        for (u32 i = 0; i < ENTRIES; ++i) {
            const u32 e = gcall<entry::render_list_alloc>(ctx, 16u);
            wr32(e, 3), wr32(e + 8, OBJ), wr32(e + 12, i);
            gcall<entry::render_list_set_key>(ctx, e, (i * 7919u) % 613u, i % 5 == 0 ? 1u : 0u);
        }
        st.ResumeTiming();
        gcall<entry::render_list_flush>(ctx);
    }
    st.SetItemsProcessed(st.iterations() * ENTRIES);
}
BENCHMARK(BM_SkinnedDrawRenderListFlush300);
}  // namespace
