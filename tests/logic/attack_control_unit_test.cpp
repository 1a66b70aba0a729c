// The attack pacing record: its start state and countdown, the re-arm spread, the update's
// lookups, announcement and busy wait, the clear-shot check (charged items, the segment query,
// the line of fire through the members) and the attack events.
#include <limits>
#include "game/objects/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "tests/logic/attack_fixture.h"

namespace logic_attack_control_unit_test {
namespace {
using namespace logic_test;

constexpr u32 OWNER = 1, TARGET = 2, OTHER = 3;
constexpr u32 OWNER_ID = 5001, TARGET_ID = 5002, OTHER_ID = 5003;
constexpr u32 REC = KN_SCRATCH + 0x100;  // a record outside any node
constexpr u32 CHARGED = 0x68E97EC6u;
// The blocks must not overlap. blocker() clears 0x100 bytes at each of three places, the vtable's
// from 0x20 below BLOCKER_VT, and BODY's range ends exactly where SEEN begins.
constexpr u32 BLOCKER = KN_SCRATCH + 0x400, BLOCKER_VT = KN_SCRATCH + 0x600, BLOCKER_FN = KN_SCRATCH + 0x700;
constexpr u32 BODY = KN_SCRATCH + 0x800;
constexpr u32 SEEN = KN_SCRATCH + 0x900;  // what a listed object's query test was handed

// Drives the attack functions on a record in scratch memory, with an owner at the origin and a
// target 10 units along z. SetUp gives the tuning values round numbers, so countdowns, hold times
// and shot counts can be worked out by hand. Results are read from the record and from kn_log(),
// the text of the calls the code sent out. The members are public because the case lambdas reach
// them through a reference to this class, which protected access would not allow from a derived
// test.
class AttackControlTest : public AttackFixture {
public:
    void SetUp() override {
        AttackFixture::SetUp();
        entry::attack_period_initial.set(4.0f);
        entry::attack_start_range.set(3.0f);
        // 1 / 2^31 turns a 31-bit draw into a fraction from 0 up to 1. The re-arm scale and the
        // count scale below are set alike.
        entry::attack_start_scale.set(1.0f / 2147483648.0f);
        entry::attack_rearm_default.set(6.0f);
        entry::attack_rearm_spread.set(0.25f);
        entry::attack_rearm_scale.set(1.0f / 2147483648.0f);
        // The range is squared: 400 means 20 units. The target at 10 (100) is inside, and one
        // moved to 30 (900) is outside.
        entry::attack_announce_range_sq.set(400.0f);
        entry::attack_hold_extra.set(0.5f);
        entry::attack_count_spread.set(0.5f);
        entry::attack_count_scale.set(1.0f / 2147483648.0f);
        entry::attack_charge_factor.set(2.0f);
        entry::attack_charge_max.set(10.0f);
        entry::attack_charge_busy.set(0.5f);
        entry::attack_charge_signal.set(4.0f);
        entry::attack_cos_max.set(1.0f);
        entry::attack_clearance_far.set(100.0f);
        entry::attack_cos_min.set(-1.0f);
        entry::attack_cone_half_angle.set(0.5f);
        owner_ = entity(OWNER, OWNER_ID, 0, 0, 0);
        target_ = entity(TARGET, TARGET_ID, 0, 0, 10);
        as_target(target_);
        // Several tests run SetUp once per case, so the record is cleared of what the previous
        // case left. The announced id then becomes 999, which no entity here has, so that an
        // untouched field can be told from a recorded target.
        for (u32 o = 0; o < attack_control::size; o += 4) put_word(REC + o, 0);
        set(REC, attack_control::announced, 999u);
    }
    // Passes ids, not addresses: the update has to find both objects itself and store them in the
    // record.
    void update(u32 target_id = TARGET_ID) { call(attack_control_update, entry::attack_control_update.addr, {REC, OWNER_ID, target_id}); }
    // The check reads the owner and the target from the record. No update has run before it in
    // these tests, so both addresses are written by hand.
    u32 clear_shot(u32 hash = 0, u32 item = 0) {
        set(REC, attack_control::owner_member, owner_);
        set(REC, attack_control::target, target_);
        return call(attack_control_clear_shot, entry::attack_control_clear_shot.addr, {REC, hash, item});
    }
    // The running flag means that the countdown is active. After an update or a shot it shows that
    // the record was re-armed.
    bool waiting() { return get(REC, attack_control::running) != 0; }
    // An object of the query table whose test reports a hit.
    void blocker() {
        for (u32 o = 0; o < 0x100; o += 4) put_word(BLOCKER + o, 0);
        for (u32 o = 0; o < 0x100; o += 4) put_word(BLOCKER_VT - 0x20 + o, 0);
        for (u32 o = 0; o < 0x100; o += 4) put_word(BODY + o, 0);
        put_word(BODY + 12, BODY + 0x40);  // a handle whose body has no flag set
        // Two virtual functions of the listed object: the one at slot 0x38 answers 1, and the one
        // at slot 0xD4 reports the hit by setting world_hit in the result that a2 points to.
        register_double(BLOCKER_FN, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(BLOCKER_FN + 16, [](CpuContext& c, u32) { set(c.a2(), qresult::world_hit, u8{1}); });
        put_word(BLOCKER, BLOCKER_VT);
        put_word(BLOCKER + 4, 7777);
        put_word(BLOCKER + 28, 0x2);
        // Its class describes a body of its own, so even in a networked game it drives the one
        // in its body word.
        set(BLOCKER, wobj::body, BODY);
        put_word(BLOCKER_VT + wobj::vslot::body_description.bytes, BLOCKER_FN + 32);
        register_double(BLOCKER_FN + 32, [](CpuContext& c, u32) { c.v0() = 2; });
        put_word(BLOCKER_VT + 0x38, BLOCKER_FN);
        put_word(BLOCKER_VT + 0xD4, BLOCKER_FN + 16);
        // The table is set up anew, so the blocker is its one entry, listed under the same id 7777
        // that is stored in the object.
        id_table_init(ctx, entry::query_object_table, 2);
        id_table_push(ctx, entry::query_object_table, BLOCKER, 7777);
    }
    u32 owner_ = 0, target_ = 0;
};

TEST_F(AttackControlTest, StartCountdownAndRearmFollowTheGenerator) {
    // The first countdown is one draw (0x31130120 from this state) times scale and range.
    call(attack_control_init, entry::attack_control_init.addr, {REC});
    // The start leaves the announced id alone: it is still the value from SetUp.
    EXPECT_EQ(get(REC, attack_control::announced), 999u);
    // 0x31130120 / 2^31 = 0.38339, times the range 3 gives 1.15018.
    EXPECT_FLOAT_EQ(get(REC, attack_control::countdown), 1.1501773595809937f);
    EXPECT_TRUE(waiting());
    EXPECT_EQ(get(REC, attack_control::period), 4.0f);
    // The countdown runs while the record waits and stops once below 0.
    struct Tick {
        float dt, left;
        bool running;
    } ticks[] = {{1.0f, 0.15017736f, true}, {0.15017736f, 0.0f, true}, {0.5f, -0.5f, false}, {2.0f, -0.5f, false}};
    // 1.15018 - 1 leaves 0.15018, and taking that away leaves 0, which still runs. The next 0.5
    // brings it to -0.5 and stops it, so the last tick of 2 seconds changes nothing.
    for (const Tick& t : ticks) {
        // The time step travels in float register 12, apart from the record address in the
        // argument list.
        ctx.setf(12, t.dt);
        call(attack_control_tick, entry::attack_control_tick.addr, {REC});
        EXPECT_NEAR(get(REC, attack_control::countdown), t.left, 1e-6f) << t.dt;
        EXPECT_EQ(waiting(), t.running) << t.dt;
    }
    // Re-armed from the owner's item value t = 2 with spread 0.25: within t (1 +- 0.25), the
    // value a reference generator gives for the next draw (0x380AAA3A).
    set(REC, attack_control::owner_member, owner_);
    tune(tuning_of(OWNER), kind_param::group_b, 2.0f);
    set(entry::rng_main, game_rng::a, 0x12345678u);
    set(entry::rng_main, game_rng::b, 0x0BADF00Du);
    // The generator words were just set by hand, so the result is fixed: 2 x (1 + 0.25 x (2 x
    // 0.38339 - 1)) = 1.88339, where 0.38339 is 0x31130120 / 2^31.
    call(attack_control_rearm, entry::attack_control_rearm.addr, {REC});
    EXPECT_FLOAT_EQ(get(REC, attack_control::countdown), 1.8833924531936646f);
    EXPECT_TRUE(waiting());
    // Without an item the default time stands: 6 (1 +- 0.25).
    set(loadout_of(OWNER), loadout::primary, u8{1});
    // The generator is not reset inside the loop, so the 50 rounds use successive draws. The
    // bounds are 6 x 0.75 = 4.5 and 6 x 1.25 = 7.5, the upper one excluded because the fraction
    // stays below 1.
    for (u32 k = 0; k < 50; ++k) {
        set(REC, attack_control::running, u8{0});
        call(attack_control_rearm, entry::attack_control_rearm.addr, {REC});
        const float c = get(REC, attack_control::countdown);
        EXPECT_GE(c, 4.5f);
        EXPECT_LT(c, 7.5f);
    }
}

TEST_F(AttackControlTest, UpdateResolvesAnnouncesWaitsAndFires) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and get the fixture as an
        // argument.
        void (*prepare)(AttackControlTest&);
        // Calls in the order sent, separated by commas, with the announcement before the attack.
        // In "807f 0 5001 3" the 5001 is the owner and 3 is the item's hold time 2.5 plus
        // attack_hold_extra 0.5. In the 809d entry 2748 is 0xABC in decimal.
        const char* log;
        bool waits;       // re-armed afterwards
        // 5002 means that the target was recorded, which also happens when no announcement goes
        // out, as for a target without a value or of another side. 999 means that the update did
        // not get that far or passed the recording over.
        u32 announced;
    } cases[] = {
        {"still counting down", [](AttackControlTest&) { set(REC, attack_control::running, u8{1}); }, "", true, 999},
        {"no carrier object", [](AttackControlTest& t) { t.empty_table(entry::lod_entity_table); }, "", false, 999},
        {"a dead target", [](AttackControlTest& t) { dead(t.target_); }, "", false, 999},
        {"an inactive target", [](AttackControlTest& t) { inactive(t.target_); }, "", false, 999},
        {"a target of table U is not announced", [](AttackControlTest& t) {
             // With the target gone from this table the attack still fires, but nothing is
             // announced and the id stays 999.
             t.empty_table(entry::entity_id_table);
             t.as_target(t.target_, false);
             set(t.target_, attacker::announce_value, 0xABCu);
         }, "807f 0 5001 3", true, 999},
        {"announced in range, then a timed attack from the item", [](AttackControlTest& t) {
             set(t.target_, attacker::announce_value, 0xABCu);
         }, "809d 5001 2748 5002 0,807f 0 5001 3", true, 5002},
        {"recorded without a value", [](AttackControlTest&) {}, "807f 0 5001 3", true, 5002},
        {"a target whose life is no number is not dead", [](AttackControlTest& t) {
             // Dead is tested as life at or below 0. A comparison with a value that is not a
             // number is false, so this target counts as alive; testing for "not above 0" would
             // turn the case round.
             wrf(t.target_ + M_LIFE, std::numeric_limits<float>::quiet_NaN());
         }, "807f 0 5001 3", true, 5002},
        {"another side is not announced", [](AttackControlTest& t) {
             set(t.target_, attacker::announce_value, 0xABCu);
             set(t.target_, attacker::side, SIDE_GONE);
         }, "807f 0 5001 3", true, 5002},
        {"a side out of the game mode is not announced", [](AttackControlTest& t) {
             set(t.target_, attacker::announce_value, 0xABCu);
             set(t.target_, attacker::side, SIDE_MODE2);
             // This case and the next differ in the mode flags alone: with 0x2 the side is left
             // out, with 0x5 it is announced. The target is recorded in both.
             entry::mode_flags.set(0x2u);
         }, "807f 0 5001 3", true, 5002},
        {"a side of the game mode is announced", [](AttackControlTest& t) {
             set(t.target_, attacker::announce_value, 0xABCu);
             set(t.target_, attacker::side, SIDE_MODE2);
             entry::mode_flags.set(0x5u);
         }, "809d 5001 2748 5002 0,807f 0 5001 3", true, 5002},
        {"out of range", [](AttackControlTest& t) {
             set(t.target_, attacker::announce_value, 0xABCu);
             // 30 squared is 900, above 400: the target is neither announced nor recorded, yet the
             // attack itself is still made.
             place(t.target_, 0, 0, 30);
         }, "807f 0 5001 3", true, 999},
        {"never announced by its carrier", [](AttackControlTest& t) {
             set(t.target_, attacker::announce_value, 0xABCu);
             set(t.owner_, carrier_obj::flags, carrier_obj::NEVER_ANNOUNCE);
         }, "807f 0 5001 3", true, 999},
        {"a busy item waits", [](AttackControlTest&) { set(item_of(OWNER), carried_item::busy_word, 1u); }, "", true, 5002},
        {"a busy item by its time", [](AttackControlTest&) { set(item_of(OWNER), carried_item::busy_time, 0.1f); }, "", true, 5002},
        {"no carried items: no busy test, no shot", [](AttackControlTest& t) {
             set(item_of(OWNER), carried_item::busy_word, 1u);
             set(t.owner_, carrier_obj::items, 0u);
         }, "", false, 5002},
        {"no current item", [](AttackControlTest&) {
             set(item_of(OWNER), carried_item::busy_word, 1u);
             set(carried_of(OWNER), carried_items::primary, u8{2});
         }, "", false, 5002},
    };
    for (const Case& c : cases) {
        // The test framework has already run SetUp once, and it runs TearDown after the last case.
        // Closing first and opening again keeps the two paired and gives each case fresh objects.
        TearDown();
        SetUp();
        set(item_of(OWNER), carried_item::hold_time, 2.5f);
        tune(tuning_of(OWNER), kind_param::group_b, 2.0f);
        // Runs after the shared hold time and re-arm value are set, so that a case can override
        // them.
        c.prepare(*this);
        update();
        EXPECT_EQ(kn_log(), c.log) << c.what;
        EXPECT_EQ(waiting(), c.waits) << c.what;
        EXPECT_EQ(get(REC, attack_control::announced), c.announced) << c.what;
    }
}

TEST_F(AttackControlTest, AnnouncedOncePerTarget) {
    set(target_, attacker::announce_value, 0xABCu);
    set(item_of(OWNER), carried_item::hold_time, 2.5f);
    update();
    set(REC, attack_control::running, u8{0});
    // The first update re-armed the record, so the flag has to be cleared or this call would stop
    // at the countdown. It fires again without announcing, because the recorded id is already
    // 5002.
    update();
    EXPECT_EQ(kn_log(), "809d 5001 2748 5002 0,807f 0 5001 3,807f 0 5001 3");
    EXPECT_EQ(get(REC, attack_control::owner_member), owner_);
    EXPECT_EQ(get(REC, attack_control::listed), target_);
    EXPECT_EQ(get(REC, attack_control::target), target_);
}

TEST_F(AttackControlTest, FireChoosesTimeOrShotCount) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        // The order of choice is the item's hold time, then the session value, then the shot
        // count. The first case sets all three and the hold time wins: 2.5 + 0.5 = 3. The second
        // falls to the session value, which takes the item's own extra: 1.25 + 0.25 = 1.5.
        float hold, session;
        // The count is sent as one byte: 257 AND 0xFF = 1. With the spread of -1.166 the offset
        // converts to -1, so 10 becomes 9.
        u32 shots;
        float spread;
        const char* log;
        bool rearmed;
    } cases[] = {
        {"the item's own time", 2.5f, 9.0f, 10, 0.5f, "807f 0 5001 3", true},
        {"the session value plus the item's extra", 0.0f, 1.25f, 10, 0.5f, "807f 0 5001 1.5", true},
        // x = 10 * 0.5 * (2 * 0x31130120 / 2^31 - 1) = -1.166: 9 shots.
        {"a spread shot count", 0.0f, 0.0f, 10, 0.5f, "807e 0 9 5001", true},
        {"the count wraps to a byte", 0.0f, 0.0f, 257, 0.0f, "807e 0 1 5001", true},
        // A spread that is not a number converts to 0x7FFFFFFF: (11 + 0x7FFFFFFF) AND 0xFF.
        {"a spread that is not a number", 0.0f, 0.0f, 11, nan, "807e 0 10 5001", true},
        {"no shots: no attack and no re-arm", 0.0f, 0.0f, 0, 0.5f, "", false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        set(REC, attack_control::owner_member, owner_);
        set(item_of(OWNER), carried_item::hold_time, c.hold);
        set(item_of(OWNER), carried_item::hold_extra, 0.25f);
        tune(tuning_of(OWNER), kind_param::group_c, c.session);
        tune_count(tuning_of(OWNER), c.shots);
        // Must follow SetUp, which puts the spread back to 0.5 for each case.
        entry::attack_count_spread.set(c.spread);
        call(attack_control_fire, entry::attack_control_fire.addr, {REC});
        EXPECT_EQ(kn_log(), c.log) << c.what;
        EXPECT_EQ(waiting(), c.rearmed) << c.what;
    }
}

