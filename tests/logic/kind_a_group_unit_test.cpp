// The group strategy base's group operations: the common step, forming up, placing members and
// handing them objects, the spread and in-front tests, the advance and the roles.
#include <cmath>
#include "tests/support/image_table.h"
#include "game/objects/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/logic/planners/planners.h"
#include "game/logic/rules/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/replicated/base/entries.h"
#include "game/entities/companion/entries.h"
#include "game/replicated/level/entries.h"
#include "game/sides/entries.h"
#include "tests/support/companion_shape.h"
#include "tests/logic/roam_test_support.h"
#include "tests/support/object_message_log.h"
#include "tests/support/sector_points.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_kind_a_group_unit_test {
namespace {
using namespace logic_test;

constexpr u32 WANTED = KN_AREA + 0xA000;  // the position the object search is handed
constexpr u32 SENSOR = KN_AREA + 0xB800;      // member 0's sight sensor
constexpr u32 SENSOR_SET = KN_AREA + 0xB900;  // and its sensor set
constexpr u32 SIGHTING = KN_AREA + 0xBA00;    // and what it has sighted
constexpr u32 M_ROT = M_POS + 12;  // a member's orientation (nine floats)

// What the group's scan for an engaged target walks from the leader's receiver: its sensor set,
// the record the set's (unbuilt) view test answers, and that record's target.
constexpr u32 SCAN_SET = KN_AREA + 0xBC40, SCAN_VIEW = KN_AREA + 0xBC80, SCAN_HIT = KN_AREA + 0xBCC0;
constexpr u32 SCAN_TARGET_ID = 6000;
u32 list_word(u32 at) { return rd32(LIST + at); }

constexpr u32 GRAPH_NODES = KN_AREA + 0xC000;  // the node graph of the placement-mode case

u32 formation_kind() { return get(LIST, member_list::formation_shape); }
Vec3 posted_at(const Posted& p) { return Vec3{p.x, p.y, p.z}; }

class KindAGroupTest : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        register_double(KN_FN + 64, [](CpuContext& c, u32) { c.v0() = c.a0() - M_FIRST + M_ROT; });
        put_word(MEMBER_VT + 0x18, KN_FN + 64);
        register_double(KN_FN + 80, [](CpuContext& c, u32) {
            g_kn_log.push_back("hold " + std::to_string((c.a0() - MEMBERS) / 0x400) + " " + std::to_string(c.a1()));
        });
        put_word(MEMBER_VT + 0x98, KN_FN + 80);
        // The objects of table X are the level's sector points. Which routine their class table
        // holds where the group takes and gives up one (+0x78) is not known: a method of the
        // test notes the point's id and the flag.
        sector_points::start(ctx);
        register_double(KN_FN + 96, [](CpuContext& c, u32) {
            g_kn_log.push_back("claim " + std::to_string(rd32(c.a0() + 4)) + " " + std::to_string(c.a1()));
        });
        image_table_put(entry::sector_point_vtable + 0x78, {KN_FN + 96});
        register_double(KN_FN + 112, [](CpuContext&, u32) { g_kn_log.push_back("replan"); });
        put_word(entry::kind_a_base_vtable + 0x58, KN_FN + 112);
        register_double(KN_FN + 128, [](CpuContext& c, u32) { g_kn_log.push_back("pre " + std::to_string(c.getf(12))); });
        put_word(entry::kind_a_base_vtable + 0x48, KN_FN + 128);

