// The lookups over the local player controllers (a slot's controller, entities down, the
// carrier message's bounded chain, ready over all) and their services: the choices message with
// a fully defined payload, the status message, the mode-8 request's capped text, the entity let
// go, the clamp of an entity's value and the choices taken from a named property table.
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/sides/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/flow/gameflow.h"
#include "game/session/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/flow/level/entries.h"
#include "game/math/entries.h"
#include "game/render/entries.h"
#include "game/players/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/players/local_controller.h"
#include "game/text/entries.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/ui_entry_pages.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"
#include "game/frontend/entries.h"

namespace players_controller_services_unit_test {
namespace {
constexpr u32 NO_ID = 999;
constexpr u32 CONTROLLER_VT = 0x09000100u;  // a controller's table: its root at +216
constexpr u32 ENTITY_VT = 0x09000200u;      // an entity's: id base at +0x40, shared base at +0x60
constexpr u32 ID_BASE = 0x40, SHARED_BASE = 0x60, HEALTH = 84;
constexpr u32 CARRIER_VT = 0x09000300u;     // a carrier of table M: its id base at +0
constexpr u32 CHOICES = entry::save_record + slot_status::CHOICES_OFFSET;
constexpr u32 CHOICES_FLAG = entry::save_record + 0x22C;

class ControllerServices : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // A routine not built yet that these paths reach: stood in at its entry, answering 0.
        stand_in_placeholder("team_side_value", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        use_real_heap();
        fatal_throw_install();
        gcall<entry::controller_file_statics_ctor>(ctx);   // table D and the status table
        gcall<entry::player_replica_statics_ctor>(ctx);    // the replicas' table
        for (u32 t : {entry::render_object_table, entry::lod_entity_table, entry::vehicle_state_table}) id_table_init(ctx, t, 2);
        put_word(CONTROLLER_VT - 12, lpc::ROOT);
        put_word(ENTITY_VT - 16, ID_BASE);
        put_word(ENTITY_VT - 12, SHARED_BASE);
        put_word(CARRIER_VT - 16, 0);
    }
    u32 controller(u32 id, u32 slot, u32 entity = NO_ID, bool removing = false) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, lpc::size);
        guest_fill(c, 0, lpc::size);
        put_word(c, CONTROLLER_VT);
        set(c + lpc::ROOT, oroot::id, id);
        set(c, lpc::slot, slot);
        set(c, lpc::entity, entity);
        set(c, lpc::team, 1u);
        id_table_insert(ctx, entry::global_id_table, c, Flavour::shared);
        if (removing) set(c + lpc::ROOT, oroot::flags, oroot::REMOVING);
        return c;
    }
    // An entity of table O (and, for a soldier, of the soldier table) with its health.
    u32 entity(u32 id, float health, bool soldier = false) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, 0x320);
        guest_fill(e, 0, 0x320);
        put_word(e, ENTITY_VT);
        set(e + ID_BASE, oroot::id, id);
        wrf(e + SHARED_BASE + HEALTH, health);
        id_table_insert(ctx, entry::render_object_table, e, Flavour::id_vbase);
        if (soldier) id_table_insert(ctx, entry::lod_entity_table, e, Flavour::id_vbase);
        return e;
    }
    u32 carrier(u32 id, u32 carried_by) {
        const u32 m = gcall<entry::cxx_operator_new>(ctx, 0x320);
        guest_fill(m, 0, 0x320);
        put_word(m, CARRIER_VT);
        set(m, oroot::id, id);
        wr32(m + 784, carried_by);
        id_table_insert(ctx, entry::vehicle_state_table, m, Flavour::id_vbase);
        return m;
    }
    u32 walks() { return get(entry::global_id_table, idtab::walks); }
};

