// The proximity sensor's scan, one per sensor per scan period: a walk of the scanned object table
// (256 members in its 4 buckets) with the band, facing and cone tests and, for the members that
// pass them, a world ray cast toward the sensor; a wall stands between half of them and the
// sensor. The members' position and rotation methods are small host doubles. The native loop
// walks the same shape (linked buckets, the members' methods through function pointers, one ray
// test per passing member against the same wall list).
//   ondrel_bench --benchmark_filter=ProximityScan
#include <benchmark/benchmark.h>
#include <cmath>
#include <utility>
#include <vector>
#include "bench/bench_guest.h"
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/simulation/plane_world.h"

namespace {
constexpr u32 MEMBERS = 0x0A000000u;  // 0x100 apart
constexpr u32 TABLES = 0x0A100000u;   // the members' table (address point at +0x20) and the placed part's
constexpr u32 SENSOR = 0x0A180000u;
// The members' methods: doubles at a code address of the image, where a real member's methods
// are (a call there takes the dispatch index, as in a run).
constexpr u32 FN = 0x08A32000u;
constexpr u32 ROOT_AT = 0x20, PLACED_AT = 0x40, POS = 0x60, ROT = 0x70;
constexpr u32 COUNT = 256;
constexpr float WALL_X = 6.0f, CENTRE_X = 10.0f;

void position(CpuContext& c, u32) { c.v0() = c.a0() - PLACED_AT + POS; }
void rotation(CpuContext& c, u32) { c.v0() = c.a0() - PLACED_AT + ROT; }
// The replicated layer's constructor is not built: a plain root with the layer's table.
void layer_ctor(CpuContext& c, u32) {
    gcall<entry::object_root_ctor>(c, c.a0());
    set(c.a0(), oroot::vtable, u32{entry::replicated_layer_vtable});
}
u32 member(u32 i) { return MEMBERS + 0x100 * i; }
// Members in a strip before the sensor: the even ones behind the wall, the odd ones in front.
float member_x(u32 i) { return (i % 2 == 0 ? 4.5f : 7.0f) + 0.004f * (float)i; }
float member_y(u32 i) { return 0.002f * (float)(i % 97) - 0.1f; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, position}, {FN + 16, rotation}, {entry::replicated_layer_ctor.addr, layer_ctor}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    entry::proximity_default_a.set(10.0f);
    entry::proximity_default_b.set(-1.0f);
    entry::proximity_default_c.set(1.0f);
    entry::proximity_centre_x.set(CENTRE_X);
    entry::proximity_centre_y.set(0.0f);
    entry::proximity_centre_z.set(0.0f);
    entry::proximity_first_scan_scale.set(0.0f);
    entry::proximity_scan_period.set(1.0f);
    entry::proximity_cone_off.set(1.5f);
    return true;
}

