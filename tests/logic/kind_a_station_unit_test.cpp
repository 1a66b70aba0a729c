// The group strategies of kinds 1023, 1026 and 1029: behaviour and goal hand-offs to the
// members, their member removal, and the goal station's mode choices, ring placements and
// follow calls.
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/players/records/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/planners/planners.h"
#include "game/logic/pool/entries.h"
#include "game/math/game_rng.h"
#include "game/replicated/carryable/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/sides/member_group.h"
#include "tests/support/companion_shape.h"
#include "tests/logic/kind_node_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_kind_a_station_unit_test {
namespace {
using namespace logic_test;

constexpr u32 TREE_NODES = KN_AREA + 0xC000;  // logic nodes of the members' trees, 0x100 apart
constexpr u32 SECOND_VT = KN_AREA + 0x5200;   // the members' id base table (active slot +0x3C)
constexpr u32 OBJECTS = KN_AREA + 0x10000;    // goal objects, 0x400 apart
constexpr u32 SLOT_OBJECT = KN_AREA + 0xF000;  // a slot object of the group and its class table
constexpr u32 SLOT_OBJECT_VT = KN_AREA + 0xF100;
constexpr u32 M_LIFE = M_FIRST + 40;
constexpr u32 M_INACTIVE = 0x3F8;  // test byte: the id base's active slot answers 0

std::vector<std::string>& log() { return g_kn_log; }
std::vector<u32> g_payloads;

class StationTest : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        next_node_ = 0;
        g_payloads.clear();
        // The real mode chain and planners run; the chain's draws land below the weight one filled
        // row gives its state.
        entry::square_table_hold_start.set(0.0f);
        entry::square_table_unit.set(1.0f);
        entry::square_table_chosen.set(1.0f);
        entry::square_table_draw_scale_a.set(1.0f / 2147483648.0f);
        entry::square_table_draw_scale_b.set(0.5f);
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
        // The real member list removes members and clears each one's link. The image's
        // order-clearing table holds the action that leaves the orders alone in every word.
        for (u32 k = 0; k < member_group::ORDER_ACTIONS; ++k) image_table_put(entry::member_order_clear_actions + 4 * k, {0x08A186D4});
        // The group's own formation test runs: the centre lies away from the members, so the
        // group is in formation only by its override byte.
        entry::formation_reach_tolerance.set(1.0f);
        vec(50, 0, 0, LIST + member_list::centre);
        register_double(KN_FN + 0x200, [](CpuContext& c, u32) { c.v0() = rd8(c.a0() - M_SECOND + M_INACTIVE) == 0 ? 1u : 0u; });
        register_double(KN_FN + 0x210, [](CpuContext& c, u32) {
            log().push_back("follow " + std::to_string((c.a0() - MEMBERS) / 0x400) + " " + std::to_string(c.a1()));
        });
        register_double(KN_FN + 0x220, [](CpuContext& c, u32) {
            log().push_back("place " + std::to_string((int)rdf(c.a1())) + " z" + std::to_string((int)rdf(c.a2() + 8)) + " " +
                            std::to_string(c.a3()) + std::to_string(c.r[R_T0]) + std::to_string(c.r[R_T1]) +
                            std::to_string(c.r[R_T2]) + std::to_string(c.r[R_T3]) + " s" + std::to_string((int)c.getf(12)));
        });
        register_double(KN_FN + 0x230, [](CpuContext&, u32) { log().push_back("common"); });
        register_double(KN_FN + 0x250, [](CpuContext&, u32) {});
        for (u32 i = 0; i < 0x40; i += 4) put_word(SECOND_VT + i, 0);
        put_word(SECOND_VT + 0x3C, KN_FN + 0x200);
        put_word(MEMBER_VT + 0x98, KN_FN + 0x210);
        put_vt(entry::kind1029_vtable);
        put_vt(entry::kind1012_vtable);
        gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
        id_table_init(ctx, entry::home_marker_table, 3);
        entry::kind1029_first_hold.set(0.5f);
        entry::kind1029_start_dist2.set(4.0f);
        entry::kind1029_at_goal_hold.set(3.0f);
        entry::kind1029_move_hold.set(1.0f);
        entry::kind1029_goal_dist2.set(9.0f);
        entry::kind1029_interval_low.set(2.0f);
        entry::kind1029_interval_high.set(6.0f);
        entry::kind1029_rng_scale.set(1.0f / 2147483648.0f);
        entry::kind1029_interval_add.set(0.25f);
        entry::kind1029_spacing.set(5.0f);
        set(LIST, member_list::goal_id, 999u);
    }
    void put_vt(u32 vt) {
        for (u32 i = 0; i < 0x80; i += 4) put_word(vt + i, 0);
        put_word(vt + 0x40, KN_FN + 0x220);
        put_word(vt + 0x48, KN_FN + 0x230);
        put_word(vt + 0x58, KN_FN + 0x250);
    }
    u32 make(const GuestEntry& ctor) {
        const u32 n = node_pool_take();
        call_at(guest_entry_address(ctor), {n, u32{RECV}});
        g_kn_log.clear();
        return n;
    }
    // A member as the fixture makes it, alive and active.
    u32 live_member(u32 i, u32 id, float x = 0, bool receiver = true) {
        const u32 m = add_member(i, id, x, 0, 0, receiver);
        put_word(m + M_SECOND, SECOND_VT);
        put_float(m + M_LIFE, 1.0f);
        return m;
    }
    // An object outside the group at `x`, registered in `table` under `id`.
    u32 object(u32 table, u32 i, u32 id, float x) {
        const u32 o = OBJECTS + 0x400 * i;
        for (u32 off = 0; off < 0x400; off += 4) put_word(o + off, 0);
        put_word(o, MEMBER_VT);
        put_word(o + M_FIRST, MEMBER_VT);
        put_word(o + M_SECOND + 4, id);
        put_float(o + M_POS, x);
        id_table_push(ctx, table, o, id);
        return o;
    }
    // A logic node of `kind` built in place; `under` makes it a child, else the member's root.
    u32 tree_node(i32 kind, u32 member_index, u32 under = 0, u32 flags = 0) {
        const u32 n = TREE_NODES + 0x100 * next_node_++;
        for (u32 off = 0; off < 0x100; off += 4) wr32(n + off, 0);
        const u32 r = member_receiver(member_index);
        gcall<entry::node_base_ctor>(ctx, n, (u32)kind, r);
        set(n, logic_node::vtable, u32{entry::node_base_vtable});
        if (flags != 0) set(n, logic_node::flags, get(n, logic_node::flags) | flags);
        if (under != 0) call(node_append_child, entry::node_append_child.addr, {under, n});
        else set(r, msg_receiver::stack_top, n);
        return n;
    }
    std::string posted() {
        std::string s;
        for (const Posted& p : g_posted) s += (s.empty() ? "" : ",") + std::to_string(p.member) + ":" + std::to_string(p.kind);
        g_posted.clear();
        return s;
    }
    u32 chain_of(u32 n) { return get(n, kind_a::chain); }
    u32 next_node_ = 0;
};

