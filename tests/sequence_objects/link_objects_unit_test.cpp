// The link hold, the registry-entry proxy, the pose link and the debug lines on the saved
// objects' fixture: holds on the real node graph's links follow the running bit through records,
// saves and reloads; the proxy saves its entry's position from the emitter sets; the pose link
// loads its records and publishes its pose; the debug lines are drawn once and emptied.
#include <vector>
#include "game/effects/render/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/math/entries.h"
#include "game/math/node_graph.h"
#include "game/render/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/sound/emitter.h"
#include "game/sound/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace sequence_objects_link_objects_unit_test {
namespace {
using namespace saved_test;
using Words = std::vector<u32>;
constexpr u32 ID = 190000;
constexpr u32 GRAPH_NODES = RAW + 0x900, GRAPH_LINKS = RAW + 0xA00;
constexpr u32 LH_VALUE = 108, LH_BOXES = 112, LH_LINKS = 120, LH_HOLD = 128;

class LinkObjects : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        gcall<entry::saved_xform_file_statics_ctor>(ctx);
        gcall<entry::link_hold_statics_ctor>(ctx);
        gcall<entry::keyed_entry_proxy_statics_ctor>(ctx);
        gcall<entry::pose_link_statics_ctor>(ctx);
        entry::link_hold_default_value.set(2.5f);  // the image's default
        // A graph of one node with 300 links, none held.
        const u32 g = entry::node_graph_singleton;
        set(g, node_graph::node_count, u16{1});
        set(g, node_graph::nodes, GRAPH_NODES);
        guest_fill(GRAPH_NODES, 0, graph_node::size);
        set(GRAPH_NODES, graph_node::links, GRAPH_LINKS);
        set(GRAPH_NODES, graph_node::link_count, u8{255});
        guest_fill(GRAPH_LINKS, 0, 255 * graph_link::size);
        // The saved transform's level record, taken from a fresh object.
        const u32 o = gcall<entry::cxx_operator_new>(ctx, 132u);
        gcall<entry::saved_xform_ctor>(ctx, o, ID + 999);
        gcall<entry::saved_object_set_bit3>(ctx, o);  // running
        put_word(CURSOR, RAW);
        gcall<entry::saved_xform_write_raw>(ctx, o, CURSOR);
        for (u32 i = 0; i < consumed(); ++i) prefix_.push_back(rd8(RAW + i));
        gcall<entry::saved_xform_dtor_delete>(ctx, o);
    }
    void TearDown() override {
        for (const u32 o : holds_) gcall<entry::link_hold_dtor_delete>(ctx, o);
        gcall<entry::pose_link_statics_dtor>(ctx);
        gcall<entry::keyed_entry_proxy_statics_dtor>(ctx);
        gcall<entry::link_hold_statics_dtor>(ctx);
        SavedFixture::TearDown();
    }
    // A link-hold record: the running transform's part, then `own` bytes; v0 the new object.
    u32 hold_from(const std::vector<u8>& own) {
        u32 at = RAW;
        for (const u8 b : prefix_) wr8(at++, b);
        for (const u8 b : own) wr8(at++, b);
        put_word(CURSOR, RAW);
        const u32 o = gcall<entry::cxx_operator_new>(ctx, 132u);
        gcall<entry::link_hold_create>(ctx, o, ID + (u32)holds_.size(), CURSOR);
        holds_.push_back(o);
        return o;
    }
    static void put32(std::vector<u8>& v, u32 w) {
        for (u32 i = 0; i < 4; ++i) v.push_back((u8)(w >> (8 * i)));
    }
    // Version, value, box count and boxes, the links (node 0, link i), the hold flags, padding.
    static std::vector<u8> hold_record(u32 version, u32 boxes, u32 links, u32 flags, u32 count = ~0u) {
        std::vector<u8> v;
        put32(v, version);
        put32(v, f2u(7.0f));
        put32(v, count != ~0u ? count : boxes);
        for (u32 b = 0; b < boxes * 10; ++b) put32(v, f2u((float)b));
        v.push_back((u8)links);
        for (u32 i = 0; i < links; ++i) put32(v, i << 16);
        put32(v, flags);
        return v;
    }
    static u16 holds_on(u32 link) { return get(GRAPH_LINKS + graph_link::size * link, graph_link::block_count); }
    u32 consumed_from_prefix() const { return consumed() - (u32)prefix_.size(); }
    std::vector<u8> prefix_;
    std::vector<u32> holds_;
};

