// The event map object: a version-5 record (entries with their skipped bytes, no base record), a
// version-9 record written and read back byte for byte, start keys fired once, a record word 7
// that is no message, messages 17, 18 and 2 and those met while the object goes away, the
// members' gate bits with the object's sets, and the class's id table from construction to the
// file's exit.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/session/messages/entries.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/kernel_harness.h"

namespace objects_a_event_map_unit_test {
namespace {
using namespace path_test;

constexpr u32 MSG = SCRATCH + 0x1400, PAYLOAD = SCRATCH + 0x1440;
constexpr u32 OTHER = SCRATCH + 0x2000;  // a second stream buffer
constexpr u32 F_REMOVE = test_entry(90);  // the class's message-2 action (slot +8), not built here
constexpr u32 OBJ_SIZE = 100, ID = 1000500;
constexpr u16 E = 40;  // the two level events `E` and `E + 1`

int g_removes = 0;

class EventMapTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        g_removes = 0;
        gcall<entry::event_map_file_statics_ctor>(ctx);
        events_put(E);
        register_double(F_REMOVE, [](CpuContext&, u32) { ++g_removes; });
        // The image's words of the class table that these routines call through.
        put_word(entry::event_map_vtable + 0x08, F_REMOVE);
        put_word(entry::event_map_vtable + 0x0C, guest_entry_address(entry::event_map_handle_message));
        put_word(entry::event_map_vtable + 0x2C, guest_entry_address(entry::event_map_load));
    }
    u32 make(u32 id = ID) {
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, OBJ_SIZE);
        gcall<entry::event_map_ctor>(ctx, obj, id);
        return obj;
    }
    // Stream writers for building records in the stream buffer.
    void begin_record() { stream_over(BUF_SIZE); }
    void w32(u32 v) { gcall<entry::stream_write_u32>(ctx, path_test::STREAM, v); }
    void w16(u32 v) { gcall<entry::stream_write_u16>(ctx, path_test::STREAM, v); }
    void entries(std::initializer_list<std::pair<u32, u16>> es, bool padded) {
        w32((u32)es.size());
        for (auto [k, e] : es) {
            w32(k);
            w16(e);
            if (padded) w16(0xEEEE);
        }
    }
    void words(std::initializer_list<u32> ws) {
        w32((u32)ws.size());
        for (const u32 w : ws) w32(w);
    }
    // Ends the record and loads it into `obj`; v0 = the bytes left unread.
    u32 load(u32 obj) {
        const u32 n = stream_position();
        stream_over(n);
        gcall<entry::event_map_load>(ctx, obj, path_test::STREAM);
        return n - stream_position();
    }
    u32 message(u32 obj, u16 kind, u32 size, std::initializer_list<u32> ws) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size != 0 ? PAYLOAD : 0u);
        put_words(PAYLOAD, ws);
        return gcall<entry::event_map_handle_message>(ctx, obj, MSG);
    }
    bool disabled(u32 obj) { return keyed_lists_find(ctx, entry::disabled_objects, get(obj, oroot::id), true, Flavour::game) != 0; }
    static std::vector<u32> table(u32 count_at, u32 stride, u32 obj) {
        std::vector<u32> out;
        const u32 n = rd32(obj + count_at), a = rd32(obj + count_at + 4);
        for (u32 i = 0; i < n; ++i) {
            out.push_back(rd32(a + stride * i));
            if (stride == 8) out.push_back(rd16(a + stride * i + 4));
        }
        return out;
    }
};

TEST_F(EventMapTest, ConstructionFilesItInTheClassTable) {
    const u32 obj = make();
    EXPECT_EQ(rd32(obj), u32{entry::event_map_vtable});
    EXPECT_EQ(get(obj, oroot::flags) & 0xFFFFu, 34u);
    EXPECT_EQ(id_table_find(entry::type22_objects_by_id, ID, true, Flavour::game), obj);
    gcall<entry::event_map_dtor_deleting>(ctx, obj);
    EXPECT_EQ(id_table_find(entry::type22_objects_by_id, ID, true, Flavour::game), 0u);
}

