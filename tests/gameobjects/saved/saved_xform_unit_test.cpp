// The saved transform object: default placement and registration (once per id), the record
// constructor, raw and stream forms against the saved object's, and the destructors.
#include "game/gameobjects/common/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace gameobjects_saved_saved_xform_unit_test {
namespace {
using namespace saved_test;

// Twelve floats start at offset 60, and 60 + 48 gives the full size.
constexpr u32 SIZE = 108;

class SavedXformTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        // Constructors register objects in the table that find() searches, so the file's static
        // objects have to be set up before the first one is made.
        gcall<entry::saved_xform_file_statics_ctor>(ctx);
    }
    u32 make(u32 at, u32 id) {
        guest_fill(at, 0, SIZE);
        gcall<entry::saved_xform_ctor>(ctx, at, id);
        return at;
    }
    // The result is the registered object's address, or 0 when the id is not registered.
    u32 find(u32 id) { return gcall<entry::saved_xform_table_find>(ctx, entry::saved_xform_table, id, 1u); }
    static std::vector<float> floats(u32 at, u32 n) {
        std::vector<float> v;
        for (u32 i = 0; i < n; ++i) v.push_back(rdf(at + 4 * i));
        return v;
    }
    // The values 0.5 to 11.5 are all different and exact in binary, so floats can be compared for
    // equality. They are written straight into the object, without any call that could touch its
    // registration.
    static void place(u32 obj) {
        for (u32 i = 0; i < 12; ++i) wrf(obj + 60 + 4 * i, 0.5f + static_cast<float>(i));
    }
};

TEST_F(SavedXformTest, DefaultAtTheOriginRegisteredOncePerId) {
    make(OBJ, 150000);
    EXPECT_EQ(get(OBJ, oroot::vtable), entry::saved_xform_vtable);
    // Three zeros for the position are followed by the nine values of an identity matrix.
    EXPECT_EQ(floats(OBJ + 60, 12), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(find(150000), OBJ);
    // A second object with the same id must not displace the first. Destroying that duplicate must
    // not remove the first one's entry either, so removal cannot go by id alone.
    make(OBJ2, 150000);
    EXPECT_EQ(find(150000), OBJ);
    gcall<entry::saved_xform_dtor>(ctx, OBJ2);
    EXPECT_EQ(find(150000), OBJ);
    gcall<entry::saved_xform_dtor>(ctx, OBJ);
    EXPECT_EQ(find(150000), 0u);
}

TEST_F(SavedXformTest, RawFormIsTheSavedObjectsAndFiftyTwoBytes) {
    make(OBJ, 150000);
    place(OBJ);
    const u32 size = gcall<entry::saved_xform_saved_size>(ctx, OBJ);
    // The 52 bytes are one word and twelve floats.
    EXPECT_EQ(size, gcall<entry::saved_object_saved_size>(ctx, OBJ) + 52);
    raw_words({});
    gcall<entry::saved_xform_write_raw>(ctx, OBJ, CURSOR);
    EXPECT_EQ(consumed(), size);
    const u32 own = RAW + size - 52;
    EXPECT_EQ(rd32(own), 0u);
    // The record constructor reads the same bytes and registers the new object.
    guest_fill(OBJ2, 0, SIZE);
    put_word(CURSOR, RAW);
    wr32(own, 0xDEAD);  // the word is not used when read
    // The new id differs from the first object's, so both can be registered at once.
    gcall<entry::saved_xform_ctor_record>(ctx, OBJ2, 150001u, CURSOR);
    EXPECT_EQ(consumed(), size);
    EXPECT_EQ(floats(OBJ2 + 60, 12), floats(OBJ + 60, 12));
    EXPECT_EQ(find(150001), OBJ2);
    // The raw reader moves the object and leaves its registration alone.
    gcall<entry::saved_xform_dtor>(ctx, OBJ);
    make(OBJ, 150000);
    put_word(CURSOR, RAW);
    gcall<entry::saved_xform_read_raw>(ctx, OBJ, CURSOR);
    EXPECT_EQ(consumed(), size);
    EXPECT_EQ(floats(OBJ + 60, 12), floats(OBJ2 + 60, 12));
    EXPECT_EQ(find(150000), OBJ);
    gcall<entry::saved_xform_dtor>(ctx, OBJ2);
    gcall<entry::saved_xform_dtor>(ctx, OBJ);
}

TEST_F(SavedXformTest, StreamFormCarriesZeroAndLoadAcceptsAnyVersion) {
    make(OBJ, 150000);
    place(OBJ);
    stream_over(0x400);
    gcall<entry::saved_xform_save>(ctx, OBJ, path_test::STREAM);
    const u32 n = stream_position();
    // The next line subtracts 52 from an unsigned position, which would wrap round if the form
    // were shorter.
    ASSERT_GE(n, 52u);
    EXPECT_EQ(rd32(path_test::BUF + n - 52), 0u);
    // A non-zero version shows that loading reads past this word without depending on its value.
    wr32(path_test::BUF + n - 52, 77);
    make(OBJ2, 150001);
    stream_over(n);
    gcall<entry::saved_xform_load>(ctx, OBJ2, path_test::STREAM);
    EXPECT_EQ(stream_position(), n);
    EXPECT_EQ(floats(OBJ2 + 60, 12), floats(OBJ + 60, 12));
    gcall<entry::saved_xform_dtor>(ctx, OBJ2);
    gcall<entry::saved_xform_dtor>(ctx, OBJ);
}

TEST_F(SavedXformTest, DeletingDestructorThroughItsTable) {
    // The constructor points the object at this table, and the virtual call below reads its target
    // from there. The first word is the complete destructor and the second, at offset 4, the
    // deleting one.
    image_table_put(entry::saved_xform_vtable, {guest_entry_address(entry::saved_xform_dtor_complete),
                                                guest_entry_address(entry::saved_xform_dtor_delete)});
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    make(obj, 150000);
    gcall_virtual(ctx, obj, 0x04_vb);
    EXPECT_EQ(find(150000), 0u);
    const auto live = heap_live_blocks();
    // The object's own address must have left the list of live blocks, which shows that the memory
    // was released as well as destroyed.
    EXPECT_EQ(std::find(live.begin(), live.end(), obj), live.end());
}

}  // namespace
}  // namespace gameobjects_saved_saved_xform_unit_test
