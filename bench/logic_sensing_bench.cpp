// The logic system's per-frame cost and the sequence players' per-entity query: one sensing frame
// step over 64 running receivers (empty node stacks), both timer queues and a board of 200
// stimuli; and the active step of an 8-step sequence, asked in its last step, with each step's
// clip found in the clip registry. The heap is the game heap.
#include <benchmark/benchmark.h>
#include <utility>
#include "bench/bench_guest.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/match_events/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/anim_sequence.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/core/stimulus_board.h"
#include "game/math/dlist.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 RECEIVERS = 0x08E80000u;  // 64 receivers, 64 bytes apart
constexpr u32 RECEIVER_VT = 0x08E81000u;
constexpr u32 POSITION = 0x08E81100u;
constexpr u32 RECEIVER_COUNT = 64, STIMULUS_COUNT = 200, STEP_COUNT = 8;

void clock_zero(CpuContext& ctx) { ctx.v0() = 0; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    bench::install_kernel_stubs({{"sceKernelGetSystemTimeLow", clock_zero}});
    bench::fresh_context(ctx);
    return true;
}

void BM_SenseSystemFrame(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    entry::ticks_per_second.set(1.0e6f);
    entry::sched_budget.set(0.01f);
    gcall<entry::sense_statics>(ctx, 1u, 0xFFFFu);
    // The receivers: the base class's update as their frame step.
    for (u32 i = 0; i < 16; ++i) wr32(RECEIVER_VT + 4 * i, 0);
    wr32(RECEIVER_VT + 20, guest_entry_address(entry::msg_receiver_update));
    for (u32 i = 0; i < RECEIVER_COUNT; ++i) {
        const u32 r = RECEIVERS + 64 * i;
        gcall<entry::msg_receiver_ctor>(ctx, r, i);
        set(r, msg_receiver::vtable, RECEIVER_VT);
        set(r, msg_receiver::flags, msg_receiver::FLAG_RUNNING);
    }
    // The board's class table as the image holds it, and 200 stimuli that outlive the run.
    const u32 slots[5] = {guest_entry_address(entry::stimulus_board_dtor), guest_entry_address(entry::stimulus_board_delete),
                          guest_entry_address(entry::stimulus_board_init), guest_entry_address(entry::stimulus_board_update),
                          guest_entry_address(entry::stimulus_board_shutdown)};
    for (u32 i = 0; i < 5; ++i) wr32(entry::stimulus_board_vtable + 4 * i, slots[i]);
    entry::stimulus_pool_chunk.set(64);
    entry::stimulus_lifetime.set(1.0e30f);
    const u32 board = gcall<entry::stimulus_board_new>(ctx, 0u);
    gcall<entry::stimulus_board_init>(ctx, board);
    entry::g_stimulus_board.set(board);
    for (u32 i = 0; i < STIMULUS_COUNT; ++i) gcall<entry::stimulus_board_post>(ctx, board, i, 1u, POSITION, 0u, 0u, 1.0f);
    entry::level_variant_b.set(0);
    entry::game_delta.set(0.016f);
    for (auto _ : state) {
        gcall<entry::sense_system_frame>(ctx);
        benchmark::ClobberMemory();
    }
    state.counters["stimuli"] = (double)get(board + stimulus_board::stimuli, dlist::count);
}
BENCHMARK(BM_SenseSystemFrame);

void BM_AnimSequenceStepAt(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 reg = gcall<entry::cxx_operator_new>(ctx, mreg::size);
    guest_fill(reg, 0, mreg::size);
    entry::current_model_registry.set(reg);
    // Some 64 clips in the registry, the sequence's among them.
    for (u32 k = 1; k <= 64; ++k) set(ktree_insert_value(ctx, reg + mreg::clips, k * 7919u, clip::size), clip::duration, 0.5f);
    const u32 seq = gcall<entry::cxx_operator_new>(ctx, anim_sequence::size);
    gcall<entry::anim_sequence_linked_ctor>(ctx, seq);
    u32 link = anim_sequence::first_step.at(seq);
    for (u32 i = 0; i < STEP_COUNT; ++i) {
        const u32 st = gcall<entry::cxx_operator_new>(ctx, anim_step::linked_size);
        gcall<entry::anim_step_linked_ctor>(ctx, st);
        set(st, anim_step::flags, 0u);
        set(st, anim_step::clip_key, (8 * i + 3) * 7919u);
        wr32(link, st);
        link = anim_step::next.at(st);
    }
    u32 found = 0;
    for (auto _ : state) {
        found = gcall<entry::anim_sequence_step_at>(ctx, seq, 3.75f);
        benchmark::DoNotOptimize(std::as_const(found));
    }
    if (found == 0) state.SkipWithError("no step at 3.75 s");
}
BENCHMARK(BM_AnimSequenceStepAt);
}  // namespace
