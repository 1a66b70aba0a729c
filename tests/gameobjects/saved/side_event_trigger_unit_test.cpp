// The side event trigger on the saved objects' fixture: made through its registry record (its
// table filled by the start-up), its announcement by side, game type and authority over the real
// message pool, its saved record, and the stored records of other shapes (an older version with
// the network identity, an empty record, more words than the object has, a count the stream
// cannot hold).
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/events/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/side_event_trigger.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/registry/registry.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/image_table.h"

namespace late_side_event_trigger_test {
namespace {
using namespace saved_test;
namespace st = side_trigger;
constexpr u32 ID = 170000;
constexpr u32 A0 = 0xA0A0A0A0u, B0 = 0xB0B0B0B0u, A1 = 0xA1A1A1A1u, B1 = 0xB1B1B1B1u;
constexpr u32 AFTER = 0x5A5A5A5Au;  // the word that follows a record in the stream
using Words = std::vector<u32>;

constexpr u32 AS_BASE = 0;           // the key word the saved object's base record put back
// The identity key word of an object: the mask of its presence sub-record.
u32 identity_key_at(u32 o) { return o + GAME_OBJECT_GATE_AT + presence::mask.offset; }

class SideEventTrigger : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::side_event_trigger_descriptor);
        gcall<entry::side_event_trigger_register_ctor>(ctx);
        entry::announcer_enabled.set(1);
        // The saved object's own part of a running object, as every record starts.
        const u32 o = make();
        stream_over(0x100);
        gcall<entry::saved_object_save>(ctx, o, path_test::STREAM);
        prefix_ = written();
        base_key_ = rd32(identity_key_at(o));
    }
    void TearDown() override {
        for (const u32 o : made_) gcall<entry::side_event_trigger_delete>(ctx, o);
        SavedFixture::TearDown();
    }
    // A new trigger through the creation routine its registry record holds.
    u32 make() {
        const u32 create = get(entry::side_event_trigger_type_record, typerec::a_create);
        const u32 o = gcall_addr(ctx, create, ID + (u32)made_.size());
        made_.push_back(o);
        return o;
    }
    static Words words(u32 o) {
        Words w;
        for (u32 i = 0; i < st::WORD_COUNT; ++i) w.push_back(rd32(o + st::words + 4 * i));
        return w;
    }
    static void words_put(u32 o, const Words& w) {
        for (u32 i = 0; i < st::WORD_COUNT; ++i) wr32(o + st::words + 4 * i, w[i]);
    }
    // Loads `tail` after the saved object's part into `o`; the load's answer.
    u32 load(u32 o, const Words& tail) {
        u32 at = path_test::BUF;
        for (const u32 w : prefix_) wr32(at, w), at += 4;
        for (const u32 w : tail) wr32(at, w), at += 4;
        stream_over(at - path_test::BUF);
        return gcall<entry::side_event_trigger_load>(ctx, o, path_test::STREAM);
    }
    u32 next_word() {
        const u32 w = S + 0x3C00;
        wr32(w, 0);
        gcall<entry::stream_read_u32>(ctx, path_test::STREAM, w);
        return rd32(w);
    }
    // The announcement the trigger put out since the last call: (first, second, filter, id), or
    // nothing. A sent message goes back to the head of the pool's free list with its kind.
    Words announced() {
        const u32 m = get(entry::net_msg_pool_record, netpool::free_head);
        if (m == 0 || get(m, netmsg::kind) != 0x8D) return {};
        set(m, netmsg::kind, u16{0});
        const u32 b = get(m, netmsg::payload);
        return {rd32(b), rd32(b + 4), rd32(b + 12), get(m, netmsg::id), rd8(b + 8)};
    }
    Words prefix_;
    u32 base_key_ = 0;  // the identity key word the base record of the prefix carries
    std::vector<u32> made_;
};

TEST_F(SideEventTrigger, RegistryRecordMakesAFreshObject) {
    const u32 rec = entry::side_event_trigger_type_record;
    EXPECT_EQ(get(rec, typerec::type_id), st::TYPE_ID);
    EXPECT_EQ(get(rec, typerec::descriptor), u32{entry::side_event_trigger_descriptor});
    EXPECT_EQ(get(rec, typerec::a_create), guest_entry_address(entry::side_event_trigger_create));
    EXPECT_EQ(get(rec, typerec::a_schema), 0u) << "no handler for the network layer";
    const u32 o = make();
    EXPECT_EQ(get(o, oroot::vtable), u32{entry::side_event_trigger_vtable});
    EXPECT_EQ(get(o, oroot::type_id), st::TYPE_ID);
    EXPECT_EQ(get(o, oroot::id), ID + 1);
    EXPECT_EQ(words(o), (Words{0, 0, 0, 0}));
    EXPECT_NE(get(o, saved::flags) & saved::ENABLED, 0u) << "the saved object's part runs";
    // The table's load and save slots are the trigger's own.
    words_put(o, {A0, B0, A1, B1});
    stream_over(0x100);
    gcall_virtual(ctx, o, 0x30_vb, path_test::STREAM);
    const Words saved = written();
    const u32 copy = make();
    stream_over(0x100);
    gcall_virtual(ctx, copy, 0x2C_vb, path_test::STREAM);
    EXPECT_EQ(words(copy), (Words{A0, B0, A1, B1}));
    EXPECT_EQ(stream_position(), 4 * saved.size());
}

