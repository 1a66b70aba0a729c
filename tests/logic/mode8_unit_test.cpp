// The mode-8 manager's object: construction by the session's player limit, the instance list,
// the start-up scans (objective slot tables per side, stations in own regions, the opposing
// kind-7 object), the own-region test, teardown, and its file's statics.
#include <limits>
#include <tuple>
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/match_events/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/replicated/base/entries.h"
#include "game/sides/entries.h"
#include "tests/logic/rules_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_mode8_unit_test {
namespace {
using namespace logic_test;
using namespace logic_test::rules_world;

constexpr u32 MODE8 = 8;  // the team bit the manager serves

// The fixture leaves one constructed but not started manager at M. A test places its objects first
// and then calls start(), because the start fills the manager's lists from what the tables hold at
// that moment. Objects added later are seen only by the watch and plan steps, or by a manager that
// is built and started again.
class Mode8 : public RulesWorld {
protected:
    void SetUp() override {
        RulesWorld::SetUp();
        entry::session_game_type.set(0);
        // Both tables have to exist before region() and station() push into them, and before a
        // start walks them.
        for (const u32 t : {entry::station_table, entry::side_region_table}) id_table_init(ctx, t, 2);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);  // the logic-side roots' table
        // The constructor links the manager into this list, so the list must be a valid empty one
        // first. The tests later count on M being its one entry.
        dlist_init(entry::mode8_instances, 0u, 0u);
        // The limit must be set before the constructor runs, since that is where the arrays are
        // sized. A limit of 16 gives a capacity of 8 and a crowd limit of 6, and the crowding test
        // depends on that 6.
        limit(16);
        gcall<entry::mode8_manager_ctor>(ctx, M);
        put_word(RECV + 52, own);
    }
    void limit(u32 n) { gcall<entry::session_count_limit_set>(ctx, n); }
    void start() { gcall<entry::mode8_manager_start>(ctx, M, RECV); }
    // An objective object of the mode on side `side` (0 ours, 1 theirs) in `state`.
    u32 objective_of(u32 i, u32 id, u32 side, u32 state, u32 bits = MODE8) {
        // The word at O_RECORD + 20 holds the mode bits, and the default makes the objective one
        // of this mode. Passing 2 instead builds one that the start must pass over. The state
        // picks the slot: 3 goes to slot 0, 0 goes to slot 1, and states such as 5 get none.
        const u32 o = objective(i, id, {}, 0);
        wr32(o + O_RECORD + 20, bits);
        wr32(o + 32, side);
        wr32(o + 144, state);
        return o;
    }
    // The region gets id 600 + i and answers the containment question through the F_REGION double.
    // The tests put a point inside by giving it the same x as holds_x and outside by giving it
    // another x, so y and z play no part in their set-ups.
    u32 region(u32 i, u32 side, float holds_x) {
        const u32 r = direct(i, 600 + i, {});
        wr32(r + 84, side);
        wr32(rd32(r) + 152, F_REGION);
        wrf(r + CONTAINS, holds_x);
        id_table_push(ctx, entry::side_region_table, r, 600 + i);
        return r;
    }
    // Stations carry no side of their own here. Whether one is listed depends on its mode bits and
    // on which region holds its x.
    u32 station(u32 i, u32 id, float x, u32 bits = MODE8) {
        const u32 s = direct(i, id, {}, bits);
        vec3_put(s + 64, Vec3{x, 0, 0});
        id_table_push(ctx, entry::station_table, s, id);
        return s;
    }
    // The manager's field holds the guest address of a word array, not the array itself, so two
    // reads are needed. The field must be non-zero, which for the slot tables means after a start
    // that found an opponent.
    static u32 ids_at(u32 field_offset, u32 k) { return rd32(rd32(M + field_offset) + 4 * k); }
    // Returns the ids in the manager's own list order. The slot test needs that order, because a
    // later objective replaces an earlier one in the same slot.
    static std::vector<u32> listed() {
        std::vector<u32> v;
        for (u32 i = 0; i < get(M, manager::word_112); ++i) v.push_back(rd32(M + manager::words_b + 4 * i));
        return v;
    }
};

