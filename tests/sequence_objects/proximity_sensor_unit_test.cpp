// The proximity sensor on the saved objects' fixture: its saved stream's order, its two
// conditions, its messages (the settings reply and the extra count, short payloads included), the
// hold countdown over frames, and scans of the scanned object table (its members: objects of
// classes not built here, whose position and rotation methods are doubles at code addresses the
// test hands out) by distance, facing, cone and line of sight, the last through the real world
// ray cast over a level of walls.
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/gameobjects/model/entries.h"
#include "game/math/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/simulation/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/kernel_harness.h"

namespace sequence_objects_proximity_sensor_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 190000;
constexpr u32 MAX_D = 68, MIN_D = 72, F_MIN = 76, F_MAX = 80, CONE = 96, MODE = 100, THRESHOLD = 108;
constexpr u32 CENTRE = 112, AXIS = 124, FLAGS = 136, HOLD = 92, COUNTDOWN = 140, COUNT = 144, EXTRA = 152;
constexpr u32 LINE_OF_SIGHT = 2, ACTIVE = 16, COUNT_FAILED = 32;
constexpr u32 FIRST_EVENT = 300;
constexpr u32 MEMBERS = 0x09680000u, MEMBER_TABLE = 0x0967F000u, PLACED_TABLE = 0x0967E000u;
constexpr u32 POS_FN = test_entry(130), ROT_FN = test_entry(131);
constexpr u32 ROOT_AT = 0x40, PLACED_AT = 0x80, POS = 0x100, ROT = 0x110;
constexpr u32 PAYLOAD = RAW + 0x900;

class ProximitySensor : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        gcall<entry::shape_lookup_next_file_init_ctor>(ctx);
        // The image's constants: defaults, no first delay, a period of 1, the cone test on below 1.5.
        entry::proximity_default_a.set(10.0f);
        entry::proximity_default_b.set(-1.0f);
        entry::proximity_default_c.set(1.0f);
        entry::proximity_centre_x.set(10.0f);
        entry::proximity_centre_y.set(0.0f);
        entry::proximity_centre_z.set(0.0f);
        entry::proximity_first_scan_scale.set(0.0f);
        entry::proximity_scan_period.set(1.0f);
        entry::proximity_cone_off.set(1.5f);
        register_double(POS_FN, [](CpuContext& c, u32) { c.v0() = c.a0() - PLACED_AT + POS; });
        register_double(ROT_FN, [](CpuContext& c, u32) { c.v0() = c.a0() - PLACED_AT + ROT; });
        put_word(MEMBER_TABLE - 16, ROOT_AT);
        put_word(MEMBER_TABLE - 12, PLACED_AT);
        put_word(PLACED_TABLE + 0x14, POS_FN);
        put_word(PLACED_TABLE + 0x18, ROT_FN);
        events_put(FIRST_EVENT);
        gcall<entry::proximity_sensor_ctor>(ctx, OBJ, ID);
        for (u32 i = 0; i < 5; ++i) wr16(OBJ + saved_slots::id_at(i), (u16)(FIRST_EVENT + i));
        made_ = true;
    }
    void TearDown() override {
        if (made_) gcall<entry::proximity_sensor_dtor>(ctx, OBJ);
        SavedFixture::TearDown();
    }
    // A member of the scanned table at `x` on the axis, facing along +z unless `facing_x`.
    void member(u32 i, u32 id, float x, float activity = 1.0f, bool facing_x = false) {
        const u32 m = MEMBERS + 0x200 * i;
        guest_fill(m, 0, 0x200);
        put_word(m, MEMBER_TABLE);
        put_words(m + ROOT_AT, {0u, id, 0u});
        put_word(m + PLACED_AT, PLACED_TABLE);
        put_float(m + PLACED_AT + 40, activity);
        put_float(m + POS, x);
        for (u32 k = 0; k < 9; ++k) put_float(m + ROT + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        if (facing_x) put_float(m + ROT + 8, 1.0f), put_float(m + ROT + 32, 0.0f);
        id_table_insert(ctx, entry::shape_lookup_next_table, m, Flavour::id_vbase);
    }
    u32 scan_count() {
        put_float(OBJ + 148, -1.0f);  // the scan is due
        entry::game_delta.set(0.0f);
        gcall<entry::proximity_sensor_step>(ctx, OBJ);
        return rd32(OBJ + COUNT);
    }
    u32 msg(u32 kind, std::vector<u32> words) {
        const u32 m = message(kind);
        for (u32 i = 0; i < words.size(); ++i) put_word(PAYLOAD + 4 * i, words[i]);
        set(m, netmsg::payload, words.empty() ? 0u : PAYLOAD);
        set(m, netmsg::size, 4 * (u32)words.size());
        return m;
    }
    bool made_ = false;
};

