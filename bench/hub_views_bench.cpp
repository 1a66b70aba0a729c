// The hub's per-frame view refresh and voice queue step on a board of 30 location twins (their
// first words spread over 8 groups; the refresh reads no group object) and two team twins: the
// status block, the focused and source locations' views and the two team overviews, filled from
// the twins' live tables, then one step of the voice queue (a line waiting out its start delay).
// The balances keep moving, so the overviews count every frame.
//
// The twins are laid out by hand in their tables (class tables whose team query is a small host
// double at a code address); the hub and the tables are the game's own records.
//   ondrel_bench --benchmark_filter=HubViews
#include <benchmark/benchmark.h>
#include "tests/support/image_table.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/voice.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 S = 0x09800000u;
constexpr u32 NODE_VT = S + 0x100, OWNER_VT = S + 0x200;
constexpr u32 FN = 0x08A32000u, FN_TEAM = FN;  // code address of the twins' team query
constexpr u32 HUB = S + 0x1000;
constexpr u32 NODES = S + 0x2000, NODE_SPAN = 0x200, NODE_COUNT = 30, GROUPS = 8;
constexpr u32 OWNERS = S + 0x8000, OWNER_SPAN = 0x100;
constexpr u32 FIRST_NODE = 5000, TEAM_A = 6000, TEAM_B = 6001;

u32 node(u32 n) { return NODES + NODE_SPAN * n; }
u32 owner(u32 t) { return OWNERS + OWNER_SPAN * t; }
void team_query(CpuContext& c, u32) { c.v0() = 1; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_TEAM, team_query}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::owner_replica_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::owner_replica_statics_ctor>(ctx);
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::link_node_replica_descriptor);
    gcall<entry::link_node_replica_statics_ctor>(ctx);
    // The image's class descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::team_account_descriptor);
    gcall_addr(ctx, guest_entry_address(entry::team_class_static_init_ctor));  // the accounts' table (empty)
    guest_fill(S, 0, OWNERS + 2 * OWNER_SPAN - S);
    // The overview's count-rate constants and the frame's step, as the image and the clock give them.
    entry::hub_count_rate_default.set(40.0f);
    entry::hub_count_rate_least.set(0.0f);
    entry::hub_count_rate_fallback.set(1.0f);
    entry::game_delta.set(1.0f / 30.0f);
    wr32(NODE_VT - 16, lnrep::ROOT_AT);
    wr32(NODE_VT + wobj::vslot::team_code.bytes, FN_TEAM);
    wr32(OWNER_VT - 12, ownrep::ROOT_AT);
    for (u32 t = 0; t < 2; ++t) {
        const u32 o = owner(t);
        wr32(o, OWNER_VT);
        set(o + ownrep::ROOT_AT, oroot::id, TEAM_A + t);
        set(o, ownrep::home_node, FIRST_NODE + 15 * t);
        set(o, ownrep::node_cap, 40u);
        set(o, ownrep::step_limit, 30u);
        set(o, ownrep::team, t);
        id_table_insert(ctx, entry::owner_replica_table, o, ownrep::PART);
    }
    for (u32 n = 0; n < NODE_COUNT; ++n) {
        const u32 l = node(n);
        wr32(l, NODE_VT);
        set(l + lnrep::ROOT_AT, oroot::id, FIRST_NODE + n);
        set(l, lnrep::owner_id, n < NODE_COUNT / 2 ? TEAM_A : TEAM_B);
        set(l, lnrep::value, static_cast<i32>(n % GROUPS + 3));
        set(l, lnrep::word_a, n % GROUPS);
        id_table_insert(ctx, entry::link_node_replica_table, l, wobj::ROOT_PART);
    }
    set(u32{HUB}, hub::current_team, TEAM_A);
    set(u32{HUB}, hub::source_location, FIRST_NODE + 3);
    set(u32{HUB}, hub::target_location, FIRST_NODE + 20);
    set(u32{HUB}, hub::phase_code, 4);
    set(u32{HUB}, hub::view_mode, 2u);
    entry::manager_singleton.set(HUB);
    gcall<entry::hub_view_records_construct>(ctx, u32{HUB});
    gcall<entry::voice_queue_flush>(ctx, 1u);
    gcall<entry::voice_queue_push>(ctx, 0x1234u, 0u, 1u, 1u, 1.0e6f, 0.0f);
}

void BM_HubViewsFrame(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    dispatch_route_built_calls(false);
    u32 frame = 0;
    for (auto _ : st) {
        // The balances swing between two targets, so the overviews count on every frame.
        const u32 target = (frame++ / 64) % 2 != 0 ? 5000u : 0u;
        set(owner(0), ownrep::value_1, target);
        set(owner(1), ownrep::value_1, 5000u - target);
        gcall<entry::turn_hub_views_update>(ctx, u32{HUB});
        gcall<entry::voice_queue_update>(ctx);
    }
    if (get(HUB + hub::target_view, location_view::team_code) != 1u || get(u32{entry::voice_queue}, vqueue::count) != 1u)
        st.SkipWithError("the views or the voice queue were not stepped");
    st.SetItemsProcessed(st.iterations());
    st.counters["locations"] = NODE_COUNT;
    gcall_addr(ctx, guest_entry_address(entry::team_class_static_init_dtor));
    gcall<entry::link_node_replica_statics_dtor>(ctx);
    gcall<entry::owner_replica_statics_dtor>(ctx);
}
BENCHMARK(BM_HubViewsFrame);
}  // namespace
