// The motion record's defaults and schema fields, the agent's sequence playback (start, schedule,
// stop, end, the mode switch, the per-update motion) and its kind-61 message, and the rotation
// angles of a matrix and of a quaternion.
#include <gtest/gtest.h>
#include <cstring>
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/anim_sequence.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "tests/logic/agent_fixture.h"
#include "tests/logic/anim_sequence_fixture.h"

namespace logic_agent_motion_unit_test {
namespace {
using namespace agent_test;

constexpr u32 RECORD = 0x09A40000u;
constexpr u32 SEQ = 0x09A41000u;   // a sequence record (no steps unless a test adds one)
constexpr u32 STEP = 0x09A41100u;
constexpr u32 REGISTRY = 0x09A41200u;
constexpr u32 INSIDE_THE_SWITCH = 0x3C;  // bytes past the switch routine's entry: its return

u32 f2u(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

class Motion : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        anim_seq_test::put_sequence_image();
        entry::motion_start_default.set(-1.0f);
        entry::motion_schedule_delay.set(0.5f);
        entry::send_reference_time.set(0.0f);
        entry::motion_reference_time.set(0.0f);
        for (const auto& v : {&entry::send_rotation_scale, &entry::motion_rotation_scale}) v->set(1.0f / 511.0f);
        for (const auto& v : {&entry::send_rotation_offset, &entry::motion_rotation_offset}) v->set(1.0f);
        for (const auto& v : {&entry::send_rotation_unit, &entry::motion_rotation_unit}) v->set(1.0f);
        entry::game_time.set(10.0f);
        build();
        open_messages();
        w = waypoint_at(1, 40);
        anchor(w, Vec3{5.0f, 6.0f, 7.0f}, Vec3{1.0f, 0.0f, 0.0f});
        set(AGENT, wagent::current_waypoint, w);
    }
    // A waypoint of another kind than the timed track: a game object whose kind test answers 55.
    void post_waypoint() {
        w = object(1, 40);
        g_waypoint_type = 55;
        set(AGENT, wagent::current_waypoint, w);
    }
    // A sequence of `kind` with `id`, in registry slot 0.
    void sequence(u32 kind, i32 id) {
        const u32 tables[] = {entry::anim_sequence_linked_vtable, entry::anim_sequence_timed_vtable,
                              entry::anim_sequence_transform_vtable, entry::anim_sequence_random_vtable};
        for (u32 off = 0; off < anim_sequence::random_size; off += 4) put_word(SEQ + off, 0);
        put_word(SEQ, tables[kind]);
        set(SEQ, anim_sequence::kind, kind);
        set(SEQ, anim_sequence::id, id);
        put_word(REGISTRY, SEQ);
        entry::anim_registry_items.set(REGISTRY);
        entry::anim_registry_count.set(1);
    }
    // One step that loops for ever, holding `hold` when it carries flag bit 4.
    void looping_step(bool holds, float hold) {
        for (u32 off = 0; off < anim_step::transform_size; off += 4) put_word(STEP + off, 0);
        set(STEP, anim_step::flags, anim_step::FLAG_LOOP | (holds ? 0x10u : 0u));
        set(STEP, anim_step::word24, f2u(hold));
        set(SEQ, anim_sequence::first_step, STEP);
    }
    void play(i32 id) { call(agent_play_sequence_by_id, entry::agent_play_sequence_by_id.addr, {AGENT, (u32)id}); }
    float sent_float(u32 i, u32 word) const { float f; std::memcpy(&f, &g_sent.at(i).payload.at(word), 4); return f; }
    i32 mode() const { return get(AGENT, wagent::motion_mode); }
    float orientation(u32 i) const { return rdf(AGENT + wagent::orientation + 4 * i); }
    u32 w = 0;
};

TEST_F(Motion, RecordDefaultsAndItsFourSchemaFields) {
    for (u32 i = 0; i < 6; ++i) put_word(RECORD + 4 * i, 0xAAAAAAAAu);
    put_float(entry::vec3_zero + 4, 2.0f);
    call(agent_motion_record_init, entry::agent_motion_record_init.addr, {RECORD});
    EXPECT_EQ(rdf(RECORD + 4), 2.0f);
    EXPECT_EQ(get(RECORD, motion_record::heading), 0.0f);
    EXPECT_EQ(get(RECORD, motion_record::sequence_id), -1);
    EXPECT_EQ(get(RECORD, motion_record::start_time), -1.0f);

    if (get(entry::net_schema_registry, idtab::buckets) == 0) gcall<entry::net_replication_globals_ctor>(ctx);
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, 7u, 99u, 8u, 24u);
    call(agent_motion_record_schema, entry::agent_motion_record_schema.addr, {s});
    ASSERT_EQ(get(s, netschema::count), 4u);
    const u32 d = get(s, netschema::descriptors);
    const u32 kinds[] = {7, 6, 5, 6}, offsets[] = {0, 12, 16, 20}, bits[] = {96, 32, 32, 32};
    u32 covered = 0;
    for (u32 i = 0; i < 4; ++i) {
        const u32 f = d + netfield::record_size * i;
        EXPECT_EQ(get(f, netfield::kind), kinds[i]) << i;
        EXPECT_EQ(get(f, netfield::offset), offsets[i]) << i;
        EXPECT_EQ(get(f, netfield::memory_bits), bits[i]) << i;
        EXPECT_EQ(get(f, netfield::offset), covered) << "no gap before field " << i;
        covered += bits[i] / 8;
    }
    EXPECT_EQ(covered, motion_record::size);
}

