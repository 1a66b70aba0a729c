// The widget's child list on the real game heap (first reserve, growth by five, the 16-bit limit,
// removal keeping the order, the grow-only reserves), the carried elements, the parent, the id
// setter telling the parent first, and the key taken from a holder.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/math/geometry_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/widget_tree.h"

namespace ui_widgets_tree_unit_test {
namespace {
constexpr u32 TABLE = 0x09300000u;        // the image's Widget operation table, in a test area
constexpr u32 ID_CHANGED_SLOT = 0x48;     // where the test's image keeps the parent's id hook
constexpr u32 ID_CHANGED = 0x08900D00u;   // a class's reaction to a child's new id, watched
constexpr u32 NAME = 0x09301000u;         // a name text and the holder that points at it
constexpr u32 HOLDER = 0x09301100u;

std::vector<std::string> g_told;

class WidgetTreeTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        image_table_put(TABLE + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        image_table_put(TABLE + ID_CHANGED_SLOT, {ID_CHANGED});
        entry::widget_vtable.set(TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        entry::widget_child_id_changed_slot.set(ID_CHANGED_SLOT);
        g_told.clear();
        register_double(ID_CHANGED, [](CpuContext& c, u32) {
            g_told.push_back(std::to_string(c.a0()) + ": " + std::to_string(c.a1()) + " -> " + std::to_string(c.a2()));
        });
    }
    u32 widget() {
        const u32 w = gcall<entry::cxx_operator_new>(ctx, widget::size);
        gcall<entry::widget_base_init>(ctx, w);
        return w;
    }
    std::vector<u32> kids(u32 w) {
        std::vector<u32> out;
        for (u32 i = 0; i < get(w, widget::child_count); ++i) out.push_back(rd32(get(w, widget::children) + 4 * i));
        return out;
    }
    std::vector<u32> widgets(u32 n) {
        std::vector<u32> out;
        for (u32 i = 0; i < n; ++i) out.push_back(widget());
        return out;
    }
};

TEST_F(WidgetTreeTest, AddingGrowsTheListByFiveKeepingTheChildrenInOrder) {
    const u32 w = widget();
    const std::vector<u32> c = widgets(6);
    const struct {
        u32 added;
        u16 capacity;
    } steps[] = {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 10}};
    for (const auto& s : steps) {
        EXPECT_EQ(gcall<entry::widget_child_add>(ctx, w, c[s.added]), 1u) << s.added;
        EXPECT_EQ(get(w, widget::child_capacity), s.capacity) << s.added;
        EXPECT_EQ(get(c[s.added], widget::parent), w);
    }
    EXPECT_EQ(kids(w), c);
    EXPECT_EQ(rd32(get(w, widget::children) + 4 * 6), 0u);  // the grown slots start empty
}

TEST_F(WidgetTreeTest, AFullListAtTheCountLimitRefusesAChildAndKeepsItsArray) {
    constexpr u16 FULL = 65531;  // five more would not fit the 16-bit capacity
    const u32 w = widget(), child = widget();
    const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4u * FULL);
    guest_fill(arr, 0xAB, 4u * FULL);
    set(w, widget::children, arr);
    set(w, widget::child_count, FULL);
    set(w, widget::child_capacity, FULL);
    EXPECT_EQ(gcall<entry::widget_child_add>(ctx, w, child), 0u);
    gcall<entry::widget_child_reserve_one>(ctx, w);
    EXPECT_EQ(get(w, widget::children), arr);
    EXPECT_EQ(get(w, widget::child_count), FULL);
    EXPECT_EQ(get(w, widget::child_capacity), FULL);
    EXPECT_EQ(rd32(arr + 4u * (FULL - 1)), 0xABABABABu);
    EXPECT_EQ(get(child, widget::parent), 0u);
}

TEST_F(WidgetTreeTest, RemovalClosesTheGapAndReservesNeverResize) {
    const u32 w = widget(), stranger = widget();
    const std::vector<u32> c = widgets(3);
    give_widget_children(ctx, w, c);
    EXPECT_EQ(gcall<entry::widget_child_remove>(ctx, w, stranger), 0u);
    EXPECT_EQ(kids(w), c);
    EXPECT_EQ(gcall<entry::widget_child_remove>(ctx, w, c[1]), 1u);
    EXPECT_EQ(kids(w), (std::vector<u32>{c[0], c[2]}));
    EXPECT_EQ(rd32(get(w, widget::children) + 8), 0u);
    EXPECT_EQ(get(c[1], widget::parent), w);  // the removed child is not told
    // Reserving on an existing array, or nothing, leaves the list alone; a list with room left
    // does not grow for one more.
    const u32 arr = get(w, widget::children);
    gcall<entry::widget_children_reserve>(ctx, w, 40u);
    EXPECT_EQ(gcall<entry::widget_child_reserve_one>(ctx, w), 0u);
    EXPECT_EQ(get(w, widget::children), arr);
    EXPECT_EQ(get(w, widget::child_capacity), 3u);
    const u32 empty = widget();
    gcall<entry::widget_children_reserve>(ctx, empty, 0u);
    EXPECT_EQ(get(empty, widget::children), 0u);
    // The elements carried along are the children, through the class's own child operations.
    EXPECT_EQ(gcall<entry::widget_linked_count>(ctx, w), 2u);
    EXPECT_EQ(gcall<entry::widget_linked_at>(ctx, w, 1u), c[2]);
    EXPECT_EQ(gcall<entry::widget_linked_at>(ctx, w, 2u), 0u);
    EXPECT_EQ(gcall<entry::widget_parent_get>(ctx, c[0]), w);
}

TEST_F(WidgetTreeTest, ANewIdIsToldToTheParentBeforeItIsStored) {
    const u32 parent = widget(), child = widget(), alone = widget();
    give_widget_children(ctx, parent, {child});
    set(child, widget::id, 4u);
    const struct {
        u32 w, id;
        std::vector<std::string> told;
    } cases[] = {
        {child, 4u, {}},
        {child, 9u, {std::to_string(parent) + ": 4 -> 9"}},
        {alone, 9u, {}},
    };
    for (const auto& c : cases) {
        g_told.clear();
        gcall<entry::widget_id_set>(ctx, c.w, c.id);
        EXPECT_EQ(g_told, c.told) << c.id;
        EXPECT_EQ(get(c.w, widget::id), c.id);
    }
}

TEST_F(WidgetTreeTest, TheKeyFromAHolderIsTheHashOfTheNameItPointsAt) {
    const u32 w = widget();
    guest_write_bytes(NAME, "menu/start", 11);
    wr32(HOLDER, NAME);
    gcall<entry::widget_key_set_from_holder>(ctx, w, HOLDER);
    EXPECT_EQ(get(w, widget::key), gcall<entry::hash_path>(ctx, NAME));
    EXPECT_NE(get(w, widget::key), 0u);
}
}  // namespace
}  // namespace ui_widgets_tree_unit_test
