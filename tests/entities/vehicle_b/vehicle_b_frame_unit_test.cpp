// The 0x801d vehicle's whole frame through `vehicle_b_update`, every step built except the two
// placeholders (effects and contacts) and the class's own methods: a vehicle steered here pulls
// its pose from the body, moves and turns, and pushes the result back; while the game stands
// still the pose stays and the body's velocity is zeroed.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_vehicle_b_frame_unit_test {
namespace {
using namespace vehicle_b;

constexpr u32 S = 0x09360000u;
constexpr u32 V = S, V_T = S + 0x800, FN_E = S + 0xC00, POS = S + 0x1000, ROT = S + 0x1040, NODE = S + 0x1100;
constexpr u32 HANDLE = S + 0x1400, BODY = S + 0x1500;
std::vector<std::string> g_log;

void method(CpuContext& c, u32 entry) {
    const u32 slot = entry - FN_E;
    c.v0() = 0;
    c.setf(0, 0.0f);
    if (slot == 312) c.v0() = ROT;
    else if (slot == 316) c.v0() = POS;
    else if (slot == 348) c.v0() = OBJECT_ID_NONE;
    else if (slot == 644) c.setf(0, 100.0f);  // top speed
    else if (slot == 648) c.setf(0, -100.0f);
    else if (slot == 652) c.setf(0, 50.0f);  // cruise
    else if (slot == 688) g_log.push_back("turn");
    else if (slot == 672 || slot == 692) g_log.push_back("own update");
}

class VehicleBFrame : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        use_real_heap();
        g_log.clear();
        guest_fill(S, 0, 0x2000);
        for (u32 slot = 0; slot < 0x300; slot += 4) {
            put_word(V_T + slot, FN_E + slot);
            register_double(FN_E + slot, method);
        }
        put_word(V_T - 16, REPLICATED_AT);
        put_word(V_T - 12, MODEL_AT);
        set(V, world_obj::vtable, V_T);
        set(V + REPLICATED_AT, oroot::id, 88u);
        put_word(V + MODEL_AT + 8, NODE);
        set(NODE, tnode::state, tnode::EMPTY);  // a node with no sample yet
        set(V, world_obj::sim_handle, HANDLE);
        set(HANDLE, simhandle::body, BODY);
        for (u32 i = 0; i < 9; ++i) {
            put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
            put_float(V + vehicle::orientation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        }
        for (const i32 voice : {vehicle::voice_a.offset, vehicle::voice_900.offset, vehicle::voice_904.offset}) wr32(V + (u32)voice, ~0u);
        // The engine effects' step (no engine effects here) and the contacts' walk (an empty
        // contact list) run for real.
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        entry::game_delta.set(0.5f);
        entry::vehicle_b_speed_ceiling.set(1000.0f);
        entry::vehicle_b_idle_period.set(10.0f);
        entry::vehicle_b_idle_axis.set(0.1f);
        set(V, idle_timer_a, 5.0f);
        set(V, idle_timer_b, 5.0f);
        set(V, controllable::control_flags, controllable::LOCAL_CONTROL);
        wrf(V + 520, 10.0f);  // thrust per unit of throttle
        set(V, vehicle::axis_blend, 1.0f);
    }
    void frame() {
        g_log.clear();
        gcall<entry::vehicle_b_update>(ctx, V);
    }
};

TEST_F(VehicleBFrame, ASteeredVehicleMovesAndTurnsAndAStillGameKeepsItsPose) {
    put_float(POS + 8, 3.0f);  // the body's place: the pose is pulled from it
    frame();
    EXPECT_EQ(rdf(V + vehicle::position_copy + 8), 3.0f);
    EXPECT_EQ(rdf(V + vehicle::local_velocity + 8), 5.0f) << "throttle 1 for half a second of thrust 10";
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "turn"), g_log.end()) << "the yaw step hands over its turn";
    EXPECT_EQ(get(V, idle_timer_a), 4.5f) << "the idle timers run";
    EXPECT_NE(get(NODE, tnode::state), tnode::EMPTY) << "the model's node took the pose";
    EXPECT_EQ(g_log.back(), "own update");

    // The game stands still: the body stops, the steps that move it do not run.
    entry::draw_override.set(1);
    put_float(BODY + simbody::step_velocity, 7.0f);
    const float vz = rdf(V + vehicle::local_velocity + 8);
    frame();
    EXPECT_EQ(rdf(BODY + simbody::step_velocity), 0.0f);
    EXPECT_EQ(rdf(V + vehicle::local_velocity + 8), vz);
    EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "turn"), g_log.end());
    EXPECT_EQ(get(V, idle_timer_a), 4.5f);
    EXPECT_EQ(g_log.back(), "own update");
}
}  // namespace
}  // namespace entities_vehicle_b_frame_unit_test