// Saved, the band ends come out ordered (distance: high then low; facing: low then high); loaded back, the fields
// follow.
TEST_F(ProximitySensor, SavedStreamOrder) {
    put_float(OBJ + MAX_D, 2.0f);
    put_float(OBJ + MIN_D, 5.0f);
    put_float(OBJ + F_MIN, 0.9f);
    put_float(OBJ + F_MAX, 0.1f);
    put_word(OBJ + THRESHOLD, 3);
    stream_over(0x300);
    gcall<entry::proximity_sensor_save>(ctx, OBJ, path_test::STREAM);
    const u32 end = stream_position();
    const std::vector<u32> w = written(end - 4 * 19);
    EXPECT_EQ(w[0], 0u) << "version 0";
    EXPECT_EQ(std::vector<u32>(w.begin() + 1, w.begin() + 5), (std::vector<u32>{f2u(5.0f), f2u(2.0f), f2u(0.1f), f2u(0.9f)}));
    gcall<entry::proximity_sensor_ctor>(ctx, OBJ2, ID + 1);
    stream_over(end);
    gcall<entry::proximity_sensor_load>(ctx, OBJ2, path_test::STREAM);
    EXPECT_EQ(stream_position(), end);
    EXPECT_FLOAT_EQ(rdf(OBJ2 + MAX_D), 5.0f);
    EXPECT_FLOAT_EQ(rdf(OBJ2 + MIN_D), 2.0f);
    EXPECT_FLOAT_EQ(rdf(OBJ2 + F_MIN), 0.1f);
    EXPECT_FLOAT_EQ(rdf(OBJ2 + F_MAX), 0.9f);
    EXPECT_EQ(rd32(OBJ2 + THRESHOLD), 3u);
    EXPECT_FLOAT_EQ(rdf(OBJ2 + CENTRE), 10.0f);
    gcall<entry::proximity_sensor_dtor>(ctx, OBJ2);
}

// Kind 136 moves the extra count by (second - first); a payload under 8 bytes changes nothing.
// Kind 112 is answered with the settings (kind 109, 60 bytes).
TEST_F(ProximitySensor, Messages) {
    EXPECT_EQ(gcall<entry::proximity_sensor_handle_message>(ctx, OBJ, msg(136, {10, 7})), 1u);
    EXPECT_EQ((i32)rd32(OBJ + EXTRA), -3);
    EXPECT_EQ(gcall<entry::proximity_sensor_handle_message>(ctx, OBJ, msg(136, {1})), 1u);
    EXPECT_EQ(gcall<entry::proximity_sensor_handle_message>(ctx, OBJ, msg(136, {})), 1u);
    EXPECT_EQ((i32)rd32(OBJ + EXTRA), -3);
    put_word(OBJ + EXTRA, 0x7FFFFFFFu);
    gcall<entry::proximity_sensor_handle_message>(ctx, OBJ, msg(136, {0, 1}));
    EXPECT_EQ(rd32(OBJ + EXTRA), 0x80000000u) << "wraps as the guest adds";

    put_word(OBJ + MODE, 6);
    put_word(OBJ + FLAGS, 0x2Fu);
    const u32 pool = entry::net_msg_pool_record;
    EXPECT_EQ(gcall<entry::proximity_sensor_handle_message>(ctx, OBJ, msg(112, {})), 1u);
    const u32 r = get(pool, netpool::free_head);
    EXPECT_EQ(get(r, netmsg::kind), 109u);
    EXPECT_EQ(get(r, netmsg::size), 60u);
    const u32 p = get(r, netmsg::payload);
    EXPECT_EQ(rd32(p + 20), 6u);
    EXPECT_FLOAT_EQ(rdf(p + 28), 10.0f);
    EXPECT_EQ(rd32(p + 52), 1u) << "running";
    EXPECT_EQ(rd32(p + 56) & 0xFu, 0xFu) << "flag bits 0, 1, 5 and 3";
}

