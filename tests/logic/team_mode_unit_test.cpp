// The team-mode manager among its objects: locating the markers at the start, tracking who holds
// the holdables, the offer of an idle member, the pair rule's merges and moves, and the replan's
// passes over a side's groups (which slots are free, the order each pass gives, the sweeps, the
// weighted raid target).
#include "tests/logic/rules_fixture.h"
#include "game/sides/entries.h"

namespace logic_team_mode_unit_test {
namespace {
using namespace logic_test;
using namespace logic_test::rules_world;

// ---- Start and tracking -------------------------------------------------------------------------
using TeamModeTrack = RulesWorld;

// Start is handed RECV, whose word at byte 52 leads to the own commander. A marker's side word
// picks the fields it fills: side 0 goes to the own fields, side 1 to the other ones, and side 2
// to none. Ids 60 to 65 and the x values all differ, so each expectation shows which marker was
// used.
TEST_F(TeamModeTrack, TheStartLocatesMarkersStandsAndTheFirstOwnObjective) {
    put_word(RECV + 52, own);
    set(M, manager::available_count, 9u);
    marker(entry::home_marker_table, 0, 60, {1, 0, 0}, 0);
    marker(entry::home_marker_table, 1, 61, {2, 0, 0}, 2);  // neutral: no field
    marker(entry::home_marker_table, 2, 62, {3, 0, 0}, 1);
    marker(entry::stand_marker_table, 3, 63, {4, 0, 0}, 1);
    marker(entry::stand_marker_table, 4, 64, {5, 0, 0}, 0);
    // This marker is also of side 1, like marker 62. If its zeroed check word were ignored, it
    // could replace 62 and x = 3 in the other home's fields.
    const u32 unchecked = marker(entry::home_marker_table, 5, 65, {6, 0, 0}, 1);
    wr32(unchecked + CHECK, 0);
    objective(6, 66, {9, 0, 0}, OTHER_TEAM);
    objective(7, 67, {10, 0, 0}, OWN_TEAM);
    objective(8, 68, {11, 0, 0}, OWN_TEAM);
    entry::session_game_type.set(2);
    gcall<entry::team_mode_manager_start>(ctx, M, RECV);
    EXPECT_EQ(get(M, manager::mode_mask), 2u);
    EXPECT_EQ(get(M, manager::available_count), 0u) << "the reset clears the count";
    EXPECT_EQ(at(team_mode::own_home_pos).x, 1.0f);
    EXPECT_EQ(get(M, team_mode::own_home), 60u);
    EXPECT_EQ(at(team_mode::other_home_pos).x, 3.0f);
    EXPECT_EQ(get(M, team_mode::other_home), 62u);
    EXPECT_EQ(at(team_mode::other_stand_pos).x, 4.0f);
    EXPECT_EQ(at(team_mode::own_stand_pos).x, 5.0f);
    // Two own objective objects: the first in the table's order gives the position.
    u32 first = 0;
    {
        // The expected object is found by walking the table with the iterator itself, so the test
        // does not assume that 67 comes before 68. Returning false stops the walk at the first
        // match.
        TableWalk walk(ctx, entry::objective_table);
        walk.pass([](CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_q>(c, it, 1u); }, [&](u32 o) {
            if (rd32(o + 4) != OWN_TEAM) return true;
            first = o;
            return false;
        });
    }
    EXPECT_EQ(at(team_mode::own_objective_pos).x, vec3_at(first + O_POS).x);
    // A walk count of zero shows that no walk was left open, including the test's own, which ended
    // early.
    for (const u32 t : {entry::home_marker_table, entry::stand_marker_table, entry::objective_table}) EXPECT_EQ(get(t, idtab::walks), 0u);
    // Two home markers of one side: the one walked last wins.
    marker(entry::home_marker_table, 9, 69, {12, 0, 0}, 0);
    gcall<entry::team_mode_locate_markers>(ctx, M);
    u32 last = 0;
    {
        TableWalk walk(ctx, entry::home_marker_table);
        walk.pass([](CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_t>(c, it, 1u); }, [&](u32 o) {
            // No early stop here: the variable is overwritten on each side-0 marker, so it ends as
            // the one walked last, either 60 or 69.
            if (rd32(o + 32) == 0) last = o;
            return true;
        });
    }
    EXPECT_EQ(get(M, team_mode::own_home), root_id(last, Flavour::id_vbase));
    // With one holdable the own stand is the other stand.
    entry::session_game_type.set(1);
    // The own stand's x goes from 5 to 4, the position of the side-1 stand marker, although the
    // side-0 stand marker is still in its table.
    gcall<entry::team_mode_locate_markers>(ctx, M);
    EXPECT_EQ(at(team_mode::own_stand_pos).x, 4.0f);
    // Under mode flag 4 nothing is located.
    entry::mode_flags.set(4);
    set(M, team_mode::own_home, 1u);
    // The 1 written beforehand matches no marker id, so finding it again shows that the field was
    // neither reset nor filled.
    gcall<entry::team_mode_locate_markers>(ctx, M);
    EXPECT_EQ(get(M, team_mode::own_home), 1u);
}

// Walks the tracking step through no holdables, two held ones, an unchanged repeat, a removal, and
// a mode in which it does nothing. The order matters, since a change is judged against what the
// previous step noted.
TEST_F(TeamModeTrack, HoldersAreNotedAndAChangeOfHolderSideAsksForAReplan) {
    gcall<entry::team_mode_step_track>(ctx, M);
    // 999 is the id that means none: with no holdables in the world, the holdable and holder
    // fields must all read it.
    for (const u32 id : {get(M, team_mode::other_holdable), get(M, team_mode::own_holdable), get(M, team_mode::other_holder),
                         get(M, team_mode::own_holder)})
        EXPECT_EQ(id, 999u);
    EXPECT_EQ(get(M, team_mode::holders_changed), 0u);
    const u32 ours = member(0, 3000, {1, 0, 0});
    const u32 theirs = member(1, 3001, {2, 0, 0}, OTHER_TEAM);
    const u32 g = group(0, {ours}, 1017);
    // Holdables are held crosswise: 80 belongs to the other side and is carried by our 3000, while
    // our 81 is carried by their 3001. That is why one held-by-us field must be 1 and the other 0.
    const u32 carried = holdable(2, 80, {5, 0, 0}, OTHER_TEAM, 3000);
    holdable(3, 81, {6, 0, 0}, OWN_TEAM, 3001);
    gcall<entry::team_mode_step_track>(ctx, M);
    EXPECT_EQ(get(M, team_mode::other_holdable), 80u);
    EXPECT_EQ(get(M, team_mode::other_holder), 3000u);
    EXPECT_EQ(get(M, team_mode::other_held_by_us), 1u);
    EXPECT_EQ(at(team_mode::other_holdable_pos).x, 5.0f);
    EXPECT_EQ(get(M, team_mode::own_holdable), 81u);
    EXPECT_EQ(get(M, team_mode::own_holder), 3001u);
    EXPECT_EQ(get(M, team_mode::own_held_by_us), 0u);
    EXPECT_EQ(at(team_mode::own_holdable_pos).x, 6.0f);
    EXPECT_EQ(get(M, team_mode::holders_changed), 1u);
    EXPECT_EQ(get(g, member_list::count), 0u) << "a holder leaves its follow group";
    EXPECT_TRUE(unlinked(3000));
    (void)theirs;
    // The same state again changes nothing; the holdable that goes while held does.
    set(M, team_mode::holders_changed, u8{0});
    // The flag is cleared by hand before this step, so a 1 afterwards could only come from the
    // step itself.
    gcall<entry::team_mode_step_track>(ctx, M);
    EXPECT_EQ(get(M, team_mode::holders_changed), 0u);
    // Taking 80 out of the table moves its holder side from ours to nobody. That counts as a
    // change just as a new holder does, and held-by-us falls from 1 to 0.
    id_table_remove(ctx, entry::type8018_objects_by_id, carried, Flavour::id_vbase);
    gcall<entry::team_mode_step_track>(ctx, M);
    EXPECT_EQ(get(M, team_mode::holders_changed), 1u);
    EXPECT_EQ(get(M, team_mode::other_held_by_us), 0u);
    EXPECT_EQ(get(entry::type8018_objects_by_id, idtab::walks), 0u);
    // Without mode flag 2 nothing is tracked.
    entry::mode_flags.set(1);
    set(M, team_mode::own_holder, 7u);
    gcall<entry::team_mode_step_track>(ctx, M);
    EXPECT_EQ(get(M, team_mode::own_holder), 7u);
}

// A holder is told only if it has flag 0x80, no carrying node on top of its receiver's stack, and
// a message can be had. Noting the regions in words 156 and 160 depends on the same conditions, so
// the start values 111 and 222 show when nothing was written.
TEST_F(TeamModeTrack, InTheNotifyingVariantOurFreeHolderIsToldAndItsRegionsNoted) {
    entry::session_game_type.set(3);
    const u32 h = member(0, 3000, {7, 0, 0});
    wr32(h + 192, 0x80);
    wr32(h + 200, RECV);
    wr32(h + 156, 111);
    wr32(h + 160, 222);
    const u32 ra_out = in_table(entry::area_table_a, direct(1, 90, {}));
    const u32 ra_in = direct(2, 91, {});
    id_table_push(ctx, entry::area_table_a, ra_in, 91);
    const u32 rb_unchecked = direct(3, 92, {});
    id_table_push(ctx, entry::area_table_b, rb_unchecked, 92);
    // The first word of each object points to its routine table, so this puts the fixture's region
    // routine at byte 152 of that table. The region whose CONTAINS value equals the holder's x of
    // 7 is the one expected to be noted.
    for (const u32 r : {ra_out, ra_in, rb_unchecked}) wr32(rd32(r) + 152, F_REGION);
    (void)ra_out;
    wrf(ra_in + CONTAINS, 7.0f);
    wrf(rb_unchecked + CONTAINS, 7.0f);
    // This region would match x = 7 too, but it fails its check, so word 160 must keep 222.
    wr32(rb_unchecked + CHECK, 0);
    holdable(4, 81, {}, OWN_TEAM, 3000);
    gcall<entry::team_mode_step_track>(ctx, M);
    EXPECT_EQ(joined(), "receiver msg " + std::to_string(0x8056));
    EXPECT_EQ(messages_out(), 0u) << "the message goes back to the pool";
    EXPECT_EQ(rd32(h + 156), 91u);
    EXPECT_EQ(rd32(h + 160), 222u) << "no region of the second table holds it";
    // A holder already running a carrying node, or without the flag, is not told.
    const struct {
        // The first two cases keep the flag and vary the running node. The last drops the flag and
        // leaves the stack empty, so each condition is tested alone.
        u32 flags;
        i32 kind;
    } quiet[] = {{0x80, 1004}, {0x80, 1006}, {0, 0}};
    for (const auto& q : quiet) {
        wr32(h + 192, q.flags);
        // The fifth word, at byte 16, holds the node's kind.
        put_words(LOOSE_NODE, {0, 0, 0, 0, (u32)q.kind, 0, 0, 0});
        set(RECV, msg_receiver::stack_top, q.kind != 0 ? LOOSE_NODE : 0u);
        wr32(h + 156, 111);
        gcall<entry::team_mode_step_track>(ctx, M);
        EXPECT_EQ(joined(), "") << q.kind;
        EXPECT_EQ(rd32(h + 156), 111u) << q.kind;
    }
    // Without a message the regions are left as they are.
    set(RECV, msg_receiver::stack_top, 0u);
    wr32(h + 192, 0x80);
    // The holder qualifies again, with its flag set and its stack empty, so the empty pool is the
    // one thing that stops the step. Word 156 staying 111 shows that regions are not noted ahead
    // of getting a message.
    message_pool(0);
    gcall<entry::team_mode_step_track>(ctx, M);
    EXPECT_EQ(joined(), "");
    EXPECT_EQ(rd32(h + 156), 111u);
}

// ---- Idle members and pairs of groups ------------------------------------------------------------
TEST_F(TeamModeTrack, AnIdleCarrierGathersWhereItStandsOthersTakeTheDefaultOrder) {
    // Carrying alone gives the gather order 1015, but flag 0x80 on a carrier takes precedence and
    // gives 1021. The flag is not tried without carrying.
    const struct {
        const char* what;
        u32 carrying, flags;
        i32 kind;
    } cases[] = {
        {"not carrying", 0, 0, 1019},  // the order a new group starts with: hold
        {"carrying, flag 0x80", 1, 0x80, 1021},
        {"carrying", 1, 0, 1015},
    };
    u32 i = 0;
    for (const auto& c : cases) {
        const u32 o = member(i, 3000 + i, {3.0f + (float)i, 0, 4});
        wr32(o + 276, 999);
        wr32(o + 296, 999);
        if (c.carrying != 0) team_carry::give(ctx, o);
        wr32(o + 192, c.flags);
        gcall<entry::team_mode_offer_member>(ctx, M, o);
        // Groups pile up over the cases, so each offer must add exactly one, and case i finds its
        // group at index i.
        ASSERT_EQ(planner_groups().size(), i + 1) << c.what;
        const u32 g = planner_groups()[i];
        ASSERT_NE(g, 0u) << c.what;
        EXPECT_EQ(kind_of(g), (u32)c.kind) << c.what;
        EXPECT_EQ(rd32(g + member_list::ids), 3000 + i) << c.what;
        if (c.kind == 1015) {
            // The gather goal is the member's own position: the third case has i = 2, so x must be
            // 5. Nothing is targeted, hence 999 in both id words.
            EXPECT_EQ(vec3_at(g + member_list::goal_position).x, 3.0f + (float)i);
            EXPECT_EQ(get(g, member_list::goal_id), 999u);
            EXPECT_EQ(get(g, member_list::order_word), 999u);
        }
        ++i;
    }
}

// Each row gives the sizes and orders of two groups and the sizes expected after the rule. With
// limit 3, sizes 1 and 2 add up to exactly 3 and still merge, while 4 and 1 make 5 and only one
// member moves, giving 3 and 2. Sizes 2 and 2 exceed the limit but differ by less than two, so
// nothing moves.
TEST_F(TeamModeTrack, PairsWithinTheLimitMergeAndUnevenPairsBeyondItEvenOut) {
    const struct {
        u32 a, b;
        i32 ka, kb;
        u32 after_a, after_b;
        const char* why;
    } cases[] = {
        {1, 2, 1015, 0, 3, 0, "A gathers: B joins A"},
        {1, 2, 1028, 0, 3, 0, "A takes, B does not gather: B joins A"},
        {1, 2, 1028, 1015, 0, 3, "B gathers: A joins B"},
        {2, 1, 0, 1015, 0, 3, "otherwise A joins B"},
        {4, 1, 0, 0, 3, 2, "beyond the limit the larger gives one"},
        {1, 4, 0, 0, 2, 3, "either way round"},
        {2, 2, 0, 0, 2, 2, "sizes within one stay"},
    };
    u32 base = 0;
    for (const auto& c : cases) {
        // Dropping the earlier groups lets every case use slots 0 and 1 again. Members are not
        // dropped, so base grows by 20 to keep their slots and ids distinct.
        g_groups.clear();
        std::vector<u32> ma, mb;
        for (u32 k = 0; k < c.a; ++k) ma.push_back(member(base + k, 3000 + base + k, {}));
        for (u32 k = 0; k < c.b; ++k) mb.push_back(member(base + 10 + k, 3010 + base + k, {}));
        // The groups start empty with their order already set, and the members go in through the
        // list routine, so the merge works on properly linked lists.
        const u32 a = group(0, {}, c.ka), b = group(1, {}, c.kb);
        for (const u32 o : ma) gcall<entry::member_list_insert_at>(ctx, a, root_id(o, Flavour::id_vbase), 0u, 0xFFFFFFFFu);
        for (const u32 o : mb) gcall<entry::member_list_insert_at>(ctx, b, root_id(o, Flavour::id_vbase), 0u, 0xFFFFFFFFu);
        gcall<entry::team_mode_pair_rule>(ctx, M, a, b, 3u);
        EXPECT_EQ(get(a, member_list::count), c.after_a) << c.why;
        EXPECT_EQ(get(b, member_list::count), c.after_b) << c.why;
        base += 20;
    }
}

// ---- The replan ----------------------------------------------------------------------------------
using TeamModeReplan = RulesWorld;

// A mark of 1 means handled, which keeps the passes off that slot, and 0 means free. Only slots 0
// and 4 have a resolvable, unlocked group with a first member on our team and no follow order.
TEST_F(TeamModeReplan, SlotsStartHandledWhenGoneOffTeamFollowingOrLocked) {
    const u32 a = member(0, 3000, {}), b = member(1, 3001, {}), c = member(2, 3002, {}, OWN_TEAM);
    const u32 d = member(3, 3003, {}), e = member(4, 3004, {});
    // This overwrites the team bits that member() was given, so the group in slot 2 has a first
    // member but one of a team not served.
    wr32(c + O_RECORD + 20, 4);  // a team bit the manager does not serve
    group(0, {a});
    group(1, {b}, 1017);
    group(2, {c});
    const u32 locked = group(3, {d});
    wr8(locked + 77, 1);
    group(4, {e});
    group(5, {});  // no first member: no team
    g_groups.push_back(0);  // slot 6 does not resolve
    // Slot 6 is named by hand with nothing behind it, so the count must be raised to 7 for the
    // marking to reach it.
    name_group_in_slot(ctx, own, 6, 0);
    set(own, team_commander::squad_count, 7u);
    // 7 is neither of the values the marking writes, so a leftover 7 shows an untouched byte and a
    // 0 shows a deliberate write.
    for (u32 i = 0; i < 24; ++i) wr8(M + manager::squad_marks + i, 7);
    gcall<entry::team_mode_mark_groups>(ctx, M);
    const u8 want[] = {0, 1, 1, 1, 0, 1, 1};
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(rd8(M + manager::squad_marks + i), want[i]) << i;
    EXPECT_EQ(rd8(M + manager::squad_marks + 7), 7u) << "slots past the count are not touched";
}

// One group follows and the other is locked, while a loose holdable gives the passes something to
// go for. Unchanged orders therefore come from the marks and not from a lack of targets.
TEST_F(TeamModeReplan, WithEverySlotHandledNoPassRuns) {
    const u32 a = member(0, 3000, {}), b = member(1, 3001, {});
    const u32 ga = group(0, {a}, 1017), gb = group(1, {b}, 1019);
    wr8(gb + 77, 1);
    holdable(2, 80, {}, OTHER_TEAM);
    gcall<entry::team_mode_step_track>(ctx, M);
    replan();
    EXPECT_EQ(kind_of(ga), 1017u);
    EXPECT_EQ(kind_of(gb), 1019u);
    // Nor without an opposing Controller, or without groups.
    wr8(gb + 77, 0);
    set(M, manager::opponent, 0u);
    // Slot 1 is now unlocked and would be free, so the cleared opponent is what must hold the
    // replan back.
    replan();
    EXPECT_EQ(kind_of(gb), 1019u);
}

// The first sweep gives the chase to x = 49 (1 away from the holder at 50), the take to x = 48 and
// the guard to x = 1. The second sweep sees x = 2 and x = 60 left: 60 is 10 away and chases, 2 is
// 48 away and takes.
TEST_F(TeamModeReplan, OneHoldableHeldByTheOtherSideIsChasedTakenAndTheirHomeGuarded) {
    const u32 thief = member(0, 3100, {50, 0, 0}, OTHER_TEAM);
    wr32(thief + 32, 1500);  // a leader of theirs
    std::vector<u32> gs;
    const float xs[] = {49, 48, 1, 2, 60};  // first members' x; the home marker stands at 0
    for (u32 i = 0; i < 5; ++i) gs.push_back(group(i, {member(1 + i, 3000 + i, {xs[i], 0, 0})}));
    holdable(10, 80, {50, 0, 0}, 4, 3100);
    marker(entry::home_marker_table, 11, 62, {0, 0, 0}, 1);
    gcall<entry::team_mode_locate_markers>(ctx, M);
    gcall<entry::team_mode_step_track>(ctx, M);
    ASSERT_EQ(get(M, team_mode::other_holder), 3100u);
    // The limit is a squared distance: x = 1 gives 1 and is within 2, while x = 2 gives 4 and is
    // not.
    entry::team_mode_guard_dist2.set(2.0f);  // only the group at x = 1 is within reach of their home
    replan();
    EXPECT_EQ(kind_of(gs[0]), 1028u) << "the nearest chases";
    EXPECT_EQ(get(gs[0], member_list::goal_id), 80u);
    EXPECT_EQ(kind_of(gs[1]), 1027u) << "the next takes";
    EXPECT_EQ(get(gs[1], member_list::goal_id), 80u);
    EXPECT_EQ(get(gs[1], member_list::order_word), 999u);
    EXPECT_EQ(kind_of(gs[2]), 1029u) << "the one near their home guards it";
    EXPECT_EQ(get(gs[2], member_list::goal_id), 62u);
    // The second sweep chases and takes again; the guard pass is left to the first sweep.
    EXPECT_EQ(kind_of(gs[4]), 1028u);
    EXPECT_EQ(kind_of(gs[3]), 1027u);
    // A holder below the high range is not guarded against.
    for (const u32 g : gs) set(g, member_list::tracked_kind, 0);
    // With no guard order, x = 1 stays free through the first sweep. The second sweep uses up x =
    // 60 and x = 2, so x = 1 is the nearest one left in the third and chases.
    wr32(thief + 32, 5);
    replan();
    EXPECT_EQ(kind_of(gs[2]), 1028u);
}

// The carrier's group is ordered to our home marker at -20 and the remaining group to the carrier.
// Locating and tracking must both run before the replan, as they fill in the home position and the
// holder it uses.
TEST_F(TeamModeReplan, OurHoldersGroupGoesHomeAndIsEscorted) {
    const u32 carrier = member(0, 3000, {5, 0, 0});
    const u32 gc = group(0, {carrier});
    const u32 ge = group(1, {member(1, 3001, {6, 0, 0})});
    holdable(2, 80, {5, 0, 0}, 4, 3000);
    marker(entry::home_marker_table, 3, 60, {-20, 0, 0}, 0);
    gcall<entry::team_mode_locate_markers>(ctx, M);
    gcall<entry::team_mode_step_track>(ctx, M);
    replan();
    EXPECT_EQ(kind_of(gc), 1015u);
    EXPECT_EQ(vec3_at(gc + member_list::goal_position).x, -20.0f);
    EXPECT_EQ(kind_of(ge), 1018u) << "the escort";
    EXPECT_EQ(get(ge, member_list::goal_id), 3000u);
    // The goal position is the escort's own x of 6, not the carrier's 5; the carrier is named only
    // by the goal id.
    EXPECT_EQ(vec3_at(ge + member_list::goal_position).x, 6.0f);
}

TEST_F(TeamModeReplan, WithStandsOurHoldableAtItsStandIsLeftAndElsewhereRecovered) {
    entry::session_game_type.set(2);
    const u32 g = group(0, {member(0, 3000, {9, 0, 0})});
    marker(entry::stand_marker_table, 1, 63, {0, 0, 0}, 0);
    const u32 mine = holdable(2, 81, {2, 0, 0}, OWN_TEAM);  // 4 from its stand: at it
    gcall<entry::team_mode_locate_markers>(ctx, M);
    gcall<entry::team_mode_step_track>(ctx, M);
    replan();
    EXPECT_EQ(kind_of(g), 0u);
    vec3_put(mine + O_POS, Vec3{2.5f, 0, 0});
    // The manager works from the position it noted while tracking, so moving the holdable has no
    // effect on a replan until this step runs again.
    gcall<entry::team_mode_step_track>(ctx, M);
    replan();
    EXPECT_EQ(kind_of(g), 1028u);
    EXPECT_EQ(get(g, member_list::goal_id), 81u);
    // The third variant fetches it wherever it lies.
    set(g, member_list::tracked_kind, 0);
    // The holdable now lies exactly on its stand, where the second variant would leave it alone.
    vec3_put(mine + O_POS, Vec3{0, 0, 0});
    entry::session_game_type.set(3);
    gcall<entry::team_mode_step_track>(ctx, M);
    replan();
    EXPECT_EQ(kind_of(g), 1028u);
}

// Object 73 is 1 from the group at x = 0, and object 70 is 1 from the group at x = 10. Objects 71
// and 72 lie at the same spot as 73 and come before it in the pushes, so a missed test of holder
// or team bits could show up as a wrong goal id.
TEST_F(TeamModeReplan, ObjectsOfOurTeamBitsHeldByTheOtherSideAreClaimedOnePerGroup) {
    const u32 g0 = group(0, {member(0, 3000, {0, 0, 0})}), g1 = group(1, {member(1, 3001, {10, 0, 0})});
    const u32 g2 = group(2, {member(2, 3002, {20, 0, 0})});
    const u32 near10 = direct(3, 70, {11, 0, 0});
    wr32(near10 + 132, OTHER_TEAM);
    const u32 ours = direct(4, 71, {1, 0, 0});
    wr32(ours + 132, OWN_TEAM);  // already ours
    const u32 off_team = direct(5, 72, {1, 0, 0}, 4);
    wr32(off_team + 132, OTHER_TEAM);
    const u32 near0 = direct(6, 73, {1, 0, 0});
    wr32(near0 + 132, OTHER_TEAM);
    for (const u32 o : {near10, ours, off_team, near0}) id_table_push(ctx, entry::player_table_e, o, rd32(o + 4));
    entry::session_game_type.set(3);
    // The limit is squared: the group at x = 20 is 9 from the nearest object, which gives 81
    // against 2.
    entry::team_mode_claim_dist2.set(2.0f);  // the group at x = 20 is within reach of neither
    replan();
    EXPECT_EQ(kind_of(g0), 1018u);
    EXPECT_EQ(get(g0, member_list::goal_id), 73u);
    EXPECT_EQ(kind_of(g1), 1018u);
    EXPECT_EQ(get(g1, member_list::goal_id), 70u);
    EXPECT_EQ(kind_of(g2), 0u);
    EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
}

// Both groups are 3 from the holdable, on opposite sides, so the squared distance is 9 for each
// and only the slot order can decide.
TEST_F(TeamModeReplan, EqualDistancesGoToTheLowerSlot) {
    const u32 g0 = group(0, {member(0, 3000, {0, 3, 0})}), g1 = group(1, {member(1, 3001, {0, -3, 0})});
    holdable(2, 80, {0, 0, 0}, 4);
    gcall<entry::team_mode_step_track>(ctx, M);
    entry::session_game_type.set(3);
    // The marks must be filled before a pass is called directly, since the pass reads them to find
    // free slots. Running one pass instead of the replan keeps later sweeps from giving slot 1 an
    // order too.
    gcall<entry::team_mode_mark_groups>(ctx, M);
    gcall<entry::team_mode_pass_take_other>(ctx, M);
    EXPECT_EQ(kind_of(g0), 1027u);
    EXPECT_EQ(kind_of(g1), 0u);
    EXPECT_EQ(rd8(M + manager::squad_marks), 1u);
    EXPECT_EQ(rd8(M + manager::squad_marks + 1), 0u);
}

// ---- Raid targets --------------------------------------------------------------------------------
class TeamModeRaid : public RulesWorld {
protected:
    // Sets up five candidates for the pick. Objective 90 is ours and 91 is theirs, so 72, linked
    // to 91, must not count, and 75 fails its check. The counted weights are 1, 2 and 5, for a
    // total of 8.
    void SetUp() override {
        RulesWorld::SetUp();
        objective(20, 90, {}, OWN_TEAM);
        objective(21, 91, {}, OTHER_TEAM);
        // In the lists' order (their keys): counted 1, linked to their objective 50, counted 2
        // and 5, and one that fails its check.
        const struct {
            u32 id, link;
            float weight;
            bool check;
        } objs[] = {{71, 90, 1, true}, {72, 91, 50, true}, {73, 90, 2, true}, {74, 90, 5, true}, {75, 90, 100, false}};
        u16 key = 1;
        for (const auto& o : objs) {
            const u32 p = direct(30 + key, o.id, {});
            // The key is used and then raised, so the slots run from 31 and the keys from 1. It is
            // written before the insert because the lists are ordered by it.
            wr16(p + 8, key++);
            wr32(p + 108, o.link);
            wrf(p + 192, o.weight);
            wr32(p + CHECK, o.check ? 1 : 0);
            keyed_lists_insert(ctx, entry::four_point_keyed, p, Flavour::game);
        }
    }
    // Gives the id of the chosen object, or 999 when there is none to choose.
    u32 pick() { return gcall<entry::team_mode_pick_weighted_target>(ctx, M); }
};

// The three seeds are chosen so that each counted object, 71, 73 and 74, is picked once. The
// excluded weights of 50 and 100 would dwarf the total of 8 if they were let in.
TEST_F(TeamModeRaid, TheWeightedPickFollowsTheReferenceDraws) {
    // Draws worked out by a reference model of the generator and the float sums.
    const struct {
        u32 a, b, id;
    } cases[] = {{1, 2, 71}, {7, 0x40000000u, 73}, {0x12345678u, 0x9ABCDEF0u, 74}};
    for (const auto& c : cases) {
        // Both state words are written anew for each case, so a result does not depend on the
        // draws before it.
        put_words(entry::rng_main, {c.a, c.b});
        EXPECT_EQ(pick(), c.id) << c.a;
    }
    // This is the state after the last seed pair only; a pick that drew twice or not at all would
    // leave other words here.
    EXPECT_EQ(get(entry::rng_main, game_rng::a), 0xF134F124u) << "one step per pick";
    EXPECT_EQ(get(entry::rng_main, game_rng::b), 0x8BF1D014u);
    EXPECT_EQ(get(entry::four_point_keyed, klists::walks), 0u);
}

TEST_F(TeamModeRaid, ANilTotalPicksTheFirstObjectVisitedAndAnEmptyListNone) {
    set(own, team_commander::team, 0u);  // no objective object is ours: nothing counts
    put_words(entry::rng_main, {0x12345678u, 0x9ABCDEF0u});
    // 71 comes back although its weight was not counted, so a nonzero id from the pick does not
    // prove that any objective of ours exists.
    EXPECT_EQ(pick(), 71u);
    for (u32 i = 0; i < klists::size; i += 4) wr32(entry::four_point_keyed + i, 0);
    EXPECT_EQ(pick(), 999u);
}

// A second target is given only when the take order is new, the group is near our objective and
// the holdable is near their stand. The objective is at the origin with the group, and the
// holdable is 1 from the stand, exactly at the squared limit of 1.
TEST_F(TeamModeRaid, ANewTakeOrderNearOurObjectiveRaidsAnOldOneKeepsItsSecondTarget) {
    entry::session_game_type.set(2);
    // The same seed as in the reference draws, which makes 74 the expected second target.
    put_words(entry::rng_main, {0x12345678u, 0x9ABCDEF0u});
    const u32 g = group(0, {member(0, 3000, {0, 0, 0})});
    holdable(1, 80, {30, 0, 0}, OTHER_TEAM);
    marker(entry::stand_marker_table, 2, 63, {30, 0, 1}, 1);
    gcall<entry::team_mode_locate_markers>(ctx, M);
    gcall<entry::team_mode_step_track>(ctx, M);
    entry::team_mode_raid_dist2.set(1.0f);
    replan();
    EXPECT_EQ(kind_of(g), 1027u);
    EXPECT_EQ(get(g, member_list::order_word), 74u) << "the group stands at our objective, the holdable at their stand";
    set(g, member_list::order_word, 55u);
    replan();
    EXPECT_EQ(get(g, member_list::order_word), 55u) << "already on that order";
    // A group away from our objective gets no second target.
    set(g, member_list::tracked_kind, 0);
    // At x = 2 the squared distance to our objective is 4, over the limit of 1. The group's place
    // is read from its first member, so moving that one object is enough.
    vec3_put(first_member(g) + O_POS, Vec3{2, 0, 0});
    replan();
    EXPECT_EQ(get(g, member_list::order_word), 999u);
    EXPECT_EQ(gcall<entry::team_mode_raid_ready>(ctx, M, 0u, 80u), 0u);
    vec3_put(first_member(g) + O_POS, Vec3{1, 0, 0});
    EXPECT_EQ(gcall<entry::team_mode_raid_ready>(ctx, M, 0u, 80u), 1u) << "at the limit counts";
    EXPECT_EQ(gcall<entry::team_mode_raid_ready>(ctx, M, 0u, 81u), 0u) << "no such holdable";
    // Only slot 0 has a group, and a slot without one answers 0.
    EXPECT_EQ(gcall<entry::team_mode_raid_ready>(ctx, M, 3u, 80u), 0u) << "no such slot";
}
}  // namespace
}  // namespace logic_team_mode_unit_test