// Records: the padding only from version 1 (counted from the class's part), a negative box count
// reads no boxes, 255 links are read; no hold is placed by the record itself.
TEST_F(LinkObjects, LinkHoldRecords) {
    struct Case {
        const char* what;
        u32 version, boxes, links, count, consumed, box_count;
    };
    const Case cases[] = {
        {"version 0, no padding", 0, 1, 2, ~0u, 12 + 40 + 1 + 8 + 4, 1},
        {"version 1 padded to 4", 1, 1, 2, ~0u, 12 + 40 + 1 + 8 + 4 + 3, 1},
        {"negative count", 1, 0, 1, 0xFFFFFFFEu, 12 + 1 + 4 + 4 + 3, 0},
        {"255 links", 1, 0, 255, ~0u, 12 + 1 + 255 * 4 + 4 + 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = hold_from(hold_record(c.version, c.boxes, c.links, 1u, c.count));
        EXPECT_EQ(consumed_from_prefix(), c.consumed);
        EXPECT_EQ(rd32(o + LH_BOXES), c.box_count);
        EXPECT_EQ(rd8(o + LH_LINKS), c.links);
        EXPECT_FLOAT_EQ(rdf(o + LH_VALUE), 7.0f);
        EXPECT_EQ(rd32(o + LH_HOLD), 0u) << "bit 0 cleared, no hold yet";
        EXPECT_EQ(holds_on(0), 0u);
        gcall<entry::link_hold_dtor_delete>(ctx, o);
        holds_.pop_back();
    }
}

// The disable sets the running bit (bit 3, the object in the manager's set) and the enable clears
// it (out of the set); the holds follow the bit once per change; a destroyed running hold lets go;
// a saved running object keeps bit 0 in its save, and its reload (on a live object with holds)
// places them again exactly once.
TEST_F(LinkObjects, LinkHoldHoldsWhileRunning) {
    const u32 o = hold_from(hold_record(1, 1, 3, 0x10u));
    gcall<entry::link_hold_enable>(ctx, o);
    EXPECT_EQ(get(o, saved::flags) & saved::ENABLED, 0u) << "the enable clears the running bit";
    EXPECT_FALSE(in_enabled_set(o));
    EXPECT_EQ(holds_on(0) + holds_on(1) + holds_on(2), 0);
    gcall<entry::link_hold_disable>(ctx, o);
    EXPECT_NE(get(o, saved::flags) & saved::ENABLED, 0u) << "the disable sets the running bit";
    EXPECT_TRUE(in_enabled_set(o));
    EXPECT_EQ(holds_on(0) + holds_on(1) + holds_on(2), 3);
    gcall<entry::link_hold_disable>(ctx, o);
    EXPECT_EQ(holds_on(1), 1u) << "a repeated switch adds nothing";
    EXPECT_EQ(rd32(o + LH_HOLD), 0x11u);
    const u32 other = hold_from(hold_record(0, 0, 1, 0));
    gcall<entry::link_hold_disable>(ctx, other);
    EXPECT_EQ(holds_on(0), 2u) << "two objects hold link 0";

    stream_over(0x400);
    gcall<entry::link_hold_save>(ctx, o, path_test::STREAM);
    const u32 saved_bytes = stream_position();
    EXPECT_EQ(saved_bytes % 4, 0u);
    // The hold flags (bit 0 set) end the record, before at most three padding bytes.
    bool flags_saved = false;
    for (u32 at = saved_bytes - 7; at + 4 <= saved_bytes; ++at)
        flags_saved |= rd8(path_test::BUF + at) == 0x11 && rd8(path_test::BUF + at + 1) == 0 && rd8(path_test::BUF + at + 2) == 0 &&
                       rd8(path_test::BUF + at + 3) == 0;
    EXPECT_TRUE(flags_saved);
    stream_test::make_memstream(path_test::STREAM, path_test::BUF, saved_bytes);
    gcall<entry::link_hold_load>(ctx, o, path_test::STREAM);
    EXPECT_EQ(stream_position(), saved_bytes);
    EXPECT_EQ(holds_on(0), 2u);
    EXPECT_EQ(holds_on(2), 1u) << "the reload let the old holds go and placed them once";
    EXPECT_EQ(rd32(o + LH_HOLD), 0x11u);

    gcall<entry::link_hold_enable>(ctx, o);
    EXPECT_EQ(get(o, saved::flags) & saved::ENABLED, 0u);
    EXPECT_FALSE(in_enabled_set(o));
    EXPECT_EQ(holds_on(0) + holds_on(1) + holds_on(2), 1);
    gcall<entry::link_hold_disable>(ctx, o);
    gcall<entry::link_hold_dtor_delete>(ctx, o);
    holds_.erase(holds_.begin());
    EXPECT_EQ(holds_on(0) + holds_on(1) + holds_on(2), 1) << "only the other object's hold is left";
    gcall<entry::link_hold_enable>(ctx, other);
    EXPECT_EQ(holds_on(0), 0u);
    EXPECT_EQ(get(GRAPH_LINKS, graph_link::attributes) & graph_link::blocked, 0);
}

// The proxy's save: the entry's position from the current set or a set behind it, zeros for a
// missing entry; its load passes over a version-1 position; kind 5 switches it on once.
TEST_F(LinkObjects, ProxySavesTheEntryPosition) {
    const u32 current = RAW + 0x100, parent = RAW + 0x140, own = RAW + 0x200, behind = RAW + 0x300;
    guest_fill(current, 0, 0x300);
    set(current, ktree::root, own);
    set(current, ktree::parent, parent);
    set(parent, ktree::root, behind);
    // A node of the emitter set: its key, then the emitter record, whose place is three words
    // from its +8; the word after the place is not part of it.
    const auto emitter_at = [](u32 node, u32 key, float x, float y, float z) {
        const u32 place = node + 4 + semitter::position;
        wr32(node, key), wrf(place, x), wrf(place + 4, y), wrf(place + 8, z), wr32(place + 12, 0xBAD);
    };
    emitter_at(own, 40, 1.0f, 2.0f, 3.0f);
    emitter_at(behind, 41, 4.0f, 5.0f, 6.0f);
    entry::sound_emitter_set_current.set(current);
    const u32 p = gcall<entry::cxx_operator_new>(ctx, 64u);
    gcall<entry::keyed_entry_proxy_ctor>(ctx, p, ID);
    EXPECT_EQ(id_table_find(entry::keyed_entry_proxy_instances, ID, true, Flavour::game), p);
    struct Case {
        u32 key;
        Words position;
    };
    const Case cases[] = {{40, {f2u(1), f2u(2), f2u(3)}}, {41, {f2u(4), f2u(5), f2u(6)}}, {42, {0, 0, 0}}, {999, {0, 0, 0}}};
    for (const Case& c : cases) {
        wr32(p + 60, c.key);
        stream_over(0x200);
        gcall<entry::keyed_entry_proxy_save>(ctx, p, path_test::STREAM);
        const Words w = written();
        ASSERT_GE(w.size(), 5u);
        EXPECT_EQ(Words(w.end() - 5, w.end()), (Words{1, c.key, c.position[0], c.position[1], c.position[2]})) << c.key;
    }
    // A version-0 record has no position; version 1 skips exactly 12 bytes.
    const Words all = written();
    const Words base(all.begin(), all.end() - 5);
    for (const u32 v : {0u, 1u}) {
        Words rec = base;
        rec.push_back(v);
        rec.push_back(77);
        if (v == 1) rec.insert(rec.end(), {9, 9, 9});
        rec.push_back(0xC0DE);
        u32 at = path_test::BUF;
        for (const u32 x : rec) wr32(at, x), at += 4;
        stream_over(at - path_test::BUF);
        gcall<entry::keyed_entry_proxy_load>(ctx, p, path_test::STREAM);
        EXPECT_EQ(rd32(p + 60), 77u);
        EXPECT_EQ(stream_position(), at - path_test::BUF - 4) << v;
    }
    gcall<entry::saved_object_clear_bit3>(ctx, p);  // clears the running bit
    EXPECT_EQ(gcall<entry::keyed_entry_proxy_handle_message>(ctx, p, message(5)), 1u);
    EXPECT_NE(get(p, saved::flags) & saved::ENABLED, 0u);
    EXPECT_EQ(gcall<entry::keyed_entry_proxy_handle_message>(ctx, p, 0u), 0u);
    gcall<entry::keyed_entry_proxy_post4>(ctx, p);
    gcall<entry::keyed_entry_proxy_dtor_delete>(ctx, p);
    EXPECT_EQ(id_table_find(entry::keyed_entry_proxy_instances, ID, true, Flavour::game), 0u);
}

// The hold and the proxy have no raw form of their own: through each class's table the raw size
// is what the raw writer writes (the transform object's, the saved object's), and the raw reader
// takes exactly those bytes back, the running bit with them.
TEST_F(LinkObjects, RawFormsThroughTheTablesAreTheBases) {
    fatal_throw_install();
    const u32 hold = hold_from(hold_record(1, 1, 2, 0u));
    const u32 proxy = gcall<entry::cxx_operator_new>(ctx, 64u);
    gcall<entry::keyed_entry_proxy_ctor>(ctx, proxy, ID + 50);
    constexpr u32 OUT = S + 0x6000;
    const struct {
        const char* what;
        u32 obj, bytes;
    } cases[] = {{"link hold", hold, (u32)prefix_.size()}, {"proxy", proxy, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        u32 bytes = 0;
        EXPECT_EQ(fatal_message_of([&] { bytes = gcall_virtual(ctx, c.obj, 0x50_vb); }), "");
        if (c.bytes != 0) {
            EXPECT_EQ(bytes, c.bytes) << "the running transform's record";
        }
        guest_fill(OUT, 0xAB, 0x200);
        put_word(CURSOR, OUT);
        EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, c.obj, 0x54_vb, u32{CURSOR}); }), "");
        EXPECT_EQ(rd32(CURSOR) - OUT, bytes);
        const u32 on = get(c.obj, saved::flags) & saved::ENABLED;
        set(c.obj, saved::flags, get(c.obj, saved::flags) ^ saved::ENABLED);
        put_word(CURSOR, OUT);
        EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, c.obj, 0x58_vb, u32{CURSOR}); }), "");
        EXPECT_EQ(rd32(CURSOR) - OUT, bytes);
        EXPECT_EQ(get(c.obj, saved::flags) & saved::ENABLED, on);
    }
    gcall<entry::keyed_entry_proxy_dtor_delete>(ctx, proxy);
}

