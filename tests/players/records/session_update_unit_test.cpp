// The session player's per-frame update over the image's case table (its states, one spawn per
// frame count, the side value's integer test, the ordering tail), its ordering step while it
// waits to spawn, the loss of its entity, and the release of the spawn point and flyer links
// that name it.
#include <gtest/gtest.h>
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/session/messages/entries.h"
#include "tests/players/records/two_base_object.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/players/records/match_report.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/net_message.h"
#include <string>
#include <vector>

namespace players_session_update_unit_test {
namespace {
constexpr u32 REC = 0x09042000u, POINT = 0x09043000u, FLYER = 0x09044000u, VEH = 0x09045000u, ENT = 0x09046000u;
constexpr u32 VT = 0x09050000u, ID_VT = 0x09050800u;
constexpr u32 POINT_ID = 60, FLYER_ID = 70, VEH_ID = 71, ENT_ID = 80, NO = 999;

class SessionUpdate : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        for (u32 t : {u32{entry::type803c_objects_by_id}, u32{entry::flyer_companions_by_id}, u32{entry::ground_vehicle_companions_by_id},
                      u32{entry::entity_id_table}, u32{entry::member_table}})
            id_table_init(ctx, t, 2);
        put_words(VT - 16, {0x100, 0x200});
        object_put(FLYER, FLYER_ID);
        object_put(VEH, VEH_ID);
        put_word(VEH + 308, FLYER_ID);  // the seat's ring head
        object_put(ENT, ENT_ID);
        set(ENT, companion::controller_id, 1000u);  // a player drives it
        guest_fill(POINT, 0, 0x100);
        put_word(POINT + 4, POINT_ID);
        id_table_insert(ctx, entry::type803c_objects_by_id, POINT, Flavour::game);
        id_table_insert(ctx, entry::entity_id_table, ENT, Flavour::id_vbase);
        put_float(entry::link_release_hold.addr, 2.5f);
        guest_fill(REC, 0, splayer::size);
        put_word(REC + 4, 5001);
        set(REC, prb::controlled, NO);
        set(REC, prb::second_id, POINT_ID);
    }
    void object_put(u32 o, u32 id) { two_base_object_put(o, VT, ID_VT, id); }
};

TEST_F(SessionUpdate, ReleaseLinks) {
    struct Case {
        const char* what;
        u32 controlled;
        bool flyer_listed, vehicle_listed, want_flyer_freed;
    };
    const Case cases[] = {
        {"the flyer it controls", FLYER_ID, true, false, true},
        {"the flyer its vehicle leads to", VEH_ID, true, true, true},
        {"a vehicle without a flyer", VEH_ID, false, true, false},
        {"nothing controlled", NO, true, false, false},
    };
    for (const Case& c : cases) {
        if (c.flyer_listed) id_table_insert(ctx, entry::flyer_companions_by_id, FLYER, Flavour::id_vbase);
        if (c.vehicle_listed) id_table_insert(ctx, entry::ground_vehicle_companions_by_id, VEH, Flavour::id_vbase);
        put_word(POINT + 132, 1);
        put_word(POINT + 136, ENT_ID);
        put_word(FLYER + 692, POINT_ID);
        set(REC, prb::controlled, c.controlled);
        set(REC, splayer::release_timer, 0.0f);
        gcall<entry::session_player_release_links>(ctx, u32{REC});
        EXPECT_EQ(rd32(POINT + 132), 0u) << c.what << ": the spawn point is free";
        EXPECT_EQ(rd32(POINT + 136), NO) << c.what;
        EXPECT_EQ(rd32(FLYER + 692), c.want_flyer_freed ? NO : POINT_ID) << c.what;
        EXPECT_EQ(get(REC, splayer::release_timer), 2.5f) << c.what;
        if (c.flyer_listed) id_table_remove(ctx, entry::flyer_companions_by_id, FLYER, Flavour::id_vbase);
        if (c.vehicle_listed) id_table_remove(ctx, entry::ground_vehicle_companions_by_id, VEH, Flavour::id_vbase);
    }
}

