// The session player's message handler: the kinds it answers itself and what they change, the
// kinds passed on or left to the record base, payloads shorter than the fields read, the mark of
// an entity, the free-object request and a spawn reply for a stale configuration.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "game/entities/starfighter/entries.h"
#include "game/replicated/base/entries.h"
#include "game/entities/companion/companion.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/platform/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/teamed_base.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/session/messages/entries.h"
#include "game/weapons/entries.h"
#include "tests/players/records/two_base_object.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/net_resend.h"
#include "tests/flow/registry_file.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace players_session_messages_unit_test {
namespace {
constexpr u32 REC = 0x09042000u, MSG = 0x09043000u, PAY = 0x09043100u, ENT = 0x09044000u, FF = 0x09045000u;
constexpr u32 REC_VT = 0x09050000u, ENT_VT = 0x09050400u, ID_VT = 0x09050800u, FN = 0x09051000u;
constexpr u32 ID_AT = 0x100, REC_ID = 5001, ENT_ID = 80, NO = 999;
constexpr u32 FF_STRIDE = 0x400;

u32 g_set_controlled = 0, g_flow_value = 0, g_no_free = 0, g_forwarded = 0;
u32 g_pilot = 0;
constexpr u32 PLAYER_CONTROLLER = 1000;  // the first id of a player's controller
u32 g_member_loadout = 0, g_linked = 0, g_link_flag = 9;

class SessionPlayerMessages : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_set_controlled = g_flow_value = g_no_free = g_forwarded = 0;
        g_pilot = 0;
        id_table_init(ctx, entry::entity_id_table, 2);
        id_table_init(ctx, entry::type8006_companion_table, 2);
        id_table_init(ctx, entry::member_table, 2);
        id_table_init(ctx, entry::vehicle_table, 2);
        id_table_init(ctx, entry::flyer_companions_by_id, 2);
        id_table_init(ctx, entry::type803c_objects_by_id, 2);
        // The flyer's own companion spawn notes the flyer it runs on (a double: its real run needs
        // the flyer's carrier and class slots, which the test's flyer lacks).
        stand_in(entry::flyer_companion_spawn, [](CpuContext& c, u32) { g_pilot = c.a0(); });
        // The record: its own slots note what they are asked.
        guest_fill(REC, 0, splayer::size);
        put_word(REC, REC_VT);
        put_word(REC + 4, REC_ID);
        set(REC, prb::controlled, NO);
        set(REC, splayer::marked_entity, NO);
        gcall<entry::object_team_set>(ctx, u32{REC}, 1u);  // the record's team
        slot(REC_VT, 0x84, [](CpuContext& c, u32) { g_set_controlled = c.a1(); });
        slot(REC_VT, 0x9C, [](CpuContext& c, u32) { g_flow_value = c.a1(); });
        slot(REC_VT, 0xB0, [](CpuContext& c, u32) { ++g_no_free; });
        // An entity of the entity table (id 80), also a flyer companion; it notes a handed message.
        object_put(ENT, ENT_VT, ENT_ID);
        set(ENT, companion::controller_id, PLAYER_CONTROLLER);  // a player drives it
        slot(ENT_VT, 0x04, [](CpuContext& c, u32) { g_forwarded = c.a1(); });
        id_table_insert(ctx, entry::entity_id_table, ENT, Flavour::id_vbase);
        id_table_insert(ctx, entry::flyer_companions_by_id, ENT, Flavour::id_vbase);
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        register_double(FN + (vt - REC_VT) + off, fn);
        put_word(vt + off, FN + (vt - REC_VT) + off);
    }
    void object_put(u32 o, u32 vt, u32 id) { two_base_object_put(o, vt, ID_VT, id); }
    void message(u16 kind, const std::vector<u32>& words, u32 size, float stamp = 1.0f) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(PAY, 0, 0x80);
        for (u32 k = 0; k < words.size(); ++k) put_word(PAY + 4 * k, words[k]);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size == 0 ? 0u : PAY);
        wrf(MSG + netmsg::time.offset, stamp);
    }
    u32 handle() { return gcall<entry::session_player_handle_message>(ctx, u32{REC}, u32{MSG}); }
};

