// The formation group over time on real companions, commanders and path sets: the leader's copy,
// the timers, the watch of the leader's target (the new-target event once, the dwell on a ground
// vehicle that dispatches a follower against the vehicle's path set), the recruitment tests and
// limit, the attack order with its cooldown; and the slot positions against a quaternion
// rotation worked out here in double precision.
#include <cmath>
#include "game/flow/flow/entries.h"
#include "tests/sides/formation_fixture.h"

namespace formation_update_test {
using namespace formation_test;
namespace fg = formation_group;

// Builds on the formation fixture with commanders, a message pool and path sets, and gives every
// test the same clock and tunables, so the timer values asserted below can be worked out by hand.
class FormationUpdateTest : public FormationFixture {
protected:
    void SetUp() override {
        FormationFixture::SetUp();
        commanders_open();
        net_message_pool_open(64);
        entry::path_set_colour_scale.set(1.0f);
        call_at(entry::path_set_static_init_ctor.addr);
        entry::game_type.set(0);
        // One tick is longer than the scan period. The scan timer starts at 1.0, reaches 0 on the
        // first update and is reset to 0.5, then goes below 0 on the next, so each update scans
        // unless a test lowers the delta.
        entry::game_delta.set(1.0f);
        entry::formation_scan_period.set(0.5f);
        entry::formation_dwell_limit.set(1.0f);
        entry::formation_cooldown.set(4.0f);
    }
    void update(u32 g) { gcall<entry::formation_group_update>(ctx, g); }
    // A path set is matched to its vehicle by the owner id at +128, while orders carry the set's
    // own id from +4. The id must be in place before the insert into the table keyed by it.
    u32 path_set(u32 i, u32 id, u32 owner) {
        const u32 s = F_SETS + 0x100 * i;
        for (u32 o = 0; o < 0x100; o += 4) put_word(s + o, 0);
        put_word(s, F_SET_VT);
        put_word(s + 4, id);
        put_word(s + 128, owner);
        id_table_insert(ctx, entry::type803c_objects_by_id, s, Flavour::game);
        return s;
    }
    // A leader 100 (high id range) with follower 101, in a group of side 1; the follower's node
    // names commander `c` when given.
    u32 pair(u32 c = 0) {
        // The controller word goes in after companion(), which zeroes the whole object. Without a
        // high-range leader no join or dispatch events are sent.
        put_word(companion(0, 100) + HIGH, PLAYER);
        companion(1, 101);
        const u32 g = create(1, 100);
        add(g, 101);
        // Adding a member directly does not call the companion's group setter, so the word that
        // setter would fill is written by hand.
        put_word(comp_at(1) + 328, gid(g));
        // Replaces the 999 that companion() left in the follower's node with the commander's id,
        // so that a dispatch can also be checked in the commander's member record.
        if (c != 0) put_word(F_NODES + 0x40 + 56, rd32(c + 4));
        take_flog();
        return g;
    }
};

// Companion 100 is never built, so the leader does not resolve. Only 101 is told it has no group,
// and the timers stay at 2.0 and 1.0, where a tick would have taken 1.0 off both.
TEST_F(FormationUpdateTest, LeaderGoneDisbandsBeforeAnyTimer) {
    companion(1, 101);
    const u32 g = create(1, 100);
    add(g, 101);
    take_flog();
    set(g, fg::cooldown, 2.0f);
    update(g);
    EXPECT_EQ(take_flog(), "group 101 999 0,leave " + std::to_string(gid(g)));
    EXPECT_EQ(get(g, fg::cooldown), 2.0f);
    EXPECT_EQ(get(g, fg::scan_timer), 1.0f);
}

TEST_F(FormationUpdateTest, BetweenScansOnlyTheCopyAndTheCooldown) {
    const u32 g = pair();
    const u32 lead = comp_at(0);
    vec3_put(lead + F_POS, Vec3{1, 2, 3});
    vec3_put(lead + SECOND, Vec3{4, 5, 6});
    // Nine different values, 10 to 18, so that a swapped or skipped basis element shows up.
    for (u32 k = 0; k < 9; ++k) put_float(lead + BASIS + 4 * k, 10.0f + (float)k);
    put_word(lead + TARGET_WORD, 55);
    // A quarter tick leaves the scan timer at 0.75, still above 0, so target 55 is not looked at.
    // The values are exact in binary, which allows equality checks on floats.
    entry::game_delta.set(0.25f);
    set(g, fg::cooldown, 2.0f);
    update(g);
    EXPECT_EQ(vec3_at(g + fg::leader_position).z, 3.0f);
    EXPECT_EQ(vec3_at(g + fg::leader_second).x, 4.0f);
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(rdf(g + fg::leader_basis + 4 * k), 10.0f + (float)k);
    EXPECT_EQ(get(g, fg::cooldown), 1.75f);
    EXPECT_EQ(get(g, fg::scan_timer), 0.75f);
    EXPECT_EQ(get(g, fg::target), 999u) << "no scan yet";
    EXPECT_EQ(take_flog(), "");
}

// A starfighter target is taken once with one event; a ground vehicle is never taken, and the
// dwell on it dispatches the follower against the vehicle's path set, cooldown or not.
TEST_F(FormationUpdateTest, WatchingTheLeadersTarget) {
    const u32 c = commander(1);
    const u32 rec = file(c, 1, 101, 1);
    const u32 g = pair(c);
    target(5, 300, 0x8004);
    target(6, 301, 0x801E);
    // Owned by vehicle 301 but with id 700, so the order logged below shows which of the two ids
    // was sent.
    const u32 ps = path_set(0, 700, 301);
    put_word(comp_at(0) + TARGET_WORD, 300);
    update(g);
    EXPECT_EQ(get(g, fg::target), 300u);
    EXPECT_EQ(get(g, fg::scan_timer), 0.5f) << "reset to the period";
    EXPECT_EQ(take_flog(), "event F6F0838A 101 1 from 101");
    update(g);
    EXPECT_EQ(take_flog(), "") << "the same target: no second event";
    put_word(comp_at(0) + TARGET_WORD, 301);
    set(g, fg::cooldown, 3.0f);
    struct Step {
        float dwell;
        const char* log;
    } steps[] = {{0.5f, ""}, {1.0f, ""}, {0.5f, "order 1 2 700 0,event E9CD5C3B 101 1 from 101,group 101 999 0"}};
    // Dwell grows by the scan period of 0.5, not by the delta of 1.0. Reaching the limit of 1.0
    // does not dispatch in that scan; the third scan does, and the count is then back at 0.5.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.dwell);
        update(g);
        EXPECT_EQ(get(g, fg::target), 999u);
        EXPECT_EQ(get(g, fg::dwell), s.dwell);
        EXPECT_EQ(take_flog(), s.log);
    }
    // The dispatch sets the full cooldown after this update's tick; otherwise 3.0 would be read
    // here.
    EXPECT_EQ(get(g, fg::cooldown), 4.0f);
    EXPECT_EQ(slots(g), "100:0");
    EXPECT_EQ(get(rec, cmember::order_code), 2u);
    EXPECT_EQ(get(rec, cmember::order_target), rd32(ps + 4));
    // With no target the dwell drops from 0.5 to 0, so time spent on a vehicle does not carry over
    // to a later one.
    put_word(comp_at(0) + TARGET_WORD, 999);
    update(g);
    EXPECT_EQ(get(g, fg::dwell), 0.0f);
}

