// The attack pacing record's clear-shot check, per attacking node whose countdown ran out: the
// segment query (an empty world and object list) and the line-of-fire walk over 100 live
// members of the owner's side in table J, none of them in the way, so every check walks them
// all. The entities' methods are small host doubles.
//   ondrel_bench --benchmark_filter=AttackControlClearShot
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/logic/behaviour/attack_nodes.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

namespace {
constexpr u32 DATA = 0x09200000u;
constexpr u32 ENTITIES = DATA, VT = DATA + 0x80000, VT2 = DATA + 0x80100, FN = 0x08A32000u;
constexpr u32 BUCKETS = DATA + 0x81000, NODES = DATA + 0x82000, REC = DATA + 0x84000;
constexpr u32 COUNT = 100, BUCKET_COUNT = 64, ENTITY_SIZE = 0x100;
constexpr u32 FIRST = 0x20, SECOND = 0x40, POS = 0x80;

void position(CpuContext& c, u32) { c.v0() = c.a0() - FIRST + POS; }
void active(CpuContext& c, u32) { c.v0() = 1; }
void point(CpuContext& c, u32) { vec3_put(c.a1(), vec3_at(c.a0() + POS)); }

u32 entity(u32 i) { return ENTITIES + ENTITY_SIZE * i; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}, {FN + 16, active}, {FN + 32, point}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// Entity 0 is the owner at the origin, entity 1 the target 10 ahead; the members stand 5 to the
// side of the line of fire.
void build() {
    guest_fill(VT - 0x20, 0, 0x200);
    wr32(VT - 12, FIRST);
    wr32(VT - 16, SECOND);
    wr32(VT + 0x14, FN);
    wr32(VT + attacker::AIM_POINT.bytes, FN + 32);
    wr32(VT + attacker::ORIGIN_POINT.bytes, FN + 32);
    wr32(VT2 + game_obj::ACTIVE.bytes, FN + 16);
    const u32 table = entry::member_table;
    guest_fill(table, 0, idtab::record_size);
    guest_fill(BUCKETS, 0, 4 * BUCKET_COUNT);
    set(table, idtab::buckets, BUCKETS);
    set(table, idtab::size, BUCKET_COUNT);
    for (u32 i = 0; i < COUNT + 2; ++i) {
        const u32 e = entity(i), id = 7000 + i;
        guest_fill(e, 0, ENTITY_SIZE);
        wr32(e, VT);
        wr32(e + FIRST, VT);
        wr32(e + SECOND, VT2);
        set(e + SECOND, game_obj::id, id);
        set(e + FIRST, game_obj::life, 1.0f);
        const Vec3 at = i == 0 ? Vec3{0, 0, 0} : i == 1 ? Vec3{0, 0, 10} : Vec3{5, 0, 0.1f * (float)i};
        vec3_put(e + POS, at);
        const u32 node = NODES + idnode::size * i, head = BUCKETS + 4 * (id & (BUCKET_COUNT - 1));
        set(node, idnode::item, e);
        set(node, idnode::next, rd32(head));
        set(node, idnode::deleted, 0);
        wr32(head, node);
    }
    set(table, idtab::count, COUNT + 2);
    entry::attack_cos_max.set(1.0f);
    entry::attack_cos_min.set(-1.0f);
    entry::attack_cone_half_angle.set(0.8f);
    entry::attack_charge_busy.set(0.5f);
    entry::attack_clearance_far.set(100.0f);
    guest_fill(REC, 0, attack_control::size);
    set(REC, attack_control::owner_member, entity(0));
    set(REC, attack_control::target, entity(1));
}

void BM_AttackControlClearShot(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build();
    u32 clear = 0;
    for (auto _ : st) {
        clear += gcall<entry::attack_control_clear_shot>(ctx, REC, 0u, 0u);
        bench::consume(clear);
    }
    if (clear != st.iterations()) st.SkipWithError("a member blocked the shot");
}
BENCHMARK(BM_AttackControlClearShot);
}  // namespace
