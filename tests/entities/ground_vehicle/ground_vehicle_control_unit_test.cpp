// The ground vehicle's player control: the view axes shaped and then steered by the mouse, the
// hold and the final clamp, the two triggers with their gates, the target button, the requests
// that end the frame, and the mapping made for the controlling player.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_vehicle.h"
#include "game/flow/flow/entries.h"
#include "tests/entities/ground_vehicle/vehicle_control_fixture.h"

namespace entities_ground_vehicle_control_unit_test {
namespace {

using namespace vehicle_control_test;
using namespace vctl;

float g_sway_hold = 0.0f;
u32 g_view_hold = 0, g_sway_profile = 0;

class GroundVehicleControl : public VehicleControlFixture {
protected:
    void SetUp() override {
        VehicleControlFixture::SetUp();
        control_setup(gveh::size, gveh::REPLICATED_AT);
        // The image's axis bounds and profile defaults, stood in for: no rule can find them, so a real run
        // stops at the first read.
        entry::ground_vehicle_axis_limit.set(1.0f);
        entry::ground_vehicle_axis_low.set(-1.0f);
        g_sway_hold = 0.0f;
        g_view_hold = 0;
        g_sway_profile = 0;
        // The three methods of the class whose table slots are not known. A real run: view_hold_query,
        // sway_hold and sway_profile log once and go on with 0 here, so the view never holds still.
        stand_in_placeholder("view_hold_query", [](CpuContext& c, u32) { c.v0() = g_view_hold; });
        stand_in_placeholder("sway_hold", [](CpuContext& c, u32) { c.setf(0, g_sway_hold); });
        stand_in_placeholder("sway_profile", [](CpuContext& c, u32) { c.v0() = g_sway_profile; });
    }
    void frame() {
        g_log.clear();
        g_sent.clear();
        g_read.clear();
        gcall<entry::vehicle_control>(ctx, OBJ);
    }
};

TEST_F(GroundVehicleControl, MouseSteeringComesAfterTheShapingAndAFullStickStaysAtOne) {
    frame();
    mouse(100, 10, -10);
    frame();
    EXPECT_NEAR(get(OBJ, view_axis_y), steer_value(10), 1e-5f) << "no stick: the axis is the steering";
    EXPECT_NEAR(get(OBJ, view_axis_x), steer_value(10), 1e-5f);

    // A smaller axis limit scales the stick after the curve, but not the mouse: it comes later.
    entry::ground_vehicle_axis_limit.set(0.5f);
    g_pad[0] = 0.4f;
    mouse(100, 10, 0);
    frame();
    EXPECT_NEAR(get(OBJ, view_axis_y), 0.4f * 0.5f + steer_value(10), 1e-5f);

    entry::ground_vehicle_axis_limit.set(1.0f);
    g_pad[0] = 1.0f;
    g_pad[2] = 0.25f;
    mouse(100, 50, 0);
    frame();
    EXPECT_EQ(get(OBJ, view_axis_y), 1.0f) << "full stick and the mouse the same way: 1, not 2";
    EXPECT_EQ(get(OBJ, move_axis), 0.25f);

    // A held view with a sway hold zeroes both axes before the clamp.
    g_view_hold = 1;
    g_sway_hold = 0.5f;
    set(OBJ, aux_axis, 3.0f);
    frame();
    EXPECT_EQ(get(OBJ, view_axis_y), 0.0f);
    EXPECT_EQ(get(OBJ, view_axis_x), 0.0f);
    EXPECT_EQ(get(OBJ, aux_axis), 1.0f) << "the third axis is clamped too";
}

TEST_F(GroundVehicleControl, ThePrimaryTriggerAndItsGates) {
    struct Case {
        u8 option;
        u32 profile;
        i32 game_type;
        u32 set_bits;
    };
    const Case cases[] = {
        {0, 0, 0, PRIMARY}, {1, 0, 0, 0}, {1, 0, 5, PRIMARY}, {1, 2, 0, PRIMARY},
    };
    g_pad[11] = 1.0f;
    g_pad[12] = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + " " + std::to_string(c.profile) + " " + std::to_string(c.game_type));
        set(OBJ, gveh::control_bits, 0u);
        set(OBJ, gveh::turret_option_a, c.option);
        g_sway_profile = c.profile;
        entry::game_type.set(c.game_type);
        frame();
        EXPECT_EQ(get(OBJ, gveh::control_bits), c.set_bits | SECONDARY);
    }
    // A first item whose fill reached its capacity holds the primary trigger back.
    const u32 item = S + 0x6000;
    put_word(OBJ + vehicle::weapons_0, item);
    set(OBJ, gveh::turret_option_a, u8{0});
    set(item, Field<u32, 520>{}, 1u << 26);
    set(item, Field<float, 144>{}, 2.0f);
    set(item, Field<float, 148>{}, 2.0f);
    set(OBJ, gveh::control_bits, 0u);
    frame();
    EXPECT_EQ(get(OBJ, gveh::control_bits), SECONDARY);
    set(item, Field<float, 144>{}, 1.0f);
    set(OBJ, gveh::control_bits, 0u);
    frame();
    EXPECT_EQ(get(OBJ, gveh::control_bits), PRIMARY | SECONDARY);
}