// Each test a candidate must pass, one broken at a time; the one at exactly the radius joins.
TEST_F(FormationUpdateTest, Recruitment) {
    const u32 c = commander(1);
    put_word(companion(0, 100) + HIGH, PLAYER);
    const u32 g = create(1, 100);
    struct Case {
        const char* what;
        void (*spoil)(u32 cand, u32 rec);
        bool joins;
    } cases[] = {
        {"at the radius", [](u32, u32) {}, true},
        {"dead", [](u32 f, u32) { wrf(f + F_BODY + 40, 0.0f); }, false},
        {"not recruitable", [](u32 f, u32) { wr32(f + 192, 2); }, false},
        {"other side", [](u32 f, u32) { wr32(f + 4, 0); }, false},
        {"other class", [](u32 f, u32) { wr32(f + 256, 0x1234); }, false},
        {"ordered", [](u32, u32 r) { wr32(r + 8, 2); }, false},
        {"too far", [](u32 f, u32) { wrf(f + F_POS, 10.001f); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Rebuilt for each case, so one spoiled field cannot leak into the next. Team code 3
        // passes for a group of side 1, as code 1 does elsewhere, while 0 is refused. At x = 10
        // the squared distance is 100, equal to the squared radius; 10.001 gives about 100.02 and
        // fails.
        const u32 f = companion(1, 101, 3, 10.0f);
        const u32 r = file(c, 1, 101, 1);
        k.spoil(f, r);
        update(g);
        EXPECT_EQ(slots(g), k.joins ? "100:0 101:1" : "100:0");
        EXPECT_EQ(take_flog(), k.joins ? "event 83B817DB 101 1 from 101,group 101 " + std::to_string(gid(g)) + " 0" : "");
        // Does nothing in the cases where 101 did not join. The record and the companion are then
        // unlisted because the next case files the same id again.
        gcall<entry::formation_group_remove_member>(ctx, gid(g), 101u);
        gcall<entry::id_record_remove>(ctx, commander::table_of(c, 1), r);
        id_table_remove(ctx, entry::flyer_companions_by_id, f, Flavour::id_vbase);
        take_flog();
    }
    // Walks must be closed on the rejecting paths too; a count left above 0 would mean that
    // removals are only marked and not purged.
    EXPECT_EQ(get(u32{entry::flyer_companions_by_id}, idtab::walks), 0u);
}

// A candidate leading a group of its own leaves it (disbanding it); one in a group of two stays.
// In a team game type only a table-R object naming the leader lets the group grow.
TEST_F(FormationUpdateTest, RecruitingFromOtherGroupsAndTheTeamLimit) {
    const u32 c = commander(1);
    companion(0, 100);
    const u32 g = create(1, 100);
    const u32 f = companion(1, 101, 1, 1.0f);
    file(c, 1, 101, 1);
    const u32 own = create(1, 101);
    put_word(f + 328, gid(own));
    // At 50 it lies outside the radius of 10, so it only serves to bring the other group up to two
    // members.
    companion(2, 102, 1, 50.0f);  // too far to join anyone
    add(own, 102);
    update(g);
    EXPECT_EQ(slots(g), "100:0") << "its group holds two";
    gcall<entry::formation_group_remove_member>(ctx, gid(own), 102u);
    take_flog();
    // Candidate 101 now leads a group of one and passes the other tests, so the game type alone
    // holds it back in the next update.
    entry::game_type.set(2);
    update(g);
    EXPECT_EQ(slots(g), "100:0") << "team game type, no table-R object";
    // Not listed among the flyers, so it cannot be recruited itself; it counts only through its
    // word at +44, which names leader 100.
    const u32 r = companion(5, 500, 4, 0, 0, 0, false);
    put_word(r + 44, 100);
    id_table_insert(ctx, entry::type8018_objects_by_id, r, Flavour::id_vbase);
    update(g);
    EXPECT_EQ(slots(g), "100:0 101:1");
    // Order matters: the old group is disbanded first, which sets the companion's group to 999,
    // and only then is the new id set. The reverse would leave it with no group. No join event
    // appears, as this leader has no high-range controller.
    EXPECT_EQ(take_flog(), "group 101 999 0,leave " + std::to_string(gid(own)) + ",group 101 " + std::to_string(gid(g)) + " 0");
    EXPECT_EQ(get(u32{entry::type8018_objects_by_id}, idtab::walks), 0u);
}

TEST_F(FormationUpdateTest, AttackOrderAndItsCooldown) {
    const u32 c = commander(1);
    const u32 rec = file(c, 1, 101, 1);
    const u32 g = pair(c);
    target(5, 300, 0x8004);
    set(g, fg::cooldown, 0.5f);
    gcall<entry::formation_group_order_attack>(ctx, g, 300u);
    EXPECT_EQ(take_flog(), "") << "during the cooldown";
    set(g, fg::cooldown, 0.0f);
    gcall<entry::formation_group_order_attack>(ctx, g, 301u);
    EXPECT_EQ(take_flog(), "") << "a target that does not resolve";
    gcall<entry::formation_group_order_attack>(ctx, g, 300u);
    // Unlike the ground vehicle case, the order names the target itself, 300, with code 4. The
    // follower then leaves the group.
    EXPECT_EQ(take_flog(), "order 1 4 300 0,event E9CD5C3B 101 1 from 101,group 101 999 0");
    EXPECT_EQ(get(rec, cmember::order_code), 4u);
    EXPECT_EQ(get(g, fg::cooldown), 4.0f);
    set(g, fg::cooldown, 0.0f);
    gcall<entry::formation_group_dispatch_follower>(ctx, g, 300u, 0x8004u);
    EXPECT_EQ(take_flog(), "") << "no follower left";
    // The cooldown starts only when a follower is really sent.
    EXPECT_EQ(get(g, fg::cooldown), 0.0f);
}

// ---- Slot positions -----------------------------------------------------------------------------
struct D3 {
    double x, y, z;
};
// A zero vector comes back unchanged instead of dividing 0 by 0; the "no axis" and "no offset"
// cases depend on it.
D3 sub_unit(D3 v) {
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return n == 0 ? v : D3{v.x / n, v.y / n, v.z / n};
}
// Rotation of w by the quaternion (u, s): 2(u.w)u + (s^2 - u.u)w + 2s(u x w).
D3 rotate(D3 u, double s, D3 w) {
    // With a unit axis, k is the cosine of the full angle. With a zero axis u is 0 and the result
    // is w scaled by s squared: in "no axis" the half angle is 0.4, so the offset shrinks to about
    // 0.848 of its length.
    const double d = u.x * w.x + u.y * w.y + u.z * w.z, k = s * s - (u.x * u.x + u.y * u.y + u.z * u.z);
    const D3 h{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    return D3{2 * d * u.x + k * w.x + 2 * s * h.x, 2 * d * u.y + k * w.y + 2 * s * h.y, 2 * d * u.z + k * w.z + 2 * s * h.z};
}

TEST_F(FormationUpdateTest, SlotPositions) {
    entry::formation_angle_scale.set(2.0f);
    entry::formation_distance1.set(3.0f);
    entry::formation_distance2.set(5.0f);
    companion(1, 101);
    companion(2, 102);
    const u32 g = create(1, 100);
    add(g, 101);
    add(g, 102);
    // Written straight into the group, since no update runs here to copy it from a leader.
    vec3_put(g + fg::leader_position, Vec3{1, 2, 3});
    struct Case {
        const char* what;
        float angle;
        float e[9];
    } cases[] = {
        {"turned", 0.3f, {0.8f, 0.6f, 0.0f, -0.6f, 0.8f, 0.0f, 0.0f, 0.0f, 2.0f}},
        {"tilted", 0.7f, {1.0f, 0.2f, 1.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.3f, 1.0f}},
        {"no angle", 0.0f, {1, 1, 0, 0, 1, 0.5f, 0, 0, 1}},
        {"no axis", 0.4f, {1, 0, 1, 0, 0, 1, 0, 1, 1}},
        {"no offset", 0.4f, {1, 1, 0, 0, 1, 0, 0, 1, 0}},
    };
    for (const Case& k : cases) {
        entry::formation_angle.set(k.angle);
        for (u32 i = 0; i < 9; ++i) put_float(g + fg::leader_basis + 4 * i, k.e[i]);
        for (u32 id : {100u, 101u, 102u}) {
            SCOPED_TRACE(std::string(k.what) + " member " + std::to_string(id));
            const bool first = id == 101;
            // Slot 1 turns the opposite way and uses the first distance; the leader and slot 2
            // share the other sign and distance. For "turned", 101 has a = -0.6 and length 3,
            // giving an offset of about (-1.355, 1.016, 2.476) and a position of (-0.355, 3.016,
            // 5.476).
            const double a = 2.0 * (first ? -k.angle : k.angle), len = first ? 3.0 : 5.0;
            const D3 u = sub_unit(D3{k.e[2], k.e[5], k.e[8]}), axis = sub_unit(D3{k.e[1], k.e[4], 0});
            const double s = std::sin(a / 2);
            const D3 r = rotate(D3{axis.x * s, axis.y * s, axis.z * s}, std::cos(a / 2), D3{len * u.x, len * u.y, len * u.z});
            vec3_put(F_OUT, Vec3{-7, -7, -7});
            ASSERT_EQ(gcall<entry::formation_slot_position>(ctx, g, id, F_OUT), 1u);
            const Vec3 got = vec3_at(F_OUT);
            EXPECT_NEAR(got.x, 1 + r.x, 1e-5);
            EXPECT_NEAR(got.y, 2 + r.y, 1e-5);
            EXPECT_NEAR(got.z, 3 + r.z, 1e-5);
            if (k.angle == 0.0f) { EXPECT_NEAR(got.z, 3 + len * u.z, 1e-5) << "on the offset axis"; }
        }
    }
    // Neither id is a member, so the call returns 0 and must leave the output at its -7 filler.
    for (u32 id : {999u, 103u}) {
        vec3_put(F_OUT, Vec3{-7, -7, -7});
        EXPECT_EQ(gcall<entry::formation_slot_position>(ctx, g, id, F_OUT), 0u) << id;
        EXPECT_EQ(vec3_at(F_OUT).x, -7.0f);
    }
}
}  // namespace formation_update_test
