// The kind-1110 escort node's update for 32 flyers in 16 formation groups of two, per node per
// frame: the formation and target look-ups, the slot of the flyer in its group, the aim at the
// formation's target, the threat search over 64 flyer companions (none a threat, so every search
// walks the whole table), the fire test and the slot hold. The entities' methods are small host
// doubles; the groups are real ones, made by their file's start-up and constructor.
//   ondrel_bench --benchmark_filter=Kind1110Update
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/geometry.h"
#include "game/session/messages/entries.h"
#include "game/session/store/entries.h"
#include "game/sides/entries.h"
#include "game/sides/formation_group.h"
#include "game/engine/entries.h"
#include "game/objects/entries.h"
#include "game/weapons/entries.h"
#include "tests/support/assumed_b_image_data.h"

namespace {
constexpr u32 DATA = 0x09300000u;
constexpr u32 NODES = DATA, BRAINS = DATA + 0x4000, UNITS = DATA + 0x10000, VT = DATA + 0x30000, BRAIN_VT = DATA + 0x30200;
constexpr u32 TARGET = DATA + 0x31400, COMPANIONS = DATA + 0x32000, TABLES = DATA + 0x40000;
constexpr u32 FN = 0x08A32000u;
constexpr u32 COUNT = 32, COMPANION_COUNT = 64, UNIT_SIZE = 0x300, NODE_SIZE = 0x60;
constexpr u32 NODE_STATE = 32;  // the node's state word: 2 while it holds its slot
constexpr u32 U_POS = 0x100, U_ROT = 0x120, U_TARGET = 0x150, U_RECORD = 0x200;
constexpr u32 GROUPS = DATA + 0x50000, GROUP_STRIDE = 0x100, GROUP_COUNT = COUNT / 2;
constexpr u32 FORMATION_ID = 3300, TARGET_ID = 4300;

u32 unit(u32 i) { return UNITS + UNIT_SIZE * i; }
void position(CpuContext& c, u32) { c.v0() = c.a0() + U_POS; }
void rotation(CpuContext& c, u32) { c.v0() = c.a0() + U_ROT; }
void target_set(CpuContext& c, u32) { wr32(c.a0() + U_TARGET, c.a1()); }
void target_get(CpuContext& c, u32) { c.v0() = 1; }  // nobody targets a brain
void aim_point(CpuContext& c, u32) { vec3_put(c.a1(), Vec3{0.0f, 0.0f, 500.0f}); }
void brain_position(CpuContext& c, u32) { vec3_put(c.a1(), vec3_at(get(c.a0(), node_brain::owner) + U_POS)); }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}, {FN + 16, rotation}, {FN + 32, target_set}, {FN + 48, target_get},
                               {FN + 64, aim_point}, {FN + 80, brain_position}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    bench::use_real_heap();
    gcall<entry::engine_pools_init>(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    entry::formation_group_colour_scale.set(1.0f);
    gcall<entry::formation_group_static_init_ctor>(ctx);
    return true;
}

// An id table at `table` with one bucket per entry, the nodes after the buckets.
void table_of(u32 table, u32 at, std::initializer_list<u32> items) {
    const u32 n = (u32)items.size(), buckets = at, nodes = at + 4 * n;
    guest_fill(table, 0, idtab::record_size);
    set(table, idtab::buckets, buckets);
    set(table, idtab::size, n);
    set(table, idtab::count, n);
    u32 i = 0;
    for (const u32 obj : items) {
        const u32 node = nodes + idnode::size * i;
        set(node, idnode::item, obj);
        set(node, idnode::next, 0u);
        set(node, idnode::deleted, 0);
        wr32(buckets + 4 * i, node);
        ++i;
    }
}

