// The machine team's planner on the real board classes: 30 locations on a ring with 20 chords
// (50 links) in 8 groups, 12 held by each team and 6 by nobody, and 900 points, enough for three
// of the upgrades at 300. One planning step tries every purchase candidate the points allow with
// every move (the buying step), or only the moves; a step runs inside one frame of the machine's
// turn, so besides the mean the slowest step seen is reported (`slowest_us`).
//
// The location and group classes' tables are laid out by hand as the image lays them out, their
// methods small host doubles at code addresses; the upgrades' definitions are loaded into the
// name registry through its real loader. The board is opened as a run opens it: every location
// and link gets its instance-side twin, whose links the planner walks.
//   ondrel_bench --benchmark_filter=TeamPlanner
#include <algorithm>
#include <bit>
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include <iterator>
#include <chrono>
#include <vector>
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "tests/flow/registry_file.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/session/store/store.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_upgrades.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/planner/entries.h"
#include "game/teams/planner/planner.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"
#include "game/animation/skeletal/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/placed.h"
#include "game/replicated/base/world_object.h"

namespace {
constexpr u32 S = 0x09A00000u;
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400;
constexpr u32 GRP_VT = S + 0x1600, GRP_SVT = S + 0x1800, GRP_GVT = S + 0x1A00;
constexpr u32 POS = S + 0x2800, ROT = S + 0x2840, MS = S + 0x3000, BUF = S + 0x4000;
constexpr u32 HUB = S + 0x6000, PLANNER = S + 0x7000;
constexpr u32 FN = 0x08A36000u;  // code addresses of the hand-laid classes' methods
constexpr u32 M_NOOP = FN, M_POSITION = FN + 0x10, M_ROTATION = FN + 0x20, M_ONE = FN + 0x30, M_ZERO = FN + 0x40,
              M_TWIN_POSITION = FN + 0x50;
// The twins' class tables and the state message they are made from.
constexpr u32 TW = S + 0xC000, TWIN_MT = TW + 0x400, TWIN_RT = TW + 0x800, LINK_T = TW + 0xC00, LINK_RT = TW + 0xE00;
constexpr u32 TWIN_MSG = TW + 0x1100, TWIN_PAY = TW + 0x1200;
constexpr u32 LOCATIONS = 30, CHORDS = 20, GROUPS = 8;
constexpr u32 FIRST_LOCATION = 5000, FIRST_LINK = 6000, FIRST_GROUP = 6500, TEAM_A = 7000, TEAM_B = 7001;
constexpr u32 POINTS = 900;
// The single upgrades' definitions in the upgrades' group: each costs 300 points (so the team's
// points buy three), and the three capacity tiers hold 50, 75 and 100 units at a location that
// is not the team's home.
constexpr u32 UPGRADE_GROUP = 0x4f008c3au, COST_NAME = 0x002eafcdu, PRICE = 300;
constexpr u32 TIERS[] = {0x67c38188u, 0x67c38189u, 0x67c3818au, 0x2270c4a2u, 0x2270c4a3u, 0x2270c4a4u, 0xc0a1254cu,
                         0xc0a1254du, 0xc0a1254eu, 0x874ad39bu, 0xdb2521eeu, 0x62f0eda6u, 0x41f14cc2u};
constexpr u32 TIER_UNITS[3] = {50, 75, 100};
constexpr u32 REGISTRY_FILE = S + 0x8000;

void noop(CpuContext&, u32) {}
void one(CpuContext& c, u32) { c.v0() = 1; }
void position(CpuContext& c, u32) { c.v0() = POS; }
void rotation(CpuContext& c, u32) { c.v0() = ROT; }
void zero(CpuContext& c, u32) { c.v0() = 0; }
void twin_position(CpuContext& c, u32) { c.v0() = c.a0() + placed::position; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{M_NOOP, noop},
                               {M_ONE, one},
                               {M_POSITION, position},
                               {M_ROTATION, rotation},
                               {M_ZERO, zero},
                               {M_TWIN_POSITION, twin_position}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// The image's memory-stream table (the slots the board classes' loaders and savers use), and a
// stream over a block.
void memstream_table_put() {
    for (u32 i = 0; i < 12; ++i) wr32(entry::memstream_vtable + 4 * i, 0);
    const std::pair<u32, u32> slots[] = {{2, entry::memstream_read.addr},  {3, entry::memstream_reserve.addr},
                                         {4, entry::memstream_write.addr}, {5, entry::memstream_write_at.addr},
                                         {8, entry::memstream_tell.addr},  {9, entry::memstream_mark.addr},
                                         {10, entry::memstream_restore.addr}};
    for (const auto& [slot, fn] : slots) wr32(entry::memstream_vtable + 4 * slot, fn);
}
u32 memstream_open(u32 at, u32 cap, bool read_only) {
    store_memstream_open(MS, at, cap, read_only);
    return MS;
}
u32 stream_over(const std::vector<u32>& words, u32 at) {
    for (u32 i = 0; i < words.size(); ++i) wr32(at + 4 * i, words[i]);
    return memstream_open(at, 4 * static_cast<u32>(words.size()), true);
}

// The instance side of the board as a run opens it: each location's and link's twin made from
// the state message its logic side fills, then each link twin attached to the twins of its ends.
// The planner walks the links the location twins hold. The twin classes' tables are the image's
// (at their stand-in places); the world object's slots they reach hold small doubles.
u32 twin_make(CpuContext& ctx, const GuestEntry& create, u32 id, u32 bytes, u16 type, const GuestEntry& fill, u32 logic) {
    guest_fill(TWIN_MSG, 0, netmsg::record_size);
    set(u32{TWIN_MSG}, netmsg::kind, u16{graph::MSG_STATE});
    set(u32{TWIN_MSG}, netmsg::flags, type);
    set(u32{TWIN_MSG}, netmsg::time, std::bit_cast<u32>(2.0f));
    set(u32{TWIN_MSG}, netmsg::size, bytes);
    set(u32{TWIN_MSG}, netmsg::payload, u32{TWIN_PAY});
    guest_fill(TWIN_PAY, 0, bytes);
    gcall_addr(ctx, guest_entry_address(fill), u32{TWIN_PAY}, logic);
    entry::creating_object_id.set(id);
    return gcall_addr(ctx, guest_entry_address(create), u32{TWIN_MSG});
}
void board_open(CpuContext& ctx, const std::vector<u32>& locations, const std::vector<u32>& links) {
    gcall<entry::world_object_statics_ctor>(ctx);
    image_data_stand_in(entry::link_node_replica_descriptor);
    gcall<entry::link_node_replica_statics_ctor>(ctx);
    image_data_stand_in(entry::node_link_replica_descriptor);
    gcall<entry::node_link_replica_statics_ctor>(ctx);
    // The location twin's table of tables (its model object part's stages) and its three tables.
    wr32(TWIN_MT - 12, lnrep::ROOT_AT - lnrep::MODEL_AT);
    const u32 vtt = image_data_stand_in(entry::link_node_replica_model_vtt);
    for (u32 i = 0; i < 6; ++i) wr32(vtt + 4 * i, i < 3 ? TWIN_MT : TWIN_RT);
    wr32(TW - 12, lnrep::MODEL_AT);
    wr32(TW - 16, lnrep::ROOT_AT);
    const u32 ctable = image_data_stand_in(entry::link_node_replica_ctable);
    const u32 twin_tables[3] = {TW, TWIN_MT, TWIN_RT};
    for (u32 i = 0; i < 3; ++i) wr32(ctable + 4 * i, twin_tables[i]);
    wr32(TW + wobj::vslot::accepts_state.bytes, M_ZERO);
    wr32(TW + wobj::vslot::after_flush.bytes, M_NOOP);
    wr32(TWIN_MT + mobj::vslot::position.bytes, M_TWIN_POSITION);
    // The link twin's tables.
    wr32(LINK_T - 12, nlrep::ROOT_AT);
    const u32 link_vtt = image_data_stand_in(entry::node_link_replica_vtt);
    for (u32 i = 0; i < 4; ++i) wr32(link_vtt + 4 * i, i < 2 ? LINK_T : LINK_RT);
    for (const u32 n : locations)
        twin_make(ctx, entry::link_node_replica_create, get(rsim_object_part(n), oroot::id), lnrec::size, graph::TYPE_NODE,
                  entry::link_node_logic_pose_fill, n);
    for (const u32 l : links) {
        const u32 twin = twin_make(ctx, entry::node_link_replica_create, get(l, oroot::id), nlmsg::size, graph::TYPE_LINK,
                                   entry::location_link_fill_state, l) -
                         nlrep::ROOT_AT;
        gcall<entry::node_link_replica_attach>(ctx, twin);
    }
}

void build(CpuContext& ctx, std::vector<u32>& made) {
    // The image's constants as the tests stand in for them.
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::sim_object_colour_scale, 1.0f},    {&entry::pose_health_max_limit, 1000.0f},
        {&entry::pose_health_max_threshold, 1.0f},  {&entry::tier_upgrade_ctor_default, 0.0f},
        {&entry::tier_upgrade_float_default, 0.0f}, {&entry::upgrade_cost_factor, 1.0f},
        {&entry::upgrade_cost_round, 0.5f},         {&entry::upgrade_202_default, 1.0f},
        {&entry::team_asset_income_base, 1.0f},     {&entry::tier_upgrade_factor, 1.0f},
        {&entry::tier_upgrade_round, 0.5f},         {&entry::plan_random_scale, 1.0f},
        {&entry::plan_random_base, 1.0f},           {&entry::plan_value_base, 1.0f},
        {&entry::plan_value_per_item, 0.0f},        {&entry::plan_value_kind101, 0.0f},
        {&entry::plan_odds_unit, 1.0f},            {&entry::plan_odds_threshold, 0.0001f},
        {&entry::plan_home_fill_divisor, 150.0f},   {&entry::plan_fill_scale, 1.0f},
        {&entry::plan_chance_slope, 0.0f},          {&entry::plan_chance_offset, 0.9f},
        // The model object part's constants, for the board's twins.
        {&entry::model_object_colour_scale, 0.5f},  {&entry::model_object_file_c_colour_scale, 2.0f},
        {&entry::model_object_detach_time, 1.0e9f}, {&entry::model_object_detach_time_complete, 2.0e9f},
        {&entry::model_object_detach_time_deleting, 3.0e9f}, {&entry::model_object_record_transform, 0.0f},
        {&entry::modelcomp_low, 0.0f},              {&entry::modelcomp_high, 0.0f},
        {&entry::modelcomp_alpha_default, 1.0f},    {&entry::modelcomp_transform_default, 0.0f},
        {&entry::model_attach_node_f76, -1.0f}};
    for (const auto& [var, v] : consts) var->set(v);
    for (const GuestVar<float>* w : {&entry::planner_k0, &entry::planner_k1, &entry::planner_k2, &entry::planner_k3,
                                     &entry::planner_k4, &entry::planner_k5, &entry::planner_k6, &entry::planner_k7,
                                     &entry::planner_k8, &entry::planner_k9, &entry::planner_k10, &entry::planner_k11})
        w->set(1.0f);
    entry::stream_pad_byte.set(0);
    entry::active_link_node_id.set(OBJECT_ID_NONE);
    entry::upgrade_module_word.set(0x55u);
    flow_registry::RegistryFile f;
    f.start(1).type(UPGRADE_GROUP, static_cast<u32>(std::size(TIERS)));
    for (u32 i = 0; i < std::size(TIERS); ++i) {
        f.entry(TIERS[i], i < 3 ? 2 : 1).int_prop(COST_NAME, PRICE);
        if (i < 3) f.int_prop(UPGRADE_INT_VALUE_NAME, TIER_UNITS[i]);
    }
    flow_registry::load(ctx, f, MS, REGISTRY_FILE);
    memstream_table_put();
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::placed_unit_static_init_fini_ctor>(ctx);
    gcall<entry::engine_pools_init>(ctx);
    gcall<entry::model_object_static_init_ctor>(ctx);  // the board's twins have a model object part
    gcall<entry::sim_object_file_statics_ctor>(ctx);
    assumed_c_image_data_stand_in();
    gcall<entry::replicated_sim_file_statics_ctor>(ctx);
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::link_node_logic_descriptor);
    gcall<entry::link_node_logic_statics_ctor>(ctx);
    // The location and group classes' tables as the image lays them out.
    const u32 obj_at = lnlogic::OBJECT_AT, sim_at = lnlogic::SIM_AT;
    const u32 gsim_at = lgroup::own_end, gobj_at = gsim_at + simo::size;
    wr32(VT - 12, sim_at);
    wr32(VT - 16, obj_at);
    wr32(SVT - 12, obj_at - sim_at);
    wr32(GRP_VT - 12, gsim_at);
    wr32(GRP_VT - 16, gobj_at);
    wr32(GRP_SVT - 12, gobj_at - gsim_at);
    for (const u32 t : {VT, GRP_VT}) wr32(t + 0x68, M_NOOP);
    for (const u32 t : {SVT, GRP_SVT}) {
        for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) wr32(t + slot, M_NOOP);
        wr32(t + 0x14, M_POSITION);
        wr32(t + 0x18, M_ROTATION);
    }
    for (const u32 t : {GVT, GRP_GVT}) wr32(t + 0x3C, M_ONE);
    const u32 node_tables[3] = {VT, SVT, GVT}, group_tables[3] = {GRP_VT, GRP_SVT, GRP_GVT};
    for (u32 i = 0; i < 3; ++i) {
        wr32(image_data_stand_in(entry::link_node_logic_ctable) + 4 * i, node_tables[i]);
        wr32(entry::location_group_ctable + 4 * i, group_tables[i]);
    }
    for (u32 i = 0; i < 2; ++i) {
        wr32(image_data_stand_in(entry::link_node_logic_sim_ctable) + 4 * i, node_tables[i + 1]);
        wr32(entry::location_group_sim_ctable + 4 * i, group_tables[i + 1]);
    }
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (u32 i = 0; i < 9; ++i) wrf(ROT + 4 * i, rot[i]);
    // The image's class descriptors these statics hand over, at their stand-in places.
    image_data_stand_in(entry::team_account_descriptor);
    image_data_stand_in(entry::team_asset_descriptor);
    image_data_stand_in(entry::location_link_descriptor);
    image_data_stand_in(entry::location_group_descriptor);
    for (const GuestEntry e : {entry::team_class_static_init_ctor, entry::team_asset_class_static_init_ctor,
                               entry::location_link_class_static_init_ctor, entry::location_group_class_static_init_ctor})
        gcall_addr(ctx, guest_entry_address(e));
    // The hub, the two teams and their board.
    guest_fill(HUB, 0, hub::size);
    set(u32{HUB}, hub::current_team, TEAM_A);
    entry::manager_singleton.set(HUB);
    const u32 a = gcall<entry::team_account_create>(ctx, TEAM_A);
    set(a, account::team, 0u);
    set(a, account::balance, POINTS);
    const u32 b = gcall<entry::team_account_create>(ctx, TEAM_B);
    set(b, account::team, 1u);
    made.push_back(a);
    made.push_back(b);
    std::vector<u32> locations, links;
    for (u32 i = 0; i < LOCATIONS; ++i) {
        const u32 n = gcall<entry::link_node_logic_create>(ctx, FIRST_LOCATION + i) - lnlogic::OBJECT_AT;
        locations.push_back(n);
        // Every fifth location is nobody's.
        if (i % 5 != 4) gcall<entry::link_node_logic_set_owner>(ctx, n, i < LOCATIONS / 2 ? TEAM_A : TEAM_B);
        set(n, lnlogic::value, static_cast<i32>(10 + (i * 7) % 31));
    }
    gcall<entry::link_node_logic_snapshot_all>(ctx, 1u);
    // Each link's record as its loader reads it: what a fresh link saves (its version, the
    // common object record, the two ends and the direction bytes) with the ends put in.
    const auto link = [&](u32 id, u32 x, u32 y) {
        const u32 l = gcall<entry::location_link_create>(ctx, id);
        links.push_back(l);
        gcall<entry::location_link_save>(ctx, l, memstream_open(BUF, 0x800, false));
        std::vector<u32> w;
        for (u32 i = 0; i < get(MS, memstream::position) / 4; ++i) w.push_back(rd32(BUF + 4 * i));
        w[w.size() - 2] = FIRST_LOCATION + x;
        w[w.size() - 1] = FIRST_LOCATION + y;
        gcall<entry::location_link_load>(ctx, l, stream_over(w, BUF + 0x800));
    };
    for (u32 i = 0; i < LOCATIONS; ++i) link(FIRST_LINK + i, i, (i + 1) % LOCATIONS);
    for (u32 i = 0; i < CHORDS; ++i) link(FIRST_LINK + LOCATIONS + i, (i * 3) % LOCATIONS, (i * 3 + 11) % LOCATIONS);
    gcall<entry::location_links_register_all>(ctx);
    // Each group's record as its loader reads it: the replicated state it saves when empty, then
    // its income, view object, members and side assets (none).
    for (u32 g = 0; g < GROUPS; ++g) {
        const u32 grp = gcall<entry::location_group_create>(ctx, FIRST_GROUP + g) - gobj_at;
        gcall<entry::location_group_save>(ctx, grp, memstream_open(BUF, 0x800, false));
        std::vector<u32> w;
        for (u32 i = 0; i < get(MS, memstream::position) / 4; ++i) w.push_back(rd32(BUF + 4 * i));
        w.resize(w.size() - 5);  // the empty group's own words
        w[0] = 3;
        w.push_back(0);
        w.push_back(OBJECT_ID_NONE);
        std::vector<u32> members;
        for (u32 i = g; i < LOCATIONS; i += GROUPS) members.push_back(FIRST_LOCATION + i);
        w.push_back(static_cast<u32>(members.size()));
        w.insert(w.end(), members.begin(), members.end());
        w.push_back(OBJECT_ID_NONE);
        w.push_back(OBJECT_ID_NONE);
        gcall<entry::location_group_load>(ctx, grp, stream_over(w, BUF + 0x800));
    }
    board_open(ctx, locations, links);
    planner_init(ctx, PLANNER, HUB);
}