TEST_F(SessionPlayerMessages, KindsAnsweredHere) {
    struct Case {
        const char* what;
        u16 kind;
        std::vector<u32> words;
        u32 size, state;
        u8 carrier;
        u32 want_v0, want_state, want_report, want_sent_kind, want_id, want_flow;
    };
    const Case cases[] = {
        {"pass-on kind: a copy under the record's id", 0x8015, {7}, 4, 3, 0, 1, 3, 0, 0x8015, REC_ID, 0},
        {"pass-on kind 0x80B4", 0x80B4, {}, 0, 3, 0, 1, 3, 0, 0x80B4, REC_ID, 0},
        {"team assignment", 0x8047, {42, 2}, 8, 1, 0, 1, 2, 0, 0, 0, 42},
        {"team assignment, short payload: no payload", 0x8047, {42}, 4, 1, 0, 1, 1, 0, 0, 0, 0},
        {"report state, live and set", 0x804B, {1}, 1, 3, 0, 1, 3, 3, 0, 0, 0},
        {"report state, set but not live", 0x804B, {1}, 1, 5, 0, 1, 5, 4, 0, 0, 0},
        {"report state, clear", 0x804B, {0}, 1, 3, 0, 1, 3, 4, 0, 0, 0},
        {"report state without payload", 0x804B, {}, 0, 3, 0, 1, 3, 0, 0, 0, 0},
        {"spawn cancel in the countdown", 0x804C, {}, 0, 5, 0, 1, 4, 0, 0x8045, 0, 0},
        {"spawn cancel outside the countdown", 0x804C, {}, 0, 3, 0, 1, 3, 0, 0, 0, 0},
        {"exit state with a carrier", 0x80B0, {}, 0, 3, 1, 1, 3, 0, 0, 0, 0},
        {"a take-over of another object: the base's", 0x8000, {0, 1000}, 8, 3, 0, 1, 3, 0, 0, 0, 0},
        {"a kind of the base: its copy keeps the sender's id", 0x8001, {}, 0, 3, 0, 1, 3, 0, 0x8001, 77, 0},
    };
    // The machine hosts and the network knows the record: a team change makes the next send of
    // its record a full one.
    net_resend::Host host;
    host.open(ctx);
    host.watch(ctx, REC_ID);
    const u32 m0 = net_message_pool_open(4);
    for (const Case& c : cases) {
        set(REC, splayer::state, c.state);
        set(REC, splayer::report_state, 0u);
        set(REC, splayer::has_carrier, c.carrier);
        set(REC, splayer::message_stamp, 0.0f);
        set(REC, prb::controlled, ENT_ID);
        gcall<entry::object_team_set>(ctx, u32{REC}, 1u);
        host.take(REC_ID);
        g_flow_value = g_set_controlled = g_pilot = 0;
        set(m0, netmsg::kind, u16{0});
        set(m0, netmsg::id, 0u);
        message(c.kind, c.words, c.size);
        set(MSG, netmsg::id, 77u);
        EXPECT_EQ(handle(), c.want_v0) << c.what;
        EXPECT_EQ(get(REC, splayer::state), c.want_state) << c.what;
        EXPECT_EQ(get(REC, splayer::report_state), c.want_report) << c.what;
        EXPECT_EQ(get(m0, netmsg::kind), c.want_sent_kind) << c.what;
        if (c.want_id != 0) { EXPECT_EQ(get(m0, netmsg::id), c.want_id) << c.what; }
        EXPECT_EQ(g_flow_value, c.want_flow) << c.what;
        if (c.kind == 0x8047) {
            // The payload's team word, a change that asks for the record to be sent again.
            const bool assigned = c.want_state == 2;
            EXPECT_EQ(get(u32{REC}, tbase::team), assigned ? 2u : 1u) << c.what;
            EXPECT_EQ(host.take(REC_ID), assigned) << c.what;
        }
        if (c.kind == 0x80B0) {
            EXPECT_EQ(get(REC, splayer::has_carrier), 0u) << c.what;
            EXPECT_EQ(g_pilot, ENT) << c.what << ": the flyer lets its pilot go";
        }
        if (c.kind == 0x8000) { EXPECT_EQ(g_set_controlled, 1000u) << c.what; }
        EXPECT_EQ(net_messages_out(), 0u) << c.what;
    }
    set(REC, splayer::message_stamp, 0.0f);
    EXPECT_EQ(gcall<entry::session_player_handle_message>(ctx, u32{REC}, 0u), 0u) << "no message";
}

