// Model objects, 500 of them: one state snapshot applied to each (level, model key, flags and
// rate words; no transform, not attached), and one frame step each (the model follows the
// object's transform and takes its update).
//
// The objects are laid out by hand (a class table whose position and rotation methods answer
// fixed records, the replicated base behind each object); the heap is the game heap.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 VT = S + 0x100, ROOT_VT = S + 0x300, FN = S + 0x400, POS = S + 0x500, ROT = S + 0x520, STATE = S + 0x600;
constexpr u32 OBJS = S + 0x1000, STRIDE = 320, COUNT = 500;

void answer_pos(CpuContext& c, u32) { c.v0() = POS; }
void answer_rot(CpuContext& c, u32) { c.v0() = ROT; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, answer_pos},
                               {FN + 4, answer_rot},
                               {FN + 8, bench::nothing}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    guest_fill(S, 0, OBJS + COUNT * STRIDE - S);
    wr32(VT - 12, mobj::size);
    wr32(VT + mobj::vslot::position.bytes, FN);
    wr32(VT + mobj::vslot::rotation.bytes, FN + 4);
    wr32(VT + mobj::vslot::level_changed.bytes, FN + 8);
    wr32(VT + mobj::vslot::level_dropped.bytes, FN + 8);
    for (u32 i = 0; i < 9; ++i) wrf(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    wr32(STATE + 56, OBJECT_ID_NONE);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 o = OBJS + STRIDE * i;
        set(o, mobj::vtable, VT);
        set(o, mobj::attach_id, OBJECT_ID_NONE);
        set(o, mobj::flags, mobj::FOLLOWS_TRANSFORM);
        set(o + mobj::size, oroot::vtable, ROOT_VT);
        set(o + mobj::size, oroot::id, 1000 + i);
    }
    return true;
}

void BM_ModelObjectApplyState(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    float t = 0.0f;
    for (auto _ : st) {
        t += 1.0f;
        wrf(STATE + 28, t);
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::model_object_apply_state>(ctx, OBJS + STRIDE * i, STATE, 0u, t);
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}

void BM_ModelObjectFrameUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    float x = 0.0f;
    for (auto _ : st) {
        x += 1.0f;
        wrf(POS, x);
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::model_object_frame_update>(ctx, OBJS + STRIDE * i);
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_ModelObjectApplyState);
BENCHMARK(BM_ModelObjectFrameUpdate);
}  // namespace