        // The group's own formation and leader tests run: a member within 1 of its spot holds
        // it, one within 10 of the leader point keeps close.
        entry::formation_reach_tolerance.set(1.0f);
        entry::group_leader_range2.set(100.0f);
        entry::group_scan_start.set(1.0e30f);  // the scan's starting best distance
        register_double(KN_FN + 144, [](CpuContext& c, u32) { c.v0() = 1; });  // every member is active
        put_word(MEMBER_VT + 0x3C, KN_FN + 144);
        // A host: the members' ids are listened for; the named events they send go to the log.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, MSG_RECORDS);
        object_message_log::on_event([](const object_message_log::Event& e) {
            char t[64];
            std::snprintf(t, sizeof t, "809d %08X %u %u from %u", e.hash, e.id, e.flag, e.sender);
            g_kn_log.push_back(t);
        });
        for (u32 id = 5001; id <= 5005; ++id) object_message_log::listen(ctx, id);
        // The real selectors and sight queries run: a draw maps onto [0, 1).
        entry::square_table_hold_start.set(0.0f);
        entry::square_table_unit.set(1.0f);
        entry::square_table_chosen.set(1.0f);
        entry::square_table_draw_scale_a.set(1.0f / 2147483648.0f);
        entry::square_table_draw_scale_b.set(1.0f);
        entry::advance_best_start.set(100.0f);
        entry::advance_row_weight.set(1.0f);
        entry::advance_hold_dist2.set(25.0f);
        entry::prefer_high_limit.set(1.0e6f);
        entry::prefer_high_level.set(0.5f);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);  // the logic-side roots' table
        entry::kind_a_form_spacing.set(2.0f);
        entry::kind_a_formed_after.set(1.0f);
        entry::kind_a_announce_reload.set(9.0f);
        entry::kind_a_place_up_limit.set(0.9f);
        entry::kind_a_place_down_limit.set(-0.9f);
        entry::kind_a_place_float_b.set(3.0f);
        entry::kind_a_members_up_limit.set(0.9f);
        entry::kind_a_members_down_limit.set(-0.9f);
        entry::kind_a_stagger_step.set(0.5f);
        entry::kind_a_members_float_b.set(4.0f);
        entry::kind_a_band1_dist2.set(4.0f);
        entry::kind_a_band1_float.set(1.0f);
        entry::kind_a_band2_dist2.set(16.0f);
        entry::kind_a_band2_float.set(2.0f);
        entry::kind_a_band3_dist2.set(64.0f);
        entry::kind_a_band3_float.set(3.0f);
        entry::kind_a_front_dist2.set(25.0f);
        entry::kind_a_front_cos.set(0.5f);
        entry::kind_a_goal_float_b.set(6.0f);
        entry::kind_a_advance_float_b.set(7.0f);
        entry::kind_a_reslot_period.set(5.0f);
        entry::kind_a_goal_recheck_after.set(2.0f);
        entry::kind_a_goal_moved_dist2.set(1.0f);
        entry::kind_a_announce_scale.set(1.0f);
        entry::kind_a_announce_unit.set(1.0f / 2147483648.0f);
        entry::kind_a_announce_chance.set(2.0f);  // always below: the leader announces
        entry::kind_a_role_score_min.set(0.5f);
        entry::kind_a_role_best_start.set(0.0f);
        entry::kind_a_arrive_dist2.set(0.01f);
        entry::game_delta.set(0.5f);
        // The units' table: its classes' start-up is not built, so the test gives it its buckets.
        id_table_init(ctx, entry::entity_id_table, 3);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
        formation_image();  // the group's formation: kind 2 as constructed
        node_ = node_pool_take();
        gcall<entry::kind_a_base_ctor>(ctx, node_, u32{RECV}, 1018u);
        set(node_, kind_a::since_reslot, 0.0f);
        kn_log();
    }
    // The fixture's member, alive (its body's health above 0), as the group tests need.
    u32 add_member(u32 i, u32 id, float x, float y, float z, bool receiver = true, bool listed = true) {
        const u32 m = KindNodeFixture::add_member(i, id, x, y, z, receiver, listed);
        put_float(m + M_FIRST + 40, 1.0f);
        return m;
    }
    // The leader engages a target member standing at (x, 0, 0), outside the group: its receiver's
    // sensor set has a view sensor, whose first test answers a record naming the target.
    void leader_engages(float x) {
        set(member_receiver(0), planner_member::sensor_set, SCAN_SET);
        put_words(SCAN_SET, {0, SCAN_VIEW, 0, 0, member_receiver(0), 5001});
        set(member_receiver(0), msg_receiver::owner_id, 5001u);
        put_words(SCAN_HIT, {0, SCAN_TARGET_ID});
        register_double(entry::view_sensor_test_1, [](CpuContext& c, u32) { c.v0() = SCAN_HIT; });
        const u32 n = get(LIST, member_list::count);
        add_member(7, SCAN_TARGET_ID, x, 0, 0);
        put_word(LIST + member_list::ids + 4 * n, 999);  // listed in the member table, not in the group
        set(LIST, member_list::count, n);
    }
    // A table-X object at (x, 0, 0): a sector point looking along +x, half angle 60 degrees, out
    // to 100.
    u32 spot(u32 id, float x) {
        return sector_points::make(ctx, id, Vec3{x, 0, 0}, true, 0.5f, 100.0f, KN_SCRATCH + 0x100);
    }
    void face(u32 m, float x, float y, float z) {  // the third column of the orientation
        for (u32 i = 0; i < 9; ++i) wrf(m + M_ROT + 4 * i, 0.0f);
        wrf(m + M_ROT + 8, x);
        wrf(m + M_ROT + 20, y);
        wrf(m + M_ROT + 32, z);
    }
    // Member `i`'s receiver given a sensor set whose sight sensor sits at the origin and has
    // sighted `id` at (x, 0, 0); the set's owner id names no object, so the sensor stays put.
    u32 sees(u32 i, u32 id, float x) {
        for (u32 o = 0; o < 0x100; o += 4) put_word(SENSOR + o, 0);
        set(member_receiver(i), planner_member::sensor_set, SENSOR_SET);
        put_word(SENSOR_SET + 4, SENSOR);
        set(SENSOR, sensor::owner, SENSOR_SET);
        set(SENSOR_SET, receiver_sensor_set::owner_id, 999u);
        id_table_init(ctx, SENSOR + view_sensor::table, PERCEPT_TABLE_LOG2);
        id_table_init(ctx, SENSOR + sight_sensor::tracked, PERCEPT_TABLE_LOG2);
        for (u32 o = 0; o < percept::size; o += 4) put_word(SIGHTING + o, 0);
        set(SIGHTING, percept::source_id, id);
        set(SIGHTING, percept::spare, 1.0f);  // a high level
        vec(x, 0, 0, SIGHTING + percept::where);
        id_table_push(ctx, SENSOR + view_sensor::table, SIGHTING, id);
        return SIGHTING;
    }
    u32 node_ = 0;
};