TEST_F(ControllerServices, ASlotsControllerIsFoundWhenLive) {
    const u32 c0 = controller(100, 0);
    const u32 c1 = controller(101, 1);
    controller(102, 2, NO_ID, true);
    const struct {
        u32 slot, want;
    } cases[] = {{0, c0}, {1, c1}, {2, 0}, {5, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(gcall<entry::registry_walk_find>(ctx, c.slot), c.want) << c.slot;
        EXPECT_EQ(walks(), 0u) << "every walk is closed";
    }
    // A controller removed while a walk is open is only marked, then purged by the last walk.
    set(entry::global_id_table, idtab::walks, 1u);
    id_table_remove(ctx, entry::global_id_table, c1, Flavour::shared);
    EXPECT_EQ(get(entry::global_id_table, idtab::count), 3u);
    EXPECT_EQ(gcall<entry::registry_walk_find>(ctx, 1u), 0u);
    set(entry::global_id_table, idtab::walks, 0u);
    EXPECT_EQ(gcall<entry::registry_walk_find>(ctx, 0u), c0);
    EXPECT_EQ(get(entry::global_id_table, idtab::count), 2u) << "the closing walk purged the marked node";
}

TEST_F(ControllerServices, EntitiesDownAreCountedAgainstTheLocalPlayers) {
    entity(500, 40.0f);
    entity(501, 0.0f);
    controller(100, 0, 500);
    controller(101, 1, 501);
    controller(102, 2, NO_ID);
    const struct {
        u32 slot, down;
    } slots[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}};
    for (const auto& s : slots) EXPECT_EQ(gcall<entry::controller_entity_down>(ctx, s.slot), s.down) << s.slot;
    const struct {
        i32 players;
        u32 count_missing, want;
    } cases[] = {{1, 0, 1}, {2, 0, 0}, {2, 1, 1}, {3, 1, 0}, {0, 0, 1}};
    for (const auto& c : cases) {
        entry::local_player_count.set(c.players);
        EXPECT_EQ(gcall<entry::local_players_all_down>(ctx, c.count_missing), c.want) << c.players << "/" << c.count_missing;
    }
    EXPECT_EQ(walks(), 0u);
    // A health that is no number keeps the slot down, yet is not counted among those down.
    entity(502, std::nanf(""));
    controller(103, 3, 502);
    EXPECT_EQ(gcall<entry::controller_entity_down>(ctx, 3u), 1u);
    entry::local_player_count.set(3);
    EXPECT_EQ(gcall<entry::local_players_all_down>(ctx, 1u), 0u) << "two down, the third's health is no number";
    entry::local_player_count.set(2);
    EXPECT_EQ(gcall<entry::local_players_all_down>(ctx, 1u), 1u);
    id_table_clear(ctx, entry::global_id_table);
    entry::local_player_count.set(0);
    EXPECT_EQ(gcall<entry::local_players_all_down>(ctx, 0u), 1u) << "with no controllers and no players";
}

// What the entity's own write slot finds in each state message's body: the word of its slot
// +356 at +36 and the id at +40.
std::vector<std::pair<u32, u32>> g_state_bodies;

TEST_F(ControllerServices, EachEntityStateMessageNamesTheEntityItDescribes) {
    net_message_pool_open(4);
    g_state_bodies.clear();
    constexpr u32 FN = 0x09004000u;
    register_double(FN, [](CpuContext& c, u32) { c.v0() = 48; });         // the state's size
    register_double(FN + 0x40, [](CpuContext& c, u32) {                  // the entity writes its part
        const u32 p = get(c.a1(), netmsg::payload);
        g_state_bodies.emplace_back(rd32(p + 36), rd32(p + 40));
        c.v0() = 0;  // nothing to send: the message goes back to the pool
    });
    register_double(FN + 0x80, [](CpuContext& c, u32) { c.v0() = 0x77; });  // the word at +36
    put_word(ENTITY_VT + 0xEC, FN);
    put_word(ENTITY_VT + 0xF0, FN + 0x40);
    put_word(ENTITY_VT + 0x164, FN + 0x80);
    const u32 x = entity(500, 1.0f);
    entity(600, 1.0f, true);  // the soldier the vehicle carries
    wr8(x + 692, 1);
    wr32(x + 784, 600);
    const u32 c = controller(100, 0, 500);
    gcall<entry::controller_send_entity_state>(ctx, c);
    const std::vector<std::pair<u32, u32>> want = {{0x77, 500}, {0x77, 600}};
    EXPECT_EQ(g_state_bodies, want);
    EXPECT_EQ(net_messages_out(), 0u) << "both messages went back to the pool";
}

