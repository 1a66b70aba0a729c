// The launch kinds' announcement 0x807D from a test carrier, read whole as the host receives it,
// and the launch angle that passes a point under gravity.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "game/netlayer/messages/net_message.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"
#include "tests/flow/registry_file.h"
#include "tests/support/object_message_log.h"
#include "tests/weapons/weapon_shots.h"

namespace weapons_weapon_launch_unit_test {
namespace {
using namespace weapon;
using namespace weapon_shots;
// launch() passes OWN and the kind as separate arguments. ARC_KIND has a registry entry in the
// set-up and KIND has none, so a launch of KIND flies straight.
constexpr u32 KIND = 0x23658CC3u, OWN = 0x600Du, ARC_KIND = 0x4227F65Au;
// SPEED times FACTOR is the length of each launch velocity, 20. BOUND is the most the hold
// fraction may reach.
constexpr float SPEED = 10.0f, FACTOR = 2.0f, BOUND = 1.0f;

// Every launch message as it reached the host: route, id, bits and the whole payload.
struct Launch {
    u32 route, id, bits;
    std::vector<u8> payload;
    // Joins four bytes with the lowest first: EF 0D 00 00 reads as 0xDEF. The payload is kept as
    // bytes because single-byte fields, at 0 and 24, lie between the words.
    u32 word(u32 off) const { return (u32)payload[off] | (u32)payload[off + 1] << 8 | (u32)payload[off + 2] << 16 | (u32)payload[off + 3] << 24; }
    float f(u32 off) const { return u2f(word(off)); }
};
std::vector<Launch> g_launches;
// Runs in place of the host's hook, with the message's address in a0. It copies the payload at
// once, so the checks do not rely on guest memory after the call, and it skips messages of other
// kinds. The 1 in v0 is its answer to the sender.
void hooked(CpuContext& c, u32) {
    const u32 m = c.a0();
    if (get(m, netmsg::kind) == weapon_msg::KIND_LAUNCH) {
        Launch l{get(m, netmsg::route), get(m, netmsg::id), get(m, netmsg::bits), {}};
        for (u32 i = 0; i < launch_msg::size; ++i) l.payload.push_back(rd8(get(m, netmsg::payload) + i));
        g_launches.push_back(l);
    }
    c.v0() = 1;
}

// Prepares one weapon whose launch is fully determined: no spread, a known attachment point and an
// aim straight ahead along z. Each test changes a few weapon or carrier fields, calls launch() and
// reads g_launches.
class WeaponLaunch : public ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        object_message_log::host_open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, 32);
        // Registered after host_open, so this test's own function is the last one put at HOOK.
        register_double(object_message_log::HOOK, hooked);
        g_launches.clear();
        image_f(entry::hold_and_axis_unit, BOUND);
        image_f(entry::launch_near_distance, 2.0f);
        image_f(entry::launch_vertical_y, 1.0f);
        entry::tracer_style_speed_scale.set(FACTOR);
        flow_registry::RegistryFile f;
        // The entry's bool property makes ARC_KIND fly in an arc. The id is the kind handed to the
        // launch, not the OWN that goes with it.
        f.start(1).type(0x8B251982u, 1).entry(ARC_KIND, 1).bool_prop(0x10ED0D4Eu, true);
        flow_registry::load(ctx, f);
        weapon_test::ready_weapon(W, CARRIER, KIND);
        set(W, launch_speed, SPEED);
        set(W, definition_key, 0xDEFu);
        set(W, list_byte, u8{1});
        set(W, slot_byte, u8{3});
        set(W, arc_angle, 0.5f);
        set(CARRIER, controllable::control_flags, 0x10u);  // no random spread
        wr32(CARRIER + 264, TARGET_ID);
        vec3_put(CARRIER + POSITION_AT, Vec3{1.0f, 2.0f, 3.0f});  // the attachment point
        // From (1, 2, 3) to here the direction is exactly (0, 0, 1), which lets the start and
        // velocity be compared without a tolerance.
        g.aim = {1.0f, 2.0f, 13.0f};  // 10 ahead along z
        // The two ids differ so that word 52 of the message tells which slot the launch asked: 61
        // for the current target, 62 for the chosen one.
        obj(CARRIER).current_target = 61;
        obj(CARRIER).chosen = 62;
    }
    // Clears the log first, so g_launches holds what this one call sent and a size of 1 means
    // exactly one message.
    void launch(u32 kind = KIND) {
        g_launches.clear();
        gcall<entry::weapon_launch_projectile>(ctx, W, OWN, kind);
    }
};