class PoseLink : public LinkObjects {
protected:
    u32 make() {
        entry::pose_link_value_default_own.set(1.5f);  // the image's default
        const u32 o = gcall<entry::pose_link_create>(ctx, ID + 50);
        made_.push_back(o);
        return o;
    }
    void TearDown() override {
        for (const u32 o : made_) gcall<entry::pose_link_dtor_delete>(ctx, o);
        LinkObjects::TearDown();
    }
    void load(const Words& w) {
        u32 at = path_test::BUF;
        for (const u32 x : w) wr32(at, x), at += 4;
        stream_over(at - path_test::BUF);
    }
    std::vector<u32> made_;
};

// Defaults, records of each version and point counts, and the record written back.
TEST_F(PoseLink, Records) {
    const u32 o = make();
    EXPECT_EQ(rd32(o + 60), 2u);
    EXPECT_FLOAT_EQ(rdf(o + 64), 1.5f);
    EXPECT_EQ(rd32(o + 72), 0xff000000u);
    EXPECT_EQ(rd32(o + 76), 999u);
    EXPECT_EQ(id_table_find(entry::pose_link_instances, ID + 50, true, Flavour::game), o);
    struct Case {
        const char* what;
        Words record;
        u32 flags, point, consumed;
    };
    const Case cases[] = {
        {"version 0, three ids", {0, 3, f2u(1), f2u(2), 0x11223344, 3, 70, 71, 72, 0xEE}, 3, 70, 36},
        {"version 0, no id", {0, 1, f2u(1), f2u(2), 0x11223344, 0, 0xEE}, 1, 999, 24},
        {"version 2 reads nothing more", {2, 7, 7, 7}, 1, 999, 4},
        {"ids past the stream", {0, 5, f2u(1), f2u(2), 0, 0x40000000u}, 5, 999, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.record);
        gcall<entry::pose_link_load>(ctx, o, path_test::STREAM);
        EXPECT_EQ(rd32(o + 60), c.flags);
        EXPECT_EQ(rd32(o + 76), c.point);
        EXPECT_EQ(stream_position(), c.consumed);
    }
    // Written back and read again (version 1 with the object's record) gives the same fields.
    wr32(o + 76, 70);
    stream_over(0x200);
    gcall<entry::pose_link_save>(ctx, o, path_test::STREAM);
    const Words w = written();
    EXPECT_EQ(w.front(), 1u);
    EXPECT_EQ(Words(w.end() - 6, w.end()), (Words{5, f2u(1), f2u(2), 0, 1, 70}));
    wr32(o + 76, 999), wr32(o + 60, 0);
    load(w);
    gcall<entry::pose_link_load>(ctx, o, path_test::STREAM);
    EXPECT_EQ(stream_position(), 4 * (u32)w.size());
    EXPECT_EQ(rd32(o + 76), 70u);
    EXPECT_EQ(rd32(o + 60), 5u);
}

