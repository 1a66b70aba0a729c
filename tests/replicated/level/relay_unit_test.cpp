// The relay and its id-link base: what both type records build, the reader's layouts and block
// versions, the written block, the 0x803C messages it passes on to its unit, its links, its type
// and live tests, the entries its tables reach it through, and the id-link base's own block and
// type test.
#include <cstring>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/waypoint/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/registry.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawner.h"
#include "game/session/messages/entries.h"
#include "game/session/messages/session_messages.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"

namespace replicated_level_relay_unit_test {
namespace {
using namespace path_test;

constexpr u32 FN = S + 0x9000;
constexpr u32 LAYOUT_VT = S + 0x7000;  // a memory stream class whose layout slot answers g_layout
constexpr u32 UNIT_VT = S + 0x7400;
constexpr u32 UNIT = S + 0x8000, UNIT_ID = 4100;
constexpr u32 LINKS = S + 0xB000;
constexpr u32 EVENT = 40;
constexpr u32 GATE_MASK = 0x15;
inline u32 g_layout = 1002;
std::vector<u32> g_unit_messages;  // message addresses the unit's handler was given

class RelayTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        g_layout = 1002;
        g_unit_messages.clear();
        entry::relay_colour_scale.set(1.0f / 255.0f);
        gcall<entry::relay_statics_ctor>(ctx);
        // The image's tables of the relay: where each part finds the others, the post part's
        // table of its record, the ownership answer and the loader's hand-over on the post part.
        image_table_put(entry::relay_vtable - 16, {relay::LINKED_AT, relay::TAG_AT});
        image_table_put(entry::relay_vtable + 0x1C, {guest_entry_address(entry::relay_owns_linked_true)});
        image_table_put(entry::relay_linked_vtable - 20, {(u32)-(i32)relay::LINKED_AT, 0, post::size});
        image_table_put(entry::relay_linked_vtable + 0x2C, {guest_entry_address(entry::relay_load_entry_a)});
        image_table_put(entry::relay_vtt, {entry::relay_vtable, entry::relay_vtable, entry::relay_tag_vtable, entry::relay_linked_vtable,
                                           entry::relay_tag_vtable, entry::relay_linked_vtable, entry::relay_tag_vtable});
        // The unit table belongs to classes whose start-up is not built; the unit carries its id
        // on itself and records what its handler is given.
        id_table_init(ctx, entry::entity_id_table, 3);
        put_words(UNIT_VT - 16, {0, 0});
        register_double(FN, [](CpuContext& c, u32) {
            g_unit_messages.push_back(c.a1());
            c.v0() = 1;
        });
        put_word(UNIT_VT + 0x04, FN);
        guest_fill(UNIT, 0, 0x100);
        put_word(UNIT, UNIT_VT);
        put_word(UNIT + 4, UNIT_ID);
        id_table_insert(ctx, entry::entity_id_table, UNIT, Flavour::id_vbase);
        events_put(EVENT);
    }
    // A new relay through its creator: v0 is its post part.
    u32 make(u32 id) {
        const u32 linked = gcall<entry::relay_create>(ctx, id);
        return linked - relay::LINKED_AT;
    }
    u32 linked(u32 o) { return o + relay::LINKED_AT; }
    u32 message(u16 kind, u32 payload = 0, u32 size = 0) {
        const u32 m = SCRATCH + 0xA00;
        guest_fill(m, 0, netmsg::record_size);
        set(m, netmsg::kind, kind);
        set(m, netmsg::payload, payload);
        set(m, netmsg::size, size);
        return m;
    }
    void layout_stream(const std::vector<u32>& words) {
        u32 at = BUF;
        for (const u32 w : words) wr32(at, w), at += 4;
        stream_over(at - BUF);
        for (u32 off = 0; off < 0x30; off += 4) put_word(LAYOUT_VT + off, rd32(entry::memstream_vtable + off));
        register_double(FN + 0x10, [](CpuContext& c, u32) { c.v0() = g_layout; });
        put_word(LAYOUT_VT + 0x18, FN + 0x10);
        put_word(STREAM, LAYOUT_VT);
    }
    // The post node's block as its writer makes it, from a fresh post.
    std::vector<u32> post_block(u32 o) {
        stream_over(0x400);
        gcall<entry::post_path_node_save>(ctx, linked(o), STREAM);
        return written();
    }
};

