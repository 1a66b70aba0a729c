// The group strategies of kinds 1018, 1014, 1015 and 1020: their mode choices, member removal,
// the chain steps they take, the one-off rearrangement and the second chain's lifetime.
#include <algorithm>
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/planners/planners.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/sides/entries.h"
#include "tests/support/team_carry.h"
#include "tests/support/companion_shape.h"
#include "tests/logic/kind_node_fixture.h"

namespace logic_kind_a_strategies_unit_test {
namespace {
using namespace logic_test;

u32 g_sees = 0;
// What the group's scan for an engaged target walks from the leader's receiver: its sensor set,
// the record the set's (unbuilt) view test answers, and that record's target (member slot 7).
constexpr u32 SCAN_SET = KN_AREA + 0xD100, SCAN_VIEW = KN_AREA + 0xD140, SCAN_HIT = KN_AREA + 0xD180, SCAN_VIEW_VT = KN_AREA + 0xD200;
constexpr u32 SCAN_TARGET_ID = 6100, SCAN_TARGET_SLOT = 7;
// A saved transform of the level (its id at +4, its position at +60): a goal outside the member
// table whose target position the group's target query reads there.
constexpr u32 SAVED = KN_AREA + 0xD000, SAVED_ID = 7777;

void log_line(const std::string& s) { g_kn_log.push_back(s); }

class StrategyTest : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        g_sees = 0;
        // The real mode chains run: a draw maps onto [0, 1).
        entry::square_table_hold_start.set(0.0f);
        entry::square_table_unit.set(1.0f);
        entry::square_table_chosen.set(1.0f);
        entry::square_table_draw_scale_a.set(1.0f / 2147483648.0f);
        entry::square_table_draw_scale_b.set(1.0f);
        register_double(KN_FN + 0x150, [](CpuContext& c, u32) { c.v0() = 1; });  // every member is active
        put_word(MEMBER_VT + 0x3C, KN_FN + 0x150);
        entry::group_scan_start.set(1.0e30f);  // the scan's starting best distance
        gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
        register_double(KN_FN + 0x100, [](CpuContext&, u32) { log_line("mode0"); });
        register_double(KN_FN + 0x110, [](CpuContext&, u32) { log_line("mode1"); });
        register_double(KN_FN + 0x120, [](CpuContext&, u32) { log_line("mode2"); });
        register_double(KN_FN + 0x130, [](CpuContext&, u32) { log_line("replan"); });
        register_double(KN_FN + 0x140, [](CpuContext&, u32) {});
        for (const u32 vt : {u32{entry::kind1018_vtable}, u32{entry::kind1014_vtable}, u32{entry::kind1015_vtable}}) {
            put_word(vt + 0x34, KN_FN + 0x100);
            put_word(vt + 0x38, KN_FN + 0x110);
            put_word(vt + 0x3C, KN_FN + 0x120);
            put_word(vt + 0x48, KN_FN + 0x140);
            put_word(vt + 0x58, KN_FN + 0x130);
        }
        entry::kind1018_mode_hold.set(2.0f);
        entry::kind1018_near_spot_dist2.set(4.0f);
        entry::kind1018_near_goal_dist2.set(9.0f);
        entry::kind1018_away_dist2.set(25.0f);
        entry::kind1014_hold.set(1.5f);
        entry::kind1014_near_goal_dist2.set(16.0f);
        entry::kind1014_score_limit.set(3.0f);
        entry::kind1014_score_hold.set(4.0f);
        entry::kind1015_hold.set(2.5f);
        entry::session_game_type.set(0);
        set(LIST, member_list::goal_id, 999u);
        // The group's own formation test runs: its centre lies away from every member, so no
        // member holds its spot and the group is in formation only by its override byte.
        entry::formation_reach_tolerance.set(1.0f);
        vec(50, 0, 0, LIST + member_list::centre);
    }
    // The leader engages a target member at (x, 0, 0) outside the group, alive or not (a dead
    // one the scan passes over): the leader's receiver's sensor set has a view sensor, whose
    // first (unbuilt) test answers a record naming the target.
    void leader_engages(float x, bool alive) {
        const u32 t = member_at(SCAN_TARGET_SLOT);
        if (rd32(t + M_SECOND + 4) != SCAN_TARGET_ID) {
            set(member_receiver(0), planner_member::sensor_set, SCAN_SET);
            put_words(SCAN_SET, {0, SCAN_VIEW, 0, 0, member_receiver(0), 5001});
            set(member_receiver(0), msg_receiver::owner_id, 5001u);
            put_words(SCAN_HIT, {0, SCAN_TARGET_ID});
            register_double(entry::view_sensor_test_1, [](CpuContext& c, u32) { c.v0() = SCAN_HIT; });
            const u32 n = get(LIST, member_list::count);
            add_member(SCAN_TARGET_SLOT, SCAN_TARGET_ID, x, 0, 0);
            put_word(LIST + member_list::ids + 4 * n, 999);  // listed in the member table, not in the group
            set(LIST, member_list::count, n);
        }
        put_float(t + M_POS, x);
        put_float(t + M_FIRST + 40, alive ? 1.0f : 0.0f);
    }
    // The fixture's member, alive (its body's health above 0): the formation test removes the dead.
    u32 add_member(u32 i, u32 id, float x, float y, float z, bool receiver = true, bool listed = true) {
        const u32 m = KindNodeFixture::add_member(i, id, x, y, z, receiver, listed);
        put_float(m + M_FIRST + 40, 1.0f);
        return m;
    }
    u32 make(const GuestEntry& ctor) {
        const u32 e = node_pool_take();
        gcall_at_entry(ctor, e);
        kn_log();
        return e;
    }
    void gcall_at_entry(const GuestEntry& e, u32 a0) { call_at(guest_entry_address(e), {a0, u32{RECV}}); }
    static u32 chain_of(u32 n) { return get(n, kind_a::chain); }
    void set_chain(u32 n, i32 mode, bool holding) {
        set(chain_of(n), mode_chain::mode, mode);
        set(chain_of(n), mode_chain::holding, holding ? 1 : 0);
        set(chain_of(n), mode_chain::countdown, holding ? 5.0f : -1.0f);
    }
};