TEST_F(KindAGroupTest, CommonStepTimersCountdownAndReplan) {
    const u32 n = node_;
    const u32 leader = add_member(0, 5001, 0, 0, 0);
    set(n, kind_a::chain, chain(0, true));
    set(n, kind_a::announcing, 1);
    set(n, kind_a::announce_countdown, 0.0f);  // exactly 0: cleared and reloaded this frame
    set(leader, member::replan, 1);
    ctx.setf(12, 0.25f);
    call(kind_a_update_common, entry::kind_a_update_common.addr, {n});
    EXPECT_EQ(kn_log(), "pre 0.250000") << "no re-plan while the chain holds";
    EXPECT_EQ(get(leader, member::replan), 1u);
    EXPECT_EQ(get(n, kind_a::announcing), 0u);
    EXPECT_EQ(get(n, kind_a::announce_countdown), 9.0f);
    EXPECT_EQ(get(n, kind_a::since_reslot), 0.25f);
    EXPECT_EQ(get(n, kind_a::since_destination), 0.25f);
    set(n, kind_a::announcing, 1);
    set(get(n, kind_a::chain), mode_chain::holding, 0);
    call(kind_a_update_common, entry::kind_a_update_common.addr, {n});
    EXPECT_EQ(kn_log(), "pre 0.250000,replan");
    EXPECT_EQ(get(leader, member::replan), 0u);
    EXPECT_EQ(get(n, kind_a::announce_countdown), 8.75f);
    EXPECT_EQ(get(n, kind_a::since_reslot), 0.5f);
}

