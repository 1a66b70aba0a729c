// The UI object table on the real game heap: registration up to its capacity, a second load of a
// key that keeps the first object and destroys the new one, and keys per UI entry.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace ui_objects_table_unit_test {
namespace {
constexpr u32 TABLE = 0x09320000u;   // a UI object class's table, in a test area
constexpr u32 FORMAT = 0x09320100u;  // a test area
constexpr u32 DESTROY = 0x08900D00u;  // the class's freeing destructor, watched
constexpr u32 OBJECT_BYTES = 292;

std::vector<u32> g_destroyed;

class UiObjectTableTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_destroyed.clear();
        image_table_put(TABLE, {0, DESTROY});
        register_double(DESTROY, [](CpuContext& c, u32) { g_destroyed.push_back(c.a0()); });
        format_tables::put();  // the formatter's tables, as the image holds them
        image_text_put(FORMAT + 0x40, std::string("2"));  // what entry 2's number reads as
        entry::ui_entry_count.set(3);
    }
    u32 object(u32 key) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, OBJECT_BYTES);
        guest_fill(o, 0, OBJECT_BYTES);
        set(o, widget::vtable, TABLE);
        set(o, widget::key, key);
        return o;
    }
    u32 reg(u32 o) { return gcall<entry::ui_object_register>(ctx, o); }
    i32 index_of(u32 key, u32 per_entry) { return (i32)gcall<entry::ui_object_index_of>(ctx, key, per_entry); }
};

TEST_F(UiObjectTableTest, TheTableTakes160ObjectsAndLeavesTheNextAlive) {
    std::vector<u32> objs;
    for (u32 i = 0; i < ui_objects::CAPACITY; ++i) {
        objs.push_back(object(1000 + i));
        ASSERT_EQ(reg(objs.back()), 1u) << i;
    }
    const u32 extra = object(5000);
    EXPECT_EQ(reg(extra), 0u);
    EXPECT_EQ(reg(0u), 0u);
    EXPECT_EQ(entry::ui_object_count.get(), ui_objects::CAPACITY);
    EXPECT_TRUE(g_destroyed.empty());
    EXPECT_EQ(get(extra, ui_object::ref_count), 0u);
    EXPECT_EQ(index_of(1159, 0), 159);
    EXPECT_EQ(index_of(5000, 0), -1);
    EXPECT_EQ(get(objs[7], ui_object::ref_count), 1u);
}

TEST_F(UiObjectTableTest, ASecondLoadOfAKeyCountsOnTheFirstAndDestroysItself) {
    const u32 first = object(77), again = object(77);
    EXPECT_EQ(reg(first), 1u);
    EXPECT_EQ(reg(again), 0u);
    EXPECT_EQ(g_destroyed, (std::vector<u32>{again}));
    EXPECT_EQ(get(first, ui_object::ref_count), 2u);
    EXPECT_EQ(entry::ui_object_count.get(), 1u);
}

TEST_F(UiObjectTableTest, KeysAreFoldedWithTheEntryOutsideEntryZero) {
    const u32 in_zero = object(77);
    ASSERT_EQ(reg(in_zero), 1u);
    entry::ui_entry_index.set(2);
    const u32 folded = gcall<entry::ui_entry_key>(ctx, 77u);
    EXPECT_NE(folded, 77u);
    EXPECT_EQ(folded, gcall<entry::hash_path_seeded>(ctx, 77u, FORMAT + 0x40));  // "2" hashed with the key
    // In entry 2 the look-up by key 77 finds only an object that carries the folded key; the
    // look-up without folding still finds entry 0's.
    EXPECT_EQ(index_of(77, 1), -1);
    const u32 in_two = object(folded);
    EXPECT_EQ(reg(in_two), 1u);
    EXPECT_EQ(index_of(77, 1), 1);
    EXPECT_EQ(index_of(77, 0), 0);
    // A new object of key 77 in entry 2 meets the one under the folded key: it is destroyed
    // and counted there, not on entry 0's.
    const u32 again = object(77);
    EXPECT_EQ(reg(again), 0u);
    EXPECT_EQ(g_destroyed, (std::vector<u32>{again}));
    EXPECT_EQ(get(in_two, ui_object::ref_count), 2u);
    EXPECT_EQ(get(in_zero, ui_object::ref_count), 1u);
    // An entry past the last keeps keys as they are.
    entry::ui_entry_index.set(3);
    EXPECT_EQ(gcall<entry::ui_entry_key>(ctx, 77u), 77u);
}
}  // namespace
}  // namespace ui_objects_table_unit_test
