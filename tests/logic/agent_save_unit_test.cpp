// The waypoint agent's save and load (round trip with the sequence start shifted, the older
// versions, hostile saves) and its message hook (the kind range, short payloads, the cases).
#include <gtest/gtest.h>
#include <cstring>
#include "game/engine/entries.h"
#include "game/logic/core/anim_sequence.h"
#include "game/logic/core/logic_node.h"
#include "tests/engine/stream_fixture.h"
#include "tests/logic/agent_fixture.h"
#include "tests/support/image_table.h"

namespace logic_agent_save_unit_test {
namespace {
using namespace agent_test;
using M = agent_on_message_label;

constexpr u32 STREAM = 0x09A76000u;
constexpr u32 BUF = 0x09A77000u;
constexpr u32 SEQ = 0x09A78000u;
constexpr u32 REGISTRY = 0x09A78100u;
constexpr u32 RECV_VT = 0x09A78200u;
constexpr u32 CHILD_VT = 0x09A78300u;
constexpr u32 CHILDREN = 0x09B00000u;  // made children, 0x40 bytes each
constexpr u32 MSG = 0x09A7A000u;
constexpr u32 PAYLOAD = 0x09A7A100u;
constexpr u32 AGENT2 = 0x09A7B000u;
inline u32 g_made = 0;
inline u32 g_refuse_kind = 0;

class Save : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        stream_test::install_stream_tables();
        g_made = 0;
        g_refuse_kind = 0;
        // The receiver's node factory: a small node of the kind asked for (none for the refused
        // kind), whose load reads nothing.
        register_double(FN2 + 0x500, [](CpuContext& c, u32) {
            if (c.a1() == g_refuse_kind) {
                c.v0() = 0;
                return;
            }
            const u32 n = CHILDREN + 0x40 * g_made++;
            for (u32 off = 0; off < 0x40; off += 4) wr32(n + off, 0);
            wr32(n, CHILD_VT);
            wr32(n + 16, c.a1());
            c.v0() = n;
        });
        register_double(FN2 + 0x510, [](CpuContext&, u32) {});
        for (u32 off = 0; off < 0x40; off += 4) put_word(RECV_VT + off, 0);
        put_word(RECV_VT + 0x28, FN2 + 0x500);
        for (u32 off = 0; off < 0x40; off += 4) put_word(CHILD_VT + off, FN2 + 0x510);
        put_word(RECV, RECV_VT);
        entry::game_time.set(10.0f);
        for (u32 off = 0; off < anim_sequence::size; off += 4) put_word(SEQ + off, 0);
        set(SEQ, anim_sequence::id, 7);
        set(SEQ, anim_sequence::kind, 1u);
        put_word(REGISTRY, SEQ);
        entry::anim_registry_items.set(REGISTRY);
        entry::anim_registry_count.set(1);
        build();
    }
    void write_stream(std::initializer_list<u32> words) {
        u32 i = 0;
        for (const u32 v : words) put_word(BUF + 4 * i++, v);
        stream_test::make_memstream(STREAM, BUF, 4 * i, true);
    }
    void load_into(u32 agent) { call(agent_load, entry::agent_load.addr, {agent, STREAM}); }
    u32 message(u32 kind, u32 size, std::initializer_list<u32> words) {
        for (u32 off = 0; off < netmsg::record_size; off += 4) put_word(MSG + off, 0);
        set(MSG, netmsg::kind, (u16)kind);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size != 0 ? PAYLOAD : 0u);
        u32 i = 0;
        for (const u32 v : words) put_word(PAYLOAD + 4 * i++, v);
        return call(agent_on_message, entry::agent_on_message.addr, {AGENT, MSG});
    }
};

