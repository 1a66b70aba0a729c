// The two launch kinds that announce their shot 0x807D: beside the carrier (its frame, motion and
// target ahead) and from the steering player's view (the render view put back afterwards).
#include <gtest/gtest.h>
#include <cmath>
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"
#include "tests/flow/registry_file.h"
#include "tests/weapons/weapon_rays.h"

namespace weapons_weapon_launch_events_unit_test {
namespace {
using namespace weapon;
using namespace weapon_rays;
// OWN goes into the weapon's own_kind and differs from both kinds, so word 4 (own kind) and word 8
// (kind) of a message cannot be mixed up unnoticed.
constexpr u32 BESIDE_KIND = 0xF968C3BBu, VIEW_KIND = 0x8AF75923u, OWN = 0x600Du;
constexpr float AHEAD = 4.0f, STRENGTH = 2.0f, MOTION_WEIGHT = 0.5f, REACH = 3.0f;

// `off` is the byte offset of x in the payload, with y and z in the two words after it. The
// tolerance allows for rounding in the sums and products behind the expected values.
void expect_vec(const Sent& s, u32 off, Vec3 want) {
    EXPECT_NEAR(s.f(off), want.x, 1e-5f) << off;
    EXPECT_NEAR(s.f(off + 4), want.y, 1e-5f) << off;
    EXPECT_NEAR(s.f(off + 8), want.z, 1e-5f) << off;
}

// Sets up a weapon that may fire at once on a carrier whose position, frame and ids all have
// distinct values, so each field of a message shows where it was read. The tests vary the motion,
// the target or the hold, call one sender and read the launch messages collected in g_sent.
class LaunchEvents : public ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        messages_open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        flow_registry::RegistryFile f;
        // The entry is filed under OWN, not under the weapon's kind. Its float property holds
        // AHEAD, the distance the target must lie beyond in the first test.
        f.start(1).type(0x8B251982u, 1).entry(OWN, 1).float_prop(0x78A23746u, AHEAD);
        flow_registry::load(ctx, f);
        image_f(entry::launch_event_strength, STRENGTH);
        image_f(entry::launch_event_motion_weight, MOTION_WEIGHT);
        image_f(entry::launch_event_start_reach, REACH);
        image_f(entry::view_launch_strength, 8.0f);
        weapon_test::ready_weapon(W, CARRIER, BESIDE_KIND);
        set(W, own_kind, OWN);
        set(W, definition_key, 0xDEFu);
        set(W, list_byte, u8{1});
        set(W, slot_byte, u8{3});
        set(W, velocity_factor, 2.0f);
        set(W, counter, 2);
        vec3_put(CARRIER + POSITION_AT, Vec3{1.0f, 2.0f, 3.0f});
        // A frame with a distinct second column (sideways) and third column (ahead, along z).
        const float k[9] = {1, 0.5f, 0, 0, 0.25f, 0, 0, 0.75f, 1};
        // Stored row by row, so the second column is (0.5, 0.25, 0.75) and the third (0, 0, 1). A
        // resting shot starts REACH times the second column from the carrier: (1, 2, 3) + 3 *
        // (0.5, 0.25, 0.75) = (2.5, 2.75, 5.25).
        for (u32 i = 0; i < 9; ++i) wrf(CARRIER + MATRIX_AT + 4 * i, k[i]);
        id_table_insert(ctx, entry::object_id_table, TARGET, Flavour::id_vbase);
        obj(CARRIER).current_target = TARGET_ID;
        obj(CARRIER).chosen = 62;
    }
    // Checks what both senders fill in alike. The kind, start, velocity, target id and strength
    // differ between them and are checked in each test.
    void common_fields(const Sent& s) {
        EXPECT_EQ(s.route, CARRIER_ID);
        EXPECT_EQ(s.id, CARRIER_ID);
        EXPECT_EQ(s.bits & netmsg::BIT_RELIABLE, 0u) << "these senders leave bit 0 clear";
        EXPECT_EQ(s.payload[0], 1u);
        EXPECT_EQ(s.payload[24], 3u);
        EXPECT_EQ(s.word(4), OWN);
        EXPECT_EQ(s.word(12), 5u);
        EXPECT_EQ(s.word(16), CARRIER_ID);
        EXPECT_EQ(s.word(20), 0xDEFu);
    }
};

