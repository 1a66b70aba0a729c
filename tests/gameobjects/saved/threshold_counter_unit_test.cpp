// The threshold counter: events fired on upward crossings only (self-disarming and staying
// thresholds, the enabled bit), thresholds armed, disarmed and moved by messages, payloads too
// short to read, the stream forms of every version with refused counts, creation by the level
// loader's routine through the class's table, and a level record whose list runs past its end.
#include "game/libcxx/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/resources/entries.h"
#include "game/resources/resources.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/image_table.h"

namespace gameobjects_saved_threshold_counter_unit_test {
namespace {
using namespace saved_test;

constexpr u32 PAYLOAD = S + 0x3100;

class ThresholdCounterTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        events_put(40);
        gcall<entry::threshold_counter_ctor>(ctx, OBJ, 150000u);
    }
    void TearDown() override {
        gcall<entry::threshold_counter_dtor_complete>(ctx, OBJ);
        SavedFixture::TearDown();
    }
    // Thresholds given as {key, threshold, event, flags}, loaded through the counter's reader.
    void thresholds_put(u32 obj, i32 value, const std::vector<std::array<u32, 4>>& ts) {
        std::vector<u8> b = slots_prefix(obj);
        auto w32 = [&](u32 v) { for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(v >> (8 * i))); };
        auto w16 = [&](u32 v) { for (u32 i = 0; i < 2; ++i) b.push_back(static_cast<u8>(v >> (8 * i))); };
        w32(2);
        w32(static_cast<u32>(value));
        w32(static_cast<u32>(ts.size()));
        for (const auto& t : ts) w32(t[0]), w32(t[1]), w16(t[2]), w16(t[3]);
        w32(0);
        stream_bytes(b);
        gcall<entry::threshold_counter_load>(ctx, obj, path_test::STREAM);
        ASSERT_EQ(stream_position(), b.size());
    }
    // The saved event trigger's stream form of the object as it is.
    std::vector<u8> slots_prefix(u32 obj) {
        stream_over(0x400);
        gcall<entry::saved_slots_save>(ctx, obj, path_test::STREAM);
        return stream_test::bytes_at(path_test::BUF, stream_position());
    }
    void stream_bytes(const std::vector<u8>& b) {
        for (u32 i = 0; i < b.size(); ++i) wr8(path_test::BUF + i, b[i]);
        stream_over(static_cast<u32>(b.size()));
    }
    u32 send(u32 kind, std::initializer_list<u32> words, u32 size = ~0u) {
        const u32 m = message(kind);
        u32 at = PAYLOAD;
        for (const u32 w : words) wr32(at, w), at += 4;
        set(m, netmsg::payload, words.size() != 0 ? PAYLOAD : 0u);
        set(m, netmsg::size, size != ~0u ? size : at - PAYLOAD);
        return gcall<entry::threshold_counter_handle_message>(ctx, OBJ, m);
    }
    // True while the heap block at `addr` is live.
    static bool heap_holds(u32 addr) {
        const auto live = heap_live_blocks();
        return std::find(live.begin(), live.end(), addr) != live.end();
    }
    static u32 th(u32 i) { return get(OBJ, tcount::entries) + cthresh::size * i; }
    static std::vector<u32> fired_ids() {
        std::vector<u32> ids;
        const auto q = queued_events();
        for (u32 i = 0; i < q.size(); i += 2) ids.push_back(q[i]);
        return ids;
    }
};

