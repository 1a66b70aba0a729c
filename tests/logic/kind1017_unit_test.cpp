// The group strategy of kind 1017: its state machine over the scan's result, the scan of table Q,
// the orders to the followers (attack, pairing with a free object), the upkeep of the group,
// the placement around the leader with its alert, the heading pass and the position tests.
#include <limits>
#include "game/entities/companion/entries.h"
#include "tests/support/image_table.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/logic/pool/entries.h"
#include "game/math/game_rng.h"
#include "game/players/records/entries.h"
#include "game/replicated/carryable/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "tests/logic/kind_node_fixture.h"
#include "tests/support/companion_shape.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_kind1017_unit_test {
namespace {
using namespace logic_test;

constexpr u32 SECOND_VT = KN_AREA + 0x5200;  // the members' id base table (active slot +0x3C)
constexpr u32 OBJECTS = KN_AREA + 0x10000;   // objects of tables Q, R, E and P, 0x400 apart
constexpr u32 M_LIFE = M_FIRST + 40;
constexpr u32 M_INACTIVE = 0x3F8;  // test byte: the id base's active slot answers 0
constexpr u32 M_ROT = 0x3A0;       // a member's orientation (nine floats)
constexpr u32 STATE = 240, STATE_TIME = 244, FORMATION_TIME = 248, ALERT_COUNTDOWN = 252, ALERT_RUNNING = 256;
constexpr u32 LEADER = 260, TEAM_COUNTDOWN = 264, PAIRED = 268, TARGET = 272;
constexpr u32 NODE_FN = KN_FN + 0x400;  // the class-table slots the tests fill, 0x10 apart

std::vector<std::string>& log() { return g_kn_log; }
bool g_near = false, g_far = false;
u32 g_id = 999;
// The session's tier radius: the same value in all three variants, whatever the selector says.
void tier(float t) {
    entry::variant_g_zero.set(t);
    entry::variant_g_other.set(t);
    entry::variant_g_two.set(t);
}
u32 g_spot_ok = 1;  // the position test's answer

void remove_id(u32 list, u32 id) {
    const u32 n = get(list, member_list::count);
    for (u32 i = 0; i < n; ++i) {
        if (rd32(list + member_list::ids + 4 * i) != id) continue;
        for (u32 j = i; j + 1 < n; ++j) wr32(list + member_list::ids + 4 * j, rd32(list + member_list::ids + 4 * (j + 1)));
        wr32(list + member_list::ids + 4 * (n - 1), 999);
        set(list, member_list::count, n - 1);
        return;
    }
}

class Kind1017Test : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        g_near = g_far = false;
        g_id = 999;
        tier(2.0f);
        g_spot_ok = 1;
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
        entry::session_game_type.set(0);
        entry::level_variant_b.set(0);
        // The real member list removes members and clears each one's link (left_members()).
        // The members' own slots: active (id base), orientation, aim and alert.
        register_double(KN_FN + 0x200, [](CpuContext& c, u32) { c.v0() = rd8(c.a0() - M_SECOND + M_INACTIVE) == 0 ? 1u : 0u; });
        register_double(KN_FN + 0x210, [](CpuContext& c, u32) {
            log().push_back("alert " + std::to_string((c.a0() - MEMBERS) / 0x400) + " " + std::to_string(c.a1()));
        });
        register_double(KN_FN + 0x220, [](CpuContext& c, u32) { c.v0() = c.a0() - M_FIRST + M_ROT; });
        register_double(KN_FN + 0x230, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 0x3E0); });
        for (u32 i = 0; i < 0x40; i += 4) put_word(SECOND_VT + i, 0);
        put_word(SECOND_VT + 0x3C, KN_FN + 0x200);
        put_word(MEMBER_VT + 0x98, KN_FN + 0x210);
        put_word(MEMBER_VT + 0x18, KN_FN + 0x220);
        put_word(MEMBER_VT + 0xBC, KN_FN + 0x230);
        // The class's slots the tests watch.
        struct Slot {
            u32 off;
            const char* name;
        };
        static const Slot slots[] = {{0x48, ""}, {0x58, ""}, {0x68, "lone"}, {0x6C, "after"}, {0x70, "every"},
                                     {0x74, "team"}, {0x7C, "target"}};
        for (u32 i = 0; i < 0x100; i += 4) put_word(entry::kind1017_vtable + i, 0);
        u32 at = NODE_FN;
        for (const Slot& s : slots) {
            put_word(entry::kind1017_vtable + s.off, at);
            const std::string name = s.name;
            if (name.empty()) register_double(at, [](CpuContext&, u32) {});
            at += 0x10;
        }
        register_double(NODE_FN + 0x20, [](CpuContext&, u32) { log().push_back("lone"); });
        register_double(NODE_FN + 0x30, [](CpuContext&, u32) { log().push_back("after"); });
        register_double(NODE_FN + 0x40, [](CpuContext&, u32) { log().push_back("every"); });
        register_double(NODE_FN + 0x50, [](CpuContext&, u32) { log().push_back("team"); });
        register_double(NODE_FN + 0x60, [](CpuContext&, u32) { log().push_back("target"); });
        // The scan slot answers what the test sets.
        put_word(entry::kind1017_vtable + 0x78, NODE_FN + 0x80);
        register_double(NODE_FN + 0x80, [](CpuContext& c, u32) {
            log().push_back("scan");
            if (g_near) wr8(c.a1(), 1);
            if (g_far) wr8(c.a2(), 1);
            if (g_id != 999) wr32(c.a3(), g_id);
        });
        // Position test (+92), placement (+68), cone (+96) and front (+100) tests.
        put_word(entry::kind1017_vtable + 0x5C, NODE_FN + 0x90);
        register_double(NODE_FN + 0x90, [](CpuContext& c, u32) { c.v0() = g_spot_ok; });
        put_word(entry::kind1017_vtable + 0x44, NODE_FN + 0xA0);
        register_double(NODE_FN + 0xA0, [](CpuContext& c, u32) {
            log().push_back("place " + std::to_string((c.r[R_T0] - MEMBERS) / 0x400) + " shape" + std::to_string(c.a3()) +
                            " at" + std::to_string((int)rdf(c.a1())) + " h" + std::to_string((int)rdf(c.a2() + 8)) + " " +
                            std::to_string(c.r[R_T1]) + std::to_string(c.r[R_T2]) + std::to_string(c.r[R_T3]) + " s" +
                            std::to_string(c.getf(12)));
        });
        put_word(entry::kind1017_vtable + 0x60, NODE_FN + 0xB0);
        register_double(NODE_FN + 0xB0, [](CpuContext& c, u32) { c.v0() = 96; });
        put_word(entry::kind1017_vtable + 0x64, NODE_FN + 0xC0);
        register_double(NODE_FN + 0xC0, [](CpuContext& c, u32) { c.v0() = 100; });
        for (const u32 t : {u32{entry::player_table_e}, u32{entry::entity_id_table}}) id_table_init(ctx, t, 3);
        gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
        entry::kind1017_team_period.set(5.0f);
        entry::kind1017_lone_refresh.set(10.0f);
        entry::kind1017_target_refresh.set(3.0f);
        entry::kind1017_formation_reset.set(20.0f);
        entry::kind1017_scan_start.set(1000.0f);
        entry::kind1017_drop_margin.set(0.5f);
        entry::kind1017_pair_start.set(1000.0f);
        entry::kind1017_pair_float_b.set(6.0f);
        entry::kind1017_alert_end.set(-1.0f);
        entry::kind1017_stray_dist2.set(100.0f);
        entry::kind1017_attack_rng_scale.set(1.0f / 2147483648.0f);
        entry::kind1017_attack_float_scale.set(4.0f);
        entry::kind1017_attack_float_b.set(7.0f);
        entry::kind1017_place_step_a.set(2.0f);
        entry::kind1017_place_step_b.set(1.5f);
        entry::kind1017_alert_base.set(10.0f);
        entry::kind1017_alert_rng_scale.set(1.0f / 2147483648.0f);
        entry::kind1017_alert_span.set(4.0f);
        entry::kind_a_arrive_dist2.set(0.01f);
        node_ = node_pool_take();
        call_at(guest_entry_address(entry::kind1017_ctor), {node_, u32{RECV}});
        log().clear();
    }
    // A member as the fixture makes it, alive and active, its team word set.
    u32 live_member(u32 i, u32 id, float x, u32 team_code = 1) {
        const u32 m = add_member(i, id, x, 0, 0);
        put_word(m + M_SECOND, SECOND_VT);
        put_float(m + M_LIFE, 1.0f);
        put_word(m + 4, team_code);
        put_word(m + 0x3E0, 999);  // aims at nothing
        set(m, member_state::assignment, 999u);
        return m;
    }
    // An object outside the group at x, registered in `table` under `id`.
    u32 object(u32 table, u32 i, u32 id, float x, u32 team_code) {
        const u32 o = OBJECTS + 0x400 * i;
        for (u32 off = 0; off < 0x400; off += 4) put_word(o + off, 0);
        put_word(o, MEMBER_VT);
        put_word(o + M_FIRST, MEMBER_VT);
        put_word(o + M_SECOND, SECOND_VT);
        put_word(o + M_SECOND + 4, id);
        put_word(o + 4, team_code);
        put_float(o + M_POS, x);
        put_float(o + M_LIFE, 1.0f);
        put_word(o + M_FIRST + 52, 999);  // a table-R object: free
        id_table_push(ctx, table, o, id);
        return o;
    }
    u32 step(float dt = 0.5f) {
        ctx.setf(12, dt);
        return call(kind1017_step, entry::kind1017_step.addr, {node_});
    }
    u32 node_ = 0;
};

