// The in-control step of a local player controller: which control calls an entity gets (alive,
// dead, a dead vehicle that keeps its driver, console or idle warning up, network tick), the status
// request held back while a flyer's line is blocked, the choices sent, and the two HUD notices.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/console/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/session/snapshot/entries.h"
#include "game/simulation/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "tests/hud/hud_player.h"
#include "tests/math/geometry_fixture.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/standing_body.h"

namespace players_controller_control_unit_test {
namespace {
// Runs controller_control_update one frame at a time on hand-built guest objects and checks which
// entity calls it makes and which controller fields it changes. The class tables are made up:
// their slots lead to doubles that append a word to g_log, and `run` turns that log into one
// string. The update looks its entity up by id, so a test files an entity in the tables that give
// it its kind, then makes a controller holding the same id. The HUD panel is a real one, read back
// through g_hud.
constexpr u32 CONTROLLER_VT = 0x09000100u, ENTITY_VT = 0x09000200u, FN = 0x09003000u;
// The first two are offsets of virtual bases inside an entity, so the health float lies at 0x60 +
// 84 = 180 from its start. They must agree with the words SetUp puts below ENTITY_VT.
constexpr u32 ID_BASE = 0x40, SHARED_BASE = 0x60, HEALTH = 84;
constexpr u32 HUD_TEXTS = 0x09011000u;
constexpr u32 QUESTION_KIND = 2, QUESTION_KEY = 0xABF76D5Eu, PROTECTION_KEY = 0x58F8407Du;
std::vector<std::string> g_log;
u32 g_hud = 0;  // the notification panel of the controllers' HUD record

class ControllerControl : public GuestFixture {
protected:
    // The level mesh's arrays come from the game heap.
    std::function<u32(u32)> world_alloc() {
        // Allocates through the game's operator new, so a world can be built only once
        // use_real_heap has run. The lambda holds `this` and must not outlive the fixture.
        return [this](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); };
    }
    void SetUp() override {
        GuestFixture::SetUp();
        geo_test::cast_constants_put();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        // The tables start empty: an entity counts as a soldier, flyer or vehicle only when a test
        // inserts it in that table.
        for (u32 t : {entry::render_object_table, entry::lod_entity_table, entry::vehicle_state_table, entry::ground_vehicle_table,
                      entry::flyer_table, entry::object_list})
            id_table_init(ctx, t, 2);
        // A world with no walls, so no line is blocked until a test builds one.
        plane_world::build(entry::sim_world_mesh, {}, world_alloc());
        put_word(CONTROLLER_VT - 12, lpc::ROOT);
        // Virtual-base offsets sit just below the class table's address: at -16 the base with the
        // id, at -12 the one with the health.
        put_word(ENTITY_VT - 16, ID_BASE);
        put_word(ENTITY_VT - 12, SHARED_BASE);
        // The order matters: the loop picks the double by index, so entry 0 must stay the control
        // slot and entry 1 the input slot.
        const std::pair<u32, const char*> slots[] = {{0xD8, "control"}, {0xD4, "input"}};
        for (u32 k = 0; k < 2; ++k) {
            register_double(FN + 0x40 * k, k == 0 ? GuestFn([](CpuContext&, u32) { g_log.push_back("control"); })
                                                  : GuestFn([](CpuContext&, u32) { g_log.push_back("input"); }));
            put_word(ENTITY_VT + slots[k].first, FN + 0x40 * k);
        }
        register_double(FN + 0x100, [](CpuContext&, u32) { g_log.push_back("tick"); });
        put_word(CONTROLLER_VT + 0x10, FN + 0x100);
        // The display started for real: each controller, in local slot 0, finds record 0.
        g_hud = hud_test::hud_start_panel(ctx, HUD_TEXTS);
        ASSERT_NE(g_hud, 0u);
        // Half a second is exact in binary, so the countdowns can be followed by hand: 0.75, 0.25,
        // -0.25.
        entry::game_delta.set(0.5f);
        // With a length of 4 the scale decides the flyer's reach; the floor of 3 would take over
        // only for lengths below 1.5.
        entry::controller_flyer_ray_scale.set(2.0f);
        entry::controller_flyer_ray_floor.set(3.0f);
    }
    // Zero-filled, so the controller begins in slot 0 with no flags, no pending answer and no
    // protection time. State and request both start as playing, which is why an unchanged request
    // reads 3 in the tests.
    u32 controller(u32 entity) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, lpc::size);
        guest_fill(c, 0, lpc::size);
        put_word(c, CONTROLLER_VT);
        set(c, lpc::id, next_id_++);
        set(c, lpc::entity, entity);
        set(c, lpc::state, lpc::STATE_PLAYING);
        set(c, lpc::requested, lpc::STATE_PLAYING);
        hud_test::hud_player_file(ctx, c);
        return c;
    }
    // Files the entity in the render object table only; its kind is left to the test. The class
    // table and the id are written before the insert, which needs them to file the object.
    u32 entity(u32 id, float health) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, 0x600);
        guest_fill(e, 0, 0x600);
        put_word(e, ENTITY_VT);
        set(e + ID_BASE, oroot::id, id);
        wrf(e + SHARED_BASE + HEALTH, health);
        id_table_insert(ctx, entry::render_object_table, e, Flavour::id_vbase);
        return e;
    }
    // The protection notice on channel 4, and the question as the centre message.
    bool shown() { return gcall<entry::notify_ch4_contains>(ctx, g_hud, PROTECTION_KEY, HUD_TEXT_GROUP) != 0; }
    static u32 centre() { return g_hud + npanel::centre; }
    // The log is cleared first, so the string covers a single frame, in call order. An empty
    // string means no double was reached, not that the update did nothing: notices and requests
    // may still have changed.
    std::string run(u32 c) {
        g_log.clear();
        gcall<entry::controller_control_update>(ctx, c);
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
        return s;
    }

