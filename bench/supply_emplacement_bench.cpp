// The supply emplacement's frame over 128 soldiers in the soldiers' level-of-detail table: each
// frame its period runs out, so it walks the table once to serve (alive, steered here, items to
// refill, inside the radius, in sight: a world ray over a small wall mesh), then once more to find
// the nearest soldier it turns toward. Half the soldiers stand inside the radius, some of those
// behind a wall.
//
// The emplacement and the soldiers are laid out by hand (class tables whose position and liveness
// methods are small host doubles at code addresses); the soldiers' table is the game's own, made
// by its file's start-up step on the game heap; the ray is the game's own over the world mesh.
// Each soldier carries a real carried-items record, which every pass refills; the queries whose
// bodies are not built yet are stand-ins.
//   ondrel_bench --benchmark_filter=SupplyEmplacement
#include <benchmark/benchmark.h>
#include <cmath>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/objectives/emplacement.h"
#include "game/replicated/objectives/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/simulation/plane_world.h"

namespace {
constexpr u32 S = 0x09800000u;
// The emplacement's tables (own, model part, root) and a soldier's (own, root).
constexpr u32 WT = S + 0x100, MT = S + 0x300, RT = S + 0x500, SOLVT = S + 0x700, SOLRT = S + 0x900;
constexpr u32 FN = 0x08A32000u;  // code addresses of the hand-laid classes' methods
constexpr u32 FN_NOOP = FN, FN_ONE = FN + 16, FN_POS = FN + 32, FN_ROT = FN + 48, FN_SOLDIER_POS = FN + 64;
constexpr u32 POS = S + 0xB00, ROT = S + 0xB40;
constexpr u32 EMPLACEMENT = S + 0x1000, INSTANCE = S + 0x2000;
constexpr u32 HANDLES = S + 0x4000, HANDLE_SPAN = 0x80, BODIES = S + 0x10000, BODY_SPAN = 0x200;
constexpr u32 SOLDIERS = S + 0x40000, SOLDIER_SPAN = 0x800, SOLDIER_COUNT = 128;
constexpr u32 SOLDIER_POS = 900;  // a spare block of the soldier's record holding its position
// Each soldier's carried-items record with one primary item after it: a magazine of one and room
// for endless magazines, so every pass refills it again.
constexpr u32 ITEMS = S + 0x100000, ITEMS_SPAN = 0x400, ITEM_AT = 0x100;
constexpr float RADIUS = 10.0f, FRAME = 1.0f / 30.0f;

u32 soldier(u32 n) { return SOLDIERS + SOLDIER_SPAN * n; }
u32 item_of(u32 n) { return ITEMS + ITEMS_SPAN * n + ITEM_AT; }
// Magazines the passes have put into the items so far.
u64 refills() {
    u64 n = 0;
    for (u32 k = 0; k < SOLDIER_COUNT; ++k) n += (u32)get(item_of(k), weapon::reserve);
    return n;
}

void noop(CpuContext&, u32) {}
void one(CpuContext& c, u32) { c.v0() = 1; }
void position(CpuContext& c, u32) { c.v0() = POS; }
void rotation(CpuContext& c, u32) { c.v0() = ROT; }
void soldier_position(CpuContext& c, u32) { c.v0() = c.a0() + SOLDIER_POS; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_NOOP, noop},
                               {FN_ONE, one},
                               {FN_POS, position},
                               {FN_ROT, rotation},
                               {FN_SOLDIER_POS, soldier_position}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// Body handle n whose bounds are a 2 x 2 x 2 box standing on (x, 0, z).
u32 body(u32 n, float x, float z) {
    const u32 h = HANDLES + HANDLE_SPAN * n, b = BODIES + BODY_SPAN * n;
    set(h, simhandle::body, b);
    const float box[6] = {x - 1, x + 1, 0.0f, 2.0f, z - 1, z + 1};
    for (u32 i = 0; i < 6; ++i) wrf(b + simbody::bounds + 4 * i, box[i]);
    return h;
}

void build(CpuContext& ctx) {
    gcall<entry::soldier_file_static_init_ctor>(ctx);  // the soldiers' table, as the start-up makes it
    guest_fill(S, 0, SOLDIERS + SOLDIER_COUNT * SOLDIER_SPAN - S);
    // The image's game-data values.
    entry::emplacement_bounds_factor.set(0.5f);
    entry::emplacement_full_turn.set(6.28318548f);
    entry::emplacement_matrix_middle.set(1.0f);
    entry::supply_turn_interval.set(0.5f);
    entry::supply_dead_zone.set(0.01f);
    entry::supply_threshold_angle.set(1.6f);
    entry::supply_reflection_angle.set(3.14159274f);
    entry::supply_max_step.set(0.2f);
    entry::supply_cos_upper.set(1.0f);
    entry::supply_cos_lower.set(-1.0f);
    entry::game_delta.set(FRAME);
    entry::session_game_type.set(0);
    // A wall across +x at 6: the soldiers beyond it on that side are out of sight.
    plane_world::build(entry::sim_world_mesh, {{6.0f, 1}}, [&ctx](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    // The emplacement: at the origin facing -z, its period one frame, no model resource.
    wr32(WT - 12, supply::MODEL_AT);
    wr32(WT - 16, supply::ROOT_AT);
    wr32(WT + wobj::vslot::after_flush.bytes, FN_NOOP);
    wr32(MT + mobj::vslot::position.bytes, FN_POS);
    wr32(MT + mobj::vslot::rotation.bytes, FN_ROT);
    for (u32 k = 0; k < 9; ++k) wrf(ROT + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    const u32 o = EMPLACEMENT;
    wr32(o, WT);
    wr32(o + supply::MODEL_AT, MT);
    wr32(o + supply::ROOT_AT, RT);
    set(o + supply::ROOT_AT, oroot::id, 5000u);
    set(o + supply::MODEL_AT + mobj::model, mcomp::instance, INSTANCE);
    set(o, wobj::link_id, OBJECT_ID_NONE);
    set(o, wobj::body, body(0, 0.0f, 0.0f));
    set(o, supply::tracking, u8{1});
    set(o, supply::radius, RADIUS);
    set(o, supply::radius_sq, RADIUS * RADIUS);
    set(o, supply::period, FRAME);
    set(o, emplace::timer_a, FRAME);
    // The soldiers: a spiral out to twice the radius, so half stand inside it.
    wr32(SOLVT - 12, soldier::MODEL_AT);
    wr32(SOLVT - 16, soldier::REPLICATED_AT);
    wr32(SOLVT + controllable::vslot::position.bytes, FN_SOLDIER_POS);
    wr32(SOLRT + VT_STILL_VALID.bytes, FN_ONE);
    for (u32 n = 0; n < SOLDIER_COUNT; ++n) {
        const u32 s = soldier(n);
        const float r = 2.0f * RADIUS * static_cast<float>(n + 1) / SOLDIER_COUNT, a = 0.7f * static_cast<float>(n);
        const float x = r * std::cos(a), z = r * std::sin(a);
        wr32(s, SOLVT);
        wr32(s + soldier::REPLICATED_AT, SOLRT);
        set(s, soldier::object_id, 7000 + n);
        set(s, soldier::health, 10.0f);
        const u32 record = ITEMS + ITEMS_SPAN * n, item = item_of(n);
        gcall<entry::carried_items_init>(ctx, record, s);
        guest_fill(item, 0, weapon::size);
        set(item, weapon::magazine_size, 1);
        set(item, weapon::magazines, 0x7FFFFFFF);
        set(item, weapon::flags, weapon::RELOAD_FREE);
        wr32(record + citems::primary_slots, item);
        set(record, citems::primary_count, u8{1});
        set(s, soldier::carried_items, record);
        set(s, wobj::body, body(1 + n, x, z));
        wrf(s + SOLDIER_POS, x);
        wrf(s + SOLDIER_POS + 8, z);
        id_table_insert(ctx, entry::lod_entity_table, s, Flavour::id_vbase);
    }
}

void BM_SupplyEmplacementUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    // Built callees are called directly from here on, as in a real run.
    dispatch_route_built_calls(false);
    gcall<entry::supply_emplacement_update>(ctx, EMPLACEMENT);  // the first frame
    const u64 before = refills();
    const u64 host_before = bench::host_allocations();
    for (auto _ : st) gcall<entry::supply_emplacement_update>(ctx, EMPLACEMENT);
    const u64 host_after = bench::host_allocations();
    const double frames = static_cast<double>(st.iterations());
    const u64 served = refills() - before;
    if (served == 0) st.SkipWithError("the pass served no soldier");
    st.SetItemsProcessed(st.iterations() * SOLDIER_COUNT);
    st.counters["ns_per_soldier"] = benchmark::Counter(frames * SOLDIER_COUNT, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    st.counters["served_per_frame"] = static_cast<double>(served) / frames;
    st.counters["host_allocs"] = static_cast<double>(host_after - host_before);
    gcall<entry::soldier_file_static_init_dtor>(ctx);
}
BENCHMARK(BM_SupplyEmplacementUpdate);
}  // namespace
