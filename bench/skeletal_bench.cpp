// Skeletal transforms of one animated model per frame: the world bone palette of a 32-bone
// skeleton, and the node pass (4 attached nodes queried in world space; the pass runs once per
// pose stamp however many nodes ask). The nodes' own resolve step is a small stand-in that keeps
// its bone's transform.
//   ondrel_bench --benchmark_filter=Skeletal
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"

namespace {
constexpr u32 DATA = 0x09000000u;
constexpr u32 INST = DATA, DEF = DATA + 0x200, LAYER = DATA + 0x300, PARENTS = DATA + 0x400;
constexpr u32 RECORDS = DATA + 0x800, NODES = DATA + 0x1000, NODE_TABLE = DATA + 0x1400;
constexpr u32 PLACE_T = DATA + 0x1800, PLACE_M = DATA + 0x1810, OUT = DATA + 0x1840;
constexpr u32 RESOLVE = 0x08A30000u;
constexpr u32 BONES = 32, NODE_COUNT = 4;

void resolve(CpuContext& c, u32) {
    const u32 node = c.a0();
    const u32 b = (u32)get(node, anode::point);
    bone_put(node + anode::position, bone_at(c.a1() + BONE_RECORD_SIZE * b));
    set(node, anode::stamp, get(get(node, anode::owner), minst::pose_evaluated));
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{RESOLVE, resolve}});
    bench::fresh_context(ctx);
    for (u32 off = 0; off < 0x2000; off += 4) wr32(DATA + off, 0);
    // A chain of 32 bones, each a small turn and offset from its parent (bone b - 1, or b / 2).
    for (u32 b = 0; b < BONES; ++b) {
        wr32(PARENTS + 4 * b, b == 0 ? 0 : (b % 3 == 0 ? b / 2 : b - 1));
        bone_put(RECORDS + BONE_RECORD_SIZE * b, BoneXf{{0.1f * (float)b, 0.5f, 0.0f}, {0.05f, 0.1f, 0.0f, 0.99f}});
    }
    set(DEF, mdef::bone_count, (i32)BONES);
    set(DEF, mdef::parents, PARENTS);
    set(LAYER, aitem::flags, aitem::FLAG_ACTIVE);
    set(LAYER, alayer::pose_word, alayer::POSE_VALID | BONES);
    set(LAYER, alayer::pose, RECORDS);
    set(INST, minst::def, DEF);
    set(INST, minst::root_layer, LAYER);
    quat_put(INST + minst::rotation, Quat{0.0f, 0.38f, 0.0f, 0.92f});
    vec3_put(INST + minst::position, Vec3{5.0f, 0.0f, -3.0f});
    wr32(NODE_TABLE + 60, RESOLVE);
    for (u32 i = 0; i < NODE_COUNT; ++i) {
        const u32 n = NODES + 0x80 * i;
        set(n, anode::vtable, NODE_TABLE);
        set(n, anode::owner, INST);
        set(n, anode::point, (i32)(8 * i + 7));
        set(n, anode::stamp, anode::STALE);
        set(n, anode::next, i + 1 < NODE_COUNT ? n + 0x80 : 0u);
    }
    set(INST, minst::nodes, NODES);
    vec3_put(PLACE_T, Vec3{5.0f, 0.0f, -3.0f});
    mat3_put(PLACE_M, mat3_of_quat(quat_at(INST + minst::rotation)));
    return true;
}

void BM_SkeletalWorldTransforms32(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st) {
        gcall<entry::skeleton_world_transforms>(ctx, INST, LAYER + alayer::pose_word.offset, PLACE_T, PLACE_M);
        benchmark::DoNotOptimize(rdf(entry::bone_palette_positions + 12 * (BONES - 1)));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_SkeletalWorldTransforms32);

// One frame: a new pose stamp, then every node asks for its world transform.
void BM_SkeletalResolveNodes32x4(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    i32 stamp = 0;
    for (auto _ : st) {
        set(INST, minst::pose_evaluated, ++stamp);
        for (u32 i = 0; i < NODE_COUNT; ++i)
            gcall<entry::animnode_get_world_transform>(ctx, NODES + 0x80 * i, OUT, OUT + 12);
        benchmark::DoNotOptimize(rdf(OUT));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_SkeletalResolveNodes32x4);
}  // namespace