TEST_F(Kind1017Test, Construction) {
    EXPECT_EQ(get(node_, logic_node::kind), 1017);
    EXPECT_EQ(get(node_, logic_node::vtable), u32{entry::kind1017_vtable});
    EXPECT_EQ(rd32(node_ + STATE), 0u);
    EXPECT_EQ(rd32(node_ + PAIRED), 999u);
    EXPECT_EQ(rd32(node_ + TARGET), 999u);
    EXPECT_EQ(rd32(node_ + LEADER), 0u);
    EXPECT_EQ(call(kind1017_ready, entry::kind1017_ready.addr, {node_}), 1u);
}

TEST_F(Kind1017Test, StepStates) {
    live_member(0, 5001, 0);
    struct Case {
        const char* what;
        u32 state;
        bool near, far;
        u32 id, target;
        float state_time;
        u32 state_after, target_after;
        const char* slots;
    } cases[] = {
        {"start: no target", 0, false, false, 999, 999, 0.0f, 1, 999, "every,scan,lone,after"},
        {"lone, one near", 1, true, false, 7, 999, 0.0f, 2, 7, "every,scan,target"},
        {"lone, nothing, early", 1, false, false, 999, 999, 9.0f, 1, 999, "every,scan"},
        {"lone, nothing, time to refresh", 1, false, false, 999, 999, 9.6f, 1, 999, "every,scan,lone,after"},
        {"held, far wins over near", 2, true, true, 8, 7, 0.0f, 1, 7, "every,scan,lone,after"},
        {"held, another one near", 2, true, false, 8, 7, 0.0f, 2, 8, "every,scan,target"},
        {"held, another one not near", 2, false, false, 8, 7, 0.0f, 1, 7, "every,scan,lone,after"},
        {"held, same one, early", 2, false, false, 7, 7, 2.0f, 2, 7, "every,scan"},
        {"held, same one, refresh", 2, false, false, 7, 7, 2.5f, 2, 7, "every,scan,target"},
        {"unknown state", 5, true, false, 7, 999, 0.0f, 5, 999, "every,scan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wr32(node_ + STATE, c.state);
        wr32(node_ + TARGET, c.target);
        wrf(node_ + STATE_TIME, c.state_time);
        g_near = c.near;
        g_far = c.far;
        g_id = c.id;
        step(0.5f);
        EXPECT_EQ(rd32(node_ + STATE), c.state_after);
        EXPECT_EQ(rd32(node_ + TARGET), c.target_after);
        EXPECT_EQ(kn_log(), c.slots);
        const bool entered = std::string(c.slots).size() > std::string("every,scan").size();
        EXPECT_EQ(rdf(node_ + STATE_TIME), entered ? 0.0f : c.state_time + 0.5f);
    }
}

TEST_F(Kind1017Test, StepTimersTeamTypesAndTheFreeze) {
    const u32 leader = live_member(0, 5001, 0);
    wr32(node_ + STATE, 1);
    wrf(node_ + FORMATION_TIME, 19.75f);
    wrf(node_ + ALERT_COUNTDOWN, 1.0f);
    wrf(node_ + TEAM_COUNTDOWN, 0.25f);
    // Game type 2: no scan; the team slot once its countdown has run out.
    entry::session_game_type.set(2);
    step(0.5f);
    EXPECT_EQ(kn_log(), "every,team");
    EXPECT_EQ(rdf(node_ + TEAM_COUNTDOWN), 5.0f);
    EXPECT_EQ(rdf(node_ + ALERT_COUNTDOWN), 0.5f);
    EXPECT_EQ(rdf(node_ + FORMATION_TIME), 20.25f);
    EXPECT_EQ(rd32(node_ + LEADER), leader);
    // Entering state 1 once the formation time has reached its mark restarts it between the two slots.
    wrf(node_ + STATE_TIME, 20.0f);
    step(0.5f);
    EXPECT_EQ(kn_log(), "every,lone,after");
    EXPECT_EQ(rdf(node_ + FORMATION_TIME), 0.0f);
    // In game type 0 a held target falls back at once when the scan reports none.
    entry::session_game_type.set(4);
    wr32(node_ + STATE, 2);
    wr32(node_ + TARGET, 7);
    step(0.5f);
    EXPECT_EQ(rd32(node_ + STATE), 1u) << "no scan: the id stays 999";
    kn_log();
    // Frozen: nothing changes, not even the timers.
    entry::level_variant_b.set(1);
    wrf(node_ + STATE_TIME, 1.0f);
    step(0.5f);
    call(kind1017_update, entry::kind1017_update.addr, {node_});
    EXPECT_EQ(kn_log(), "");
    EXPECT_EQ(rdf(node_ + STATE_TIME), 1.0f);
    // Without a leader the step stops after looking for it.
    entry::level_variant_b.set(0);
    remove_id(LIST, 5001);
    step(0.5f);
    EXPECT_EQ(rd32(node_ + LEADER), 0u);
    EXPECT_EQ(kn_log(), "");
}

TEST_F(Kind1017Test, ScanFindsTheNearestOtherTeam) {
    const u32 leader = live_member(0, 5001, 0, 1);
    wr32(node_ + LEADER, leader);
    object(entry::objective_table, 0, 7001, 1.0f, 1);  // the leader's team
    object(entry::objective_table, 1, 7002, 2.0f, 0);
    wr8(OBJECTS + 0x400 * 1 + M_INACTIVE, 1);  // inactive
    object(entry::objective_table, 2, 7003, 3.0f, 0);
    object(entry::objective_table, 3, 7004, 5.0f, 2);
    const u32 out = KN_SCRATCH;
    struct Case {
        float tier;
        u8 near, far;
    } cases[] = {{3.5f, 1, 0}, {2.0f, 0, 1}, {2.9f, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tier);
        tier(c.tier);
        wr32(out, 0);
        wr32(out + 4, 999);
        call(kind1017_scan_target, entry::kind1017_scan_target.addr, {node_, out, out + 1, out + 4});
        EXPECT_EQ(rd32(out + 4), 7003u);
        EXPECT_EQ(rd8(out), c.near);
        EXPECT_EQ(rd8(out + 1), c.far);
    }
    EXPECT_EQ(get(u32{entry::objective_table}, idtab::walks), 0u);
    // Nobody else around: nothing written.
    entry::kind1017_scan_start.set(4.0f);
    wr32(out, 0);
    wr32(out + 4, 1234);
    call(kind1017_scan_target, entry::kind1017_scan_target.addr, {node_, out, out + 1, out + 4});
    EXPECT_EQ(rd32(out + 4), 1234u);
    EXPECT_EQ(rd32(out), 0u);
}

TEST_F(Kind1017Test, ScanPurgesOnlyWhenItsWalkIsTheLast) {
    const u32 leader = live_member(0, 5001, 0, 1);
    wr32(node_ + LEADER, leader);
    const u32 table = entry::objective_table;
    object(entry::objective_table, 0, 7001, 3.0f, 0);
    object(entry::objective_table, 1, 7002, 4.0f, 0);
    // Mark the second object's node deleted, as a removal during another walk leaves it.
    u32 marked = 0;
    for (u32 b = 0; b < get(table, idtab::size); ++b)
        for (u32 n = rd32(get(table, idtab::buckets) + 4 * b); n != 0; n = get(n, idnode::next))
            if (get(n, idnode::item) == OBJECTS + 0x400) marked = n;
    ASSERT_NE(marked, 0u);
    set(marked, idnode::deleted, 1);
    const u32 out = KN_SCRATCH;
    set(table, idtab::walks, 1u);  // an outer walk is running
    call(kind1017_scan_target, entry::kind1017_scan_target.addr, {node_, out, out + 1, out + 4});
    EXPECT_EQ(get(table, idtab::walks), 1u);
    EXPECT_EQ(get(table, idtab::count), 2u) << "the marked node waits for the outer walk";
    set(table, idtab::walks, 0u);
    call(kind1017_scan_target, entry::kind1017_scan_target.addr, {node_, out, out + 1, out + 4});
    EXPECT_EQ(get(table, idtab::walks), 0u);
    EXPECT_EQ(get(table, idtab::count), 1u) << "purged when the last walk ended";
    EXPECT_EQ(rd32(out + 4), 7001u);
}

TEST_F(Kind1017Test, AttackOrderSendsLiveFollowersToTheTarget) {
    live_member(0, 5001, 0);
    live_member(1, 5002, 1);
    const u32 dead = live_member(2, 5003, 2);
    put_float(dead + M_LIFE, 0.0f);
    live_member(3, 5004, 3);
    wr8(member_at(3) + M_INACTIVE, 1);
    live_member(4, 5005, 4);
    object(entry::objective_table, 0, 7001, 20.0f, 0);
    wr32(node_ + TARGET, 7001);
    u32 a = get(entry::rng_main, game_rng::a), b = get(entry::rng_main, game_rng::b);
    call(kind1017_order_attack, entry::kind1017_order_attack.addr, {node_});
    ASSERT_EQ(g_posted.size(), 2u);
    for (const u32 who : {1u, 4u}) {
        const Posted& p = g_posted[who == 1 ? 0 : 1];
        EXPECT_EQ(p.member, who);
        EXPECT_EQ(p.x, 20.0f);
        EXPECT_EQ(p.flag_b, 0);
        EXPECT_EQ(p.object_id, 999u);
        a = (a << 16) + (u32)((i32)a >> 16) + b;
        b += a;
        EXPECT_FLOAT_EQ(p.float_a, (float)(a >> 1) / 2147483648.0f * 4.0f);
        EXPECT_EQ(p.float_b, 7.0f);
    }
    // A group of one gets no orders, nor does a lost target.
    g_posted.clear();
    for (const u32 id : {5002u, 5003u, 5004u, 5005u}) remove_id(LIST, id);
    call(kind1017_order_attack, entry::kind1017_order_attack.addr, {node_});
    call(kind1017_assign_free_object, entry::kind1017_assign_free_object.addr, {node_});
    EXPECT_TRUE(g_posted.empty());
}

TEST_F(Kind1017Test, PairingSendsTheNearestFollowerToAFreeObject) {
    live_member(0, 5001, 0);
    live_member(1, 5002, 10);
    live_member(2, 5003, 20);
    set(LIST, Field<u32, 64>{}, 1u);
    const u32 taken = object(entry::type8018_objects_by_id, 0, 8001, 19.5f, 0);
    put_word(taken + M_FIRST + 52, 42);  // linked: not free
    object(entry::type8018_objects_by_id, 1, 8002, 12.0f, 1);
    object(entry::type8018_objects_by_id, 2, 8003, 25.0f, 0);
    call(kind1017_assign_free_object, entry::kind1017_assign_free_object.addr, {node_});
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].member, 1u);
    EXPECT_EQ(g_posted[0].x, 12.0f);
    EXPECT_EQ(g_posted[0].flag_b, 1);
    EXPECT_EQ(g_posted[0].float_a, 0.0f);
    EXPECT_EQ(g_posted[0].float_b, 6.0f);
    EXPECT_EQ(rd32(node_ + PAIRED), 5002u);
    // In game type 2 objects of the group's own team are passed over.
    g_posted.clear();
    entry::session_game_type.set(2);
    call(kind1017_assign_free_object, entry::kind1017_assign_free_object.addr, {node_});
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].member, 2u);
    EXPECT_EQ(g_posted[0].x, 25.0f);
    EXPECT_EQ(rd32(node_ + PAIRED), 5003u);
    EXPECT_EQ(get(u32{entry::type8018_objects_by_id}, idtab::walks), 0u);
}