TEST_F(ControllerServices, TheCarrierMessageGoesToTheOutermostCarrierAndACycleEnds) {
    const u32 m = net_message_pool_open(2);
    entry::carrier_message_value.set(2.5f);
    controller(100, 0, 700);
    carrier(700, 701);
    carrier(701, 702);
    EXPECT_EQ(gcall<entry::entity_root_msg_8001_send>(ctx, 100u), 1u);
    EXPECT_EQ(get(m, netmsg::kind), 0x8001u);
    EXPECT_EQ(get(m, netmsg::id), 702u);
    const u32 p = get(m, netmsg::payload);
    const u32 want[] = {0xFFFFFFFFu, 702, 100, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 1};
    for (u32 k = 0; k < 8; ++k)
        if (k != 3) { EXPECT_EQ(rd32(p + 4 * k), want[k]) << k; }
    EXPECT_EQ(rdf(p + 12), 2.5f);
    EXPECT_EQ(gcall<entry::entity_root_msg_8001_send>(ctx, 101u), 0u) << "no such controller";
    EXPECT_EQ(gcall<entry::entity_root_msg_8001_send>(ctx, NO_ID), 0u);
    // Two carriers that carry each other: the walk gives up after its bound and still sends.
    controller(103, 3, 800);
    carrier(800, 801);
    carrier(801, 800);
    EXPECT_EQ(gcall<entry::entity_root_msg_8001_send>(ctx, 103u), 1u);
}

TEST_F(ControllerServices, ReadyOverAllControllers) {
    EXPECT_EQ(gcall<entry::object_bit8_present>(ctx), 1u) << "none";
    const u32 a = controller(100, 0), b = controller(101, 1);
    const struct {
        u32 fa, fb, want;
    } cases[] = {{0x100, 0x100, 1}, {0x100, 0, 0}, {0, 0x1FF & ~0x100u, 0}};
    for (const auto& c : cases) {
        set(a, lpc::flags, c.fa);
        set(b, lpc::flags, c.fb);
        EXPECT_EQ(gcall<entry::object_bit8_present>(ctx), c.want) << c.fa << "/" << c.fb;
        EXPECT_EQ(walks(), 0u);
    }
}