// A hold of 0.25 out of 1 is sent as the fraction 0.25. The counter starts at 0 and must stay
// there rather than go negative.
TEST_F(WeaponLaunch, TheAnnouncementCarriesTheShot) {
    set(W, hold_time, 0.25f);
    set(W, full_hold, 1.0f);
    launch();
    ASSERT_EQ(g_launches.size(), 1u);
    const Launch& l = g_launches[0];
    EXPECT_EQ(l.route, CARRIER_ID);
    EXPECT_EQ(l.id, CARRIER_ID);
    // This sender sets the reliable bit, unlike the launches beside the carrier and from the view.
    EXPECT_EQ(l.bits & netmsg::BIT_RELIABLE, netmsg::BIT_RELIABLE);
    EXPECT_EQ(l.payload[0], 1u);
    EXPECT_EQ(l.payload[24], 3u);
    EXPECT_EQ(l.word(4), OWN);
    EXPECT_EQ(l.word(8), KIND);
    EXPECT_EQ(l.word(12), 5u) << "the carrier's player id";
    EXPECT_EQ(l.word(16), CARRIER_ID);
    EXPECT_EQ(l.word(20), 0xDEFu);
    const float start[] = {1.0f, 2.0f, 3.0f}, velocity[] = {0.0f, 0.0f, SPEED * FACTOR};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(l.f(28 + 4 * i), start[i]) << i;
        EXPECT_EQ(l.f(40 + 4 * i), velocity[i]) << i;
    }
    EXPECT_EQ(g.aimed_at, TARGET) << "the target of +264 is aimed at";
    EXPECT_EQ(l.word(52), 62u) << "counter 0, aiming at targets: slot +356";
    EXPECT_EQ(l.f(56), 0.25f);
    EXPECT_EQ(get(W, counter), 0);
}