TEST_F(SessionUpdate, EntityLost) {
    struct Case {
        const char* what;
        float timer;
        u32 report, want_report;
        u8 marked;
        u32 want_mark_calls;
    };
    const Case cases[] = {
        {"marked, report live, links held", 1.0f, 3, 4, 1, 1},
        {"nothing marked, other report state", 0.0f, 2, 2, 0, 0},
    };
    // The record's player in the match report: each loss of its entity counts there.
    const u32 block = match_report::open(ctx, 0x1234u);
    u16 lost = 0;
    for (const Case& c : cases) {
        put_word(POINT + 132, 1);
        set(REC, splayer::state, 3u);
        set(REC, splayer::release_timer, c.timer);
        set(REC, splayer::report_state, c.report);
        set(REC, splayer::marked, c.marked);
        set(REC, splayer::marked_entity, ENT_ID);
        set(REC, splayer::slot_ref, 0x1234u);
        set(REC, splayer::has_carrier, u8{1});
        set(ENT, companion::counter, 3);
        gcall<entry::session_player_entity_lost>(ctx, u32{REC});
        EXPECT_EQ(get(REC, splayer::state), 4u) << c.what;
        EXPECT_EQ(get(REC, splayer::report_state), c.want_report) << c.what;
        EXPECT_EQ(rd32(POINT + 132), c.timer > 0.0f ? 0u : 1u) << c.what << ": links released only while held";
        EXPECT_EQ(get(ENT, companion::counter), 3 - (i32)c.want_mark_calls) << c.what << ": the marked entity's count goes down once";
        EXPECT_EQ(get(REC, splayer::marked), 0u) << c.what;
        EXPECT_EQ(get(block, player_stat_block::count_c), ++lost) << c.what;
        EXPECT_EQ(get(REC, splayer::has_carrier), 0u) << c.what;
    }
}

TEST_F(SessionUpdate, OrderingStepOfTheWait) {
    struct Case {
        const char* what;
        u8 networked, rules;
        u32 flags;
        float want_key;
        u32 want_flags;
    };
    const Case cases[] = {
        {"not networked", 0, 1, 0, 7.0f, 0},
        {"no session rules", 1, 0, 0, 7.0f, 0},
        {"not yet waiting: the key restarts", 1, 1, 0, 42.0f, 0},
        {"waiting: the key kept", 1, 1, 0x8, 7.0f, 0x8},
        {"waiting candidate: reordered once", 1, 1, 0x18, 7.0f, 0x8},
    };
    entry::game_time.set(42.0f);
    for (const Case& c : cases) {
        entry::net_session_networked.set(c.networked);
        entry::session_rules_byte.set(c.rules);
        set(REC, prb::flag_bits, c.flags);
        set(REC, splayer::order_key, 7.0f);
        // The deadline at the value that holds the reorder back.
        set(REC, splayer::order_deadline, entry::session_order_fixed.get());
        gcall<entry::session_player_order_update>(ctx, u32{REC});
        EXPECT_EQ(get(REC, splayer::order_key), c.want_key) << c.what;
        EXPECT_EQ(get(REC, prb::flag_bits), c.want_flags) << c.what;
    }
}

// The update's states, with the case table as the test lays it out (state 0 says hello, 1
// reports the team, 2 waits to spawn, 3 has an entity, the others only run the tail).
constexpr u32 REC_B = 0x09047000u, REC_VT = 0x09051000u, FN = 0x09052000u;
std::vector<std::string> g_calls;
u32 g_spawns = 0;

