// The rules node of a side: construction with its managers, the first update's choice of
// managers by game type and mode flags, the per-frame steps, the opponent search, the pruning of
// empty groups, the release of children and the teardown; the team-mode manager's construction.
#include <string>
#include "tests/support/image_table.h"
#include <vector>
#include "game/objects/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/rules/rules_node.h"
#include "game/math/entries.h"
#include "game/replicated/carryable/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "tests/logic/logic_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_rules_node_unit_test {
namespace {
using namespace logic_test;

constexpr u32 NODE = 0x09A00000u;    // the rules node (1412 bytes)
constexpr u32 CTRL = 0x09A01000u;    // Controllers, 0x200 apart (id and state bits on themselves)
constexpr u32 GROUPS = 0x09A02000u;  // groups, 0x100 apart
constexpr u32 NO_GROUP = 0xFFFFFFFFu;
// The test groups' class: its remove operation notes the group it retires.
constexpr u32 GROUP_VT = 0x09A04000u, GROUP_RETIRE = 0x09A04100u;

std::vector<std::string> g_log;

class RulesNode : public LogicFixture {
protected:
    void SetUp() override {
        LogicFixture::SetUp();
        g_log.clear();
        gcall<entry::member_group_statics_ctor>(ctx);  // the groups' id table, as the start-up builds it
        // A removed group is told to remove itself (and the planner drops its slot).
        guest_fill(GROUP_VT, 0, 0x100);
        put_word(GROUP_VT + VT_REMOVE.bytes, GROUP_RETIRE);
        register_double(GROUP_RETIRE, [](CpuContext& c, u32) { g_log.push_back("retire " + std::to_string(rd32(c.a0() + 4))); });
        for (const u32 t : {entry::type800c_objects_by_id, entry::home_marker_table, entry::stand_marker_table,
                            entry::member_table, entry::task_site_table, entry::base_object_table, entry::station_table})
            id_table_init(ctx, t, 2);
        gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
        // The team-mode manager's steps show by its replan timer, which each update moves on.
        entry::game_delta.set(1.0f);
        entry::team_mode_replan_period.set(100.0f);
        entry::mode8_intruder_interval.set(100.0f);  // the mode-8 watches show by their timer
        for (u32 off = 0; off < rules_node::size; off += 4) put_word(NODE + off, 0xA5A5A5A5u);
        own = controller(0, 41, 1);
        set(RECV, logic_receiver::owner, own);
    }
    u32 controller(u32 i, u32 id, u32 side, u32 groups = 0) {
        const u32 c = CTRL + 0x200 * i;
        for (u32 off = 0; off < 0x200; off += 4) put_word(c + off, 0);
        put_word(c + 4, id);
        set(c, team_commander::team, side);
        set(c, team_commander::squad_count, groups);
        id_table_push(ctx, entry::type800c_objects_by_id, c, id);
        return c;
    }
    u32 group(u32 i, u32 members) {
        const u32 g = GROUPS + 0x100 * i;
        for (u32 off = 0; off < 0x100; off += 4) put_word(g + off, 0);
        put_word(g, GROUP_VT);
        wr32(g + 4, 500 + i);
        set(g, member_list::count, members);
        return g;
    }
    // The own Controller's slots name these groups in order (NO_GROUP: an id that finds none).
    void slots(std::initializer_list<u32> groups) {
        u32 i = 0;
        for (const u32 g : groups) name_group_in_slot(ctx, own, i++, g == NO_GROUP ? 0u : g);
    }
    void create(u32 owner = RECV) { gcall<entry::rules_create>(ctx, NODE, owner); }
    std::string update() {
        const float timer = get(NODE + rules_node::team_manager, team_mode::replan_timer);
        const float mode8_timer = get(NODE + rules_node::mode8_manager, mode8::intruder_timer);
        set(NODE + rules_node::type5_manager, game_type5::site_count, 7u);  // each collection of sites clears it
        gcall<entry::rules_update_by_game_type>(ctx, NODE);
        if (get(NODE + rules_node::team_manager, team_mode::replan_timer) != timer) g_log.push_back("team steps");
        if (get(NODE + rules_node::type5_manager, game_type5::site_count) == 0) g_log.push_back("type 5 steps");
        if (get(NODE + rules_node::mode8_manager, mode8::intruder_timer) != mode8_timer) g_log.push_back("mode8 watch steps");
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
        g_log.clear();
        return s;
    }
    u32 own = 0;
};

TEST_F(RulesNode, CreationBuildsTheNodeAndItsManagers) {
    create();
    EXPECT_EQ(get(NODE, logic_node::vtable), u32{entry::rules_node_vtable});
    EXPECT_EQ(get(NODE, logic_node::kind), rules_node::KIND);
    EXPECT_EQ(get(NODE, logic_node::receiver), RECV);
    EXPECT_EQ(get(NODE, rules_node::owner), RECV);
    EXPECT_EQ(get(NODE, rules_node::opponent), 0u);
    EXPECT_EQ(get(NODE, rules_node::started), 0u);
    EXPECT_EQ(get(NODE + rules_node::type4_manager, manager::vtable), u32{entry::game_type4_manager_vtable});
    EXPECT_EQ(get(NODE + rules_node::type0_manager, manager::vtable), u32{entry::game_type0_manager_vtable});
    EXPECT_EQ(get(NODE + rules_node::type5_manager, manager::vtable), u32{entry::game_type5_manager_vtable});
    EXPECT_EQ(get(NODE + rules_node::mode8_manager, manager::vtable), u32{entry::mode8_manager_vtable});
    EXPECT_EQ(get(NODE + rules_node::type5_manager, game_type5::base), 0u);
    for (const u32 m : {rules_node::type0_manager, rules_node::type4_manager, rules_node::mode8_manager, rules_node::type5_manager}) {
        EXPECT_EQ(get(NODE + m, manager::attached), 0u) << m;
        EXPECT_EQ(get(NODE + m, manager::word_204), 999u) << m;
    }
    const u32 t = NODE + rules_node::team_manager;
    EXPECT_EQ(get(t, manager::vtable), u32{entry::team_mode_manager_vtable});
    EXPECT_EQ(get(t, manager::word_204), 999u);
    for (u32 k = 0; k < 3; ++k) put_float(entry::vec3_zero + 4 * k, 1.0f + (float)k);  // the image's vector, made visible
    create();
    for (u32 i = 0; i < team_mode::POSITIONS; ++i)
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(rdf(t + team_mode::other_holdable_pos + 12 * i + 4 * k), 1.0f + (float)k) << i;
    for (u32 i = 0; i < team_mode::IDS; ++i) EXPECT_EQ(rd32(t + team_mode::other_holdable.offset + 4 * i), 999u) << i;
    EXPECT_EQ(get(t, team_mode::other_held_by_us), 0u);
    EXPECT_EQ(get(t, team_mode::own_held_by_us), 0u);
    EXPECT_EQ(get(t, team_mode::holders_changed), 0u);
    EXPECT_EQ(get(t, team_mode::replan_timer), 0.0f);
}

TEST_F(RulesNode, TheFirstUpdateStartsTheManagersOfTheGameTypeAndLaterOnesRunThem) {
    const struct {
        i32 type;
        u32 flags;
        const char* first;  // the first update: starts, then the steps of the started ones
        const char* later;
    } cases[] = {
        {0, 2, "", ""},  // the game type 0 manager's own tests show its start and steps
        {0, 8, "mode8 watch steps", ""},  // the later flags (1) stop the mode-8 steps
        {0, 0, "", ""},
        {0, 1, "", ""},
        {0, 4, "", ""},
        {1, 0, "team steps", "team steps"},
        {3, 1, "team steps", "team steps"},
        {4, 0, "", ""},  // the game type 4 manager's own tests show its start and steps
        {5, 0, "type 5 steps", "type 5 steps"},
        {6, 2, "", ""},
        {-1, 2, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.flags));
        entry::game_type.set(c.type);
        entry::mode_flags.set(c.flags);
        create();
        EXPECT_EQ(update(), c.first);
        EXPECT_EQ(get(NODE, rules_node::started), 1u);
        entry::mode_flags.set(c.flags == 2 ? 8 : 1);  // a later change of the flags starts nothing
        EXPECT_EQ(update(), c.later);
    }
}

