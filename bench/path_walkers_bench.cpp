// The path walkers' walk steps for 100 units on one 20-point record of a path object: kind
// 1155's path walk, kind 1158's path case and kind 1160's walk back along the record. Per unit
// per frame each runs the segment search along the record, the spline point and the steering
// request. The units' methods are small host doubles; where each unit stands on the record when
// its walk starts comes from the built path query.
//   ondrel_bench --benchmark_filter=PathWalk
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "bench/path_object_world.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 DATA = 0x09290000u;
constexpr u32 NODES = DATA, BRAINS = DATA + 0x4000, UNITS = DATA + 0x10000, VT = DATA + 0x30000, FN = 0x08A31100u;
constexpr u32 PATH = DATA + 0x31000, RECORD = DATA + 0x31100, POINTS = DATA + 0x32000, FLAGS = DATA + 0x34000;
constexpr u32 DISTANCES = DATA + 0x35000, BUCKETS = DATA + 0x36000, NODE = DATA + 0x36100;
constexpr u32 COUNT = 100, POINT_COUNT = 20, UNIT_SIZE = 0x300, NODE_SIZE = 0x60;
constexpr u32 U_POS = 0x100, U_ROT = 0x120;
constexpr u32 PATH_ID = 4242;
constexpr float DT = 0.02f;

// The nodes' words the set-up writes (the state, its timer, the path and the walk's distance).
constexpr Field<i32, 32> node_state;
constexpr Field<float, 36> node_timer;
constexpr Field<u32, 52> k1155_path;
constexpr Field<u32, 60> k1158_path;
constexpr Field<float, 40> k1160_along;

void position(CpuContext& c, u32) { c.v0() = c.a0() + U_POS; }
void rotation(CpuContext& c, u32) { c.v0() = c.a0() + U_ROT; }

u32 node_at(u32 i) { return NODES + NODE_SIZE * i; }
u32 brain_at(u32 i) { return BRAINS + 0x100 * i; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}, {FN + 16, rotation}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// The units, their brains and one path object of table G with a curved record of 20 points.
void build_world() {
    guest_fill(VT - 0x20, 0, 0x80);
    wr32(VT + node_entity::POSITION.bytes, FN);
    wr32(VT + node_entity::ROTATION.bytes, FN + 16);
    bench::build_path_object({PATH, RECORD, POINTS, FLAGS, DISTANCES, BUCKETS, NODE}, PATH_ID, 0u, POINT_COUNT);
    entry::spline_k1.set(1.0f);
    entry::segment_clamp_hi.set(1.0f);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 u = UNITS + UNIT_SIZE * i, b = brain_at(i);
        guest_fill(u, 0, UNIT_SIZE);
        wr32(u, VT);
        // Above the record's point 4: about 30 along it, where each walk starts.
        vec3_put(u + U_POS, Vec3{40.0f, (float)i, 0.0f});
        wrf(u + U_ROT + 32, 1.0f);
        set(u, node_entity::object_692, OBJECT_ID_NONE);
        guest_fill(b, 0, 0x100);
        set(b, node_brain::owner, u);
        set(b, node_brain::speed_min, 2.0f);
        set(b, node_brain::speed_max, 10.0f);
        guest_fill(node_at(i), 0, NODE_SIZE);
    }
}

// Each frame every unit's node takes one update step; `keep_walking` first puts a node that has
// reached the end of its walk back onto it.
template <typename Keep>
void frames(benchmark::State& st, CpuContext& ctx, GuestEntry update, Keep&& keep_walking) {
    dispatch_route_built_calls(false);  // set-up done: built callees run directly
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) {
            const u32 n = node_at(i);
            keep_walking(n, i);
            ctx.setf(12, DT);
            gcall_addr(ctx, guest_entry_address(update), n);
        }
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}
void rewind_timer(u32 n, u32) {
    if (get(n, node_timer) > 20.0f) set(n, node_timer, 0.0f);
}

void BM_PathWalk1155(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build_world();
    using U = kind1155_update_label;
    using S = kind1155_set_state_label;
    image_table_put(entry::kind1155_update_table + 4 * 5, {(u32)U::at_0899CE10});
    image_table_put(entry::kind1155_exit_table, {(u32)S::at_0899D23C});
    image_table_put(entry::kind1155_entry_table + 4 * 5, {(u32)S::at_0899D610});
    entry::k1155_walk_speed.set(5.0f);
    for (u32 i = 0; i < COUNT; ++i) {
        gcall<entry::kind1155_ctor>(ctx, node_at(i), brain_at(i));
        set(node_at(i), k1155_path, PATH_ID);
        gcall<entry::kind1155_set_state>(ctx, node_at(i), 5u);
    }
    frames(st, ctx, entry::kind1155_update, rewind_timer);
}
BENCHMARK(BM_PathWalk1155);

void BM_PathWalk1158(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build_world();
    using U = kind1158_update_label;
    using S = kind1158_set_state_label;
    image_table_put(entry::kind1158_update_table + 4 * 6, {(u32)U::at_089A40E0});
    image_table_put(entry::kind1158_entry_table + 4 * 6, {(u32)S::at_089A49C8});
    entry::k1158_walk_speed.set(5.0f);
    entry::k1158_start_offset.set(0.0f);
    for (u32 i = 0; i < COUNT; ++i) {
        gcall<entry::kind1158_ctor>(ctx, node_at(i), brain_at(i));
        set(node_at(i), k1158_path, PATH_ID);
        gcall<entry::kind1158_set_state>(ctx, node_at(i), 6u);
    }
    frames(st, ctx, entry::kind1158_update, rewind_timer);
}
BENCHMARK(BM_PathWalk1158);

void BM_PathWalk1160(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build_world();
    using U = kind1160_update_label;
    using S = kind1160_set_state_label;
    image_table_put(entry::kind1160_update_table + 4 * 3, {(u32)U::at_089A808C});
    for (const u32 s : {2u, 3u}) image_table_put(entry::kind1160_entry_table + 4 * s, {(u32)S::at_089A8524});
    for (u32 i = 0; i < COUNT; ++i) {
        gcall<entry::kind1160_ctor>(ctx, node_at(i), brain_at(i));
        gcall<entry::kind1160_assign>(ctx, node_at(i), PATH_ID, 0u);
        gcall<entry::kind1160_set_state>(ctx, node_at(i), 3u);
        // The walk moves back at the speed the brain was last asked for.
        vec3_put(brain_at(i) + node_brain::move_dir, Vec3{1.0f, 0.0f, 0.0f});
        set(brain_at(i), node_brain::speed_wanted, 2.0f);
    }
    frames(st, ctx, entry::kind1160_update, [](u32 n, u32 i) {
        if (get(n, node_state) != 3 || get(n, k1160_along) < 1.0f) {
            set(n, k1160_along, 20.0f + (float)i);
            set(n, node_state, 3);
        }
    });
}
BENCHMARK(BM_PathWalk1160);
}  // namespace
