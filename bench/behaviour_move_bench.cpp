// One frame of the move-to-point nodes' neighbour checks for 100 walking entities: for each
// entity its node's avoidance scan over table E (100 objects, each naming one entity of table J)
// and its separation walk over table J, so the frame does two table walks per mover (O(N²)).
// The entities stand on a 10 x 10 grid 1.5 apart, facing the same way, all on one side.
// Also the behaviour root's threat watch of one entity over a table S of 200 objects, none of
// them a threat (so the walk visits every one).
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "tests/support/image_table.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 ENTITIES = 0x0A000000u;  // 0x400 apart
constexpr u32 E_OBJECTS = 0x0A080000u; // 0x80 apart
constexpr u32 NODES = 0x0A0A0000u;     // kind-1001 nodes, 0x100 apart
constexpr u32 CONTROLLERS = 0x0A0C0000u;  // 0x40 apart: only the owner word is read
constexpr u32 CLASS_VT = 0x0A0E0020u;
constexpr u32 GRAPH_NODES = 0x0A0F0000u;
constexpr u32 SCRATCH = 0x0A0F1000u;
constexpr u32 FN = 0x0A100000u;
constexpr u32 SECOND = 0x300, FIRST = 0x340, POS = 0x380, ORIENT = 0x3A0, VEL = 0x3D0;
constexpr u32 COUNT = 100;

enum : u32 { F_POS, F_ORIENT, F_VEL, F_ACTIVE, F_KIND, F_COUNT };
constexpr u32 fn(u32 i) { return FN + 16 * i; }
u32 entity_of(u32 a) { return ENTITIES + (a - ENTITIES) / 0x400 * 0x400; }
void pos(CpuContext& c, u32) { c.v0() = entity_of(c.a0()) + POS; }
void orient(CpuContext& c, u32) { c.v0() = entity_of(c.a0()) + ORIENT; }
void vel(CpuContext& c, u32) { c.v0() = entity_of(c.a0()) + VEL; }
void one(CpuContext& c, u32) { c.v0() = 1; }
void zero(CpuContext& c, u32) { c.v0() = 0; }

void set_constants() {
    const std::pair<GuestVar<float>, float> values[] = {
        {entry::kind1001_avoid_period, 0.5f},       {entry::kind1001_free_space_radius, 1.0f},
        {entry::kind1001_ahead_limit, 0.5f},        {entry::kind1001_crossing_near_sq, 1.0f},
        {entry::kind1001_crossing_speed_sq, 0.01f}, {entry::kind1001_crossing_default, 0.75f},
        {entry::kind1001_rear_reach_sq, 4.0f},      {entry::kind1001_brake_push, 0.25f},
        {entry::kind1001_side_push, 0.5f},          {entry::kind1001_look_ahead, 2.0f},
        {entry::kind1001_avoid_near_sq, 9.0f},      {entry::kind1001_separate_range, 9.0f},
        {entry::kind1001_separate_base, 1.5f},      {entry::kind1001_contact_limit, 4.0f},
        {entry::kind1001_angle_scale, 0.5f},        {entry::kind1001_angle_factor, 0.1f},
        {entry::kind1001_radius_default, 1.0f},     {entry::kind1001_report_scale, 1.0f},
        {entry::kind1001_report_fraction, 0.0f},    {entry::point_in_node_scale, 1.0f},
        {entry::nearest_scan_start, 1.0e30f},       {entry::nearest_scan_scale, 1.0f}};
    for (const auto& [var, v] : values) var.set(v);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{fn(F_POS), pos}, {fn(F_ORIENT), orient}, {fn(F_VEL), vel}, {fn(F_ACTIVE), one},
                               {fn(F_KIND), zero}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    // The image's team mask (here one that keeps every team bit).
    image_table_put(entry::team_mask.addr, {0xFu});
    set_constants();
    for (u32 i = 0; i < 3; ++i) wrf(entry::vec3_zero + 4 * i, 0.0f);
    // One graph node around the whole grid: every free-space probe lands inside it.
    guest_fill(GRAPH_NODES, 0, graph_node::size);
    vec3_put(GRAPH_NODES, Vec3{7.0f, 0.0f, 7.0f});
    set(GRAPH_NODES, graph_node::node_size, u16{100});
    set(GRAPH_NODES, graph_node::link_count, u8{1});
    set(entry::node_graph_singleton, node_graph::node_count, u16{1});
    set(entry::node_graph_singleton, node_graph::nodes, GRAPH_NODES);
    set(entry::node_graph_singleton, node_graph::tree, 0u);
    // The entity class: both virtual bases share the table.
    guest_fill(CLASS_VT - 0x20, 0, 0x100);
    wr32(CLASS_VT - 16, SECOND);
    wr32(CLASS_VT - 12, FIRST);
    wr32(CLASS_VT + 0x14, fn(F_POS));
    wr32(CLASS_VT + 0x18, fn(F_ORIENT));
    wr32(CLASS_VT + 0x38, fn(F_VEL));
    wr32(CLASS_VT + 0x3C, fn(F_ACTIVE));
    wr32(CLASS_VT + 0x8C, fn(F_KIND));
    id_table_init(ctx, entry::member_table, 7);
    gcall<entry::session_player_statics_ctor>(ctx);  // table E, as the start-up builds it
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 e = ENTITIES + 0x400 * i, id = 7000 + i;
        guest_fill(e, 0, 0x400);
        wr32(e, CLASS_VT);
        wr32(e + FIRST, CLASS_VT);
        wr32(e + SECOND, CLASS_VT);
        wr32(e + SECOND + 4, id);
        gcall<entry::object_team_set>(ctx, e + SECOND, 1u);
        wrf(e + FIRST + 40, 100.0f);
        wr32(e + 300, 999);
        vec3_put(e + POS, Vec3{1.5f * (float)(i % 10), 0.0f, 1.5f * (float)(i / 10)});
        vec3_put(e + VEL, Vec3{0.0f, 0.0f, -0.5f});
        wrf(e + ORIENT + 8, 0.0f);
        wrf(e + ORIENT + 32, 1.0f);
        wrf(e + ORIENT, 1.0f);
        id_table_push(ctx, entry::member_table, e, id);
        const u32 x = E_OBJECTS + 0x80 * i;
        guest_fill(x, 0, 0x80);
        wr32(x + 4, 50000 + i);
        wr32(x + 60, id);
        id_table_push(ctx, entry::player_table_e, x, 50000 + i);
        const u32 controller = CONTROLLERS + 0x40 * i, node = NODES + 0x100 * i;
        guest_fill(controller, 0, 0x40);
        wr32(controller + 52, e);
        guest_fill(node, 0, 0x100);
        gcall<entry::kind1001_ctor>(ctx, node, controller);
        vec3_put(node + kind1001::destination, Vec3{7.0f, 0.0f, 40.0f});
    }
    return true;
}

