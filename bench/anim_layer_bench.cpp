// One model's animation per frame: a root layer holding two playing tracks joined by a fade link
// half way through its fade-in, evaluated for the root entry and then for bones 0-31, over
// 32-bone wide clips of two keys per bone. Nothing may allocate once the layer's pose exists:
// "guest_heap_changed" is 1 when the loop left the game heap's state record changed.
//   ondrel_bench --benchmark_filter=AnimLayerEvaluate
#include <benchmark/benchmark.h>
#include <cmath>
#include "bench/alloc_count.h"
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "bench/guest_heap.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/controllers/layer_pose.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/resources/anim/anim_chunks.h"

namespace {
constexpr u32 BONES = 32;
constexpr u32 BASE = 0x09800000u;
constexpr u32 LAYER = BASE, TRACK_A = BASE + 0x100, TRACK_B = BASE + 0x200, LINK = BASE + 0x300;
constexpr u32 DEF = BASE + 0x400, BIND = BASE + 0x800, ITEM_TABLE = BASE + 0xC00, CLIP_A = BASE + 0x1000;
constexpr u32 CLIP_B = BASE + 0x4000;
constexpr u32 HEAP = 0x0C000000u;  // the game heap's pool, clear of the data above

void answer_zero(CpuContext& ctx, u32) { ctx.v0() = 0; }

// A wide clip at `at`: per bone two keys turning about z by `turn` and moving along x.
void clip(u32 at, float turn, float move) {
    for (u32 off = 0; off < aclip::size; off += 4) wr32(at + off, 0);
    const u32 table = at + 0x100, keys = table + ctrack::size * BONES, pos = keys + 40 * BONES, box = pos + 24 * BONES;
    set(at, aclip::track_count, (i32)BONES);
    set(at, aclip::tracks, table);
    set(at, aclip::box, box);
    for (u32 i = 0; i < 6; ++i) wrf(box + 4 * i, (float)i);
    for (u32 b = 0; b < BONES; ++b) {
        const u32 e = table + ctrack::size * b, k = keys + 40 * b, p = pos + 24 * b;
        set(e, ctrack::key_count, 2);
        set(e, ctrack::single_position, 0);
        set(e, ctrack::keys, k);
        set(e, ctrack::positions, p);
        const float a0 = 0.01f * (float)b, a1 = a0 + turn;
        quat_put(k, Quat{0, 0, std::sin(a0 / 2), std::cos(a0 / 2)});
        wrf(k + 16, 0.0f);
        quat_put(k + 20, Quat{0, 0, std::sin(a1 / 2), std::cos(a1 / 2)});
        wrf(k + 36, 1.0f);
        vec3_put(p, Vec3{0, 1, 0});
        vec3_put(p + 12, Vec3{move, 1, 0});
    }
}

void track(CpuContext& ctx, u32 t, u32 key, u32 priority, u32 clip_at, float phase) {
    gcall<entry::anim_track_construct>(ctx, t, key, aitem::FLAG_ACTIVE | 0x10000u, priority, 0u);
    set(t, atrack::clip, clip_at);
    set(t, atrack::duration, 1.0f);
    set(t, atrack::phase_rate, 1.0f);
    set(t, atrack::state, 1);
    set(t, atrack::phase_now, phase);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::use_real_heap(HEAP);
    bench::fresh_context(ctx);
    entry::math_one.set(1.0f);
    ctx.a0() = 1;
    ctx.a1() = 0xFFFF;
    math_constants_init(ctx, entry::math_constants_init);
    bench::fresh_context(ctx);
    for (const GuestVar<float>& one : {entry::anim_layer_root_one, entry::anim_layer_bones_one, entry::anim_root_eval_one,
                                       entry::anim_bones_eval_one, entry::pose_bounds_full_weight, entry::root_blend_one,
                                       entry::bone_blend_one, entry::anim_layer_unit, entry::model_track_phase_one,
                                       entry::model_track_phase_end_default, entry::clip_time_unit, entry::pose_reset_one})
        one.set(1.0f);
    for (const GuestVar<float>& h : {entry::anim_layer_channel_threshold, entry::anim_root_eval_threshold, entry::anim_bones_eval_threshold,
                                     entry::root_slerp_threshold, entry::bone_slerp_threshold, entry::clip_slerp_threshold})
        h.set(0.9995f);
    // The tracks' additive query (slot 9) is a shared routine not built yet: it answers 0 here.
    bench::install_game_table({{ITEM_TABLE + 0x100, answer_zero}});
    dispatch_route_built_calls(true);
    const u32 t[14] = {0, 0, 0, 0, 0, guest_entry_address(entry::anim_track_evaluate_bones), guest_entry_address(entry::anim_track_evaluate_root),
                       0, 0, ITEM_TABLE + 0x100, 0, 0, 0, 0};
    for (u32 i = 0; i < 14; ++i) wr32(entry::anim_track_vtable + 4 * i, t[i]);
    wr32(entry::anim_layer_vtable + 0x24, guest_entry_address(entry::anim_layer_is_additive));

    for (u32 off = 0; off < skeldef::size; off += 4) wr32(DEF + off, 0);
    set(DEF, skeldef::bone_count, (i32)BONES);
    set(DEF, skeldef::bones, BIND);
    for (u32 b = 0; b < BONES; ++b) bone_put(BIND + 28 * b, BoneXf{Vec3{0, 1, 0}, Quat{0, 0, 0, 1}});
    clip(CLIP_A, 0.8f, 2.0f);
    clip(CLIP_B, -0.6f, -1.0f);

    gcall<entry::anim_layer_construct>(ctx, LAYER, ROOT_LAYER_KEY, ROOT_LAYER_FLAGS, ROOT_LAYER_PRIORITY);
    track(ctx, TRACK_A, 1, 1, CLIP_A, 0.3f);
    track(ctx, TRACK_B, 2, 2, CLIP_B, 0.6f);
    gcall<entry::fade_link_alt_construct>(ctx, LINK, 0u, 0.5f, 0.0f);
    set(LINK, alink::weight, 0.5f);
    set(LINK, alink::before, TRACK_A);
    set(LINK, alink::after, TRACK_B);
    set(TRACK_A, aitem::next_link, LINK);
    set(TRACK_B, aitem::prev_link, LINK);
    set(LAYER, alayer::head, TRACK_A);
    set(LAYER, alayer::tail, TRACK_B);
    set(LAYER, alayer::count_word, 2u);
    return true;
}

void BM_AnimLayerEvaluate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    // The first evaluation makes the pose's bone array (on the game heap); every later one
    // reuses it, so the timed loop runs with built calls made directly, as in a real run.
    gcall<entry::anim_layer_evaluate_root>(ctx, LAYER, DEF, 0u, 1.0f);
    dispatch_route_built_calls(false);
    const bench::HeapProbe heap;
    const u64 before = bench::host_allocations();
    for (auto _ : st) {
        gcall<entry::anim_layer_evaluate_root>(ctx, LAYER, DEF, 0u, 1.0f);
        gcall<entry::anim_layer_evaluate_bones>(ctx, LAYER, DEF, 0u, BONES - 1, 0u, 1.0f);
        bench::consume(rd32(get(LAYER + lpose::IN_LAYER, lpose::bones)));
    }
    dispatch_route_built_calls(true);
    st.counters["host_allocs"] = benchmark::Counter((double)(bench::host_allocations() - before));
    st.counters["guest_heap_changed"] = heap.changed();
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_AnimLayerEvaluate);
}  // namespace