// The target stands on the carrier's third column, along z, so target_ahead is its distance ahead.
// At 5 it is past the threshold of 4 and its id is sent; at exactly 4 it is not, and 999 goes out
// instead. For the moving case the start x is 1 + 3 * (0.5 + 0.5 * 2) = 5.5, and the velocity is
// twice the motion of 3.
TEST_F(LaunchEvents, BesideTheCarrier) {
    struct Case {
        const char* what;
        float target_ahead;
        Vec3 motion;
        u32 target;
        Vec3 start, velocity;
    } cases[] = {
        {"at rest, the target far ahead", AHEAD + 1.0f, {0, 0, 0}, TARGET_ID, {1 + REACH * 0.5f, 2 + REACH * 0.25f, 3 + REACH * 0.75f}, {0, 0, 0}},
        {"the target exactly at the threshold", AHEAD, {0, 0, 0}, 999, {1 + REACH * 0.5f, 2 + REACH * 0.25f, 3 + REACH * 0.75f}, {0, 0, 0}},
        {"moving along x", AHEAD + 1.0f, {3, 0, 0}, TARGET_ID,
         {1 + REACH * (0.5f + MOTION_WEIGHT * STRENGTH), 2 + REACH * 0.25f, 3 + REACH * 0.75f}, {6, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log, the motion, the target's place and the counter are all set anew, so no case
        // depends on the one before it.
        g_sent.clear();
        g.motion = c.motion;
        vec3_put(TARGET + POSITION_AT, Vec3{1.0f, 2.0f, 3.0f + c.target_ahead});
        set(W, counter, 1);
        gcall<entry::weapon_event_807d_post>(ctx, W);
        const auto sent = sent_of(weapon_msg::KIND_LAUNCH);
        ASSERT_EQ(sent.size(), 1u);
        common_fields(sent[0]);
        EXPECT_EQ(sent[0].word(8), BESIDE_KIND);
        expect_vec(sent[0], 28, c.start);
        expect_vec(sent[0], 40, c.velocity);
        EXPECT_EQ(sent[0].word(52), c.target);
        EXPECT_EQ(sent[0].f(56), STRENGTH);
        EXPECT_EQ(get(W, counter), 0);
    }
    // Elsewhere the counter still steps, and nothing is sent.
    g_sent.clear();
    set(W, flags, get(W, flags) & ~LOCAL);
    set(W, counter, 2);
    // With LOCAL cleared the counter still goes from 2 to 1, which the view launch below does not
    // do.
    gcall<entry::weapon_event_807d_post>(ctx, W);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(get(W, counter), 1);
}

// The view launch reads view 0 (no player object is registered for the carrier) while view 1 is
// current, and puts view 1 back.
TEST_F(LaunchEvents, FromTheView) {
    set(W, weapon::kind, VIEW_KIND);
    set(W, launch_speed, 5.0f);
    // The scale of 2 times the launch speed of 5 gives a speed of 10. Along the view's direction
    // (0.6, 0, 0.8) that is the expected velocity (6, 0, 8).
    entry::tracer_style_speed_scale.set(2.0f);
    gcall<entry::render_view_count_set>(ctx, 2u);
    const u32 v0 = entry::view_records, v1 = v0 + 284;
    vec3_put(v0, Vec3{7.0f, 8.0f, 9.0f});
    for (u32 i = 0; i < 9; ++i) wrf(v0 + 12 + 4 * i, 0.0f);
    // Offsets 20, 32 and 44 are elements 2, 5 and 8 of the matrix at +12: its third column, of
    // length 1.
    wrf(v0 + 20, 0.6f);
    wrf(v0 + 32, 0.0f);
    wrf(v0 + 44, 0.8f);
    // View 1 is current by index, record address and bit (2 = 1 << 1), and the launch must leave
    // all three as they are here. The dirty byte starts at 0, so finding it at 1 afterwards shows
    // that the view was really switched.
    entry::view_index.set(1);
    entry::view_current.set(v1);
    entry::view_select_bit.set(2);
    entry::view_dirty.set(0);
    // Strength is 8 times the hold fraction, which stops at 1. A full hold of 0 counts as fully
    // held and gives 8; 3 / 2 is cut to 1 and also gives 8; 0.5 / 2 = 0.25 gives 2.
    struct Case {
        float hold, full, strength;
    } cases[] = {{0.5f, 0.0f, 8.0f}, {3.0f, 2.0f, 8.0f}, {0.5f, 2.0f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hold);
        g_sent.clear();
        set(W, hold_time, c.hold);
        set(W, full_hold, c.full);
        set(W, counter, 1);
        gcall<entry::weapon_view_launch_post>(ctx, W);
        const auto sent = sent_of(weapon_msg::KIND_LAUNCH);
        ASSERT_EQ(sent.size(), 1u);
        common_fields(sent[0]);
        EXPECT_EQ(sent[0].word(8), VIEW_KIND);
        expect_vec(sent[0], 28, Vec3{7.0f, 8.0f, 9.0f});
        expect_vec(sent[0], 40, Vec3{6.0f, 0.0f, 8.0f});
        // 62 is the carrier's chosen id, not its current target.
        EXPECT_EQ(sent[0].word(52), 62u);
        EXPECT_EQ(sent[0].f(56), c.strength);
        EXPECT_EQ(get(W, counter), 0);
        EXPECT_EQ(entry::view_index.get(), 1u);
        EXPECT_EQ(entry::view_current.get(), v1);
        EXPECT_EQ(entry::view_select_bit.get(), 2u);
        EXPECT_EQ(entry::view_dirty.get(), 1u) << "the switch leaves the dirty byte set";
    }
    // Elsewhere nothing happens, the counter included.
    g_sent.clear();
    set(W, flags, get(W, flags) & ~LOCAL);
    set(W, counter, 1);
    gcall<entry::weapon_view_launch_post>(ctx, W);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(get(W, counter), 1);
}
}  // namespace
}  // namespace weapons_weapon_launch_events_unit_test
