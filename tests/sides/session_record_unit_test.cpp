// The session state record and its replica: a record filled on one machine applied on another
// (time and state only where this machine is no host), the rounding of the two integer fields,
// and the replica keeping only records stamped later than the last it applied.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/events/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/sides/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/sides/objects/entries.h"
#include "game/sides/objects/session_settings.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"

namespace session_record_test {
constexpr u32 AREA = 0x09D40000u;
constexpr u32 REC = AREA;            // a record
constexpr u32 MSG = AREA + 0x100;    // a message and its body
constexpr u32 BODY = AREA + 0x140;
constexpr u32 SETTINGS = AREA + 0x200;
constexpr u32 FN = AREA + 0x800;

std::vector<std::string> g_log;
std::string take_log() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
    g_log.clear();
    return s;
}

class SessionRecordTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        // The image's constants of the record.
        entry::session_record_half.set(0.5f);
        entry::session_record_scale.set(10.0f);
        entry::session_record_unscale.set(0.1f);
        // This machine's session: networked, a client, session value 2.
        entry::net_session_networked.set(1);
        entry::net_host_handler.set(0);
        entry::session_value_remote.set(2);
        put_word(SETTINGS + 60, 5);
        put_word(SETTINGS + 64, 6);
    }
    void sender_state() {
        entry::session_state.set(3);
        entry::session_countdown.set(5.0f);
        entry::sync_time.set(100.0f);
        entry::round_start_time.set(40.0f);
        entry::round_end_time.set(70.0f);
        entry::session_wave_period.set(2.6f);
        entry::round_winner.set(1);
    }
    void fill() { gcall<entry::session_record_fill>(ctx, REC, SETTINGS); }
    // The event part a receiver takes from a record: a sequence it has not seen, a side byte past
    // the three sides (so no event is looked up or shown) and the scores word it keeps.
    void event_part_put(u32 rec, u32 seq, u32 scores) {
        wr8(rec + 72, 3);
        put_word(rec + 76, scores);
        put_word(rec + 80, seq);
    }
    // The scores word the receiver kept, left at a mark again for the next look.
    static u32 scores_taken() {
        const u32 w = rd32(entry::side_scores_local);
        wr32(entry::side_scores_local, SCORES_UNTAKEN);
        return w;
    }
    static constexpr u32 SCORES_UNTAKEN = 0xDEADu;
    // What the apply writes, back to zeros (the state stays: the record carries the same one).
    void clear_receiver() {
        entry::session_countdown.set(0.0f);
        entry::round_start_time.set(0.0f);
        entry::round_end_time.set(0.0f);
        entry::wave_period.set(0.0f);
        entry::round_winner.set(0);
        entry::session_word_b.set(0);
        entry::session_word_c.set(0);
        entry::session_value_remote.set(0);
        entry::session_switch_a.set(9);
        entry::session_switch_b.set(9);
        entry::sync_time.set(101.0f);
    }
};