TEST_F(StationTest, Kind1023AsksOnlyMembersWithoutAKind1008Node) {
    const u32 n = make(entry::kind1023_ctor);
    EXPECT_EQ(get(n, logic_node::kind), 1023);
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1023_vtable});
    EXPECT_EQ(get(n, kind_a::chain), 0u) << "no mode chain";
    EXPECT_EQ(call_at(entry::kind1023_activate.addr, {n}), 1u) << "an empty list";
    EXPECT_EQ(posted(), "");
    live_member(0, 5000);
    const u32 root1 = (live_member(1, 5001), tree_node(1000, 1));
    tree_node(1008, 1, tree_node(1001, 1, root1));  // deep down: it counts
    live_member(2, 5002, 0, false);                  // no receiver: passed over
    const u32 root3 = (live_member(3, 5003), tree_node(1000, 3));
    tree_node(1009, 3, root3);
    EXPECT_EQ(call_at(entry::kind1023_activate.addr, {n}), 1u);
    EXPECT_EQ(posted(), "0:32859,3:32859");
    call_at(entry::kind1023_refresh.addr, {n});
    EXPECT_EQ(posted(), "0:32859,3:32859") << "asked again while they still lack one";
    EXPECT_EQ(messages_out(), 0u) << "every message released";
    message_pool(0);
    EXPECT_EQ(call_at(entry::kind1023_activate.addr, {n}), 1u);
    EXPECT_EQ(posted(), "");
}

TEST_F(StationTest, ThePruneRulesOf1023And1029) {
    const u32 k23 = make(entry::kind1023_ctor), k29 = make(entry::kind1029_ctor);
    struct Case {
        const char* what;
        u32 id_word, assignment, flags;
        u8 detached, companion;
        bool out;
    } cases[] = {
        {"plain member", 0, 999, 0, 0, 0, false}, {"assigned", 0, 4, 0, 0, 0, true}, {"high range", 1500, 999, 0, 0, 0, true},
        {"companion", 0, 999, 0, 0, 1, true},     {"leaving", 0, 999, 0x80, 0, 0, true}, {"detached", 0, 999, 0, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [node, at] : {std::pair{k23, entry::kind1023_prune.addr}, std::pair{k29, entry::kind1029_prune.addr}}) {
            id_table_clear(ctx, entry::member_table);
            set(LIST, member_list::count, 0u);
            const u32 m = live_member(0, 5001);
            set(m, member::id_word, c.id_word);
            set(m, member_state::assignment, c.assignment);
            set(m, member_state::flags, c.flags);
            set(m, member_state::detached, c.detached);
            companion_shape::mark(m, c.companion != 0);
            call_at(at, {node});
            EXPECT_EQ(left_members(), c.out ? "5001" : "");
        }
    }
    set(k23, logic_node::receiver, 0u);
    call_at(entry::kind1023_prune.addr, {k23});
    EXPECT_EQ(kn_log(), "") << "without the owner link nothing is pruned";
}

TEST_F(StationTest, Kind1026HandsTheGoalToTheLeader) {
    const u32 n = make(entry::kind1026_ctor);
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1026_vtable});
    EXPECT_EQ(call_at(entry::kind1026_activate.addr, {n}), 0u) << "an empty list";
    live_member(0, 5000);
    live_member(1, 5001);
    EXPECT_EQ(call_at(entry::kind1026_activate.addr, {n}), 1u);
    ASSERT_EQ(posted(), "0:32860") << "only the leader";
    set(LIST, member_list::goal_id, 7000u);
    u32 payload = 0;
    register_double(KN_FN + 16, [](CpuContext& c, u32) { wr32(KN_SCRATCH + 0x40, rd32(get(c.a1(), netmsg::payload))); });
    EXPECT_EQ(call_at(entry::kind1026_activate.addr, {n}), 1u);
    payload = rd32(KN_SCRATCH + 0x40);
    EXPECT_EQ(payload, 7000u);
    set(LIST, member_list::goal_id, 999u);
    call_at(entry::kind1026_activate.addr, {n});
    EXPECT_EQ(rd32(KN_SCRATCH + 0x40), 999u) << "no goal is sent as it stands";
    EXPECT_EQ(messages_out(), 0u);
    // A leader without a receiver: nothing posted, the message released, the node started.
    set(member_at(0), member::receiver, 0u);
    wr32(KN_SCRATCH + 0x40, 0);
    EXPECT_EQ(call_at(entry::kind1026_activate.addr, {n}), 1u);
    EXPECT_EQ(rd32(KN_SCRATCH + 0x40), 0u);
    EXPECT_EQ(messages_out(), 0u);
    // No pool message: still started, and nothing is said about it.
    message_pool(0);
    log_capture_start();
    EXPECT_EQ(call_at(entry::kind1026_activate.addr, {n}), 1u);
    EXPECT_TRUE(log_lines().empty()) << log_lines().front();
    // No owner: as without a list.
    set(n, kind_a::owner, 0u);
    EXPECT_EQ(call_at(entry::kind1026_activate.addr, {n}), 0u);
}

TEST_F(StationTest, Kind1026KeepsOnlyMembersWithALiveKind1009Node) {
    const u32 n = make(entry::kind1026_ctor);
    call_at(entry::kind1026_prune.addr, {n});
    EXPECT_EQ(kn_log(), "") << "an empty list";
    tree_node(1009, 0, (live_member(0, 5000), tree_node(1000, 0)));                        // stays
    tree_node(1009, 1, (live_member(1, 5001), tree_node(1000, 1)), logic_node::FLAG_FAILED);  // bit 3: goes
    live_member(2, 5002, 0, false);                                                           // no receiver: goes
    tree_node(1008, 3, (live_member(3, 5003), tree_node(1000, 3)));                        // no 1009: goes
    tree_node(1009, 4, tree_node(1001, 4, (live_member(4, 5004), tree_node(1000, 4))));    // not direct: goes
    // Each removal moves the later members down past the walk: they wait for the next call.
    // A member with a tree that leaves hears the stop message (0x8059) on its receiver.
    call_at(entry::kind1026_prune.addr, {n});
    EXPECT_EQ(posted(), "1:32857,3:32857") << "members with a tree are told to stop";
    EXPECT_EQ(left_members(), "5001,5003");
    call_at(entry::kind1026_prune.addr, {n});
    EXPECT_EQ(left_members(), "5002");
    EXPECT_EQ(posted(), "");
    call_at(entry::kind1026_prune.addr, {n});
    EXPECT_EQ(posted(), "4:32857");
    EXPECT_EQ(left_members(), "5004");
    call_at(entry::kind1026_prune.addr, {n});
    EXPECT_EQ(posted(), "");
    EXPECT_EQ(messages_out(), 0u) << "every stop message released";
}