TEST_F(Kind1017Test, UpkeepWithAnUnavailableLeaderTakesEveryOtherFollower) {
    const u32 leader = live_member(0, 5001, 0);
    set(leader, member::id_word, 2000u);  // in the companion range
    companion_shape::available(leader, 2000);         // a player's living companion,
    companion_shape::away(leader, true);              // but away: unavailable
    for (u32 i = 1; i < 5; ++i) live_member(i, 5001 + i, (float)i);
    call(kind1017_prune_members, entry::kind1017_prune_members.addr, {node_});
    EXPECT_EQ(left_members(), "5002,5004");
    EXPECT_EQ(get(LIST, member_list::count), 3u);
}

TEST_F(Kind1017Test, UpkeepOfLeaderAndFollowers) {
    live_member(0, 5001, 0);  // outside the companion range: leaves
    const u32 held = live_member(1, 5002, 1);
    set(held, member_state::detached, 1);
    call(kind1017_prune_members, entry::kind1017_prune_members.addr, {node_});
    EXPECT_EQ(left_members(), "5001") << "the follower moved into slot 0 waits for the next call";
    // Followers: taken elsewhere, then one straggler per call in game type 0 with three or more.
    for (u32 i = 0; i < 0x20; i += 4) put_word(LIST + member_list::ids + i, 999);
    set(LIST, member_list::count, 0u);
    const u32 leader = live_member(0, 5001, 0);
    set(leader, member::id_word, 2000u);
    live_member(1, 5002, 20);
    live_member(2, 5003, 30);
    const u32 assigned = live_member(3, 5004, 1);
    set(assigned, member_state::assignment, 7u);
    call(kind1017_prune_members, entry::kind1017_prune_members.addr, {node_});
    EXPECT_EQ(left_members(), "5002,5004") << "5003 moved down into the straggler's place";
    entry::session_game_type.set(1);
    call(kind1017_prune_members, entry::kind1017_prune_members.addr, {node_});
    EXPECT_EQ(kn_log(), "") << "only game type 0 lets stragglers go";
}

