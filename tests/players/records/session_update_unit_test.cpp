// The session player's ordering step while it waits to spawn, the loss of its entity, and the
// release of the spawn point and flyer links that name it.
#include <gtest/gtest.h>
#include "game/entities/companion/companion.h"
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
#include "tests/support/guest_fixture.h"

namespace players_session_update_unit_test {
namespace {
constexpr u32 REC = 0x09042000u, POINT = 0x09043000u, FLYER = 0x09044000u, VEH = 0x09045000u, ENT = 0x09046000u;
constexpr u32 VT = 0x09050000u, ID_VT = 0x09050800u;
constexpr u32 POINT_ID = 60, FLYER_ID = 70, VEH_ID = 71, ENT_ID = 80, NO = 999;
u32 g_lost_ref = 0, g_side_released = 0;

class SessionUpdate : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_lost_ref = g_side_released = 0;
        for (u32 t : {u32{entry::type803c_objects_by_id}, u32{entry::flyer_companions_by_id}, u32{entry::ground_vehicle_companions_by_id},
                      u32{entry::entity_id_table}, u32{entry::member_table}})
            id_table_init(ctx, t, 2);
        put_words(VT - 16, {0x100, 0x200});
        object_put(FLYER, FLYER_ID);
        object_put(VEH, VEH_ID);
        put_word(VEH + 308, FLYER_ID);  // the seat's ring head
        object_put(ENT, ENT_ID);
        guest_fill(POINT, 0, 0x100);
        put_word(POINT + 4, POINT_ID);
        id_table_insert(ctx, entry::type803c_objects_by_id, POINT, Flavour::game);
        id_table_insert(ctx, entry::entity_id_table, ENT, Flavour::id_vbase);
        stand_in(entry::id_in_high_range, [](CpuContext& c, u32) { c.v0() = 1; });
        stand_in_placeholder("slot_report_entity_lost", [](CpuContext& c, u32) { g_lost_ref = c.a0(); });
        stand_in_placeholder("gameflow_side_slot_release", [](CpuContext& c, u32) { g_side_released = c.a0(); });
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
        EXPECT_EQ(g_lost_ref, 0x1234u) << c.what;
        EXPECT_EQ(g_side_released, REC) << c.what;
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
}  // namespace
}  // namespace players_session_update_unit_test