TEST_F(StationTest, Kind1029DecidesFromTheLeadersDistanceToTheGoal) {
    const u32 n = make(entry::kind1029_ctor);
    EXPECT_EQ(get(chain_of(n), mode_chain::count), 4);
    EXPECT_EQ(rdf(n + 240), 0.0f);
    live_member(0, 5000);
    set(LIST, member_list::goal_id, 7000u);
    call_at(entry::kind1029_decide.addr, {n});
    EXPECT_EQ(kn_log(), "") << "a goal in neither table: nothing";
    object(entry::home_marker_table, 0, 7000, 0);  // only in table T
    struct Case {
        i32 mode;
        float goal_x;  // the leader stands at 0: D2 = x * x
        u8 ordered;
        i32 expect;
        float hold;
        bool asks_formed;
    } cases[] = {
        {0, 2, 0, 1, 1, true},  // D2 equal to the start radius: approach
        {0, 1.9f, 0, 3, 3, true},
        {0, 1, 1, 3, 3, false},  // ordered: no formation check
        {1, 3, 0, 3, 3, false},  // D2 equal to the goal radius: at the goal
        {1, 3.1f, 0, 1, -9, false},  // no request
        {2, 3, 0, 3, 3, false},  // unforced
        {2, 3.1f, 0, 1, 1, false},
        {3, 0, 0, 2, 1, false},
        {4, 0, 0, 4, -9, false},
    };
    for (const Case& c : cases) {
        // A dead member behind the leader: the formation test removes it first, so its leaving
        // tells that the test was asked.
        if (get(LIST, member_list::count) == 1u) add_member(1, 5001, 0, 0, 0);
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.goal_x));
        set(chain_of(n), mode_chain::mode, c.mode);
        set(chain_of(n), mode_chain::holding, 0);
        set(chain_of(n), mode_chain::countdown, -9.0f);
        put_float(OBJECTS + M_POS, c.goal_x);
        set(n, kind_a::destination_ordered, c.ordered);
        for (u32 r = 0; r < 4; ++r) square_table_fill_row(chain_of(n), r, 7.0f);
        call_at(entry::kind1029_decide.addr, {n});
        EXPECT_EQ(kn_log(), "");
        EXPECT_EQ(get(LIST, member_list::count) == 1u, c.asks_formed) << "the dead member removed";
        for (u32 r = 0; r < 4; ++r)
            for (u32 i = 0; i < 4; ++i) EXPECT_NE(rdf(square_table::row(chain_of(n), r) + 4 * i), 7.0f) << "rows cleared";
        EXPECT_EQ(get(chain_of(n), mode_chain::mode), c.expect);
        EXPECT_EQ(get(chain_of(n), mode_chain::countdown), c.hold);
    }
    // Unforced while the mode-3 hold runs: mode 2 waits.
    set(chain_of(n), mode_chain::mode, 3);
    set(chain_of(n), mode_chain::holding, 1);
    call_at(entry::kind1029_decide.addr, {n});
    EXPECT_EQ(get(chain_of(n), mode_chain::mode), 3);
}

TEST_F(StationTest, Kind1029PlacesTheRingAndCallsOneFollowerPerPlacement) {
    const u32 n = make(entry::kind1029_ctor);
    set(LIST, member_list::goal_id, 7000u);
    object(entry::type8018_objects_by_id, 0, 7000, 12);
    const u32 m0 = live_member(0, 5000);
    wr8(m0 + M_INACTIVE, 1);               // not active: passed over
    live_member(1, 5001);
    put_words(tree_node(1001, 1, tree_node(1000, 1)) + 56, {1, 2, 3});  // has a point to go to
    live_member(2, 5002, 0, false);         // no receiver
    live_member(3, 5003);
    live_member(4, 5004);
    set(entry::rng_main, game_rng::a, 1u);
    set(entry::rng_main, game_rng::b, 2u);
    put_float(n + 240, -0.01f);
    call_at(entry::kind1029_at_goal.addr, {n});
    EXPECT_EQ(kn_log(), "place 12 z5 00710 s5,follow 3 1");
    const float u = u32_to_f32(65538u >> 1) * entry::kind1029_rng_scale.get();
    EXPECT_EQ(rdf(n + 240), 2.0f + (6.0f - 2.0f) * u + 0.25f);
    EXPECT_EQ(get(entry::rng_main, game_rng::a), 65538u);
    EXPECT_EQ(rd8(n + 244), 1u);
    call_at(entry::kind1029_at_goal.addr, {n});
    EXPECT_EQ(kn_log(), "") << "one follow call per placement";
    // The next placement, with the goal only in table T.
    set(LIST, member_list::goal_id, 7001u);
    object(entry::home_marker_table, 1, 7001, -4);
    put_float(n + 240, -1.0f);
    call_at(entry::kind1029_at_goal.addr, {n});
    EXPECT_EQ(kn_log(), "place -4 z5 00710 s5,follow 3 1");
    // Without a goal the countdown still restarts, and the follow call is made anew.
    set(LIST, member_list::goal_id, 999u);
    put_float(n + 240, -1.0f);
    call_at(entry::kind1029_at_goal.addr, {n});
    EXPECT_EQ(kn_log(), "");
    EXPECT_GT(rdf(n + 240), 2.0f);
    EXPECT_EQ(rd8(n + 244), 0u);
}