TEST_F(SessionRecordTest, FilledRecordAppliedOnAClientAndOnTheHost) {
    sender_state();
    entry::side_component_mask.set(0x1234);
    guest_fill(REC, 0xAA, staterec::size);
    fill();
    EXPECT_EQ(rd32(REC + 24), 0x1234u);  // the sides' part of the record
    // The event part, written by the event queue's writer with no event waiting.
    EXPECT_EQ(rd32(REC + 68), OBJECT_ID_NONE);
    EXPECT_EQ(rd32(REC + 64), OBJECT_ID_NONE);
    EXPECT_EQ(rd32(REC + 60), 0u);
    EXPECT_EQ(rd32(REC + 80), 0u);
    EXPECT_EQ(get(REC, staterec::state), 3);
    EXPECT_EQ(get(REC, staterec::end_time), 105.0f);
    EXPECT_EQ(get(REC, staterec::start_time), 40.0f);
    EXPECT_EQ(get(REC, staterec::wave_period), 3);
    EXPECT_EQ(get(REC, staterec::end_offset), 300);
    EXPECT_EQ(get(REC, staterec::winner), 1u);
    EXPECT_EQ(get(REC, staterec::flags), 2u << 2) << "bits 0 and 1 are 0; the session value in bits 2-3";
    EXPECT_EQ(get(REC, staterec::session_word_b), 5u);
    EXPECT_EQ(get(REC, staterec::session_word_c), 6u);

    struct Case {
        u32 host;
        bool timed;  // the time and state part applied
    } const cases[] = {{0, true}, {1, false}};
    u32 seq = 0;
    for (const Case& k : cases) {
        clear_receiver();
        entry::net_host_handler.set(k.host);
        ++seq;
        event_part_put(REC, seq, 0x00050000u + seq);
        scores_taken();
        gcall<entry::session_record_apply>(ctx, REC);
        EXPECT_EQ(scores_taken(), 0x00050000u + seq) << "the event part taken on host and client alike";
        EXPECT_EQ(entry::event_seq_received.get(), seq);
        EXPECT_EQ(entry::session_countdown.get(), k.timed ? 4.0f : 0.0f) << "the end on the receiver's own clock";
        EXPECT_EQ(entry::round_start_time.get(), k.timed ? 40.0f : 0.0f);
        EXPECT_FLOAT_EQ(entry::round_end_time.get(), k.timed ? 70.0f : 0.0f);
        EXPECT_EQ(entry::wave_period.get(), k.timed ? 3.0f : 0.0f);
        EXPECT_EQ(entry::round_winner.get(), k.timed ? 1u : 0u);
        // The common part.
        EXPECT_EQ(entry::session_word_b.get(), 5u);
        EXPECT_EQ(entry::session_word_c.get(), 6u);
        EXPECT_EQ(entry::session_value_remote.get(), 2u);
        EXPECT_EQ(entry::session_switch_a.get(), 0u);
        EXPECT_EQ(entry::session_switch_b.get(), 0u);
    }
}

TEST_F(SessionRecordTest, StateTwoCarriesNoCountdownEnd) {
    sender_state();
    entry::session_state.set(2);
    fill();
    EXPECT_EQ(get(REC, staterec::end_time), 0.0f);
    entry::session_countdown.set(8.0f);
    gcall<entry::session_record_apply>(ctx, REC);
    EXPECT_EQ(entry::session_countdown.get(), 0.0f) << "an end before the clock leaves no countdown";
}

