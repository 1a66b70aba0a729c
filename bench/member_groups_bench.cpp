// The member groups: one frame of updates over 48 groups of five live members (strength, weights,
// the pressure collection and the leader followed), made through the real creation path on the real
// game heap. "guest_heap_changed" is 1 when the loop left the heap's state record changed (none
// expected).
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "bench/guest_heap.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/pool/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/records/entries.h"
#include "game/sides/entries.h"
#include "game/sides/member_formation.h"
#include "game/sides/member_group.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_b_image_data.h"

namespace {
constexpr u32 AREA = 0x08E80000u;
constexpr u32 GROUPS = 48, PER_GROUP = 5;
constexpr u32 MEMBER_STRIDE = 0x200;
constexpr u32 MEMBERS = AREA;                  // 240 members
constexpr u32 VT = AREA + 0x20000;             // their class table (address point)
constexpr u32 BODY_VT = AREA + 0x20100;
constexpr u32 FN = AREA + 0x20200;             // the test class's methods
constexpr u32 NODES = AREA + 0x21000;          // behaviour nodes, one per member, 0x40 apart
constexpr u32 M_ROOT = 0x100, M_BODY = 0x140, M_POS = 0x180, M_ROT = 0x1A0;

void position(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() - M_BODY + M_POS; }
void orientation(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() - M_BODY + M_ROT; }
void pressure(CpuContext& ctx, u32) {
    wrf(ctx.a1(), rdf(ctx.a1()) + 0.5f);
    ctx.setf(0, 0.5f);
}

void BM_MemberGroupUpdate48x5(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    bench::install_game_table({{FN, position},
                               {FN + 0x10, orientation},
                               {entry::pressure_accumulate.addr, pressure}});
    dispatch_route_built_calls(true);
    bench::use_real_heap();
    bench::fresh_context(ctx);
    gcall<entry::engine_pools_init>(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    entry::frame_time.set(1.0f / 30.0f);
    entry::formation_default_scale.set(1.0f);
    gcall<entry::member_group_statics_ctor>(ctx);
    id_table_init(ctx, entry::member_table, 6);
    gcall<entry::player_record_base_statics_ctor>(ctx);  // the all-objects table, as the start-up builds it
    wr32(VT - 16, M_ROOT);
    wr32(VT - 12, M_BODY);
    wr32(BODY_VT + 0x14, FN);
    wr32(BODY_VT + 0x18, FN + 0x10);
    u32 groups[GROUPS];
    for (u32 g = 0; g < GROUPS; ++g) {
        groups[g] = gcall<entry::type800b_create>(ctx, 4000 + g);
        wr8(groups[g] + member_list::formation + member_formation::leader_tracking.offset, 1);
        for (u32 k = 0; k < PER_GROUP; ++k) {
            const u32 n = g * PER_GROUP + k, m = MEMBERS + MEMBER_STRIDE * n, id = 5000 + n;
            for (u32 o = 0; o < MEMBER_STRIDE; o += 4) wr32(m + o, 0);
            wr32(m, VT);
            wr32(m + M_ROOT + 4, id);
            wr32(m + M_BODY, BODY_VT);
            wrf(m + M_BODY + 40, 1.0f);
            wrf(m + M_POS, u32_to_f32(n));
            wrf(m + M_ROT, 1.0f);
            wr32(m + 32, 999);
            const u32 node = NODES + 0x40 * n;
            wr32(m + 200, node);
            wr32(node + 44, node + 0x20);
            wr32(node + 0x24, node + 0x30);
            id_table_push(ctx, entry::member_table, m, id);
            set(groups[g], member_list::count, k + 1);
            wr32(groups[g] + member_list::ids + 4 * k, id);
        }
    }
    // The first frame starts nothing (no logic nodes before the node graph); the loop is the
    // steady state.
    const bench::HeapProbe heap;
    for (auto _ : state) {
        for (u32 g = 0; g < GROUPS; ++g) gcall<entry::member_group_update>(ctx, groups[g]);
        benchmark::ClobberMemory();
    }
    state.counters["guest_heap_changed"] = heap.changed();
}
BENCHMARK(BM_MemberGroupUpdate48x5);
}  // namespace

namespace {
constexpr u32 K_AREA = 0x08EA0000u;
constexpr u32 K_LISTS = K_AREA;
constexpr u32 K_OBJS = K_AREA + 0x100;  // 500 objects, 0x20 apart, of four type ids
constexpr u32 K_COUNT = 500;

// 500 objects put into the point sets' keyed lists: each insert merges the pending entries and
// searches every group and the pending list under the object lock; the lists are emptied again
// after each round, so every iteration starts from nothing.
void BM_KeyedListsInsert500(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::use_real_heap();
    bench::fresh_context(ctx);
    gcall<entry::engine_pools_init>(ctx);
    for (u32 i = 0; i < klists::size; i += 4) wr32(K_LISTS + i, 0);
    for (u32 i = 0; i < K_COUNT; ++i) {
        const u32 o = K_OBJS + 0x20 * i;
        for (u32 k = 0; k < 0x20; k += 4) wr32(o + k, 0);
        wr32(o + 4, 1000 + i);
        wr16(o + 8, (u16)(0x8020 + (i & 3)));
    }
    for (auto _ : state) {
        for (u32 i = 0; i < K_COUNT; ++i) gcall<entry::point_set_keyed_insert>(ctx, K_LISTS, K_OBJS + 0x20 * i);
        gcall<entry::point_set_keyed_merge>(ctx, K_LISTS);
        state.PauseTiming();
        for (u32 i = 0; i < K_COUNT; ++i) gcall<entry::point_set_keyed_remove>(ctx, K_LISTS, K_OBJS + 0x20 * i);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * K_COUNT);
}
BENCHMARK(BM_KeyedListsInsert500);
}  // namespace