TEST_F(StationTest, Kind1029RunsOnlyWhileTheGroupTracksItsKind) {
    const u32 n = make(entry::kind1029_ctor);
    register_double(KN_FN + 0x240, [](CpuContext&, u32) { log().push_back("mode"); });
    for (const u32 s : {0x34u, 0x38u, 0x3Cu}) put_word(entry::kind1029_vtable + s, KN_FN + 0x240);
    live_member(0, 5000);
    ctx.setf(12, 0.5f);
    set(LIST, member_list::tracked_kind, 1018);
    call_at(entry::kind1029_update.addr, {n});
    EXPECT_EQ(kn_log(), "");
    EXPECT_EQ(rdf(n + 240), 0.0f) << "the countdown waits too";
    set(LIST, member_list::tracked_kind, 1029);
    set(chain_of(n), mode_chain::holding, 1);
    set(chain_of(n), mode_chain::countdown, -1.0f);
    call_at(entry::kind1029_update.addr, {n});
    EXPECT_EQ(kn_log(), "mode,common");
    EXPECT_EQ(get(chain_of(n), mode_chain::holding), 0) << "the chain's countdown ticked";
    EXPECT_EQ(rdf(n + 240), -0.5f);
    EXPECT_EQ(call_at(entry::kind1029_activate.addr, {n}), 1u);
    EXPECT_EQ(get(chain_of(n), mode_chain::mode), 0);
    EXPECT_EQ(get(chain_of(n), mode_chain::countdown), 0.5f);
}

TEST_F(StationTest, Kind1024LetsTheGroupGoWhenTheTargetIsLost) {
    const u32 n = make(entry::kind1024_ctor);
    EXPECT_EQ(rd32(n + 248), 999u);
    // The real member list lets the members go: each link written through the soldier's
    // (unbuilt) link setter, which logs each member whose link it clears.
    id_table_init(ctx, entry::entity_id_table, 3);
    for (u32 i = 0; i < 5; ++i) live_member(i, 5000 + i);
    set(member_at(3), member::id_word, 1500u);  // takes no group orders
    call_at(entry::kind1024_ready.addr, {n});
    EXPECT_EQ(rd32(n + 248), 999u) << "the group's goal id: none";
    call_at(entry::kind1024_check_target.addr, {n});
    EXPECT_EQ(left_members(), "5000,5002,5004");
    EXPECT_EQ(get(LIST, member_list::count), 2u) << "0, 2 and 4 go first";
    call_at(entry::kind1024_check_target.addr, {n});
    call_at(entry::kind1024_check_target.addr, {n});
    EXPECT_EQ(get(LIST, member_list::count), 0u) << "empty after three checks";
    EXPECT_EQ(left_members(), "5001,5003");
    for (u32 i = 0; i < 5; ++i) live_member(i, 5000 + i);
    set(member_at(3), member::id_word, 1500u);
    const u32 t = object(entry::entity_id_table, 0, 7000, 50);
    put_word(t + M_SECOND, SECOND_VT);
    set(LIST, member_list::goal_id, 7000u);
    EXPECT_EQ(call_at(entry::kind1024_ready.addr, {n}), 1u);
    struct Case {
        const char* what;
        float life;
        u8 inactive;
        const char* left;  // the members let go
        bool all_go;  // the group lets every member go (three at a time), or one leaves
    } cases[] = {{"destroyed at exactly 0", 0.0f, 0, "5000,5002,5004", true},
                 {"inactive", 1.0f, 1, "5000,5002,5004", true},
                 {"alive", 1.0f, 0, "5003", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_float(t + M_LIFE, c.life);
        wr8(t + M_INACTIVE, c.inactive);
        const u32 before = get(LIST, member_list::count);
        call_at(entry::kind1024_check_target.addr, {n});
        EXPECT_EQ(left_members(), c.left);
        if (c.all_go) {  // put the group back
            id_table_clear(ctx, entry::member_table);
            set(LIST, member_list::count, 0u);
            for (u32 i = 0; i < 5; ++i) live_member(i, 5000 + i);
            set(member_at(3), member::id_word, 1500u);
        } else {
            EXPECT_EQ(get(LIST, member_list::count), before - 1);
        }
    }
}

TEST_F(StationTest, Kind1024ChecksSightBeforeItOrdersAndReleasesResolvingMembers) {
    const u32 n = make(entry::kind1024_ctor);
    entry::kind1024_sight_period.set(0.5f);
    entry::kind1024_move_period.set(2.0f);
    entry::kind_a_arrive_dist2.set(1.0f);
    // A real run: member_sees_target logs once and goes on with 0 here: no member sees the target.
    stand_in_placeholder("member_sees_target", [](CpuContext& c, u32) {
        c.v0() = rd8(c.a0() + 0x3F4);
        log().push_back("sees? " + std::to_string(c.a1()));
    });
    id_table_init(ctx, entry::entity_id_table, 3);
    const u32 t = object(entry::entity_id_table, 0, 7000, 50);
    for (u32 i = 0; i < 3; ++i) live_member(i, 5000 + i);
    wr8(member_at(0) + 0x3F4, 1);  // sees the target: leaves before the orders
    set(LIST, member_list::goal_id, 7000u);
    call_at(entry::kind1024_ready.addr, {n});
    ctx.setf(12, 0.25f);
    call_at(entry::kind1024_pursue.addr, {n});
    EXPECT_EQ(kn_log(), "sees? 7000,sees? 7000");
    EXPECT_EQ(left_members(), "5000");
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_EQ(g_posted[0].member, 1u);
    EXPECT_EQ(g_posted[1].member, 2u);
    EXPECT_EQ(g_posted[0].x, 50.0f);
    EXPECT_EQ(g_posted[0].object_id, 999u);
    EXPECT_EQ(g_posted[0].flag_b, 1u);
    EXPECT_EQ(g_posted[0].float_b, 0.5f);
    EXPECT_EQ(rdf(n + 240), 2.0f);
    EXPECT_EQ(rdf(n + 244), 0.5f);
    g_posted.clear();
    call_at(entry::kind1024_pursue.addr, {n});
    EXPECT_EQ(kn_log(), "") << "neither is due";
    EXPECT_TRUE(g_posted.empty());
    // A lost target: the countdowns still run down, so both are due when it is back.
    put_word(n + 248, 7001u);
    ctx.setf(12, 3.0f);
    call_at(entry::kind1024_pursue.addr, {n});
    EXPECT_LT(rdf(n + 240), 0.0f);
    EXPECT_LT(rdf(n + 244), 0.0f);
    (void)t;
    // Release: only members that resolve are freed; the children go back in any case.
    set(member_at(1), member_state::assignment, 3u);
    set(member_at(2), member_state::assignment, 4u);
    id_table_clear(ctx, entry::member_table);
    id_table_push(ctx, entry::member_table, member_at(1), 5001);
    call_at(entry::kind1024_release.addr, {n});
    EXPECT_EQ(get(member_at(1), member_state::assignment), 999u);
    EXPECT_EQ(get(member_at(2), member_state::assignment), 4u);
    set(n, kind_a::owner, 0u);
    call_at(entry::kind1024_release.addr, {n});  // no owner: children only
}

class GoalDispatchTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        // A member's receiver notes the stop message (0x8059, no payload) and every goal it is sent.
        register_double(KN_FN + 16, [](CpuContext& c, u32) {
            c.v0() = 1;
            const u32 member = (c.a0() - MEMBER_RECVS) / 0x40;
            if (get(c.a1(), netmsg::kind) == 0x8059) return log().push_back("stop " + std::to_string(member));
            const u32 b = get(c.a1(), netmsg::payload);
            g_payloads.push_back(member * 100000 + (b != 0 ? rd32(b) : 0u));
        });
        // The real member list reads the leader's team word through the image's team mask (here
        // letting all four bits through); a team change asks the network layer to
        // send the member again.
        image_table_put(entry::team_mask.addr, {0xFu});
        id_table_init(ctx, entry::station_table, 3);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
        id_table_init(ctx, entry::path_waypoint_table, 3);
        id_table_init(ctx, entry::route_object_table, 3);
    }
    // A station of table H: its id on itself.
    u32 station(u32 i, u32 id) {
        const u32 o = OBJECTS + 0x400 * (8 + i);
        for (u32 off = 0; off < 0x400; off += 4) put_word(o + off, 0);
        put_word(o + 4, id);
        id_table_push(ctx, entry::station_table, o, id);
        // Its one waypoint, in use, kept in the station's block.
        const u32 w = waypoint_of(o);
        put_word(w + 4, id + WAYPOINT_IDS);
        id_table_push(ctx, entry::path_waypoint_table, w, id + WAYPOINT_IDS);
        put_word(o + 80, 1);
        put_word(o + 84, id + WAYPOINT_IDS);
        return o;
    }
    static u32 waypoint_of(u32 station) { return station + 0x300; }
    static constexpr u32 WAYPOINT_IDS = 10000;
    // The goal record of table Q under `id`, with its station list.
    u32 record(u32 id, std::initializer_list<u32> slots) {
        const u32 r = object(entry::objective_table, 4, id, 0);
        u32 i = 0;
        for (const u32 s : slots) put_word(r + 128 + 4 * i++, s);
        return r;
    }
    std::string sent() {
        std::string s;
        for (const u32 p : g_payloads) s += (s.empty() ? "" : ",") + std::to_string(p / 100000) + ">" + std::to_string(p % 100000);
        g_payloads.clear();
        return s;
    }
    // The team of the group's first `n` members, given through their id bases.
    void members_team(u32 team, u32 n = 3) {
        for (u32 i = 0; i < n; ++i) gcall<entry::object_team_set>(ctx, member_at(i) + M_SECOND, team);
    }
};

