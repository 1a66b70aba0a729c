// The 0x801d vehicle's table of live vehicles, its stick test and its player control.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/console/input/input_mapping.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/players/entries.h"
#include "game/text/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_a_image_data.h"
#include "game/ui/entries.h"
#include "game/ui/core/entries.h"

namespace entities_vehicle_b_unit_test {
namespace {

constexpr u32 S = 0x09300000u;
constexpr u32 V = S, V_T = S + 0x700, PAD = S + 0xC00, PAD_T = S + 0xC40, FN_PAD = S + 0xA00;
constexpr u32 PAD_SETS = S + 0xD00, FN_OTHER = S + 0xA10;
float g_pad[13];
u32 g_reads = 0;

class VehicleB : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        use_real_heap();
        guest_fill(S, 0, 0x1000);
        set(V, world_obj::vtable, V_T);
        put_word(V_T - 16, vehicle_b::REPLICATED_AT);
        set(V + vehicle_b::REPLICATED_AT, oroot::id, 321u);
        put_word(PAD, PAD_T);
        put_word(PAD_T + imap::channel_value.bytes, FN_PAD);
        register_double(FN_PAD, [](CpuContext& c, u32) {
            ++g_reads;
            c.setf(0, g_pad[c.a1() % 13]);
        });
        for (float& v : g_pad) v = 0.0f;
        g_reads = 0;
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::vehicle_b_type_descriptor);
        gcall<entry::vehicle_b_file_init_ctor>(ctx);
    }
    static u32 table() { return entry::vehicle_b_table; }
};

TEST_F(VehicleB, TheTableHoldsEachVehicleOnceAndFindsItById) {
    gcall<entry::vehicle_b_table_add>(ctx, table(), V);
    gcall<entry::vehicle_b_table_add>(ctx, table(), V);
    EXPECT_EQ(get(table(), idtab::count), 1u);
    EXPECT_EQ(gcall<entry::vehicle_b_table_find>(ctx, table(), 321u, 1u), V);
    EXPECT_EQ(gcall<entry::vehicle_b_table_find>(ctx, table(), OBJECT_ID_NONE, 1u), 0u);
    gcall<entry::vehicle_b_table_remove>(ctx, table(), V);
    EXPECT_EQ(gcall<entry::vehicle_b_table_find>(ctx, table(), 321u, 1u), 0u);
}

// Outside the hold time any deflection counts; within it only one past the dead zone of its
// axis. A vehicle without a mapping reads as still.
TEST_F(VehicleB, TheStickTestHonoursTheHoldTimersDeadZones) {
    EXPECT_EQ(gcall<entry::vehicle_b_stick_active>(ctx, V), 0u);
    set(V, controllable::input_mapping, PAD);
    wrf(V + 344, 0.3f);
    wrf(V + 348, 0.5f);
    struct Case {
        float hold, x, y;
        u32 want;
    };
    const Case cases[] = {{0.0f, 0.01f, 0.0f, 1}, {0.0f, 0.0f, -0.01f, 1}, {0.0f, 0.0f, 0.0f, 0},
                          {-1.0f, 0.3f, 0.5f, 0}, {-1.0f, -0.31f, 0.0f, 1}, {-1.0f, 0.0f, 0.51f, 1}};
    for (const Case& k : cases) {
        wrf(V + 328, k.hold);
        g_pad[0] = k.x;
        g_pad[1] = k.y;
        EXPECT_EQ(gcall<entry::vehicle_b_stick_active>(ctx, V), k.want) << k.hold << " " << k.x << " " << k.y;
    }
}
class VehicleBControl : public VehicleB {
protected:
    void SetUp() override {
        VehicleB::SetUp();
        for (u32 slot = 0; slot < 0x300; slot += 4) put_word(V_T + slot, FN_OTHER);
        register_double(FN_OTHER, [](CpuContext& c, u32) {
            c.v0() = 0;
            c.setf(0, 0.0f);
        });
        put_word(V_T - 16, vehicle_b::REPLICATED_AT);
        set(PAD, imap::layouts, PAD_SETS);
        set(V, controllable::input_mapping, PAD);
        entry::stick_response_scale.set(1.0f);
        entry::stick_response_min.set(-1.0f);
        entry::stick_response_max.set(1.0f);
    }
    void frame() { gcall<entry::vehicle_b_control>(ctx, V); }
};

TEST_F(VehicleBControl, AHaltedVehicleReadsNothingAndAKeptHoldZeroesSteeringOnly) {
    g_pad[0] = 0.5f, g_pad[1] = -0.25f, g_pad[3] = 0.75f;
    set(V, vehicle::flags, 0x8u);  // halted
    set(V, vehicle::steer_yaw, 9.0f);
    frame();
    EXPECT_EQ(g_reads, 0u);
    EXPECT_EQ(get(V, vehicle::steer_yaw), 9.0f);
    // Held, no throttle: steering, pitch and +744 go to 0; strafe and throttle stay as read.
    set(V, vehicle::flags, 0u);
    set(V, vehicle::flags_b, 0x8u);
    set(V, vehicle::axis744, 4.0f);
    frame();
    EXPECT_EQ(get(V, vehicle::steer_yaw), 0.0f);
    EXPECT_EQ(get(V, vehicle::steer_pitch), 0.0f);
    EXPECT_EQ(get(V, vehicle::axis744), 0.0f);
    EXPECT_EQ(get(V, vehicle::axis752), 0.75f);
    EXPECT_EQ(get(V, vehicle::flags_b) & 0x8u, 0x8u);
}

// Any throttle releases the hold in the same frame and the sticks stay as read; when the
// reserve cannot pay for a boost, the boost bit drops and the throttle keeps its read value.
TEST_F(VehicleBControl, ThrottleReleasesTheHoldAndAnUnpaidBoostDoesNotBoost) {
    g_pad[0] = 0.5f, g_pad[2] = 0.25f;
    set(V, vehicle::flags_b, 0x8u);
    frame();
    EXPECT_EQ(get(V, vehicle::flags_b) & 0x8u, 0u);
    EXPECT_EQ(get(V, vehicle::steer_yaw), 0.5f);
    entry::game_delta.set(1.0f);
    set(V, vehicle::step_rate, 1.0f);  // this frame's drain is 1; the class reports no reserve
    set(V, vehicle::flags, 0x4u);
    g_pad[4] = 1.0f;
    frame();
    EXPECT_EQ(get(V, vehicle::flags) & 0x104u, 0x100u);
    EXPECT_EQ(get(V, vehicle::axis_blend), 0.25f);
}

// Channel 12 pressed before any release leaves the press bit clear; once released it is set in
// every pressed frame until someone else clears the ready bit.
TEST_F(VehicleBControl, TheLatchChannelCountsOnlyAfterItsFirstRelease) {
    const std::vector<std::pair<float, u32>> frames = {{1.0f, 0u}, {0.0f, 0u}, {1.0f, 2u}, {1.0f, 2u}};
    for (const auto& [value, want] : frames) {
        g_pad[12] = value;
        frame();
        EXPECT_EQ(get(V, vehicle::flags_b) & 0x2u, want) << value;
    }
    EXPECT_NE(get(V, vehicle::flags) & 0x1000u, 0u);
}
}  // namespace
}  // namespace entities_vehicle_b_unit_test