// The expected values follow from half the limit. The capacity is that half, held to at most 8,
// and the crowd limit is the uncapped half minus 2 in unsigned arithmetic. So 20 gives 8 and 10 -
// 2 = 8, while 2 gives 1 and 1 - 2, which wraps to 0xFFFFFFFF, and 0 wraps to 0xFFFFFFFE.
TEST_F(Mode8, ThePlayerLimitSizesTheArraysAndTheCrowdLimit) {
    const struct {
        u32 limit, capacity, crowd;
    } cases[] = {{2, 1, 0xFFFFFFFFu}, {16, 8, 6}, {20, 8, 8}, {0, 0, 0xFFFFFFFEu}};
    for (const auto& c : cases) {
        limit(c.limit);
        // A second manager is built beside the fixture's and destroyed within the same pass, so
        // the instance list is back to one entry before the next case. The arrays must be non-null
        // even at capacity 0.
        gcall<entry::mode8_manager_ctor>(ctx, M + 0x400);
        EXPECT_EQ(get(M + 0x400, mode8::capacity), c.capacity) << c.limit;
        EXPECT_EQ(get(M + 0x400, mode8::crowd_limit), c.crowd) << c.limit;
        EXPECT_NE(get(M + 0x400, mode8::spare_bytes), 0u);
        EXPECT_NE(get(M + 0x400, mode8::spare_words), 0u);
        gcall<entry::mode8_manager_dtor>(ctx, M + 0x400);
    }
    EXPECT_EQ(get(M, manager::vtable), u32{entry::mode8_manager_vtable});
    // 999 is the id that stands for no object, in this field and in the unfilled places of the
    // slot tables.
    EXPECT_EQ(get(M, mode8::opposing_kind7), 999u);
    EXPECT_EQ(get(M, mode8::own_ids), 0u);
    EXPECT_EQ(get(M, manager::attached), 0u);
    // The one left on the list is the first manager, at its head.
    EXPECT_EQ(get(entry::mode8_instances, dlist::count), 1u);
    EXPECT_EQ(get(get(entry::mode8_instances, dlist::head), dlist_node::value), M);
    // A manager that never started gives back its two arrays and leaves the list.
    gcall<entry::mode8_manager_dtor>(ctx, M);
    EXPECT_EQ(get(entry::mode8_instances, dlist::count), 0u);
    // After teardown the object carries the base manager's table, as usual once a derived
    // destructor has handed over to its base.
    EXPECT_EQ(get(M, manager::vtable), u32{entry::manager_base_vtable});
}

// Four objectives end up listed: 50, 51, 52 and 53. The mode bits keep 54 out and the bit 4 at
// +176 keeps 55 out. A side's count is its listed objectives plus one, with a floor of three: ours
// is 3 + 1 = 4, theirs is 1 + 1 = 2 and is raised to 3.
TEST_F(Mode8, TheStartFillsEachSidesSlotsFromItsObjectives) {
    objective_of(0, 50, 0, 3);
    objective_of(1, 51, 0, 0);
    objective_of(2, 52, 0, 3);
    objective_of(3, 53, 1, 5);   // theirs, in a state of no slot
    objective_of(4, 54, 0, 3, 2);  // not of the mode
    const u32 flagged = objective_of(5, 55, 0, 3);
    wr32(flagged + 176, 4);
    start();
    EXPECT_EQ(get(M, manager::mode_mask), 8u);
    EXPECT_EQ(get(M, manager::opponent), other);
    const std::vector<u32> l = listed();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(get(M, mode8::own_count), 4u);
    EXPECT_EQ(get(M, mode8::opposing_count), 3u) << "never fewer than three";
    // Of the two own objectives in state 3, the one listed later holds slot 0.
    u32 later3 = 0;
    // The last match in list order is kept, so the expectation holds whichever way the table walk
    // happens to return the two objectives.
    for (const u32 id : l)
        if (id == 50 || id == 52) later3 = id;
    EXPECT_EQ(ids_at(mode8::own_ids.offset, 0), later3);
    EXPECT_EQ(ids_at(mode8::own_ids.offset, 1), 51u);
    EXPECT_EQ(ids_at(mode8::own_ids.offset, 2), 999u);
    EXPECT_EQ(ids_at(mode8::own_ids.offset, 3), 999u);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(ids_at(mode8::opposing_ids.offset, k), 999u) << k;
    for (const u32 f : {mode8::own_served.offset, mode8::own_alarms.offset}) EXPECT_NE(rd32(M + f), 0u);
    // With a count of 4 this is the last alarm byte, so the check reaches the end of the array and
    // not just its start.
    EXPECT_EQ(rd8(get(M, mode8::own_alarms) + 3), 0u);
    // A walk count of 0 shows that the scan closed the walk it opened on the table. Later tests
    // repeat this check for the other tables.
    EXPECT_EQ(get(entry::objective_table, idtab::walks), 0u);
}

// Eighteen objectives alternate between the sides, nine each, and two of them find no room in the
// list. Whichever two those are, each side keeps at least seven, well above the floor of three, so
// the two counts always add up to 16 plus one extra per side.
TEST_F(Mode8, SixteenObjectivesAreListedAndLaterOnesIgnored) {
    for (u32 i = 0; i < 18; ++i) objective_of(i, 50 + i, i % 2, 7);
    start();
    EXPECT_EQ(get(M, manager::word_112), 16u);
    EXPECT_EQ(get(M, mode8::own_count) + get(M, mode8::opposing_count), 16u + 2u);
}