TEST_F(GoalDispatchTest, Kind1022DispatchesByGameTypeAndTeam) {
    const u32 n = make(entry::kind1022_ctor);
    station(0, 800);
    set(LIST, member_list::goal_id, 800u);
    set(LIST, member_list::tracked_kind, 1022);
    record(800, {801, 999});
    station(1, 801);
    for (u32 i = 0; i < 3; ++i) live_member(i, 5000 + i);
    // Member 1 already goes to the goal with a kind-1005 node; member 2 goes elsewhere.
    tree_node(1005, 1, tree_node(1000, 1));
    put_word(member_at(1) + 276, 800);
    tree_node(1005, 2, tree_node(1000, 2));
    put_word(member_at(2) + 276, 801);
    struct Case {
        i32 game_type;
        u32 team;
        const char* sent;
    } cases[] = {
        {5, 0, "0>800,2>800"}, {0, 8 | 2, "0>800,2>800"}, {0, 2, "0>801,1>801"}, {0, 1, ""}, {1, 8, ""}, {4, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.game_type) + " " + std::to_string(c.team));
        entry::game_type.set(c.game_type);
        members_team(c.team);
        EXPECT_EQ(call_at(entry::kind1022_ready.addr, {n}), 1u);
        EXPECT_EQ(sent(), c.sent);
        call_at(entry::kind1022_refresh_goals.addr, {n});
        EXPECT_EQ(sent(), c.sent);
    }
    EXPECT_EQ(messages_out(), 0u);
    set(LIST, member_list::tracked_kind, 1018);
    entry::game_type.set(5);
    EXPECT_EQ(call_at(entry::kind1022_ready.addr, {n}), 1u);
    EXPECT_EQ(sent(), "") << "another kind's group";
    // Release: the children, then a stop for every member that resolves.
    call_at(entry::kind1022_release.addr, {n});
    EXPECT_EQ(kn_log(), "stop 0,stop 1,stop 2");
}

TEST_F(GoalDispatchTest, Kind1022DealsTheStationsInTurnWithinTheListsRoom) {
    const u32 n = make(entry::kind1022_ctor);
    set(LIST, member_list::goal_id, 800u);
    set(LIST, member_list::tracked_kind, 1022);
    entry::game_type.set(0);
    for (u32 i = 0; i < 3; ++i) station(i, 801 + i);
    for (u32 i = 0; i < 3; ++i) live_member(i, 5000 + i);
    members_team(2);
    record(800, {801, 802, 999});
    call_at(entry::kind1022_assign_goal_slots.addr, {n});
    EXPECT_EQ(sent(), "0>801,1>802,2>801");
    // A missing station ends its member's search with the cursor past it.
    record(800, {801, 777, 802, 999});
    call_at(entry::kind1022_assign_goal_slots.addr, {n});
    EXPECT_EQ(sent(), "0>801,2>802");
    // A station whose route joins two objects of one side fails its test and does the same;
    // with the ends on two sides it passes.
    record(800, {801, 802, 803, 999});
    const u32 end_a = object(entry::objective_table, 5, 850, 0), end_b = object(entry::objective_table, 6, 851, 0);
    put_word(end_a + 4, 0);  // team code 0: side 0
    put_word(end_b + 4, 2);  // team code 2: side 0
    const u32 route = OBJECTS + 0x400 * 7;
    for (u32 off = 0; off < 0x400; off += 4) put_word(route + off, 0);
    put_word(route + 4, 860);
    put_word(route + 108, 850);
    put_word(route + 112, 851);
    id_table_push(ctx, entry::route_object_table, route, 860);
    put_word(OBJECTS + 0x400 * 9 + 324, 860);
    call_at(entry::kind1022_assign_goal_slots.addr, {n});
    EXPECT_EQ(sent(), "0>801,2>803");
    put_word(end_b + 4, 3);  // side 1
    call_at(entry::kind1022_assign_goal_slots.addr, {n});
    EXPECT_EQ(sent(), "0>801,1>802,2>803");
    put_word(OBJECTS + 0x400 * 9 + 324, 0);
    // So does a station whose only waypoint is retired (bit 1 of its byte +60).
    wr8(waypoint_of(OBJECTS + 0x400 * 9) + 60, 2);
    call_at(entry::kind1022_assign_goal_slots.addr, {n});
    EXPECT_EQ(sent(), "0>801,2>803");
    wr8(waypoint_of(OBJECTS + 0x400 * 9) + 60, 0);
    // A member without a receiver is passed over and leaves the cursor where it was.
    set(member_at(1), member::receiver, 0u);
    record(800, {801, 802, 999});
    call_at(entry::kind1022_assign_goal_slots.addr, {n});
    EXPECT_EQ(sent(), "0>801,2>802");
    set(member_at(1), member::receiver, member_receiver(1));
    // A full list without its end mark: the walk stops at its room and starts over, never
    // reading the record's later words as station ids.
    station(3, 804);
    station(4, 805);
    for (u32 i = 3; i < 5; ++i) live_member(i, 5000 + i);
    record(800, {801, 802, 803, 804, 805});
    call_at(entry::kind1022_assign_goal_slots.addr, {n});
    EXPECT_EQ(sent(), "0>801,1>802,2>803,3>804,4>801");
    record(800, {999});
    call_at(entry::kind1022_assign_goal_slots.addr, {n});
    EXPECT_EQ(sent(), "") << "an empty station list";
}