TEST_F(Kind1017Test, AlertEndAndRelease) {
    live_member(0, 5001, 0);
    const u32 companion = live_member(1, 5002, 1);
    set(companion, member::id_word, 2000u);
    live_member(2, 5003, 2);
    wr8(node_ + ALERT_RUNNING, 1);
    wrf(node_ + ALERT_COUNTDOWN, -0.5f);
    call(kind1017_end_alert, entry::kind1017_end_alert.addr, {node_});
    EXPECT_EQ(kn_log(), "") << "above the end mark";
    wrf(node_ + ALERT_COUNTDOWN, -1.0f);
    call(kind1017_end_alert, entry::kind1017_end_alert.addr, {node_});
    EXPECT_EQ(kn_log(), "alert 0 0,alert 2 0");
    EXPECT_EQ(rd8(node_ + ALERT_RUNNING), 0);
    call(kind1017_end_alert, entry::kind1017_end_alert.addr, {node_});
    EXPECT_EQ(kn_log(), "");
    call(kind1017_release, entry::kind1017_release.addr, {node_});
    EXPECT_EQ(kn_log(), "alert 0 0,alert 2 0");
}

class Kind1017PlacementTest : public Kind1017Test {
protected:
    void SetUp() override {
        Kind1017Test::SetUp();
        leader_ = live_member(0, 5001, 0);
        set(leader_, member::id_word, 6001u);
        put_float(leader_ + M_ROT + 8, 3.0f);  // horizontal heading (3, 0, 4)
        put_float(leader_ + M_ROT + 32, 4.0f);
        entry_ = object(entry::player_table_e, 10, 0, 0, 0);
        put_word(entry_ + 4, 6001);  // table E keys on the entry's own word
        gcall<entry::session_player_statics_ctor>(ctx);  // table E, as the start-up builds it
        id_table_push(ctx, entry::player_table_e, entry_, 6001);
        put_word(entry_ + 332, 999);
        wr32(node_ + LEADER, leader_);
        enemy_ = object(entry::entity_id_table, 11, 9001, 50, 0);  // the opposing team of team 1
    }
    // Follower i aiming at the enemy, ready to start an alert.
    u32 aiming(u32 i, u32 id) {
        const u32 m = live_member(i, id, (float)i);
        set(m, member_state::flags, 2u);
        put_word(m + 0x3E0, 9001);
        return m;
    }
    u32 leader_ = 0, entry_ = 0, enemy_ = 0;
};