// The integer fields round halves away from zero, as roundf does, and saturate as the guest's
// conversion does.
TEST_F(SessionRecordTest, RoundedFieldsMatchRoundfAndSaturate) {
    sender_state();
    entry::session_record_scale.set(1.0f);
    entry::round_start_time.set(0.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float cases[] = {2.5f, -2.5f, 0.49f, -0.5f, 0.0f, 7.0f, -1.5f, 1e10f, -1e10f, inf, std::nanf("")};
    for (const float x : cases) {
        entry::round_end_time.set(x);
        entry::session_wave_period.set(x);
        fill();
        i32 want = 0;
        if (std::isnan(x) || x >= 2147483648.0f) want = INT32_MAX;
        else if (x < -2147483648.0f) want = INT32_MIN;
        else want = (i32)std::roundf(x);
        EXPECT_EQ(get(REC, staterec::end_offset), want) << x;
        EXPECT_EQ(get(REC, staterec::wave_period), want) << x;
    }
}

// The settings send the record filled from this machine's words to every machine (receiver 2),
// as a message of kind 108 sent by the settings' type.
TEST_F(SessionRecordTest, BroadcastSendsTheFilledRecord) {
    sender_state();
    const u32 storage = net_message_pool_open(4);
    set(SETTINGS, oroot::id, 4100u);
    wr16(SETTINGS + 8, settings8009::TYPE_ID);
    gcall<entry::session_settings_broadcast>(ctx, SETTINGS);
    u32 m = 0;
    for (u32 i = 0; i < 4 && m == 0; ++i)
        if (get(storage + netmsg::record_size * i, netmsg::kind) == 108) m = storage + netmsg::record_size * i;
    ASSERT_NE(m, 0u);
    EXPECT_EQ(get(m, netmsg::size), staterec::size);
    EXPECT_EQ(get(m, netmsg::flags), 0x8009u);
    EXPECT_EQ(get(m, netmsg::id), 4100u);
    const u32 body = get(m, netmsg::payload);
    ASSERT_NE(body, 0u);
    EXPECT_EQ(get(body, staterec::state), 3);
    EXPECT_EQ(get(body, staterec::end_time), 105.0f);
    EXPECT_EQ(get(body, staterec::session_word_b), 5u);
    EXPECT_EQ(get(body, staterec::session_word_c), 6u);
    EXPECT_EQ(rd32(body + 68), OBJECT_ID_NONE) << "the event part is filled too";
    EXPECT_EQ(net_messages_out(), 0u) << "the message goes back to the pool once sent";
    // No record left in the pool: nothing is filled (the event writer, which starts its resend
    // count again on an empty queue, does not run) or sent.
    net_message_pool_open(0);
    entry::event_resend_countdown.set(7);
    gcall<entry::session_settings_broadcast>(ctx, SETTINGS);
    EXPECT_EQ(entry::event_resend_countdown.get(), 7);
}

class SessionReplicaTest : public SessionRecordTest {
protected:
    void SetUp() override {
        SessionRecordTest::SetUp();
        // The image's construction table and the class table's base offset and id method.
        put_word(entry::session_replica_vtt + 4, entry::session_replica_vtable);
        put_word(entry::session_replica_vtt + 8, entry::session_replica_base_vtable);
        put_word(entry::session_replica_vtable - 12, replica8009::BASE);
        register_double(FN, [](CpuContext& c, u32) { g_log.push_back("id " + std::to_string(c.a1())); });
        put_word(entry::session_replica_vtable + 0x1C, FN);
    }
    // A message of kind 108 stamped `t` whose record names winner `w`, with `size` body bytes; its
    // event part has a sequence not seen before and the scores word scores_of(that sequence).
    static u32 scores_of(u32 seq) { return 0x00030000u + seq; }
    u32 record_seq = 0;
    u32 record_message(float t, u32 w, u32 size = staterec::size) {
        for (u32 o = 0; o < 32; o += 4) put_word(MSG + o, 0);
        for (u32 o = 0; o < staterec::size; o += 4) put_word(BODY + o, 0);
        put_float(MSG + 8, t);
        wr16(MSG + 16, 108);
        put_word(MSG + 20, size);
        put_word(MSG + 24, BODY);
        set(BODY, staterec::state, entry::session_state.get());
        set(BODY, staterec::winner, w);
        ++record_seq;
        event_part_put(BODY, record_seq, scores_of(record_seq));
        return MSG;
    }
};

TEST_F(SessionReplicaTest, KeepsOnlyNewerFiniteRecordsOfTheFullSize) {
    const u32 part = gcall<entry::session_replica_create>(ctx, 4444u);
    const u32 o = entry::session_replica_instance.get();
    ASSERT_NE(o, 0u);
    EXPECT_EQ(part, o + replica8009::BASE);
    EXPECT_EQ(take_log(), "id 4444");
    EXPECT_EQ(get(o, replica8009::type_id), 0x8009u);
    EXPECT_EQ(get(o, replica8009::newest), 0.0f);

    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float t;
        u32 size;
        bool applied;
    } const cases[] = {
        {0.0f, staterec::size, false},      // not later than the start stamp
        {1.0f, staterec::size, true},  {1.0f, staterec::size, false},  // equal
        {0.5f, staterec::size, false}, {2.0f, staterec::size, true},
        {inf, staterec::size, false},  {std::nanf(""), staterec::size, false},
        {3.0f, staterec::size - 4, false},  // a short body changes nothing
        {3.0f, staterec::size, true},
    };
    u32 n = 0;
    for (const Case& k : cases) {
        const u32 w = n++ % 4;  // a team code; 4 stands for none
        entry::round_winner.set(4);
        wr32(entry::side_status, 77);
        scores_taken();
        EXPECT_EQ(gcall<entry::session_replica_handle_message>(ctx, o, record_message(k.t, w, k.size)), 1u) << k.t;
        EXPECT_EQ(entry::round_winner.get(), k.applied ? w : 4u) << k.t;
        EXPECT_EQ(scores_taken(), k.applied ? scores_of(record_seq) : SCORES_UNTAKEN) << k.t;
        EXPECT_EQ(rd32(entry::side_status), k.applied ? 0u : 77u) << k.t;  // the sides' part taken over
    }
    EXPECT_EQ(get(o, replica8009::newest), 3.0f);

    // On the host only the common part is applied, and the side words not at all.
    entry::net_host_handler.set(1);
    entry::round_winner.set(4);
    scores_taken();
    EXPECT_EQ(gcall<entry::session_replica_handle_message>(ctx, o, record_message(4.0f, 2)), 1u);
    EXPECT_EQ(entry::round_winner.get(), 4u);
    EXPECT_EQ(scores_taken(), scores_of(record_seq)) << "the event part is taken on the host too";

    // Other kinds go to the gate 32 bytes in: open, it lets them through; closed, it swallows them.
    wr16(MSG + 16, 109);
    EXPECT_EQ(gcall<entry::session_replica_handle_message>(ctx, o, MSG), 0u);
    gcall<entry::object_gate_set_closed>(ctx, o + 32);
    ++record_seq;
    put_word(BODY + 80, record_seq);  // a sequence the receiver would take, were the message let through
    EXPECT_EQ(gcall<entry::session_replica_handle_message>(ctx, o, MSG), 1u);
    EXPECT_EQ(scores_taken(), SCORES_UNTAKEN);
    gcall<entry::object_gate_set_open>(ctx, o + 32);

    gcall_addr(ctx, (u32)session_replica_dtor_label::at_08A0E204, o);  // the deleting destructor
    EXPECT_EQ(entry::session_replica_instance.get(), 0u);
}

