// Switch and group path nodes: the switch's registry, message 72 (both bits, none, no or a short
// payload), its record versions; the group's two constructor copies, its record versions with
// the record flag, counts beyond what the record holds, a second load, the first member's
// resolution and the kind tests.
#include "tests/gameobjects/paths/path_fixture.h"

namespace gameobjects_paths_switch_group_unit_test {
namespace {
using namespace path_test;
constexpr u32 NOTIFY = S + 0x7000;  // a test double for methods of the image's tables
constexpr u32 IN_GAME_TYPE = S + 0x7010;

class SwitchGroupTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        gcall<entry::switch_path_node_file_statics_ctor>(ctx);
        // The group's state notifications: methods of its table in the image that are not built.
        for (const VOff slot : {VT_ACTIVATE, VT_DEACTIVATE, VT_ON_ACTIVATED, VT_ON_DEACTIVATING})
            put_word(entry::group_path_node_vtable + slot.bytes, NOTIFY);
        register_double(NOTIFY, [](CpuContext&, u32) {});
        // Its presence test, which the base's refresh asks first: which routine the image holds
        // in that slot is not known, so a method of the test answers that the node is present.
        put_word(entry::group_path_node_vtable + 0x38, IN_GAME_TYPE);
        register_double(IN_GAME_TYPE, [](CpuContext& c, u32) { c.v0() = 1; });
        entry::group_pair_default.set(0.5f);
        entry::group_value_default.set(2.0f);
        entry::group_pair_default_b.set(0.25f);
        entry::group_value_default_b.set(3.0f);
    }
    u32 make_switch(u32 id) {
        const u32 n = gcall<entry::cxx_operator_new>(ctx, swnode::size);
        gcall<entry::switch_path_node_ctor>(ctx, n, id);
        return n;
    }
    u32 make_group(u32 id, bool second_copy = false) {
        const u32 n = gcall<entry::cxx_operator_new>(ctx, gnode::size);
        if (second_copy) gcall<entry::group_path_node_ctor_second>(ctx, n, id);
        else gcall<entry::group_path_node_ctor>(ctx, n, id);
        return n;
    }
    // The object model's pools take their first chunks.
    void destroy_first_chunks() { gcall<entry::group_path_node_dtor_deleting>(ctx, make_group(8699)); }
    u32 message(u16 kind, u32 payload, u32 size) {
        const u32 m = SCRATCH + 0xA00;
        guest_fill(m, 0, netmsg::record_size);
        set(m, netmsg::kind, kind);
        set(m, netmsg::payload, payload);
        set(m, netmsg::size, size);
        return m;
    }
    void put_record(const std::vector<u32>& w) {
        u32 at = BUF;
        for (const u32 x : w) wr32(at, x), at += 4;
        stream_over(at - BUF);
    }
    // An empty node record (version 0: flags without links, position).
    static void node_record(std::vector<u32>& w) {
        for (const u32 x : {0u, 0x1u, 0u, 0u, 0u}) w.push_back(x);
    }
};