TEST_F(Kind1017PlacementTest, FailingFollowersGetGrowingOffsets) {
    live_member(1, 5002, 1);
    live_member(2, 5003, 2);
    live_member(3, 5004, 3);
    live_member(4, 5005, 4);
    wr32(node_ + PAIRED, 5004);
    g_spot_ok = 0;
    call(kind1017_place_members, entry::kind1017_place_members.addr, {node_});
    EXPECT_EQ(kn_log(), "place 1 shape5 at0 h4 001 s0.000000,place 2 shape5 at0 h4 001 s3.000000,"
                        "place 4 shape5 at0 h4 001 s6.000000")
        << "not the leader, not the paired follower";
    // A valid table-E heading replaces the leader's own.
    put_word(entry_ + 332, 1);
    vec(0, 0, 9, entry_ + 308);
    call(kind1017_place_members, entry::kind1017_place_members.addr, {node_});
    EXPECT_NE(kn_log().find("h9"), std::string::npos);
}

TEST_F(Kind1017PlacementTest, AlertCandidate) {
    // Two members: always member 1, no draw for the choice.
    aiming(1, 5002);
    u32 a = get(entry::rng_main, game_rng::a), b = get(entry::rng_main, game_rng::b);
    call(kind1017_place_members, entry::kind1017_place_members.addr, {node_});
    EXPECT_EQ(kn_log(), "alert 1 1");
    EXPECT_EQ(rd8(node_ + ALERT_RUNNING), 1);
    a = (a << 16) + (u32)((i32)a >> 16) + b;
    EXPECT_FLOAT_EQ(rdf(node_ + ALERT_COUNTDOWN), (float)(a >> 1) / 2147483648.0f * 4.0f + 10.0f);
    // While the countdown runs no new alert starts.
    call(kind1017_place_members, entry::kind1017_place_members.addr, {node_});
    EXPECT_EQ(kn_log(), "");
    // An aim at an object of another than the opposing team, or at nothing, starts none.
    wrf(node_ + ALERT_COUNTDOWN, 0.0f);
    put_word(enemy_ + 4, 1);
    call(kind1017_place_members, entry::kind1017_place_members.addr, {node_});
    EXPECT_EQ(kn_log(), "");
    put_word(enemy_ + 4, 0);
    // Three and more: the draw picks 1..n, and n picks nobody. A state word is found for each k.
    aiming(2, 5003);
    const u32 sb = 0x0BADF00Du;
    for (u32 k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        u32 sa = 1;
        while (((((sa << 16) + (u32)((i32)sa >> 16) + sb) >> 1) % 3) + 1 != k) ++sa;
        set(entry::rng_main, game_rng::a, sa);
        set(entry::rng_main, game_rng::b, sb);
        wrf(node_ + ALERT_COUNTDOWN, 0.0f);
        call(kind1017_place_members, entry::kind1017_place_members.addr, {node_});
        EXPECT_EQ(kn_log(), k < 3 ? "alert " + std::to_string(k) + " 1" : "");
    }
}

