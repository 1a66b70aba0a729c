// The group planner's weighing pass as each spawn request in game type 0 runs it: 32 members,
// 16 posts of the planner's team and 64 spawn sites, the random draw deciding between the
// member-near post bonuses and the site bonuses with their view tests.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/sides/group_planner.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 AREA = 0x08EC0000u;
constexpr u32 MEMBERS = 32, POSTS = 16, SITES = 64;
constexpr u32 STRIDE = 0x200;
constexpr u32 OBJS = AREA;                  // members, then posts
constexpr u32 SITE_OBJS = AREA + 0x8000;    // sites, 0x100 apart
constexpr u32 VT = AREA + 0x10000, ROOT_VT = AREA + 0x10100, BODY_VT = AREA + 0x10200, SITE_VT = AREA + 0x10300;
constexpr u32 FN = AREA + 0x10400;
constexpr u32 ROOT = 0x100, BODY = 0x140, POS = 0x180, ROT = 0x1A0;

void takes_part(CpuContext& ctx, u32) { ctx.v0() = 1; }
void position(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() - BODY + POS; }
void orientation(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() - BODY + ROT; }
void view_test(CpuContext& ctx, u32) { ctx.v0() = 1; }

// An object with the two bases, at (x, y, 0), facing along +z.
u32 unit(CpuContext& ctx, u32 at, u32 id, float x, float y) {
    for (u32 o = 0; o < STRIDE; o += 4) wr32(at + o, 0);
    wr32(at, VT);
    wr32(at + ROOT, ROOT_VT);
    wr32(at + ROOT + 4, id);
    gcall<entry::object_team_set>(ctx, at + ROOT, 0x3u);
    wr32(at + BODY, BODY_VT);
    wrf(at + POS, x);
    wrf(at + POS + 4, y);
    wrf(at + ROT + 32, 1.0f);
    return at;
}

void BM_PlannerWeighPosts32x16x64(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) {
        state.SkipWithError("guest memory");
        return;
    }
    bench::install_game_table({{FN, takes_part},
                               {FN + 0x10, position},
                               {FN + 0x20, orientation},
                               {FN + 0x30, view_test}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    // The image's team mask (here one that keeps every team bit).
    image_table_put(entry::team_mask.addr, {0xFu});
    gcall<entry::engine_pools_init>(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    gcall<entry::player_record_base_statics_ctor>(ctx);
    gcall<entry::group_planner_static_init_ctor>(ctx);
    id_table_init(ctx, entry::member_table, 4);
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::capture_post_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
    id_table_init(ctx, entry::spot_table, 5);
    wr32(VT - 16, ROOT);
    wr32(VT - 12, BODY);
    wr32(ROOT_VT + 0x3C, FN);
    wr32(BODY_VT + 0x14, FN + 0x10);
    wr32(BODY_VT + 0x18, FN + 0x20);
    wr32(SITE_VT + 0x84, FN + 0x30);
    // The image's tunables and constants.
    entry::planner_chance_scale.set(1.0f / 2147483648.0f);
    entry::planner_chance.set(0.5f);
    entry::planner_search_start.set(1e8f);
    entry::planner_view_cosine.set(0.7f);
    entry::planner_member_bonus.set(1.0f);
    entry::planner_active_bonus.set(1.0f);
    entry::planner_timed_bonus.set(1.0f);
    entry::planner_site_bonus_a.set(1.0f);
    entry::planner_site_bonus_b.set(1.0f);
    entry::planner_site_bonus_view.set(1.0f);
    entry::planner_site_own_max.set(1e9f);
    entry::planner_site_foreign_min.set(-1.0f);
    entry::planner_near_radius.set(40.0f);
    entry::planner_min_radius.set(2.0f);
    entry::variant_f_zero.set(30.0f);
    entry::reset_object_id.set(5000);  // the first member is the watched one

    const u32 p = gcall<entry::group_planner_create>(ctx, 999u);
    set(p, group_planner::team, 1u);
    for (u32 i = 0; i < MEMBERS; ++i) {
        const u32 m = unit(ctx, OBJS + STRIDE * i, 5000 + i, u32_to_f32(i * 7 % 100), u32_to_f32(i * 13 % 100));
        wr32(m + 32, 5000 + i);
        id_table_push(ctx, entry::member_table, m, 5000 + i);
    }
    for (u32 i = 0; i < POSTS; ++i) {
        const u32 q = unit(ctx, OBJS + STRIDE * (MEMBERS + i), 7000 + i, u32_to_f32(i * 31 % 100), u32_to_f32(i * 17 % 100));
        set(q, planner_post::team, 1u);
        set(q, planner_post::limit, 1.0f);
        set(q, planner_post::activity, (i & 1) != 0 ? 1.0f : 0.0f);
        set(q, planner_post::stamp, (i & 2) != 0 ? -100.0f : 0.0f);
        id_table_push(ctx, entry::objective_table, q, 7000 + i);
    }
    for (u32 i = 0; i < SITES; ++i) {
        const u32 s = SITE_OBJS + 0x100 * i;
        for (u32 o = 0; o < 0x100; o += 4) wr32(s + o, 0);
        wr32(s, SITE_VT);
        wr32(s + 4, 8000 + i);
        gcall<entry::object_team_set>(ctx, s, 0x2u);
        wrf(s + planner_site::position, u32_to_f32(i * 11 % 100));
        wrf(s + planner_site::position + 4, u32_to_f32(i * 5 % 100));
        set(s, planner_site::post_id, 7000 + i % POSTS);
        id_table_push(ctx, entry::spot_table, s, 8000 + i);
    }
    for (auto _ : state) {
        gcall<entry::planner_weigh_posts>(ctx, p, 0u);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlannerWeighPosts32x16x64);
}  // namespace
