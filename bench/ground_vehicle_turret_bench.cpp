// The ground vehicle's turret each frame for 32 vehicles: the camera's view (one ray over the
// empty world per vehicle), and the turret pose pass while nothing moves (it must leave every
// node alone) and while the turret turns every frame.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace gveh;
// Times two game routines over 32 hand-laid vehicles that sit 0x800 bytes apart in guest memory
// and share one class table. Each benchmark calls ready first, which writes the tables, tunables
// and objects and runs one untimed pose pass per vehicle, and only then enters its timed loop.
// Position and rotation come from host doubles that return the same two guest addresses for every
// vehicle, so the vehicles differ only in their ids and attach nodes.
constexpr u32 OBJECTS = 0x0A000000u, VT = 0x0A100020u, FN_POS = 0x0A200000u, FN_ROT = 0x0A200010u;
constexpr u32 POS = 0x0A300000u, ROT = 0x0A300100u, OUT = 0x0A300200u, OUT_ROT = 0x0A300300u;
constexpr u32 VEHICLES = 32, STRIDE = 0x800;

// The result is a guest address in v0, not the value itself, so POS must hold readable floats
// before a routine asks for it.
void position(CpuContext& c, u32) { c.v0() = POS; }
void rotation(CpuContext& c, u32) { c.v0() = ROT; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_POS, position}, {FN_ROT, rotation}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    // Ones land at k = 0, 4 and 8, the diagonal of a 3 x 3 matrix. This must come before the
    // copies into ROT and the vehicles below.
    for (u32 k = 0; k < 9; ++k) wrf(entry::mat3_identity + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    mat3_put(ROT, mat3_at(entry::mat3_identity));
    guest_fill(POS, 0, 12);
    gcall<entry::vehicle_base_static_init_ctor>(ctx);
    // The words below the class table hold the distance from an object's start to its bases, and
    // must match the offsets the loop below uses to fill them.
    wr32(VT - 12, MODEL_AT);
    wr32(VT - 16, REPLICATED_AT);
    wr32(VT + controllable::vslot::position.bytes, FN_POS);
    wr32(VT + controllable::vslot::rotation.bytes, FN_ROT);
    entry::turret_pose_tolerance.set(0.001f);
    entry::view_full_extent.set(1.0f);
    entry::view_extension.set(0.5f);
    entry::game_delta.set(0.016f);
    for (u32 i = 0; i < VEHICLES; ++i) {
        const u32 o = OBJECTS + STRIDE * i;
        // Clearing comes first: it would wipe the class table pointer and ids if it ran later.
        guest_fill(o, 0, size);
        wr32(o, VT);
        set(o + REPLICATED_AT, oroot::id, 3000 + i);
        set(o, host_id, 3000 + i);
        set(o, vehicle::occupant_id, 1u);
        set(o + MODEL_AT, mobj::level, 1.0f);
        mat3_put(o + base_rotation_applied, mat3_at(entry::mat3_identity));
        mat3_put(o + vehicle::orientation, mat3_at(entry::mat3_identity));
        set(o, view_eye_z, 4.0f);
        set(o, view_eye_y, 1.0f);
        set(o, view_extend_rate, 1.0f);
        // Each vehicle gets its own node, so a flag set on one never counts for another.
        const u32 node = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
        gcall<entry::animnode_construct_a>(ctx, node, 0u, 0u);
        set(o + MODEL_AT, mobj::attach_node, node);
        id_table_insert(ctx, entry::vehicle_state_table, o, Flavour::id_vbase);
        gcall<entry::turret_pose_pass>(ctx, o, 1u);
    }
    dispatch_route_built_calls(false);
    return true;
}

void BM_GroundVehicleView(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    for (auto _ : state) {
        // Every vehicle writes to the same OUT and OUT_ROT, so only the last result of a frame
        // remains.
        for (u32 i = 0; i < VEHICLES; ++i) gcall<entry::vehicle_view_transform>(ctx, OBJECTS + STRIDE * i, OUT, OUT_ROT);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * VEHICLES);
}
BENCHMARK(BM_GroundVehicleView);

void BM_TurretPosePass(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    const bool moving = state.range(0) != 0;
    u32 writes = 0;
    float yaw = 0.0f;
    for (auto _ : state) {
        // A step of 0.01 is ten times the 0.001 pose tolerance set in ready. With argument 0 the
        // yaw stays at 0.
        yaw += moving ? 0.01f : 0.0f;
        for (u32 i = 0; i < VEHICLES; ++i) {
            const u32 o = OBJECTS + STRIDE * i, node = get(o + MODEL_AT, mobj::attach_node);
            set(node, anode::flags, get(node, anode::flags) & ~anode::FIXED_ROTATION);
            set(o, turret_yaw, yaw);
            gcall<entry::turret_pose_pass>(ctx, o, 0u);
            // The flag was cleared just before the pass, so finding it set again shows that the
            // pass wrote this node.
            writes += (get(node, anode::flags) & anode::FIXED_ROTATION) != 0 ? 1u : 0u;
        }
        benchmark::ClobberMemory();
    }
    // Averaged over frames, this runs from 0 (no node touched) to 32 (every node written).
    state.counters["node_writes_per_frame"] =
        benchmark::Counter(static_cast<double>(writes) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * VEHICLES);
}
BENCHMARK(BM_TurretPosePass)->Arg(0)->Arg(1);
}  // namespace