TEST_F(Kind1017PlacementTest, HeadingPass) {
    live_member(1, 5002, 1);
    live_member(2, 5003, 2);
    wr8(member_at(2) + M_INACTIVE, 1);
    live_member(3, 5004, 3);
    wr32(node_ + PAIRED, 5004);
    live_member(4, 5005, 4);
    call(kind1017_send_heading, entry::kind1017_send_heading.addr, {node_});
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_EQ(g_posted[0].member, 1u);
    EXPECT_EQ(g_posted[1].member, 4u);
    EXPECT_EQ(g_posted[0].kind, 0x805A);
}

// A follower whose life is NaN: the placement and the attack order leave out only a life at or
// below 0, so it takes part there; the heading pass and the pairing want a life above 0.
TEST_F(Kind1017PlacementTest, ANanLifeTakesPartOnlyInThePassesThatLeaveOutALifeAtOrBelowZero) {
    const u32 odd = live_member(1, 5002, 1);
    put_float(odd + M_LIFE, std::numeric_limits<float>::quiet_NaN());
    object(entry::objective_table, 0, 7001, 20.0f, 0);
    wr32(node_ + TARGET, 7001);
    object(entry::type8018_objects_by_id, 1, 8001, 2.0f, 0);
    g_spot_ok = 0;
    struct Case {
        const char* what;
        GuestFn pass;
        u32 at;
        bool takes_part;
    } cases[] = {
        {"placement", kind1017_place_members, entry::kind1017_place_members.addr, true},
        {"attack order", kind1017_order_attack, entry::kind1017_order_attack.addr, true},
        {"heading", kind1017_send_heading, entry::kind1017_send_heading.addr, false},
        {"pairing", kind1017_assign_free_object, entry::kind1017_assign_free_object.addr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_posted.clear();
        kn_log();
        call(c.pass, c.at, {node_});
        const bool placed = kn_log().find("place 1 ") != std::string::npos;
        const bool posted = !g_posted.empty() && g_posted[0].member == 1u;
        EXPECT_EQ(placed || posted, c.takes_part);
    }
}

TEST_F(Kind1017PlacementTest, PositionTestChoice) {
    const u32 p = vec(1, 0, 0);
    EXPECT_EQ(call(kind1017_spot_acceptable, entry::kind1017_spot_acceptable.addr, {node_, p}), 100u) << "entry heading unset";
    put_word(entry_ + 332, 1);
    EXPECT_EQ(call(kind1017_spot_acceptable, entry::kind1017_spot_acceptable.addr, {node_, p}), 96u);
    entry::session_game_type.set(1);
    EXPECT_EQ(call(kind1017_spot_acceptable, entry::kind1017_spot_acceptable.addr, {node_, p}), 100u);
}

TEST_F(Kind1017PlacementTest, ConeAndFrontTestsAtTheirBandEnds) {
    entry::kind1017_cone_near2.set(4.0f);
    entry::kind1017_cone_far2.set(25.0f);
    entry::kind1017_cone_cos.set(0.6f);
    entry::kind1017_front_near2.set(4.0f);
    entry::kind1017_front_far2.set(25.0f);
    entry::kind1017_front_band_after.set(3.0f);
    entry::kind1017_front_cos_low.set(0.6f);
    entry::kind1017_front_cos_high.set(0.8f);
    vec(1, 0, 0, entry_ + 308);  // the cone looks along +x
    struct Case {
        const char* what;
        float x, z;
        u32 cone;
    } cones[] = {{"at the near end", 2, 0, 1}, {"inside the near end", 1.9f, 0, 0}, {"at the far end", 5, 0, 1},
                 {"beyond", 5.01f, 0, 0},      {"at the cosine", 3, 4, 1},   {"past the cosine", 3, 4.01f, 0},
                 {"across the cone", 0, 3, 0}};
    for (const Case& c : cones) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(kind1017_spot_in_cone, entry::kind1017_spot_in_cone.addr, {node_, vec(c.x, 0, c.z)}), c.cone);
    }
    // The front test: early only the side of the heading counts, later a band of the cosine.
    struct Front {
        const char* what;
        float time, x, z;
        u32 in;
    } fronts[] = {{"early, ahead", 0, 0, 3, 1},          {"early, square on", 0, 4, -3, 1},
                  {"early, behind", 0, 0, -3, 0},         {"late, at the low cosine", 3, 3, 0, 1},
                  {"late, at the high cosine", 3, 0, 3, 1}, {"late, dead ahead", 3, 3, 4, 0},
                  {"late, too near", 3, 0, 1.9f, 0},      {"late, too far", 3, 0, 5.01f, 0}};
    for (const Front& f : fronts) {
        SCOPED_TRACE(f.what);
        wrf(node_ + FORMATION_TIME, f.time);
        EXPECT_EQ(call(kind1017_spot_in_front, entry::kind1017_spot_in_front.addr, {node_, vec(f.x, 0, f.z)}), f.in);
    }
    // A zero heading stays zero in the cosine band: its cosine is 0, below the band.
    put_float(leader_ + M_ROT + 8, 0.0f);
    put_float(leader_ + M_ROT + 32, 0.0f);
    wrf(node_ + FORMATION_TIME, 3.0f);
    entry::kind1017_front_cos_low.set(0.0f);
    EXPECT_EQ(call(kind1017_spot_in_front, entry::kind1017_spot_in_front.addr, {node_, vec(0, 0, 3)}), 1u);
    entry::kind1017_front_cos_low.set(0.01f);
    EXPECT_EQ(call(kind1017_spot_in_front, entry::kind1017_spot_in_front.addr, {node_, vec(0, 0, 3)}), 0u);
}
}  // namespace
}  // namespace logic_kind1017_unit_test