TEST_F(Motion, PlayingNoneOrAnUnknownIdSendsTheStopRecord) {
    for (const i32 id : {-1, 12345}) {
        sequence(1, 7);
        g_sent.clear();
        set(AGENT, wagent::motion_mode, 2);
        set(AGENT, wagent::hold_time, 3.0f);
        play(id);
        EXPECT_EQ(mode(), wagent::MOTION_NONE);
        EXPECT_EQ(get(AGENT, wagent::hold_time), 0.0f);
        ASSERT_EQ(g_sent.size(), 1u) << id;
        const Sent& m = g_sent[0];
        EXPECT_EQ(m.kind, 61u);
        EXPECT_EQ(m.route, OWNER_ID);
        EXPECT_EQ(m.id, OWNER_ID);
        ASSERT_EQ(m.size, 24u);
        EXPECT_EQ((i32)m.payload[4], -1);
        EXPECT_EQ(sent_float(0, 5), -1.0f);  // the image's default start time
        EXPECT_EQ(sent_float(0, 0), 0.0f);
    }
}

TEST_F(Motion, StartSendsTheAnchorYawAndScheduledStartsLater) {
    sequence(1, 7);
    play(7);
    EXPECT_EQ(mode(), wagent::MOTION_PLAYING);
    EXPECT_EQ(get(AGENT, wagent::sequence), SEQ);
    EXPECT_EQ(get(AGENT, wagent::sequence_start), 10.0f);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ((i32)g_sent[0].payload[4], 7);
    EXPECT_EQ(sent_float(0, 0), 5.0f);  // the anchor's source object
    EXPECT_EQ(sent_float(0, 2), 7.0f);
    // The anchor basis faces its target along +x: yaw atan2(m02, m22) = atan2(1, 0).
    EXPECT_FLOAT_EQ(sent_float(0, 3), 1.5707964f);
    EXPECT_EQ(sent_float(0, 5), 10.0f);

    // A networked session: scheduled half a second later, playing once that time has come.
    g_sent.clear();
    entry::net_variant_byte.set(1);
    entry::sync_time.set(20.0f);
    play(7);
    EXPECT_EQ(mode(), wagent::MOTION_SCHEDULED);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(sent_float(0, 5), 20.5f);
    const u32 in = entry::agent_motion_mode_update.addr + INSIDE_THE_SWITCH;
    put_words(entry::agent_motion_table, {in, guest_entry_address(entry::agent_motion_start_check),
                                          guest_entry_address(entry::agent_motion_mode_slot196), in, in, in});
    entry::sync_time.set(21.0f);
    call(agent_motion_mode_update, entry::agent_motion_mode_update.addr, {AGENT});
    EXPECT_EQ(mode(), wagent::MOTION_SCHEDULED);  // its time has passed: the check waits for it
    entry::sync_time.set(20.25f);
    call(agent_motion_mode_update, entry::agent_motion_mode_update.addr, {AGENT});
    EXPECT_EQ(mode(), wagent::MOTION_PLAYING);
    call(agent_motion_mode_update, entry::agent_motion_mode_update.addr, {AGENT});
    EXPECT_EQ(joined(), "motion_mode_tick");
    for (const i32 m : {0, 6, -1}) {
        set(AGENT, wagent::motion_mode, m);
        call(agent_motion_mode_update, entry::agent_motion_mode_update.addr, {AGENT});
        EXPECT_EQ(joined(), "") << m;
    }
}