TEST_F(RelayTest, BothTypeRecordsBuildARelay) {
    for (const u32 type : {0x802Eu, 0x37u}) {
        const u32 id = 6000 + type;
        const u32 src = make(5000 + type);
        set(linked(src), post::holder_id, 77u);
        std::vector<u32> w{1002};
        for (const u32 x : post_block(src)) w.push_back(x);
        for (const u32 x : {0u, 3u, 1234u}) w.push_back(x);  // the id-link block
        layout_stream(w);
        EXPECT_EQ(gcall<entry::type_id_create_a>(ctx, type, id, STREAM), 1u);
        const u32 part = gcall<entry::id_table_find_t_vb>(ctx, u32{entry::type802e_objects_by_id}, id, 1u);
        ASSERT_NE(part, 0u) << type;
        EXPECT_EQ(get(part, idlink::vtable), entry::relay_vtable) << type;
        EXPECT_EQ(get(linked(part), oroot::type_id), relay::TYPE_ID) << type;
        EXPECT_EQ(get(linked(part), post::holder_id), 77u) << type;
        EXPECT_EQ(get(part, idlink::word), 3u) << type;
        EXPECT_EQ(get(part, idlink::object_id), 1234u) << type;
        EXPECT_EQ(get(part, relay::sender_id), 999u) << type;
        EXPECT_EQ(stream_position(), 4 * w.size()) << type;
    }
}

// The network layer's creator makes the relay under the id its header names.
TEST_F(RelayTest, TheNetworkCreatorMakesARelay) {
    const u32 header = SCRATCH + 0xC00;
    guest_fill(header, 0, msghdr::size);
    set(header, msghdr::id, 4242u);
    gcall<entry::type802e_msg_create>(ctx, 0u, header);
    const u32 part = gcall<entry::id_table_find_t_vb>(ctx, u32{entry::type802e_objects_by_id}, 4242u, 1u);
    ASSERT_NE(part, 0u);
    EXPECT_EQ(get(part, idlink::vtable), entry::relay_vtable);
    EXPECT_EQ(get(linked(part), oroot::type_id), relay::TYPE_ID);
}

TEST_F(RelayTest, ReaderLayoutsAndBlockVersions) {
    struct Case {
        const char* what;
        u32 layout, version;
        bool post, idlink, gate;
    } cases[] = {
        {"an older layout: the post block only", 999, 0, true, false, false},
        {"block 1000: post, id-link and gate blocks", 1000, 1000, true, true, true},
        {"block 1001: gate block too", 1000, 1001, true, true, true},
        {"block 1002: no gate block", 1000, 1002, true, true, false},
    };
    for (const Case& c : cases) {
        const u32 o = make(999);
        set(linked(o), post::holder_id, 55u);
        const std::vector<u32> post = post_block(o);
        set(linked(o), post::holder_id, 999u);
        std::vector<u32> w;
        if (c.layout >= 1000) w.push_back(c.version);
        if (c.post) w.insert(w.end(), post.begin(), post.end());
        if (c.idlink) w.push_back(0), w.push_back(8), w.push_back(4321);
        if (c.gate) w.push_back(0), w.push_back(GATE_MASK);
        const u32 mask_before = get(linked(o) + GAME_OBJECT_GATE_AT, presence::mask);
        g_layout = c.layout;
        layout_stream(w);
        gcall<entry::relay_load>(ctx, o, STREAM);
        EXPECT_EQ(stream_position(), 4 * w.size()) << c.what;
        EXPECT_EQ(get(linked(o), post::holder_id), 55u) << c.what;
        EXPECT_EQ(get(o, idlink::word), c.idlink ? 8u : 1u) << c.what;
        EXPECT_EQ(get(o, idlink::object_id), c.idlink ? 4321u : 999u) << c.what;
        EXPECT_EQ(get(linked(o) + GAME_OBJECT_GATE_AT, presence::mask), c.gate ? GATE_MASK : mask_before) << c.what;
    }
}

TEST_F(RelayTest, WrittenBlockIs1002WithThePostAndIdLinkBlocks) {
    const u32 o = make(999);
    set(o, idlink::word, 6u);
    set(o, idlink::object_id, 2222u);
    const std::vector<u32> post = post_block(o);
    stream_over(0x400);
    gcall<entry::relay_save>(ctx, o, STREAM);
    std::vector<u32> want{1002};
    want.insert(want.end(), post.begin(), post.end());
    for (const u32 x : {0u, 6u, 2222u}) want.push_back(x);
    EXPECT_EQ(written(), want);
}