class SessionUpdateStates : public SessionUpdate {
protected:
    void SetUp() override {
        SessionUpdate::SetUp();
        g_calls.clear();
        g_spawns = 1;
        using L = session_player_update_label;
        image_table_put(entry::session_update_cases, {(u32)L::at_08A01A6C, (u32)L::at_08A01B30, (u32)L::at_08A01D14, (u32)L::at_08A01B8C,
                                                      (u32)L::at_08A01A7C, (u32)L::at_08A01A7C, (u32)L::at_08A01A7C, (u32)L::at_08A01A7C});
        slot(0x88, [](CpuContext& c, u32) { g_calls.push_back("no team"); });
        slot(0xB0, [](CpuContext& c, u32) { c.v0() = g_spawns; });
        entry::game_delta.set(0.5f);
        entry::session_game_type.set(1);
        for (u32 r : {u32{REC}, REC_B}) {
            if (r != REC) guest_fill(r, 0, splayer::size);
            put_word(r, REC_VT);
            set(r, prb::controlled, NO);
            set(r, splayer::marked_entity, NO);
        }
        put_word(REC_B + 4, 5002);
    }
    void slot(u32 off, GuestFn fn) {
        register_double(FN + off, fn);
        put_word(REC_VT + off, FN + off);
    }
    // The kinds of the messages the frame sent, in order.
    std::string sent(u32 first, u32 n) {
        std::string s;
        for (u32 k = 0; k < n; ++k)
            if (const u16 kind = get(first + netmsg::record_size * k, netmsg::kind)) s += (s.empty() ? "" : " ") + std::to_string(kind);
        return s;
    }
    std::string calls() {
        std::string s;
        for (const std::string& c : g_calls) s += (s.empty() ? "" : ", ") + c;
        g_calls.clear();
        return s;
    }
    void update(u32 r) { gcall<entry::session_player_update>(ctx, r); }
};

TEST_F(SessionUpdateStates, EachStateTakesItsCase) {
    struct Case {
        const char* what;
        u32 state, team;
        u32 want_state;
        const char* want_calls;
        u32 want_kind;  // the message the frame sent first (0: none)
    };
    const Case cases[] = {
        {"hello", 0, 1, 1, "", 0x8044},
        {"team report without a team", 1, 4, 1, "no team", 0x8048},
        {"team report with a team", 1, 2, 7, "", 0x8048},
        {"only the tail", 5, 1, 5, "", 0},
        {"past the table: only the tail", 8, 1, 8, "", 0},
        {"far past the table", 0xFFFFFFFFu, 1, 0xFFFFFFFFu, "", 0},
    };
    for (const Case& c : cases) {
        const u32 m = net_message_pool_open(1);
        set(m, netmsg::kind, u16{0});
        set(REC, splayer::state, c.state);
        set(REC, prb::team, c.team);
        update(REC);
        EXPECT_EQ(get(REC, splayer::state), c.want_state) << c.what;
        EXPECT_EQ(calls(), c.want_calls) << c.what;
        EXPECT_EQ(u32{get(m, netmsg::kind)}, c.want_kind) << c.what;
    }
}

// Two records whose countdowns end in the same frame: the first leaves the wait, the second only
// once the frame count moves on. A record the slot gives no entity loses its entity id.
TEST_F(SessionUpdateStates, OneSpawnPerFrameCount) {
    for (u32 r : {u32{REC}, REC_B}) {
        set(r, splayer::state, 2u);
        set(r, prb::team, 1u);
        set(r, splayer::spawn_countdown, 0.25f);
    }
    set(REC_B, prb::controlled, 81u);
    // The records' players in the match report: the side each spawns on goes there.
    set(REC, splayer::slot_ref, 0x55u);
    set(REC_B, splayer::slot_ref, 0x56u);
    const u32 block = match_report::open(ctx, 0x55u), block_b = block + match_stats_rec::size;
    gcall<entry::match_stats_player_join>(ctx, 0x56u, 41u);
    ASSERT_EQ(gcall<entry::match_stats_block>(ctx, 0x56u), block_b);
    set(block, player_stat_block::side, 2);
    set(block_b, player_stat_block::side, 2);
    entry::frame_count.set(5);
    entry::type8002_class_stamp.set(4);
    update(REC);
    update(REC_B);
    EXPECT_EQ(get(REC, splayer::state), 3u);
    EXPECT_EQ(get(REC_B, splayer::state), 2u) << "the same frame count: still waiting";
    EXPECT_EQ(get(REC_B, splayer::spawn_countdown), 0.0f);
    EXPECT_NE(get(REC_B, prb::flag_bits) & 0x8u, 0u) << "marked as waiting";
    EXPECT_EQ(get(block, player_stat_block::side), 1);
    EXPECT_EQ(get(block_b, player_stat_block::side), 2) << "not spawned yet";
    EXPECT_EQ(entry::type8002_class_stamp.get(), 5u);
    entry::frame_count.set(6);
    g_spawns = 0;
    update(REC_B);
    EXPECT_EQ(get(REC_B, splayer::state), 7u);
    EXPECT_EQ(get(REC_B, prb::controlled), NO);
    EXPECT_EQ(get(block_b, player_stat_block::side), 1);
    // A countdown still running only counts down.
    set(REC, splayer::state, 2u);
    set(REC, splayer::spawn_countdown, 2.0f);
    entry::frame_count.set(7);
    update(REC);
    EXPECT_EQ(get(REC, splayer::spawn_countdown), 1.5f);
    EXPECT_EQ(get(REC, splayer::state), 2u);
    EXPECT_EQ(calls(), "");
}