TEST_F(Save, RoundTripShiftsTheSequenceStart) {
    for (u32 off = 36; off < wagent::size; off += 4) put_word(AGENT + off, 0x1000u + off);
    set(AGENT, wagent::flags, wagent::F_ACTIVE | wagent::F_HALTED);
    set(AGENT, wagent::sequence, SEQ);
    set(AGENT, wagent::sequence_start, 12.0f);
    set(AGENT, wagent::motion_mode, 2);
    gcall<entry::node_spawn_child>(ctx, AGENT, 1002u, 0u, 0u);
    stream_test::make_memstream(STREAM, BUF, 0x1000);
    call(agent_save, entry::agent_save.addr, {AGENT, STREAM});
    const u32 written = get(STREAM, memstream::position);
    EXPECT_EQ(rd32(BUF), 4u);
    EXPECT_EQ(rd32(BUF + written - 4), 0u);  // the closing kind

    entry::game_time.set(15.0f);
    for (u32 off = 32; off < 0x200; off += 4) put_word(AGENT2 + off, 0);
    gcall<entry::agent_ctor>(ctx, AGENT2, RECV);
    put_word(AGENT2, AGENT_VT);
    stream_test::make_memstream(STREAM, BUF, written, true);
    load_into(AGENT2);
    EXPECT_EQ(get(STREAM, memstream::position), written);
    for (u32 off = 36; off < wagent::size; off += 4) {
        if (off == 176 || off == 180 || off == 224 || off == 228 || (off > 228 && off < 264) || off == 40 ||
            off == 48 || off == 52 || off == 56 || off == 172 || off == 196 || off == 200 || off == 204)
            continue;
        EXPECT_EQ(rd32(AGENT2 + off), rd32(AGENT + off)) << off;
    }
    EXPECT_EQ(get(AGENT2, wagent::flags), wagent::F_HALTED);  // loaded inactive
    EXPECT_EQ(get(AGENT2, wagent::motion_mode), 2);
    EXPECT_EQ(get(AGENT2, wagent::sequence), SEQ);
    EXPECT_EQ(get(AGENT2, wagent::sequence_start), 17.0f);
    ASSERT_NE(get(AGENT2, logic_node::first_child), 0u);
    EXPECT_EQ(get(get(AGENT2, logic_node::first_child), logic_node::kind), 1002);
    EXPECT_NE(joined().find("on_reach"), std::string::npos);
}

TEST_F(Save, OlderVersionsRestoreLess) {
    // Version 2: the node's flags only; version 1: nothing. Both come back inactive.
    set(AGENT, wagent::flags, wagent::F_ACTIVE);
    write_stream({2, 2, logic_node::FLAG_SUSPENDED, 5});
    load_into(AGENT);
    EXPECT_EQ(get(AGENT, logic_node::flags), logic_node::FLAG_SUSPENDED);
    EXPECT_EQ(get(AGENT, wagent::state), 0);
    EXPECT_EQ(get(AGENT, wagent::flags), 0u);
    EXPECT_EQ(joined(), "on_reach");
    write_stream({1, 2, 0});
    load_into(AGENT);
    EXPECT_EQ(get(AGENT, logic_node::flags), logic_node::FLAG_SUSPENDED);
    EXPECT_EQ(get(STREAM, memstream::position), 4u);
    // Version 3: the fields, no children (the words after them stay unread).
    // 3 header words, then the 41 words of the fields (state first), then one more word.
    std::vector<u32> v3 = {3, 2, 0, 9};
    while (v3.size() < 3 + 41) v3.push_back(0);
    v3.push_back(0x12345u);
    for (u32 i = 0; i < v3.size(); ++i) put_word(BUF + 4 * i, v3[i]);
    stream_test::make_memstream(STREAM, BUF, 4 * (u32)v3.size(), true);
    load_into(AGENT);
    EXPECT_EQ(get(AGENT, wagent::state), 9);  // raw: the dispatchers compare it unsigned
    EXPECT_EQ(get(STREAM, memstream::position), 4u * 44u);
    EXPECT_EQ(get(AGENT, logic_node::first_child), 0u);
}

TEST_F(Save, HostileChildListsStop) {
    // Version 4 header and fields (all zero) and the sequence id -1, then children.
    auto header = [] {
        std::vector<u32> w = {4, 2, 0};
        while (w.size() < 3 + 41) w.push_back(0);
        w[3 + 32] = 0xFFFFFFFFu;  // item 13: no sequence
        return w;
    };
    struct Case {
        const char* what;
        std::vector<u32> kinds;
        u32 refuse;
        u32 made;
    };
    std::vector<u32> many(300, 1005u);
    const Case cases[] = {
        {"no closing kind", {1001, 1002}, 0, 2},
        {"a failed create", {1001, 1003, 1002, 0}, 1003, 1},
        {"more than the pool holds", many, 0, 256},
    };
    for (const Case& c : cases) {
        build();
        g_made = 0;
        g_refuse_kind = c.refuse;
        std::vector<u32> w = header();
        w.insert(w.end(), c.kinds.begin(), c.kinds.end());
        for (u32 i = 0; i < w.size(); ++i) put_word(BUF + 4 * i, w[i]);
        stream_test::make_memstream(STREAM, BUF, 4 * (u32)w.size(), true);
        load_into(AGENT);
        EXPECT_EQ(g_made, c.made) << c.what;
        EXPECT_EQ(get(AGENT, wagent::flags) & wagent::F_ACTIVE, 0u) << c.what;
    }
}