TEST_F(SessionPlayerMessages, MarksAnEntity) {
    struct Case {
        const char* what;
        u32 size, state;
        u8 requested;
        u32 team, old_mark;
        u8 old_marked;
        float stamp;
        u32 want_state, want_mark, want_calls;
        u8 want_marked;
        bool forwarded;
    };
    const Case cases[] = {
        {"countdown: turns live and marks", 48, 5, 0, 1, NO, 0, 2.0f, 3, ENT_ID, 1, 1, true},
        {"live, another mark held: unmarked first", 48, 3, 0, 1, ENT_ID + 1, 1, 2.0f, 3, ENT_ID, 1, 1, true},
        {"payload shorter than its fields", 44, 5, 0, 1, NO, 0, 2.0f, 5, NO, 0, 0, false},
        {"a spawn request pending", 48, 5, 1, 1, NO, 0, 2.0f, 5, NO, 0, 0, false},
        {"older than the last message", 48, 5, 0, 1, NO, 0, 0.5f, 5, NO, 0, 0, false},
        {"the sender's team differs", 48, 5, 0, 2, NO, 0, 2.0f, 5, NO, 0, 0, false},
        {"not live", 48, 2, 0, 1, NO, 0, 2.0f, 2, NO, 0, 0, false},
    };
    for (const Case& c : cases) {
        set(REC, splayer::state, c.state);
        set(REC, splayer::spawn_requested, c.requested);
        set(REC, splayer::message_stamp, 1.0f);
        set(REC, splayer::marked_entity, c.old_mark);
        set(REC, splayer::marked, c.old_marked);
        set(REC, prb::controlled, ENT_ID);
        set(ENT, companion::counter, 3);
        g_forwarded = 0;
        std::vector<u32> words(12, 0);
        words[9] = ENT_ID;
        words[10] = ENT_ID;
        words[11] = c.team;
        message(0x8043, words, c.size, c.stamp);
        EXPECT_EQ(handle(), 1u) << c.what;
        EXPECT_EQ(get(REC, splayer::state), c.want_state) << c.what;
        EXPECT_EQ(get(REC, splayer::marked_entity), c.want_mark) << c.what;
        EXPECT_EQ(get(REC, splayer::marked), c.want_marked) << c.what;
        EXPECT_EQ(get(ENT, companion::counter), 3 + (i32)c.want_calls) << c.what << ": the marked entity's count goes up once";
        EXPECT_EQ(g_forwarded, c.forwarded ? MSG : 0u) << c.what;
    }
}

