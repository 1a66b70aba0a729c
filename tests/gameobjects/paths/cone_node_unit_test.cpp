// The cone path node: its two constructor copies, the cone test (the minimum distance exactly and
// nearer, ahead and behind, the vertical ignored), the record versions 5, 6 and 7 with zero, one
// and two slots and their padding, a record claiming three slots, the registration on load, the
// slot lookup and the kind test.
#include <cmath>
#include "game/math/entries.h"
#include "game/resources/anim/entries.h"
#include "tests/gameobjects/paths/path_fixture.h"

namespace gameobjects_paths_cone_node_unit_test {
namespace {
using namespace path_test;

// A ten-bit code c stands for c / SCALE - BIAS, so the codes 0 to 1023 cover -0.75 to 1023 / 682 -
// 0.75 = 0.75. The packer gets SCALE and the reader 1 / SCALE with the same BIAS; change one side
// alone and a node's facing no longer survives the round trip.
constexpr float BIAS = 0.75f, SCALE = 682.0f;

u32 bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The tests build nodes in guest memory through the image's own constructors. Those read their
// defaults from image constants, so SetUp has to fill the constants before the first make(); a
// node made earlier would keep whatever stood there.
class ConeNodeTest : public PathFixture {
protected:
    // The two constructor copies get different defaults (angle 1.0 and value 5.0 against 0.5 and
    // 6.0), which lets a test tell which copy ran. Each pair of factors multiplies to 1, as in 0.5
    // * 2.0, so the expected cosine is that of the plain angle.
    void SetUp() override {
        PathFixture::SetUp();
        gcall<entry::cone_path_node_file_statics_ctor>(ctx);
        entry::quat_pack_bias.set(BIAS);
        entry::quat_pack_scale.set(SCALE);
        entry::quat_pack_half.set(0.5f);
        entry::cone_unpack_scale.set(1.0f / SCALE);
        entry::cone_unpack_offset.set(BIAS);
        entry::cone_unpack_unit.set(1.0f);
        put_words(entry::quat_identity, {0, 0, 0, bits(1.0f)});
        // The constructor's slot vector ends in 9.0, a number that no record below carries as a
        // vector z. Reading 9.0 after a load therefore means that the load left the vector alone.
        put_words(entry::cone_slot_vector, {bits(7.0f), bits(8.0f), bits(9.0f)});
        entry::cone_angle_default.set(1.0f);
        entry::cone_angle_factor_a.set(0.5f);
        entry::cone_angle_factor_b.set(2.0f);
        entry::cone_value_default.set(5.0f);
        entry::cone_angle_default_b.set(0.5f);
        entry::cone_angle_factor_a_b.set(1.0f);
        entry::cone_angle_factor_b_b.set(1.0f);
        entry::cone_value_default_b.set(6.0f);
        entry::cone_load_factor_a.set(1.0f);
        entry::cone_load_factor_b.set(1.0f);
    }
    // The constructor works on raw memory from the guest's operator new, and the caller owns the
    // result: each node made here has to go back through cone_path_node_delete.
    u32 make(u32 id, bool second = false) {
        const u32 n = gcall<entry::cxx_operator_new>(ctx, cnode::size);
        if (second) gcall<entry::cone_path_node_ctor_second>(ctx, n, id);
        else gcall<entry::cone_path_node_ctor>(ctx, n, id);
        return n;
    }
    // The point is passed by address, so each call overwrites the first three words of SCRATCH.
    u32 sees(u32 n, float x, float y, float z) {
        put_words(SCRATCH, {bits(x), bits(y), bits(z)});
        return gcall<entry::cone_path_node_sees>(ctx, n, SCRATCH);
    }
    // A cone record: version, an oriented record (version 1, an empty node with flags), the cone
    // fields and then `tail` as raw bytes.
    void cone_record(u32 version, u32 flags, u32 slot_word, const std::vector<u8>& tail) {
        std::vector<u32> w{version, 1, 0, flags, 0, 0, 0, 0x12345, bits(0.5f)};
        // The minimum distance exists from version 6 on. A version 5 record is one word shorter
        // here, and the value 4.0 directly follows the angle 0.5.
        if (version >= 6) w.push_back(bits(3.0f));
        w.push_back(bits(4.0f));
        w.push_back(slot_word);
        u32 at = BUF;
        for (const u32 x : w) wr32(at, x), at += 4;
        for (const u8 b : tail) wr8(at++, b);
        // The extra word lies inside the stream but beyond record_end_. A loader that reads too
        // far thus gets real data and is caught by the position check, instead of being stopped by
        // the end of the stream.
        wr32(at, 0xC0FFEE);  // the next record's first word
        stream_over(at + 4 - BUF);
        record_end_ = at - BUF;
    }
    // Bytes go out lowest first, the order in which wr32 values lie in guest memory: 1.0f is
    // 0x3F800000 and becomes 00 00 80 3F.
    static std::vector<u8> floats(std::initializer_list<float> fs) {
        std::vector<u8> out;
        for (const float f : fs)
            for (u32 i = 0; i < 4; ++i) out.push_back((u8)(bits(f) >> (8 * i)));
        return out;
    }
    u32 record_end_ = 0;
};

TEST_F(ConeNodeTest, ConstructionAndTheSecondCopy) {
    const u32 n = make(9600), m = make(9601, true);
    EXPECT_EQ(get(n, pnode::type), 56u);
    EXPECT_EQ(get(n, oroot::vtable), entry::cone_path_node_vtable);
    EXPECT_EQ(get(n, cnode::angle), 1.0f);
    EXPECT_NEAR(get(n, cnode::cosine), std::cos(1.0), 1e-6);
    EXPECT_EQ(get(n, cnode::value), 5.0f);
    // The slot count starts at bit 1 of this word (0x2 is one slot, 0x4 two), so a clear low half
    // means that a new node has no slots. The vector check that follows looks at the second slot,
    // since setting up only the first would otherwise go unnoticed.
    EXPECT_EQ(get(n, cnode::slot_word), 0xFFFF0000u);
    EXPECT_EQ(rdf(n + cnode::slots + cnode::slot_size + cnode::slot_vector + 8), 9.0f);
    EXPECT_EQ(get(m, cnode::value), 6.0f);
    EXPECT_NEAR(get(m, cnode::cosine), std::cos(0.5), 1e-6);
    EXPECT_EQ(get(entry::cone_path_node_table, idtab::count), 0u) << "only a load files a node";
    gcall<entry::cone_path_node_delete>(ctx, n);
    gcall<entry::cone_path_node_delete>(ctx, m);
}

TEST_F(ConeNodeTest, TheConeTest) {
    const u32 n = make(9700);  // at the origin, facing +z
    set(n, cnode::min_distance, 2.0f);
    struct Case {
        const char* what;
        float cosine, x, y, z;
        u32 want;
    };
    // The direction is compared in the ground plane and both limits are inclusive. At (3, 0, 3)
    // the cosine is 3 / 4.24 = 0.71, above 0.5; at (5, 0, 0.9) it is 0.18. With the height
    // counted, (0, 100, 50) would give 50 / 111.8 = 0.45 and fail. Straight behind gives exactly
    // -1, which a limit of -1 still accepts.
    const Case cases[] = {
        {"ahead, exactly at the minimum distance", 0.5f, 0, 0, 2, 1},
        {"ahead, nearer", 0.5f, 0, 0, 1.9f, 0},
        {"ahead, far, the height ignored", 0.5f, 0, 100, 50, 1},
        {"45 degrees in a 60-degree cone", 0.5f, 3, 0, 3, 1},
        {"80 degrees off", 0.5f, 5, 0, 0.9f, 0},
        {"behind", 0.5f, 0, 0, -5, 0},
        {"behind with a cosine of -1", -1.0f, 0, 0, -5, 1},
    };
    // The cosine is written directly and the angle stays at its default, so the results depend on
    // the stored cosine and not on the angle.
    for (const Case& c : cases) {
        set(n, cnode::cosine, c.cosine);
        EXPECT_EQ(sees(n, c.x, c.y, c.z), c.want) << c.what;
    }
    gcall<entry::cone_path_node_delete>(ctx, n);
}

TEST_F(ConeNodeTest, RecordVersionsSlotsAndRegistration) {
    const u32 n = make(9800);
    struct Case {
        const char* what;
        u32 version, flags, slot_word;
        std::vector<u8> tail;
        u32 used;
        float min_distance;
        float vector_z;  // slot 0's vector z afterwards
    };
    // Two slot bytes are padded to four, then come two records of six floats. The last three
    // floats of a record are the slot's vector, so slot 0 ends with z = 6 and slot 1 begins with
    // 11.
    std::vector<u8> two = {0x11, 0x21, 0, 0};
    for (const u8 b : floats({1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16})) two.push_back(b);
    // A version 6 slot record has three floats and no vector, 12 bytes instead of 24, so the slot
    // keeps the 9.0 from the constructor.
    std::vector<u8> one_v6 = {0x31, 0, 0, 0};
    for (const u8 b : floats({1, 2, 3})) one_v6.push_back(b);
    // Three claimed: three bytes and one pad, three records (the third skipped).
    std::vector<u8> three = {0x41, 0x51, 0x61, 0};
    for (const u8 b : floats({1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26})) three.push_back(b);
    const Case cases[] = {
        {"version 7, no slots", 7, 0x1, 0x0, {}, 0, 3.0f, 9.0f},
        {"version 7, two slots", 7, 0x1, 0x4, two, 2, 3.0f, 6.0f},
        {"version 6, one slot: no vectors", 6, 0x1, 0x2, one_v6, 1, 3.0f, 9.0f},
        {"version 5: no minimum distance", 5, 0x1, 0x0, {}, 0, 0.0f, 9.0f},
        {"three slots claimed: two are read", 7, 0x1, 0x6, three, 2, 3.0f, 6.0f},
    };
    for (const Case& c : cases) {
        // Destroying and rebuilding in place resets the fields while the address n stays valid for
        // the slot checks. The minimum distance is then set to 9.0, so the 0.0 expected for
        // version 5 proves that the load writes the field even when the record lacks it.
        gcall<entry::cone_path_node_dtor>(ctx, n);
        gcall<entry::cone_path_node_ctor>(ctx, n, 9800u);
        set(n, cnode::min_distance, 9.0f);
        cone_record(c.version, c.flags, c.slot_word, c.tail);
        gcall<entry::cone_path_node_load>(ctx, n, STREAM);
        // For three claimed slots this shows that the third is skipped and not left in the stream:
        // 4 bytes and 3 * 24 are consumed, although only two slots are stored.
        EXPECT_EQ(stream_position(), record_end_) << c.what;
        EXPECT_EQ(get(n, cnode::angle), 0.5f) << c.what;
        EXPECT_NEAR(get(n, cnode::cosine), std::cos(0.5), 1e-6) << c.what << ": from the reader's factors";
        EXPECT_EQ(get(n, cnode::min_distance), c.min_distance) << c.what;
        EXPECT_EQ(get(n, cnode::value), 4.0f) << c.what;
        EXPECT_EQ(rdf(n + cnode::slots + cnode::slot_vector + 8), c.vector_z) << c.what;
        for (u32 i = 0; i < 3; ++i) {
            // An index at or past the used count yields the address of the shared zero vector, not
            // 0, so a caller can read through the result in either case.
            const u32 want = i < c.used ? n + cnode::slots + cnode::slot_size * i : u32{entry::vec3_zero};
            EXPECT_EQ(gcall<entry::cone_path_node_slot>(ctx, n, i), want) << c.what << " slot " << i;
        }
        // With no slots in use, used - 1 would wrap around to a huge unsigned index.
        if (c.used != 0) {
            EXPECT_EQ(rdf(n + cnode::slots + cnode::slot_size * (c.used - 1)), c.used == 1 ? 1.0f : 11.0f) << c.what;
        }
        EXPECT_EQ(get(entry::cone_path_node_table, idtab::count), 0u) << c.what << ": flag bit 13 clear";
    }
    // With bit 13 the load files the node (once).
    for (u32 i = 0; i < 2; ++i) {
        cone_record(7, 0x2001, 0, {});
        gcall<entry::cone_path_node_load>(ctx, n, STREAM);
    }
    EXPECT_EQ(id_table_find(entry::cone_path_node_table, 9800, false, Flavour::game), n);
    EXPECT_EQ(get(entry::cone_path_node_table, idtab::count), 1u);
    gcall<entry::cone_path_node_delete>(ctx, n);
    EXPECT_EQ(get(entry::cone_path_node_table, idtab::count), 0u);
}

TEST_F(ConeNodeTest, SaveWritesTheUsedSlotsWithTheirPadding) {
    const u32 n = make(9900);
    struct Case {
        u32 slot_word;
        u8 byte0, byte1;
        u32 bytes, pad, records;
    };
    // The slot bytes are padded to a multiple of four: one byte takes 3 of padding, two take 2,
    // and none takes none.
    for (const Case& c : {Case{0x0, 0, 0, 0, 0, 0}, Case{0x2, 0x31, 0, 1, 3, 1}, Case{0x4, 0x11, 0x21, 2, 2, 2}}) {
        set(n, cnode::slot_word, c.slot_word);
        // In the object the slot bytes lie four apart, while the record packs them next to each
        // other.
        wr8(n + cnode::slot_bytes, c.byte0);
        wr8(n + cnode::slot_bytes + 4, c.byte1);
        wrf(n + cnode::slots + 4, 2.5f);
        stream_over(BUF_SIZE);
        gcall<entry::cone_path_node_save>(ctx, n, STREAM);
        // version; the oriented record: its version, the node's (version, base record of five
        // words and the teamed block inside it, flags, position) and the rotation; three floats;
        // the slot word
        const u32 head = 4 * (1 + (1 + 10 + 1) + 3 + 1) + TEAMED_BLOCK_BYTES;
        EXPECT_EQ(rd32(BUF), 7u);
        EXPECT_EQ(stream_position(), head + c.bytes + c.pad + 24 * c.records) << c.slot_word;
        if (c.bytes != 0) { EXPECT_EQ(rd8(BUF + head), c.byte0); }
        for (u32 i = 0; i < c.pad; ++i) EXPECT_EQ(rd8(BUF + head + c.bytes + i), 0u) << c.slot_word;
        if (c.records != 0) { EXPECT_EQ(rdf(BUF + head + c.bytes + c.pad + 4), 2.5f) << c.slot_word; }
        // What was written reads back.
        const u32 size = stream_position();
        const u32 back = make(9901);
        // The stream is cut to the saved size, so the load has exactly the bytes that the save
        // produced.
        stream_over(size);
        gcall<entry::cone_path_node_load>(ctx, back, STREAM);
        EXPECT_EQ(stream_position(), size) << c.slot_word;
        EXPECT_EQ(get(back, cnode::slot_word), c.slot_word);
        gcall<entry::cone_path_node_delete>(ctx, back);
    }
    // A cone node also answers to the types of the oriented node (54) and the plain path node
    // (53), but not to 55.
    for (const auto& [type, want] : {std::pair{56u, 1u}, {54u, 1u}, {53u, 1u}, {55u, 0u}})
        EXPECT_EQ(gcall<entry::cone_path_node_is_kind>(ctx, n, type), want) << type;
    gcall<entry::cone_path_node_delete>(ctx, n);
}
}  // namespace
}  // namespace gameobjects_paths_cone_node_unit_test
