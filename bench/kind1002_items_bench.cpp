// The combat node's two crowd-counting item decisions, per decision, in their worst case: every
// candidate passes its first tests and then walks the whole second table without success.
// - Cluster: 30 objectives near the owner, each followed by a walk over 100 live objects of the
//   vehicle-companion table, one of them beside the owner, so no objective is ever free.
// - Wounded member: 64 players of the owner's side, each with a badly hurt member nearby, each
//   followed by a walk over 100 objects of the type-8015 table, all of them crowding it.
// The entities' methods are small host doubles.
//   ondrel_bench --benchmark_filter=Kind1002
#include <benchmark/benchmark.h>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/attack_nodes.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"

namespace {
constexpr u32 DATA = 0x09200000u;
constexpr u32 ENTITIES = DATA, VT = DATA + 0x80000, VT2 = DATA + 0x80100, FN = 0x08A32000u;
constexpr u32 BUCKETS = DATA + 0x81000, NODES = DATA + 0x82000, PLAYERS = DATA + 0x90000;
constexpr u32 NODE = DATA + 0x98000, BRAIN = DATA + 0x98400;
constexpr u32 ENTITY_SIZE = 0x100, BUCKET_COUNT = 64;
constexpr u32 FIRST = 0x20, SECOND = 0x40, POS = 0x80;
constexpr u32 OWNER_ID = 7000;

void position(CpuContext& c, u32) { c.v0() = c.a0() - FIRST + POS; }
void active(CpuContext& c, u32) { c.v0() = 1; }

u32 entity(u32 i) { return ENTITIES + ENTITY_SIZE * i; }
u32 g_buckets = BUCKETS, g_nodes = NODES;

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}, {FN + 16, active}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// Entity i with its id at (x, y, z), alive, with a maximum life of 1.
u32 make_entity(u32 i, float x, float y, float z, float life = 1.0f) {
    const u32 e = entity(i);
    guest_fill(e, 0, ENTITY_SIZE);
    wr32(e, VT);
    wr32(e + FIRST, VT);
    wr32(e + SECOND, VT2);
    set(e + SECOND, game_obj::id, OWNER_ID + i);
    set(e + FIRST, game_obj::life, life);
    wrf(e + FIRST + 44, 1.0f);
    vec3_put(e + POS, Vec3{x, y, z});
    return e;
}
// A table of its own buckets holding `objs` under their keys.
void fill_table(u32 table, const std::vector<std::pair<u32, u32>>& objs) {
    guest_fill(table, 0, idtab::record_size);
    guest_fill(g_buckets, 0, 4 * BUCKET_COUNT);
    set(table, idtab::buckets, g_buckets);
    set(table, idtab::size, BUCKET_COUNT);
    for (const auto& [obj, key] : objs) {
        const u32 head = g_buckets + 4 * (key & (BUCKET_COUNT - 1));
        set(g_nodes, idnode::item, obj);
        set(g_nodes, idnode::next, rd32(head));
        set(g_nodes, idnode::deleted, 0);
        wr32(head, g_nodes);
        g_nodes += idnode::size;
    }
    set(table, idtab::count, (u32)objs.size());
    g_buckets += 4 * BUCKET_COUNT;
}

void build_common() {
    g_buckets = BUCKETS;
    g_nodes = NODES;
    guest_fill(VT - 0x20, 0, 0x200);
    guest_fill(VT2 - 0x20, 0, 0x200);
    wr32(VT - 12, FIRST);
    wr32(VT - 16, SECOND);
    wr32(VT + 0x14, FN);
    wr32(VT2 + game_obj::ACTIVE.bytes, FN + 16);
    const u32 owner = make_entity(0, 0, 0, 0);
    guest_fill(NODE, 0, kind_b_target::size);
    guest_fill(BRAIN, 0, 0x100);
    set(NODE, kind_b::controller, BRAIN);
    set(BRAIN, logic_receiver::owner, owner);
}

// The timed loop: every decision must come out 0.
template <const GuestEntry& E>
void decide_loop(benchmark::State& st, CpuContext& ctx, const char* wrong) {
    u32 yes = 0;
    for (auto _ : st) {
        yes += gcall<E>(ctx, NODE);
        bench::consume(yes);
    }
    if (yes != 0) st.SkipWithError(wrong);
}

void BM_Kind1002EvaluateCluster(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build_common();
    std::vector<std::pair<u32, u32>> objectives, others;
    for (u32 i = 0; i < 30; ++i) objectives.push_back({make_entity(1 + i, 0, 0, 5.0f + (float)i * 0.1f), OWNER_ID + 1 + i});
    for (u32 i = 0; i < 100; ++i) {
        const u32 k = 31 + i;
        others.push_back({i == 0 ? make_entity(k, 1, 0, 0) : make_entity(k, 50, 0, 50.0f + (float)i), OWNER_ID + k});
    }
    fill_table(entry::objective_table, objectives);
    fill_table(entry::ground_vehicle_companions_by_id, others);
    entry::kind1002_cluster_range_sq.set(400.0f);
    entry::kind1002_cluster_owner_sq.set(25.0f);
    entry::kind1002_cluster_near_sq.set(25.0f);
    decide_loop<entry::kind1002_evaluate_cluster>(st, ctx, "an objective counted as free");
}
BENCHMARK(BM_Kind1002EvaluateCluster);

void BM_Kind1002FindWoundedMember(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build_common();
    std::vector<std::pair<u32, u32>> players, members, crowd;
    for (u32 i = 0; i < 64; ++i) {
        const u32 k = 1 + i;
        const float z = 3.0f + (float)(i % 8) * 0.1f;
        members.push_back({make_entity(k, 0, 0, z, 0.25f), OWNER_ID + k});
        const u32 p = PLAYERS + 0x100 * i;
        guest_fill(p, 0, 0x100);
        wr32(p + 60, OWNER_ID + k);
        players.push_back({p, i});
    }
    for (u32 i = 0; i < 100; ++i) {
        const u32 k = 65 + i;
        crowd.push_back({make_entity(k, 0, 0, 3.0f), OWNER_ID + k});
    }
    fill_table(entry::player_table_e, players);
    fill_table(entry::member_table, members);
    fill_table(entry::type8015_objects_by_id, crowd);
    entry::kind1002_unit.set(1.0f);
    entry::kind1002_wounded_ratio.set(0.5f);
    entry::kind1002_wounded_range_sq.set(100.0f);
    entry::kind1002_crowd_sq.set(9.0f);
    decide_loop<entry::kind1002_find_wounded_member>(st, ctx, "a member counted as uncrowded");
}
BENCHMARK(BM_Kind1002FindWoundedMember);
}  // namespace