// Kinds 3 and 4 switch activity (unchanged answers 0); kind 5 publishes only while active, with
// the point when it exists and the own values under bit 1; a short kind-83 payload is dropped.
TEST_F(PoseLink, Messages) {
    const u32 o = make();
    EXPECT_EQ(gcall<entry::pose_link_set_active>(ctx, o, 0u), 0u);
    EXPECT_EQ(gcall<entry::pose_link_handle_message>(ctx, o, message(5)), 1u);
    EXPECT_EQ(path_test::pool_in_use(), 0u) << "inactive: nothing sent";
    EXPECT_EQ(gcall<entry::pose_link_handle_message>(ctx, o, message(3)), 1u);
    EXPECT_EQ(rd32(o + 60), 3u);
    EXPECT_EQ(gcall<entry::pose_link_set_active>(ctx, o, 1u), 0u);
    // Route 8 is taken by the network layer: the pool's record holds the message sent last.
    const u32 last = path_test::POOL_STORAGE;
    set(last, netmsg::kind, u16{0});
    EXPECT_EQ(gcall<entry::pose_link_handle_message>(ctx, o, message(5)), 1u);
    EXPECT_EQ(get(last, netmsg::kind), 149u);
    EXPECT_EQ(get(last, netmsg::size), 44u);
    ASSERT_NE(get(last, netmsg::payload), 0u);
    EXPECT_EQ(rd32(get(last, netmsg::payload)), 0u) << "no point: slot mask 0";
    EXPECT_FLOAT_EQ(rdf(get(last, netmsg::payload) + 36), 1.5f);
    EXPECT_EQ(rd32(get(last, netmsg::payload) + 40), 0xff000000u);
    // The message goes out reliable (bit 0 of its flag bits), its type field the link's type id.
    EXPECT_EQ(get(last, netmsg::bits) & netmsg::BIT_RELIABLE, netmsg::BIT_RELIABLE);
    EXPECT_EQ(get(last, netmsg::flags), u16{0x44});
    EXPECT_EQ(gcall<entry::pose_link_handle_message>(ctx, o, message(4)), 1u);
    EXPECT_EQ(rd32(o + 60), 2u);
    // Kind 83 without a 4-byte payload changes nothing and is taken.
    gcall<entry::pose_link_set_active>(ctx, o, 1u);
    EXPECT_EQ(gcall<entry::pose_link_handle_message>(ctx, o, message(83)), 1u);
}

