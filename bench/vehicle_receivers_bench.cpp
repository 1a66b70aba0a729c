// The vehicles' receivers each frame: the starfighter's update in its steering branch for 64
// craft (two four-sample terrain probes, the region pull, the turn with its angle extraction
// and construction; per craft per frame) and the ground vehicle's aim for 32 vehicles (the
// frame change, the basis, the extraction and the clamps).
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "tests/replicated/level/region_maker.h"
#include "tests/support/height_grid_put.h"
#include "tests/support/image_table.h"
#include "game/gameplay/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/replicated/level/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 OBJECTS = 0x0A000000u;    // owners and entities, 0x800 bytes apart
constexpr u32 TABLES = 0x0A100000u;     // their tables, 0x800 apart (address point at +0x20)
constexpr u32 RECEIVERS = 0x0A200000u;  // receivers, 0x100 apart
constexpr u32 BODY_VT = 0x0A300000u;
constexpr u32 DIRECTION = 0x0A300100u;
constexpr u32 FN = 0x0A400000u;         // host stand-ins for the objects' methods, 16 bytes apart
constexpr u32 REC = 0x400, BODY = 0x500, POS = 0x600, ROT = 0x610;
constexpr u32 CRAFT = 64, VEHICLES = 32;

enum : u32 { F_POS, F_ROT, F_SET_ROT, F_MOVE, F_TAKES_PART, F_BOUNDS, F_COUNT };
constexpr u32 fn(u32 i) { return FN + 16 * i; }
void body_pos(CpuContext& c, u32) { c.v0() = c.a0() - BODY + POS; }
void body_rot(CpuContext& c, u32) { c.v0() = c.a0() - BODY + ROT; }
void set_rot(CpuContext& c, u32) {
    for (u32 i = 0; i < 9; ++i) wr32(c.a0() + ROT + 4 * i, rd32(c.a1() + 4 * i));
}
void move(CpuContext&, u32) {}
// The region's update question, whose routine the image holds is not known: yes (without the
// note the tests' version keeps, which would grow with every frame here).
void takes_part(CpuContext& c, u32) { c.v0() = 1; }
constexpr u32 SIDE = 2;  // the craft's team word and their region's

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{fn(F_POS), body_pos}, {fn(F_ROT), body_rot}, {fn(F_SET_ROT), set_rot}, {fn(F_MOVE), move},
                               {fn(F_TAKES_PART), takes_part}, {fn(F_BOUNDS), region_maker::box_bounds}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    // The level's ground: one height grid cell 2 units up under the whole level.
    height_grid_put::open(ctx);
    height_grid_put::level(ctx, 2.0f);
    // The image's team mask (here one that keeps every team bit).
    image_table_put(entry::team_mask.addr, {0xFu});
    guest_fill(BODY_VT, 0, 64);
    wr32(BODY_VT + 20, fn(F_POS));
    wr32(BODY_VT + 24, fn(F_ROT));
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (u32 i = 0; i < 9; ++i) wrf(entry::mat3_identity + 4 * i, id[i]);
    guest_fill(entry::vec3_zero, 0, 12);
    return true;
}

// An owner with both virtual bases, at `at`, turned by `yaw`.
u32 object(u32 i, u32 id, Vec3 at, float yaw) {
    const u32 o = OBJECTS + 0x800 * i, vt = TABLES + 0x800 * i + 0x20;
    guest_fill(o, 0, 0x800);
    guest_fill(vt - 0x20, 0, 0x800);
    wr32(o, vt);
    wr32(vt - 16, REC);
    wr32(vt - 12, BODY);
    wr32(vt + 44, fn(F_SET_ROT));
    wr32(vt + 136, fn(F_MOVE));
    wr32(o + REC, vt);
    wr32(o + REC + 4, id);
    wr32(o + BODY, BODY_VT);
    wr32(o + BODY + 68, 1);
    vec3_put(o + POS, at);
    mat3_put(o + ROT, rotation_of_angles(Angles{0.0f, yaw, 0.0f}));
    return o;
}