void run_steps(benchmark::State& st, bool buy) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    std::vector<u32> made;
    build(ctx, made);
    dispatch_route_built_calls(false);
    double slowest = 0.0;
    for (auto _ : st) {
        set(PLANNER, tplanner::searching, u8{0});
        const auto t0 = std::chrono::steady_clock::now();
        planner_step(ctx, PLANNER, buy, false);
        const auto t1 = std::chrono::steady_clock::now();
        slowest = std::max(slowest, std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    const u32 best = PLANNER + tplanner::best;
    const u32 items = get(best + tplan::upgrades, dlist::count) + get(best + tplan::assets, dlist::count);
    if (get(best, tplan::source) == OBJECT_ID_NONE || (buy && items == 0))
        st.SkipWithError("the planner chose no move or, with points to spend, no purchase");
    st.SetItemsProcessed(st.iterations());
    st.counters["slowest_us"] = slowest;
    st.counters["locations"] = LOCATIONS;
    st.counters["links"] = LOCATIONS + CHORDS;
    team_plan_clear(ctx, PLANNER + tplanner::best);
}

void BM_TeamPlannerBuyingStep(benchmark::State& st) { run_steps(st, true); }
void BM_TeamPlannerMoveStep(benchmark::State& st) { run_steps(st, false); }
BENCHMARK(BM_TeamPlannerBuyingStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TeamPlannerMoveStep)->Unit(benchmark::kMicrosecond);
}  // namespace
