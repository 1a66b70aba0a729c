// The group strategy base: construction over pool memory, teardown order, member orders, the
// leader signal, mode changes, the group reset and re-centring, and handing children back.
#include "game/objects/entries.h"
#include "game/logic/planners/planners.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/logic/planners/entries.h"
#include "game/math/game_rng.h"
#include "tests/logic/kind_node_fixture.h"

namespace logic_kind_a_base_unit_test {
namespace {
using namespace logic_test;

// Fixture for the tests below. Each one builds a node with the base constructor, calls one method
// on it and reads the result from emulated memory, from the posted messages or from the fixture's
// log. The constants and the generator state are set anew before each test, so expected numbers
// can be exact.
class KindABaseTest : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        // The virtual slot at 0x58 gets a double that writes "replan" to the log. A mode change is
        // then visible as one log entry, and a refused one as an empty log.
        register_double(KN_FN + 32, [](CpuContext&, u32) { g_kn_log.push_back("replan"); });
        put_word(entry::kind_a_base_vtable + 0x58, KN_FN + 32);
        entry::kind_a_reslot_interval.set(3.0f);
        // This is 2^-31. A generator word shifted right by one is below 2^31, so the product is a
        // fraction of one, which the interval of 3 above stretches to a start value between 0 and
        // 3.
        entry::kind_a_rng_scale.set(1.0f / 2147483648.0f);
        entry::kind_a_announce_first.set(7.5f);
        // A squared distance. With the orders below going to x = 10, a target at 10.5 gives 0.25
        // and a stand at 10.9 gives 0.81, both near enough to need no order, while 12 gives 4 and
        // is still ordered.
        entry::kind_a_arrive_dist2.set(1.0f);
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
    }
    // A node built by the base constructor in a pool element that held garbage; the log then
    // holds what the constructor ran.
    u32 make_node(u32 kind = 1018) {
        const u32 e = node_pool_take();
        // The filler is not zero, so a field the constructor must clear cannot pass by chance, and
        // one it leaves alone still shows the pattern.
        for (u32 i = 0; i < kind_a::size; i += 4) put_word(e + i, 0xA5A5A5A5u);
        // Reading the log also empties it, so entries from before the constructor are dropped
        // here.
        kn_log();
        EXPECT_EQ(gcall<entry::kind_a_base_ctor>(ctx, e, u32{RECV}, kind), e);
        return e;
    }
};

TEST_F(KindABaseTest, ConstructionSetsTheBaseFieldsAndDrawsOnce) {
    // Read before the node is built, because the constructor raises the counter and the node keeps
    // the raised value.
    const u32 serial = entry::node_serial_counter.get();
    const u32 n = make_node(1018);
    // Its three planners, each with a selector of three states.
    for (u32 at : {68u, 120u, 176u}) {
        const u32 t = rd32(n + at);
        ASSERT_NE(t, 0u) << at;
        EXPECT_EQ(get(t, mode_chain::count), 3) << at;
    }
    EXPECT_EQ(get(n + kind_a::id_set, spot_planner::anchor_id), 999u);
    EXPECT_EQ(get(n + kind_a::group_a, advance_planner::tag), 999u);
    EXPECT_EQ(get(n + kind_a::group_b, advance_planner::tag), 999u);
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind_a_base_vtable});
    EXPECT_EQ(get(n, logic_node::serial), serial + 1);
    EXPECT_EQ(get(n, logic_node::receiver), RECV);
    EXPECT_EQ(get(n, logic_node::kind), 1018);
    // The constructor masks the flags word and does not store a whole value: 0xA5A5A5A5 without
    // its low four bits is 0xA5A5A5A0.
    EXPECT_EQ(get(n, logic_node::flags), 0xA5A5A5A0u) << "the low four bits cleared";
    EXPECT_EQ(get(n, kind_a::owner), RECV);
    EXPECT_EQ(get(n, kind_a::chain), 0u);
    for (u32 off : {40u, 41u, 42u, 232u}) EXPECT_EQ(rd8(n + off), 0u) << off;
    EXPECT_EQ(get(n, kind_a::since_destination), 0.0f);
    EXPECT_EQ(get(n, kind_a::forming_time), 0.0f);
    EXPECT_EQ(get(n, kind_a::announce_countdown), 7.5f);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(n + kind_a::last_destination + 4 * i), 0.0f);
    // One draw from (0x12345678, 0x0BADF00D): a' = 0x62260241, b' = 0x6DD3F24E; the start is
    // (a' >> 1) * 2^-31 * 3 (reference values from a separate model of the generator).
    EXPECT_EQ(get(entry::rng_main, game_rng::a), 0x62260241u);
    EXPECT_EQ(get(entry::rng_main, game_rng::b), 0x6DD3F24Eu);
    // Traced: 0x62260241 >> 1 is 823329056, times 2^-31 is about 0.38339, times 3 is about
    // 1.15018. The comparison is exact, so a change in the order or precision of the float steps
    // can fail here.
    EXPECT_EQ(get(n, kind_a::since_reslot), 1.1501773595809937f);
    // A second node takes the next draw.
    const u32 n2 = make_node(1014);
    // The state carries on from the first node's draw and is not seeded again, so the order in
    // which nodes are built decides their start values. Any additional draw in the constructor
    // would shift this result.
    EXPECT_EQ(get(entry::rng_main, game_rng::a), 0x70155474u);
    EXPECT_EQ(get(entry::rng_main, game_rng::b), 0xDDE946C2u);
    EXPECT_EQ(get(n2, kind_a::since_reslot), 1.3134764432907104f);
}

