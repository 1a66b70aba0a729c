// Message 0x8D over the real message pool: the bodies the local delivery builds for each side
// code, the game type that lets through only the player notice, the score gate of the sender
// that posts to the network, and the receiver refusing a short body.
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/players/entries.h"
#include "tests/events/events_fixture.h"
#include "game/events/entries.h"

namespace events_test {
constexpr u32 PLAYERS = 0x09D00000u, PVT = 0x09D01000u, HANDLER = 0x09D02000u;
constexpr u32 NOTICE = 0xC745D166u, H = 0xABCD0001u;
std::vector<std::vector<u32>> g_bodies;

class AnnouncerTest : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        g_bodies.clear();
        net_message_pool_open(8);
        entry::announcer_enabled.set(1);
        entry::session_game_type.set(0);
        // Two local player objects; each handler notes the body and takes the message.
        gcall<entry::controller_file_statics_ctor>(ctx);  // the player objects' table
        put_word(PVT - 12, 0);
        put_word(PVT + 0x18, HANDLER);
        for (u32 i = 0; i < 2; ++i) {
            const u32 p = PLAYERS + 0x100 * i;
            put_words(p, {PVT, 40 + i, 0});
            id_table_insert(ctx, entry::global_id_table, p, Flavour::shared);
        }
        register_double(HANDLER, [](CpuContext& c, u32) {
            const u32 b = get(c.a1(), netmsg::payload);
            g_bodies.push_back({rd32(b), rd32(b + 4), rd8(b + 8), rd32(b + 12)});
            c.v0() = 1;
        });
    }
    // Whether the sender to the network took a 0x8D message from the pool (it goes back to the
    // front of the free list after routing, keeping its kind).
    bool posted() {
        const u32 m = get(entry::net_msg_pool_record, netpool::free_head);
        return m != 0 && get(m, netmsg::kind) == 0x8D;
    }
    void unmark() {
        if (const u32 m = get(entry::net_msg_pool_record, netpool::free_head)) set(m, netmsg::kind, u16{0});
    }
};

TEST_F(AnnouncerTest, LocalDeliveryBuildsTheBodyBySideCode) {
    struct Case { u32 code, as_given, flag; std::vector<u32> body; };
    const Case cases[] = {{1, 0, 1, {0, H, 1, 0}}, {2, 1, 0, {H, H, 0, 2}}, {0, 0, 0, {H, 0, 0, 1}}, {0, 1, 1, {H, 0, 1, 0}}};
    for (const Case& c : cases) {
        g_bodies.clear();
        gcall<entry::net_msg_8d_send_team>(ctx, H, c.code, c.as_given, c.flag);
        ASSERT_EQ(g_bodies.size(), 1u) << "the first player object takes it";
        EXPECT_EQ(g_bodies[0], c.body) << c.code;
    }
    EXPECT_EQ(net_messages_out(), 0u) << "every message goes back";
    entry::announcer_enabled.set(0);
    g_bodies.clear();
    gcall<entry::net_msg_8d_send_team>(ctx, H, 0u, 0u, 0u);
    EXPECT_TRUE(g_bodies.empty()) << "nothing while the announcer is off";
}

TEST_F(AnnouncerTest, GameTypeFiveKeepsOnlyThePlayerNotice) {
    entry::session_game_type.set(5);
    struct Case { u32 hash, flag; bool delivered; };
    for (const Case c : {Case{NOTICE, 1, true}, Case{H, 1, false}, Case{H, 0, true}}) {
        g_bodies.clear();
        gcall<entry::net_msg_8d_send_team>(ctx, c.hash, 0u, 0u, c.flag);
        EXPECT_EQ(!g_bodies.empty(), c.delivered) << std::hex << c.hash;
        EXPECT_EQ(gcall<entry::announce_allowed>(ctx, c.hash), c.hash == NOTICE ? 1u : 0u);
    }
    unmark();
    gcall<entry::net_msg_8d_send>(ctx, H, H + 1, 7u, 0u, 1u);
    EXPECT_FALSE(posted()) << "two hashes the game type refuses";
    gcall<entry::net_msg_8d_send>(ctx, NOTICE, H, 7u, 0u, 1u);
    EXPECT_TRUE(posted());
}

TEST_F(AnnouncerTest, TheNetworkSenderStopsOnceASideIsAtTheLimit) {
    side_score_put(0, 50);
    side_score_put(1, 10);
    struct Case { i32 g; i16 limit; bool sent; };
    for (const Case c : {Case{0, 50, false}, Case{3, 51, true}, Case{2, 0, true}, Case{4, 50, true}, Case{5, 50, true}}) {
        entry::session_game_type.set(c.g);
        limit_put((u32)c.g, c.limit);
        unmark();
        gcall<entry::net_msg_8d_send>(ctx, H, H + 1, 7u, 0u, 0u);
        EXPECT_EQ(posted(), c.sent) << c.g << " limit " << c.limit;
    }
    EXPECT_EQ(net_messages_out(), 0u);
}

// The receiver asks the entity's side only of a whole body: a 12-byte one from a faulty peer is
// dropped before anything is read.
TEST_F(AnnouncerTest, AShortBodyIsDropped) {
    constexpr u32 ENT = 0x09D03000u, EVT = 0x09D04000u, TEAM_SLOT = 0x09D05000u;
    static int asked = 0;
    asked = 0;
    id_table_init(ctx, entry::render_object_table, 2);
    put_word(EVT - 16, 0x40);
    put_word(EVT + 0x58, TEAM_SLOT);
    put_words(ENT, {EVT});
    put_words(ENT + 0x40, {0, 5, 0x8005, 0});
    id_table_insert(ctx, entry::render_object_table, ENT, Flavour::id_vbase);
    register_double(TEAM_SLOT, [](CpuContext& c, u32) {
        ++asked;
        c.v0() = 1;
    });
    for (const u32 size : {12u, 16u}) {
        const u32 m = gcall<entry::netmsg_acquire>(ctx, 0x8Du, size, 0u, 0u);
        ASSERT_NE(m, 0u);
        guest_fill(get(m, netmsg::payload), 0, size);
        if (size == 16) wr32(get(m, netmsg::payload) + 12, 2);
        gcall<entry::msg_8d_receive>(ctx, m, 5u);
        EXPECT_EQ(asked, size == 16 ? 1 : 0) << size;
        gcall<entry::netmsg_release>(ctx, m);
    }
}
}  // namespace events_test
