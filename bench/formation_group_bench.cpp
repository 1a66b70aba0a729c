// The formation group's per-frame step as the game runs it with every frame a scan step: the
// leader's copy, the target watch, and a recruitment walk over 32 flyer companions of the group's
// side that all pass the first tests and are all busy with their commanders (two commanders, one
// per team), so the walk visits every companion.
//   ondrel_bench --benchmark_filter='FormationGroup'
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/carryable/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/commander.h"
#include "game/sides/entries.h"
#include "game/sides/formation_group.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_b_image_data.h"

namespace {
constexpr u32 AREA = 0x08EE0000u;
// 32 records of 0x400 bytes fill 0x8000, half of the 0x10000 left before the tables at VT.
constexpr u32 STRIDE = 0x400, COMPANIONS = 32;
constexpr u32 VT = AREA + 0x10000, BODY_VT = AREA + 0x10100, FN = AREA + 0x10200;
constexpr u32 ROOT = 0x300, BODY = 0x340, POS = 0x380, BASIS = 0x3A0, SECOND = 0x3D0;
constexpr u32 HASH = 0xCCC4F0BDu;

// Called on the body part, so it steps back by BODY to the companion's start before adding POS.
// second is reached through the main table and adds its offset directly.
void position(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() - BODY + POS; }
void basis(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() - BODY + BASIS; }
void second(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() + SECOND; }
// 999 stands for no id here: the companions use 100 to 131, so it matches none of them.
void no_target(CpuContext& ctx, u32) { ctx.v0() = 999; }

// Builds one companion in slot i and enters it in the id table. The tables at VT and the id table
// itself must be set up first, and the id has to be written before the insert.
u32 companion(CpuContext& ctx, u32 i, u32 id) {
    const u32 f = AREA + STRIDE * i;
    for (u32 o = 0; o < STRIDE; o += 4) wr32(f + o, 0);
    wr32(f, VT);
    wr32(f + 4, 1);
    wr32(f + 192, 1);
    wr32(f + 256, HASH);
    wr32(f + 328, 999);
    wr32(f + ROOT + 4, id);
    wr32(f + BODY, BODY_VT);
    wrf(f + BODY + 40, 1.0f);
    // Companions stand at x = 0 to 31, so the farthest is well inside the formation radius of 100
    // around the leader at 0.
    vec3_put(f + POS, Vec3{(float)i, 0.0f, 0.0f});
    id_table_insert(ctx, entry::flyer_companions_by_id, f, Flavour::id_vbase);
    return f;
}

// Sets up the world in dependency order: heap and context, pools, static constructors, tables,
// commanders, companions, and the group last. It fails when guest memory is missing or the group
// comes back as zero.
bool formation_world(CpuContext& ctx, u32& g) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position},
                               {FN + 0x10, basis},
                               {FN + 0x20, second},
                               {FN + 0x30, no_target}});
    dispatch_route_built_calls(true);
    bench::use_real_heap();
    bench::fresh_context(ctx);
    gcall<entry::engine_pools_init>(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    gcall<entry::player_record_base_statics_ctor>(ctx);
    entry::commander_colour_scale.set(1.0f);
    gcall<entry::commander_static_init_ctor>(ctx);
    entry::formation_group_colour_scale.set(1.0f);
    entry::formation_radius.set(100.0f);
    gcall<entry::formation_group_static_init_ctor>(ctx);
    // Offsets from a companion's start to its id part and its body part; they must agree with the
    // places companion writes to.
    wr32(VT - 16, ROOT);
    wr32(VT - 12, BODY);
    wr32(BODY_VT + 0x14, FN);
    wr32(BODY_VT + 0x18, FN + 0x10);
    wr32(VT + 0x38, FN + 0x20);
    wr32(VT + 0xBC, FN + 0x30);
    id_table_init(ctx, entry::flyer_companions_by_id, 4);
    id_table_init(ctx, entry::entity_id_table, 2);
    gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
    u32 commanders[2];
    for (u32 team = 0; team < 2; ++team) {
        commanders[team] = gcall<entry::cxx_operator_new>(ctx, commander::SIZE);
        gcall<entry::member_list_ctor>(ctx, commanders[team], team, 999u);
    }
    // Companion and member record share an id, which ties the two together. All records go to
    // commander 1, the side the group is created for, and commander 0 stays empty.
    for (u32 i = 0; i < COMPANIONS; ++i) {
        companion(ctx, i, 100 + i);
        const u32 r = gcall<entry::cxx_operator_new>(ctx, cmember::SIZE);
        // Only three fields are set afterwards, so the fresh allocation is cleared to keep
        // leftover heap contents out of the rest.
        for (u32 o = 0; o < cmember::SIZE; o += 4) wr32(r + o, 0);
        set(r, cmember::id, 100 + i);
        set(r, cmember::category, 1u);
        set(r, cmember::order_code, 2u);  // busy: nobody joins
        gcall<entry::id_record_insert>(ctx, commander::table_of(commanders[1], 1), r);
    }
    entry::game_type.set(0);
    // A frame of 1.0 is longer than the scan period of 0.5, so a whole period passes in every
    // update and none of them skips the walk.
    entry::game_delta.set(1.0f);
    entry::formation_scan_period.set(0.5f);
    // Side 1 with id 100 as leader, which is the companion in slot 0.
    g = gcall<entry::formation_group_create>(ctx, 1u, 100u);
    return g != 0;
}

void BM_FormationGroupUpdate32Companions(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    u32 g = 0;
    if (!formation_world(ctx, g)) {
        state.SkipWithError("guest memory");
        return;
    }
    for (auto _ : state) {
        gcall<entry::formation_group_update>(ctx, g);
        benchmark::ClobberMemory();
    }
    // Only the leader may be in the group at the end. A larger count means recruitment succeeded
    // and the loop timed different work, so the run is reported as an error.
    if (formation_group::member_count(g) != 1) state.SkipWithError("a busy companion joined");
    // One item is one group update, not one companion visited.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormationGroupUpdate32Companions);
}  // namespace