TEST_F(StrategyTest, Kind1018ChoosesItsModeFromTheLeadersPlace) {
    const u32 n = make(entry::kind1018_ctor);
    EXPECT_EQ(get(n, logic_node::kind), 1018);
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1018_vtable});
    const u32 leader = add_member(0, 5001, 0, 0, 0);
    const u32 goal = add_member(1, 6000, 1, 0, 0);  // an object of the member table as the goal
    set(LIST, member_list::count, 1u);
    struct Case {
        const char* what;
        i32 mode;
        bool holding;
        u32 goal_id;
        u32 scan;
        float spot_x;     // the scan's spot, or the stored goal position
        u32 sees;
        bool receiver;
        u8 ordered;
        i32 expect;
        bool held_after;
    } cases[] = {
        {"advancing, no goal, nothing alive: back to forming", 1, false, 999, 0, 0, 0, true, 0, 0, true},
        {"advancing, no goal, spot near", 1, false, 999, 1, 1.5f, 0, true, 0, 2, true},
        {"advancing, no goal, spot far", 1, false, 999, 1, 3.0f, 0, true, 0, 1, false},
        {"advancing, goal seen near: at the goal (forced through a hold)", 1, true, 6000, 0, 0, 1, true, 0, 2, true},
        {"advancing, goal near but not seen", 1, false, 6000, 0, 0, 0, true, 0, 1, false},
        {"advancing, goal near, leader without a receiver", 1, false, 6000, 0, 0, 1, false, 0, 1, false},
        {"advancing, goal not a member, its saved place near", 1, false, SAVED_ID, 0, 2.5f, 0, true, 0, 2, true},
        {"at the goal, goal away again", 2, false, SAVED_ID, 0, 6.0f, 0, true, 0, 1, true},
        {"at the goal, goal still close", 2, false, SAVED_ID, 0, 4.0f, 0, true, 0, 2, false},
        {"forming, held, not ordered: stays", 0, true, 999, 0, 0, 0, true, 0, 0, true},
        {"forming, held, ordered: forced on", 0, true, 999, 0, 0, 0, true, 1, 1, true},
        {"forming, free: on", 0, false, 999, 0, 0, 0, true, 0, 1, true},
        {"out of range: untouched", 3, false, 999, 0, 0, 0, true, 1, 3, false},
    };
    // The leader's view sensor sees what its class's view test lets it see (g_sees), its reach
    // never in the way, along a ray that meets nothing in an empty world; the goal is an entity.
    put_words(SCAN_VIEW, {SCAN_VIEW_VT, SCAN_SET, 0, 0, 0});
    register_double(KN_FN + 0x160, [](CpuContext& c, u32) { c.v0() = 0; });
    register_double(KN_FN + 0x170, [](CpuContext& c, u32) { c.v0() = g_sees; });
    put_word(SCAN_VIEW_VT + 0x1C, KN_FN + 0x160);
    put_word(SCAN_VIEW_VT + 0x24, KN_FN + 0x170);
    put_float(entry::can_see_tolerance.addr, 0.01f);
    id_table_init(ctx, entry::entity_id_table, 2);
    id_table_insert(ctx, entry::entity_id_table, goal, Flavour::id_vbase);
    id_table_init(ctx, entry::saved_xform_table, 2);
    for (u32 o = 0; o < 0x80; o += 4) put_word(SAVED + o, 0);
    put_word(SAVED + 4, SAVED_ID);
    id_table_insert(ctx, entry::saved_xform_table, SAVED, Flavour::game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_chain(n, c.mode, c.holding);
        set(LIST, member_list::goal_id, c.goal_id);
        vec(c.spot_x, 0, 0, LIST + member_list::goal_position);
        vec(c.spot_x, 0, 0, SAVED + 60);
        leader_engages(c.spot_x, c.scan != 0);
        g_sees = c.sees;
        set(leader, member::receiver, c.receiver ? member_receiver(0) : 0u);
        set(n, kind_a::destination_ordered, c.ordered);
        call(kind1018_choose_mode, entry::kind1018_choose_mode.addr, {n});
        EXPECT_EQ(get(chain_of(n), mode_chain::mode), c.expect);
        EXPECT_EQ(get(chain_of(n), mode_chain::holding) != 0, c.held_after);
    }
}

