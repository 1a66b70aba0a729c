// The controller's HUD hints on a real notification panel (channel 4, one message): the soldier
// hint through the image's state table (filled in an order of the test's choosing), its seat
// and vehicle companions, the flyer's hints with the pair that never shows both, a restricted
// flyer taken as none, the area hint under its own group, and the idle hint's two stages.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "game/entities/vehicle/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/hud/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "tests/flow/registry_file.h"
#include "tests/hud/hud_player.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace players_controller_hints_unit_test {
namespace {
constexpr u32 C = 0x09000800u, C_VT = 0x09000C00u, HUD_TEXTS = 0x09007000u;  // clear of the registry loader's stream at 0x09000000
constexpr u32 SOLDIER = 0x09001000u, VEHICLE = 0x09002000u, FLYER = 0x09003000u, AREA = 0x09004000u, SUB = 0x09004800u,
              HELD = 0x09004C00u;  // the item the soldier holds (its kind word at +40)
constexpr u32 VT = 0x09005000u;  // one class table for the test's entities: doubles at +24, +88, +472, +660
constexpr u32 FN = 0x09006000u;
constexpr u32 VBASE_AT = 0x600;  // where each entity's virtual base lies
constexpr u32 GROUP = 0x8F1639D0u;
using SL = controller_soldier_hint_update_label;

u32 g_hud = 0, g_held = 0;
u32 g_query[3], g_team[3], g_test[3];  // per entity: soldier, vehicle, flyer
std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
u32 which(u32 obj) { return obj == SOLDIER ? 0 : obj == VEHICLE ? 1 : 2; }

class ControllerHints : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_held = 0;
        for (u32 i = 0; i < 3; ++i) g_query[i] = 1, g_team[i] = i, g_test[i] = 0;
        // The display started for real: controller 77, in local slot 0, finds record 0's panel.
        g_hud = hud_test::hud_start_panel(ctx, HUD_TEXTS);
        ASSERT_NE(g_hud, 0u);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = g_query[which(c.a0())]; });
        register_double(FN + 4, [](CpuContext& c, u32) { c.v0() = g_team[which(c.a0())]; });
        register_double(FN + 8, [](CpuContext& c, u32) { c.v0() = g_test[which(c.a0())]; });
        register_double(FN + 12, [](CpuContext& c, u32) { c.v0() = g_held; });
        put_word(VT - 16, VBASE_AT);
        put_word(VT - 12, VBASE_AT);
        put_word(VT + 24, FN);
        put_word(VT + 88, FN + 4);
        put_word(VT + 472, FN + 12);
        put_word(VT + 660, FN + 8);
        for (const u32 e : {SOLDIER, VEHICLE, FLYER, AREA}) {
            guest_fill(e, 0, VBASE_AT + 20);
            put_word(e, VT);
        }
        entity(SOLDIER, 10, 0x8005);
        entity(VEHICLE, 20, 0x801E);
        entity(FLYER, 30, 0x8004);
        entity(AREA, 40, 0x801F);
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_vehicle_type_descriptor);
        gcall<entry::vehicle_entity_register_ctor>(ctx);  // the table of every ground vehicle
        id_table_insert(ctx, entry::ground_vehicle_table, VEHICLE, Flavour::id_vbase);
        id_table_init(ctx, entry::hint_area_objects, 2);
        id_table_insert(ctx, entry::hint_area_objects, AREA, Flavour::shared);
        hud_test::hud_player_put(ctx, C, C_VT, 77u);  // the controller, player 77 in slot 0
        // The image's table of the soldier states, in an order of the test's choosing.
        image_table_put(entry::soldier_hint_table, {(u32)SL::at_089FDAD0, (u32)SL::at_089FD970, (u32)SL::at_089FD9B0, (u32)SL::at_089FDA28,
                                              (u32)SL::at_089FD9E8, (u32)SL::at_089FD9E0});
        entry::session_game_type.set(0);
        entry::game_delta.set(1.0f);
    }
    void entity(u32 e, u32 id, u32 type) {
        set(e + VBASE_AT, oroot::id, id);
        set(e + VBASE_AT, oroot::flags, type);
        wr32(e + 216, 999), wr32(e + 640, 999), wr32(e + 644, 999);
    }
    // Channel 4 of the panel: whether it shows `key` under `group`, or anything at all.
    bool shown(u32 key, u32 group = GROUP) { return gcall<entry::notify_ch4_contains>(ctx, g_hud, key, group) != 0; }
    bool any_shown() { return gcall<entry::notify_ch4_contains>(ctx, g_hud, 0u, 0u) != 0; }
    static u32 ch4_slot() { return get(rd32(get(g_hud, npanel::channel_data) + 4 * npanel::CH4), npool::slots); }
    // Every channel-4 post marks its slot as plain: clearing the mark tells a later post apart.
    static void unmark() { set(ch4_slot(), nslot::plain, u8{0}); }
    static bool posted() { return get(ch4_slot(), nslot::plain) != 0; }
    // What the idle hint posted since the last look (kind, key, seconds), or "." for nothing.
    static std::string idle_post() {
        const u32 slot = get(rd32(get(g_hud, npanel::channel_data) + 4 * notify_test::CHANNEL_OF[2]), npool::slots);
        if (get(slot, nslot::active) == 0) return ".";
        set(slot, nslot::active, u8{0});
        return "notify " + std::to_string(get(slot, nslot::kind)) + " " + hex(get(slot, nslot::key_a)) + " " +
               std::to_string((int)get(slot, nslot::duration));
    }
};