// The two conditions, and the hold countdown over frames (threshold 2, hold 1.5, frames of 0.5):
// held while the count is short, then run down to 0, when the sensor turns active and fires
// outcome A's slot; losing the count turns it inactive once.
TEST_F(ProximitySensor, HoldCountdownAndConditions) {
    put_word(OBJ + FLAGS, ACTIVE);
    EXPECT_EQ(gcall<entry::proximity_sensor_check_a>(ctx, OBJ), 0u);
    put_word(OBJ + FLAGS, 0);
    EXPECT_EQ(gcall<entry::proximity_sensor_check_b>(ctx, OBJ), 0u);
    put_word(OBJ + FLAGS, 4);
    put_word(OBJ + MODE, 1);  // no scans: the count is the extra count
    put_word(OBJ + THRESHOLD, 2);
    put_float(OBJ + HOLD, 1.5f);
    put_word(OBJ + EXTRA, 1);
    entry::game_delta.set(0.5f);
    const float want[] = {1.5f, 1.5f, 1.0f, 0.5f, 0.0f, -0.5f, 1.5f};
    const std::vector<u32> fired[] = {{}, {}, {}, {}, {2}, {}, {4}};
    for (u32 f = 0; f < 7; ++f) {
        if (f == 2) put_word(OBJ + EXTRA, 2);
        if (f == 5) put_word(OBJ + EXTRA, 0);
        gcall<entry::proximity_sensor_step>(ctx, OBJ);
        EXPECT_FLOAT_EQ(rdf(OBJ + COUNTDOWN), want[f]) << "frame " << f;
        EXPECT_EQ(events_fired(FIRST_EVENT, ID), fired[f]) << "frame " << f;
    }
    // Not running: no countdown, no evaluation.
    gcall<entry::saved_object_clear_bit3>(ctx, OBJ);
    gcall<entry::proximity_sensor_step>(ctx, OBJ);
    EXPECT_FLOAT_EQ(rdf(OBJ + COUNTDOWN), 1.5f);
}

// The count at the threshold turns the sensor active only once the hold countdown is at or below
// 0: one that is no number holds it; and an active sensor keeps its state while that countdown is
// not above 0, no number included.
TEST_F(ProximitySensor, AHoldCountdownOfNoNumberNeitherEndsTheHoldNorBreaksIt) {
    put_word(OBJ + THRESHOLD, 2);
    put_word(OBJ + COUNT, 2);
    const struct {
        float countdown;
        u32 a;
    } cases[] = {{0.0f, 1}, {-0.5f, 1}, {0.25f, 0}, {std::nanf(""), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.countdown);
        put_word(OBJ + FLAGS, 4);
        put_float(OBJ + COUNTDOWN, c.countdown);
        EXPECT_EQ(gcall<entry::proximity_sensor_check_a>(ctx, OBJ), c.a);
        EXPECT_EQ(rd32(OBJ + FLAGS), c.a != 0 ? 4u | ACTIVE : 4u);
        put_word(OBJ + FLAGS, 4 | ACTIVE);
        EXPECT_EQ(gcall<entry::proximity_sensor_check_b>(ctx, OBJ), c.countdown > 0.0f ? 1u : 0u);
    }
}

