// The 0x801d vehicle's table of live vehicles and its stick test.
#include <gtest/gtest.h>
#include "game/console/input/input_mapping.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"

namespace entities_vehicle_b_unit_test {
namespace {

constexpr u32 S = 0x09300000u;
constexpr u32 V = S, V_T = S + 0x800, PAD = S + 0x900, PAD_T = S + 0x940, FN_PAD = S + 0xA00;
float g_pad[2];

class VehicleB : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(S, 0, 0x1000);
        set(V, world_obj::vtable, V_T);
        put_word(V_T - 16, vehicle_b::REPLICATED_AT);
        set(V + vehicle_b::REPLICATED_AT, oroot::id, 321u);
        put_word(PAD, PAD_T);
        put_word(PAD_T + imap::channel_value.bytes, FN_PAD);
        register_double(FN_PAD, [](CpuContext& c, u32) { c.setf(0, g_pad[c.a1() & 1u]); });
        g_pad[0] = g_pad[1] = 0.0f;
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
}  // namespace
}  // namespace entities_vehicle_b_unit_test