// Version 5: entries carry two skipped bytes; no members, state, start keys or base record; the
// object is enabled at once; the first matching entry fires, a key no entry holds fires nothing.
TEST_F(EventMapTest, VersionFiveRecord) {
    const u32 obj = make();
    begin_record();
    w32(5);
    w32(7);
    entries({{10, E}, {11, E + 1}, {11, E}}, true);
    entries({{20, E}}, true);
    w32(0);
    EXPECT_EQ(load(obj), 0u);
    EXPECT_EQ(rd8(obj + 92), 1u);
    EXPECT_EQ(table(60, 8, obj), (std::vector<u32>{10, E, 11, E + 1u, 11, E}));
    EXPECT_EQ(table(68, 8, obj), (std::vector<u32>{20, E}));
    EXPECT_EQ(rd32(obj + 76), 0u);
    EXPECT_EQ(rd32(obj + 84), 0u);
    EXPECT_FALSE(disabled(obj));
    struct Case {
        u16 kind;
        u32 size, key;
        std::vector<u32> queued;
    };
    const Case cases[] = {
        {17, 4, 11, {E + 1u, ID}},
        {17, 4, 20, {}},
        {18, 4, 20, {E, ID}},
        {18, 4, 10, {}},
        {17, 3, 11, {}},  // short
        {18, 0, 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.key) + " " + std::to_string(c.size));
        set(entry::timed_event_dispatch, evdispatch::queued, 0u);
        EXPECT_EQ(message(obj, c.kind, c.size, {c.key}), 1u);
        EXPECT_EQ(queued_events(), c.queued);
    }
    gcall<entry::event_map_dtor_deleting>(ctx, obj);
}

// A version-9 record (members, state, start keys, base record) reads in and is written back the
// same, byte for byte; the writer always writes version 9 without the skipped bytes.
TEST_F(EventMapTest, VersionNineRoundTrip) {
    const u32 base = make(ID + 1);
    const u32 obj = make();
    begin_record();
    w32(9);
    w32(0);
    entries({{10, E}, {12, E + 1}}, false);
    entries({}, false);
    words({1000600, OBJECT_ID_NONE});
    w32(1);  // the start keys have fired
    w32(0);
    words({10, 12});
    gcall<entry::object_base_write>(ctx, base, path_test::STREAM);
    const u32 size = stream_position();
    std::vector<u8> record(size);
    for (u32 i = 0; i < size; ++i) record[i] = rd8(BUF + i);
    EXPECT_EQ(load(obj), 0u);
    EXPECT_EQ(rd8(obj + 92), 0u);
    EXPECT_EQ(table(60, 8, obj), (std::vector<u32>{10, E, 12, E + 1u}));
    EXPECT_EQ(rd32(obj + 68), 0u);
    EXPECT_EQ(rd32(obj + 72), 0u);
    EXPECT_EQ(table(76, 4, obj), (std::vector<u32>{1000600, OBJECT_ID_NONE}));
    EXPECT_EQ(table(84, 4, obj), (std::vector<u32>{10, 12}));
    EXPECT_EQ(rd32(obj + 96), 1u);
    EXPECT_FALSE(disabled(obj));

    stream_test::make_memstream(path_test::STREAM, OTHER, BUF_SIZE);
    gcall<entry::event_map_save>(ctx, obj, path_test::STREAM);
    ASSERT_EQ(stream_position(), size);
    for (u32 i = 0; i < size; ++i) ASSERT_EQ(rd8(OTHER + i), record[i]) << "byte " << i;
    gcall<entry::event_map_dtor_deleting>(ctx, obj);
    gcall<entry::event_map_dtor_deleting>(ctx, base);
}

// Start keys with the state bit clear: the object waits, disabled, until they are fired; a second
// firing fires nothing more. A record word 7 that is not 0 is taken as no message.
TEST_F(EventMapTest, StartKeysFireOnceAndWordSevenIsNoMessage) {
    const u32 base = make(ID + 1);
    const u32 obj = make();
    log_capture_start();
    begin_record();
    w32(9);
    w32(0);
    entries({{10, E}, {11, E + 1}}, false);
    entries({}, false);
    words({});
    w32(0);
    w32(0x12345678);
    words({11, 10, 99});
    gcall<entry::object_base_write>(ctx, base, path_test::STREAM);
    EXPECT_EQ(load(obj), 0u);
    EXPECT_TRUE(log_contains("event map 1000500: record word 12345678 taken as no message"));
    EXPECT_TRUE(queued_events().empty());
    EXPECT_TRUE(disabled(obj));
    gcall<entry::event_map_fire_start_keys>(ctx, obj);
    EXPECT_EQ(queued_events(), (std::vector<u32>{E + 1u, ID, E, ID}));
    EXPECT_EQ(rd32(obj + 96), 1u);
    EXPECT_FALSE(disabled(obj));
    gcall<entry::event_map_fire_start_keys>(ctx, obj);
    EXPECT_EQ(queued_events().size(), 4u);
    gcall<entry::event_map_fire_key>(ctx, obj, 10u);
    EXPECT_EQ(queued_events().size(), 6u);
    gcall<entry::event_map_dtor_deleting>(ctx, obj);
    gcall<entry::event_map_dtor_deleting>(ctx, base);
}