// Only 70 and 74 qualify: 71 lies in their region, 72 in a region that is switched off, and 73 has
// the wrong mode bits. The two may be listed in either order, so both orders are accepted.
TEST_F(Mode8, StationsInOwnRegionsAreListedAndTheOpposingKind7Found) {
    region(0, 0, 5.0f);   // ours, holding x = 5
    region(1, 1, 6.0f);   // theirs, holding x = 6
    const u32 off = region(2, 0, 9.0f);
    wr32(off + CHECK, 0);  // inactive
    station(3, 70, 5.0f);
    station(4, 71, 6.0f);
    station(5, 72, 9.0f);
    station(6, 73, 5.0f, 2);  // not of the mode
    station(7, 74, 5.0f);
    // Each wrong candidate differs from the right one in a single property: 80 has the kind but
    // our team, 81 has their team but another kind. Only 82 has both, so a scan that dropped
    // either condition could pick the wrong object.
    for (const auto& [i, id, kind, team] : {std::tuple<u32, u32, u32, u32>{8, 80, 7, 2}, {9, 81, 6, 3}, {10, 82, 7, 3}}) {
        const u32 o = object(i, id, {});
        wr32(o + 16, kind);
        wr32(o + 4, team);
        in_table(entry::replicated_objects_by_id, o);
    }
    start();
    ASSERT_EQ(get(M, mode8::station_count), 2u);
    const std::vector<u32> got = {ids_at(mode8::station_ids.offset, 0), ids_at(mode8::station_ids.offset, 1)};
    EXPECT_TRUE((got == std::vector<u32>{70, 74}) || (got == std::vector<u32>{74, 70}));
    EXPECT_EQ(get(M, mode8::opposing_kind7), 82u);
    for (const u32 t : {entry::station_table, entry::side_region_table, entry::replicated_objects_by_id}) EXPECT_EQ(get(t, idtab::walks), 0u);
    vec3_put(V_SCRATCH, Vec3{6, 0, 0});
    EXPECT_EQ(gcall<entry::mode8_point_in_own_region>(ctx, M, V_SCRATCH), 0u) << "their region";
    vec3_put(V_SCRATCH, Vec3{5, 0, 0});
    EXPECT_EQ(gcall<entry::mode8_point_in_own_region>(ctx, M, V_SCRATCH), 1u);
    set(M, manager::commander, 0u);
    EXPECT_EQ(gcall<entry::mode8_point_in_own_region>(ctx, M, V_SCRATCH), 0u) << "no controller";
}

TEST_F(Mode8, WithoutAnOpponentNoSlotTablesButStillStations) {
    // Taking the other commander out of its table makes the opponent lookup fail. The start must
    // still attach the manager and list the stations, leaving the two id tables null, so code
    // reading those tables has to allow for null.
    id_table_remove(ctx, entry::type800c_objects_by_id, other, Flavour::game);
    region(0, 0, 5.0f);
    station(1, 70, 5.0f);
    objective_of(2, 50, 0, 3);
    start();
    EXPECT_EQ(get(M, manager::attached), 1u);
    EXPECT_EQ(get(M, mode8::own_ids), 0u);
    EXPECT_EQ(get(M, mode8::opposing_ids), 0u);
    EXPECT_EQ(get(M, mode8::opposing_kind7), 999u);
    EXPECT_EQ(get(M, mode8::station_count), 1u);
    gcall<entry::mode8_manager_start>(ctx, M + 0x400, 0u);
    EXPECT_EQ(get(M + 0x400, manager::attached), 0u) << "no owner: nothing";
}

// With the scale at 0.5 the expected floats are half of 80, 47 and 255, read from colours that lie
// 16 bytes apart. The first argument selects building the statics (1) or tearing them down (0),
// and the instance list is empty after either, even with a manager still linked.
TEST_F(Mode8, TheFileStaticsMakeTheColoursAndEmptyTheList) {
    entry::mode8_colour_scale.set(0.5f);
    gcall<entry::mode8_file_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::mode8_colours), 40.0f);
    EXPECT_EQ(rdf(entry::mode8_colours + 16 + 4), 23.5f);
    EXPECT_EQ(rdf(entry::mode8_colours + 32 + 12), 127.5f);
    EXPECT_EQ(get(entry::mode8_instances, dlist::count), 0u);
    gcall<entry::mode8_manager_ctor>(ctx, M + 0x400);
    EXPECT_EQ(get(entry::mode8_instances, dlist::count), 1u);
    gcall<entry::mode8_file_statics>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(get(entry::mode8_instances, dlist::count), 0u);
    EXPECT_EQ(get(entry::mode8_instances, dlist::head), 0u);
}
// ---- The watch steps -----------------------------------------------------------------------------
class Mode8Watch : public Mode8 {
protected:
    // One frame lasts 1.0, so the intruder interval of 2.0 takes two steps from zero. The single
    // region makes x = 5 home and x = 6 abroad in the tests below. It occupies object slot 0,
    // which is why they number their own objects from 1.
    void SetUp() override {
        Mode8::SetUp();
        entry::mode_flags.set(MODE8);
        entry::game_delta.set(1.0f);
        entry::mode8_intruder_interval.set(2.0f);
        entry::mode8_crowding_interval.set(1.0f);
        region(0, 0, 5.0f);
    }
    // One of ours, of the mode, grouped, standing at x.
    u32 crowd_member(u32 i, u32 id, float x) {
        const u32 o = member(i, id, {x, 0, 0});
        wr32(o + O_RECORD + 20, MODE8);
        wr8(o + 304, 1);
        return o;
    }
};