void build(CpuContext& ctx) {
    guest_fill(TABLES, 0, 0x200);
    wr32(TABLES + 0x20 - 16, ROOT_AT);
    wr32(TABLES + 0x20 - 12, PLACED_AT);
    wr32(TABLES + 0x100 + 0x14, FN);
    wr32(TABLES + 0x100 + 0x18, FN + 16);
    const u32 table = entry::shape_lookup_next_table;
    gcall<entry::shape_lookup_next_file_init_ctor>(ctx);  // the table's own statics: 4 buckets
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 m = member(i);
        guest_fill(m, 0, 0x100);
        wr32(m, TABLES + 0x20);
        wr32(m + ROOT_AT + 4, 100000 + i);
        wr32(m + PLACED_AT, TABLES + 0x100);
        wrf(m + PLACED_AT + 40, 1.0f);
        wrf(m + POS, member_x(i));
        wrf(m + POS + 4, member_y(i));
        for (u32 k = 0; k < 9; ++k) wrf(m + ROT + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        id_table_insert(ctx, table, m, Flavour::id_vbase);
    }
    plane_world::build(entry::sim_world_mesh, {{WALL_X, 1}}, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    gcall<entry::proximity_sensor_ctor>(ctx, SENSOR, 5000u);
    wr32(SENSOR + 100, 2);       // mode: scans
    wrf(SENSOR + 72, 0.0f);      // min distance
    wrf(SENSOR + 96, -2.0f);     // cone: every direction
    wr32(SENSOR + 108, 100000);  // a threshold never reached: no outcome runs
}

void BM_ProximityScan(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    build(ctx);
    const bool sight = state.range(0) != 0;
    wr32(SENSOR + 136, sight ? 2u : 0u);  // flags: line of sight or not
    dispatch_route_built_calls(false);
    entry::game_delta.set(2.0f);  // every step is a scan
    u32 count = 0;
    for (auto _ : state) {
        gcall<entry::proximity_sensor_step>(ctx, SENSOR);
        count = rd32(SENSOR + 144);
        benchmark::DoNotOptimize(std::as_const(count));
    }
    if (count != (sight ? COUNT / 2 : COUNT)) state.SkipWithError("not half of the members in sight");
    state.SetItemsProcessed(state.iterations() * COUNT);
}
// Argument 1: with the line-of-sight test (half the members behind the wall); 0: without it.
BENCHMARK(BM_ProximityScan)->Arg(1)->Arg(0);

// ---- The same scan on host records ---------------------------------------------------------------
struct NativeMember;
using Method = const float* (*)(const NativeMember&);
struct NativeTable {
    Method position, rotation;
};
struct NativeMember {
    const NativeTable* table;
    unsigned id;
    bool removing;
    float activity;
    float pos[3];
    float rot[9];
};
struct NativeNode {
    NativeMember* item;
    NativeNode* next;
    bool deleted;
};
const float* native_position(const NativeMember& m) { return m.pos; }
const float* native_rotation(const NativeMember& m) { return m.rot; }
const NativeTable NATIVE_TABLE{native_position, native_rotation};

// A ray from p along dir for `len` against walls across the x axis (the level's quads).
using RayTest = bool (*)(const std::vector<float>&, const float*, const float*, float);
bool wall_hit(const std::vector<float>& walls, const float* p, const float* dir, float len) {
    for (const float x : walls) {
        if (dir[0] == 0.0f) continue;
        const float t = (x - p[0]) / dir[0];
        if (t < 0.0f || t > len) continue;
        const float y = p[1] + t * dir[1], z = p[2] + t * dir[2];
        if (y >= -1.0f && y <= 1.0f && z >= -1.0f && z <= 3.0f) return true;
    }
    return false;
}

void BM_ProximityScanNative(benchmark::State& state) {
    std::vector<NativeMember> members(COUNT);
    std::vector<NativeNode> nodes(COUNT);
    NativeNode* buckets[4] = {};
    for (u32 i = 0; i < COUNT; ++i) {
        NativeMember& m = members[i];
        m = NativeMember{&NATIVE_TABLE, 100000 + i, false, 1.0f, {member_x(i), member_y(i), 0.0f}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
        nodes[i] = NativeNode{&m, buckets[m.id & 3], false};
        buckets[m.id & 3] = &nodes[i];
    }
    const std::vector<float> walls{WALL_X};
    volatile RayTest ray = wall_hit;
    const float centre[3] = {CENTRE_X, 0.0f, 0.0f}, axis[3] = {0.0f, 0.0f, 1.0f};
    const bool sight = state.range(0) != 0;
    const float max_d = 10.0f, min_d = 0.0f, f_min = -1.0f, f_max = 1.0f, cone = -2.0f, cone_off = 1.5f;
    int count = 0;
    for (auto _ : state) {
        count = 0;
        for (NativeNode* head : buckets) {
            for (NativeNode* n = head; n != nullptr; n = n->next) {
                if (n->deleted || n->item->removing) continue;
                const NativeMember& m = *n->item;
                if (m.id < 100000 || !(m.activity > 0.0f)) continue;
                const float* p = m.table->position(m);
                float d[3] = {centre[0] - p[0], centre[1] - p[1], centre[2] - p[2]};
                const float s = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                float dist = 0.0f;
                if (s != 0.0f) {
                    dist = std::sqrt(s);
                    for (float& c : d) c /= dist;
                }
                bool detected = false;
                if (max_d >= dist && dist >= min_d) {
                    const float* r = m.table->rotation(m);
                    const float f = d[0] * r[2] + d[1] * r[5] + d[2] * r[8];
                    if (f >= f_min && f_max >= f &&
                        !(cone < cone_off && !(-d[0] * axis[0] - d[1] * axis[1] - d[2] * axis[2] >= cone)))
                        detected = !sight || !ray(walls, p, d, dist);
                }
                if (detected) ++count;
            }
        }
        benchmark::DoNotOptimize(count);
    }
    if (count != (int)(sight ? COUNT / 2 : COUNT)) state.SkipWithError("not half of the members in sight");
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_ProximityScanNative)->Arg(1)->Arg(0);
}  // namespace