TEST_F(ThresholdCounterTest, EventsFireOnUpwardCrossingsOnly) {
    EXPECT_EQ(rd16(OBJ + 8), tcount::TYPE_ID);
    // Threshold 5 disarms itself when it fires; threshold 8 stays armed.
    thresholds_put(OBJ, 0, {{1, 5, 40, cthresh::ARMED}, {2, 8, 41, cthresh::ARMED | cthresh::STAYS_ARMED}});
    enum Op { SET, ADD, RESET, INC, DEC, ARM };
    struct Step {
        Op op;
        i32 arg;
        i32 value_after;
        std::vector<u32> fired;  // in firing order, added to those before
    };
    const Step steps[] = {
        {SET, 4, 4, {}},       {SET, 5, 5, {40}},      {INC, 0, 6, {}},       {ADD, 4, 10, {41}},
        {ADD, -20, 0, {}},     {SET, 3, 3, {}},        {SET, 10, 10, {41}},   {SET, 2, 2, {}},
        {RESET, 0, 0, {}},     {INC, 0, 1, {}},        {ARM, 1, 1, {}},       {SET, 10, 10, {40, 41}},
        {DEC, 0, 9, {}},       {SET, 0, 0, {}},        {DEC, 0, 0, {}},       {ADD, 3, 3, {}},
    };
    std::vector<u32> fired;
    for (const Step& s : steps) {
        switch (s.op) {
        case SET: EXPECT_EQ(send(48, {static_cast<u32>(s.arg)}), 1u); break;
        case ADD: EXPECT_EQ(send(86, {static_cast<u32>(s.arg)}), 1u); break;
        case RESET: EXPECT_EQ(send(14, {}), 1u); break;
        case INC: gcall<entry::threshold_counter_increment>(ctx, OBJ); break;
        case DEC: gcall<entry::threshold_counter_decrement>(ctx, OBJ); break;
        case ARM: EXPECT_EQ(send(49, {static_cast<u32>(s.arg)}), 1u); break;
        }
        fired.insert(fired.end(), s.fired.begin(), s.fired.end());
        EXPECT_EQ(get(OBJ, tcount::value), s.value_after) << s.op << " " << s.arg;
        EXPECT_EQ(fired_ids(), fired) << s.op << " " << s.arg;
    }
    EXPECT_EQ(queued_events()[1], 150000u);  // the counter is the source
    // A disabled counter still counts, and fires nothing.
    gcall<entry::saved_object_clear_bit3>(ctx, OBJ);
    EXPECT_EQ(send(48, {20}), 1u);
    EXPECT_EQ(get(OBJ, tcount::value), 20);
    EXPECT_EQ(fired_ids(), fired);
}

TEST_F(ThresholdCounterTest, MovingAndArmingThresholdsByKey) {
    thresholds_put(OBJ, 5, {{3, 10, 40, cthresh::ARMED}, {3, 10, 41, cthresh::ARMED}, {4, 10, 41, 0}});
    struct Step {
        u32 kind, key, arg;
        i32 threshold0;
        u16 flags0;
        std::vector<u32> fired;
    };
    const Step steps[] = {
        {51, 3, 6, 6, cthresh::ARMED, {}},    // lowered, still above the value
        {51, 3, 12, 12, cthresh::ARMED, {}},  // raising never fires
        {51, 3, 3, 3, 0, {40}},               // lowered past the value: fires and disarms
        {49, 3, 0, 3, cthresh::ARMED, {40}},
        {50, 3, 0, 3, 0, {40}},
        {51, 9, 1, 3, 0, {40}},               // no such key: taken, nothing changes
        {49, 9, 0, 3, 0, {40}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.kind == 51 ? send(51, {s.key, s.arg}) : send(s.kind, {s.key}), 1u) << s.kind << " " << s.arg;
        EXPECT_EQ(get(th(0), cthresh::threshold), s.threshold0) << s.kind << " " << s.arg;
        EXPECT_EQ(get(th(0), cthresh::flags), s.flags0) << s.kind << " " << s.arg;
        EXPECT_EQ(fired_ids(), s.fired) << s.kind << " " << s.arg;
    }
    // Only the first entry with the key is addressed; a disarmed one lowered past fires nothing.
    EXPECT_EQ(get(th(1), cthresh::threshold), 10);
    EXPECT_EQ(get(th(1), cthresh::flags), cthresh::ARMED);
    EXPECT_EQ(send(51, {4, 1}), 1u);
    EXPECT_EQ(fired_ids(), std::vector<u32>{40});
}

