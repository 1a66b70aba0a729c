// The kind-1156 node's update while chasing, for 64 nodes: per node per frame the target's two
// lookups, the aim point, the threat search over the 200 objects of table K (none of which hunts
// a brain, so every search walks the whole table), the pursuit speed, the close-pass test and the
// movement request. The objects' methods are small host doubles.
//   ondrel_bench --benchmark_filter=Kind1156Chase
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/entities/companion/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 DATA = 0x09300000u;
constexpr u32 NODES = DATA, BRAINS = DATA + 0x4000, ENTITIES = DATA + 0x10000, VT = DATA + 0x80000, FN = 0x08A32000u;
constexpr u32 BUCKETS = DATA + 0x81000;
constexpr u32 NODE_COUNT = 64, THREATS = 200, BUCKET_COUNT = 64, ENTITY_SIZE = 0x300, NODE_SIZE = 96;
constexpr u32 BODY = 0x200, RECORD = 0x60, E_POS = 0x80, E_ROT = 0xA0, E_VEL = 0xD0;  // body-relative
constexpr u32 TARGET = NODE_COUNT;  // the entity every node chases
constexpr u32 ID_BASE = 5000;
// The node's words as the class keeps them.
constexpr u32 N_STATE = 32, N_REGION_CHECK = 44, N_TARGET = 56, N_FLAGS = 84;

void position(CpuContext& c, u32) { c.v0() = c.a0() + E_POS; }
void rotation(CpuContext& c, u32) { c.v0() = c.a0() + E_ROT; }
void velocity(CpuContext& c, u32) { c.v0() = c.a0() + BODY + E_VEL; }
void aim_point(CpuContext& c, u32) { vec3_put(c.a1(), vec3_at(c.a0() + BODY + E_POS)); }
void target_id(CpuContext& c, u32) { c.v0() = 1; }  // nobody hunts a brain

u32 entity(u32 i) { return ENTITIES + ENTITY_SIZE * i; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position},
                               {FN + 16, rotation},
                               {FN + 32, target_id},
                               {FN + 48, velocity},
                               {FN + 64, aim_point}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// An id table over `count` entities from `first`, its buckets and nodes at `at`.
void fill_table(u32 table, u32 at, u32 first, u32 count) {
    const u32 buckets = at, nodes = at + 4 * BUCKET_COUNT;
    guest_fill(table, 0, idtab::record_size);
    guest_fill(buckets, 0, 4 * BUCKET_COUNT);
    set(table, idtab::buckets, buckets);
    set(table, idtab::size, BUCKET_COUNT);
    for (u32 i = 0; i < count; ++i) {
        const u32 id = ID_BASE + first + i, node = nodes + idnode::size * i, head = buckets + 4 * (id & (BUCKET_COUNT - 1));
        set(node, idnode::item, entity(first + i));
        set(node, idnode::next, rd32(head));
        set(node, idnode::deleted, 0);
        wr32(head, node);
    }
    set(table, idtab::count, count);
}

void build(CpuContext& ctx) {
    guest_fill(VT - 0x20, 0, 0x100);
    wr32(VT - 12, BODY);
    wr32(VT - 16, RECORD);
    wr32(VT + node_entity::POSITION.bytes, FN);
    wr32(VT + node_entity::ROTATION.bytes, FN + 16);
    wr32(VT + node_entity::TARGET_GET.bytes, FN + 32);
    wr32(VT + node_entity::VELOCITY.bytes, FN + 48);
    wr32(VT + 0x3C, FN + 64);
    // The nodes' owners (0..63) on a line, the target far ahead (64), the threats (65..264).
    for (u32 i = 0; i < NODE_COUNT + 1 + THREATS; ++i) {
        const u32 e = entity(i);
        guest_fill(e, 0, ENTITY_SIZE);
        wr32(e, VT);
        wr32(e + BODY, VT);
        wr32(e + 32, 1000);  // a player's controller; no logic node (+200 stays 0)
        set(e + RECORD, oroot::id, ID_BASE + i);
        vec3_put(e + BODY + E_POS, Vec3{(float)i, 0.0f, i == TARGET ? 1000.0f : 0.0f});
        wrf(e + BODY + E_ROT + 32, 1.0f);  // forward +z
        wrf(e + BODY + 40, 1.0f);          // alive
        vec3_put(e + BODY + E_VEL, Vec3{0.0f, 0.0f, 3.0f});
    }
    fill_table(entry::flyer_companions_by_id, BUCKETS, TARGET + 1, THREATS);
    fill_table(entry::vehicle_table, BUCKETS + 0x2000, TARGET, 1);
    fill_table(entry::vehicle_state_table, BUCKETS + 0x3000, TARGET, 1);
    entry::logic_cvar_e.set(50.0f);
    entry::pilot_cone_cos.set(0.5f);
    entry::brain_threat_widen.set(1.2f);
    entry::k1156_speed_offset.set(5.0f);
    entry::k1156_speed_gain.set(0.1f);
    entry::k1156_pass_other_sq.set(25.0f);
    entry::k1156_pass_facing_sq.set(100.0f);
    entry::k1156_pass_marked_sq.set(400.0f);
    image_table_put(entry::kind1156_update_table + 4, {(u32)kind1156_set_target_label::at_0899E5C4});  // state 1 chases
    for (u32 i = 0; i < NODE_COUNT; ++i) {
        const u32 b = BRAINS + 0x100 * i, n = NODES + NODE_SIZE * i;
        guest_fill(b, 0, 0x100);
        set(b, node_brain::owner, entity(i));
        set(b, node_brain::unit_id, ID_BASE + i);
        set(b, node_brain::speed_min, 2.0f);
        set(b, node_brain::speed_max, 10.0f);
        guest_fill(n, 0, NODE_SIZE);
        gcall<entry::kind1156_ctor>(ctx, n, b);
        wr32(n + N_STATE, 1);                 // chasing
        wrf(n + N_REGION_CHECK, 1.0e9f);      // no region check
        wr32(n + N_TARGET, ID_BASE + TARGET);
        wr32(n + N_FLAGS, 2);                 // no shots, announced
    }
}

void BM_Kind1156Chase(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    const u32 update = (u32)kind1156_set_target_label::at_0899E130;
    for (auto _ : st) {
        for (u32 i = 0; i < NODE_COUNT; ++i) {
            ctx.setf(12, 0.02f);
            gcall_addr(ctx, update, NODES + NODE_SIZE * i);
        }
    }
    st.SetItemsProcessed(st.iterations() * NODE_COUNT);
}
BENCHMARK(BM_Kind1156Chase);
}  // namespace