// The cases are a game without a network, a server with no local player, a client, and a level of
// another mode. The timers and the count of 77 act as markers: a step that ran has advanced its
// timer by one frame to 1.0, or reset the count to 0. A crowding timer that lands exactly on its
// interval of 1.0 keeps that value.
TEST_F(Mode8Watch, TheNetworkDecidesWhichStepsRun) {
    const struct {
        u8 networked, server;
        u32 mode;
        bool host_steps, group_step;
    } cases[] = {{0, 0, 8, true, true}, {1, 1, 8, true, false}, {1, 0, 8, false, true}, {0, 0, 2, false, false}};
    for (const auto& c : cases) {
        entry::level_variant_b.set(c.networked);
        entry::net_no_local_player.set(c.server);
        entry::mode_flags.set(c.mode);
        set(M, mode8::intruder_timer, 0.0f);
        set(M, mode8::crowding_timer, 0.0f);
        set(M, manager::available_count, 77u);
        gcall<entry::mode8_intruder_timer_step>(ctx, M);
        gcall<entry::mode8_crowding_step>(ctx, M);
        gcall<entry::mode8_group_step>(ctx, M);
        const std::string what = std::to_string(c.networked) + std::to_string(c.server) + " mode " + std::to_string(c.mode);
        EXPECT_EQ(get(M, mode8::intruder_timer) == 1.0f, c.host_steps) << what;
        EXPECT_EQ(get(M, mode8::crowding_timer) == 1.0f, c.host_steps) << what;
        EXPECT_EQ(get(M, manager::available_count) == 0u, c.group_step) << what;
    }
}

// The objectives are created after start(), so the start has not listed them and the id tables
// have only their minimum of three places, which is just enough for slot 2. The slots are crossed:
// an objective standing in our region is stored in the table of the side it does not belong to.
TEST_F(Mode8Watch, TheIntruderScanFillsSlotTwoOnItsInterval) {
    start();
    const u32 ours = objective_of(1, 50, 0, 7), theirs = objective_of(2, 51, 1, 7), outside = objective_of(3, 52, 1, 7);
    for (const u32 o : {ours, theirs, outside}) wr32(o + 176, 4);
    vec3_put(ours + O_POS, Vec3{5, 0, 0});
    vec3_put(theirs + O_POS, Vec3{5, 0, 0});
    vec3_put(outside + O_POS, Vec3{6, 0, 0});
    // The limit changes while the manager lives. The first step already shows the new crowd limit,
    // 20 / 2 - 2 = 8, so that refresh does not wait for the interval.
    limit(20);
    gcall<entry::mode8_intruder_timer_step>(ctx, M);
    EXPECT_EQ(get(M, mode8::crowd_limit), 8u);
    EXPECT_EQ(ids_at(mode8::own_ids.offset, 2), 999u) << "before the interval";
    gcall<entry::mode8_intruder_timer_step>(ctx, M);
    EXPECT_EQ(get(M, mode8::intruder_timer), 0.0f);
    EXPECT_EQ(ids_at(mode8::opposing_ids.offset, 2), 50u) << "ours in our region";
    EXPECT_EQ(ids_at(mode8::own_ids.offset, 2), 51u) << "theirs in our region";
    EXPECT_EQ(get(entry::objective_table, idtab::walks), 0u);
}

// Seven members stand at x = 5 against a crowd limit of 16 / 2 - 2 = 6, so one has to go. The
// eighth stands at x = 6 and must not be counted, otherwise the count after the release would be 7
// instead of 6.
TEST_F(Mode8Watch, TooManyInOurRegionsReleaseTheFirstEligibleMember) {
    start();
    std::vector<u32> crowd;
    for (u32 i = 0; i < 7; ++i) crowd.push_back(crowd_member(1 + i, 3000 + i, 5.0f));
    crowd_member(8, 3100, 6.0f);  // outside our regions
    // The crowd stands in two groups of the member list. Each already holds a vehicle: the
    // release's bit is also the request for a flyer, which the vehicle step closing the frame
    // would otherwise serve (and, with no vehicle near, drop) as soon as the member is out of
    // its group.
    for (const u32 o : crowd) wr32(o + 272, 4000);
    const u32 groups[] = {group(0, {crowd[0], crowd[1], crowd[2], crowd[3], crowd[4]}), group(1, {crowd[5], crowd[6]})};
    set(M, mode8::crowding_timer, 1.0f);
    gcall<entry::mode8_crowding_step>(ctx, M);
    u32 first = 0;
    {
        // The step releases the first eligible member in table order, which need not be creation
        // order. The test therefore walks the same table and stops at the first member standing at
        // x = 5.
        TableWalk walk(ctx, entry::member_table);
        walk.pass(member_table_advance, [&](u32 o) {
            if (rd32(o + O_POS) != 0 && rdf(o + O_POS) == 5.0f) first = o;
            return first == 0;
        });
    }
    const u32 first_id = root_id(first, Flavour::id_vbase);
    EXPECT_TRUE(unlinked(first_id)) << "the first of the crowd leaves its group";
    EXPECT_EQ(get(groups[0], member_list::count) + get(groups[1], member_list::count), 6u) << "one release per frame";
    for (const u32 g : groups)
        for (u32 k = 0; k < get(g, member_list::count); ++k) EXPECT_NE(rd32(g + member_list::ids + 4 * k), first_id);
    EXPECT_EQ(rd32(first + 252) & 0x20, 0x20u);
    EXPECT_EQ(get(M, mode8::crowding_timer), 0.0f);
    EXPECT_EQ(get(M, mode8::crowd_count), 6u);
    EXPECT_EQ(get(entry::member_table, idtab::walks), 0u);
    // A released leader whose logic runs no kind-5 node is taken back on the next frame, once
    // it is in a group again.
    wr8(first + 304, 1);
    wr32(first + 192, 0x80);
    g_log.clear();
    gcall<entry::mode8_crowding_step>(ctx, M);
    EXPECT_EQ(rd32(first + 252) & 0x20, 0u);
    // With the home alarm raised nobody is released.
    set(M, mode8::home_alarm, u8{1});
    set(M, mode8::crowding_timer, 1.0f);
    gcall<entry::mode8_crowding_step>(ctx, M);
    EXPECT_EQ(get(groups[0], member_list::count) + get(groups[1], member_list::count), 6u) << "nobody leaves";
    // Restoring byte 304 above made the released member count again, so the crowd is back at 7 and
    // over the limit. The release is due in every other respect, and only the home alarm holds it
    // back.
    EXPECT_EQ(get(M, mode8::crowd_count), 7u);
}