// Message 2: the class's own action, then a copy to every member id (gone or not); messages met
// while the object is being removed do nothing; other kinds go to the base handler.
TEST_F(EventMapTest, MessageTwoReachesEveryMember) {
    const u32 obj = make();
    begin_record();
    w32(8);
    w32(0);
    entries({{10, E}}, true);
    entries({}, true);
    words({1000600, OBJECT_ID_NONE, 1000601});
    w32(0);
    gcall<entry::object_base_write>(ctx, make(ID + 1), path_test::STREAM);
    EXPECT_EQ(load(obj), 0u);
    g_sent.clear();
    EXPECT_EQ(message(obj, 2, 0, {}), 1u);
    EXPECT_EQ(g_removes, 1);
    ASSERT_EQ(g_sent.size(), 3u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g_sent[i].kind, 2u);
    EXPECT_EQ(g_sent[0].to, 1000600u);
    EXPECT_EQ(g_sent[1].to, OBJECT_ID_NONE);
    EXPECT_EQ(g_sent[2].to, 1000601u);
    EXPECT_EQ(pool_in_use(), 0u);
    EXPECT_EQ(gcall<entry::event_map_handle_message>(ctx, obj, 0u), 0u);

    set(obj, oroot::flags, get(obj, oroot::flags) | oroot::REMOVING);
    g_sent.clear();
    for (const u16 kind : {u16{2}, u16{17}, u16{5}}) EXPECT_EQ(message(obj, kind, 4, {10}), 1u) << kind;
    EXPECT_EQ(g_removes, 1);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(queued_events().empty());
    set(obj, oroot::flags, get(obj, oroot::flags) & ~oroot::REMOVING);
    gcall<entry::event_map_dtor_deleting>(ctx, obj);
}

// The members' gate bits follow the object's sets: ids of 999, unknown ids and members being
// removed are passed over.
TEST_F(EventMapTest, MembersGateBitsFollowTheSets) {
    const u32 a = make(1000600), b = make(1000601);
    ASSERT_EQ(id_table_find(entry::game_objects_by_id, 1000600, true, Flavour::game), a);
    const u32 obj = make();
    begin_record();
    w32(8);
    w32(0);
    entries({}, true);
    entries({}, true);
    words({1000600, OBJECT_ID_NONE, 1000601, 1000999});
    w32(0);
    gcall<entry::object_base_write>(ctx, make(ID + 1), path_test::STREAM);
    EXPECT_EQ(load(obj), 0u);
    set(b, oroot::flags, get(b, oroot::flags) | oroot::REMOVING);
    const u32 b_gate = get(b, oroot::flags) & oroot::GATE;
    gcall<entry::event_map_leave_sets>(ctx, obj);
    EXPECT_EQ(get(a, oroot::flags) & oroot::GATE, 0u);
    EXPECT_EQ(get(b, oroot::flags) & oroot::GATE, b_gate);
    gcall<entry::event_map_restore_sets>(ctx, obj);
    EXPECT_EQ(get(a, oroot::flags) & oroot::GATE, oroot::GATE);
    EXPECT_EQ(get(b, oroot::flags) & oroot::GATE, b_gate);
    set(b, oroot::flags, get(b, oroot::flags) & ~oroot::REMOVING);
    gcall<entry::event_map_dtor_deleting>(ctx, obj);
}

// Counts a record cannot back are held to what the stream holds: no allocation beyond it.
TEST_F(EventMapTest, CountsAreHeldToTheRecord) {
    const u32 obj = make();
    begin_record();
    w32(5);
    w32(0);
    w32(0x40000000u);  // key events: far more than the stream holds
    w32(10);
    w16(E);
    w16(0);
    EXPECT_EQ(load(obj), 0u);
    EXPECT_LE(rd32(obj + 60), 1u);
    gcall<entry::event_map_dtor_deleting>(ctx, obj);
}

// The file's exit empties the class's id table and frees its buckets.
TEST_F(EventMapTest, FileExitFreesTheTable) {
    const u32 obj = make();
    ASSERT_NE(rd32(entry::type22_objects_by_id), 0u);
    EXPECT_EQ(rd32(entry::type22_objects_by_id + 12), 1u);
    gcall<entry::event_map_file_statics_dtor>(ctx);
    EXPECT_EQ(rd32(entry::type22_objects_by_id + 12), 0u);
    (void)obj;
}

}  // namespace
}  // namespace objects_a_event_map_unit_test