TEST_F(ThresholdCounterTest, ShortPayloadsAndRemovedObjectsChangeNothing) {
    thresholds_put(OBJ, 5, {{3, 7, 40, cthresh::ARMED}});
    struct Case {
        u32 kind;
        std::vector<u32> words;
        u32 size;
    };
    const Case cases[] = {{48, {}, 4}, {48, {9}, 3}, {86, {9}, 0}, {49, {3}, 2}, {50, {3}, 3}, {51, {3, 1}, 4}, {51, {}, 8}};
    for (const Case& c : cases) {
        const u32 m = message(c.kind);
        for (u32 i = 0; i < c.words.size(); ++i) wr32(PAYLOAD + 4 * i, c.words[i]);
        set(m, netmsg::payload, c.words.empty() ? 0u : PAYLOAD);
        set(m, netmsg::size, c.size);
        EXPECT_EQ(gcall<entry::threshold_counter_handle_message>(ctx, OBJ, m), 1u) << c.kind << " " << c.size;
        EXPECT_EQ(get(OBJ, tcount::value), 5) << c.kind;
        EXPECT_EQ(get(th(0), cthresh::threshold), 7) << c.kind;
        EXPECT_EQ(get(th(0), cthresh::flags), cthresh::ARMED) << c.kind;
    }
    EXPECT_TRUE(fired_ids().empty());
    // Kinds it does not know go to the saved object's handler, as does a missing message.
    EXPECT_EQ(send(77, {1}), 0u);
    EXPECT_EQ(gcall<entry::threshold_counter_handle_message>(ctx, OBJ, 0u), 0u);
    // An object on its way out takes everything and does nothing.
    set(OBJ, oroot::flags, get(OBJ, oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(send(48, {9}), 1u);
    EXPECT_EQ(send(14, {}), 1u);
    EXPECT_EQ(get(OBJ, tcount::value), 5);
    set(OBJ, oroot::flags, get(OBJ, oroot::flags) & ~oroot::REMOVING);
}

TEST_F(ThresholdCounterTest, StreamFormsOfEachVersion) {
    // Version 2 written and read back; a trailer's bytes are skipped.
    thresholds_put(OBJ, -3, {{7, 11, 40, 3}, {8, 0xFFFFFFFEu, 0xFFFF, 0}});
    stream_over(0x400);
    gcall<entry::threshold_counter_save>(ctx, OBJ, path_test::STREAM);
    std::vector<u8> saved = stream_test::bytes_at(path_test::BUF, stream_position());
    const std::vector<u8> prefix = slots_prefix(OBJ);
    ASSERT_EQ(saved.size(), prefix.size() + 12 + 2 * 12 + 4);
    EXPECT_EQ(rd32(path_test::BUF + static_cast<u32>(prefix.size())), 2u);
    saved.resize(saved.size() - 4);
    for (const u8 b : {8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}) saved.push_back(b);
    gcall<entry::threshold_counter_ctor>(ctx, OBJ2, 150001u);
    stream_bytes(saved);
    gcall<entry::threshold_counter_load>(ctx, OBJ2, path_test::STREAM);
    EXPECT_EQ(stream_position(), saved.size());
    EXPECT_EQ(get(OBJ2, tcount::value), -3);
    ASSERT_EQ(get(OBJ2, tcount::count), 2u);
    const u32 e = get(OBJ2, tcount::entries);
    EXPECT_EQ(stream_test::bytes_at(e, 24), stream_test::bytes_at(get(OBJ, tcount::entries), 24));

    // The single-threshold forms: the event from the trigger's third slot, which is emptied.
    struct Old {
        u32 version;
        std::vector<u32> words;
        i32 value;
    };
    const Old olds[] = {{1, {10, 4}, 6}, {0, {10}, 0}, {0xFFFFFFFFu, {10}, 0}};
    for (const Old& o : olds) {
        wr16(OBJ2 + saved_slots::id_at(2), 41);
        std::vector<u8> b = slots_prefix(OBJ2);
        for (const u32 w : std::vector<u32>{o.version}) for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(w >> (8 * i)));
        for (const u32 w : o.words) for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(w >> (8 * i)));
        stream_bytes(b);
        gcall<entry::threshold_counter_load>(ctx, OBJ2, path_test::STREAM);
        EXPECT_EQ(stream_position(), b.size()) << o.version;
        EXPECT_EQ(get(OBJ2, tcount::value), o.value) << o.version;
        ASSERT_EQ(get(OBJ2, tcount::count), 1u);
        const u32 t = get(OBJ2, tcount::entries);
        EXPECT_EQ(get(t, cthresh::threshold), 10) << o.version;
        EXPECT_EQ(get(t, cthresh::event), 41u) << o.version;
        EXPECT_EQ(get(t, cthresh::flags), cthresh::ARMED | cthresh::STAYS_ARMED) << o.version;
        EXPECT_EQ(get(t, cthresh::key), 0u);
        EXPECT_EQ(rd16(OBJ2 + saved_slots::id_at(2)), saved_slots::NO_EVENT) << o.version;
    }
    gcall<entry::threshold_counter_dtor_complete>(ctx, OBJ2);
}