TEST_F(SwitchGroupTest, SwitchMessagesAndRecord) {
    const auto before = heap_live_blocks();
    const u32 n = make_switch(8500);
    EXPECT_EQ(get(n, pnode::type), 63u);
    EXPECT_EQ(id_table_find(entry::switch_node_table, 8500, false, Flavour::game), n);
    const u32 payload = SCRATCH + 0xB00;
    struct Case {
        const char* what;
        u32 payload, size, word, before, after, result;
    };
    const Case cases[] = {
        {"word 3: the clear bit wins", payload, 4, 3, 0x3, 0x2, 1}, {"word 1 sets", payload, 4, 1, 0x2, 0x3, 1},
        {"word 0 changes nothing", payload, 4, 0, 0x3, 0x3, 1},     {"no payload", 0, 4, 2, 0x3, 0x3, 1},
        {"a short payload is not read", payload, 2, 2, 0x3, 0x3, 1},
    };
    for (const Case& c : cases) {
        set(n, swnode::state, c.before);
        put_word(payload, c.word);
        EXPECT_EQ(gcall<entry::switch_path_node_handle_message>(ctx, n, message(72, c.payload, c.size)), c.result) << c.what;
        EXPECT_EQ(get(n, swnode::state), c.after) << c.what;
    }
    EXPECT_EQ(gcall<entry::switch_path_node_handle_message>(ctx, n, 0u), 0u) << "no message";

    set(n, swnode::state, 0x11u);
    stream_over(BUF_SIZE);
    gcall<entry::switch_path_node_save>(ctx, n, STREAM);
    const std::vector<u32> w = written();
    EXPECT_EQ(w.front(), 0u);
    EXPECT_EQ(w.back(), 0x11u);
    const u32 back = make_switch(8501);
    for (const i32 version : {0, -1, 1}) {
        std::vector<u32> rec = w;
        rec[0] = (u32)version;
        put_record(rec);
        set(back, swnode::state, 0u);
        gcall<entry::switch_path_node_load>(ctx, back, STREAM);
        EXPECT_EQ(get(back, swnode::state), version <= 0 ? 0x11u : 0u) << version;
        EXPECT_EQ(stream_position(), version <= 0 ? 4 * (u32)w.size() : 4u) << version;
    }
    for (const auto& [type, want] : {std::pair{63u, 1u}, {54u, 1u}, {53u, 1u}, {55u, 0u}})
        EXPECT_EQ(gcall<entry::switch_path_node_is_kind>(ctx, n, type), want) << type;
    gcall<entry::switch_path_node_delete>(ctx, n);
    gcall<entry::switch_path_node_delete>(ctx, back);
    EXPECT_EQ(get(entry::switch_node_table, idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST_F(SwitchGroupTest, GroupConstructionCopiesAndResolution) {
    const u32 a = make_group(8600);
    const u32 b = make_group(8601, true);
    EXPECT_EQ(get(a, pnode::type), 57u);
    EXPECT_EQ(get(a, oroot::vtable), entry::group_path_node_vtable);
    EXPECT_EQ(get(a, gnode::value), 2.0f);
    EXPECT_EQ(rdf(a + gnode::member_set + gmember::pairs + 4), 0.5f);
    EXPECT_EQ(get(b, gnode::value), 3.0f) << "the second copy takes its own defaults";
    EXPECT_EQ(rdf(b + gnode::member_set + gmember::pairs + 44), 0.25f);

    // Members 8601 (a live node), then 999 and an unknown id as the first member.
    struct Case {
        u32 first_id, want;
    };
    for (const Case& c : {Case{8601, b}, Case{OBJECT_ID_NONE, 0}, Case{4444, 0}}) {
        std::vector<u32> rec{0};
        node_record(rec);
        for (const u32 x : {1u, c.first_id, 0x40000000u}) rec.push_back(x);
        put_record(rec);
        gcall<entry::group_path_node_load>(ctx, a, STREAM);
        set(a + gnode::member_set, gmember::first, 0xABCDu);
        gcall<entry::group_path_node_resolve>(ctx, a);
        EXPECT_EQ(get(a + gnode::member_set, gmember::first), c.want) << c.first_id;
    }
    for (const auto& [type, want] : {std::pair{57u, 1u}, {53u, 1u}, {0x10039u, 1u}, {54u, 0u}})
        EXPECT_EQ(gcall<entry::group_path_node_is_kind>(ctx, a, type), want) << type;
    gcall<entry::group_path_node_dtor_deleting>(ctx, a);
    gcall<entry::group_path_node_dtor_deleting>(ctx, b);
}

TEST_F(SwitchGroupTest, GroupRecordVersionsBoundsAndRoundTrip) {
    destroy_first_chunks();
    const auto before = heap_live_blocks();
    const u32 g = make_group(8700);
    struct Case {
        const char* what;
        u32 version;
        std::vector<u32> tail;  // after the node record
        i32 members, records;
        u8 flag;
        u32 consumed;  // words
    };
    const u32 F = 0x3F800000;
    const Case cases[] = {
        {"version 0", 0, {2, 11, 12, F}, 2, 0, 0, 1 + 5 + 4},
        {"version 2: a word flag", 2, {0, F, 7, 0}, 0, 0, 1, 1 + 5 + 5},
        {"counts beyond the record are cut to it", 2, {1000000, 5, 6}, 2, 0, 0, 1 + 5 + 3},
        {"a version above 2 reads its word alone", 3, {1, 2, 3}, -1, -1, 0, 1},
    };
    for (const Case& c : cases) {
        set(g, gnode::record_flag, u8{0});
        std::vector<u32> rec{c.version};
        if (c.version <= 2) node_record(rec);
        for (const u32 x : c.tail) rec.push_back(x);
        put_record(rec);
        const i32 members_before = get(g, gnode::member_count), records_before = get(g, gnode::record_count);
        gcall<entry::group_path_node_load>(ctx, g, STREAM);
        EXPECT_EQ(stream_position(), std::min<u32>(4 * c.consumed, 4 * (u32)rec.size())) << c.what;
        EXPECT_EQ(get(g, gnode::member_count), c.members >= 0 ? c.members : members_before) << c.what;
        if (c.version == 0 || c.version > 2) EXPECT_EQ(get(g, gnode::record_count), records_before) << c.what;
        else EXPECT_EQ(get(g, gnode::record_count), c.records) << c.what;
        EXPECT_EQ(get(g, gnode::record_flag), c.flag) << c.what;
    }
    // Version 1 keeps the flag in one byte, the count right behind it.
    {
        std::vector<u32> words{1};
        node_record(words);
        for (const u32 x : {1u, 13u, F}) words.push_back(x);
        u32 at = BUF;
        for (const u32 x : words) wr32(at, x), at += 4;
        wr8(at, 1);
        wr32(at + 1, 1);  // byte-exact: the stream does not align here
        for (u32 i = 0; i < 10; ++i) wr32(at + 5 + 4 * i, F + i);
        stream_over(at + 45 - BUF);
        gcall<entry::group_path_node_load>(ctx, g, STREAM);
        EXPECT_EQ(stream_position(), at + 45 - BUF);
        EXPECT_EQ(get(g, gnode::record_flag), 1u);
        EXPECT_EQ(get(g, gnode::record_count), 1);
        EXPECT_EQ(rd32(get(g, gnode::records) + 36), F + 9);
    }
    // A full record with two records, saved with and without the record flag.
    std::vector<u32> rec{2};
    node_record(rec);
    for (const u32 x : {2u, 21u, 22u, 0x40A00000u, 1u, 2u}) rec.push_back(x);
    for (u32 i = 0; i < 20; ++i) rec.push_back(0x3F800000u + i);
    put_record(rec);
    gcall<entry::group_path_node_load>(ctx, g, STREAM);
    ASSERT_EQ(get(g, gnode::record_count), 2);
    EXPECT_EQ(rd32(get(g, gnode::records) + 76), 0x3F800000u + 19);
    stream_over(BUF_SIZE);
    gcall<entry::group_path_node_save>(ctx, g, STREAM);
    const std::vector<u32> w = written();
    EXPECT_EQ(w[0], 2u);
    // The node record: ten words and the teamed block inside its base record.
    constexpr u32 NODE_WORDS = 10u + TEAMED_BLOCK_BYTES / 4;
    EXPECT_EQ(w.size(), 1u + NODE_WORDS + 1u + 2u + 1u + 2u + 20u) << "version, node record, members, value, flag, count, records";
    EXPECT_EQ(w.back(), 0x3F800000u + 19);
    set(g, gnode::record_flag, u8{0});
    stream_over(BUF_SIZE);
    gcall<entry::group_path_node_save>(ctx, g, STREAM);
    const std::vector<u32> clear = written();
    EXPECT_EQ(clear.size(), 1u + NODE_WORDS + 1u + 2u + 1u + 2u);
    EXPECT_EQ(clear[clear.size() - 2], 0u) << "the flag";
    EXPECT_EQ(clear.back(), 0u) << "no records with the flag clear";
    gcall<entry::group_path_node_dtor_deleting>(ctx, g);
    EXPECT_EQ(heap_live_blocks(), before) << "every array a load replaced went back";
}
}  // namespace
}  // namespace gameobjects_paths_switch_group_unit_test