// The last argument of the call, 2, is the size limit. 1 and 1 fit together, so the first group
// empties into the second. 3 and 1 do not fit and level out to 2 and 2, while 2 and 1 are already
// as even as three can be. Kind 1022 marks a station group, which is left as it is.
TEST_F(Mode8Watch, PairsMergeWithinTheLimitEvenOutBeyondItAndStationsStay) {
    const struct {
        u32 a, b;
        i32 ka;
        u32 after_a, after_b;
    } cases[] = {{1, 1, 0, 0, 2}, {3, 1, 0, 2, 2}, {2, 1, 0, 2, 1}, {1, 1, 1022, 1, 1}};
    u32 n = 1;
    for (const auto& c : cases) {
        g_groups.clear();
        const u32 a = group(0, {}, c.ka), b = group(1, {});
        // n keeps counting across the cases, so every member gets an unused object slot and id and
        // none is carried over from a group of an earlier case.
        for (u32 k = 0; k < c.a + c.b; ++k, ++n)
            gcall<entry::member_list_insert_at>(ctx, k < c.a ? a : b, root_id(member(n, 3000 + n, {}), Flavour::id_vbase), 0u, 0xFFFFFFFFu);
        gcall<entry::mode8_pair_groups>(ctx, M, a, b, 2u);
        EXPECT_EQ(get(a, member_list::count), c.after_a) << c.a << c.b << c.ka;
        EXPECT_EQ(get(b, member_list::count), c.after_b) << c.a << c.b << c.ka;
    }
}
// ---- Planning and orders -------------------------------------------------------------------------
constexpr u32 OTHER_GROUPS = 0x09D04000u;
constexpr u32 F_USE = 0x09D06030u;
constexpr u32 WAYPOINTS = 0x09D07000u;  // waypoints of the stations' id lists, 0x80 apart
constexpr u8 WAYPOINT_RETIRED = 0x02;   // bit 1 of a waypoint's byte +60

class Mode8Plan : public Mode8Watch {
protected:
    // Member message slots are redirected to the log only where a test asks for it, by writing
    // F_USE into that member's table.
    void SetUp() override {
        Mode8Watch::SetUp();
        // A member's message slot (+4 of its own table) logs what it is handed.
        register_double(F_USE, [](CpuContext& c, u32) {
            const u32 payload = get(c.a1(), netmsg::payload);
            g_log.push_back("use " + std::to_string(root_id(c.a0(), Flavour::id_vbase)) + " " + std::to_string(get(c.a1(), netmsg::kind)) + " " +
                            std::to_string(payload != 0 ? rd32(payload + 4) : 0u));
        });
        id_table_init(ctx, entry::path_waypoint_table, 2);
        entry::mode8_plan_interval.set(10.0f);
        // The bounds are far larger than any distance used here, so no order in these tests is
        // refused for being too far away.
        for (const u32 b : {entry::mode8_member_bound.addr, entry::mode8_group_bound.addr, entry::mode8_objective_bound.addr}) put_float(b, 1.0e6f);
    }
    // Builds a group of exactly one member for the opposing commander. The block is cleared first,
    // and the commander's squad count is set to cover slot i, since a group beyond that count
    // would not belong to its squads.
    u32 other_group(u32 i, u32 member_obj, i32 kind = 0) {
        const u32 g = OTHER_GROUPS + 0x120 * i;
        for (u32 off = 0; off < 0x120; off += 4) wr32(g + off, 0);
        wr32(g + member_list::ids, root_id(member_obj, Flavour::id_vbase));
        set(g, member_list::count, 1u);
        set(g, member_list::tracked_kind, kind);
        if (g_other_groups.size() <= i) g_other_groups.resize(i + 1, 0u);
        g_other_groups[i] = g;
        wr32(g + 4, 600 + i);
        name_group_in_slot(ctx, other, i, g);
        set(other, team_commander::squad_count, (u32)g_other_groups.size());
        return g;
    }
    // The result word is seeded with 77 so that a failed search can be seen to leave it untouched.
    // The bound is compared with the squared distance.
    bool nearest(Vec3 at, u32 team, float bound, u32& slot) {
        vec3_put(V_SCRATCH, at);
        put_word(V_SCRATCH + 16, 77);
        const bool found = gcall<entry::mode8_nearest_free_group>(ctx, M, V_SCRATCH, V_SCRATCH + 16, team, bound) != 0;
        slot = rd32(V_SCRATCH + 16);
        return found;
    }
    u32 due() { return gcall<entry::mode8_plan_due>(ctx, M); }
    // Station s lists waypoint `id` (a waypoint of the table, retired or in use).
    void station_waypoint(u32 s, u32 id, u8 state = 0) {
        // The record's address comes from id % 64, so two ids that are 64 apart would overwrite
        // each other. The station keeps its number of waypoints at +80 and the ids from +84 on,
        // and a new id is appended behind those already there.
        const u32 w = WAYPOINTS + 0x80 * (id % 64);
        guest_fill(w, 0, 0x80);
        put_word(w + 4, id);
        wr8(w + 60, state);
        id_table_push(ctx, entry::path_waypoint_table, w, id);
        const u32 n = rd32(s + 80);
        put_word(s + 84 + 4 * n, id);
        put_word(s + 80, n + 1);
    }
};