// A newer message of kind 108 that carries no body applies nothing but still counts as the
// newest: a later record stamped before it is dropped, one stamped after it is applied.
TEST_F(SessionReplicaTest, BodilessRecordMovesTheStampOn) {
    gcall<entry::session_replica_create>(ctx, 4444u);
    const u32 o = entry::session_replica_instance.get();
    ASSERT_NE(o, 0u);
    struct Case {
        float t;
        bool has_body, applied;
        float newest;
    } const cases[] = {
        {1.0f, true, true, 1.0f},
        {2.0f, false, false, 2.0f},
        {1.5f, true, false, 2.0f},
        {2.5f, true, true, 2.5f},
    };
    for (const Case& k : cases) {
        entry::round_winner.set(4);
        const u32 m = record_message(k.t, 1);
        if (!k.has_body) {
            put_word(MSG + 20, 0);
            put_word(MSG + 24, 0);
        }
        EXPECT_EQ(gcall<entry::session_replica_handle_message>(ctx, o, m), 1u) << k.t;
        EXPECT_EQ(entry::round_winner.get(), k.applied ? 1u : 4u) << k.t;
        EXPECT_EQ(get(o, replica8009::newest), k.newest) << k.t;
    }
    gcall_addr(ctx, (u32)session_replica_dtor_label::at_08A0E204, o);
}

