// The kind-1159 node's update in the follow case for 100 units on one path object: per unit per
// frame the segment search along the record, the spline point, the steering request and the end
// test; a walk that reaches the record's end asks the built path query where its unit stands.
// The units' methods are small host doubles.
//   ondrel_bench --benchmark_filter=Kind1159Follow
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
constexpr u32 DATA = 0x09280000u;
constexpr u32 NODES = DATA, BRAINS = DATA + 0x4000, UNITS = DATA + 0x10000, VT = DATA + 0x30000, FN = 0x08A31000u;
constexpr u32 PATH = DATA + 0x31000, RECORD = DATA + 0x31100, POINTS = DATA + 0x32000, FLAGS = DATA + 0x34000;
constexpr u32 DISTANCES = DATA + 0x35000, BUCKETS = DATA + 0x36000, NODE = DATA + 0x36100;
constexpr u32 COUNT = 100, POINT_COUNT = 64, UNIT_SIZE = 0x200;
constexpr u32 U_POS = 0x100, U_ROT = 0x120, U_VEL = 0x160;

void position(CpuContext& c, u32) { c.v0() = c.a0() + U_POS; }
void rotation(CpuContext& c, u32) { c.v0() = c.a0() + U_ROT; }
void velocity(CpuContext& c, u32) { c.v0() = c.a0() + U_VEL; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}, {FN + 16, rotation}, {FN + 32, velocity}});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    guest_fill(VT - 0x20, 0, 0x80);
    wr32(VT + node_entity::POSITION.bytes, FN);
    wr32(VT + node_entity::ROTATION.bytes, FN + 16);
    wr32(VT + node_entity::VELOCITY.bytes, FN + 32);
    // One path object of table G with one curved record of 64 points.
    bench::build_path_object({PATH, RECORD, POINTS, FLAGS, DISTANCES, BUCKETS, NODE}, 4242u, 5u, POINT_COUNT);
    entry::k1159_cruise.set(0.5f);
    entry::k1159_end_sq.set(1.0f);
    entry::spline_k1.set(1.0f);
    entry::segment_clamp_hi.set(1.0f);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 u = UNITS + UNIT_SIZE * i, b = BRAINS + 0x100 * i, n = NODES + kind1159::size * i;
        guest_fill(u, 0, UNIT_SIZE);
        wr32(u, VT);
        // Before the record's start: a walk that ends goes back to distance 0.
        vec3_put(u + U_POS, Vec3{-(float)i, 0.0f, 50.0f});
        vec3_put(u + U_VEL, Vec3{3.0f, 0.0f, 4.0f});
        wrf(u + U_ROT + 32, 1.0f);
        guest_fill(b, 0, 0x100);
        set(b, node_brain::owner, u);
        set(b, node_brain::speed_min, 2.0f);
        set(b, node_brain::speed_max, 10.0f);
        guest_fill(n, 0, kind1159::size);
        gcall<entry::kind1159_ctor>(ctx, n, b);
        set(n, kind1159::state, 3);
        set(n, kind1159::path_id, 4242u);
        set(n, kind1159::length, path_record_length(PATH, 0));
        set(n, kind1159::along, (float)(5 * i));
    }
}

void BM_Kind1159Follow(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    // The update's case comes from the image's table: state 3 follows.
    image_table_put(entry::kind1159_update_table + 12, {(u32)kind1159_update_label::at_089A6840});
    dispatch_route_built_calls(false);  // set-up done: built callees run directly
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) {
            ctx.setf(12, 0.02f);
            gcall<entry::kind1159_update>(ctx, NODES + kind1159::size * i);
        }
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_Kind1159Follow);
}  // namespace