TEST_F(GoalDispatchTest, Kind1022PruneRemovesEveryOtherMemberPerCall) {
    const u32 n = make(entry::kind1022_ctor);
    for (u32 i = 0; i < 5; ++i) set(live_member(i, 5000 + i), member_state::assignment, 1u);
    call_at(entry::kind1022_prune_members.addr, {n});
    EXPECT_EQ(left_members(), "5000,5002,5004");
    call_at(entry::kind1022_prune_members.addr, {n});
    EXPECT_EQ(left_members(), "5001");
}

class StateTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        register_double(KN_FN + 0x260, [](CpuContext& c, u32) { c.v0() = KN_SCRATCH + 0x80; });
        register_double(KN_FN + 0x270, [](CpuContext& c, u32) {
            log().push_back("outside? " + std::to_string((int)rdf(c.a1())) + " r" + std::to_string((int)c.getf(12)));
            c.v0() = g_spread;
        });
        register_double(KN_FN + 0x280, [](CpuContext& c, u32) {
            log().push_back("assign " + std::to_string(c.a1()) + " " + std::to_string((int)rdf(c.a2())) + " " +
                            std::to_string(c.a3()) + " " + std::to_string((int)c.getf(12)) + std::to_string((int)c.getf(13)) +
                            std::to_string((int)c.getf(14)));
        });
        register_double(KN_FN + 0x290, [](CpuContext&, u32) { log().push_back("entry"); });
        register_double(KN_FN + 0x2A0, [](CpuContext& c, u32) {
            log().push_back("place1 " + std::to_string((int)rdf(c.a2() + 8)) + " " + std::to_string(c.a3()) + " m" +
                            std::to_string((c.r[R_T0] - MEMBERS) / 0x400) + std::to_string(c.r[R_T1]) +
                            std::to_string(c.r[R_T2]) + std::to_string(c.r[R_T3]) + " w" + std::to_string(c.getf(12)));
        });
        // The leader's slot object: its release method (slot +120) logs; each step test puts it back.
        register_double(KN_FN + 0x2F0, [](CpuContext& c, u32) { log().push_back("release"); });
        put_word(SLOT_OBJECT_VT + 0x78, KN_FN + 0x2F0);
        put_word(SLOT_OBJECT, SLOT_OBJECT_VT);
        put_word(MEMBER_VT + 0x18, KN_FN + 0x260);
        for (u32 i = 0; i < 9; ++i) put_float(KN_SCRATCH + 0x80 + 4 * i, (float)i);
        for (const u32 vt : {u32{entry::kind1021_vtable}, u32{entry::kind1025_vtable}}) {
            put_vt(vt);
            put_word(vt + 0x44, KN_FN + 0x2A0);
            put_word(vt + 0x4C, KN_FN + 0x270);
            put_word(vt + 0x54, KN_FN + 0x280);
            put_word(vt + 0x5C, KN_FN + 0x290);
        }
        image_table_put(entry::kind1021_step_table, {0x0898001C, 0x08980040, 0x08980058, 0x08980078, 0x08980084});
        image_table_put(entry::kind1021_set_state_table, {0x0898010C, 0x0898017C, 0x0898010C, 0x08980248, 0x0898010C});
        image_table_put(entry::kind1025_step_table, {0x0897D0BC, 0x0897D138, 0x0897D14C, 0x0897D174, 0x0897D180});
        image_table_put(entry::kind1025_set_state_table, {0x0897D734, 0x0897D78C, 0x0897D7A4, 0x0897D734, 0x0897D734});
        entry::kind1021_stray_dist2.set(100.0f);
        entry::kind1021_spread_dist2.set(36.0f);
        entry::kind1021_release_time.set(10.0f);
        entry::kind1021_objects_before.set(4.0f);
        entry::kind1021_spread_after.set(2.0f);
        entry::kind1021_form_spacing.set(3.0f);
        entry::kind1021_objects_dist2.set(7.0f);
        entry::kind1021_objects_float_a.set(8.0f);
        entry::kind1021_objects_float_b.set(9.0f);
        entry::kind1025_release_time.set(10.0f);
        entry::kind1025_choice_threshold.set(4.0f);
        entry::kind1025_choice_after.set(2.0f);
        entry::kind1025_slow_speed2.set(1.0f);
        entry::kind1025_random_low.set(0.5f);
        entry::kind1025_rng_scale.set(1.0f / 2147483648.0f);
        entry::kind1025_objects_float_a.set(8.0f);
        entry::kind1025_objects_float_b.set(9.0f);
        g_spread = 0;
    }
    static inline u32 g_spread = 0;
};

TEST_F(StateTest, Kind1021PrunesByRoleAndDistance) {
    const u32 n = make(entry::kind1021_ctor);
    // Members free of any assignment (999), so only the role bit and the distance decide.
    const auto free_member = [&](u32 i, u32 id, float x = 0) {
        const u32 m = live_member(i, id, x);
        set(m, member_state::assignment, 999u);
        return m;
    };
    EXPECT_EQ(rd32(n + 240), 1u) << "starts in state 1";
    EXPECT_EQ(call_at(entry::kind1021_ready.addr, {n}), 0u) << "no leader";
    EXPECT_EQ(posted(), "");
    set(free_member(0, 5000), member_state::flags, 0x80u);
    for (u32 i = 1; i < 5; ++i) free_member(i, 5000 + i, 20.0f);  // qualify, but too far
    EXPECT_EQ(call_at(entry::kind1021_ready.addr, {n}), 1u);
    EXPECT_EQ(posted(), "0:32854");
    call_at(entry::kind1021_prune_members.addr, {n});
    EXPECT_EQ(left_members(), "5001,5003");
    // A leader without the mark goes; so does a near follower with it.
    for (const auto& [leader_flags, left] : {std::pair{0u, "5000"}, std::pair{0x80u, "5001"}}) {
        id_table_clear(ctx, entry::member_table);
        set(LIST, member_list::count, 0u);
        set(free_member(0, 5000), member_state::flags, leader_flags);
        set(free_member(1, 5001), member_state::flags, 0x80u);
        set(free_member(2, 5002), member_state::flags, leader_flags);
        call_at(entry::kind1021_prune_members.addr, {n});
        EXPECT_EQ(left_members(), left) << "the member that moves up waits for the next call";
    }
}