TEST_F(AttackControlTest, ClearShotChecksChargeQueryAndLineOfFire) {
    struct Case {
        const char* what;
        void (*prepare)(AttackControlTest&);
        u32 hash;
        u32 clear;
        // Set when the segment query or a member blocks the line; the record then waits 1 second
        // before another try. A refusal for the charge, for a target at the owner's spot or for a
        // dead owner sets no wait.
        bool waits;
        const char* log;
    } cases[] = {
        {"a free line", nullptr, 0, 1, false, ""},
        {"a charged item above the busy threshold and idle", [](AttackControlTest&) { set(item_of(OWNER), carried_item::charge, 1.0f); },
         CHARGED, 0, false, ""},
        {"a charged item above the signal threshold", [](AttackControlTest&) {
             set(item_of(OWNER), carried_item::charge, 3.0f);
             set(item_of(OWNER), carried_item::busy_word, 1u);
         }, CHARGED, 0, false, "8080 0 5001"},
        {"a low charge goes on", [](AttackControlTest&) { set(item_of(OWNER), carried_item::charge, 0.1f); }, CHARGED, 1, false, ""},
        {"the query hits", [](AttackControlTest& t) { t.blocker(); }, 0, 0, true, ""},
        {"a member close to the line", [](AttackControlTest& t) { t.entity(OTHER, OTHER_ID, 0.2f, 0, 5); }, 0, 0, true, ""},
        {"a member beyond the target", [](AttackControlTest& t) { t.entity(OTHER, OTHER_ID, 0.2f, 0, 15); }, 0, 1, false, ""},
        {"a member of another side", [](AttackControlTest& t) {
             set(t.entity(OTHER, OTHER_ID, 0.2f, 0, 5), attacker::side, 9u);
         }, 0, 1, false, ""},
        {"a dead member", [](AttackControlTest& t) { dead(t.entity(OTHER, OTHER_ID, 0.2f, 0, 5)); }, 0, 1, false, ""},
        {"a member at the origin, far clearance", [](AttackControlTest& t) { t.entity(OTHER, OTHER_ID, 0, 0, 0); }, 0, 1, false, ""},
        {"a member at the origin, near clearance", [](AttackControlTest& t) {
             // The member stands on the owner's own spot, at distance 0 and with no direction to
             // measure. The case differs from the one before in attack_clearance_far alone, 0.25
             // in place of 100, and that turns the answer round.
             t.entity(OTHER, OTHER_ID, 0, 0, 0);
             entry::attack_clearance_far.set(0.25f);
         }, 0, 0, true, ""},
        {"a target at the origin", [](AttackControlTest& t) { place(t.target_, 0, 0, 0); }, 0, 0, false, ""},
        {"a dead owner", [](AttackControlTest& t) { dead(t.owner_); }, 0, 0, false, ""},
        // Dead is a life at or below 0: a life that is no number is not.
        {"a member whose life is no number stands in the way", [](AttackControlTest& t) {
             // As with the target of an update, the comparison with 0 is false, so this member
             // counts as alive and blocks the shot like a living one.
             wrf(t.entity(OTHER, OTHER_ID, 0.2f, 0, 5) + M_LIFE, std::numeric_limits<float>::quiet_NaN());
         }, 0, 0, true, ""},
        {"an owner whose life is no number", [](AttackControlTest& t) {
             wrf(t.owner_ + M_LIFE, std::numeric_limits<float>::quiet_NaN());
         }, 0, 1, false, ""},
        {"a target whose life is no number", [](AttackControlTest& t) {
             wrf(t.target_ + M_LIFE, std::numeric_limits<float>::quiet_NaN());
         }, 0, 1, false, ""},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        if (c.prepare) c.prepare(*this);
        EXPECT_EQ(clear_shot(c.hash, item_of(OWNER)), c.clear) << c.what;
        EXPECT_EQ(waiting(), c.waits) << c.what;
        // The wait is exactly 1 second and not spread by the generator, hence the exact
        // comparison.
        if (c.waits) { EXPECT_EQ(get(REC, attack_control::countdown), 1.0f) << c.what; }
        EXPECT_EQ(kn_log(), c.log) << c.what;
        // The counter is above 0 while a walk is under way, and removals are then merely marked. A
        // return from the middle of the walk that did not lower it would keep marked members in
        // the table.
        EXPECT_EQ(get(entry::member_table, idtab::walks), 0u) << c.what << ": the walk gives the counter back";
    }
}

