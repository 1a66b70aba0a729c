// The region box: registration once per id, the switched bit by messages, the raw forms of each
// version (base record, kept flag bits), the stream forms, the saved size and the destructors.
#include "game/gameobjects/common/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace gameobjects_saved_region_box_unit_test {
namespace {
using namespace saved_test;

u32 bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

class RegionBoxTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        gcall<entry::region_box_file_statics_ctor>(ctx);
        entry::region_box_min0.set(-4.0f);  // the image's defaults
        entry::region_box_max0.set(4.0f);
    }
    u32 make(u32 at, u32 id) {
        guest_fill(at, 0, rbox::size);
        gcall<entry::region_box_ctor>(ctx, at, id);
        return at;
    }
    u32 find(u32 id) { return id_table_find(entry::region_box_table, id, false, Flavour::game); }
    // The block of a raw form: bounds 1..6, setting 7.5, flag word, two words.
    static std::vector<u32> block(u32 flags) {
        return {bits(1), bits(2), bits(3), bits(4), bits(5), bits(6), bits(7.5f), flags, 0x1111, 0x2222};
    }
};

TEST_F(RegionBoxTest, RegistersOncePerIdAndLeavesOnDestruction) {
    make(OBJ, 150000);
    EXPECT_EQ(rd16(OBJ + 8), rbox::TYPE_ID);
    EXPECT_EQ(get(OBJ, oroot::vtable), entry::region_box_vtable);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(rdf(OBJ + rbox::bounds + 8 * i), -4.0f);
        EXPECT_EQ(rdf(OBJ + rbox::bounds + 8 * i + 4), 4.0f);
    }
    EXPECT_EQ(find(150000), OBJ);
    make(OBJ2, 150000);  // the id is taken: not inserted, and removing it finds nothing
    gcall<entry::region_box_dtor>(ctx, OBJ2);
    EXPECT_EQ(find(150000), OBJ);
    gcall<entry::region_box_dtor>(ctx, OBJ);
    EXPECT_EQ(find(150000), 0u);
    EXPECT_EQ(get(OBJ, oroot::vtable), entry::object_root_vtable);  // ended in the object model
    // The deleting form gives the storage back.
    const auto before = heap_live_blocks();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, rbox::size);
    make(obj, 150001);
    gcall<entry::region_box_dtor_delete>(ctx, obj);
    EXPECT_EQ(find(150001), 0u);
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST_F(RegionBoxTest, MessagesSwitchBitOne) {
    make(OBJ, 150000);
    struct Case {
        u32 kind, flags_before, answer, flags_after;
    };
    const Case cases[] = {{3, 0x5, 1, 0x7}, {3, 0x2, 1, 0x2}, {4, 0x7, 1, 0x5}, {4, 0x0, 1, 0x0}, {11, 0x2, 0, 0x2}};
    for (const Case& c : cases) {
        set(OBJ, rbox::flags, c.flags_before);
        EXPECT_EQ(gcall<entry::region_box_handle_message>(ctx, OBJ, message(c.kind)), c.answer) << c.kind;
        EXPECT_EQ(get(OBJ, rbox::flags), c.flags_after) << c.kind;
    }
    // The being-removed bit is not looked at.
    set(OBJ, oroot::flags, get(OBJ, oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(gcall<entry::region_box_handle_message>(ctx, OBJ, message(3)), 1u);
    EXPECT_EQ(get(OBJ, rbox::flags), 0x2u);
    set(OBJ, oroot::flags, get(OBJ, oroot::flags) & ~oroot::REMOVING);
    gcall<entry::region_box_dtor>(ctx, OBJ);
}

TEST_F(RegionBoxTest, RawFormsOfEachVersion) {
    make(OBJ, 150000);
    struct Case {
        u32 version, stored_flags, flags_before, flags_after;
    };
    // Before version 3 bit 2 is kept from the object; the other high bits always are.
    const Case cases[] = {{2, 0xFFFFFFFBu, 0x104, 0x107}, {2, 0x0, 0x107, 0x104}, {3, 0x4, 0x103, 0x104}, {3, 0x3, 0x4, 0x3}};
    for (const Case& c : cases) {
        std::vector<u32> words = {c.version};
        const std::vector<u32> b = block(c.stored_flags);
        words.insert(words.end(), b.begin(), b.end());
        raw_words({});
        for (u32 i = 0; i < words.size(); ++i) wr32(RAW + 4 * i, words[i]);
        set(OBJ, rbox::flags, c.flags_before);
        gcall<entry::region_box_read_raw>(ctx, OBJ, CURSOR);
        EXPECT_EQ(consumed(), 44u) << c.version;  // no base record
        EXPECT_EQ(get(OBJ, rbox::flags), c.flags_after) << c.version << " " << c.stored_flags;
        EXPECT_EQ(rdf(OBJ + rbox::bounds + 20), 6.0f);
        EXPECT_EQ(get(OBJ, rbox::setting), 7.5f);
        EXPECT_EQ(get(OBJ, rbox::word_a), 0x1111u);
        EXPECT_EQ(get(OBJ, rbox::word_b), 0x2222u);
    }
    // Version 4: written with the base record, as many bytes as the saved size, read back.
    set(OBJ, rbox::flags, 0x6);
    const u32 size = gcall<entry::region_box_saved_size>(ctx, OBJ);
    EXPECT_EQ(size, gcall<entry::object_base_saved_size>(ctx, OBJ) + 44);
    raw_words({});
    gcall<entry::region_box_write_raw>(ctx, OBJ, CURSOR);
    EXPECT_EQ(consumed(), size);
    EXPECT_EQ(rd32(RAW), 4u);
    make(OBJ2, 150002);
    put_word(CURSOR, RAW);
    gcall<entry::region_box_read_raw>(ctx, OBJ2, CURSOR);
    EXPECT_EQ(consumed(), size);
    EXPECT_EQ(stream_test::bytes_at(OBJ2 + rbox::bounds, 40), stream_test::bytes_at(OBJ + rbox::bounds, 40));
    gcall<entry::region_box_dtor>(ctx, OBJ2);
    gcall<entry::region_box_dtor>(ctx, OBJ);
}

TEST_F(RegionBoxTest, StreamFormsRoundTripAndOldVersionsCarryNothing) {
    make(OBJ, 150000);
    raw_words({3});
    const std::vector<u32> b = block(0xF0F0F0F6u);
    for (u32 i = 0; i < b.size(); ++i) wr32(RAW + 4 + 4 * i, b[i]);
    gcall<entry::region_box_read_raw>(ctx, OBJ, CURSOR);
    set(OBJ, rbox::flags, 0xF0F0F0F6u);
    stream_over(0x400);
    gcall<entry::region_box_save>(ctx, OBJ, path_test::STREAM);
    const u32 n = stream_position();
    EXPECT_EQ(n, gcall<entry::region_box_saved_size>(ctx, OBJ));
    EXPECT_EQ(rd32(path_test::BUF), 4u);
    make(OBJ2, 150002);
    stream_over(n);
    gcall<entry::region_box_load>(ctx, OBJ2, path_test::STREAM);
    EXPECT_EQ(stream_position(), n);
    EXPECT_EQ(stream_test::bytes_at(OBJ2 + rbox::bounds, 40), stream_test::bytes_at(OBJ + rbox::bounds, 40));
    EXPECT_EQ(get(OBJ2, rbox::flags), 0xF0F0F0F6u);  // the whole word
    // Versions before 4: the version word only, nothing changed.
    for (const u32 v : {3u, 0u}) {
        const auto was = stream_test::bytes_at(OBJ2, rbox::size);
        stream_words({v, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        gcall<entry::region_box_load>(ctx, OBJ2, path_test::STREAM);
        EXPECT_EQ(stream_position(), 4u) << v;
        EXPECT_EQ(stream_test::bytes_at(OBJ2, rbox::size), was) << v;
    }
    gcall<entry::region_box_dtor>(ctx, OBJ2);
    gcall<entry::region_box_dtor>(ctx, OBJ);
}

}  // namespace
}  // namespace gameobjects_saved_region_box_unit_test