TEST_F(KindAGroupTest, FormUpOrdersEveryMemberOnceThenCountsTheFormedTime) {
    const u32 n = node_;
    add_member(0, 5001, 10, 0, 0);
    add_member(1, 5002, 40, 0, 0);
    call(kind_a_form_up, entry::kind_a_form_up.addr, {n});
    EXPECT_EQ(kn_log(), "replan");
    EXPECT_EQ(formation_kind(), 0u) << "laid out as kind 0 at the spacing";
    EXPECT_EQ(formation_scale(), 2.0f);
    // Spot 0 lies on the centre, which is the leader: it stands there already and gets no order.
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].member, 1u);
    expect_vec_near(posted_at(g_posted[0]), Vec3{14, 0, 0});  // spot 1: 2 x 2 along +x
    EXPECT_EQ(g_posted[0].float_a, 0.0f);
    EXPECT_EQ(g_posted[0].float_b, 2.0f);
    EXPECT_EQ(g_posted[0].object_id, 999u);
    EXPECT_EQ(get(n, kind_a::formation_ordered), 1u);
    // Ordered once; while the members are near the leader (member 1 off its spot, so the group
    // is not yet in formation), the time counts and the group becomes formed.
    g_posted.clear();
    vec(12, 0, 0, member_at(1) + M_POS);
    call(kind_a_form_up, entry::kind_a_form_up.addr, {n});
    call(kind_a_form_up, entry::kind_a_form_up.addr, {n});
    EXPECT_TRUE(g_posted.empty());
    EXPECT_EQ(kn_log(), "");
    EXPECT_EQ(get(n, kind_a::forming_time), 1.0f);
    EXPECT_EQ(get(LIST, member_list::formed), 0u);
    call(kind_a_form_up, entry::kind_a_form_up.addr, {n});
    EXPECT_EQ(get(LIST, member_list::formed), 1u) << "the group counts as formed";
    // A formed group without a re-form request: nothing, +60 unchanged.
    call(kind_a_form_up, entry::kind_a_form_up.addr, {n});
    EXPECT_EQ(get(n, kind_a::forming_time), 1.5f);
    EXPECT_EQ(kn_log(), "");
    // The re-form request orders again and restarts the time.
    set(LIST, member_list::reform, 1);
    call(kind_a_form_up, entry::kind_a_form_up.addr, {n});
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].member, 1u);
    EXPECT_EQ(get(n, kind_a::forming_time), 0.5f);
}

TEST_F(KindAGroupTest, PlaceMembersPacksSlotsStaggersAndTakesTheHeading) {
    const u32 n = node_;
    for (u32 i = 0; i < 4; ++i) add_member(i, 5001 + i, 50.0f + u32_to_f32(i), 0, 0);
    put_word(LIST + member_list::objects + 4 * 2, spot(70, 0));  // member 2 holds an object
    // Kind 0 at spacing 2 around (5, 0, 0): slot 2 at 4 along +z, slot 3 at 4 along -z, both
    // turned by the heading; a direction outside the vertical band gives heading 0.
    struct Case {
        Vec3 dir;
        Vec3 slot2, slot3;
    } cases[] = {{{0, 0, 1}, {5, 0, 4}, {5, 0, -4}},
                 {{1, 0, 0}, {9, 0, 0}, {1, 0, 0}},
                 {{0, 1, 0}, {5, 0, 4}, {5, 0, -4}},
                 {{0, -1, 0}, {5, 0, 4}, {5, 0, -4}}};
    for (const Case& c : cases) {
        g_posted.clear();
        vec(c.dir.x, c.dir.y, c.dir.z, KN_SCRATCH + 0x20);
        ctx.r[R_T0] = 2;  // first slot
        ctx.r[R_T1] = 0;  // shape: as the formation has
        ctx.r[R_T2] = 1;  // stagger
        ctx.r[R_T3] = 1;  // skip members holding an object
        ctx.setf(12, 2.0f);
        call(kind_a_place_members, entry::kind_a_place_members.addr, {n, vec(5, 0, 0), KN_SCRATCH + 0x20, 1});
        EXPECT_EQ(formation_kind(), 0u);
        EXPECT_EQ(formation_scale(), 2.0f);
        ASSERT_EQ(g_posted.size(), 2u);
        EXPECT_EQ(g_posted[0].member, 1u);
        expect_vec_near(posted_at(g_posted[0]), c.slot2);
        EXPECT_EQ(g_posted[0].float_a, 0.5f) << "member 1: once the step";
        EXPECT_EQ(g_posted[1].member, 3u) << "member 2 skipped";
        expect_vec_near(posted_at(g_posted[1]), c.slot3);  // the next slot, packed
        EXPECT_EQ(g_posted[1].float_a, 1.5f);
        EXPECT_EQ(g_posted[1].float_b, 4.0f);
    }
    EXPECT_EQ(rdf(LIST + member_list::centre), 5.0f);
}