// The debug lines: 130 queued keep 128; a draw empties the list and resets the render mode, an
// empty list leaves the mode alone. (The text drawer runs for real here with no font loaded, so
// what it draws is not looked at.)
TEST_F(LinkObjects, DebugLinesAreDrawnOnceAndEmptied) {
    const u32 text = RAW + 0x800;
    put_string(text, "line");
    for (u32 i = 0; i < 130; ++i) {
        wrf(POINT, 5.0f), wrf(POINT + 4, 100.0f);
        gcall<entry::screen_label_add>(ctx, POINT, 0xFFFFFFFFu, text, (float)(i % 9));
    }
    EXPECT_EQ(entry::screen_label_count.get(), 128u);
    entry::debug_lines_scale.set(1.0f);  // the image's scale
    entry::render_mode_cache.set(7);
    gcall<entry::debug_text_draw>(ctx, 0u);
    EXPECT_EQ(entry::screen_label_count.get(), 0u);
    EXPECT_EQ(entry::render_mode_cache.get(), 0u);
    entry::render_mode_cache.set(7);
    gcall<entry::debug_text_draw>(ctx, 0u);
    EXPECT_EQ(entry::render_mode_cache.get(), 7u);
}

// The switch command: help changes nothing, keep leaves the byte, else the value is taken; the
// command always answers 1.
TEST_F(LinkObjects, OverlaySwitchCommand) {
    const u32 texts = RAW + 0x900;
    for (u32 i = 0; i < 5; ++i) wr32(texts + 0x20 * i, 0);  // empty UTF-16 texts of the image
    entry::debug_overlay_help_line_a.set(texts), entry::debug_overlay_help_line_b.set(texts + 0x20);
    entry::debug_overlay_state_format.set(texts + 0x40);
    entry::debug_overlay_on_text.set(texts + 0x60), entry::debug_overlay_off_text.set(texts + 0x80);
    struct Case {
        u32 value, keep, help;
        u8 before, after;
    };
    const Case cases[] = {{1, 0, 1, 0, 0}, {1, 1, 0, 0, 0}, {1, 0, 0, 0, 1}, {0, 0, 0, 1, 0}, {0, 1, 1, 1, 1}};
    for (const Case& c : cases) {
        entry::overlay_switch.set(c.before);
        EXPECT_EQ(gcall<entry::overlay_switch_command>(ctx, c.value, c.keep, c.help), 1u);
        EXPECT_EQ(entry::overlay_switch.get(), c.after) << c.value << c.keep << c.help;
    }
}
}  // namespace
}  // namespace sequence_objects_link_objects_unit_test