class Messages : public Save {
protected:
    void SetUp() override {
        Save::SetUp();
        // A table of the image: kind 57 + i goes to the label at i (the rest answer 0).
        const M order[] = {M::at_0895B21C, M::at_0895B4EC, M::at_0895B38C, M::at_0895B2A0, M::at_0895B530,
                           M::at_0895B32C, M::at_0895B2D8, M::at_0895B2CC, M::at_0895B4D8, M::at_0895B284,
                           M::at_0895B48C, M::at_0895B264};
        for (u32 i = 0; i < 43; ++i) image_table_put(entry::agent_message_table + 4 * i, {(u32)(i < 12 ? order[i] : M::at_0895B528)});
        for (u32 i = 0; i < 8; ++i)  // nothing to break off in any state
            image_table_put(entry::agent_interrupt_table + 4 * i, {(u32)agent_state_interrupt_label::at_0895D000});
        slot(0xA4, [](CpuContext& c, u32) { note("go_to " + std::to_string(get(c.a1(), wobject::id))); });
    }
};

TEST_F(Messages, KindsOutsideTheRangeAndShortPayloads) {
    EXPECT_EQ(message(56, 0, {}), 0u);
    EXPECT_EQ(message(100, 0, {}), 0u);
    EXPECT_EQ(message(99, 0, {}), 0u);  // the table's "not handled" case
    // Every case that reads the payload: none, or one too short, changes nothing and is handled.
    for (const u32 kind : {57u, 58u, 59u, 60u, 61u, 62u}) {
        const u32 before = get(AGENT, wagent::preferred_waypoint_id);
        EXPECT_EQ(message(kind, 0, {}), 1u) << kind;
        EXPECT_EQ(message(kind, 4, {0, 0}), 1u) << kind;
        EXPECT_EQ((u32)get(AGENT, wagent::preferred_waypoint_id), before);
        EXPECT_EQ(joined(), "") << kind;
    }
    EXPECT_EQ(message(59, 28, {0, 60, 0, 0, 0, 0, 0}), 1u);  // +28 is past its end
    EXPECT_EQ(joined(), "");
}

TEST_F(Messages, TheCases) {
    EXPECT_EQ(message(61, 8, {0, 4242}), 1u);
    EXPECT_EQ(get(AGENT, wagent::preferred_waypoint_id), 4242);  // stored, though no such waypoint
    // Go to object 60 and take it over; an unknown object changes nothing.
    const u32 o = object(5, 60);
    insert(entry::object_table_a, o, Flavour::game);
    set(block_of(o), wparams::flags, 0u);
    EXPECT_EQ(message(57, 8, {0, 61}), 1u);
    EXPECT_EQ(joined(), "");
    EXPECT_EQ(message(57, 8, {0, 60}), 1u);
    EXPECT_NE(joined().find("go_to 60"), std::string::npos);
    EXPECT_EQ(get(AGENT, wagent::held_object_id), 60);
    // Bit 11 on, leave off; exit.
    set(AGENT, wagent::flags, wagent::F_LEAVE_REQUESTED);
    EXPECT_EQ(message(65, 0, {}), 1u);
    EXPECT_EQ(get(AGENT, wagent::flags), wagent::F_BIT11);
    EXPECT_EQ(message(66, 0, {}), 1u);
    EXPECT_NE(get(AGENT, wagent::flags) & wagent::F_EXIT_REQUESTED, 0u);
    // A fresh agent uses the object of occupant record 70: in the start state the bits at +28
    // are not read, so a payload that ends before them still starts the work.
    build();
    insert(entry::beacon_table, object(6, 70), Flavour::shared);
    joined();
    EXPECT_EQ(message(59, 28, {0, 70, 0, 0, 0, 0, 0}), 1u);
    EXPECT_NE(joined().find("make_work_node"), std::string::npos);  // the work was asked for
}
}  // namespace
}  // namespace logic_agent_save_unit_test