TEST_F(KindAGroupTest, PlaceObjectMemberOrdersTheMemberThatIsTheObject) {
    const u32 n = node_;
    add_member(0, 5001, 0, 0, 0);
    const u32 m = add_member(1, 5002, 3, 0, 0);
    const auto place = [&](u32 shape) {
        ctx.r[R_T0] = m;
        ctx.r[R_T1] = 1;  // slot
        ctx.r[R_T2] = 1;
        ctx.r[R_T3] = 0;
        ctx.setf(12, 0.75f);
        call(kind_a_place_object_member, entry::kind_a_place_object_member.addr, {n, vec(20, 0, 0), vec(0, 0, 1, KN_SCRATCH + 0x20), shape});
    };
    // Kind 0 (no primary spots) at the up limit's scale: slot 1 lies 2 x 0.9 along +x.
    place(0);
    EXPECT_EQ(formation_kind(), 0u);
    EXPECT_FLOAT_EQ(formation_scale(), 0.9f);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].member, 1u);
    expect_vec_near(posted_at(g_posted[0]), Vec3{21.8f, 0, 0});  // heading 0 from the direction +z
    EXPECT_EQ(g_posted[0].flag_a, 1u);
    EXPECT_EQ(g_posted[0].float_a, 0.75f);
    EXPECT_EQ(g_posted[0].float_b, 3.0f);
    // A formation with primary spots (kind 4) picks the place itself: the primary spot nearest
    // the member that lies inside a node of the graph. Without a graph no spot does: no order.
    g_posted.clear();
    place(4);
    EXPECT_EQ(formation_kind(), 4u);
    EXPECT_NE(get(LIST, member_list::placement_mode), 0u);
    EXPECT_TRUE(g_posted.empty()) << "no spot inside a node";
    entry::nearest_scan_start.set(1.0e30f);
    entry::nearest_scan_scale.set(1.0f);
    entry::point_in_node_scale.set(1.0f);
    roam_graph(GRAPH_NODES, {Vec3{20, 0, 0}});
    place(4);
    ASSERT_EQ(g_posted.size(), 1u);
    // Spot 0 (2 along +z) lies nearer the member at (3, 0, 0) than slot 1 (2 along +x).
    expect_vec_near(posted_at(g_posted[0]), Vec3{20, 0, 2});
    EXPECT_EQ(g_posted[0].float_b, 3.0f);
}

TEST_F(KindAGroupTest, AssignObjectsHandsPickedObjectsAndGradesFloatA) {
    const u32 n = node_;
    add_member(0, 5001, 0, 0, 0);
    const u32 target = add_member(1, 5002, 90, 0, 0);
    id_table_insert(ctx, entry::entity_id_table, target, Flavour::id_vbase);  // a unit too
    sees(0, 5002, 90.0f);  // member 0 perceives member 1
    // Both points lie between the member and its target and hold the target in their sectors;
    // 71 lies nearer the position the search is handed (4, 0, 0).
    const u32 old = spot(70, 1), fresh = spot(71, 3);
    vec(4, 0, 0, WANTED);
    const auto search = [&](float unit_max, u32 graded) {
        ctx.setf(12, 100.0f);  // the squared radius: also the search's bound around the position
        ctx.setf(13, 0.0f);
        ctx.setf(14, unit_max);  // the bounds of the squared distance from a point to the target
        call(kind_a_assign_objects, entry::kind_a_assign_objects.addr, {n, 0, WANTED, graded});
    };
    set(LIST, member_list::count, 1u);
    for (const auto& [graded, a] : {std::pair<u32, float>{0x100, 0.0f}, {1, 2.0f}}) {
        put_word(LIST + member_list::objects, old);  // member 0 holds one within the radius
        g_posted.clear();
        search(1.0e4f, graded);
        EXPECT_EQ(kn_log(), "claim 71 1,809d DD1FB9CF 5001 1 from 5001,hold 0 0") << "the old object is not given up";
        EXPECT_EQ(list_word(member_list::objects), fresh);
        ASSERT_EQ(g_posted.size(), 1u);
        EXPECT_EQ(g_posted[0].x, 3.0f);
        EXPECT_EQ(g_posted[0].float_a, a) << "distance 9: the second band";
        EXPECT_EQ(g_posted[0].float_b, 3.0f);
    }
    // A held object too far from the leader is given up; a search that accepts no point (every
    // one lies farther than 1 from the target) ends there.
    put_word(LIST + member_list::objects, spot(72, 50));
    search(1.0f, 0);
    EXPECT_EQ(kn_log(), "claim 72 0");
    EXPECT_EQ(list_word(member_list::objects), 0u);
    // A member without a receiver takes no perception record: nothing is searched, though the
    // search would find 71 again.
    set(member_at(0), member::receiver, 0u);
    search(1.0e4f, 0);
    EXPECT_EQ(kn_log(), "");
    EXPECT_EQ(list_word(member_list::objects), 0u);
    EXPECT_TRUE(g_posted.size() == 1u);
}