// The play state's drawing test over a controller that is not ready: any one of the override,
// a running save or a second local player still allows drawing (1); only with none of them is
// the answer 0. The queries on the way answer in v0 as well and never stand for the answer.
TEST_F(ControllerServices, DrawingInPlayWaitsForControllersUnlessSomethingAllowsIt) {
    set(controller(100, 0), lpc::flags, 0u);
    entry::flow_state.set(FLOW_PLAY);
    const struct {
        const char* what;
        u8 override_word;
        i32 local_players;
        u32 want;
    } cases[] = {{"the override", 1, 1, 1}, {"two local players", 0, 2, 1}, {"nothing", 0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entry::draw_override.set(c.override_word);
        entry::local_player_count.set(c.local_players);
        EXPECT_EQ(gcall<entry::flow_draw_allowed>(ctx), c.want);
    }
}

TEST_F(ControllerServices, TheChoicesPayloadIsFullyDefined) {
    for (u32 k = 0; k < 10; ++k) wr32(CHOICES + 4 * k, 0x100 + k);
    entity(500, 10.0f, true);
    const struct {
        u32 slot;
        u8 flag;
        u32 first;  // the first word taken from the choices
    } cases[] = {{0, 1, 0}, {0, 0, 6}, {1, 1, 10}};
    for (const auto& c : cases) {
        id_table_clear(ctx, entry::global_id_table);
        const u32 k = controller(100, c.slot, 500);
        set(k, lpc::flags, 0x10u);
        wr8(CHOICES_FLAG, c.flag);
        const u32 m = net_message_pool_open(1);
        // What an earlier call left in the stack's place of the payload.
        guest_fill(ctx.sp() - 0x400, 0xEE, 0x400);
        gcall<entry::controller_send_choices>(ctx, k);
        EXPECT_EQ(get(k, lpc::flags), 0u) << "sent: no longer pending";
        ASSERT_EQ(get(m, netmsg::kind), 0x804Du);
        const u32 p = get(m, netmsg::payload);
        for (u32 w = 0; w < 10; ++w) EXPECT_EQ(rd32(p + 4 * w), w >= c.first ? 0x100 + w : 0u) << c.slot << "/" << u32{c.flag} << " word " << w;
    }
    // No soldier to play: nothing is sent and the choices stay pending.
    id_table_clear(ctx, entry::global_id_table);
    const u32 k = controller(100, 0, 501);
    set(k, lpc::flags, 0x10u);
    gcall<entry::controller_send_choices>(ctx, k);
    EXPECT_EQ(get(k, lpc::flags), 0x10u);
}

TEST_F(ControllerServices, TheStatusMessageCarriesTheControllersWords) {
    const u32 m = net_message_pool_open(1);
    const u32 c = controller(100, 2, 500);
    set(c, lpc::flags, 0x21u);
    gcall<entry::controller_post_status>(ctx, c);
    ASSERT_EQ(get(m, netmsg::kind), 0x80B1u);
    const u32 p = get(m, netmsg::payload);
    EXPECT_EQ(rd32(p), 100u);
    EXPECT_EQ(rd32(p + 4), 500u);
    EXPECT_EQ(rd32(p + 8), 2u);
    EXPECT_EQ(rd32(p + 12), 1u);
    EXPECT_EQ(get(c, lpc::flags), 0x41u);
}

TEST_F(ControllerServices, TheModeEightRequestKeepsItsTextInsideThePayload) {
    format_tables::put();
    using L = mode_bit_name_label;
    // A name far longer than the payload has room for (it runs over the table's unused words).
    put_string(entry::mode_bit_name_a, std::string(60, 'x'));
    image_table_put(entry::mode_bit_name_table + 16, {(u32)L::at_089E9CE4});
    const u32 c = controller(100, 0);
    const struct {
        u32 mode;
        i32 game_type;
        u32 want;
    } gates[] = {{4, 0, 0}, {8, 1, 0}, {8, 0, 1}};
    for (const auto& g : gates) {
        entry::mode_flags.set(g.mode);
        entry::session_game_type.set(g.game_type);
        EXPECT_EQ(gcall<entry::controller_mode8_request>(ctx, c, 0u), g.want) << g.mode << "/" << g.game_type;
    }
    const u32 m = net_message_pool_open(1);
    EXPECT_EQ(gcall<entry::controller_mode8_request>(ctx, c, 1u), 1u);
    ASSERT_EQ(get(m, netmsg::kind), 0x80BBu);
    const u32 p = get(m, netmsg::payload);
    EXPECT_EQ(rd32(p), 4u);
    EXPECT_EQ(rd32(p + 8), 0x9ADEB12Au);
    std::string text;
    for (u32 i = 0; i < 27; ++i) text.push_back((char)rd8(p + 12 + i));
    EXPECT_EQ(text, std::string(27, 'x'));
    EXPECT_EQ(rd8(p + 39), 0u) << "the text ends before the trailing fields";
    EXPECT_EQ(rd8(p + 40), 0u);
    EXPECT_EQ(rd8(p + 41), 0u);
    EXPECT_EQ(rd32(p + 44), 2u);
    EXPECT_EQ(get(m, netmsg::id), 100u);
}

TEST_F(ControllerServices, TheEntityIsLetGoAndItsValueNeverRises) {
    const u32 c = controller(100, 0, 500);
    set(c, lpc::state, 2u);
    gcall<entry::controller_entity_gone>(ctx, c);
    EXPECT_EQ(get(c, lpc::entity), NO_ID);
    EXPECT_EQ(get(c, lpc::requested), 0u) << "only a player in control leaves its state";
    const u32 e = 0x09005000u;
    const struct {
        float value, limit;
        bool networked;
        float wave, want;
    } cases[] = {{5.0f, 8.0f, false, 0.0f, 5.0f}, {9.0f, 8.0f, false, 0.0f, 8.0f}, {NAN, 8.0f, false, 0.0f, 8.0f},
                 {5.0f, 8.0f, true, 3.0f, 3.0f},  {5.0f, 8.0f, true, 7.0f, 5.0f}};
    for (const auto& k : cases) {
        wrf(e + 84, k.value);
        wrf(e + 20, k.limit);
        entry::net_session_networked.set(k.networked ? 1 : 0);
        entry::net_host_handler.set(1);
        entry::wave_timer.set(k.wave);
        EXPECT_EQ(gcall_f<entry::entity_value_clamp>(ctx, e), k.want) << k.value;
        EXPECT_EQ(rdf(e + 84), k.want);
    }
}
TEST_F(ControllerServices, APlayerJoinsWithATeamAndLeaves) {
    // Two UI entries; the slot's own (the second) shows a page, and its team screen is a closed
    // page of the real table. What the UI shows after a step: the entry made current (when not
    // the first), then the pages closed and opened; then the pages are put back and the first
    // entry made current again.
    ui_entry_pages::start(ctx, 2, [this](u32 a, GuestFn fn) { register_double(a, fn); });
    entry::local_player_count.set(1);
    const ui_entry_pages::Page shown = ui_entry_pages::page(ctx, 1, 0x0BE50001u);
    const ui_entry_pages::Page team = ui_entry_pages::page(ctx, 1, 0x636B2446u, false);
    const std::map<u32, std::string> names = {{shown.id, "shown page"}, {team.id, "team screen"}};
    std::vector<std::string> ui;
    const auto opened = [&] {
        if (const u32 i = entry::ui_entry_index.get(); i != 0) ui.push_back("current " + std::to_string(i));
        for (const std::string& e : ui_entry_pages::events(ctx, names)) ui.push_back(e);
        ui_entry_pages::restore(shown);
        ui_entry_pages::restore(team);
        entry::ui_entry_index.set(0);
    };
    const u32 c = controller(100, 1, NO_ID);
    const auto in = [&](u32 s) {
        set(c, lpc::state, s);
        set(c, lpc::requested, s);
    };
    // The team screen opens only from the front end; the slot's entry is made current anyway.
    in(3);
    EXPECT_EQ(gcall<entry::controller_fe_open_team_select>(ctx, c), 0u);
    opened();
    EXPECT_EQ(ui, (std::vector<std::string>{"current 1"}));
    in(4);
    ui.clear();
    EXPECT_EQ(gcall<entry::controller_fe_open_team_select>(ctx, c), 1u);
    opened();
    EXPECT_EQ(ui, (std::vector<std::string>{"current 1", "closed shown page", "opened team screen"}));
    EXPECT_EQ(get(c, lpc::requested), 1u);
    // The chosen team goes out in the join message, with the mode flags (15 sent as 1).
    const struct {
        u32 modes, sent;
    } joins[] = {{6, 7}, {0, 1}, {14, 1}, {15, 1}};
    for (const auto& j : joins) {
        in(1);
        entry::mode_flags.set(j.modes);
        const u32 m = net_message_pool_open(1);
        EXPECT_EQ(gcall<entry::controller_fe_choose_team>(ctx, c, 2u), 1u);
        EXPECT_EQ(get(c, lpc::team), 2u);
        EXPECT_EQ(get(c, lpc::requested), 2u);
        ASSERT_EQ(get(m, netmsg::kind), 0x8047u);
        EXPECT_EQ(rd32(get(m, netmsg::payload)), 2u);
        EXPECT_EQ(rd32(get(m, netmsg::payload) + 4), j.sent) << j.modes;
    }
    in(2);
    EXPECT_EQ(gcall<entry::controller_fe_choose_team>(ctx, c, 3u), 0u);
    EXPECT_EQ(get(c, lpc::team), 2u) << "the earlier team stays";
    net_message_pool_open(0);
    in(1);
    gcall<entry::controller_send_join>(ctx, c);
    EXPECT_EQ(get(c, lpc::requested), 2u) << "without a message the join still moves on";
    // The direct set-up only from the front end.
    in(4);
    EXPECT_EQ(gcall<entry::controller_fe_request_setup>(ctx, c), 1u);
    EXPECT_EQ(get(c, lpc::requested), 7u);
    in(3);
    EXPECT_EQ(gcall<entry::controller_fe_request_setup>(ctx, c), 0u);
    // Leaving: only once set up or waiting to spawn, and only with a message.
    const struct {
        u32 state, want;
    } leaves[] = {{4, 0}, {5, 1}, {6, 1}, {7, 0}};
    for (const auto& l : leaves) {
        in(l.state);
        const u32 m = net_message_pool_open(1);
        EXPECT_EQ(gcall<entry::controller_fe_leave>(ctx, c), l.want) << l.state;
        EXPECT_EQ(get(c, lpc::requested), l.want ? 8u : l.state);
        if (l.want) { EXPECT_EQ(get(m, netmsg::kind), 0x804Cu); }
    }
    in(5);
    net_message_pool_open(0);
    EXPECT_EQ(gcall<entry::controller_fe_leave>(ctx, c), 0u) << "no message: refused";
    EXPECT_EQ(get(c, lpc::requested), 5u);
}
// The session's answers through the controller's message entry (entered through its adjustor, as
// the network layer does): stamps older than the last taken are dropped, short payloads read
// nothing, and a spawn time that is no number counts as none.
TEST_F(ControllerServices, AnswersBecomeStateRequestsInStampOrder) {
    constexpr u32 MSG = 0x09006000u, BODY = 0x09006100u;
    put_word(CONTROLLER_VT - 20, 0);  // the message slot's adjustment: none
    entry::sync_time.set(4.0f);
    entry::session_state.set(2);
    const u32 c = controller(100, 0, NO_ID);
    const struct {
        const char* what;
        u16 kind;
        float at;
        u32 size, word;
        u32 want_state;  // the state asked for; 0 = none
    } cases[] = {
        {"team, older", 0x8048, 4.5f, 4, 2, 0},
        {"team, equal", 0x8048, 5.0f, 4, 2, 7},
        {"no team, newer", 0x8048, 6.0f, 4, 4, 1},
        {"team, short", 0x8048, 6.0f, 0, 2, 0},
        {"spawn at 0", 0x8045, 5.0f, 4, std::bit_cast<u32>(0.0f), 7},
        {"spawn at -0", 0x8045, 5.0f, 4, std::bit_cast<u32>(-0.0f), 7},
        {"spawn later", 0x8045, 5.0f, 4, std::bit_cast<u32>(10.0f), 6},
        {"spawn at NaN", 0x8045, 5.0f, 4, std::bit_cast<u32>(NAN), 7},
        {"spawn, older", 0x8045, 1.0f, 4, std::bit_cast<u32>(10.0f), 0},
        {"entity", 0x8046, 5.0f, 4, 500, 3},
        {"no entity", 0x8046, 5.0f, 4, NO_ID, 7},
        {"set-up answer", 0x8044, 5.0f, 0, 0, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        set(c, lpc::state, 0u);
        set(c, lpc::requested, 0u);
        set(c, lpc::answer_stamp, 5.0f);
        set(c, lpc::countdown, -1.0f);
        image_table_put(entry::side_vars_side.addr, {2u});  // no side shown yet
        entry::session_match_flag.set(1);
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, k.kind);
        set(MSG, netmsg::time, std::bit_cast<u32>(k.at));
        set(MSG, netmsg::size, k.size);
        set(MSG, netmsg::payload, BODY);
        put_word(BODY, k.word);
        EXPECT_EQ(call_at(entry::controller_handle_message_adj, {c, MSG}), 1u);
        EXPECT_EQ(get(c, lpc::requested), k.want_state);
        EXPECT_EQ(get(c, lpc::answer_stamp), std::max(5.0f, k.at)) << "the stamp of a newer answer is kept";
        if (k.kind == 0x8048 && k.want_state != 0) {
            EXPECT_EQ(get(c, lpc::team), k.word);
            // The side values shown follow the first local player's new team (code 2 is side 0).
            EXPECT_EQ(entry::side_vars_side.get(), k.word == 4 ? 2u : 0u);
        }
        if (k.kind == 0x8045) { EXPECT_EQ(get(c, lpc::countdown), k.want_state == 6 ? 6.0f : -1.0f); }
        if (k.kind == 0x8046) {
            EXPECT_EQ(get(c, lpc::entity), k.word);
            EXPECT_EQ(entry::session_match_flag.get(), k.word == NO_ID ? 0u : 1u);
        }
    }
    // Kinds of the object root, and none at all.
    set(MSG, netmsg::kind, u16{0x7777});
    EXPECT_EQ(gcall<entry::controller_handle_message>(ctx, c, MSG), 0u);
    EXPECT_EQ(gcall<entry::controller_handle_message>(ctx, c, 0u), 0u);
    // The protection value follows only newer messages; the stamp is kept either way.
    entry::controller_protection_on.set(3.0f);
    entry::controller_protection_off.set(-1.0f);
    set(c, lpc::protection_stamp, 2.0f);
    set(MSG, netmsg::kind, u16{0x80B0});
    set(MSG, netmsg::size, 1u);
    const struct {
        float at;
        u8 on;
        float want;
    } prot[] = {{3.0f, 1, 3.0f}, {3.0f, 0, 3.0f}, {4.0f, 0, -1.0f}};
    for (const auto& p : prot) {
        set(MSG, netmsg::time, std::bit_cast<u32>(p.at));
        wr8(BODY, p.on);
        gcall<entry::controller_handle_message>(ctx, c, MSG);
        EXPECT_EQ(get(c, lpc::protection), p.want) << p.at;
        EXPECT_EQ(get(c, lpc::protection_stamp), p.at);
    }
}
// A choice message sets one option of the local choices (the save record's current entry), for
// the controller of slot 0 only; a changed option marks the choices as pending to be sent.
TEST_F(ControllerServices, TheChoiceMessageSetsSlotZerosOption) {
    constexpr u32 MSG = 0x09006000u, BODY = 0x09006100u;
    // The image's option table, in the plain reading: option n goes to the store of word n.
    using L = mode_option_store_label;
    const L stores[10] = {L::at_089EE394, L::at_089EE3D0, L::at_089EE400, L::at_089EE430, L::at_089EE460,
                          L::at_089EE490, L::at_089EE4C0, L::at_089EE4F0, L::at_089EE520, L::at_089EE550};
    for (u32 n = 0; n < 10; ++n) image_table_put(entry::mode_option_jump_table + 4 * n, {(u32)stores[n]});
    constexpr u32 CURRENT = entry::save_record + 556, DIRTY = entry::save_record + 6;
    for (const u32 slot : {0u, 1u}) {
        SCOPED_TRACE(slot);
        const u32 c = controller(100 + slot, slot);
        guest_fill(CURRENT, 0, 52);
        wr8(DIRTY, 0);
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, u16{0x8021});
        set(MSG, netmsg::size, 12u);
        set(MSG, netmsg::payload, BODY);
        put_words(BODY, {0u, 2u, 0xC0FFEEu});
        EXPECT_EQ(gcall<entry::controller_handle_message>(ctx, c, MSG), 1u);
        EXPECT_EQ(rd32(CURRENT + 8 + 4 * 2), slot == 0 ? 0xC0FFEEu : 0u) << "option 2's word";
        EXPECT_EQ(rd8(CURRENT), slot == 0 ? 1 : 0) << "the entry is marked as set";
        EXPECT_EQ(rd8(DIRTY), slot == 0 ? 1 : 0);
        EXPECT_EQ(get(c, lpc::flags) & 0x10u, slot == 0 ? 0x10u : 0u);
    }
}