TEST_F(StrategyTest, UpdatesStepTheirChainsInTheirOwnOrder) {
    const u32 a = make(entry::kind1018_ctor), b = make(entry::kind1014_ctor), c = make(entry::kind1015_ctor);
    add_member(0, 5001, 0, 0, 0);
    vec(100, 0, 0, LIST + member_list::goal_position);
    for (const u32 n : {a, b, c}) {
        set_chain(n, 1, true);
        set(chain_of(n), mode_chain::countdown, -1.0f);  // the hold runs out on this frame's tick
    }
    leader_engages(100, true);  // a live target far from the leader: no mode changes
    ctx.setf(12, 0.5f);
    set(entry::rng_main, game_rng::a, 1u);
    set(entry::rng_main, game_rng::b, 2u);
    // Every update ends the hold, runs mode 1 and clears the weights; a step then multiplies the
    // vector by the empty matrix and draws once, which finds no state: the mode stays.
    struct Case {
        const char* what;
        u32 node;
        const GuestEntry* update;
        bool steps;
    } cases[] = {
        {"1018 never steps its chain", a, &entry::kind1018_update, false},
        {"1014", b, &entry::kind1014_update, true},
        {"1015", c, &entry::kind1015_update, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 t = chain_of(k.node), n = (u32)get(t, mode_chain::count);
        const u32 rng_before = get(entry::rng_main, game_rng::a);
        call_at(guest_entry_address(*k.update), {k.node});
        EXPECT_EQ(kn_log(), "mode1");
        EXPECT_EQ(get(t, mode_chain::holding), 0);
        EXPECT_EQ(get(t, mode_chain::mode), 1);
        for (u32 i = 0; i < n; ++i)
            for (u32 j = 0; j < n; ++j) EXPECT_EQ(rdf(square_table::row(t, i) + 4 * j), 0.0f) << i << "," << j;
        EXPECT_EQ(rdf(square_table::vector(t)), k.steps ? 0.0f : 1.0f) << "the vector as the init left it, unless stepped";
        EXPECT_EQ(get(entry::rng_main, game_rng::a) != rng_before, k.steps);
    }
    call(kind1015_update, entry::kind1015_update.addr, {c});
    EXPECT_EQ(rdf(c + 240), 1.0f) << "1015 counts its lifetime";
}

TEST_F(StrategyTest, Kind1014And1015ModeChoices) {
    const u32 n = make(entry::kind1014_ctor);
    EXPECT_EQ(get(chain_of(n), mode_chain::count), 4);
    EXPECT_EQ(rd8(n + 240), 0u);
    add_member(0, 5001, 0, 0, 0);
    struct Case {
        i32 mode;
        bool holding;
        float goal_x, score;
        u8 ordered;
        i32 expect;
    } cases[] = {
        {1, false, 10, 5, 0, 2},   // away and scored high: mode 2, unforced
        {1, true, 10, 5, 0, 1},    // never forced: the hold keeps mode 1
        {1, false, 2, 5, 0, 1},    // near the goal
        {2, true, 10, 1.5f, 0, 1}, // a score equal to the limit forces mode 1
        {2, true, 10, 2.0f, 0, 2}, // not forced while holding
        {2, true, 2, 9, 0, 1},     // near: forced
        {0, true, 10, 0, 1, 1},    // ordered: forced
        {0, true, 10, 0, 0, 0},
        {3, false, 10, 0, 1, 3},
    };
    for (const auto& c : cases) {
        set_chain(n, c.mode, c.holding);
        vec(c.goal_x, 0, 0, LIST + member_list::goal_position);
        put_float(LIST + member_list::scores, c.score);
        set(n, kind_a::destination_ordered, c.ordered);
        call(kind1014_choose_mode, entry::kind1014_choose_mode.addr, {n});
        EXPECT_EQ(get(chain_of(n), mode_chain::mode), c.expect) << c.mode << " " << c.goal_x << " " << c.score;
    }
    const u32 m = make(entry::kind1015_ctor);
    EXPECT_EQ(get(chain_of(m), mode_chain::count), 2);
    for (const auto& [holding, ordered, expect] : {std::tuple<bool, u8, i32>{true, 0, 0}, {true, 1, 1}, {false, 0, 1}}) {
        set_chain(m, 0, holding);
        set(m, kind_a::destination_ordered, ordered);
        call(kind1015_choose_mode, entry::kind1015_choose_mode.addr, {m});
        EXPECT_EQ(get(chain_of(m), mode_chain::mode), expect);
        EXPECT_EQ(get(chain_of(m), mode_chain::countdown), expect == 1 ? 2.5f : 5.0f);
    }
}

TEST_F(StrategyTest, ThePruneRulesSideBySide) {
    const u32 k18 = make(entry::kind1018_ctor), k14 = make(entry::kind1014_ctor), k15 = make(entry::kind1015_ctor);
    struct Case {
        const char* what;
        u32 id_word, assignment;
        u8 detached, companion, carries_nothing;
        u32 flags;
        i32 game_type;
        bool out18, out14, out15;
    } cases[] = {
        {"plain member", 0, 999, 0, 0, 0, 0, 0, false, false, false},
        {"assigned only", 0, 5, 0, 0, 0, 0, 0, false, true, false},
        {"assigned and flagged", 0, 5, 0, 0, 0, 0x80, 0, true, true, true},
        {"assigned and flagged, game type 3", 0, 5, 0, 0, 0, 0x80, 3, false, true, true},
        {"detached companion", 0, 999, 1, 1, 0, 0, 0, true, true, true},
        {"high range only", 1500, 999, 0, 0, 0, 0, 0, false, true, true},
        {"flagged only", 0, 999, 0, 0, 0, 0x80, 0, false, true, true},
        {"carrying nothing", 0, 999, 0, 0, 1, 0, 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::member_table);
        set(LIST, member_list::count, 0u);
        const u32 m = add_member(0, 5001, 0, 0, 0);
        set(m, member::id_word, c.id_word);
        set(m, member_state::assignment, c.assignment);
        set(m, member_state::detached, c.detached);
        set(m, member_state::flags, c.flags);
        companion_shape::mark(m, c.companion != 0);
        const u32 item = c.carries_nothing == 0 ? team_carry::give(ctx, m) : 0u;  // the member carries an item
        entry::session_game_type.set(c.game_type);
        for (const auto& [node, entry_addr, out] : {std::tuple<u32, u32, bool>{k18, entry::kind1018_prune_members.addr, c.out18},
                                                    {k14, entry::kind1014_prune_members.addr, c.out14},
                                                    {k15, entry::kind1015_prune_members.addr, c.out15}}) {
            // The member in the group again (an earlier kind may have removed it), linked to it.
            put_word(LIST + member_list::ids, 5001);
            set(LIST, member_list::count, 1u);
            wr32(m + 300, 77);
            call_at(entry_addr, {node});
            const std::string log = kn_log();
            EXPECT_EQ(get(LIST, member_list::count) == 0u, out) << get(node, logic_node::kind) << ": " << log;
            EXPECT_EQ(rd32(m + 300) == 999u, out) << "a removed member's link names no group";
        }
        if (item != 0) team_carry::drop(ctx, item);
    }
}

TEST_F(StrategyTest, Kind1014RearrangesOnceWithTwoDrawsPerMember) {
    const u32 n = make(entry::kind1014_ctor);
    set(entry::rng_main, game_rng::a, 1u);
    set(entry::rng_main, game_rng::b, 2u);
    call(kind1014_rearrange, entry::kind1014_rearrange.addr, {n});
    EXPECT_EQ(kn_log(), "replan") << "an empty group still re-plans";
    EXPECT_EQ(rd8(n + 240), 1u);
    EXPECT_EQ(get(LIST, member_list::formation_shape), 8u);
    EXPECT_EQ(get(entry::rng_main, game_rng::a), 1u) << "no member, no draw";
    call(kind1014_rearrange, entry::kind1014_rearrange.addr, {n});
    EXPECT_EQ(kn_log(), "") << "once";
    // After a stop it rearranges again: two draws for each of two members.
    add_member(0, 5001, 0, 0, 0);
    add_member(1, 5002, 0, 0, 0);
    call(kind1014_stop, entry::kind1014_stop.addr, {n});
    EXPECT_EQ(rd8(n + 240), 0u);
    u32 a = 1, b = 2;
    for (u32 i = 0; i < 4; ++i) {
        const u32 next = guest_sll(a, 16) + guest_sra(a, 16) + b;
        b += next;
        a = next;
    }
    call(kind1014_rearrange, entry::kind1014_rearrange.addr, {n});
    EXPECT_EQ(get(entry::rng_main, game_rng::a), a);
    EXPECT_EQ(get(entry::rng_main, game_rng::b), b);
    EXPECT_TRUE(g_posted.empty()) << "the scatter places are never ordered";
}

TEST_F(StrategyTest, Kind1020KeepsASecondChain) {
    const std::vector<u32> before = heap_live_blocks();
    const u32 n = node_pool_take();
    call(kind1020_ctor, entry::kind1020_ctor.addr, {n, RECV});
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1020_vtable});
    EXPECT_EQ(get(n, kind_a::owner), RECV);
    EXPECT_EQ(get(n, kind_a::chain), 0u) << "the base's chain word stays 0";
    const u32 second = rd32(n + 240);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(get(second, mode_chain::count), 2) << "a chain of two modes";
    EXPECT_EQ(get(second, mode_chain::mode), 0);
    EXPECT_EQ(rdf(square_table::row(second, 1) + 4), 1.0f);
    EXPECT_EQ(call(kind1020_ready, entry::kind1020_ready.addr, {n}), 1u);
    // The deleting entry on a heap node that owns the chain: the second chain, the base's three
    // planners and the node itself all go back to the heap.
    const u32 heap = gcall<entry::cxx_operator_new>(ctx, kind_a::size + 4);
    for (u32 i = 0; i < kind_a::size + 4; i += 4) put_word(heap + i, rd32(n + i));
    call(kind1020_delete, entry::kind1020_delete.addr, {heap});
    EXPECT_EQ(heap_live_blocks(), before);
    // A node whose chain word is 0 frees nothing of it but still frees the base's planners.
    const u32 m = node_pool_take();
    call(kind1020_ctor, entry::kind1020_ctor.addr, {m, RECV});
    const u32 kept = rd32(m + 240);
    put_word(m + 240, 0);
    call(kind1020_dtor, entry::kind1020_dtor.addr, {m});
    EXPECT_EQ(get(m, logic_node::vtable), u32{entry::node_base_vtable});
    const std::vector<u32> left = heap_live_blocks();
    EXPECT_TRUE(std::binary_search(left.begin(), left.end(), kept)) << "the chain it no longer names stays";
    gcall<entry::square_table_free>(ctx, kept);
    gcall<entry::cxx_operator_delete>(ctx, kept);
    EXPECT_EQ(heap_live_blocks(), before);
}
}  // namespace
}  // namespace logic_kind_a_strategies_unit_test