TEST_F(KindAGroupTest, MemberOutsideStopsAtAnUnresolvedMember) {
    const u32 n = node_;
    struct Case {
        bool first_listed;
        float far_x;
        u32 expect;
    } cases[] = {{true, 3, 0}, {true, 30, 1}, {false, 30, 0}};
    for (const Case& c : cases) {
        id_table_clear(ctx, entry::member_table);
        set(LIST, member_list::count, 0u);
        add_member(0, 5001, 0, 0, 0, true, c.first_listed);
        add_member(1, 5002, c.far_x, 0, 0);
        ctx.setf(12, 100.0f);
        EXPECT_EQ(call(kind_a_member_outside, entry::kind_a_member_outside.addr, {n, vec(0, 0, 0)}), c.expect);
    }
}

TEST_F(KindAGroupTest, MemberInFrontTestsDistanceAndFacing) {
    const u32 n = node_;
    const u32 m = add_member(0, 5001, 0, 0, 0);
    face(m, 0, 0, 1);
    EXPECT_EQ(call(kind_a_member_in_front, entry::kind_a_member_in_front.addr, {n, m}), 0u) << "a group of one";
    const u32 other = add_member(1, 5002, 0, 0, 3);
    struct Case {
        Vec3 at;
        float cos_limit;
        u32 expect;
    } cases[] = {{{0, 0, 3}, 0.5f, 1}, {{3, 0, 0}, 0.5f, 0}, {{0, 0, 6}, 0.5f, 0}, {{0, 0, 0}, 0.5f, 0}, {{0, 0, 0}, -0.5f, 1}};
    for (const Case& c : cases) {
        vec(c.at.x, c.at.y, c.at.z, other + M_POS);
        entry::kind_a_front_cos.set(c.cos_limit);
        EXPECT_EQ(call(kind_a_member_in_front, entry::kind_a_member_in_front.addr, {n, m}), c.expect);
    }
    put_word(LIST + member_list::objects + 4, spot(70, 0));
    vec(0, 0, 3, other + M_POS);
    EXPECT_EQ(call(kind_a_member_in_front, entry::kind_a_member_in_front.addr, {n, m}), 0u) << "one that holds an object";
}

TEST_F(KindAGroupTest, AdvanceSendsTheLeaderThenReslotsTheFollowers) {
    const u32 n = node_;
    add_member(0, 5001, 0, 0, 0);
    set(LIST, member_list::goal_id, 999u);
    set(LIST, member_list::tracked_kind, 1014);
    set(LIST, member_list::order_word, 0x44u);
    vec(30, 0, 0, LIST + member_list::goal_position);
    leader_engages(77);  // only kind 1018 asks the scan
    call(kind_a_advance_group, entry::kind_a_advance_group.addr, {n});
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].x, 30.0f) << "the stored goal position";
    EXPECT_EQ(g_posted[0].float_b, 7.0f);
    EXPECT_EQ(g_posted[0].object_id, 0x44u);
    EXPECT_EQ(g_posted[0].flag_b, 0u);
    EXPECT_EQ(kn_log(), "replan");
    EXPECT_EQ(get(n, kind_a::destination_ordered), 1u);
    EXPECT_EQ(rd8(LIST + 176), 1u);
    EXPECT_EQ(rdf(n + kind_a::last_destination), 30.0f);
    // A lone leader gets no follower orders, but the re-slot time restarts.
    g_posted.clear();
    set(n, kind_a::since_reslot, 6.0f);
    call(kind_a_advance_group, entry::kind_a_advance_group.addr, {n});
    EXPECT_TRUE(g_posted.empty());
    EXPECT_EQ(get(n, kind_a::since_reslot), 0.0f);
    // Followers are re-slotted with flag B for kind 1015; the goal object wins over the scan.
    add_member(1, 5002, 50, 0, 0);
    set(LIST, member_list::tracked_kind, 1015);
    set(n, kind_a::since_reslot, 6.0f);
    call(kind_a_advance_group, entry::kind_a_advance_group.addr, {n});
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].member, 1u);
    EXPECT_EQ(g_posted[0].flag_b, 1u);
    // The goal moved after the recheck time: the leader is sent again on the next call.
    vec(40, 0, 0, LIST + member_list::goal_position);
    set(n, kind_a::since_destination, 3.0f);
    call(kind_a_advance_group, entry::kind_a_advance_group.addr, {n});
    EXPECT_EQ(get(n, kind_a::destination_ordered), 0u);
    EXPECT_EQ(get(LIST, member_list::formed), 1u) << "the group counts as formed";
    g_posted.clear();
    set(LIST, member_list::tracked_kind, 1018);
    call(kind_a_advance_group, entry::kind_a_advance_group.addr, {n});
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].x, 77.0f) << "kind 1018 without a goal object takes the scan's spot";
}