void BM_MoverNeighbourChecks(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    const u32 target = SCRATCH, correction = SCRATCH + 16, direction = SCRATCH + 32;
    u32 pushed = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < COUNT; ++i) {
            const u32 node = NODES + 0x100 * i, e = ENTITIES + 0x400 * i;
            const Vec3 p = vec3_at(e + POS);
            vec3_put(target, Vec3{p.x, p.y, p.z + 10.0f});
            vec3_put(correction, Vec3{0.0f, 0.0f, 0.0f});
            vec3_put(direction, Vec3{0.0f, 0.0f, 1.0f});
            pushed += gcall<entry::kind1001_avoid_scan>(ctx, node, target, correction);
            pushed += gcall<entry::kind1001_separate>(ctx, node, direction, 0u, 1.0f);
        }
        bench::consume(pushed);
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_MoverNeighbourChecks)->Unit(benchmark::kMicrosecond);

void BM_RootThreatWatch(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    entry::kind1000_threat_near.set(1.0f);
    entry::kind1000_threat_far_sq.set(400.0f);
    entry::kind1000_threat_cos_floor.set(-1.0f);
    entry::kind1000_threat_front_angle.set(0.5f);
    entry::game_delta.set(0.1f);
    assumed_c_image_data_stand_in();
    // Table S: the 100 entities twice over under two ids each.
    gcall<entry::item_statics_ctor>(ctx);  // the live items' table, as the start-up makes it
    for (u32 i = 0; i < 2 * COUNT; ++i) id_table_push(ctx, entry::threat_table, ENTITIES + 0x400 * (i % COUNT), 90000 + i);
    const u32 node = NODES + 0x100 * COUNT;
    guest_fill(node, 0, 0x100);
    gcall<entry::kind1000_ctor>(ctx, node, CONTROLLERS);
    for (auto _ : state) gcall<entry::kind1000_threat_warning>(ctx, node, 0.1f);
    state.SetItemsProcessed(state.iterations() * 2 * COUNT);
}
BENCHMARK(BM_RootThreatWatch)->Unit(benchmark::kMicrosecond);
}  // namespace