// With an entity: the spawn report goes once the entity is live, then again only when the
// integer part of the side's value changes; the release timer counts down.
TEST_F(SessionUpdateStates, SpawnReportFollowsTheIntegerPartOfTheSideValue) {
    set(REC, splayer::state, 3u);
    set(REC, prb::team, 1u);
    set(REC, prb::controlled, ENT_ID);
    set(REC, splayer::report_state, 1u);
    set(REC, splayer::release_timer, -1.0f);
    const u32 side_value = entry::special_unit_offer_left + 4 * 1;
    put_float(side_value, 3.25f);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    // The report names the side's key, from the session's type-0x8009 object the object model
    // makes on first use.
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    gcall<entry::engine_pools_init>(ctx);
    gcall<entry::objmgr_init>(ctx);
    u32 m = net_message_pool_open(1);
    update(REC);
    EXPECT_EQ(get(m, netmsg::kind), 0x804Au);
    EXPECT_EQ(get(REC, splayer::report_state), 2u);
    EXPECT_EQ(get(REC, splayer::reported_value), 3.25f);
    EXPECT_EQ(get(REC, splayer::release_timer), -1.5f);
    const std::pair<float, bool> steps[] = {{3.9f, false}, {4.0f, true}, {4.5f, false}, {-0.5f, true}};
    for (const auto& [v, sends] : steps) {
        m = net_message_pool_open(1);
        set(m, netmsg::kind, u16{0});
        put_float(side_value, v);
        update(REC);
        EXPECT_EQ(get(m, netmsg::kind) == 0x804Au, sends) << v;
        if (sends) { EXPECT_EQ(get(REC, splayer::reported_value), v); }
    }
}

// The tail: a balance candidate past its deadline is put first among its team and the deadline
// starts again; without the bit the deadline only starts again.
TEST_F(SessionUpdateStates, TailReordersABalanceCandidatePastItsDeadline) {
    entry::net_session_networked.set(1);
    entry::session_rules_byte.set(1);
    entry::game_time.set(10.0f);
    entry::session_order_deadline.set(40.0f);
    gcall<entry::session_player_statics_ctor>(ctx);
    set(REC, splayer::state, 5u);
    set(REC, prb::flag_bits, 0x10u);
    set(REC, splayer::order_deadline, 5.0f);
    set(REC, splayer::order_key, 3.0f);
    update(REC);
    EXPECT_EQ(get(REC, splayer::order_deadline), 40.0f);
    set(REC, prb::flag_bits, 0u);
    set(REC, splayer::order_deadline, 50.0f);
    update(REC);
    EXPECT_EQ(get(REC, splayer::order_deadline), 40.0f);
    set(REC, splayer::order_deadline, 0.0f);
    update(REC);
    EXPECT_EQ(get(REC, splayer::order_deadline), 0.0f) << "a deadline of 0 stays off";
}

TEST_F(SessionUpdateStates, EnteringAtACaseIsFatal) {
    using L = session_player_update_label;
    for (const L at : {L::at_08A01A6C, L::at_08A01D14, L::at_08A01CE0}) EXPECT_THROW(gcall_addr(ctx, (u32)at, u32{REC}), FatalError);
}
}  // namespace
}  // namespace players_session_update_unit_test
