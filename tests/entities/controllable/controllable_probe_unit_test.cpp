// The ground probe below the aim, over the real world cast of an empty level: its interval on
// the message clock, the game mode that switches it off, and the controlling player's view
// used and given back in split screen.
#include <gtest/gtest.h>
#include <vector>
#include "game/players/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/guest_fixture.h"

namespace entities_controllable_probe_unit_test {
namespace {

using namespace controllable;

constexpr u32 S = 0x09300000u;
constexpr u32 SELF = S, PRIMARY = S + 0x1000, ID_AT = 760, PLAYER = S + 0x2000, PLAYER_VT = S + 0x2400;
constexpr u32 BLOCKER = S + 0x2800, BLOCKER_VT = S + 0x2C00, BLOCKER_ROOT_VT = S + 0x2E00;
constexpr u32 FN_CONTROLLER = S + 0x3000, FN_TAKES = S + 0x3010, FN_RAY_TEST = S + 0x3020;
constexpr u32 PLAYER_ID = 1500;
u32 g_controller = PLAYER_ID;
std::vector<u32> g_views;  // the view current at each object cast

class ControllableProbe : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_controller = PLAYER_ID;
        g_views.clear();
        guest_fill(S, 0, 0x4000);
        set(SELF, world_obj::vtable, PRIMARY);
        put_word(PRIMARY - 16, ID_AT);
        put_word(PRIMARY + vslot::controller_id.bytes, FN_CONTROLLER);
        set(SELF + ID_AT, oroot::id, 4321u);
        register_double(FN_CONTROLLER, [](CpuContext& c, u32) { c.v0() = g_controller; });
        // A simulation object of the test's own class in the objects' list: the aim ray's object
        // pass asks it, and it notes the view current then (and is never hit).
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        put_word(BLOCKER_VT - 12, 0x40);
        put_word(BLOCKER, BLOCKER_VT);
        put_words(BLOCKER + 0x40, {BLOCKER_ROOT_VT, 951, 0});
        put_word(BLOCKER_ROOT_VT + VT_TAKES_RAY_QUERIES.bytes, FN_TAKES);
        put_word(BLOCKER_VT + VT_SIM_RAY_TEST.bytes, FN_RAY_TEST);
        register_double(FN_TAKES, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(FN_RAY_TEST, [](CpuContext& c, u32) {
            g_views.push_back(entry::view_index.get());
            EXPECT_EQ(get(c.a1(), query::excluded_id), 4321u);
            EXPECT_EQ(get(c.a1(), query::max_distance), 100.0f);
        });
        id_table_insert(ctx, entry::object_list, BLOCKER, Flavour::shared);
        // An empty level for the world cast.
        plane_world::build(entry::sim_world_mesh, {}, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
        // The image's constants.
        entry::probe_aim_length.set(100.0f);
        entry::probe_start_fraction.set(0.9f);
        entry::probe_direction_y.set(-1.0f);
        entry::probe_length.set(5.0f);
        entry::probe_interval.set(0.5f);
        entry::mode_flags.set(0x2);
        // Two views; the controlling player watches through the second.
        entry::view_count.set(2);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' file: their table and the status table
        put_word(PLAYER_VT - 12, 0x40);
        put_word(PLAYER, PLAYER_VT);
        put_words(PLAYER + 0x40, {PLAYER_VT, PLAYER_ID, 0});
        put_word(PLAYER + 92, 1);
        id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
    }
    u32 tick() { return gcall<entry::target_ray_probe_tick>(ctx, SELF); }
};

TEST_F(ControllableProbe, OneProbePerIntervalInTheControllingPlayersView) {
    entry::sync_time.set(10.0f);
    EXPECT_EQ(tick(), 1u);  // nothing below the aim in an empty level
    EXPECT_EQ(g_views, std::vector<u32>{1});
    EXPECT_EQ(entry::view_index.get(), 0u);
    EXPECT_EQ(get(SELF, probe_time), 10.0f);
    // Within the interval the stored answer is returned and no probe runs.
    set(SELF, control_flags, 0u);
    entry::sync_time.set(10.5f);
    EXPECT_EQ(tick(), 0u);
    EXPECT_EQ(g_views.size(), 1u);
    entry::sync_time.set(10.6f);
    EXPECT_EQ(tick(), 1u);
    EXPECT_EQ(g_views.size(), 2u);
    // No controlling player: view 0 for the probe.
    g_controller = OBJECT_ID_NONE;
    entry::view_index.set(1);
    entry::view_current.set(render_ctx_record(1));
    entry::sync_time.set(20.0f);
    tick();
    EXPECT_EQ(g_views.back(), 0u);
    EXPECT_EQ(entry::view_index.get(), 1u);
}

TEST_F(ControllableProbe, AGameModeWithoutProbesClearsTheAnswer) {
    set(SELF, control_flags, PROBE_MISSED | LOCAL_CONTROL);
    entry::mode_flags.set(0x1);
    entry::sync_time.set(10.0f);
    EXPECT_EQ(tick(), 0u);
    EXPECT_EQ(get(SELF, control_flags), LOCAL_CONTROL);
    EXPECT_TRUE(g_views.empty());
    EXPECT_EQ(entry::view_index.get(), 0u);
}

}  // namespace
}  // namespace entities_controllable_probe_unit_test