void BM_FlyerReceiverUpdate(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    using namespace flyer_receiver;
    gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the vehicle table
    const struct {
        u32 at;
        float v;
    } consts[] = {{entry::probe_reach_scale.addr, 2.0f}, {entry::probe_near.addr, 1.0f}, {entry::probe_step_share.addr, 0.25f},
                               {entry::flyer_probe_a_reach.addr, 10.0f}, {entry::flyer_probe_a_limit.addr, 30.0f},
                               {entry::flyer_probe_b_reach.addr, 5.0f}, {entry::flyer_probe_b_limit.addr, 60.0f},
                               {entry::flyer_push_min_sq.addr, 0.01f}, {entry::turn_wrap_above.addr, 3.14159274f},
                               {entry::turn_wrap_below.addr, -3.14159274f}, {entry::turn_wrap_turn.addr, 6.28318548f},
                               {entry::turn_dead_band.addr, 0.001f}, {entry::turn_aligned_sq.addr, 0.0001f},
                               {entry::pilot_turn_accel.addr, 1.0f}, {entry::pilot_turn_rate_max.addr, 2.0f},
                               {entry::region_extent_xz.addr, 1.0f}, {entry::region_extent_y.addr, 1.0f}};
    for (const auto& c : consts) wrf(c.at, c.v);
    // The craft's side region: a box of size 100 around (0, 50, 0), far behind them.
    region_maker::objects_start(ctx);
    region_maker::start(ctx, fn(F_TAKES_PART), fn(F_BOUNDS));
    region_maker::classes(ctx, {{{region_maker::QUERY_CATEGORY}, true}});
    const u32 region = region_maker::make(ctx, 0, SIDE);
    region_maker::add_box_around(ctx, region, Vec3{0.0f, 50.0f, 0.0f}, Vec3{100.0f, 100.0f, 100.0f});
    region_maker::file(ctx, region);
    for (u32 i = 0; i < CRAFT; ++i) {
        const u32 o = object(i, 1000 + i, Vec3{u32_to_f32(i) * 40.0f, 40.0f, 900.0f}, 0.1f * u32_to_f32(i));
        gcall<entry::object_team_set>(ctx, o + REC, SIDE);
        const u32 r = RECEIVERS + 0x100 * i;
        guest_fill(r, 0, 0x100);
        set(r, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        set(r, msg_receiver::owner_id, 1000 + i);
        set(r, msg_receiver::flags, msg_receiver::FLAG_RUNNING);
        set(r, receiver_c::owner, o);
        set(r, mode, 2);
        set(r, speed, 20.0f);
        set(r, desired_speed, 20.0f);
        set(r, acceleration, 5.0f);
        set(r, behaviour_flags, PROBE_A | PROBE_B);
        vec3_put(r + velocity, Vec3{0.0f, 0.0f, 20.0f});
    }
    for (auto _ : state) {
        for (u32 i = 0; i < CRAFT; ++i) gcall<entry::flyer_receiver_update>(ctx, RECEIVERS + 0x100 * i, 0.016f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * CRAFT);
}
BENCHMARK(BM_FlyerReceiverUpdate);

void BM_VehicleReceiverAim(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    using namespace vehicle_receiver;
    // The image's class descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::ground_vehicle_type_descriptor);
    gcall<entry::vehicle_entity_register_ctor>(ctx);  // the table of every ground vehicle
    entry::aim_wrap_above.set(3.14159274f);
    entry::aim_wrap_below.set(-3.14159274f);
    entry::aim_wrap_turn.set(6.28318548f);
    entry::aim_rate.set(1.0f);
    for (u32 i = 0; i < VEHICLES; ++i) {
        const u32 o = object(i, 2000 + i, Vec3{0, 0, 0}, 0.0f);
        const u32 e = object(VEHICLES + i, 2000 + i, Vec3{0, 0, 0}, 0.0f);
        // A ground vehicle standing alone: mounted with its own orientation, turned by 0.5.
        set(e, gveh::host_id, 2000 + i);
        mat3_put(e + vehicle::orientation, rotation_of_angles(Angles{0.0f, 0.5f, 0.0f}));
        id_table_push(ctx, entry::ground_vehicle_table, e, 2000 + i);
        const u32 r = RECEIVERS + 0x100 * i;
        guest_fill(r, 0, 0x100);
        set(r, msg_receiver::owner_id, 2000 + i);
        set(r, receiver_c::owner, o);
        set(r, pitch_min, -0.5f);
        set(r, pitch_max, 0.5f);
        set(r, yaw_min, -1.0f);
        set(r, yaw_max, 1.0f);
        set(r, aim_flags, YAW_LIMITS);
    }
    vec3_put(DIRECTION, Vec3{0.3f, 0.2f, 0.9f});
    for (auto _ : state) {
        for (u32 i = 0; i < VEHICLES; ++i) gcall<entry::vehicle_receiver_aim>(ctx, RECEIVERS + 0x100 * i, DIRECTION, 0.016f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * VEHICLES);
}
BENCHMARK(BM_VehicleReceiverAim);
}  // namespace