TEST_F(KindABaseTest, DestructionFreesTheChainAndThePlanners) {
    // Taken before the node exists, so the selectors allocated during construction count as new
    // blocks and must be gone again after the destructor.
    const std::vector<u32> before = heap_live_blocks();
    const u32 n = make_node();
    // The constructor leaves the chain at 0, so the test allocates one by hand. It comes from the
    // emulated operator new because the node owns it once it is stored, and the destructor frees
    // it.
    const u32 c = gcall<entry::cxx_operator_new>(ctx, mode_chain::size);
    gcall<entry::square_table_init>(ctx, c, 4u);
    set(n, kind_a::chain, c);
    gcall<entry::kind_a_base_dtor>(ctx, n);
    EXPECT_EQ(heap_live_blocks(), before) << "the chain and the three planners' selectors freed";
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::node_base_vtable});
    // Without a chain only the planners go; the derived destructors chain to the same teardown.
    const u32 n2 = make_node();
    set(n2, kind_a::chain, 0u);
    gcall<entry::kind1021_dtor>(ctx, n2);
    EXPECT_EQ(heap_live_blocks(), before);
    EXPECT_EQ(get(n2, logic_node::vtable), u32{entry::node_base_vtable});
}

TEST_F(KindABaseTest, OrderMemberPostsUnlessTheMemberCannotOrNeedNotGo) {
    const u32 n = make_node();
    struct Case {
        const char* what;
        u32 index;
        bool listed, receiver;
        u32 id_word;
        float moving_to;  // x of the member's current move target, < 0 = none
        float stands_at;  // x of its position
        u32 messages;
        bool posted;
    } cases[] = {
        {"posted", 0, true, true, 0, -1, 50, 6, true},
        {"index past the group", 3, true, true, 0, -1, 50, 6, false},
        {"id not in the member table", 0, false, true, 0, -1, 50, 6, false},
        {"no receiver", 0, true, false, 0, -1, 50, 6, false},
        {"id word in 1000..99999", 0, true, true, 1000, -1, 50, 6, false},
        {"id word 99999", 0, true, true, 99999, -1, 50, 6, false},
        {"id word 100000", 0, true, true, 100000, -1, 50, 6, true},
        {"already going there", 0, true, true, 0, 10.5f, 50, 6, false},
        {"going elsewhere", 0, true, true, 0, 12.0f, 50, 6, true},
        {"already standing there", 0, true, true, 0, -1, 10.9f, 6, false},
        {"empty message pool", 0, true, true, 0, -1, 50, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses member id 5001 again. An entry left from an earlier case would make the
        // unlisted member look listed.
        id_table_clear(ctx, entry::member_table);
        set(LIST, member_list::count, 0u);
        message_pool(c.messages);
        const u32 m = add_member(0, 5001, c.stands_at, 0, 0, c.receiver, c.listed);
        set(m, member::id_word, c.id_word);
        // A negative value means the member has no current move, so the order can be refused only
        // by the other checks.
        if (c.moving_to >= 0) {
            // The member already walks under a move node of kind 1001.
            const u32 top = make(LEAF, 'T'), follow = node_pool_take();
            // The destination is written after the constructor has run, and the node hangs under
            // the top of the member's own receiver stack, which is where the order finds the
            // current move.
            gcall<entry::kind1001_ctor>(ctx, follow, member_receiver(0));
            append(top, {follow});
            set(member_receiver(0), msg_receiver::stack_top, top);
            vec3_put(follow + kind1001::destination, Vec3{c.moving_to, 0.0f, 0.0f});
        }
        g_posted.clear();
        ctx.setf(12, 0.25f);
        ctx.setf(13, 4.5f);
        ctx.r[R_T0] = 777;
        ctx.r[R_T1] = 0x102;  // only the low byte counts
        // The flag words carry extra high bits on purpose: 0x301 must arrive as flag_a 1 and 0x102
        // as flag_b 2.
        call(kind_a_order_member, entry::kind_a_order_member.addr, {n, c.index, vec(10, 0, 0), 0x301});
        // This has to be an assertion that stops the test, since the first posted entry is read
        // below.
        ASSERT_EQ(g_posted.size(), c.posted ? 1u : 0u);
        EXPECT_EQ(messages_out(), 0u) << "every message taken goes back";
        if (!c.posted) continue;
        const Posted& p = g_posted[0];
        EXPECT_EQ(p.kind, move_order::KIND);
        EXPECT_EQ(p.x, 10.0f);
        EXPECT_EQ(p.flag_a, 1u);
        EXPECT_EQ(p.flag_b, 2u);
        EXPECT_EQ(p.object_id, 777u);
        EXPECT_EQ(p.float_a, 0.25f);
        EXPECT_EQ(p.float_b, 4.5f);
    }
}

TEST_F(KindABaseTest, SignalLeaderSendsTheEmptyMessageOfTheFlag) {
    const u32 n = make_node();
    EXPECT_EQ(call(kind_a_signal_leader, entry::kind_a_signal_leader.addr, {n, 1}), 0u) << "no leader: nothing";
    EXPECT_EQ(messages_out(), 0u);
    add_member(0, 5001, 0, 0, 0);
    add_member(1, 5002, 0, 0, 0);
    // The low byte of the flag picks the message: 0x101 counts as 1 and sends 0x8056, 0x100 counts
    // as 0 and sends 0x8058.
    for (const auto& [flag, kind] : {std::pair<u32, u16>{0x101, 0x8056}, {0x100, 0x8058}}) {
        g_posted.clear();
        call(kind_a_signal_leader, entry::kind_a_signal_leader.addr, {n, flag});
        ASSERT_EQ(g_posted.size(), 1u);
        EXPECT_EQ(g_posted[0].member, 0u) << "member 0 only";
        EXPECT_EQ(g_posted[0].kind, kind);
    }
    message_pool(0);
    g_posted.clear();
    call(kind_a_signal_leader, entry::kind_a_signal_leader.addr, {n, 1});
    EXPECT_TRUE(g_posted.empty()) << "an empty pool: nothing to post";
    // The pool is filled again so that the missing receiver is the only reason left for posting
    // nothing.
    message_pool(2);
    set(member_at(0), member::receiver, 0u);
    call(kind_a_signal_leader, entry::kind_a_signal_leader.addr, {n, 1});
    EXPECT_TRUE(g_posted.empty());
    EXPECT_EQ(messages_out(), 0u) << "released without a receiver too";
}

TEST_F(KindABaseTest, SetModeIsRefusedByAHoldUnlessForced) {
    const u32 n = make_node();
    kn_log();
    // Each chain starts in mode 0 and mode 2 is asked for, so a mode of 0 afterwards means
    // refusal. A hold time of 2 leaves the chain holding, while -1 changes the mode without
    // starting a hold.
    struct Case {
        bool holding;
        u32 force;
        float hold;
        i32 mode;
        u8 holding_after;
        const char* log;
    } cases[] = {
        {false, 0, 2.0f, 2, 1, "replan"},
        {true, 0, 2.0f, 0, 1, ""},
        {true, 0x101, 2.0f, 2, 1, "replan"},
        {true, 0x100, 2.0f, 0, 1, ""},  // only the low byte forces
        {false, 0, -1.0f, 2, 0, "replan"},
    };
    for (const Case& c : cases) {
        const u32 ch = chain(0, c.holding);
        set(n, kind_a::chain, ch);
        ctx.setf(12, c.hold);
        call(kind_a_set_mode, entry::kind_a_set_mode.addr, {n, 2, c.force});
        EXPECT_EQ(get(ch, mode_chain::mode), c.mode);
        EXPECT_EQ(get(ch, mode_chain::holding), c.holding_after);
        EXPECT_EQ(kn_log(), c.log);
    }
}

TEST_F(KindABaseTest, ResetGroupClearsTheOrdersOfTheNodeAndTheList) {
    const u32 n = make_node();
    kn_log();
    // Sets each byte the reset should clear to 1, in the node and in the list. It runs before both
    // calls, so the second result owes nothing to the first.
    const auto dirty = [&] {
        for (u32 off : {40u, 41u, 42u, 116u, 128u}) wr8(n + off, 1);
        for (u32 off : {73u, 75u, 76u, 281u}) wr8(LIST + off, 1);
    };
    dirty();
    call(kind_a_reset_group, entry::kind_a_reset_group.addr, {n});
    EXPECT_EQ(get(LIST, member_list::formed), 0u) << "the formation override is cleared";
    EXPECT_EQ(get(n + kind_a::group_a, advance_planner::tag), 0xFFFFFFFFu) << "the first advance planner reset";
    EXPECT_EQ(get(n + kind_a::group_b, advance_planner::tag), 999u) << "the second one left alone";
    for (u32 off : {40u, 41u, 42u, 116u, 128u}) EXPECT_EQ(rd8(n + off), 0u) << off;
    for (u32 off : {73u, 75u, 76u, 281u}) EXPECT_EQ(rd8(LIST + off), 0u) << off;
    // Without a group only the node's part runs.
    dirty();
    set(RECV, logic_receiver::owner, 0u);
    call(kind_a_reset_group, entry::kind_a_reset_group.addr, {n});
    // The log was last emptied before the first reset, so this covers both calls: a reset does not
    // replan, with or without a group.
    EXPECT_EQ(kn_log(), "");
    for (u32 off : {40u, 41u, 42u, 116u, 128u}) EXPECT_EQ(rd8(n + off), 0u) << off;
    for (u32 off : {75u, 76u, 281u}) EXPECT_EQ(rd8(LIST + off), 1u) << off;
}

TEST_F(KindABaseTest, CentreOnLeaderCopiesMemberZerosPosition) {
    const u32 n = make_node();
    // Three different coordinates reveal a swapped component, and the 9s of member 1 would reveal
    // the wrong member.
    add_member(0, 5001, 1.5f, 2.5f, -3.0f);
    add_member(1, 5002, 9, 9, 9);
    call(kind_a_centre_on_leader, entry::kind_a_centre_on_leader.addr, {n});
    EXPECT_EQ(rdf(LIST + member_list::centre), 1.5f);
    EXPECT_EQ(rdf(LIST + member_list::centre + 4), 2.5f);
    EXPECT_EQ(rdf(LIST + member_list::centre + 8), -3.0f);
    set(RECV, logic_receiver::owner, 0u);
    call(kind_a_centre_on_leader, entry::kind_a_centre_on_leader.addr, {n});  // nothing to centre
}

TEST_F(KindABaseTest, ReleaseChildrenHandsThemBackFirstToLast) {
    const u32 n = make_node();
    call(node_release_children, entry::node_release_children.addr, {n});
    EXPECT_EQ(joined(), "") << "no children: nothing";
    // Counted after the node itself was taken and before its children, so an equal count at the
    // end means that the three children went back to the pool and the parent did not.
    const i32 before = pool_in_use();
    const u32 a = make(LEAF, 'a'), b = make(LEAF, 'b'), c = make(LEAF, 'c');
    append(n, {a, b, c});
    call(node_release_children, entry::node_release_children.addr, {n});
    EXPECT_EQ(joined(), "dtor a,dtor b,dtor c");
    EXPECT_EQ(get(n, logic_node::first_child), 0u);
    EXPECT_EQ(pool_in_use(), before);
}

TEST_F(KindABaseTest, TrueAndTheStaticColours) {
    // The node argument is 0, so the method must answer without reading the node.
    EXPECT_EQ(call(kind_a_base_true, entry::kind_a_base_true.addr, {0}), 1u);
    entry::kind_a_colour_scale.set(0.5f);
    gcall<entry::kind_a_base_statics>(ctx, 1u, 0xFFFFu);
    // The three checks read different components of three colours lying 16 bytes apart, four
    // floats each. With the scale at 0.5, a full 255 becomes 127.5.
    EXPECT_EQ(rdf(entry::kind_a_colours), 40.0f);
    EXPECT_EQ(rdf(entry::kind_a_colours + 16 + 4), 23.5f);
    EXPECT_EQ(rdf(entry::kind_a_colours + 32 + 12), 127.5f);
    // A marker that differs from the filled value of 40, so a fill by either of the next two calls
    // would show.
    put_float(entry::kind_a_colours, 1.0f);
    gcall<entry::kind_a_base_statics>(ctx, 1u, 0xFFFEu);
    gcall<entry::kind_a_base_statics>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::kind_a_colours), 1.0f) << "only (1, 0xFFFF) fills them";
}
}  // namespace
}  // namespace logic_kind_a_base_unit_test