private:
    u32 next_id_ = 100;
};

TEST_F(ControllerControl, TheEntityIsControlledWhileAliveOrAVehicleThatKeepsItsDriver) {
    struct Case {
        const char* what;
        float health;
        bool vehicle, ground;
        u32 ground_flags;
        u8 keeps;
        bool console;
        u32 idle;
        u8 tick;
        const char* calls;
        u32 requested;
    };
    // Health 0 and -1 both count as dead, while a NaN fails the comparison and stays alive. A dead
    // entity that is not kept gets no calls and moves the request from 3 to 4. An open console, or
    // idle state 2 or 3, drops only the input call.
    const Case cases[] = {
        {"alive", 10, false, false, 0, 0, false, 0, 0, "control,input", 3},
        {"alive, console open", 10, false, false, 0, 0, true, 0, 0, "control", 3},
        {"alive, idle warning", 10, false, false, 0, 0, false, 2, 0, "control", 3},
        {"alive, idle countdown", 10, false, false, 0, 0, false, 3, 0, "control", 3},
        {"alive, idle dismissed", 10, false, false, 0, 0, false, 1, 0, "control,input", 3},
        {"alive, network tick", 10, false, false, 0, 0, false, 0, 1, "control,input,tick", 3},
        {"dead soldier", 0, false, false, 0, 0, false, 0, 0, "", 4},
        {"health no number, not dead", std::nanf(""), false, false, 0, 0, false, 0, 0, "control,input", 3},
        {"dead ground vehicle, sound", -1, true, true, 0, 0, false, 0, 0, "control,input", 3},
        {"dead ground vehicle, wrecked", -1, true, true, 0x200, 0, false, 0, 0, "", 4},
        {"dead wrecked, keeps its driver", -1, true, true, 0x200, 1, false, 0, 0, "control,input", 3},
        {"dead other vehicle", -1, true, false, 0, 0, false, 0, 0, "", 4},
        {"dead other vehicle, keeps driver", -1, true, false, 0, 1, false, 0, 0, "control,input", 3},
    };
    for (const Case& k : cases) {
        // Each row reuses id 500, so the previous row's entity must leave the tables or a lookup
        // could still find it or its vehicle kind.
        for (u32 t : {entry::render_object_table, entry::vehicle_state_table, entry::ground_vehicle_table}) id_table_clear(ctx, t);
        const u32 e = entity(500, k.health);
        if (k.vehicle) id_table_insert(ctx, entry::vehicle_state_table, e, Flavour::id_vbase);
        if (k.ground) id_table_insert(ctx, entry::ground_vehicle_table, e, Flavour::id_vbase);
        wr32(e + 1412, k.ground_flags);
        wr8(e + 692, k.keeps);
        entry::console_open_flag.set(k.console ? 1 : 0);
        entry::inactivity_state.set(k.idle);
        entry::net_leave_byte.set(k.tick);
        const u32 c = controller(500);
        EXPECT_EQ(run(c), k.calls) << k.what;
        EXPECT_EQ(get(c, lpc::requested), k.requested) << k.what;
    }
    // No entity with that id: nothing at all, not even the notices.
    gcall<entry::notify_post_keyed_ch4>(ctx, g_hud, PROTECTION_KEY, HUD_TEXT_GROUP);
    // With an entity present, a protection time of 0 would take the notice down. That it stays up
    // shows the update stopped before the notices.
    const u32 c = controller(501);
    set(c, lpc::protection, 0.0f);
    EXPECT_EQ(run(c), "");
    EXPECT_TRUE(shown());
}

