// The root companion's stream, first replication, full state and position message on real
// companions, streams and the network layer's pool: a written stream read back, a version-0
// stream keeping the hit factor, the first replication sent once (to the driving player only
// when that player is elsewhere), the state record after it, and the position of an object or,
// when no object has the id, the companion's own.
#include <gtest/gtest.h>
#include "game/entities/companion/companion_state_record.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "tests/engine/stream_fixture.h"
#include "tests/entities/companion/root_companion_fixture.h"
#include "game/weapons/entries.h"

namespace entities_companion_stream_unit_test {
namespace {
using namespace root_companion_test;
// OTHER_ID is the id of a second live object in the position test. The two position buffers hold
// different vectors, so the x value sent tells which source was used.
constexpr u32 OTHER_ID = 90, ABOUT = 0x09620000u, POS_OWN = 0x09630000u, POS_OTHER = 0x09630100u;

// Adds the stream tables the memory streams need, and has calls to class slot 52 logged as first
// with their two arguments, which is how the tests see a first replication.
class CompanionStream : public RootCompanionFixture {
protected:
    void SetUp() override {
        RootCompanionFixture::SetUp();
        stream_test::install_stream_tables();
        g_logged[{VT, 52}] = {"first", 2};
    }
};

TEST_F(CompanionStream, AWrittenStreamReadsBackAndVersion0KeepsTheHitFactor) {
    // Two companions are used so that a value read back into b can only have come from the stream.
    const u32 a = make(40), b = make(41);
    set(a, companion::hit_factor, 2.5f);
    stream_test::make_memstream(stream_test::STREAM, stream_test::BUF, 0x400);
    gcall<entry::companion_write_b>(ctx, a, u32{stream_test::STREAM});
    // The stream position after writing is the length of the data. It later serves as the size of
    // the reading stream and as the mark for how far a read should get.
    const u32 written = get(u32{stream_test::STREAM}, memstream::position);
    EXPECT_EQ(rd32(stream_test::BUF), 1u) << "the version";
    EXPECT_EQ(rdf(stream_test::BUF + written - 4), 2.5f) << "the hit factor ends the stream";
    stream_test::make_memstream(stream_test::STREAM, stream_test::BUF, written, true);
    gcall<entry::companion_read_b>(ctx, b, u32{stream_test::STREAM});
    EXPECT_EQ(get(b, companion::hit_factor), 2.5f);
    EXPECT_EQ(get(u32{stream_test::STREAM}, memstream::position), written);
    // Only the version word changes; the factor's bytes remain in the buffer. The 9.0 set next
    // differs from the stored 2.5, so a read that took the factor anyway would show.
    wr32(stream_test::BUF, 0);
    set(b, companion::hit_factor, 9.0f);
    stream_test::make_memstream(stream_test::STREAM, stream_test::BUF, written, true);
    gcall<entry::companion_read_b>(ctx, b, u32{stream_test::STREAM});
    EXPECT_EQ(get(b, companion::hit_factor), 9.0f);
    EXPECT_EQ(get(u32{stream_test::STREAM}, memstream::position), written - 4) << "no factor is read";
    // A stream that ends before its version word: the version reads as 0.
    stream_test::make_memstream(stream_test::STREAM, stream_test::BUF, 0, true);
    gcall<entry::companion_read_b>(ctx, b, u32{stream_test::STREAM});
    EXPECT_EQ(get(b, companion::hit_factor), 9.0f);
}

TEST_F(CompanionStream, TheFirstReplicationGoesOnceThenTheStateRecord) {
    entry::net_local_player_id.set(1500);
    struct Case {
        const char* what;
        u32 controller;
        std::string first;
    };
    // Only 1600 is both in the player range and not the local id 1500, so it gets a call of its
    // own, with 1, ahead of the general call to 999. The id 100000 lies just past the player range
    // and is treated like no controller.
    const Case cases[] = {
        {"no controller", 999, "first(999, 0)"},
        {"a player elsewhere", 1600, "first(1600, 1); first(999, 0)"},
        {"the player here", 1500, "first(999, 0)"},
        {"another controller", 100000, "first(999, 0)"},
    };
    // Each case needs a fresh companion, since one that has done its first replication answers 0
    // and makes no further call.
    u32 id = 50;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 c = make(id++);
        set(c, companion::controller_id, k.controller);
        // Gives the message the next send would fill. Its kind stays 0 until then, which is how
        // the tests tell that nothing was sent.
        const u32 first = net_message_pool_open(2);
        EXPECT_EQ(gcall<entry::companion_first_replication>(ctx, c), 1u);
        EXPECT_EQ(log(), k.first);
        EXPECT_EQ(gcall<entry::companion_first_replication>(ctx, c), 0u);
        EXPECT_EQ(log(), "");
        EXPECT_EQ(net_messages_out(), 0u);
        EXPECT_EQ(get(first, netmsg::kind), 0u) << "no record went out";
    }
    const u32 c = make(60);
    const u32 first = net_message_pool_open(2);
    gcall<entry::companion_base_state_send>(ctx, c);
    EXPECT_EQ(log(), "first(999, 0)");
    EXPECT_EQ(get(first, netmsg::kind), 0u) << "the first call sends no state record";
    set(c, companion::controller_id, 1234u);
    // With the first replication done, the same call now sends the state record, and the
    // controller id set just before is already in it.
    gcall<entry::companion_base_state_send>(ctx, c);
    EXPECT_EQ(get(first, netmsg::kind), 108u);
    EXPECT_EQ(get(first, netmsg::flags), 0x8001u) << "the companion's type";
    EXPECT_EQ(get(first, netmsg::id), 60u);
    EXPECT_EQ(get(get(first, netmsg::payload), ctl_state::controller_id), 1234u);
}

TEST_F(CompanionStream, ThePositionMessageNamesAnObjectOrTheCompanionItself) {
    const u32 c = make(70), other = make(OTHER_ID);
    g_answer[{SIM_VT, 20}] = POS_OWN;
    put_words(POS_OWN, {f2u(1.0f), f2u(2.0f), f2u(3.0f)});
    // The other object answers from its own table.
    constexpr u32 OTHER_SIM_VT = 0x09702000u;
    // The copy keeps every other slot answering as before, so only the position differs for this
    // object. It starts at offset 0, so the entry below the table, the distance from the
    // simulation part to the root part, is written separately.
    for (u32 off = 0; off < SLOTS; off += 4) put_word(OTHER_SIM_VT + off, rd32(SIM_VT + off));
    put_word(OTHER_SIM_VT - 12, ROOT_AT - SIM_AT);
    put_word(OTHER_SIM_VT + 20, FN + 0x3000);
    register_double(FN + 0x3000, [](CpuContext& ctx, u32) { ctx.v0() = POS_OTHER; });
    put_word(other + SIM_AT, OTHER_SIM_VT);
    put_words(POS_OTHER, {f2u(7.0f), f2u(8.0f), f2u(9.0f)});
    struct Case {
        u32 about;
        float x;
        bool sent;
    };
    // Id 90 is found and gives its own x of 7. Id 91 belongs to no object, so the companion's x of
    // 1 goes out instead. Ids 999 and 0 send nothing.
    for (const Case& k : {Case{OTHER_ID, 7.0f, true}, Case{91, 1.0f, true}, Case{999, 0.0f, false}, Case{0, 0.0f, false}}) {
        SCOPED_TRACE(k.about);
        const u32 first = net_message_pool_open(1);
        // The id the message is about is read from the second word of the record passed in.
        put_word(ABOUT + 4, k.about);
        gcall<entry::companion_send_position_8071>(ctx, c, u32{ABOUT}, 4321u);
        if (!k.sent) {
            EXPECT_EQ(get(first, netmsg::kind), 0u);
            continue;
        }
        const u32 payload = get(first, netmsg::payload);
        EXPECT_EQ(get(first, netmsg::kind), 0x8071u);
        EXPECT_EQ(get(first, netmsg::id), 4321u);
        EXPECT_EQ(rdf(payload), k.x);
        // The position fills the first 12 bytes of a payload as large as a state record; the rest
        // must be zero.
        for (u32 off = 12; off < ctl_state::size; off += 4) EXPECT_EQ(rd32(payload + off), 0u) << off;
    }
}
}  // namespace
}  // namespace entities_companion_stream_unit_test