void build(CpuContext& ctx) {
    guest_fill(VT - 0x20, 0, 0x200);
    wr32(VT - 12, 0);
    wr32(VT - 16, U_RECORD);
    wr32(VT + node_entity::POSITION.bytes, FN);
    wr32(VT + node_entity::ROTATION.bytes, FN + 16);
    wr32(VT + node_entity::TARGET_SET.bytes, FN + 32);
    wr32(VT + node_entity::TARGET_GET.bytes, FN + 48);
    wr32(VT + 0x3C, FN + 64);
    guest_fill(BRAIN_VT, 0, 0x60);
    wr32(BRAIN_VT + 0x50, FN + 80);
    // Group k holds flyers 2k (slot 0) and 2k + 1 (slot 1). With both slot distances 0 a slot is
    // the leader's position, put between the two so both stay within their hold radius.
    entry::formation_angle.set(0.5f);
    entry::formation_angle_scale.set(1.0f);
    entry::formation_distance1.set(0.0f);
    entry::formation_distance2.set(0.0f);
    for (u32 k = 0; k < GROUP_COUNT; ++k) {
        const u32 g = GROUPS + GROUP_STRIDE * k, id = FORMATION_ID + k;
        gcall<entry::formation_group_ctor>(ctx, g, 0u, id);
        gcall<entry::formation_group_add_member>(ctx, id, 2 * k);
        gcall<entry::formation_group_add_member>(ctx, id, 2 * k + 1);
        vec3_put(g + formation_group::leader_position, Vec3{2.0f * (float)k + 0.5f, 0.0f, 0.5f});
        vec3_put(g + formation_group::leader_second, Vec3{0.0f, 0.0f, 2.0f});
        set(g, formation_group::target, TARGET_ID);
    }
    guest_fill(TARGET, 0, UNIT_SIZE);
    wr32(TARGET, VT);
    wr32(TARGET + U_RECORD, VT);
    wr32(TARGET + U_RECORD + 4, TARGET_ID);
    table_of(entry::entity_id_table, TABLES + 0x100, {TARGET});
    u32 companions[COMPANION_COUNT];
    for (u32 i = 0; i < COMPANION_COUNT; ++i) {
        const u32 c = COMPANIONS + 0x100 * i;
        guest_fill(c, 0, 0x100);
        wr32(c, VT);  // the same class as the units
        companions[i] = c;
    }
    {
        const u32 table = entry::flyer_companions_by_id, buckets = TABLES + 0x200, nodes = buckets + 4 * COMPANION_COUNT;
        guest_fill(table, 0, idtab::record_size);
        set(table, idtab::buckets, buckets);
        set(table, idtab::size, COMPANION_COUNT);
        set(table, idtab::count, COMPANION_COUNT);
        for (u32 i = 0; i < COMPANION_COUNT; ++i) {
            set(nodes + idnode::size * i, idnode::item, companions[i]);
            set(nodes + idnode::size * i, idnode::next, 0u);
            set(nodes + idnode::size * i, idnode::deleted, 0);
            wr32(buckets + 4 * i, nodes + idnode::size * i);
        }
    }
    entry::k1110_first_fire_delay.set(0.0f);
    entry::k1110_fire_min_distance.set(20.0f);
    entry::k1110_fire_angle.set(0.5f);
    entry::k1110_fire_angle_scale.set(1.0f);
    entry::k1110_slot_reach_sq.set(4.0f);
    entry::k1110_slot_hold_sq.set(9.0f);
    entry::pilot_skill_value.set(1.0f);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 u = unit(i), b = BRAINS + 0x100 * i, n = NODES + NODE_SIZE * i;
        guest_fill(u, 0, UNIT_SIZE);
        wr32(u, VT);
        wr32(u + U_RECORD, VT);
        wr32(u + U_RECORD + 4, 800 + i);
        wr32(u + 328, FORMATION_ID + i / 2);
        vec3_put(u + U_POS, Vec3{(float)i, 0.0f, 0.5f});
        wrf(u + U_ROT + 32, 1.0f);
        guest_fill(b, 0, 0x100);
        wr32(b, BRAIN_VT);
        set(b, node_brain::unit_id, i);
        set(b, node_brain::owner, u);
        set(b, node_brain::speed_min, 2.0f);
        set(b, node_brain::speed_max, 10.0f);
        guest_fill(n, 0, NODE_SIZE);
        gcall<entry::kind1110_ctor>(ctx, n, b);
        gcall<entry::kind1110_set_state>(ctx, n, 2u);  // holding its slot
    }
}

void BM_Kind1110Update(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) {
            ctx.setf(12, 0.02f);
            gcall<entry::kind1110_update>(ctx, NODES + NODE_SIZE * i);
        }
    }
    for (u32 i = 0; i < COUNT; ++i)
        if (rd32(NODES + NODE_SIZE * i + NODE_STATE) != 2) return st.SkipWithError("a flyer left its slot");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_Kind1110Update);
}  // namespace