// A member is left out only for an activity at or below 0: one that is no number is scanned.
TEST_F(ProximitySensor, OnlyAnActivityAtOrBelowZeroLeavesAMemberOut) {
    put_word(OBJ + MODE, 2);
    put_float(OBJ + MAX_D, 6.0f);
    put_float(OBJ + MIN_D, 1.0f);
    put_float(OBJ + CONE, -2.0f);
    struct Case {
        float activity;
        u32 count;
    } cases[] = {{1.0f, 1}, {0.0f, 0}, {-1.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 1}};
    member(0, 100001, 5.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activity);
        put_float(MEMBERS + PLACED_AT + 40, c.activity);
        EXPECT_EQ(scan_count(), c.count);
    }
}

// The scan: ids below 100000 and members without activity never count; the band is inclusive;
// bit 5 counts the failures; facing, cone and line of sight, the ray cast only for members that
// passed the rest.
TEST_F(ProximitySensor, Scan) {
    put_word(OBJ + MODE, 2);
    put_float(OBJ + MAX_D, 6.0f);
    put_float(OBJ + MIN_D, 1.0f);
    put_float(OBJ + CONE, -2.0f);
    member(0, 50000, 5.0f);
    member(1, 100001, 5.0f, 0.0f);
    member(2, 100002, 5.0f, 1.0f, true);
    member(3, 100003, 4.0f);  // on the sphere
    member(4, 100004, 0.0f);  // too far
    member(5, 100005, 9.5f);  // too near
    member(6, 100006, 7.0f);
    EXPECT_EQ(scan_count(), 3u);
    put_word(OBJ + FLAGS, COUNT_FAILED);
    EXPECT_EQ(scan_count(), 2u);
    put_word(OBJ + FLAGS, 0);
    put_word(OBJ + EXTRA, 5);
    EXPECT_EQ(scan_count(), 8u) << "a scan adds to the extra count";
    put_word(OBJ + EXTRA, 0);
    put_float(OBJ + MAX_D, 0.5f);
    guest_constant_mark_unknown(entry::proximity_cone_off);
    EXPECT_EQ(scan_count(), 0u) << "nobody in the band: no cone test, no cone-off constant read";
    entry::proximity_cone_off.set(1.5f);
    put_float(OBJ + MAX_D, 6.0f);
    put_word(OBJ + MODE, 1);
    EXPECT_EQ(scan_count(), 0u) << "no scan without mode bit 1";
    put_word(OBJ + MODE, 2);
    put_float(OBJ + F_MIN, 0.5f);
    EXPECT_EQ(scan_count(), 1u) << "only member 2 faces the centre";
    put_float(OBJ + F_MIN, -1.0f);
    put_float(OBJ + CONE, 0.5f);
    vec3_put(OBJ + AXIS, Vec3{1.0f, 0.0f, 0.0f});
    EXPECT_EQ(scan_count(), 0u) << "the cone looks away from them";
    vec3_put(OBJ + AXIS, Vec3{-1.0f, 0.0f, 0.0f});
    EXPECT_EQ(scan_count(), 3u);
    put_float(OBJ + CONE, -2.0f);
    // A wall at x = 6 stands between members 2 and 3 and the centre, not member 6.
    plane_world::build(entry::sim_world_mesh, {{6.0f, 1}}, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    put_word(OBJ + FLAGS, LINE_OF_SIGHT);
    const u32 serial = entry::query_serial.get();
    EXPECT_EQ(scan_count(), 1u);
    EXPECT_EQ(entry::query_serial.get() - serial, 3u) << "one ray per member that passed the rest";
    EXPECT_EQ(get(entry::shape_lookup_next_table, idtab::walks), 0u);
}
}  // namespace
}  // namespace sequence_objects_proximity_sensor_unit_test