TEST_F(RulesNode, GameTypeZeroRunsEachStartedManagerByItsOwnActiveByte) {
    entry::game_type.set(0);
    entry::mode_flags.set(8);
    create();
    update();
    set(NODE + rules_node::type0_manager, manager::attached, u8{1});  // active without a start
    entry::mode_flags.set(2 | 8);  // both managers' steps then run: the plan timer advances
    entry::game_delta.set(0.5f);
    entry::game_type0_plan_period.set(10.0f);
    const float before = rdf(NODE + rules_node::type0_manager + 240);
    EXPECT_EQ(update(), "mode8 watch steps");
    EXPECT_EQ(rdf(NODE + rules_node::type0_manager + 240), before + 0.5f);
}

TEST_F(RulesNode, TheStartedSetIsFixedAtTheFirstUpdate) {
    // The game type 4 manager's timer shows its steps running.
    entry::game_type.set(4);
    entry::mode_flags.set(2);
    entry::game_delta.set(0.5f);
    create();
    const u32 t4 = NODE + rules_node::type4_manager;
    EXPECT_EQ(update(), "");
    EXPECT_EQ(get(t4, manager::attached), 1u);
    EXPECT_EQ(rdf(t4 + 220), 0.5f);
    entry::game_type.set(1);
    EXPECT_EQ(update(), "") << "the team-mode manager was never started";
    EXPECT_EQ(rdf(t4 + 220), 0.5f);
    entry::game_type.set(4);
    update();
    EXPECT_EQ(rdf(t4 + 220), 1.0f);
}

