// One frame of the soldier's powered flight for 32 flying soldiers steered here, each with a body
// of its own: the frame hook, the flight model (damping, the stick read through the input
// mapping, the three thrust ramps, the turn toward the look heading with the soldier's real
// heading set, the bob, the body's velocity), the reserve's drain, the loop sound's attempt and
// the effects' level. The soldiers' methods and the input mapping's channel read are small host
// doubles at code-range addresses.
//   ondrel_bench --benchmark_filter=SoldierFlight
#include <benchmark/benchmark.h>
#include <cmath>
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/support/image_table.h"

namespace {
constexpr u32 COUNT = 32;
constexpr u32 DATA = 0x09200000u, STRIDE = 0x1000;  // per soldier: the soldier, then its set, action, handle, body
constexpr u32 SET_AT = 0x600, COMP_AT = 0x700, HANDLE_AT = 0x800, BODY_AT = 0x900, POS_AT = 0xD00;
constexpr u32 SVT = 0x09300000u, MAPPING = 0x09301000u, MVT = 0x09301100u, ROT = 0x09302000u, LOOK = 0x09302100u;
constexpr u32 POOL = 0x0A000000u;
constexpr u32 FN = 0x08A2D200u;  // the doubles' code addresses, 0x10 apart
constexpr u32 FN_COUNT = 6;

void zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void position(CpuContext& c, u32) { c.v0() = c.a0() + POS_AT; }
void rotation(CpuContext& c, u32) { c.v0() = ROT; }
void look(CpuContext& c, u32) { c.v0() = LOOK; }
void velocity(CpuContext& c, u32) { vec3_put(c.a1(), Vec3{0.5f, 0.0f, 1.0f}); }
// Forward and a little to the side, nothing up or down.
void channel(CpuContext& c, u32) { c.setf(0, c.a1() == 4 ? 1.0f : c.a1() == 5 ? 0.25f : 0.0f); }

u32 soldier_at(u32 i) { return DATA + STRIDE * i; }

void yaw(u32 m, float a) {
    guest_fill(m, 0, 36);
    wrf(m, std::cos(a)), wrf(m + 8, std::sin(a)), wrf(m + 16, 1.0f), wrf(m + 24, -std::sin(a)), wrf(m + 32, std::cos(a));
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    for (u32 i = 0; i < FN_COUNT; ++i)
        if (dispatch_lookup(FN + 0x10 * i) != nullptr) return false;
    bench::install_game_table({{FN, zero},
                               {FN + 0x10, position},
                               {FN + 0x20, rotation},
                               {FN + 0x30, look},
                               {FN + 0x40, velocity},
                               {FN + 0x50, channel}});
    bench::use_real_heap(POOL);
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    entry::sim_world_step_scale.set(1.0f);
    entry::game_delta.set(1.0f / 60.0f);
    entry::game_time.set(10.0f);
    gcall<entry::soldier_file_static_init_ctor>(ctx);  // the soldier table, as the start-up makes it

    // The flight's image constants and what a successful class load leaves in its tunables.
    const struct {
        u32 off;
        float v;
    } constants[] = {{0x34, 2.0f},  {0x38, 1.0f},     {0x3C, 0.5f},    {0x40, 1.5f},     {0x44, 1.0f},   {0x48, 1.0f},
                     {0x4C, -1.0f}, {0x50, 1.0f},     {0x54, 1.0f},    {0x58, -1.5708f}, {0x5C, 1.5708f}, {0x60, 6.2832f},
                     {0x64, 1.0f},  {0x68, 0.05f},    {0x6C, -0.05f},  {0x70, 0.5f},     {0x74, 0.25f},  {0x78, 1.0f},
                     {0x7C, 3.0f}},
      tunables[] = {{0x14, 100.0f}, {0x18, 1.0f}, {0x1C, 4.0f}, {0x20, 0.5f}, {0x24, 2.0f}, {0x28, 1.0f}, {0x2C, 0.01f},
                    {0x30, 2.0f},   {0x34, 1.0f}, {0x38, 1.0f}, {0x3C, 2.0f}, {0x40, 1.0f}, {0x44, 3.0f}, {0x48, 100.0f}};
    for (const auto& e : constants) wrf(entry::flight_constants + e.off, e.v);
    guest_fill(entry::flight_tunables, 0, 0x50);
    for (const auto& e : tunables) wrf(entry::flight_tunables + e.off, e.v);
    wr8(entry::flight_tunables + 0x4C, 1);
    // The flight's class table: its own methods at their entries, the inherited queries answer 0.
    u32 words[29] = {};
    for (const u32 at : {0x38u, 0x40u, 0x70u}) words[at / 4] = FN;
    words[0x34 / 4] = entry::flight_is_done.addr;
    words[0x6C / 4] = entry::flight_on_finished.addr;
    words[0x08 / 4] = entry::flight_update.addr;
    image_table_put(entry::flight_action_vtable, words, 29);

    // The soldiers' class: the queries the flight asks; every other slot answers 0.
    for (u32 n = 0; n < 0x300; n += 4) wr32(SVT + n, FN);
    wr32(SVT - 16, soldier::REPLICATED_AT), wr32(SVT - 12, soldier::MODEL_AT);
    wr32(SVT + controllable::vslot::position.bytes, FN + 0x10);
    wr32(SVT + controllable::vslot::rotation.bytes, FN + 0x20);
    wr32(SVT + controllable::vslot::look_matrix.bytes, FN + 0x30);
    wr32(SVT + 368, FN + 0x40);
    guest_fill(MAPPING, 0, 0x200);
    wr32(MAPPING, MVT);
    wr32(MVT + 16, FN + 0x50);
    yaw(ROT, 0.0f);
    yaw(LOOK, 0.5f);  // the look heading lies outside the dead zone: the soldier turns

    for (u32 i = 0; i < COUNT; ++i) {
        const u32 s = soldier_at(i), set_ = s + SET_AT, comp = s + COMP_AT, handle = s + HANDLE_AT;
        guest_fill(s, 0, STRIDE);
        wr32(s, SVT);
        set(s + soldier::REPLICATED_AT, oroot::id, 100 + i);
        set(s, soldier::health, 100.0f);
        set(s, controllable::components, set_);
        set(set_, compholder::owner, s);
        set(s, controllable::input_mapping, MAPPING);
        set(s, controllable::control_flags, controllable::LOCAL_CONTROL);
        set(s, soldier::regen_value, 1000.0f);
        set(handle, simhandle::body, s + BODY_AT);
        wr32(s + 40, handle);
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, s);
        gcall<entry::flight_action_init>(ctx, comp, set_);
    }
    // Built callees are called directly from here on, as in a real run.
    dispatch_route_built_calls(false);
    return true;
}

void BM_SoldierFlight32(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("guest memory, or a method address is taken");
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::flight_update>(ctx, soldier_at(i) + COMP_AT);
        benchmark::DoNotOptimize(rdf(soldier_at(0) + BODY_AT + simbody::step_velocity));
    }
    if (rdf(soldier_at(COUNT - 1) + COMP_AT + 212 + 8) == 0.0f) st.SkipWithError("no forward thrust built up");
    if (!(get(soldier_at(0), soldier::regen_value) < 1000.0f)) st.SkipWithError("the reserve was not drained");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_SoldierFlight32);
}  // namespace