TEST_F(StateTest, Kind1021StepsThroughTheImagesTables) {
    const u32 n = make(entry::kind1021_ctor);
    live_member(0, 5000, 6.0f);
    ctx.setf(12, 1.0f);
    struct Case {
        u32 state;
        float state_time, release_time;
        u32 spread;
        const char* log;
        u32 state_after;
    } cases[] = {
        {7, 0, 0, 0, "outside? 6 r36,place 6 z8 11211 s3", 1},  // above 4: back to 1, with the formation
        {0, 0, 0, 0, "outside? 6 r36,place 6 z8 11211 s3", 1},
        {1, 0, 0, 0, "outside? 6 r36", 2},
        {2, 0, 2, 0, "outside? 6 r36,assign 1 6 1 789", 3},  // objects while the release timer is short
        {2, 0, 5, 0, "outside? 6 r36,place 6 z8 11211 s3", 1},
        {4, 2, 0, 1, "outside? 6 r36,place 6 z8 11201 s3", 1},  // spread: back to 1, not staggered
        {4, 0, 0, 1, "outside? 6 r36", 4},                      // too early: stays
        {4, 9, 1, 0, "outside? 6 r36,assign 1 6 1 789", 3},
        {3, 0, 9.5f, 0, "outside? 6 r36,release,place 6 z8 11211 s3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.state_time));
        put_word(n + 240, c.state);
        put_float(n + 244, c.state_time);
        put_float(n + 248, c.release_time);
        g_spread = c.spread;
        wr32(LIST + member_list::objects, SLOT_OBJECT);
        ctx.setf(12, 1.0f);  // the frame time; the calls of the previous step left f12 changed
        call_at(entry::kind1021_step.addr, {n});
        EXPECT_EQ(kn_log(), c.log);
        EXPECT_EQ(rd32(n + 240), c.state_after);
        EXPECT_EQ(rd8(n + 252), 0u);
    }
    set(LIST, member_list::count, 0u);
    call_at(entry::kind1021_step.addr, {n});
    EXPECT_EQ(kn_log(), "") << "no leader: nothing";
}

TEST_F(StateTest, Kind1025KeepsTheGroupAroundItsAnchor) {
    const u32 n = make(entry::kind1025_ctor);
    EXPECT_EQ(rd32(n + 260), 999u);
    put_float(n + 256, 1.5f);
    EXPECT_EQ(call_at(entry::kind1025_ready.addr, {n}), 0u) << "no member 0";
    EXPECT_EQ(rdf(n + 256), 1.5f) << "untouched";
    // Five members without anchor links: 0, 2 and 4 go first.
    const u32 anchor = live_member(5, 6000, 30.0f, false);
    set(LIST, member_list::count, 0u);
    put_word(LIST + member_list::ids, 999);
    for (u32 i = 0; i < 5; ++i) put_word(live_member(i, 5000 + i) + 284, 999);
    put_word(member_at(0) + 284, 6000);
    put_float(member_at(0) + 292, 6.0f);
    EXPECT_EQ(call_at(entry::kind1025_ready.addr, {n}), 1u);
    EXPECT_EQ(rd32(n + 260), 6000u);
    EXPECT_EQ(rdf(n + 256), 6.0f);
    put_word(member_at(0) + 284, 999);
    call_at(entry::kind1025_prune_members.addr, {n});
    EXPECT_EQ(left_members(), "5000,5002,5004");
    // The placement: a slow member gets a random float in its band, a moving one 0, and one on
    // its slot is left alone.
    id_table_clear(ctx, entry::member_table);
    id_table_push(ctx, entry::member_table, anchor, 6000);
    set(LIST, member_list::count, 0u);
    for (u32 i = 0; i < 3; ++i) live_member(i, 5000 + i, 1.0f + (float)i);
    register_double(KN_FN + 0x2B0, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x3C0; });  // motion at +0x3C0
    put_word(MEMBER_VT + 0x38, KN_FN + 0x2B0);
    put_float(member_at(1) + 0x3C0, 2.0f);  // moving
    // The group's formation: one spot, 27 from the anchor (at x 30) towards -x, so member 2 (at
    // x 3) stands on it and the others are outside its spread.
    const u32 f = LIST + member_list::formation;
    put_word(f + 52, 1);
    put_float(f + 4, 27.0f);
    put_float(f + 8, -1.5707964f);
    put_float(f + 60, 0.5f);
    set(entry::rng_main, game_rng::a, 1u);
    set(entry::rng_main, game_rng::b, 2u);
    call_at(entry::kind1025_place_around_anchor.addr, {n});
    const float w = u32_to_f32(65538u >> 1) * entry::kind1025_rng_scale.get() * (1.0f - 0.5f) + 0.5f;
    EXPECT_EQ(kn_log(), "place1 8 4 m0001 w" + std::to_string(w) + ",place1 8 4 m1001 w0.000000");
}

