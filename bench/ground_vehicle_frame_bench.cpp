// The ground vehicle's whole frame update for 32 vehicles steered here and 32 steered elsewhere:
// the host and wreck checks, the turret steps (the sticks' rates, the wrap and limits, the node
// for the local ones; the angles read back from the node for the remote ones), the pose pass,
// the sound follow-up and the vehicle base's own frame. Items are vehicles.
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/rotation.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
using namespace gveh;
constexpr u32 OBJECTS = 0x0A000000u, VT = 0x0A100020u, FN = 0x0A200000u;
constexpr u32 POS = 0x0A300000u, ROT = 0x0A300100u;
constexpr u32 VEHICLES = 32, STRIDE = 0x800;
constexpr u32 FN_POS = FN, FN_ROT = FN + 0x10, FN_ZERO = FN + 0x20;

void position(CpuContext& c, u32) { c.v0() = POS; }
void rotation(CpuContext& c, u32) { c.v0() = ROT; }
void zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}

bool ready(CpuContext& ctx, bool local) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_POS, position}, {FN_ROT, rotation}, {FN_ZERO, zero}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    for (u32 k = 0; k < 9; ++k) wrf(entry::mat3_identity + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    mat3_put(ROT, mat3_at(entry::mat3_identity));
    guest_fill(POS, 0, 12);
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);
    gcall<entry::vehicle_base_static_init_ctor>(ctx);
    // The image's class descriptor these statics hand over, at its stand-in place.
    bench::image_data_stand_in(entry::ground_vehicle_type_descriptor);
    gcall<entry::vehicle_entity_register_ctor>(ctx);
    // The class's methods this set-up does not name answer 0.
    for (u32 off = 0; off < 0x300; off += 4) wr32(VT + off, FN_ZERO);
    entry::entity_active_slot.set(0x2FC);  // the image's slot of the activity query, in place of the image: it answers 0
    wr32(VT - 12, MODEL_AT);
    wr32(VT - 16, REPLICATED_AT);
    wr32(VT + controllable::vslot::position.bytes, FN_POS);
    wr32(VT + controllable::vslot::rotation.bytes, FN_ROT);
    entry::turret_angle_lo.set(-3.14159274f);
    entry::turret_angle_hi.set(3.14159274f);
    entry::turret_change_threshold.set(0.001f);
    entry::turret_pose_tolerance.set(0.001f);
    entry::game_delta.set(0.016f);
    entry::real_time.set(1.0f);
    for (u32 i = 0; i < VEHICLES; ++i) {
        const u32 o = OBJECTS + STRIDE * i;
        guest_fill(o, 0, size);
        wr32(o, VT);
        set(o + REPLICATED_AT, oroot::id, 3000 + i);
        set(o, host_id, 3000 + i);
        set(o, vehicle::ring_next, 3000 + i);
        set(o, vehicle::occupant_id, OBJECT_ID_NONE);
        set(o + MODEL_AT, mobj::level, 1.0f);
        set(o + MODEL_AT, mobj::attach_id, OBJECT_ID_NONE);
        set(o, turret_sound, -1);
        set(o, turret_flags, YAW_MODE_CHOSEN);
        set(o, turret_yaw_min, -1.0f);
        set(o, turret_yaw_max, 1.0f);
        if (local) set(o, controllable::control_flags, controllable::LOCAL_CONTROL);
        // A steady stick: the yaw rate the local step takes every frame.
        set(o, vehicle::steer_yaw, 0.5f);
        wrf(o + 480, 1.0f);  // the stick's gain
        wrf(o + 484, 2.0f);  // the rate's limit
        mat3_put(o + base_rotation_applied, mat3_at(entry::mat3_identity));
        mat3_put(o + vehicle::orientation, mat3_at(entry::mat3_identity));
        const u32 node = gcall<entry::cxx_operator_new>(ctx, tnode::size);
        gcall<entry::transform_node_init>(ctx, node);
        set(o, turret_node, node);
        gcall<entry::turret_node_orient>(ctx, o, 0.1f, 0.2f * (float)i / (float)VEHICLES, 1.0f);
        id_table_insert(ctx, entry::vehicle_state_table, o, Flavour::id_vbase);
        id_table_insert(ctx, entry::ground_vehicle_table, o, Flavour::id_vbase);
    }
    dispatch_route_built_calls(false);
    return true;
}

void BM_TurretFrameUpdate(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    const bool local = state.range(0) != 0;
    if (!ready(ctx, local)) return state.SkipWithError("guest memory");
    for (auto _ : state) {
        for (u32 i = 0; i < VEHICLES; ++i) gcall<entry::turret_frame_update>(ctx, OBJECTS + STRIDE * i);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * VEHICLES);
}
BENCHMARK(BM_TurretFrameUpdate)->ArgName("local")->Arg(1)->Arg(0);
}  // namespace