TEST_F(Mode8Plan, TheNearestFreeGroupFollowsTheRegionAndTeamRule) {
    start();
    group(0, {crowd_member(1, 3001, 5.0f)});
    group(1, {crowd_member(2, 3002, 5.0f)});
    // Both members are 3 away from the asked point, so their squared distance is 9 for each. That
    // makes the tie in the first query and also puts the later bound of 9.0 exactly on the limit,
    // where the search must fail.
    vec3_put(v_object(1) + O_POS, Vec3{5, 0, 3});
    vec3_put(v_object(2) + O_POS, Vec3{5, 0, -3});
    u32 slot = 0;
    EXPECT_TRUE(nearest({5, 0, 0}, OWN_TEAM, 100.0f, slot));
    EXPECT_EQ(slot, 0u) << "a tie goes to the lower slot";
    EXPECT_FALSE(nearest({5, 0, 0}, OTHER_TEAM, 100.0f, slot)) << "a point in our regions draws only for our side";
    EXPECT_EQ(slot, 77u);
    EXPECT_TRUE(nearest({6, 0, 0}, OTHER_TEAM, 100.0f, slot));
    EXPECT_FALSE(nearest({6, 0, 0}, OWN_TEAM, 100.0f, slot)) << "a point outside draws only for the other";
    EXPECT_FALSE(nearest({5, 0, 0}, OWN_TEAM, 9.0f, slot)) << "the bound is strict";
    // A non-zero mark takes slot 0 out of the choice, so the equally near slot 1 is returned.
    wr8(M + manager::squad_marks, 1);
    EXPECT_TRUE(nearest({5, 0, 0}, OWN_TEAM, 100.0f, slot));
    EXPECT_EQ(slot, 1u);
}

TEST_F(Mode8Plan, APlanIsDueOnTheTimerOrWhenTheFlagsChange) {
    start();
    set(M, mode8::home_alarm, u8{1});
    set(M, mode8::plan_timer, 10.0f);
    EXPECT_EQ(due(), 1u);
    EXPECT_EQ(get(M, mode8::plan_timer), 0.0f);
    EXPECT_EQ(get(M, mode8::home_alarm), 1u) << "the timer plans with the flags as they stand";
    set(M, mode8::plan_timer, 3.0f);
    EXPECT_EQ(due(), 1u) << "the fresh look clears the home alarm: a change";
    EXPECT_EQ(get(M, mode8::home_alarm), 0u);
    EXPECT_EQ(get(M, mode8::plan_timer), 0.0f);
    set(M, mode8::plan_timer, 3.0f);
    EXPECT_EQ(due(), 0u);
    EXPECT_EQ(get(M, mode8::plan_timer), 3.0f);
}

TEST_F(Mode8Plan, AnObjectiveOfOursTakenRaisesItsAlarmButNotInSlotTwo) {
    const u32 keep = objective_of(1, 50, 0, 3);
    objective_of(2, 51, 0, 0);
    const u32 theirs = objective_of(3, 52, 1, 7);
    for (const u32 o : {keep, v_object(2)}) wr32(o + 4, OWN_TEAM);
    start();
    // With both objectives held by our team nothing differs from the flags the start left, and the
    // timer is far below 10. The later results of 1 therefore come from flag changes alone.
    EXPECT_EQ(due(), 0u);
    wr32(keep + 4, OTHER_TEAM);  // taken
    EXPECT_EQ(due(), 1u);
    EXPECT_EQ(rd8(get(M, mode8::own_alarms)), 1u);
    EXPECT_EQ(rd8(get(M, mode8::own_alarms) + 1), 0u);
    EXPECT_EQ(get(M, mode8::home_alarm), 1u);
    // Theirs in our slot 2, held by them and standing in our region: no alarm byte, but the
    // intruder byte and the home alarm.
    wr32(keep + 4, OWN_TEAM);
    // Slot 2 is at byte 8 of the id table. Writing it directly replaces the intruder scan, which
    // would otherwise need its interval to pass.
    wr32(get(M, mode8::own_ids) + 8, 52);
    wr32(theirs + 4, OTHER_TEAM);
    vec3_put(theirs + O_POS, Vec3{5, 0, 0});
    EXPECT_EQ(due(), 1u) << "slot 0's alarm falls: a change";
    EXPECT_EQ(rd8(get(M, mode8::own_alarms)), 0u);
    EXPECT_EQ(rd8(get(M, mode8::own_alarms) + 2), 0u);
    EXPECT_EQ(get(M, mode8::intruder), 1u);
    EXPECT_EQ(get(M, mode8::home_alarm), 1u);
}

