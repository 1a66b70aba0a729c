// The path node base, the oriented node and the logic link record: construction into the node
// table (fresh ids, duplicate ids, removal by object and while the table is walked), the
// loader's factory, the record versions with the state bit and the links (a short record, a
// count of 0, a second load), the packed rotation from angles and words, the link record's
// three versions and its check of the logic-object id, and the kind tests.
#include <cmath>
#include "game/resources/anim/entries.h"
#include "tests/gameobjects/paths/path_fixture.h"

namespace gameobjects_paths_path_node_unit_test {
namespace {
using namespace path_test;

constexpr u32 BASE_RECORD = 0x01000003u;  // the base record's version word as it is written

// Nodes are filed in the table that PathFixture::SetUp builds through the path node statics, and
// count() reads how many entries it holds. A node from make() belongs to the test and goes back
// through destroy().
class PathNodeTest : public PathFixture {
protected:
    static u32 table() { return entry::waypoint_object_table; }
    static u32 count() { return get(table(), idtab::count); }

    u32 make(u32 id) {
        const u32 n = gcall<entry::cxx_operator_new>(ctx, pnode::size);
        gcall<entry::path_node_ctor>(ctx, n, id);
        return n;
    }
    // The deleting destructor takes the node out of the table and also frees its memory, so the
    // address must not be used afterwards.
    void destroy(u32 n) { gcall<entry::path_node_dtor_deleting>(ctx, n); }
    // The base record of a new object with no links, as object_base_write leaves it: the teamed
    // block after the version word, then the two names, the state bytes and the link count.
    static std::vector<u32> base_record(u32 state_on) {
        std::vector<u32> r{BASE_RECORD};
        r.insert(r.end(), TEAMED_BLOCK.begin(), TEAMED_BLOCK.end());
        r.insert(r.end(), {0, 0, state_on, 0});
        return r;
    }
    // One version word, four words of teamed block and four more make 9 words, the length that
    // base_record() builds.
    static constexpr u32 BASE_WORDS = 5 + TEAMED_BLOCK_BYTES / 4;
};

TEST_F(PathNodeTest, ConstructionFilesTheNodeOncePerIdAndRemovalMatchesTheObject) {
    // The snapshot precedes the first node, so the comparison at the end covers the nodes, their
    // table entries and the bucket array together.
    const auto before = heap_live_blocks();
    const u32 a = make(OBJECT_ID_NONE);
    const u32 id = get(a, oroot::id);
    EXPECT_NE(id, OBJECT_ID_NONE) << "999 takes a fresh id";
    EXPECT_EQ(id_table_find(table(), id, false, Flavour::game), a);
    EXPECT_EQ(get(a, oroot::vtable), entry::path_node_vtable);
    EXPECT_EQ(get(a, pnode::type), 53u);
    EXPECT_EQ(get(a, pnode::flags), 0x2001u);
    EXPECT_EQ(get(a, pnode::links), 0u);
    EXPECT_EQ(count(), 1u);

    const u32 b = make(id);
    EXPECT_EQ(count(), 1u) << "a second node with the same id is not filed";
    EXPECT_EQ(id_table_find(table(), id, false, Flavour::game), a);
    // Node b shares its id with a but was never filed. Removal by id alone would drop a's entry
    // here, so the table has to compare the object as well.
    destroy(b);
    EXPECT_EQ(id_table_find(table(), id, false, Flavour::game), a) << "its destruction leaves the first node's entry";

    // Destroyed while the table is walked: the entry is only marked, the purge frees it.
    set(table(), idtab::walks, 1u);
    destroy(a);
    EXPECT_EQ(count(), 1u);
    // The low two bits of the id choose one of four buckets, each a four-byte pointer; id 6 would
    // use bucket 2. The entry is inspected directly because the node itself is already gone.
    const u32 bucket = rd32(get(table(), idtab::buckets) + 4 * (id & 3u));
    ASSERT_NE(bucket, 0u);
    EXPECT_EQ(get(bucket, idnode::deleted), 1u);
    set(table(), idtab::walks, 0u);
    // The purge runs only after the walk count is back to 0, when nobody can still be standing on
    // a marked entry.
    id_table_purge_deleted(ctx, table());
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(heap_live_blocks(), before) << "nothing the nodes took is left";
}

TEST_F(PathNodeTest, TheFactoryHandsItsArgumentToTheRecordReader) {
    // The factory reaches the reader through the node's virtual table, so the slot has to hold the
    // loader's address before the create call.
    put_word(entry::path_node_vtable + path_slot::read_stream.bytes, guest_entry_address(entry::path_node_load));
    // This is a version 0 record: flags 0x21, the position 1, 2, 3 and two links. The link count
    // sits in the flags from bit 4 upward, so 0x21 announces two.
    stream_words({0, 0x21, 0x3F800000, 0x40000000, 0x40400000, 77, 88});
    gcall<entry::path_node_create>(ctx, 5000u, STREAM);
    const u32 n = id_table_find(table(), 5000, false, Flavour::game);
    ASSERT_NE(n, 0u);
    EXPECT_EQ(get(n, pnode::flags), 0x21u);
    EXPECT_EQ(get(n, pnode::y), 2.0f);
    ASSERT_NE(get(n, pnode::links), 0u);
    EXPECT_EQ(rd32(get(n, pnode::links) + 4), 88u);
    destroy(n);
}

TEST_F(PathNodeTest, RecordVersionsStateBitAndLinks) {
    struct Case {
        const char* what;
        i32 version;
        u32 flags;               // in the record
        std::vector<u32> links;  // ids in the record (may fall short of the count)
        u32 want_flags;          // 0xFFFFFFFF: as before the load
        bool state_on;           // after the load
        u32 want_links;          // ids in the array afterwards (0: the old array stays)
    };
    // The link count comes from the flags: 0x20 means two, 0x11 one and 0x31 three. Versions 0 and
    // 1 also take the state from flag bit 0, so 0x20 turns it off and 0x11 on. Version 2 ignores
    // that bit, which is why its 0x20 leaves the restored state on.
    const Case cases[] = {
        {"version 0, state clear", 0, 0x20, {7, 8}, 0x20, false, 2},
        {"version 1, state set", 1, 0x11, {9}, 0x11, true, 1},
        {"version 2 keeps the restored state", 2, 0x20, {4, 5}, 0x20, true, 2},
        {"count 0 keeps the array", 1, 0x1, {}, 0x1, true, 0},
        {"a short record fills what it has", 0, 0x31, {6}, 0x31, true, 3},
        {"version 3: the base record only", 3, 0x20, {}, 0xFFFFFFFF, true, 0},
        {"a negative version reads nothing", -1, 0x20, {}, 0xFFFFFFFF, true, 0},
    };
    destroy(make(5999));  // the object model's pools take their first chunks
    const auto before = heap_live_blocks();
    for (const Case& c : cases) {
        // The id is the same in each round, so the destroy at the end of the loop is needed for
        // the next node to be filed.
        const u32 n = make(6000);
        // An array and a flag word from before, which the load may replace.
        gcall<entry::array_alloc_u32>(ctx, pnode::links.at(n), 1u);
        // The value 123 marks the old one-entry array. Finding it after a load means that the
        // array was kept, as is expected when no links are read.
        wr32(get(n, pnode::links), 123);
        set(n, pnode::flags, 0x2011u);
        set(n, oroot::flags, get(n, oroot::flags) | oroot::STATE_ON | oroot::STATE_INIT);
        std::vector<u32> rec{(u32)c.version};
        // A version 0 record has no base record, and the version is signed, so -1 adds nothing
        // after its own word.
        if (c.version >= 1) {
            // The base record restores the state bit as set (version 2 keeps that).
            for (const u32 w : base_record(1)) rec.push_back(w);
        }
        // Only versions 0 to 2 carry the node's flags, position and links; version 3 ends after
        // the base record.
        if (c.version >= 0 && c.version <= 2) {
            for (const u32 w : {c.flags, 0x3F800000u, 0u, 0u}) rec.push_back(w);
            for (const u32 w : c.links) rec.push_back(w);
        }
        u32 at = BUF;
        for (const u32 w : rec) wr32(at, w), at += 4;
        stream_over(at - BUF);
        gcall<entry::path_node_load>(ctx, n, STREAM);
        EXPECT_EQ(stream_position(), at - BUF) << c.what;
        EXPECT_EQ(get(n, pnode::flags), c.want_flags == 0xFFFFFFFF ? 0x2011u : c.want_flags) << c.what;
        EXPECT_EQ((get(n, oroot::flags) & oroot::STATE_ON) != 0, c.state_on) << c.what;
        if (c.version == 0 || c.version == 1) { EXPECT_EQ(get(n, oroot::flags) & oroot::STATE_INIT, 0u) << c.what; }
        const u32 links = get(n, pnode::links);
        ASSERT_NE(links, 0u) << c.what;
        if (c.want_links == 0) {
            EXPECT_EQ(rd32(links), 123u) << c.what;
        } else {
            // The short record announces three links but holds one, so the array has to read 6, 0,
            // 0: entries that the stream cannot supply are zero.
            for (u32 i = 0; i < c.want_links; ++i)
                EXPECT_EQ(rd32(links + 4 * i), i < c.links.size() ? c.links[i] : 0u) << c.what << " link " << i;
        }
        destroy(n);
    }
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(heap_live_blocks(), before) << "a second load frees the array it replaces";
}

TEST_F(PathNodeTest, SaveWritesVersionTwoAndReadsBackTheSame) {
    const u32 n = make(6100);
    set(n, pnode::flags, 0x2021u);
    set(n, pnode::x, 1.5f);
    set(n, pnode::z, -3.0f);
    // The array has two entries to match the 0x20 in the flags. The save takes its link count from
    // there, so a shorter array would be read past its end.
    gcall<entry::array_alloc_u32>(ctx, pnode::links.at(n), 2u);
    wr32(get(n, pnode::links), 31);
    wr32(get(n, pnode::links) + 4, 32);
    stream_over(BUF_SIZE);
    gcall<entry::path_node_save>(ctx, n, STREAM);
    const std::vector<u32> w = written();
    // That is 1 + 9 + 4 + 2 = 16 words. The node's version is word 0, the base record words 1 to
    // 9, the flags word 10, the position words 11 to 13 and the links words 14 and 15.
    ASSERT_EQ(w.size(), 1u + BASE_WORDS + 4u + 2u);
    EXPECT_EQ(w[0], 2u);
    EXPECT_EQ(std::vector<u32>(w.begin() + 2, w.begin() + 6), TEAMED_BLOCK) << "the teamed base's block";
    EXPECT_EQ(w[1 + BASE_WORDS], 0x2021u);
    EXPECT_EQ(w[1 + BASE_WORDS + 4], 31u);
    EXPECT_EQ(w[1 + BASE_WORDS + 5], 32u);

    const u32 back = make(6101);
    // The argument is evaluated before the stream is rebuilt, so the length written so far becomes
    // the length of the new stream, which starts again at 0.
    stream_over(stream_position());
    gcall<entry::path_node_load>(ctx, back, STREAM);
    EXPECT_EQ(get(back, pnode::flags), 0x2021u);
    EXPECT_EQ(get(back, pnode::x), 1.5f);
    EXPECT_EQ(get(back, pnode::z), -3.0f);
    EXPECT_EQ(rd32(get(back, pnode::links) + 4), 32u);

    // Without links the record ends after the position.
    set(back, pnode::flags, 0x2001u);
    // The node still owns its link array, but its flags now announce no links, and the save
    // follows the flags: 14 words instead of 16.
    stream_over(BUF_SIZE);
    gcall<entry::path_node_save>(ctx, back, STREAM);
    EXPECT_EQ(written().size(), 1u + BASE_WORDS + 4u);
    destroy(n);
    destroy(back);
}

TEST_F(PathNodeTest, TheStaticsEndFreesEveryTableNode) {
    const u32 a = make(6200), b = make(6201);
    // The snapshot is taken with both nodes filed. The statics' end frees only what the table
    // owns; the two nodes stay allocated and are destroyed by the test.
    const auto before = heap_live_blocks();
    gcall<entry::path_node_file_statics_dtor>(ctx);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(heap_live_blocks().size(), before.size() - 3) << "the two table nodes and the bucket array";
    // The table is built again before the nodes are destroyed, because their destructors look
    // themselves up in it. They are no longer filed by then, which the removal has to tolerate.
    gcall<entry::path_node_file_statics_ctor>(ctx);
    destroy(a);
    destroy(b);
}

// ---- Oriented node ----------------------------------------------------------------------------

constexpr float BIAS = 0.75f, SCALE = 682.0f;

struct Quat {
    float x, y, z, w;
};
// The reader's side of the packed word: three codes, the fourth rebuilt as a positive root.
Quat decode(u32 word) {
    float q[4] = {};
    // The low two bits name the component of the first code, and the rest follow cyclically. With
    // k = 0 the codes are x, y and z and w is rebuilt; with k = 1 they are y, z and w and x is
    // rebuilt. A unit quaternion's smaller three components stay within 0.7072, which fits the
    // coded range of 0.75.
    const u32 k = word & 3u;
    const u32 codes[3] = {(word >> 22) & 0x3FFu, (word >> 12) & 0x3FFu, (word >> 2) & 0x3FFu};
    float sum = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        q[(k + i) & 3u] = (float)codes[i] / SCALE - BIAS;
        sum += q[(k + i) & 3u] * q[(k + i) & 3u];
    }
    // An arbitrary word can decode to squares that add up to more than 1; the test then yields 0
    // instead of the root of a negative number.
    q[(k + 3) & 3u] = sum < 1.0f ? std::sqrt(1.0f - sum) : 0.0f;
    return {q[0], q[1], q[2], q[3]};
}

class OrientedNodeTest : public PathNodeTest {
protected:
    // The constructor of an oriented node packs the identity rotation, so the packing constants
    // and the identity must be in place before the first make_oriented().
    void SetUp() override {
        PathNodeTest::SetUp();
        entry::quat_pack_bias.set(BIAS);
        entry::quat_pack_scale.set(SCALE);
        entry::quat_pack_half.set(0.5f);
        put_words(entry::quat_identity, {0, 0, 0, 0x3F800000});
    }
    u32 make_oriented(u32 id) {
        const u32 n = gcall<entry::cxx_operator_new>(ctx, opnode::size);
        gcall<entry::oriented_path_node_ctor>(ctx, n, id);
        return n;
    }
    // The packer takes the destination first. The result goes to the word right after the four
    // input floats, so it does not overlap them.
    u32 packed(const Quat& q) {
        put_words(SCRATCH, {f32_bits(q.x), f32_bits(q.y), f32_bits(q.z), f32_bits(q.w)});
        gcall<entry::quat_pack_10bit>(ctx, SCRATCH + 16, SCRATCH);
        return rd32(SCRATCH + 16);
    }
    static u32 f32_bits(float f) {
        u32 u;
        std::memcpy(&u, &f, 4);
        return u;
    }
    // An oriented record of the given version with an empty node record, then `tail`.
    void record(u32 version, std::initializer_list<u32> tail) {
        // The node record inside is version 0 with flags 0x1, hence no links: five words. With the
        // outer version in front, the tail starts at byte 24.
        std::vector<u32> w{version, 0, 0x1, 0, 0, 0};
        for (const u32 t : tail) w.push_back(t);
        u32 at = BUF;
        for (const u32 x : w) wr32(at, x), at += 4;
        stream_over(at - BUF);
    }
};

TEST_F(OrientedNodeTest, ConstructionPacksTheIdentityAndAnglesPackTheirQuaternion) {
    const u32 n = make_oriented(7000);
    const u32 identity = packed({0, 0, 0, 1});
    EXPECT_EQ(get(n, opnode::rotation), identity);
    EXPECT_EQ(get(n, pnode::type), 54u);
    EXPECT_EQ(get(n, oroot::vtable), entry::oriented_path_node_vtable);

    struct Case {
        float a, b, c;
    };
    const Case cases[] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 1.0f, 0}, {0, 0, -0.75f}, {0.3f, -1.2f, 2.0f}};
    for (const Case& c : cases) {
        set(n, opnode::rotation, 0xDEADBEEFu);
        // Version 0 stores the rotation as three angles in radians. The word is overwritten
        // beforehand, so a load that leaves it alone cannot pass with the result of the case
        // before.
        record(0, {f32_bits(c.a), f32_bits(c.b), f32_bits(c.c)});
        gcall<entry::oriented_path_node_load>(ctx, n, STREAM);
        // The quaternion of a turn about x, then y outermost, then z innermost.
        const double ha = c.a / 2.0, hb = c.b / 2.0, hc = c.c / 2.0;
        // Half angles, multiplied out for the order y, x, z. For a = 0.5 alone this leaves x =
        // sin(0.25) = 0.247 and w = cos(0.25) = 0.969, with y and z 0.
        const double sa = std::sin(ha), ca = std::cos(ha), sb = std::sin(hb), cb = std::cos(hb), sc = std::sin(hc),
                     cc = std::cos(hc);
        Quat want{(float)(sa * cb * cc + ca * sb * sc), (float)(ca * sb * cc - sa * cb * sc),
                  (float)(ca * cb * sc - sa * sb * cc), (float)(ca * cb * cc + sa * sb * sc)};
        const Quat got = decode(get(n, opnode::rotation));
        // q and -q are the same turn.
        const float dot = got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w;
        // The rebuilt component is never negative, so the decoded quaternion can come back with
        // the opposite sign of the expected one. The sign of the dot product brings both to the
        // same side.
        const float sign = dot < 0.0f ? -1.0f : 1.0f;
        const float step = 1.0f / SCALE;
        EXPECT_NEAR(got.x, sign * want.x, step) << c.a << " " << c.b << " " << c.c;
        EXPECT_NEAR(got.y, sign * want.y, step);
        EXPECT_NEAR(got.z, sign * want.z, step);
        // In the first four cases w is above 0.75, too large for a code, so it is rebuilt from the
        // other three and gathers their rounding errors. It therefore gets four steps of 1 / 682,
        // about 0.006, where a coded component gets one.
        EXPECT_NEAR(got.w, sign * want.w, 4 * step);
        if (c.a == 0 && c.b == 0 && c.c == 0) { EXPECT_EQ(get(n, opnode::rotation), identity); }
    }
    destroy(n);
}