// The first three rows test the hold fraction: 3 / 1 is cut to BOUND, -1 / 1 is raised to 0, and a
// full hold time of 0 gives BOUND instead of a division by zero. The other rows test which id is
// sent. A running counter or held countdown picks 61; without aiming at targets it is 61 if the
// carrier wants one, else 999.
TEST_F(WeaponLaunch, HoldFractionAndChosenId) {
    struct Case {
        const char* what;
        float hold, full;
        i32 counter;
        float held;
        u32 no_target_aim, wants;
        float q;
        u32 id;
    } cases[] = {
        {"past the bound", 3.0f, 1.0f, 0, 0.0f, 0, 0, BOUND, 62},
        {"negative", -1.0f, 1.0f, 0, 0.0f, 0, 0, 0.0f, 62},
        {"no full hold time", 0.5f, 0.0f, 0, 0.0f, 0, 0, BOUND, 62},
        {"a running counter: the current target, read before the step", 0.0f, 1.0f, 1, 0.0f, 0, 0, 0.0f, 61},
        {"a held countdown: the current target", 0.0f, 1.0f, 0, 0.5f, 0, 0, 0.0f, 61},
        {"not aiming at targets, the carrier wants one", 0.0f, 1.0f, 0, 0.0f, NO_TARGET_AIM, 1, 0.0f, 61},
        {"not aiming at targets, none wanted", 0.0f, 1.0f, 0, 0.0f, NO_TARGET_AIM, 0, 0.0f, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(W, hold_time, c.hold);
        set(W, full_hold, c.full);
        set(W, counter, c.counter);
        set(W, held_countdown, c.held);
        set(W, flags, (get(W, flags) & ~NO_TARGET_AIM) | c.no_target_aim);
        obj(CARRIER).wants = c.wants;
        launch();
        ASSERT_EQ(g_launches.size(), 1u);
        EXPECT_EQ(g_launches[0].f(56), c.q);
        EXPECT_EQ(g_launches[0].word(52), c.id);
        // The object named at +264 is aimed at exactly when NO_TARGET_AIM is clear, whichever id
        // the message carries.
        EXPECT_EQ(g.aimed_at == TARGET, c.no_target_aim == 0);
    }
}

TEST_F(WeaponLaunch, ElsewhereOnlyTheCounterSteps) {
    set(W, flags, FLAGS_START);
    // From 1 the counter steps to 0, and from 0 it stays at 0.
    for (const i32 n : {1, 0}) {
        set(W, counter, n);
        launch();
        EXPECT_TRUE(g_launches.empty());
        EXPECT_EQ(get(W, counter), 0) << n;
    }
}

TEST_F(WeaponLaunch, AnArcWithoutTargetNearByIsVertical) {
    set(W, flags, get(W, flags) | NO_TARGET_AIM);
    // The near distance was set to 2 and counts as near itself. Both launches must go straight up
    // at full speed, (0, 20, 0), with no angle worked out.
    for (const float dz : {1.0f, 2.0f}) {  // nearer than the bound, and exactly at it
        g.aim = {1.0f, 2.0f, 3.0f + dz};
        launch(ARC_KIND);
        ASSERT_EQ(g_launches.size(), 1u);
        EXPECT_EQ(g_launches[0].f(40), 0.0f);
        EXPECT_EQ(g_launches[0].f(44), SPEED * FACTOR);
        EXPECT_EQ(g_launches[0].f(48), 0.0f);
    }
}

// The lower angle against the closed form (A = 1, B = 4 from the image's place; values from
// Python's math module), and the cases without a solution, which keep the angle's place.
TEST_F(WeaponLaunch, BallisticAngle) {
    // With k = g * x * x / (2 * v * v), the tangent t of the angle solves k * t * t - x * t + (k -
    // y) = 0, and the smaller root is taken. Here y counts downward: a level shot has dropped by k
    // when it reaches x, so the row with y = k (19.6) has the angle 0. For y = -30 the
    // discriminant is 100 - 4 * 19.6 * 49.6, below zero.
    image_f(entry::ballistic_a, 1.0f);
    image_f(entry::ballistic_b, 4.0f);
    const float nan = std::nanf("");
    struct Case {
        float x, y, v, g;
        bool solved;
        float angle;
    } cases[] = {
        {10.0f, 2.0f, 15.0f, 9.8f, true, 0.01784524994669617f},
        {30.0f, -5.0f, 25.0f, 9.8f, true, 0.42232082278243926f},
        {5.0f, 0.0f, 8.0f, 9.8f, true, 0.43600617091357924f},
        {10.0f, 10.0f * 10.0f * 9.8f / (2.0f * 5.0f * 5.0f), 5.0f, 9.8f, true, 0.0f},  // y = k
        {10.0f, -30.0f, 5.0f, 9.8f, false, 0.0f},   // a negative discriminant
        {10.0f, 2.0f, 15.0f, 0.0f, false, 0.0f},    // k = 0
        {10.0f, 2.0f, 15.0f, -9.8f, false, 0.0f},   // k < 0
        {10.0f, nan, 15.0f, 9.8f, false, 0.0f},
    };
    const u32 out = S + 0x20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.v << " " << c.g);
        // The 7 marks the output as untouched: a case without a solution must return 0 and leave
        // it there.
        wrf(out, 7.0f);
        EXPECT_EQ(gcall<entry::ballistic_launch_angle>(ctx, out, c.x, c.y, c.v, c.g), c.solved ? 1u : 0u);
        if (c.solved)
            EXPECT_NEAR(rdf(out), c.angle, 1e-5f);
        else
            EXPECT_EQ(rdf(out), 7.0f);
    }
}
}  // namespace
}  // namespace weapons_weapon_launch_unit_test