TEST_F(GroundVehicleControl, TheTargetButtonActsOnceAndNeedsItems) {
    set(OBJ, vehicle::weapon_count_0, 1u);
    g_pad[6] = 1.0f;
    frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"target 999", "mapping off"}));
    frame();
    EXPECT_EQ(g_log, std::vector<std::string>{"mapping off"}) << "held: no second action";

    set(OBJ, vehicle::weapon_count_0, 0u);
    g_pad[6] = 0.0f;
    frame();
    g_pad[6] = 1.0f;
    g_pad[9] = 1.0f;
    frame();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_read.count(9), 0u);
}

TEST_F(GroundVehicleControl, EitherRequestEndsTheFrameAndLeaveComesFirst) {
    hear_messages(4);
    set(OBJ, vehicle::occupant_id, 4321u);
    g_pad[7] = 1.0f;
    g_pad[8] = 1.0f;
    frame();
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 0x8065u);
    ASSERT_EQ(g_sent[0].words.size(), 2u);
    EXPECT_EQ(g_sent[0].words[1], 4321u);
    EXPECT_EQ(g_read.count(15) + g_read.count(16), 0u);

    g_pad[7] = 0.0f;
    frame();
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 0x806Cu);
    EXPECT_EQ(g_read.count(15) + g_read.count(16), 0u);

    g_pad[8] = 0.0f;
    frame();
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(g_read.count(15) + g_read.count(16), 2u) << "no request: the zoom channels are read";

    // Destroyed: no input at all.
    set(OBJ, vehicle::flags, 0x8u);
    frame();
    EXPECT_TRUE(g_read.empty());
}

TEST_F(GroundVehicleControl, AnUnknownControllerGetsAMappingOnSlotZero) {
    entry::ground_vehicle_profile_a_default.set(3.0f);
    entry::ground_vehicle_profile_b_default.set(4.0f);
    set(OBJ, controllable::input_mapping, 0u);
    mapping_tables_put();
    gcall<entry::vehicle_input_setup>(ctx, OBJ);
    const u32 m = get(OBJ, controllable::input_mapping);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(get(m, imap::vtable), entry::input_mapping_vtable_b) << "the image's table of the vehicle's mapping";
    EXPECT_EQ(get(m, imap::owner), 0);
    EXPECT_EQ(get(OBJ, profile_a), 3.0f);
    EXPECT_EQ(get(OBJ, profile_b), 4.0f);
}

}  // namespace
}  // namespace entities_ground_vehicle_control_unit_test