TEST_F(RulesNode, WithoutAnOwnerNothingStartsOrRuns) {
    entry::game_type.set(1);
    create(0);
    EXPECT_EQ(update(), "");
    EXPECT_EQ(get(NODE, rules_node::started), 1u);
    set(NODE, rules_node::owner, RECV);  // an owner that turns up later starts nothing either
    EXPECT_EQ(update(), "");
}

TEST_F(RulesNode, TheOpponentIsTheLastControllerOfAnotherSide) {
    entry::game_type.set(6);
    controller(1, 42, 1);
    create();
    update();
    EXPECT_EQ(get(NODE, rules_node::opponent), 0u) << "equal sides";
    EXPECT_EQ(get(entry::type800c_objects_by_id, idtab::walks), 0u);
    const u32 a = controller(2, 43, 0);
    const u32 dead = controller(3, 44, 2);
    wr16(dead + 10, 1);  // skipped by the walk
    create();
    update();
    EXPECT_EQ(get(NODE, rules_node::opponent), a);
    const u32 b = controller(4, 46, 2);
    create();
    update();
    // The later of the two in the table's own order wins.
    std::vector<u32> order;
    {
        TableWalk walk(ctx, entry::type800c_objects_by_id);
        walk.pass([](CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_v>(c, it, 1u); }, [&](u32 o) {
            if (o == a || o == b) order.push_back(o);
            return true;
        });
    }
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(get(NODE, rules_node::opponent), order.back());
}

TEST_F(RulesNode, EmptyGroupsArePrunedAndTheSlotThatMovesInWaits) {
    entry::game_type.set(6);
    create();
    set(own, team_commander::squad_count, 3u);
    slots({group(0, 0), group(1, 0), group(2, 0)});
    // Slot 0 goes, 501 slides into it and waits; 502 (now in slot 1) goes too.
    EXPECT_EQ(update(), "retire 500,retire 502");
    EXPECT_EQ(get(own, team_commander::squad_count), 1u);
    EXPECT_EQ(rd32(own + group_planner::slots), 501u);
    EXPECT_EQ(update(), "retire 501");
    EXPECT_EQ(get(own, team_commander::squad_count), 0u);
    EXPECT_EQ(update(), "");
    // A full group stays; a handle that no longer resolves goes like an empty group (there is no
    // group to retire: its slot is dropped and the next one moves down).
    set(own, team_commander::squad_count, 3u);
    slots({group(0, 2), NO_GROUP, group(2, 1)});
    EXPECT_EQ(update(), "");
    EXPECT_EQ(get(own, team_commander::squad_count), 2u);
    EXPECT_EQ(rd32(own + group_planner::slots), 500u);
    EXPECT_EQ(rd32(own + group_planner::slots + 4), 502u);
    EXPECT_EQ(rd32(own + group_planner::slots + 8), OBJECT_ID_NONE);
}

TEST_F(RulesNode, AGroupCountPastTheTwentyFourSlotsIsClamped) {
    entry::game_type.set(6);
    create();
    // Every slot names a group with a member, but the count word says 30: the planner's own read
    // answers none for such a count, so each slot the walk visits is removed. A removal that
    // leaves the count as it is shows how far the walk goes. The real removal cannot show it: it
    // shifts only the 24 slots and takes the count down by one each time, so a walk bounded by the
    // count alone would leave the same slots and count behind; this case keeps its double.
    const u32 g = group(0, 1);
    for (u32 i = 0; i < 24; ++i) name_group_in_slot(ctx, own, i, g);
    set(own, team_commander::squad_count, 30u);
    register_double(entry::controller_remove_group.addr, [](CpuContext& c, u32) { g_log.push_back("remove " + std::to_string(c.a1())); });
    gcall<entry::rules_update_by_game_type>(ctx, NODE);
    ASSERT_EQ(g_log.size(), 24u);
    EXPECT_EQ(g_log.back(), "remove 23");
}

TEST_F(RulesNode, ReleaseHandsEveryChildBackAndTeardownRestoresTheBaseTables) {
    create();
    const u32 a = make(LEAF, 'a'), b = make(LEAF, 'b');
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    append(NODE, {a, b});
    const i32 before = pool_in_use();
    gcall<entry::rules_release_children>(ctx, NODE);
    EXPECT_EQ(get(NODE, logic_node::first_child), 0u);
    EXPECT_EQ(pool_in_use(), before - 2);
    gcall<entry::rules_destroy>(ctx, NODE);
    EXPECT_EQ(get(NODE, logic_node::vtable), u32{entry::node_base_vtable});
    for (const u32 m : {rules_node::mode8_manager, rules_node::type0_manager, rules_node::team_manager, rules_node::type5_manager,
                        rules_node::type4_manager})
        EXPECT_EQ(get(NODE + m, manager::vtable), u32{entry::manager_base_vtable}) << m;
    gcall<entry::rules_node_nop>(ctx, NODE);
    EXPECT_EQ(gcall<entry::rules_node_true>(ctx, NODE), 1u);
}

