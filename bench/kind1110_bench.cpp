// The kind-1110 escort's update for 32 members of one formation holding their slots: per member
// per frame the formation and target lookups, the aim, the fire test, a threat check over 16
// candidate companions (none of them after this unit) and the hold at the formation's velocity.
// The entities' methods and the formation's slot query are small host doubles.
//   ondrel_bench --benchmark_filter=Kind1110Update
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/store/entries.h"

namespace {
constexpr u32 DATA = 0x0A200000u;
constexpr u32 OBJECTS = DATA;               // owners, then the target and the companions, 0x200 apart
constexpr u32 BRAINS = DATA + 0x10000;      // 0x100 apart
constexpr u32 NODES = DATA + 0x14000;       // 0x80 apart
constexpr u32 TABLES = DATA + 0x18000;      // the owner, target and companion classes, 0x100 apart (point +0x20)
constexpr u32 BODY_VT = DATA + 0x18400, BRAIN_VT = DATA + 0x18500, FORMATION = DATA + 0x18600, FN = DATA + 0x1A000;
constexpr u32 COUNT = 32, COMPANIONS = 16, OBJ = 0x200, ID_BASE = 0x40, BODY = 0x80, POS = 0xC0, ROT = 0xD0;
constexpr u32 FORMATION_ID = 4242, TARGET_ID = 7000;

enum : u32 { T_OWNER, T_TARGET, T_COMPANION };
u32 table(u32 t) { return TABLES + 0x100 * t + 0x20; }
u32 object(u32 i) { return OBJECTS + OBJ * i; }

void body_position(CpuContext& c, u32) { c.v0() = c.a0() - BODY + POS; }
void body_rotation(CpuContext& c, u32) { c.v0() = c.a0() - BODY + ROT; }
void nothing(CpuContext&, u32) {}
void target_aim(CpuContext& c, u32) { vec3_put(c.a1(), vec3_at(c.a0() + POS)); }
void answer_zero(CpuContext& c, u32) { c.v0() = 0; }
void high_range(CpuContext& c, u32) { c.v0() = 1; }
// Member i's slot is 10 apart along x; the unit sits 1 from it.
void slot(CpuContext& c, u32) {
    vec3_put(c.a2(), Vec3{10.0f * (float)(c.a1() - 100), 0.0f, 0.0f});
    c.v0() = 1;
}
void unit_position(CpuContext& c, u32) {
    const u32 i = (c.a0() - BRAINS) / 0x100;
    vec3_put(c.a1(), Vec3{10.0f * (float)i, 0.0f, 1.0f});
}

bool ready(CpuContext& ctx) {
    if (!bench::clean_guest_memory()) return false;
    bench::install_game_table({{entry::mem_alloc.addr, bench::recycling_alloc},
                               {entry::mem_free.addr, bench::recycling_free},
                               {FN, body_position},
                               {FN + 16, body_rotation},
                               {FN + 32, nothing},
                               {FN + 48, target_aim},
                               {FN + 64, answer_zero},
                               {FN + 80, unit_position},
                               {entry::formation_slot_position.addr, slot},
                               {entry::id_in_high_range.addr, high_range},
                               {entry::net_event_send_807e.addr, nothing}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    bench::bump.next = bench::ARENA;
    return true;
}

u32 make(CpuContext& ctx, u32 kind, u32 i, u32 id, Vec3 at, u32 id_table) {
    const u32 o = object(i);
    guest_fill(o, 0, OBJ);
    wr32(o, table(kind));
    wr32(o + ID_BASE, table(kind));
    wr32(o + ID_BASE + 4, id);
    wr32(o + BODY, BODY_VT);
    vec3_put(o + POS, at);
    wrf(o + ROT + 32, 1.0f);  // facing +z
    if (id_table != 0) id_table_push(ctx, id_table, o, id);
    return o;
}

void build(CpuContext& ctx) {
    guest_fill(TABLES, 0, 0x400);
    for (u32 t = 0; t < 3; ++t) {
        wr32(table(t) - 16, ID_BASE);
        wr32(table(t) - 12, BODY);
    }
    wr32(table(T_OWNER) + 0xC0, FN + 32);      // keeps its target
    wr32(table(T_TARGET) + 0x3C, FN + 48);     // its aim point is its position
    wr32(table(T_COMPANION) + 0xBC, FN + 64);  // after nobody
    guest_fill(BODY_VT, 0, 0x40);
    wr32(BODY_VT + 0x14, FN);
    wr32(BODY_VT + 0x18, FN + 16);
    guest_fill(BRAIN_VT, 0, 0x80);
    wr32(BRAIN_VT + 0x50, FN + 80);
    for (u32 i = 0; i < 3; ++i) wrf(entry::vec3_zero + 4 * i, 0.0f);
    id_table_init(ctx, entry::anchor_id_table, 2);
    id_table_init(ctx, entry::entity_id_table, 2);
    id_table_init(ctx, entry::flyer_companions_by_id, 4);
    guest_fill(FORMATION, 0, 0x100);
    wr32(FORMATION + 4, FORMATION_ID);
    vec3_put(FORMATION + 88, Vec3{0.0f, 0.0f, 3.0f});
    wr32(FORMATION + 140, TARGET_ID);
    id_table_push(ctx, entry::anchor_id_table, FORMATION, FORMATION_ID);
    make(ctx, T_TARGET, COUNT, TARGET_ID, Vec3{150.0f, 0.0f, 200.0f}, entry::entity_id_table);
    for (u32 c = 0; c < COMPANIONS; ++c)
        make(ctx, T_COMPANION, COUNT + 1 + c, 8000 + c, Vec3{(float)c, 0.0f, -50.0f}, entry::flyer_companions_by_id);
    entry::k1110_first_delay.set(0.5f);
    entry::k1110_return_interval.set(1.0f);
    entry::k1110_fire_min_distance.set(5.0f);
    entry::k1110_cone_angle.set(0.3f);
    entry::k1110_cone_scale.set(1.0f);
    entry::k1110_arrive_sq.set(4.0f);
    entry::k1110_hold_sq.set(9.0f);
    entry::k1110_cone_ready.set(0);
    entry::pilot_skill_value.set(1.0f);
    entry::logic_cvar_e.set(100.0f);
    entry::pilot_cone_cos.set(0.5f);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 o = make(ctx, T_OWNER, i, 500 + i, Vec3{10.0f * (float)i, 0.0f, 1.0f}, 0);
        wr32(o + 328, FORMATION_ID);
        const u32 b = BRAINS + 0x100 * i;
        guest_fill(b, 0, 0x100);
        wr32(b, BRAIN_VT);
        set(b, node_brain::owner, o);
        set(b, node_brain::unit_id, 100 + i);
        set(b, node_brain::speed_min, 2.0f);
        set(b, node_brain::speed_max, 10.0f);
        const u32 n = NODES + 0x80 * i;
        guest_fill(n, 0, 0x80);
        gcall<entry::kind1110_ctor>(ctx, n, b);
        wr32(n + 32, 2);     // holding its slot
        wrf(n + 48, -1.0f);  // no re-engage wait: a threat check every frame
    }
}

void BM_Kind1110Update(benchmark::State& st) {
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) {
            ctx.setf(12, 0.02f);
            gcall<entry::kind1110_update>(ctx, NODES + 0x80 * i);
        }
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_Kind1110Update);
}  // namespace