// The replica's three adjustors, entered from a sub-object whose table's words lead back to the
// replica: the message goes to the replica's own handler, the complete destructor leaves the block
// to its owner, the deleting one gives it back to the heap.
TEST_F(SessionReplicaTest, AdjustorsReachTheReplicaFromASubObject) {
    constexpr u32 SUB = AREA + 0x900, SUB_VT = AREA + 0x980;
    // The distance back to the replica in the word `back` only; the others lead elsewhere.
    const auto enter_from = [&](u32 o, u32 back) {
        put_word(SUB, SUB_VT);
        for (u32 k = 4; k <= 24; k += 4) put_word(SUB_VT - k, k == back ? o - SUB : 0x4000u);
    };
    const auto held = [](u32 o) {
        const std::vector<u32> live = heap_live_blocks();
        return std::find(live.begin(), live.end(), o) != live.end();
    };
    gcall<entry::session_replica_create>(ctx, 4444u);
    const u32 o = entry::session_replica_instance.get();
    ASSERT_NE(o, 0u);
    take_log();
    enter_from(o, 20);
    entry::round_winner.set(4);
    scores_taken();
    EXPECT_EQ(call_at(entry::session_replica_handle_message_adj, {SUB, record_message(1.0f, 2)}), 1u);
    EXPECT_EQ(entry::round_winner.get(), 2u);
    EXPECT_EQ(get(o, replica8009::newest), 1.0f);
    EXPECT_EQ(scores_taken(), scores_of(record_seq));
    wr16(MSG + 16, 109);
    gcall<entry::object_gate_set_closed>(ctx, o + 32);
    EXPECT_EQ(call_at(entry::session_replica_handle_message_adj, {SUB, MSG}), 1u);
    EXPECT_EQ(scores_taken(), SCORES_UNTAKEN);
    gcall<entry::object_gate_set_open>(ctx, o + 32);

    enter_from(o, 12);
    call_at(entry::session_replica_dtor_adj, {SUB});
    EXPECT_EQ(entry::session_replica_instance.get(), 0u);
    EXPECT_TRUE(held(o)) << "the complete destructor frees nothing";

    gcall<entry::session_replica_create>(ctx, 4445u);
    const u32 o2 = entry::session_replica_instance.get();
    ASSERT_NE(o2, 0u);
    enter_from(o2, 12);
    call_at(entry::session_replica_delete_adj, {SUB});
    EXPECT_EQ(entry::session_replica_instance.get(), 0u);
    EXPECT_FALSE(held(o2)) << "the deleting destructor gives the block back";
}
}  // namespace session_record_test

namespace session_record_test {
// The record's replicated fields as the network layer keeps them: one descriptor per word sent,
// the side word's width taken from the image.
TEST_F(SessionRecordTest, SchemaDescribesEveryFieldSent) {
    entry::side_state_bits.set(5);
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, 7u, 0x8009u, 24u, staterec::size);
    gcall<entry::session_record_schema_fields>(ctx, s);
    ASSERT_EQ(get(s, netschema::count), 24u);
    struct Desc {
        u32 index, kind, offset, memory_bits, wire_bits;
    } const descs[] = {{0, 13, 0, 32, 3},  {1, 6, 4, 32, 32},  {3, 13, 12, 32, 5},  {4, 13, 16, 32, 6},  {6, 13, 24, 32, 5},
                       {7, 13, 28, 32, 8}, {8, 13, 32, 32, 8}, {11, 13, 44, 32, 2}, {14, 13, 56, 32, 3}, {18, 1, 72, 8, 8},
                       {19, 3, 74, 16, 16}, {22, 6, 84, 32, 32}, {23, 15, 88, 32, 4}};
    const u32 base = get(s, netschema::descriptors);
    for (const Desc& d : descs) {
        const u32 at = base + netfield::record_size * d.index;
        EXPECT_EQ(get(at, netfield::kind), d.kind) << d.index;
        EXPECT_EQ(get(at, netfield::offset), d.offset) << d.index;
        EXPECT_EQ(get(at, netfield::memory_bits), d.memory_bits) << d.index;
        EXPECT_EQ(get(at, netfield::wire_bits), d.wire_bits) << d.index;
    }
}
}  // namespace session_record_test