// The team-mode manager on its own, built in place inside a rules node.
class TeamMode : public RulesNode {
protected:
    void SetUp() override {
        RulesNode::SetUp();
        create();
        entry::team_mode_replan_period.set(2.0f);
        // A replan shows by the handled mark it sets on the one slot, whose group is gone.
        set(T, manager::commander, own);
        set(T, manager::opponent, CTRL + 0x200);
        set(own, team_commander::squad_count, 1u);
        slots({NO_GROUP});
    }
    static constexpr u32 T = NODE + rules_node::team_manager;
    std::string step_replan() {
        wr8(T + manager::squad_marks, 0);
        gcall<entry::team_mode_step_replan>(ctx, T);
        return rd8(T + manager::squad_marks) != 0 ? "replan" : "";
    }
};

TEST_F(TeamMode, TheStartServesTheTeamBitAndAttachesToTheOwner) {
    entry::game_type.set(2);
    entry::mode_flags.set(0);
    update();
    EXPECT_EQ(get(T, manager::mode_mask), 2u);
    EXPECT_EQ(get(T, manager::commander), own);
    EXPECT_EQ(get(T, manager::attached), 1u);
}

TEST_F(TeamMode, TheReplanTimerFiresStrictlyPastItsPeriodOrOnAHolderChange) {
    entry::mode_flags.set(0);
    entry::game_delta.set(1.0f);
    EXPECT_EQ(step_replan(), "");
    EXPECT_EQ(step_replan(), "") << "exactly at the period";
    EXPECT_EQ(get(T, team_mode::replan_timer), 2.0f);
    EXPECT_EQ(step_replan(), "replan");
    EXPECT_EQ(get(T, team_mode::replan_timer), 0.0f);
    set(T, team_mode::holders_changed, u8{1});
    EXPECT_EQ(step_replan(), "replan") << "a holder change forces it";
    EXPECT_EQ(get(T, team_mode::holders_changed), 0u);
    EXPECT_EQ(get(T, team_mode::replan_timer), 0.0f);
    // Under mode flag 4 the timer stands still and nothing is replanned.
    entry::mode_flags.set(4);
    set(T, team_mode::holders_changed, u8{1});
    set(T, team_mode::replan_timer, 5.0f);
    EXPECT_EQ(step_replan(), "");
    EXPECT_EQ(get(T, team_mode::replan_timer), 5.0f);
}

TEST_F(TeamMode, TheReplanQueryResetsOnlyWhenDue) {
    set(T, team_mode::replan_timer, 2.0f);
    EXPECT_EQ(gcall<entry::team_mode_replan_due>(ctx, T), 0u);
    EXPECT_EQ(get(T, team_mode::replan_timer), 2.0f);
    set(T, team_mode::replan_timer, 2.5f);
    EXPECT_EQ(gcall<entry::team_mode_replan_due>(ctx, T), 1u);
    EXPECT_EQ(get(T, team_mode::replan_timer), 0.0f);
    set(T, team_mode::holders_changed, u8{1});
    EXPECT_EQ(gcall<entry::team_mode_replan_due>(ctx, T), 1u);
    EXPECT_EQ(get(T, team_mode::holders_changed), 0u);
}

TEST_F(TeamMode, GroupWorkWaitsForItsModeFlagAndPairsThatNeedNothingStay) {
    entry::mode_flags.set(1);
    set(T, manager::available_count, 7u);
    gcall<entry::team_mode_step_groups>(ctx, T);
    gcall<entry::team_mode_step_requests>(ctx, T);
    EXPECT_EQ(get(T, manager::available_count), 7u) << "no count without mode flag 2";
    // Two groups of two stay as they are under the limit 3 (sizes differ by less than two), and
    // an empty group takes part in nothing.
    const struct {
        u32 a, b;
    } cases[] = {{2, 2}, {0, 1}, {1, 0}, {3, 2}};
    for (const auto& c : cases) {
        const u32 a = group(0, c.a), b = group(1, c.b);
        gcall<entry::team_mode_pair_rule>(ctx, T, a, b, 3u);
        EXPECT_EQ(get(a, member_list::count), c.a) << c.a << " " << c.b;
        EXPECT_EQ(get(b, member_list::count), c.b) << c.a << " " << c.b;
    }
}
}  // namespace
}  // namespace logic_rules_node_unit_test
