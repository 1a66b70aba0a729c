// The factory of the cutscene event kinds 1000 to 1003: the base constructor runs with the type
// id and owner, each kind gets its own table and words, and other type ids make nothing.
#include <vector>
#include "game/libcxx/cxx_new.h"
#include "game/libcxx/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/sequence_objects/entries.h"
#include "game/players/entries.h"
#include "game/resources/cutscene/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace players_variant_kinds_unit_test {
namespace {

namespace {
constexpr u32 OWNER = 0x09100000u;
constexpr u32 DEFAULT_WORD = 0x3F400000u;

// The real heap is switched on before anything is created, because the tests ask it for block
// sizes and for the list of live blocks.
class VariantKinds : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // Kind 1000 should carry this word at offset 76, the second of its own words, so it has to
        // be set before the factory runs.
        entry::variant_kind1000_default.set(DEFAULT_WORD);
        image_data_stand_in(entry::sequence_event_default_name);  // the image's default name of the events, as zeros
    }
};
}  // namespace

TEST_F(VariantKinds, EachKnownKindGetsItsTableAndWords) {
    struct Case {
        u32 kind, size, vtable;
        std::vector<u32> words;  // from offset 72 up to the object's end
    };
    // The word counts follow from the sizes: (88 - 72) / 4 = 4 for kind 1000, (92 - 72) / 4 = 5
    // for 1001, and none for the two kinds that end at 72.
    const Case cases[] = {
        {1000, 88, entry::variant_kind1000_vtable, {0, DEFAULT_WORD, 0, 0}},
        {1001, 92, entry::variant_kind1001_vtable, {1, 0x05D04860u, 0, 0xFFFFFFFFu, 0}},
        {1002, 72, entry::variant_kind1002_vtable, {}},
        {1003, 72, entry::variant_kind1003_vtable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const u32 ev = call(variant_kind1000_create, entry::variant_kind1000_create.addr, {c.kind, OWNER});
        ASSERT_NE(ev, 0u);
        // Only a lower bound, so a heap that rounds blocks up still passes.
        EXPECT_GE(heap_block_size(ev), c.size);
        EXPECT_EQ(rd32(ev), c.vtable);
        EXPECT_EQ(rd32(ev + 4), OWNER) << "the base part is kept";
        EXPECT_EQ(rd32(ev + 8), c.kind);
        for (u32 i = 0; i < c.words.size(); ++i) EXPECT_EQ(rd32(ev + 72 + 4 * i), c.words[i]) << i;
        // Destroy must come before delete, since it works on the object's memory. The live-block
        // check inside the loop then pins a leak to its kind.
        gcall<entry::sequence_event_destroy>(ctx, ev);
        gcall<entry::cxx_operator_delete>(ctx, ev);
        EXPECT_TRUE(heap_live_blocks().empty()) << "the object and its two names went back";
    }
}

TEST_F(VariantKinds, TheInPlaceConstructorsGiveTheFactorysWords) {
    for (u32 kind : {1000u, 1001u}) {
        SCOPED_TRACE(kind);
        const u32 made = call(variant_kind1000_create, entry::variant_kind1000_create.addr, {kind, OWNER});
        // 92 bytes is the larger of the two sizes, so one request fits either kind.
        const u32 ev = gcall<entry::cxx_operator_new>(ctx, 92u);
        if (kind == 1000) gcall<entry::variant_kind1000_ctor>(ctx, ev, kind, OWNER);
        else gcall<entry::variant_kind1001_ctor>(ctx, ev, kind, OWNER);
        EXPECT_EQ(rd32(ev + 4), OWNER);
        EXPECT_EQ(rd32(ev + 8), kind);
        // The end depends on the kind: 1000 stops after offset 84, because the word at 88 belongs
        // to 1001 alone.
        for (u32 off = 72; off < (kind == 1000 ? 88u : 92u); off += 4) EXPECT_EQ(rd32(ev + off), rd32(made + off)) << off;
        EXPECT_EQ(rd32(ev), rd32(made));
    }
}

TEST_F(VariantKinds, TheFilesStaticsFillItsColours) {
    // Set before the constructor runs, so that the colours are made with it: at scale 2, the 510
    // expected below is 255 * 2.
    entry::variant_file_colour_scale.set(2.0f);
    gcall<entry::variant_file_statics_ctor>(ctx);
    EXPECT_FLOAT_EQ(rdf(entry::variant_file_colours), 160.0f);
    EXPECT_FLOAT_EQ(rdf(entry::variant_file_colours + 16 + 4), 94.0f);
    EXPECT_FLOAT_EQ(rdf(entry::variant_file_colours + 44), 510.0f);
}

TEST_F(VariantKinds, OtherTypeIdsMakeNothing) {
    // 999 and 1004 sit just outside the known range, and 0xFFFFFFFF would be -1 in a signed
    // comparison.
    for (u32 kind : {0u, 26u, 999u, 1004u, 0xFFFFFFFFu}) {
        EXPECT_EQ(call(variant_kind1000_create, entry::variant_kind1000_create.addr, {kind, OWNER}), 0u) << kind;
        // A zero result alone would not show a block that was allocated and then left behind.
        EXPECT_TRUE(heap_live_blocks().empty()) << kind;
    }
}

}  // namespace
}  // namespace players_variant_kinds_unit_test