TEST_F(OrientedNodeTest, VersionOneReadsTheWordOtherVersionsKeepIt) {
    const u32 n = make_oriented(7100);
    record(1, {0x12345678});
    gcall<entry::oriented_path_node_load>(ctx, n, STREAM);
    EXPECT_EQ(get(n, opnode::rotation), 0x12345678u);
    // An unknown version still consumes its own word and the node record, six words or 24 bytes,
    // and leaves the rotation from the load before.
    record(2, {0x9999});
    gcall<entry::oriented_path_node_load>(ctx, n, STREAM);
    EXPECT_EQ(get(n, opnode::rotation), 0x12345678u);
    EXPECT_EQ(stream_position(), 24u) << "the word after the node record stays unread";

    stream_over(BUF_SIZE);
    gcall<entry::oriented_path_node_save>(ctx, n, STREAM);
    const std::vector<u32> w = written();
    EXPECT_EQ(w.front(), 1u);
    EXPECT_EQ(w.back(), 0x12345678u);
    EXPECT_EQ(w[1], 2u) << "the node's own record follows";
    destroy(n);
}

TEST_F(OrientedNodeTest, KindTests) {
    struct Case {
        u32 type, node, oriented;
    };
    // Only the low 16 bits of the type count: 0x10035 ends in 0x35, which is 53, and is accepted.
    // The oriented node accepts the plain node's type too, but not the other way round. The object
    // argument is 0 because the answer depends on the type alone.
    const Case cases[] = {{53, 1, 1}, {54, 0, 1}, {55, 0, 0}, {0x10035, 1, 1}, {0xFFFF, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(gcall<entry::path_node_is_kind>(ctx, 0u, c.type), c.node) << c.type;
        EXPECT_EQ(gcall<entry::oriented_path_node_is_kind>(ctx, 0u, c.type), c.oriented) << c.type;
    }
}

// ---- Logic link record --------------------------------------------------------------------------

class LogicLinkTest : public PathFixture {
protected:
    // The record lies above the table of logic objects that logic_objects_put() writes from the
    // start of SCRATCH, so filling that table does not overwrite it.
    static constexpr u32 R = SCRATCH + 0x400;
    // The default value has to be set before the constructor runs, since the constructor copies it
    // into the record.
    void SetUp() override {
        PathFixture::SetUp();
        entry::logic_link_value_default.set(0.25f);
        gcall<entry::logic_link_record_ctor>(ctx, R);
    }
};

TEST_F(LogicLinkTest, DefaultsAndKindTest) {
    EXPECT_EQ(get(R, llink::vtable), entry::logic_link_record_vtable);
    EXPECT_EQ(get(R, llink::setting), 35u);
    EXPECT_EQ(get(R, llink::state), -1);
    EXPECT_EQ(get(R, llink::value_a), 0.25f);
    EXPECT_EQ(get(R, llink::logic_object_id), -1);
    EXPECT_EQ(get(R, llink::object_id), OBJECT_ID_NONE);
    for (const auto& [type, want] : {std::pair{61u, 1u}, {0x1003Du, 1u}, {62u, 0u}})
        EXPECT_EQ(gcall<entry::logic_link_record_is_kind>(ctx, R, type), want) << type;
}

TEST_F(LogicLinkTest, ThreeVersionsTheirWordCountsAndTheLogicObjectCheck) {
    logic_objects_put({40, 41});
    struct Case {
        u32 version;
        std::vector<u32> words;  // after the version
        u32 consumed;            // words, version included
        float b, c;
        i32 logic;
    };
    const u32 B = 0x40200000;  // 2.5
    const u32 C = 0x40400000;  // 3
    // Version 2 has nine words after its version. Version 1 lacks the second float, so value_c
    // takes the 2.5 of value_b. Version 0 is like version 1 but has one more word at each end,
    // 0xAA and 0xBB, which are skipped. Only ids 40 and 41 exist as logic objects, so the 42
    // becomes -1.
    const Case cases[] = {
        {2, {36, B, C, 0, 0, 500, 41, 1, 2}, 10, 2.5f, 3.0f, 41},
        {1, {36, B, 0, 0, 500, 40, 1, 2}, 9, 2.5f, 2.5f, 40},
        {0, {0xAA, 36, B, 0, 0, 500, 42, 1, 2, 0xBB}, 11, 2.5f, 2.5f, -1},
    };
    for (const Case& c : cases) {
        // The constructor resets the record in place between cases. The state is set to 5
        // afterwards, because the constructor would put it back to -1 and hide whether the load
        // touches it.
        gcall<entry::logic_link_record_ctor>(ctx, R);
        set(R, llink::state, 5);
        std::vector<u32> w{c.version};
        for (const u32 x : c.words) w.push_back(x);
        w.push_back(0xCCCC);  // the next record's first word
        u32 at = BUF;
        for (const u32 x : w) wr32(at, x), at += 4;
        stream_over(at - BUF);
        gcall<entry::logic_link_record_load>(ctx, R, STREAM);
        EXPECT_EQ(stream_position(), 4 * c.consumed) << c.version;
        EXPECT_EQ(get(R, llink::setting), 36u) << c.version;
        EXPECT_EQ(get(R, llink::value_b), c.b) << c.version;
        EXPECT_EQ(get(R, llink::value_c), c.c) << c.version;
        EXPECT_EQ(get(R, llink::object_id), 500u) << c.version;
        EXPECT_EQ(get(R, llink::logic_object_id), c.logic) << c.version << ": 42 names no logic object";
        EXPECT_EQ(get(R, llink::word_b), 2u) << c.version;
        EXPECT_EQ(get(R, llink::state), 5) << "the load leaves link_state alone";
    }
    // An unknown version reads only its word and keeps every field; a saved record comes back.
    set(R, llink::value_d, 7.0f);
    // The words after the version would change the setting from 36 to 1 if they were read as
    // fields.
    stream_words({3, 1, 2, 3});
    gcall<entry::logic_link_record_load>(ctx, R, STREAM);
    EXPECT_EQ(stream_position(), 4u);
    EXPECT_EQ(get(R, llink::setting), 36u);
    stream_over(BUF_SIZE);
    gcall<entry::logic_link_record_save>(ctx, R, STREAM);
    EXPECT_EQ(written().size(), 10u);
    EXPECT_EQ(written()[0], 2u);
    const u32 saved = stream_position();
    const u32 copy = R + 0x100;
    gcall<entry::logic_link_record_ctor>(ctx, copy);
    stream_over(saved);
    set(R, llink::logic_object_id, 40);
    stream_over(BUF_SIZE);
    // The id was -1 after the last case. It is set to 40, a registered logic object, before this
    // save, so that the check during the load keeps it and the copy can match.
    gcall<entry::logic_link_record_save>(ctx, R, STREAM);
    stream_over(stream_position());
    gcall<entry::logic_link_record_load>(ctx, copy, STREAM);
    // The comparison skips word 0 and the state: the load does not restore the state, so the copy
    // still has the constructor's -1 where R has 5.
    for (u32 off = 4; off < llink::size; off += 4)
        if (off != llink::state.offset) { EXPECT_EQ(rd32(copy + off), rd32(R + off)) << "word +" << off; }
}
}  // namespace
}  // namespace gameobjects_paths_path_node_unit_test