TEST_F(ControllerHints, SoldierHintByStateThroughTheImageTable) {
    struct Case {
        const char* what;
        u32 state, vehicle_id, g5, query, vehicle_team;
        u32 key;
    };
    const Case cases[] = {
        {"state 0: the last body", 0, 20, 0, 1, 0, 0x43D01615u},
        {"state 1: the vehicle check", 1, 20, 0, 1, 0, 0x6DFFB4A9u},
        {"state 1: the vehicle says no", 1, 20, 0, 0, 0, 0},
        {"state 1 in game type 5", 1, 20, 1, 1, 0, 0},
        {"state 1: no such vehicle", 1, 21, 0, 1, 0, 0},
        {"state 2: no hint", 2, 20, 0, 1, 0, 0},
        {"state 3: own vehicle", 3, 20, 0, 1, 0, 0x520E4A79u},
        {"state 3: a foe's vehicle", 3, 20, 0, 1, 1, 0x586174C9u},
        {"state 3 in game type 5", 3, 20, 1, 1, 1, 0},
        {"state 4", 4, 20, 0, 1, 0, 0x520E2756u},
        {"state 4 in game type 5", 4, 20, 1, 1, 0, 0x15F478A9u},
        {"state 5", 5, 20, 0, 1, 0, 0x520EF7E4u},
        {"state 6: past the table", 6, 20, 0, 1, 0, 0},
        {"no vehicle id", 5, 999, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        wr32(SOLDIER + 636, c.state);
        wr32(SOLDIER + 640, c.vehicle_id);
        entry::session_game_type.set(c.g5 ? 5 : 0);
        g_query[1] = c.query;
        g_team[1] = c.vehicle_team;
        g_team[0] = 0;
        gcall<entry::controller_soldier_hint_update>(ctx, C, SOLDIER);
        EXPECT_EQ(get(C, lpc::soldier_hint), c.key) << c.what;
        EXPECT_EQ(c.key != 0 ? shown(c.key) : any_shown(), c.key != 0) << c.what << ": the old hint went first";
    }
    // A change removes the old notice, then shows the new one; no HUD changes nothing.
    wr32(SOLDIER + 636, 0);
    wr32(SOLDIER + 640, 20);
    gcall<entry::controller_soldier_hint_update>(ctx, C, SOLDIER);
    EXPECT_TRUE(shown(0x43D01615u));
    wr32(SOLDIER + 636, 5);
    gcall<entry::controller_soldier_hint_update>(ctx, C, SOLDIER);
    EXPECT_FALSE(shown(0x43D01615u));
    EXPECT_TRUE(shown(0x520EF7E4u));
    set(C, lpc::slot, 1u);  // a slot past the one record: no HUD
    unmark();
    gcall<entry::controller_soldier_hint_update>(ctx, C, 0u);
    EXPECT_EQ(get(C, lpc::soldier_hint), 0x520EF7E4u);
    EXPECT_TRUE(shown(0x520EF7E4u));
    EXPECT_FALSE(posted());
}

TEST_F(ControllerHints, SeatAndVehicleHintsFollowTheirConditions) {
    // The seat hint follows the soldier's remembered target: a vehicle of another team, found in
    // the vehicle state table, that the soldier's held item of the tracking kind can follow (an
    // always-active vehicle carries no shared flag, so nothing rules it out).
    wr32(SOLDIER + 636, 2);  // no soldier hint
    gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the vehicle state table
    id_table_insert(ctx, entry::vehicle_state_table, VEHICLE, Flavour::id_vbase);
    wr8(VEHICLE + 692, 1);
    wr32(SOLDIER + 640, 20);
    g_team[0] = 0, g_team[1] = 1;
    wr32(HELD + 40, 0x1234u);
    g_held = HELD;
    gcall<entry::controller_soldier_hint_update>(ctx, C, SOLDIER);
    EXPECT_FALSE(any_shown()) << "an item of another kind tracks nothing";
    wr32(HELD + 40, 0xDA0CAE3Bu);
    gcall<entry::controller_soldier_hint_update>(ctx, C, SOLDIER);
    EXPECT_TRUE(shown(0xB78F8B30u));
    unmark();
    gcall<entry::controller_soldier_hint_update>(ctx, C, SOLDIER);
    EXPECT_FALSE(posted()) << "already shown";
    gcall<entry::controller_soldier_hint_update>(ctx, C, 0u);
    EXPECT_FALSE(any_shown()) << "no soldier: the seat hint goes";
    struct Case {
        const char* what;
        u32 other, vehicle, flags, g5;
        bool shown;
    };
    const Case cases[] = {
        {"another entity near, on foot", 50, 999, 0, 0, true},
        {"already in a vehicle", 50, 20, 0, 0, false},
        {"no other entity", 999, 999, 0, 0, false},
        {"flag 0x40 outside game type 5", 50, 999, 0x40, 0, false},
        {"flag 0x40 in game type 5", 50, 999, 0x40, 1, true},
    };
    for (const Case& c : cases) {
        wr32(SOLDIER + 644, c.other);
        wr32(SOLDIER + 640, c.vehicle);
        wr32(SOLDIER + 384, c.flags);
        entry::session_game_type.set(c.g5 ? 5 : 0);
        gcall<entry::controller_vehicle_hint_update>(ctx, C, SOLDIER);
        EXPECT_EQ(shown(0x2E7D2943u), c.shown) << c.what;
    }
}

TEST_F(ControllerHints, FlyerHintsAndTheirPair) {
    struct Case {
        const char* what;
        u32 a, b, cw, d, sub_mode, test;
        u32 shown;  // the key channel 4 shows, 0 for none
    };
    const Case cases[] = {
        {"flag 0x20 of +1164", 0x20, 0, 0, 0, 0, 0, 0x18D846B4u},
        {"the test answers yes", 0x20, 0, 0, 0, 0, 1, 0},
        {"pair, sub-object in mode 1", 0, 0x8, 0, 0, 1, 0, 0x46466BDFu},
        {"pair, other mode", 0, 0x8, 0, 0, 2, 0, 0x9EF38575u},
        {"pair off, with flag 0x10: the fifth", 0x10, 0x8, 0, 0, 1, 0, 0x7B1C5625u},
        {"flag 0x20 of +1172", 0, 0, 0x20, 0, 0, 0, 0x2CD6ACD8u},
        {"the same, blocked by +1176", 0, 0, 0x20, 0x4, 0, 0, 0},
        {"flag 2 of +1172 offline", 0, 0, 0x2, 0, 0, 0, 0xE0FF77C2u},
    };
    put_word(FLYER + 68, SUB);
    for (const Case& c : cases) {
        wr32(FLYER + 1164, c.a);
        wr32(FLYER + 1168, c.b);
        wr32(FLYER + 1172, c.cw);
        wr32(FLYER + 1176, c.d);
        wr32(SUB + 20, c.sub_mode);
        g_test[2] = c.test;
        gcall<entry::controller_flyer_hints_update>(ctx, C, FLYER);
        EXPECT_EQ(c.shown != 0 ? shown(c.shown) : any_shown(), c.shown != 0) << c.what;
    }
    // Switching the pair's mode takes the other notice away before showing its own.
    wr32(FLYER + 1164, 0), wr32(FLYER + 1168, 0x8), wr32(FLYER + 1172, 0), wr32(SUB + 20, 1);
    gcall<entry::controller_flyer_hints_update>(ctx, C, FLYER);
    EXPECT_TRUE(shown(0x46466BDFu));
    wr32(SUB + 20, 0);
    gcall<entry::controller_flyer_hints_update>(ctx, C, FLYER);
    EXPECT_FALSE(shown(0x46466BDFu));
    EXPECT_TRUE(shown(0x9EF38575u));
    // The byte +732 hint (without the pair, which would take the one slot after it), and a
    // restricted flyer handled as none: everything goes.
    wr32(FLYER + 1168, 0);
    wr8(FLYER + 732, 1);
    gcall<entry::controller_flyer_hints_update>(ctx, C, FLYER);
    EXPECT_TRUE(shown(0xCFF3F43Eu));
    // Restricted: its class entry in the registry has the boolean 0xDD7C3C54 set.
    constexpr u32 CLASS_KIND = 0x5A5A0071u, CLASS_NAME = 0x71;
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_KIND, 1).entry(CLASS_NAME, 1).bool_prop(0xDD7C3C54u, true);
    flow_registry::load(ctx, f);
    set(FLYER + VBASE_AT, oroot::ref_category, CLASS_KIND);
    set(FLYER + VBASE_AT, oroot::ref_name, CLASS_NAME);
    gcall<entry::controller_flyer_hints_update>(ctx, C, FLYER);
    EXPECT_FALSE(any_shown());
}