TEST_F(AttackControlTest, TheSegmentIsTheLineOfFireDividedByItsLength) {
    // The listed object's own test sees the query: it keeps the segment's vector and hits nothing.
    blocker();
    // Registered after blocker(), so it takes the place of the function that reports a hit. It
    // copies the three direction words from the query in a1 and leaves the result untouched, which
    // is why the shot comes out clear.
    register_double(BLOCKER_FN + 16, [](CpuContext& c, u32) {
        for (u32 k = 0; k < 3; ++k) wr32(SEEN + 4 * k, rd32(c.a1() + query::direction + 4 * k));
    });
    // The squares 2.25 + 0.0625 + 1 add up to 3.3125, whose root is the length 1.82002747.
    place(target_, 1.5f, 0.25f, 1.0f);
    EXPECT_EQ(clear_shot(), 1u);
    // 1.5 over the length 1.82002747 rounds to 0x3F52FC5F; 1.5 times the rounded reciprocal of the
    // length would give 0x3F52FC5E.
    EXPECT_EQ(rd32(SEEN), 0x3F52FC5Fu);
}

TEST_F(AttackControlTest, ClearShotWalkPurgesWhatWasRemovedMeanwhile) {
    // A member marked while another walk ran is passed over, and purged when this walk ends.
    const u32 n = entity(OTHER + 1, OTHER_ID + 1, 0.2f, 0, 5);
    set(entry::member_table, idtab::walks, 1u);
    // With the walk counter at 1 the removal just marks the member, which stays in the table and
    // in the count read below.
    id_table_remove(ctx, entry::member_table, n, Flavour::id_vbase);
    set(entry::member_table, idtab::walks, 0u);
    const u32 before = get(entry::member_table, idtab::count);
    // The marked member stands 0.2 beside the line at half the distance, where a live one blocks
    // the shot. A clear result therefore shows that it was passed over.
    EXPECT_EQ(clear_shot(), 1u);
    EXPECT_EQ(get(entry::member_table, idtab::count), before - 1);
}

TEST_F(AttackControlTest, StaticsFillTheColours) {
    // Set before the call because the fill multiplies by it: 160 is 80 x 2, and 510, the float at
    // index 11 (44 / 4), is 255 x 2.
    entry::attack_control_colour_scale.set(2.0f);
    gcall<entry::attack_control_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::attack_control_colours), 160.0f);
    EXPECT_EQ(rdf(entry::attack_control_colours + 44), 510.0f);
}
}  // namespace
}  // namespace logic_attack_control_unit_test