TEST_F(Mode8Plan, ALoneFollowerAbroadRaisesNoAwayFlagTwoDo) {
    objective_of(1, 50, 1, 3);  // their slot 0
    start();
    const u32 g = group(0, {crowd_member(2, 3002, 6.0f)}, 1017);
    due();
    EXPECT_EQ(get(M, mode8::away_needed), 0u);
    gcall<entry::member_list_insert_at>(ctx, g, root_id(crowd_member(3, 3003, 6.0f), Flavour::id_vbase), 0u, 0xFFFFFFFFu);
    EXPECT_EQ(due(), 1u);
    EXPECT_EQ(get(M, mode8::away_needed), 1u);
    // Their group in our region raises the home alarm while our slot-0 objective stands.
    objective_of(4, 54, 0, 3);
    // Objective 54 was created after the start, and the test needs it in our slot 0. Rebuilding
    // and restarting the manager makes the start scan find it. The destructor has to run first so
    // that the old arrays are given back and the manager is not linked twice.
    gcall<entry::mode8_manager_dtor>(ctx, M);
    gcall<entry::mode8_manager_ctor>(ctx, M);
    start();
    other_group(0, member(5, 3105, {5, 0, 0}, OTHER_TEAM));
    wr32(v_object(5) + O_RECORD + 20, MODE8);
    due();
    EXPECT_EQ(get(M, mode8::home_alarm), 1u);
}

// The home group stands at x = 5 and the away group at x = 6. A prepare pass marks the groups the
// coming plan may not use, so each order has just one candidate. An objective of the other team
// gives its group kind 1014, one of our own gives kind 1016, and both set the served byte of slot
// 0.
TEST_F(Mode8Plan, ObjectivesAreTakenOrKeptAndTheirSlotZeroTellsTheLeader) {
    const u32 ours = objective_of(1, 50, 0, 3), theirs = objective_of(2, 60, 1, 3);
    wr32(ours + 4, OWN_TEAM);
    wr32(theirs + 4, OTHER_TEAM);
    vec3_put(ours + O_POS, Vec3{5, 0, 0});
    vec3_put(theirs + O_POS, Vec3{6, 0, 0});
    start();
    const u32 home = group(0, {crowd_member(3, 3003, 5.0f)}), away = group(1, {crowd_member(4, 3004, 6.0f)});
    gcall<entry::mode8_prepare_away_pass>(ctx, M);
    EXPECT_EQ(rd8(M + manager::squad_marks), 1u) << "at home: not free for the away plan";
    EXPECT_EQ(rd8(M + manager::squad_marks + 1), 0u);
    wr32(rd32(v_object(4)) + 4, F_USE);
    set(M, mode8::opposing_kind7, 82u);
    gcall<entry::mode8_order_for_objective>(ctx, M, 60u, OTHER_TEAM);
    EXPECT_EQ(kind_of(away), 1014u);
    EXPECT_EQ(get(away, member_list::goal_id), 60u);
    EXPECT_EQ(g_log, std::vector<std::string>{"use 3004 " + std::to_string(0x8035) + " 82"}) << "the leader hears of their kind-7 object";
    EXPECT_EQ(messages_out(), 0u);
    EXPECT_EQ(rd8(get(M, mode8::opposing_served)), 1u);
    // The away pass left slot 0 marked. This pass has to free it again, or the order for objective
    // 50 would find no group at home.
    gcall<entry::mode8_prepare_home_pass>(ctx, M);
    gcall<entry::mode8_order_for_objective>(ctx, M, 50u, OWN_TEAM);
    EXPECT_EQ(kind_of(home), 1016u) << "ours: kept";
    EXPECT_EQ(rd8(get(M, mode8::own_served)), 1u);
    // A group on an objective order whose target stands is handled at the next prepare, and the
    // objective's slot counts as served.
    gcall<entry::mode8_prepare_away_pass>(ctx, M);
    EXPECT_EQ(rd8(M + manager::squad_marks + 1), 1u);
    EXPECT_EQ(rd8(get(M, mode8::opposing_served)), 1u);
}