TEST_F(ControllerHints, AreaHintShowsUnderTheAreasGroup) {
    wr8(AREA + 64, 1);
    wr32(AREA + 68, 0xAAAA0001u);
    wr32(AREA + 76, 0x12345678u);
    wr32(SOLDIER + 216, 40);
    gcall<entry::controller_area_hint_update>(ctx, C, SOLDIER);
    EXPECT_TRUE(shown(0xAAAA0001u, 0x12345678u));
    EXPECT_EQ(get(C, lpc::area_hint), 0xAAAA0001u);
    unmark();
    gcall<entry::controller_area_hint_update>(ctx, C, SOLDIER);
    EXPECT_FALSE(posted()) << "the same key: nothing";
    // A flyer carrying a soldier (byte +692) gets no area hint and forgets the old one; the
    // panel is asked about it under the hint group, where it is not, so it stays on the panel.
    wr32(FLYER + 216, 40);
    wr8(FLYER + 692, 1);
    gcall<entry::controller_area_hint_update>(ctx, C, FLYER);
    EXPECT_EQ(get(C, lpc::area_hint), 0u);
    EXPECT_TRUE(shown(0xAAAA0001u, 0x12345678u));
    // A disabled area hint, and an unknown area, give none.
    gcall<entry::notify_panel_clear_all>(ctx, g_hud, 1u);
    wr8(AREA + 64, 0);
    gcall<entry::controller_area_hint_update>(ctx, C, SOLDIER);
    wr32(SOLDIER + 216, 41);
    wr8(AREA + 64, 1);
    gcall<entry::controller_area_hint_update>(ctx, C, SOLDIER);
    EXPECT_FALSE(any_shown());
    EXPECT_EQ(get(C, lpc::area_hint), 0u);
}

