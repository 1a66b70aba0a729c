// The kind-159 emitter list: one message of 200 ids applied to a table of 200 live emitters, half
// of them listed. Each emitter's id is searched in the list; the replicated base's "takes part in
// updates" answer is a small host double.
//   ondrel_bench --benchmark_filter=EffectEmitterApplyActiveList
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/netlayer/messages/net_message.h"
#include "game/platform/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/emitters.h"
#include "game/session/online/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x0A000000u;
constexpr u32 EMITTERS = DATA;  // remit::size apart, rounded
constexpr u32 STRIDE = 0xC0;
constexpr u32 TABLES = DATA + 0x10000;  // the emitters' table (address point +0x20) and the base's
constexpr u32 BASE_VT = DATA + 0x10100;
constexpr u32 MSG = DATA + 0x11000, PAYLOAD = DATA + 0x11100;
constexpr u32 FN = DATA + 0x12000;
constexpr u32 COUNT = 200, IDS = 200, FIRST_ID = 20000;

void takes_updates(CpuContext& c, u32) { c.v0() = 1; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, takes_updates}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    guest_fill(TABLES, 0, 0x100);
    wr32(TABLES + 0x20 - 12, remit::base);
    guest_fill(BASE_VT, 0, 0x100);
    wr32(BASE_VT + 0x38, FN);
    gcall<entry::effect_emitter_file_init_ctor>(ctx);  // the emitter file's start-up: its table
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 em = EMITTERS + STRIDE * i;
        guest_fill(em, 0, STRIDE);
        wr32(em, TABLES + 0x20);
        const u32 base = em + remit::base;
        set(base, oroot::vtable, BASE_VT);
        set(base, oroot::id, FIRST_ID + i);
        set(base, oroot::flags, oroot::STATE_ON | oroot::STATE_INIT | remit::TYPE_ID);
        id_table_push(ctx, entry::effect_emitter_table, em, FIRST_ID + i);
    }
    // Every other emitter is listed; the other half of the ids names no emitter.
    guest_fill(MSG, 0, netmsg::record_size);
    set(MSG, netmsg::kind, u16{159});
    set(MSG, netmsg::payload, PAYLOAD);
    set(MSG, netmsg::size, 4 + 4 * IDS);
    wr32(PAYLOAD, IDS);
    for (u32 i = 0; i < IDS; ++i) wr32(PAYLOAD + 4 + 4 * i, i % 2 == 0 ? FIRST_ID + i : FIRST_ID + COUNT + i);
}

void BM_EffectEmitterApplyActiveList(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    for (auto _ : state) gcall<entry::message159_handle>(ctx, MSG);
    if ((get(EMITTERS + remit::base, oroot::flags) & oroot::STATE_ON) == 0) state.SkipWithError("a listed emitter went off");
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_EffectEmitterApplyActiveList);
}  // namespace