TEST_F(ThresholdCounterTest, CountsTheStreamCannotHoldAreRefused) {
    thresholds_put(OBJ, 4, {{7, 11, 40, 3}});
    const u32 kept = get(OBJ, tcount::entries);
    for (const u32 count : {0xFFFFFFFFu, 0x80000000u, 0x15555556u, 3u}) {
        std::vector<u8> b = slots_prefix(OBJ);
        for (const u32 w : {2u, 9u, count, 1u, 2u}) for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(w >> (8 * i)));
        const auto before = heap_live_blocks();
        stream_bytes(b);
        gcall<entry::threshold_counter_load>(ctx, OBJ, path_test::STREAM);
        EXPECT_EQ(get(OBJ, tcount::count), 1u) << count;
        EXPECT_EQ(get(OBJ, tcount::entries), kept) << count;
        EXPECT_EQ(get(OBJ, tcount::value), 4) << count;
        EXPECT_EQ(heap_live_blocks(), before) << count;
    }
}

TEST_F(ThresholdCounterTest, CreatedByTheLoadersRoutineThroughItsTable) {
    image_table_put(entry::threshold_counter_vtable, {guest_entry_address(entry::threshold_counter_dtor_complete),
                                                      guest_entry_address(entry::threshold_counter_dtor_delete)});
    image_table_put(entry::threshold_counter_vtable + 0x2C, {guest_entry_address(entry::threshold_counter_load)});
    std::vector<u8> b = slots_prefix(OBJ);
    for (const u32 w : {2u, 6u, 1u, 5u, 8u}) for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(w >> (8 * i)));
    for (const u8 x : {40, 0, 1, 0, 0, 0, 0, 0}) b.push_back(x);
    stream_bytes(b);
    const u32 obj = gcall<entry::placed_object_create_04>(ctx, 150009u, path_test::STREAM);
    ASSERT_NE(obj, 0u);
    EXPECT_EQ(stream_position(), b.size());
    EXPECT_EQ(get(obj, oroot::id), 150009u);
    EXPECT_EQ(get(obj, tcount::value), 6);
    EXPECT_EQ(get(get(obj, tcount::entries), cthresh::threshold), 8);
    // The deleting destructor gives back the object and its thresholds (the object manager's
    // sets keep their own nodes until they purge them).
    const u32 thresholds = get(obj, tcount::entries);
    EXPECT_TRUE(heap_holds(obj) && heap_holds(thresholds));
    gcall_virtual(ctx, obj, 0x04_vb);
    EXPECT_FALSE(heap_holds(obj));
    EXPECT_FALSE(heap_holds(thresholds));
}