TEST_F(ControllerHints, IdleHintStages) {
    entry::idle_hint_first_after.set(3.0f);
    entry::idle_hint_notice_time.set(4.0f);
    entry::idle_hint_restart.set(0.0f);
    entry::idle_hint_again_after.set(2.0f);
    entry::session_state.set(2);
    entry::session_word_b.set(1);
    set(C, lpc::state, 3u);
    set(C, lpc::entity, 10u);
    set(C, lpc::idle_hint_timer, 0.0f);
    std::string seen;
    for (int i = 0; i < 10; ++i) {
        gcall<entry::controller_idle_hint_update>(ctx, C);
        seen += idle_post() + "|";
    }
    // The first stage once (past 3), then the second each time the timer climbs from 0 past 2.
    EXPECT_EQ(seen, ".|.|.|.|notify 2 F6657246 4|notify 2 F6657247 4|.|.|notify 2 F6657247 4|.|");
    EXPECT_NE(get(C, lpc::flags) & 2u, 0u);
    EXPECT_EQ(entry::idle_hint_key.get(), 0xF6657246u);
    // No HUD: the timer only runs; out of control or with a negative timer nothing runs.
    set(C, lpc::slot, 1u);
    const float t = get(C, lpc::idle_hint_timer);
    gcall<entry::controller_idle_hint_update>(ctx, C);
    EXPECT_EQ(get(C, lpc::idle_hint_timer), t + 1.0f);
    set(C, lpc::state, 4u);
    gcall<entry::controller_idle_hint_update>(ctx, C);
    EXPECT_EQ(get(C, lpc::idle_hint_timer), t + 1.0f);
    // Without a key for the session word, the first stage only restarts the timer.
    set(C, lpc::slot, 0u);
    set(C, lpc::state, 3u);
    set(C, lpc::flags, 0u);
    entry::idle_hint_key.set(0);
    entry::session_word_b.set(5);
    set(C, lpc::idle_hint_timer, 3.5f);
    gcall<entry::controller_idle_hint_update>(ctx, C);
    EXPECT_EQ(idle_post(), ".");
    EXPECT_EQ(get(C, lpc::idle_hint_timer), 1.0f);
    EXPECT_NE(get(C, lpc::flags) & 2u, 0u);
}

}  // namespace
}  // namespace players_controller_hints_unit_test