TEST_F(SessionPlayerMessages, FreeObjectRequest) {
    // Two free-flight companions (ids 71 and 72); the one a player holds is never chosen.
    for (u32 k = 0; k < 2; ++k) {
        object_put(FF + k * FF_STRIDE, ENT_VT + 0x100, 71 + k);
        id_table_insert(ctx, entry::type8006_companion_table, FF + k * FF_STRIDE, Flavour::id_vbase);
    }
    put_float(entry::free_object_drop.addr, 1.5f);
    const u32 m0 = net_message_pool_open(4);
    struct Case {
        const char* what;
        u32 held, want;
    };
    const Case cases[] = {{"72 held: 71", 72, 71}, {"71 held: 72", 71, 72}};
    for (const Case& c : cases) {
        for (u32 k = 0; k < 2; ++k) set(FF + k * FF_STRIDE, companion::controller_id, 71 + k == c.held ? PLAYER_CONTROLLER : NO);
        g_set_controlled = 0;
        set(REC, prb::controlled, NO);
        message(0x8000, {0, NO}, 8);
        EXPECT_EQ(handle(), 1u) << c.what;
        EXPECT_EQ(g_set_controlled, c.want) << c.what;
        EXPECT_EQ(get(m0, netmsg::kind), 148u) << c.what;
        EXPECT_EQ(get(m0, netmsg::id), c.want) << c.what;
        EXPECT_EQ(rdf(get(m0, netmsg::payload) + 4), -1.5f) << c.what << ": moved below the record's position";
        EXPECT_EQ(net_messages_out(), 0u) << c.what;
    }
    // With every companion held, a new one is made.
    for (u32 k = 0; k < 2; ++k) set(FF + k * FF_STRIDE, companion::controller_id, PLAYER_CONTROLLER);
    // The companion is built for real, on the object model and the class's tables as the image
    // lays them out.
    put_words(entry::free_flight_companion_vtable - 16, {332, 252});
    put_word(entry::free_flight_companion_sim_vtable - 12, 80);
    put_words(entry::free_flight_companion_vtt + 36, {entry::free_flight_companion_sim_vtable, entry::free_flight_companion_object_vtable});
    put_words(entry::free_flight_companion_vtt + 4, {entry::free_flight_companion_vtable, entry::free_flight_companion_vtable,
                                                     entry::free_flight_companion_sim_vtable, entry::free_flight_companion_object_vtable,
                                                     entry::free_flight_companion_sim_vtable, entry::free_flight_companion_object_vtable});
    assumed_c_image_data_stand_in();
    gcall<entry::replicated_sim_file_statics_ctor>(ctx);
    // The new companion is found in table P and placed through its class's two setters, which
    // are not built: doubles at the words of its table note them.
    static u32 s_placed;
    s_placed = 0;
    constexpr u32 D_PLACE = 0x09EF0000u;
    register_double(D_PLACE, [](CpuContext&, u32) { ++s_placed; });
    image_table_put(entry::free_flight_companion_vtable + 0x28, {D_PLACE, D_PLACE});
    gcall<entry::engine_pools_init>(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    gcall<entry::sim_object_file_statics_ctor>(ctx);
    message(0x8000, {0, NO}, 8);
    EXPECT_EQ(handle(), 1u);
    EXPECT_EQ(get(u32{entry::type8006_companion_table}, idtab::count), 3u) << "the new companion is listed";
    EXPECT_EQ(s_placed, 2u) << "and placed";
    // Without a payload the request is the base's, which takes nothing.
    g_set_controlled = 0;
    message(0x8000, {}, 0);
    EXPECT_EQ(handle(), 1u);
    EXPECT_EQ(g_set_controlled, 0u);
}

// Flying free already, the player is handed a soldier nobody holds, but only one whose body
// value is above 0 (a value that is no number is not).
TEST_F(SessionPlayerMessages, AFreeFlyerTakesOnlyALiveSoldier) {
    constexpr u32 F = FF, X = FF + 2 * FF_STRIDE, F_VT = ENT_VT + 0x200, X_VT = ENT_VT + 0x100;
    constexpr u32 F_ID = 71, X_ID = 90, F_AT = FF + 0x380;
    object_put(F, F_VT, F_ID);
    id_table_insert(ctx, entry::type8006_companion_table, F, Flavour::id_vbase);
    put_float(F_AT, 1.0f);
    put_float(F_AT + 4, 2.0f);
    put_float(F_AT + 8, 3.0f);
    slot(F_VT, 0x14, [](CpuContext& c, u32) { c.v0() = FF + 0x380; });  // where its body stands
    object_put(X, X_VT, X_ID);
    set(X, companion::controller_id, NO);  // nobody holds the soldier
    id_table_insert(ctx, entry::member_table, X, Flavour::id_vbase);
    const u32 m0 = net_message_pool_open(4);
    struct Case {
        const char* what;
        float life;
        u32 want;
    };
    const Case cases[] = {{"alive", 2.0f, X_ID}, {"dead", 0.0f, 0}, {"no number", std::nanf(""), 0}};
    for (const Case& c : cases) {
        put_float(X + 0x200 + 40, c.life);
        set(REC, prb::controlled, F_ID);
        g_set_controlled = 0;
        set(m0, netmsg::kind, u16{0});
        message(0x8000, {0, NO}, 8);
        EXPECT_EQ(handle(), 1u) << c.what;
        EXPECT_EQ(g_set_controlled, c.want) << c.what;
        EXPECT_EQ(get(m0, netmsg::kind), c.want != 0 ? 148u : 0u) << c.what << ": the soldier is moved to the flyer";
        if (c.want != 0) { EXPECT_EQ(rdf(get(m0, netmsg::payload) + 8), 3.0f) << c.what; }
        EXPECT_EQ(net_messages_out(), 0u) << c.what;
    }
}

// A reply for another configuration than the one the session runs gets the session's settings
// sent to the record's player (kind 0x8061, to that player's machine).
TEST_F(SessionPlayerMessages, ReplyForAnotherConfiguration) {
    constexpr u32 CFG = 0x0905F000u;  // the level's configuration record: its id at +32
    guest_fill(CFG, 0, 0x40);
    put_word(CFG + 32, 7);
    entry::cfg_record_current.set(CFG);
    const u32 m0 = net_message_pool_open(4);
    std::vector<u32> words(22, 0);
    words[0] = 5;  // a configuration id the session does not run
    struct Case {
        const char* what;
        u32 size;
        float stamp;
        u32 want_state;
        bool want_sent;
    };
    const Case cases[] = {
        {"stale configuration: the current one is sent", 88, 2.0f, 6, true},
        {"older than the last message", 88, 0.5f, 1, false},
        {"payload shorter than the set-up", 60, 2.0f, 1, false},
    };
    for (const Case& c : cases) {
        set(REC, splayer::state, 1u);
        set(REC, splayer::message_stamp, 1.0f);
        set(m0, netmsg::kind, u16{0});
        set(m0, netmsg::id, 0u);
        message(0x8045, words, c.size, c.stamp);
        EXPECT_EQ(handle(), 1u) << c.what;
        EXPECT_EQ(get(REC, splayer::state), c.want_state) << c.what;
        EXPECT_EQ(get(m0, netmsg::kind), c.want_sent ? 0x8061u : 0u) << c.what;
        if (c.want_sent) {
            EXPECT_EQ(get(m0, netmsg::id), REC_ID) << c.what;
            EXPECT_EQ(rd32(get(m0, netmsg::payload)), 7u) << c.what << ": the level's configuration";
        }
        EXPECT_EQ(net_messages_out(), 0u) << c.what;
    }
    entry::cfg_record_current.set(0u);
}
TEST_F(SessionPlayerMessages, LoadoutChanges) {
    constexpr u32 SOLDIER = 0x09047000u, VEHICLE = 0x09048000u, SOLDIER_VT = 0x09050C00u;
    constexpr u32 SOLDIER_ID = 90, VEHICLE_ID = 91;
    object_put(SOLDIER, SOLDIER_VT, SOLDIER_ID);
    object_put(VEHICLE, SOLDIER_VT + 0x200, VEHICLE_ID);
    put_word(VEHICLE + 312, SOLDIER_ID);
    id_table_insert(ctx, entry::member_table, SOLDIER, Flavour::id_vbase);
    id_table_insert(ctx, entry::vehicle_table, VEHICLE, Flavour::id_vbase);
    slot(SOLDIER_VT, 0xF0, [](CpuContext& c, u32) { g_member_loadout = c.a1(); });
    slot(REC_VT, 0xA8, [](CpuContext& c, u32) {
        g_linked = c.a1();
        g_link_flag = c.a2();
    });
    // Kit 0x101 in the registry names an item for each of the image's slot properties (stand-in
    // hashes here); the loadout set reads it into the record's six loadout words.
    constexpr u32 KIT_TYPE = 0x1410F8A8u, KIT = 0x101;
    const u32 slot_props[] = {0x511u, 0x512u, 0x513u, 0x514u, 0x515u, 0x516u};
    image_table_put(entry::kit_item_slot_properties, {0x511u, 0x512u, 0x513u, 0x514u, 0x515u, 0x516u, 0u});
    {
        flow_registry::RegistryFile f;
        f.start(1).type(KIT_TYPE, 1).entry(KIT, 6);
        for (u32 i = 0; i < 6; ++i) f.ref_prop(slot_props[i], 0xA0 + i, 0);
        flow_registry::load(ctx, f);
    }
    const u32 m0 = net_message_pool_open(4);
    std::vector<u32> words;
    for (u32 k = 0; k < 10; ++k) words.push_back(0x100 + k);
    struct Case {
        const char* what;
        u16 kind;
        u32 size, controlled, flags;
        bool changed;  // the record's words and the soldier's copy
        u32 want_kit_key;  // the kit whose items fill the loadout words, 0 none read
    };
    const Case cases[] = {
        {"loadout of its soldier", 0x804D, 40, SOLDIER_ID, 0, true, 0},
        {"loadout of the soldier crewing its vehicle", 0x804D, 40, VEHICLE_ID, 0, true, 0},
        {"loadout, payload short of the item keys", 0x804D, 36, SOLDIER_ID, 0, false, 0},
        {"loadout while the label bit is set", 0x804D, 40, SOLDIER_ID, 1, false, 0},
        {"loadout without an entity", 0x804D, 40, NO, 0, false, 0},
        {"loadout set: filled, copied, passed on", 0x8031, 8, SOLDIER_ID, 0, false, 0x101},
        {"loadout set, short payload: copied and passed on", 0x8031, 4, SOLDIER_ID, 0, false, 0},
    };
    for (const Case& c : cases) {
        guest_fill(REC + prb::item_keys.offset, 0, 40);
        set(REC, prb::controlled, c.controlled);
        set(REC, prb::flag_bits, c.flags);
        if (c.kind == 0x8031)
            for (u32 w = 0; w < 6; ++w) wr32(REC + prb::loadout.offset + 4 * w, 0xEEu);  // not read: kept
        g_member_loadout = g_linked = 0;
        g_link_flag = 9;
        for (u32 w = 0; w < 6; ++w) wr32(SOLDIER + 228 + 4 * w, 0xDDDDDDDDu);
        set(m0, netmsg::kind, u16{0});
        message(c.kind, words, c.size);
        EXPECT_EQ(handle(), 1u) << c.what;
        if (c.kind == 0x804D) {
            EXPECT_EQ(rd32(REC + prb::loadout.offset), c.changed ? 0x100u : 0u) << c.what;
            EXPECT_EQ(rd32(REC + prb::item_keys.offset), c.changed ? 0x106u : 0u) << c.what;
            EXPECT_EQ(rd32(REC + prb::item_keys.offset + 12), c.changed ? 0x109u : 0u) << c.what;
            EXPECT_EQ(rd32(SOLDIER + 228), c.changed ? 0x100u : 0xDDDDDDDDu) << c.what << ": the soldier's copy";
            EXPECT_EQ(g_member_loadout, c.changed ? PAY : 0u) << c.what;
            EXPECT_EQ(g_linked, c.changed ? SOLDIER : 0u) << c.what;
            if (c.changed) { EXPECT_EQ(g_link_flag, 0u) << c.what; }
            EXPECT_EQ(get(m0, netmsg::kind), 0u) << c.what;
        } else {
            for (u32 w = 0; w < 6; ++w)
                EXPECT_EQ(rd32(REC + prb::loadout.offset + 4 * w), c.want_kit_key != 0 ? 0xA0u + w : 0xEEu) << c.what;
            for (u32 w = 0; w < 6; ++w)
                EXPECT_EQ(rd32(SOLDIER + 228 + 4 * w), rd32(REC + prb::loadout.offset + 4 * w)) << c.what << ": the soldier's copy";
            EXPECT_EQ(get(m0, netmsg::kind), 0x8031u) << c.what;
        }
        EXPECT_EQ(net_messages_out(), 0u) << c.what;
    }
}
}  // namespace
}  // namespace players_session_messages_unit_test