// A taken message answers 1 even when the threshold it moves past fires an event whose record the
// installed filter holds back (the record's test answers 0 as the event is fired).
TEST_F(ThresholdCounterTest, TakenMessagesAnswerOneWhateverTheFiredEventDoes) {
    thresholds_put(OBJ, 0, {{1, 5, 40, cthresh::ARMED | cthresh::STAYS_ARMED}, {2, 9, 40, cthresh::ARMED | cthresh::STAYS_ARMED}});
    gcall<entry::event_filter_set>(ctx, guest_entry_address(entry::event_record_filter));
    const u32 rec = rd32(get(entry::timed_event_dispatch, evtable::lists));
    set(rec, evrecord::condition, 0x20000u);  // fires only in a mode with flag bit 1
    entry::mode_flags.set(0);
    EXPECT_EQ(send(48, {5}), 1u) << "set past threshold 5";
    EXPECT_EQ(send(86, {4}), 1u) << "add past threshold 9";
    EXPECT_EQ(send(48, {3}), 1u);
    EXPECT_EQ(send(51, {1, 2}), 1u) << "threshold 5 lowered past the value";
    EXPECT_EQ(get(OBJ, tcount::value), 3);
    EXPECT_TRUE(fired_ids().empty()) << "the filter held every firing back";
}

// A damaged level record: its threshold count asks for more than the record holds (what follows
// it in memory is other data). The loader's counter takes no thresholds, and the log says so.
TEST_F(ThresholdCounterTest, AThresholdListPastTheRecordsEndIsNotRead) {
    constexpr u32 HEADER = S + 0x6000, RECORD = S + 0x6100, CODE = 40, ID = 150010;
    image_table_put(entry::threshold_counter_vtable, {guest_entry_address(entry::threshold_counter_dtor_complete),
                                                      guest_entry_address(entry::threshold_counter_dtor_delete)});
    image_table_put(entry::threshold_counter_vtable + 0x2C, {guest_entry_address(entry::threshold_counter_load)});
    const u8 routine = 4;  // the counter's creation from a level record
    // The creation tables are the image's data keyed by the class codes the disc's records carry,
    // and the two phase switches its variables: no rule can find their places, so the test stands them
    // in, the record's code sending it to the routine under test.
    image_bytes_put(image_data_stand_in(entry::entity_create_table_a) + CODE, &routine, 1);
    image_word_put(entry::object_phase_enabled, 1);
    image_word_put(entry::replica_phase_enabled, 0);
    std::vector<u8> b = slots_prefix(OBJ);
    for (const u32 w : {2u, 9u, 3u}) for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(w >> (8 * i)));
    guest_fill(RECORD, 0x41, 0x200);
    for (u32 i = 0; i < b.size(); ++i) wr8(RECORD + i, b[i]);
    const auto load = [&](u32 id, u32 bytes) {
        put_words(HEADER, {chunk_tag("ENTI"), 24 + bytes, 0, 2 /* no replicated phase */, id, CODE});
        EXPECT_EQ(gcall<entry::object_records_instantiate>(ctx, HEADER, RECORD), 1u);
        return id_table_find(entry::game_objects_by_id, id, false, Flavour::game);
    };
    log_capture_start();
    log_capture_clear();
    const u32 obj = load(ID, static_cast<u32>(b.size()));
    ASSERT_NE(obj, 0u);
    EXPECT_EQ(get(obj, tcount::count), 0u) << "no thresholds from past the record";
    EXPECT_EQ(get(obj, tcount::entries), 0u);
    EXPECT_TRUE(log_contains("threshold counter: thresholds: a length of 36 bytes runs past the 0 bytes left of its record"));
    // A record long enough for the three (and its trailer's length, 0) is read whole.
    put_word(RECORD + static_cast<u32>(b.size()) + 36, 0);
    const u32 whole = load(ID + 1, static_cast<u32>(b.size()) + 36 + 4);
    ASSERT_NE(whole, 0u);
    EXPECT_EQ(get(whole, tcount::count), 3u);
    gcall_virtual(ctx, obj, 0x04_vb);
    gcall_virtual(ctx, whole, 0x04_vb);
}

}  // namespace
}  // namespace gameobjects_saved_threshold_counter_unit_test