// The pair of the side in play goes out (filter 2, flag cleared) only where this machine decides:
// game type 5 always, game type 0 with the authority flag, no other game type. A pair of two
// zero words is no event; a side other than 0 and 1 picks nothing.
TEST_F(SideEventTrigger, FiringAnnouncesThePairOfTheSideInPlay) {
    struct Case {
        const char* what;
        i32 game_type;
        u8 authority;
        i32 side;
        Words words;
        Words sent;  // first, second (empty: nothing goes out)
    };
    const Case cases[] = {
        {"fresh object, side 0", 5, 0, 0, {0, 0, 0, 0}, {}},
        {"fresh object, side 1", 5, 0, 1, {0, 0, 0, 0}, {}},
        {"side 0", 5, 0, 0, {A0, B0, A1, B1}, {A0, B0}},
        {"side 1", 5, 0, 1, {A0, B0, A1, B1}, {A1, B1}},
        {"side 1 without words", 5, 0, 1, {A0, B0, 0, 0}, {}},
        {"only the second word", 5, 0, 1, {0, 0, 0, B1}, {0, B1}},
        {"no side in play", 5, 0, 2, {A0, B0, A1, B1}, {}},
        {"game type 0 deciding", 0, 1, 0, {A0, B0, A1, B1}, {A0, B0}},
        {"game type 0 not deciding", 0, 0, 0, {A0, B0, A1, B1}, {}},
        {"game type 2", 2, 1, 0, {A0, B0, A1, B1}, {}},
    };
    entry::net_session_networked.set(1);
    const u32 o = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::session_game_type.set(c.game_type);
        entry::session_authority_flag.set(c.authority);
        entry::global_mode_word.set(c.side);
        words_put(o, c.words);
        gcall<entry::side_event_trigger_fire>(ctx, o);
        const Words got = announced();
        if (c.sent.empty()) {
            EXPECT_EQ(got, Words{});
        } else {
            EXPECT_EQ(got, (Words{c.sent[0], c.sent[1], st::ANNOUNCE_FILTER, get(o, oroot::id), 0}));
        }
    }
    EXPECT_EQ(net_messages_out(), 0u);
}

TEST_F(SideEventTrigger, SavedRecordLoadsBack) {
    const u32 o = make();
    words_put(o, {A0, B0, A1, B1});
    stream_over(0x100);
    gcall<entry::side_event_trigger_save>(ctx, o, path_test::STREAM);
    Words want = prefix_;
    want.insert(want.end(), {2, 4, A0, B0, A1, B1});
    const Words saved = written();
    EXPECT_EQ(saved, want);
    const u32 copy = make();
    EXPECT_EQ(load(copy, Words(saved.begin() + (long)prefix_.size(), saved.end())), 1u);
    EXPECT_EQ(words(copy), (Words{A0, B0, A1, B1}));
    EXPECT_EQ(rd32(identity_key_at(copy)), base_key_) << "version 2 carries no identity: the base record's stays";
}

// Records of other shapes: each leaves the stream right after the record (the next word read is
// the one that follows it), and the load answers 1.
TEST_F(SideEventTrigger, StoredRecordsOfOtherShapes) {
    constexpr u32 K = 0x0000BEEFu;
    struct Case {
        const char* what;
        Words tail;  // after the saved object's part; AFTER ends each
        Words want;
        u32 key;  // the identity key word after the load
        u32 next;
    };
    const Case cases[] = {
        {"version 1 with a key", {1, 4, A0, B0, A1, B1, 0, K, AFTER}, {A0, B0, A1, B1}, K, AFTER},
        {"version 1 without a key", {1, 4, A0, B0, A1, B1, 1, AFTER}, {A0, B0, A1, B1}, AS_BASE, AFTER},
        {"version 0", {0, 4, A0, B0, A1, B1, AFTER}, {A0, B0, A1, B1}, AS_BASE, AFTER},
        {"version 3", {3, 4, A0, B0, A1, B1, AFTER}, {A0, B0, A1, B1}, AS_BASE, AFTER},
        {"negative version", {0xFFFFFFFFu, 4, A0, B0, A1, B1}, {7, 7, 7, 7}, AS_BASE, 4},
        {"two words", {2, 2, A0, B0, AFTER}, {A0, B0, 7, 7}, AS_BASE, AFTER},
        {"no words", {2, 0, AFTER}, {7, 7, 7, 7}, AS_BASE, AFTER},
        {"negative count", {2, 0xFFFFFFFEu, AFTER}, {7, 7, 7, 7}, AS_BASE, AFTER},
        {"count 9", {2, 9, A0, B0, A1, B1, 1, 2, 3, 4, 5, AFTER}, {A0, B0, A1, B1}, AS_BASE, AFTER},
        {"count 9 in version 1", {1, 9, A0, B0, A1, B1, 1, 2, 3, 4, 5, 0, K, AFTER}, {A0, B0, A1, B1}, K, AFTER},
        // A count past the stream: the surplus skip ends at the stream's end.
        {"count past the stream", {2, 0x7FFFFFFFu, A0, B0, A1, B1, 1, 2}, {A0, B0, A1, B1}, AS_BASE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = make();
        words_put(o, {7, 7, 7, 7});
        EXPECT_EQ(load(o, c.tail), 1u);
        EXPECT_EQ(words(o), c.want);
        EXPECT_EQ(rd32(identity_key_at(o)), c.key == AS_BASE ? base_key_ : c.key);
        EXPECT_EQ(next_word(), c.next);
    }
}
}  // namespace
}  // namespace late_side_event_trigger_test