TEST_F(Motion, SendsNothingForAWaypointOfTheWrongType) {
    sequence(0, 3);
    play(3);  // the waypoint is of type 60, not 55
    EXPECT_EQ(mode(), wagent::MOTION_PLAYING);
    EXPECT_TRUE(g_sent.empty());
    sequence(1, 3);
    post_waypoint();
    play(3);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(Motion, KindZeroSendsTheYawOfThePackedRotation) {
    // x, y, z = 0.1, 0.5, -0.3 from index 0; w rebuilt as 0.806...; yaw 0.99919 (Python math).
    post_waypoint();
    set(w, waypoint::packed_rotation, pack_rotation(0.1f, 0.5f, -0.3f, 0, 1.0f / 511.0f, 1.0f));
    put_float(w + 64, 1.5f);
    sequence(0, 3);
    play(3);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(sent_float(0, 0), 1.5f);
    EXPECT_NEAR(sent_float(0, 3), 0.9991901f, 3e-3f);
}

TEST_F(Motion, TransformSequenceEndsAndStillPlacesAtTheAnchorBasis) {
    // No steps: no step is active, and the motion at the reference time is zero, so the basis is
    // the identity and the agent takes the anchor's basis unchanged.
    sequence(2, 9);
    play(9);
    EXPECT_EQ(mode(), wagent::MOTION_PLAYING_TRANSFORM);
    g_sent.clear();
    call(agent_motion_update, entry::agent_motion_update.addr, {AGENT});
    EXPECT_EQ(mode(), wagent::MOTION_ENDED_TRANSFORM);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ((i32)g_sent[0].payload[4], -1);
    EXPECT_EQ(joined(), "set_position 6 1");
    EXPECT_EQ(get(AGENT, wagent::orientation_level), 3);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(orientation(i), FACING_X[i]) << i;
}

TEST_F(Motion, HoldTimeAndTheAnchorThatIsMissing) {
    sequence(2, 9);
    looping_step(true, 1.25f);
    play(9);
    set(w, waypoint::anchor_object_id, wagent::ID_NONE);  // the frame stays at the waypoint's own position and the identity
    put_float(w + 64, 4.0f);
    put_float(w + 68, 8.0f);
    call(agent_motion_update, entry::agent_motion_update.addr, {AGENT});
    EXPECT_EQ(get(AGENT, wagent::hold_time), 1.25f);
    EXPECT_EQ(mode(), wagent::MOTION_PLAYING_TRANSFORM);
    EXPECT_EQ(joined(), "set_position 8 1");
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(orientation(i), i % 4 == 0 ? 1.0f : 0.0f) << i;
    // The stop keeps the sequence word.
    call(agent_motion_stop, entry::agent_motion_stop.addr, {AGENT});
    EXPECT_EQ(get(AGENT, wagent::sequence), SEQ);
    EXPECT_EQ(mode(), wagent::MOTION_NONE);
}

TEST_F(Motion, NoMessageWithoutASession) {
    entry::net_msg_pool.set(0);
    sequence(1, 7);
    play(7);
    EXPECT_EQ(mode(), wagent::MOTION_PLAYING);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(Motion, FirstUpdateSendsTheStateOnlyAtAWaypointInAMotionMode) {
    using L = agent_update_label;
    put_tables({(u32)L::at_0895BA9C, (u32)L::at_0895BA9C, (u32)L::at_0895BA9C, (u32)L::at_0895BA9C,
                (u32)L::at_0895BA9C, (u32)L::at_0895BA9C, (u32)L::at_0895BA9C},
               {(u32)L::at_0895B95C, (u32)L::at_0895B95C, (u32)L::at_0895B95C, (u32)L::at_0895B95C,
                (u32)L::at_0895B95C});
    sequence(1, 7);
    for (const i32 m : {0, 1, 2, 3, 4}) {
        for (const u32 at : {0u, w}) {
            build();
            set(AGENT, wagent::sequence, SEQ);
            set(AGENT, wagent::motion_mode, m);
            set(AGENT, wagent::current_waypoint, at);
            g_sent.clear();
            update(0.1f);
            EXPECT_EQ(g_sent.size(), at != 0 && m >= 1 && m <= 3 ? 1u : 0u) << m << " " << at;
        }
    }
}

TEST_F(Motion, AnglesOfAMatrixAndOfAQuaternion) {
    // Ry(0.7) Rx(-0.4) Rz(1.2), rows (Python math): the angles come back.
    const float m[9] = {0.04332568f, -0.80376757f, 0.59336378f, 0.85846485f, 0.33375359f,
                        0.38941834f, -0.51103913f, 0.49251013f, 0.70446631f};
    RotationAngles r = matrix_angles(ctx, m);
    EXPECT_NEAR(r.pitch, -0.4f, 1e-5f);
    EXPECT_NEAR(r.yaw, 0.7f, 1e-5f);
    EXPECT_NEAR(r.roll, 1.2f, 1e-5f);
    // m12 = 1 and -1: pitch -+pi/2, yaw 0, the roll from the other pair.
    const float up[9] = {0.8f, 0, 0, 0, 0, 1.0f, 0.6f, 0, 0};
    r = matrix_angles(ctx, up);
    EXPECT_FLOAT_EQ(r.pitch, -1.5707964f);
    EXPECT_EQ(r.yaw, 0.0f);
    EXPECT_NEAR(r.roll, 0.6435011f, 1e-6f);
    const float down[9] = {0, 0.6f, 0, 0, 0, -1.0f, 0, -0.8f, 0};
    r = matrix_angles(ctx, down);
    EXPECT_FLOAT_EQ(r.pitch, 1.5707964f);
    EXPECT_NEAR(r.roll, 2.4980915f, 1e-6f);
    // The quaternion form (Python math); a pitch argument past 1 is clamped.
    r = quat_angles(ctx, 0.1f, 0.5f, -0.3f, 0.80622577f);
    EXPECT_NEAR(r.pitch, 0.4793980f, 1e-5f);
    EXPECT_NEAR(r.yaw, 0.9991901f, 1e-5f);
    EXPECT_NEAR(r.roll, -0.4472512f, 1e-5f);
    EXPECT_FLOAT_EQ(quat_angles(ctx, 1.0f, 0.0f, 0.0f, 1.0f).pitch, 1.5707964f);
}

TEST_F(Motion, APackedRotationPastUnitLengthRebuildsZero) {
    const u32 q = RECORD;
    packed_rotation_decode(pack_rotation(0.9f, 0.9f, 0.0f, 2, 1.0f / 511.0f, 1.0f), 1.0f / 511.0f, 1.0f, 1.0f, q);
    EXPECT_EQ(rdf(q + 4), 0.0f);  // the fourth component lands at index 2 + 3 = 1
    EXPECT_NEAR(rdf(q + 8), 0.9f, 3e-3f);
}
}  // namespace
}  // namespace logic_agent_motion_unit_test