TEST_F(Mode8Plan, AFollowGroupsNoticeGoesToItsSecondMember) {
    start();
    const u32 g = group(0, {crowd_member(1, 3001, 5.0f)}, 1017);
    wr32(rd32(v_object(1)) + 4, F_USE);
    set(M, mode8::opposing_kind7, 82u);
    gcall<entry::mode8_notify_kind1017_groups>(ctx, M);
    EXPECT_TRUE(g_log.empty()) << "a follower alone hears nothing";
    const u32 second = crowd_member(2, 3002, 5.0f);
    gcall<entry::member_list_insert_at>(ctx, g, root_id(second, Flavour::id_vbase), 0u, 0xFFFFFFFFu);
    wr32(rd32(v_object(2)) + 4, F_USE);
    gcall<entry::mode8_notify_kind1017_groups>(ctx, M);
    // Both members now log through F_USE, so the exact comparison also proves that 3001 was told
    // nothing.
    EXPECT_EQ(g_log, std::vector<std::string>{"use 3002 " + std::to_string(0x8035) + " 82"});
    g_log.clear();
    set(M, mode8::opposing_kind7, 999u);
    gcall<entry::mode8_notify_kind1017_groups>(ctx, M);
    EXPECT_TRUE(g_log.empty()) << "no kind-7 object: no notice";
    // The leading member hears nothing when its health is 0 or less; a health that is no number
    // is not, and it hears the notice.
    set(M, mode8::opposing_kind7, 82u);
    struct Case {
        float health;
        bool hears;
    } cases[] = {{0.0f, false}, {std::numeric_limits<float>::quiet_NaN(), true}};
    // A NaN compares false with everything, so a test for health of 0 or less lets it through.
    // Turning that test round into one for health above 0 would silence the NaN case and fail
    // here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        g_log.clear();
        wrf(second + O_BODY + 40, c.health);
        gcall<entry::mode8_notify_kind1017_groups>(ctx, M);
        EXPECT_EQ(!g_log.empty(), c.hears);
    }
}

TEST_F(Mode8Plan, StationsAreTriedFromTheCursorOnceRoundAndOneMore) {
    for (u32 i = 0; i < 3; ++i) station(1 + i, 70 + i, 5.0f);
    start();
    ASSERT_EQ(get(M, mode8::station_count), 3u);
    const u32 ids = get(M, mode8::station_ids);
    // Maps a position in the manager's list to the fixture's object. Station 70 + i is object 1 +
    // i, so id 72 gives object 3. The list order is not fixed, so the test must go through the
    // ids.
    const auto station_at = [&](u32 k) { return v_object(1 + (rd32(ids + 4 * k) - 70)); };
    // An assignment writes the station's id at +276 of the member. The old value is kept to show
    // that a failed search writes nothing there.
    const u32 m = crowd_member(5, 3005, 5.0f), before = rd32(m + 276);
    // Without a station in use: four tries from slot 2 (2, 0, 1, 2) leave the cursor after the
    // last, at 0. A retired waypoint and an id the table does not hold leave a station free.
    station_waypoint(station_at(0), 90, WAYPOINT_RETIRED);
    put_word(station_at(1) + 80, 1);
    put_word(station_at(1) + 84, 91);
    set(M, mode8::station_cursor, 2u);
    EXPECT_EQ(gcall<entry::mode8_assign_station>(ctx, M, m), 0u);
    EXPECT_EQ(get(M, mode8::station_cursor), 0u);
    EXPECT_EQ(rd32(m + 276), before);
    // A waypoint in use after the retired one: the station listed first is taken, the try after
    // slot 2, so the cursor stops behind it.
    station_waypoint(station_at(0), 92);
    set(M, mode8::station_cursor, 2u);
    EXPECT_EQ(gcall<entry::mode8_assign_station>(ctx, M, m), 1u);
    EXPECT_EQ(rd32(m + 276), rd32(ids));
    EXPECT_EQ(get(M, mode8::station_cursor), 1u);
    // Two stations in use: the one the cursor reaches first wins.
    station_waypoint(station_at(2), 93);
    set(M, mode8::station_cursor, 2u);
    EXPECT_EQ(gcall<entry::mode8_assign_station>(ctx, M, m), 1u);
    EXPECT_EQ(rd32(m + 276), rd32(ids + 8));
    EXPECT_EQ(get(M, mode8::station_cursor), 0u);
}

// The timer is set to its interval so the step plans at once. The idle group is dissolved: each
// member leaves it and is given station 70, the only one, so one station can serve several
// members. The waypoint is needed because a station without one in use is passed over.
TEST_F(Mode8Plan, WithoutAHomeAlarmIdleGroupsAtHomeGoToStations) {
    station_waypoint(station(1, 70, 5.0f), 90);
    objective_of(2, 60, 1, 3);
    start();
    const u32 g = group(0, {crowd_member(3, 3003, 5.0f), crowd_member(4, 3004, 5.0f)});
    const u32 busy = group(1, {crowd_member(5, 3005, 5.0f)}, 1022);
    set(M, mode8::plan_timer, 10.0f);
    gcall<entry::mode8_plan_step>(ctx, M);
    EXPECT_EQ(get(g, member_list::count), 0u);
    EXPECT_EQ(rd32(v_object(3) + 276), 70u);
    EXPECT_EQ(rd32(v_object(4) + 276), 70u);
    EXPECT_EQ(get(busy, member_list::count), 1u) << "a station group stays";
    EXPECT_TRUE(unlinked(3003));
    EXPECT_TRUE(unlinked(3004));
    EXPECT_FALSE(unlinked(3005));
}
}  // namespace
}  // namespace logic_mode8_unit_test