TEST_F(StateTest, Kind1025StepsThroughTheImagesTables) {
    const u32 n = make(entry::kind1025_ctor);
    live_member(0, 5000, 2.0f);
    put_word(n + 260, 5000);  // the leader is its own anchor here
    put_float(n + 256, 6.0f);
    ctx.setf(12, 1.0f);
    struct Case {
        u32 state;
        float state_time, release_time;
        const char* log;
        u32 state_after;
    } cases[] = {
        {0, 0, 0, "", 0},
        {1, 0, 1, "assign 1 2 1 689", 2},  // a short release timer: objects (the timer restarts)
        {1, 0, 4, "entry", 1},
        {2, 0, 9.5f, "release,assign 1 2 1 689", 2},  // the release comparison decides
        {2, 0, 0, "entry", 1},
        {3, 0, 0, "", 3},
        {4, 0, 0, "", 4},  // not yet time to choose
        {4, 1, 4, "assign 1 2 1 689", 2},  // chosen after its time: a long release timer gives objects
        {4, 1, 2.5f, "entry", 1},
        {5, 0, 9.5f, "release", 5},  // a state of 5 or more: the timers only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.release_time));
        put_word(n + 240, c.state);
        put_float(n + 244, c.state_time);
        put_float(n + 248, c.release_time);
        wr32(LIST + member_list::objects, SLOT_OBJECT);
        ctx.setf(12, 1.0f);  // the frame time; the calls of the previous step left f12 changed
        call_at(entry::kind1025_step.addr, {n});
        EXPECT_EQ(kn_log(), c.log);
        EXPECT_EQ(rd32(n + 240), c.state_after);
    }
    put_word(n + 260, 999);
    put_word(n + 240, 1);
    call_at(entry::kind1025_step.addr, {n});
    EXPECT_EQ(kn_log(), "") << "no anchor: nothing";
}

TEST_F(StationTest, Kind1012SightRayStartsOneUnitTowardsTheTarget) {
    // Table F names the target (7000) and the group member it stands for (5001). The one object
    // of the object list takes the ray, keeps where it starts and reports the target as hit.
    constexpr u32 F_OBJ = KN_SCRATCH + 0xA00, RAY_OBJ = KN_SCRATCH + 0xB00, RAY_VT = KN_SCRATCH + 0xC00 + 0x20;
    constexpr u32 SEEN = KN_SCRATCH + 0xD00;
    const u32 n = make(entry::kind1012_ctor);
    entry::kind1012_eye_height.set(0.0f);
    live_member(0, 5000);
    vec3_put(live_member(1, 5001) + M_POS, Vec3{1.5f, 0.25f, 1.0f});
    for (u32 off = 0; off < 0x100; off += 4) put_word(F_OBJ + off, 0);
    put_word(F_OBJ + 4, 7000);
    put_word(F_OBJ + 60, 5001);
    gcall<entry::player_record_base_statics_ctor>(ctx);  // the start-up makes the table
    id_table_push(ctx, entry::all_objects_table, F_OBJ, 7000);
    for (u32 off = 0; off < 0x100; off += 4) put_word(RAY_OBJ + off, 0);
    for (u32 off = 0; off < 0x100; off += 4) put_word(RAY_VT - 0x20 + off, 0);
    put_word(RAY_OBJ, RAY_VT);  // its own first base (offset 0 in the word 12 before the point)
    put_word(RAY_OBJ + 4, 4242);
    put_word(RAY_OBJ + 52, 4243);
    register_double(KN_FN + 0x380, [](CpuContext& c, u32) { c.v0() = 1; });
    register_double(KN_FN + 0x390, [](CpuContext& c, u32) {
        for (u32 k = 0; k < 3; ++k) wr32(SEEN + 4 * k, rd32(c.a1() + query::origin + 4 * k));
        set(c.a2(), qresult::object_id, 7000u);
    });
    put_word(RAY_VT + 0x3C, KN_FN + 0x380);
    put_word(RAY_VT + 0x58, KN_FN + 0x390);
    id_table_init(ctx, entry::object_list, 2);
    id_table_push(ctx, entry::object_list, RAY_OBJ, 4242);
    put_word(n + 240, 7000);
    wr8(n + 248, 0);
    call_at(entry::kind1012_check_sight.addr, {n});
    EXPECT_EQ(rd8(n + 248), 1u) << "the hit is the target";
    // The leader stands at the origin: the ray starts at the unit direction, 1.5 over the length
    // 1.82002747 (0x3F52FC5F; times the rounded reciprocal of the length it would be 0x3F52FC5E).
    EXPECT_EQ(rd32(SEEN), 0x3F52FC5Fu);
    gcall<entry::player_record_base_statics_dtor>(ctx);
}

TEST_F(StationTest, Kind1012PhaseAndModeChoices) {
    const u32 n = make(entry::kind1012_ctor);
    EXPECT_EQ(get(chain_of(n), mode_chain::count), 3);
    EXPECT_EQ(rd32(n + 244), 0u);
    entry::kind1012_near_dist2.set(16.0f);
    entry::kind1012_engage_dist2.set(9.0f);
    entry::kind1012_move_hold.set(2.0f);
    entry::kind1012_gather_hold.set(5.0f);
    live_member(0, 5000);
    put_float(LIST + 80, 3.0f);  // the score needed
    struct Case {
        u32 phase;
        float goal_x, score;
        u8 seen, formed, ordered;
        u32 phase_after;
        i32 mode;  // -1: no request
    } cases[] = {
        {0, 5, 0, 0, 0, 0, 0, -1},  // far, unseen, not formed: nothing
        {0, 3.9f, 0, 0, 0, 0, 1, -1},
        {0, 5, 0, 1, 1, 0, 1, 1},   // seen: near from now on; formed: move
        {0, 5, 0, 0, 0, 1, 0, 1},   // ordered counts as formed
        {1, 2.9f, 3, 0, 0, 0, 1, 2},  // score reached near the goal
        {1, 3, 3, 0, 0, 0, 1, 0},     // not within the engage radius, not formed: gather
        {1, 2, 2.9f, 0, 1, 0, 1, 1},
        {2, 0, 9, 0, 1, 1, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.phase) + " " + std::to_string(c.goal_x));
        put_word(n + 244, c.phase);
        wr8(n + 248, c.seen);
        put_float(LIST + member_list::goal_position, c.goal_x);
        put_float(LIST + member_list::scores, c.score);
        set(LIST, member_list::formed, c.formed);
        set(n, kind_a::destination_ordered, c.ordered);
        set(chain_of(n), mode_chain::mode, 7);
        set(chain_of(n), mode_chain::holding, 0);
        call_at(entry::kind1012_decide.addr, {n});
        EXPECT_EQ(rd32(n + 244), c.phase_after);
        EXPECT_EQ(get(chain_of(n), mode_chain::mode), c.mode < 0 ? 7 : c.mode);
        if (c.mode >= 0) {
            EXPECT_EQ(get(chain_of(n), mode_chain::countdown), c.mode == 0 ? 5.0f : 2.0f);
        }
    }
    register_double(KN_FN + 0x240, [](CpuContext&, u32) { log().push_back("mode"); });
    put_word(entry::kind1012_vtable + 0x34, KN_FN + 0x240);
    for (const u32 mode : {0u, 3u, 7u}) call_at(entry::kind1012_run_mode.addr, {n, mode});
    EXPECT_EQ(kn_log(), "mode") << "modes 3 and above call nothing";
}
}  // namespace
}  // namespace logic_kind_a_station_unit_test