// Message 0x4D opens the page its payload names and spreads it over the whole screen; a key that
// names no page opens nothing.
TEST_F(ControllerServices, TheScreenMessageOpensThePageItNamesOverTheScreen) {
    constexpr u32 MSG = 0x09006000u, BODY = 0x09006100u, SCREEN = 0x5C7EE2A1u;
    constexpr u32 AT = 0x09F40000u, SIZE_AT = AT + 0x10;
    ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
    ui_probe::start_queue(ctx);
    ui_open_probe::page(ctx, SCREEN);
    static float s_at[2], s_size[2];
    s_at[0] = s_at[1] = s_size[0] = s_size[1] = -1.0f;
    register_double(AT, [](CpuContext& c, u32) { s_at[0] = c.getf(12), s_at[1] = c.getf(13); });
    register_double(SIZE_AT, [](CpuContext& c, u32) { s_size[0] = c.getf(12), s_size[1] = c.getf(13); });
    image_table_put(ui_open_probe::TABLE + 0x34, {AT});
    image_table_put(ui_open_probe::TABLE + 0xA8, {SIZE_AT});
    entry::screen_width.set(480);
    entry::screen_height.set(272);
    const u32 c = controller(100, 0, NO_ID);
    for (const u32 key : {0x0BADBEEFu, SCREEN}) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, u16{0x4D});
        set(MSG, netmsg::size, 4u);
        set(MSG, netmsg::payload, BODY);
        put_word(BODY, key);
        EXPECT_EQ(gcall<entry::controller_handle_message>(ctx, c, MSG), 1u);
        EXPECT_EQ(ui_open_probe::opened(ctx), key == SCREEN ? std::vector<u32>{SCREEN} : std::vector<u32>{}) << key;
    }
    EXPECT_EQ(s_at[0], 0.0f);
    EXPECT_EQ(s_at[1], 0.0f);
    EXPECT_EQ(s_size[0], 480.0f);
    EXPECT_EQ(s_size[1], 272.0f);
    ui_probe::stop_queue(ctx);
}

