// The node state message: the payload's fields in order as the receiver meets them, nothing
// posted without a target, a receiver or a free message, and the message given back after.
#include <cstring>
#include "tests/logic/logic_fixture.h"
#include "game/logic/navigation/entries.h"

namespace logic_navigation_node_state_message_unit_test {
namespace {
using namespace logic_test;
constexpr u32 TARGET = 0x09A00000u;
constexpr u32 POINT = 0x09A00400u;
constexpr u32 FN_TAKE = 0x09A00500u;

std::vector<std::vector<u8>> g_seen;  // the payloads the receiver was handed

void take(CpuContext& ctx, u32) {
    const u32 m = ctx.a1();
    std::vector<u8> bytes;
    bytes.push_back((u8)(get(m, netmsg::kind) >> 8));
    bytes.push_back((u8)get(m, netmsg::size));
    for (u32 i = 0; i < get(m, netmsg::size); ++i) bytes.push_back(rd8(get(m, netmsg::payload) + i));
    g_seen.push_back(bytes);
}

class NodeStateMessage : public LogicFixture {
protected:
    void SetUp() override {
        LogicFixture::SetUp();
        g_seen.clear();
        register_double(FN_TAKE, take);
        put_word(RECV_VT + 56, FN_TAKE);
        put_word(TARGET + 200, RECV);
        wrf(POINT, 1.5f);
        wrf(POINT + 4, -2.0f);
        wrf(POINT + 8, 0.25f);
    }
    void send(u32 target, u32 id, u32 first, u32 second) {
        gcall<entry::node_send_state_msg>(ctx, 0u, target, POINT, id, first, second);
    }
};

TEST_F(NodeStateMessage, PayloadInOrder) {
    send(TARGET, 1000042u, 0x1F2u, 7u);  // the codes are bytes
    ASSERT_EQ(g_seen.size(), 1u);
    const std::vector<u8>& b = g_seen[0];
    ASSERT_EQ(b.size(), 22u);
    EXPECT_EQ(b[0], 0x80u);
    EXPECT_EQ(b[1], 20u);
    u32 id;
    std::memcpy(&id, &b[2], 4);
    EXPECT_EQ(id, 1000042u);
    EXPECT_EQ(b[6], 0xF2u);
    EXPECT_EQ(b[7], 7u);
    float p[3];
    std::memcpy(p, &b[10], 12);
    EXPECT_EQ(p[0], 1.5f);
    EXPECT_EQ(p[1], -2.0f);
    EXPECT_EQ(p[2], 0.25f);
    EXPECT_EQ(messages_out(), 0u);
    // Id 999, zero codes and a zero point still make a whole payload.
    for (u32 i = 0; i < 3; ++i) wrf(POINT + 4 * i, 0.0f);
    send(TARGET, 999u, 0u, 0u);
    ASSERT_EQ(g_seen.size(), 2u);
    std::memcpy(&id, &g_seen[1][2], 4);
    EXPECT_EQ(id, 999u);
    EXPECT_EQ(g_seen[1][6], 0u);
}

TEST_F(NodeStateMessage, NothingPostedWithoutTargetReceiverOrMessage) {
    send(0u, 5u, 1u, 2u);
    put_word(TARGET + 200, 0u);
    send(TARGET, 5u, 1u, 2u);
    put_word(TARGET + 200, RECV);
    message_pool(0);
    send(TARGET, 5u, 1u, 2u);
    EXPECT_TRUE(g_seen.empty());
    put_word(LOOSE + 8, 0x09A01000u);
    EXPECT_EQ(gcall<entry::node_agent_get>(ctx, LOOSE), 0x09A01000u);
}
}  // namespace
}  // namespace logic_navigation_node_state_message_unit_test
