// The progress value base: construction, set and clear, and its destructor bodies.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/console/services/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace console_services_progress_value_unit_test {

namespace {
// Runs the routines on an eight-byte guest object, a table word with a float at offset 4. One test
// uses a fixed address; the other uses heap blocks, so the heap's live list shows which destructor
// freed its argument.
constexpr u32 OBJECT = 0x09002000u;

class ProgressValue : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // Junk in both words, so the checks after construction pass only if the constructor writes
        // them itself.
        wr32(OBJECT, 0xDEADBEEFu);
        wrf(OBJECT + 4, 9.0f);
    }
    static bool live(u32 block) {
        const std::vector<u32> blocks = heap_live_blocks();
        return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
    }
};

TEST_F(ProgressValue, HoldsOneFloatBehindTheBaseTable) {
    gcall<entry::progress_value_construct>(ctx, OBJECT);
    EXPECT_EQ(rd32(OBJECT), entry::progress_value_vtable);
    EXPECT_EQ(rdf(OBJECT + 4), 0.0f);
    EXPECT_EQ(gcall<entry::progress_value_set>(ctx, OBJECT, 0.75f), 0u);
    EXPECT_EQ(rdf(OBJECT + 4), 0.75f);
    // The 0.75 still stored here is what makes the clear visible.
    gcall<entry::progress_value_clear>(ctx, OBJECT);
    EXPECT_EQ(rdf(OBJECT + 4), 0.0f);
}

TEST_F(ProgressValue, DestructorsRestoreTheBaseTableAndOnlyTheDeletingOneFrees) {
    struct Case {
        GuestFn fn;
        bool frees;
    };
    const Case cases[] = {{progress_value_destroy, false}, {progress_value_destroy_copy, false}, {progress_value_delete, true}};
    for (const Case& c : cases) {
        // A fresh block for each case, since the deleting destructor uses its block up.
        const u32 object = gcall<entry::mem_alloc>(ctx, 8u);
        ASSERT_NE(object, 0u);
        // Differs from the base table, so a destructor that leaves this word alone fails below.
        wr32(object, 0x12345678u);
        wrf(object + 4, 0.5f);
        call(c.fn, 0, {object});
        if (c.frees) {
            EXPECT_FALSE(live(object)) << "the deleting destructor gives the block back";
            // The block is gone: reading it or freeing it again would be invalid.
            continue;
        }
        EXPECT_TRUE(live(object));
        EXPECT_EQ(rd32(object), entry::progress_value_vtable);
        // Unlike clear, these two leave the float as it was.
        EXPECT_EQ(rdf(object + 4), 0.5f);
        gcall<entry::mem_free>(ctx, object);
    }
}
}  // namespace

}  // namespace console_services_progress_value_unit_test