TEST_F(ControllerServices, TheTeamChoiceRespawnAndFrontEndSteps) {
    // One of the two team panels in the UI object table, closed.
    ui_probe::object(ctx, 0xBF679E15u, 0x51u);
    const auto panel_open = [&](u32 on) { gcall<entry::ui_object_state_set_by_index>(ctx, 0u, on); };
    panel_open(0);
    // The respawn screen is a closed page of the real table: its opening is queued.
    ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
    ui_probe::start_queue(ctx);
    ui_open_probe::page(ctx, 0xF16E6B20u);
    // So is the team selection, which the forced choice opens.
    constexpr u32 TEAM_SELECT = 0x636B2446u;
    ui_open_probe::page(ctx, TEAM_SELECT);
    const auto team_screens = [&] {
        const std::vector<u32> keys = ui_open_probe::opened(ctx);
        const auto n = (u32)std::count(keys.begin(), keys.end(), TEAM_SELECT);
        gcall<entry::ui_object_show>(ctx, TEAM_SELECT, 1u);
        ui_open_probe::opened(ctx);
        return n;
    };
    const u32 c = controller(100, 0, NO_ID);
    const auto in = [&](u32 s) {
        set(c, lpc::state, s);
        set(c, lpc::requested, s);
    };
    // A known team goes straight to the set-up unless the choice is forced.
    in(1);
    set(c, lpc::team, 2u);
    gcall<entry::controller_team_choice_update>(ctx, c);
    EXPECT_EQ(get(c, lpc::requested), 7u);
    in(1);
    entry::controller_overlay_flag.set(1);
    gcall<entry::controller_team_choice_update>(ctx, c);
    EXPECT_EQ(get(c, lpc::requested), 1u);
    EXPECT_EQ(team_screens(), 1u);
    // With the automatic team and no record of the slot, the step waits.
    entry::session_match_flag.set(1);
    gcall<entry::controller_team_choice_update>(ctx, c);
    EXPECT_EQ(team_screens(), 0u);
    EXPECT_EQ(get(c, lpc::requested), 1u);
    // The respawn wait runs on frame time A, only while the round runs.
    entry::frame_time.set(0.25f);
    entry::session_state.set(5);
    set(c, lpc::countdown, 0.5f);
    gcall<entry::controller_respawn_update>(ctx, c);
    EXPECT_EQ(get(c, lpc::countdown), 0.5f);
    entry::session_state.set(2);
    gcall<entry::controller_respawn_update>(ctx, c);
    EXPECT_EQ(get(c, lpc::countdown), 0.25f);
    EXPECT_TRUE(ui_open_probe::opened(ctx).empty());
    const u32 zone = 0x09007000u;
    put_word(zone + 20, 0);
    entry::level_zone_data.set(zone);
    put_word(entry::rng_main, 0x12345678u);  // the generator somewhere along its sequence
    const u32 rng_a = rd32(entry::rng_main);
    set(c, lpc::spawn_value, 9u);
    gcall<entry::controller_respawn_update>(ctx, c);
    EXPECT_EQ(get(c, lpc::spawn_value), 0u) << "no spawn count: no draw";
    EXPECT_EQ(rd32(entry::rng_main), rng_a);
    EXPECT_EQ(ui_open_probe::opened(ctx), std::vector<u32>{0xF16E6B20u}) << "the respawn screen";
    put_word(zone + 20, 3);
    set(c, lpc::countdown, 0.25f);
    gcall<entry::controller_respawn_update>(ctx, c);
    EXPECT_LT(get(c, lpc::spawn_value), 3u);
    EXPECT_NE(rd32(entry::rng_main), rng_a);
    // The front end's wait ends once both team panels are closed and no change is pending.
    in(4);
    entry::mode_flags.set(0);
    panel_open(1);
    gcall<entry::controller_front_end_update>(ctx, c);
    EXPECT_EQ(get(c, lpc::requested), 4u);
    panel_open(0);
    set(c, lpc::requested, 6u);
    gcall<entry::controller_front_end_update>(ctx, c);
    EXPECT_EQ(get(c, lpc::requested), 6u);
    in(4);
    gcall<entry::controller_front_end_update>(ctx, c);
    EXPECT_EQ(get(c, lpc::requested), 1u);
}
}  // namespace
}  // namespace players_controller_services_unit_test