TEST_F(ControllerControl, AStatusRequestWaitsForASoldiersBodyOrAFlyersClearLine) {
    const u32 m = net_message_pool_open(4);
    (void)m;
    // A soldier: the body test decides.
    const u32 s = entity(500, 10);
    // Being in this table is what makes the body test apply; entity 700 below is in neither table
    // and its request goes out at once.
    id_table_insert(ctx, entry::lod_entity_table, s, Flavour::id_vbase);
    const u32 c = controller(500);
    set(c, lpc::flags, 0x20u);
    const u32 body = gcall<entry::cxx_operator_new>(ctx, standing_body::BYTES);
    standing_body::give(s, body);
    run(c);
    EXPECT_EQ(get(c, lpc::flags), 0x20u) << "held back";
    standing_body::stands(body, true);
    run(c);
    EXPECT_EQ(get(c, lpc::flags), 0x40u) << "sent";
    // A flyer at the origin looking along +x (the last column of its rotation), its line reaching
    // max(2 x 4, 3) = 8: a wall at 5 holds the request back, one at 9 does not.
    const u32 f = entity(600, 10);
    id_table_insert(ctx, entry::flyer_table, f, Flavour::id_vbase);
    // Stored row by row, so the last column is elements 2, 5 and 8: (1, 0, 0).
    const float axes[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    for (u32 k = 0; k < 9; ++k) wrf(f + 812 + 4 * k, axes[k]);
    wrf(f + 1092, 4.0f);
    const u32 cf = controller(600);
    for (const auto& [wall, want] : {std::pair{5.0f, 0x20u}, std::pair{9.0f, 0x40u}}) {
        plane_world::build(entry::sim_world_mesh, {{wall, 1}}, world_alloc());
        set(cf, lpc::flags, 0x20u);
        run(cf);
        EXPECT_EQ(get(cf, lpc::flags), want) << wall;
        // A second frame with nothing reset: a blocked request must still be pending at 0x20, and
        // a sent one must stay at 0x40.
        run(cf);
        EXPECT_EQ(get(cf, lpc::flags), want) << "tried again the next frame: " << wall;
    }
    // Neither: sent at once.
    entity(700, 10);
    const u32 co = controller(700);
    set(co, lpc::flags, 0x20u);
    run(co);
    EXPECT_EQ(get(co, lpc::flags), 0x40u);
}

TEST_F(ControllerControl, ChoicesAndNoticesAreServedAlsoOnTheFrameTheEntityDies) {
    net_message_pool_open(4);
    // Health 0 makes this entity dead from the first frame, so each run below returns an empty
    // string while the rest of the update still works.
    const u32 s = entity(500, 0);
    id_table_insert(ctx, entry::lod_entity_table, s, Flavour::id_vbase);
    const u32 c = controller(500);
    set(c, lpc::flags, 0x10u);
    set(c, lpc::answer_word, 0x1234u);
    set(c, lpc::answer_value, 7.0f);
    set(c, lpc::protection, 0.75f);
    EXPECT_EQ(run(c), "");
    EXPECT_EQ(get(centre(), nslot::active), 1) << "the question shows";
    EXPECT_EQ(get(centre(), nslot::kind), QUESTION_KIND);
    EXPECT_EQ(get(centre(), nslot::key_a), QUESTION_KEY);
    EXPECT_EQ(get(centre(), nslot::duration), 7.0f);
    EXPECT_EQ(get(c, lpc::requested), 4u);
    EXPECT_EQ(get(c, lpc::flags), 0u) << "the choices went out";
    EXPECT_TRUE(shown()) << "the protection notice is up";
    EXPECT_FLOAT_EQ(get(c, lpc::protection), 0.25f);
    // The question is posted again only when the HUD does not route it: a kind-2 message with
    // its key showing in kind 2's channel holds it back.
    gcall<entry::hud_notify_keyed>(ctx, g_hud, QUESTION_KIND, QUESTION_KEY, HUD_TEXT_GROUP, 1u, 0.0f);
    set(centre(), nslot::key_a, 0u);
    // The key was zeroed by hand, so a new post would show by writing it back. The protection time
    // goes from 0.25 to -0.25 here, yet the notice stays, because the value at the start of the
    // frame decides.
    EXPECT_EQ(run(c), "");
    EXPECT_EQ(get(centre(), nslot::key_a), 0u) << "not posted again";
    EXPECT_TRUE(shown()) << "still up while above 0";
    EXPECT_LE(get(c, lpc::protection), 0.0f);
    // Takes the kind-2 message away, so nothing holds the question back and the next run posts it.
    // That run also starts at -0.25, which removes the protection notice.
    gcall<entry::notify_clear_kind>(ctx, g_hud, QUESTION_KIND);
    run(c);
    EXPECT_EQ(get(centre(), nslot::key_a), QUESTION_KEY) << "posted again";
    EXPECT_FALSE(shown()) << "removed on the first frame at or below 0";
    // Answered: the HUD's question byte is cleared; without a HUD record nothing is touched.
    set(c, lpc::answer_word, 0u);
    EXPECT_EQ(run(c), "");
    EXPECT_EQ(get(centre(), nslot::active), 0u);
    set(c, lpc::slot, 1u);  // a slot past the one record: no HUD record
    set(c, lpc::answer_word, 0x1234u);
    set(c, lpc::protection, 1.0f);
    // The time is above 0 and an answer is pending, but without a record there is no panel to post
    // on; only the countdown moves, from 1.0 to 0.5.
    EXPECT_EQ(run(c), "");
    EXPECT_FALSE(shown());
    EXPECT_FLOAT_EQ(get(c, lpc::protection), 0.5f) << "the countdown runs without a HUD";
}
}  // namespace
}  // namespace players_controller_control_unit_test