TEST_F(KindAGroupTest, SetupChoosesTheBestOfFourAndAnnounces) {
    const u32 n = node_;
    add_member(0, 5001, 0, 0, 0);
    add_member(1, 5002, 0, 0, 0);
    // Scores of slots 0..3 (slot 3 lies above the count and is read as stored); 2 and 3 tie.
    const float scores[4] = {0.25f, 0.0f, 0.75f, 0.75f};
    for (u32 i = 0; i < 4; ++i) put_float(LIST + member_list::scores + 4 * i, scores[i]);
    set(entry::rng_main, game_rng::a, 0x12345678u);
    set(entry::rng_main, game_rng::b, 0x0BADF00Du);
    call(kind_a_setup_group, entry::kind_a_setup_group.addr, {n});
    // Three draws: the leader's announcement (always, by the chance set here), the group
    // planner's selector step, then the speaker, whose draw is odd: member 1.
    EXPECT_EQ(kn_log(), "replan,809d 346994E9 5001 1 from 5001,809d 529BB384 5002 1 from 5002");
    EXPECT_EQ(formation_kind(), 8u) << "the roles' formation";
    EXPECT_EQ(formation_scale(), 1.5f);
    const u32 g = n + kind_a::group_a;
    // The group planner ran one frame: its countdown fell by the frame time, and with no member
    // sighting anything it filled no row, so the step emptied the vector and kept it idle.
    const u32 t = get(g, advance_planner::table);
    EXPECT_EQ(get(g, advance_planner::countdown), -0.5f);
    EXPECT_EQ(get(t, mode_chain::mode), advance_planner::IDLE);
    for (u32 i = 0; i < advance_planner::STATES; ++i) EXPECT_EQ(rdf(square_table::vector(t) + 4 * i), 0.0f);
    EXPECT_EQ(get(g, member_group::chosen), 2u) << "ties keep the lower index";
    EXPECT_EQ(get(g, member_group::count), 2u);
    EXPECT_EQ(get(g, member_group::list), LIST);
    EXPECT_EQ(rd32(g + member_group::slots + 4), 1u);
    EXPECT_EQ(get(LIST, member_list::byte_75), 1u);
    EXPECT_EQ(get(n, kind_a::announcing), 1u);
    // Set up once: later calls only choose again; no score above the start keeps member 0.
    for (u32 i = 0; i < 4; ++i) put_float(LIST + member_list::scores + 4 * i, -1.0f);
    call(kind_a_setup_group, entry::kind_a_setup_group.addr, {n});
    EXPECT_EQ(kn_log(), "");
    EXPECT_EQ(get(g, advance_planner::countdown), -1.0f) << "the planner steps on every call";
    EXPECT_EQ(get(g, member_group::chosen), 0u);
    // A count above five fills five slots only.
    set(LIST, member_list::count, 9u);
    put_word(g + member_group::slots + 20, 0xABCDu);  // the word after the slots
    call(kind_a_setup_group, entry::kind_a_setup_group.addr, {n});
    EXPECT_EQ(get(g, member_group::count), 5u);
    EXPECT_EQ(rd32(g + member_group::slots + 20), 0xABCDu);
}

TEST_F(KindAGroupTest, SetupWithACompanionLeaderSignalsItOnce) {
    const u32 n = node_;
    const u32 leader = add_member(0, 5001, 0, 0, 0);
    companion_shape::mark(leader, true);
    call(kind_a_setup_group, entry::kind_a_setup_group.addr, {n});
    call(kind_a_setup_group, entry::kind_a_setup_group.addr, {n});
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].kind, 0x8056u);
    EXPECT_EQ(kn_log(), "replan");
    EXPECT_EQ(formation_kind(), 8u);
    EXPECT_EQ(get(n + kind_a::group_a, member_group::list), 0u) << "no member group";
}
}  // namespace
}  // namespace logic_kind_a_group_unit_test