// A 0x803C message: only with the accepting flag and a payload holding the sender's word; it
// reaches the unit as the same message, and the sender is kept even without a unit.
TEST_F(RelayTest, RelayMessagesReachTheUnitUnchanged) {
    const u32 o = make(999), l = linked(o);
    const u32 payload = SCRATCH + 0xB00;
    put_words(payload, {0, 8080});
    struct Case {
        const char* what;
        bool accepts;
        u32 payload, size, unit;
        u32 sender;
        bool reaches;
    } cases[] = {
        {"without the flag", false, payload, 8, UNIT_ID, 999, false},
        {"without a payload", true, 0, 8, UNIT_ID, 999, false},
        {"a payload shorter than the sender's word", true, payload, 4, UNIT_ID, 999, false},
        {"with a unit", true, payload, 8, UNIT_ID, 8080, true},
        {"the unit gone", true, payload, 8, 4199, 8080, false},
        {"no unit", true, payload, 8, 999, 8080, false},
    };
    for (const Case& c : cases) {
        set(o, relay::sender_id, 999u);
        g_unit_messages.clear();
        set(l, post::flags, c.accepts ? relay::ACCEPTS_RELAY : 0u);
        set(l, post::holder_id, c.unit);
        const u32 m = message(relay::MSG_RELAY, c.payload, c.size);
        EXPECT_EQ(gcall<entry::relay_handle_message>(ctx, o, m), 1u) << c.what;
        EXPECT_EQ(get(o, relay::sender_id), c.sender) << c.what;
        EXPECT_EQ(g_unit_messages, c.reaches ? std::vector<u32>{m} : std::vector<u32>{}) << c.what;
        EXPECT_EQ(get(m, netmsg::kind), relay::MSG_RELAY) << c.what;
    }
    // Other kinds go to the post node, which answers for its own (81: held by message).
    set(l, post::flags, 0u);
    EXPECT_EQ(gcall<entry::relay_handle_message>(ctx, o, message(81)), 1u);
    EXPECT_NE(get(l, post::flags) & post::HELD_BY_MESSAGE, 0u);
}

TEST_F(RelayTest, LinksTypeAndLiveTests) {
    const u32 o = make(999), l = linked(o);
    set(l, gobj::link_count, 3);
    set(l, gobj::links, LINKS);
    put_words(LINKS, {11u | EVENT << 16, 10016u | (EVENT + 1) << 16, 12u | EVENT << 16});
    gcall<entry::relay_fire_link_11>(ctx, o);
    gcall<entry::relay_fire_link_10016>(ctx, o);
    EXPECT_EQ(queued_events(), std::vector<u32>({EVENT, get(l, oroot::id), EVENT + 1, get(l, oroot::id)}));
    for (const u32 t : {0x802Eu, 0x802Cu, 0x3802Eu, 55u, 61u}) EXPECT_EQ(gcall<entry::relay_is_type>(ctx, o, t), 1u) << t;
    for (const u32 t : {0x802Du, 0x802Fu}) EXPECT_EQ(gcall<entry::relay_is_type>(ctx, o, t), 0u) << t;
    // Through the entry the tag part's table reaches it by (136 bytes back).
    image_table_put(entry::relay_tag_vtable - 136, {(u32)-(i32)relay::TAG_AT});
    EXPECT_EQ(gcall<entry::relay_is_type_entry_b>(ctx, o + relay::TAG_AT, 0x1802Cu), 1u);
    set(l, oroot::flags, get(l, oroot::flags) | oroot::ACTIVE);
    set(l, relay::gate_enabled, u8{1});
    EXPECT_EQ(gcall<entry::relay_is_live>(ctx, o), 1u);
    set(l, relay::gate_enabled, u8{0});
    EXPECT_EQ(gcall<entry::relay_is_live>(ctx, o), 0u);
}

TEST_F(RelayTest, DeletionLeavesTheTableAndGivesTheMemoryBack) {
    const auto live = heap_live_blocks().size();
    const u32 o = make(7001);
    const u32 t = entry::type802e_objects_by_id;
    EXPECT_EQ(get(t, idtab::count), 1u);
    gcall<entry::relay_delete>(ctx, o);
    EXPECT_EQ(get(t, idtab::count), 0u);
    EXPECT_EQ(gcall<entry::id_table_find_t_vb>(ctx, t, 7001u, 0u), 0u);
    EXPECT_EQ(heap_live_blocks().size(), live);
}

// ---- The id-link base ---------------------------------------------------------------------------------

TEST_F(RelayTest, IdLinkBlockTagsAndTypeTest) {
    for (const u32 tag : {1u, 0xFFFFFFFFu}) {
        const u32 o = make(999);
        stream_words({tag, 5, 6});
        gcall<entry::id_link_base_load>(ctx, o, STREAM);
        EXPECT_EQ(stream_position(), 4u) << tag;
        EXPECT_EQ(get(o, idlink::word), 1u) << tag;
        EXPECT_EQ(get(o, idlink::object_id), 999u) << tag;
    }
    const u32 o = make(999);
    EXPECT_EQ(gcall<entry::id_link_base_is_type>(ctx, o, 0x1802Cu), 1u);
    EXPECT_EQ(gcall<entry::id_link_base_is_type>(ctx, o, 61u), 1u);
    EXPECT_EQ(gcall<entry::id_link_base_is_type>(ctx, o, 0x802Du), 0u);
}
}  // namespace
}  // namespace replicated_level_relay_unit_test
