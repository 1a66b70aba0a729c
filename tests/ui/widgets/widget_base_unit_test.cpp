// The widget base on the real game heap: a new widget's defaults, and a tree of three levels
// whose widgets own children, trigger and action records, destroyed from its root through the
// image's Widget table, leaving every count at 0 and nothing of the tree on the heap.
#include <vector>
#include "game/libcxx/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/math/geometry_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace ui_widgets_base_unit_test {
namespace {
constexpr u32 TABLE = 0x09300000u;  // the image's Widget operation table, in a test area

class WidgetBaseTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        // What the image holds: its Widget table with the two destructors first, and the unit
        // of a colour channel.
        image_table_put(TABLE, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free)});
        entry::widget_vtable.set(TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        entry::widget_action_default_speed.set(1.0f);
    }
    u32 alloc(u32 bytes) { return gcall<entry::cxx_operator_new>(ctx, bytes); }
    u32 widget() {
        const u32 w = alloc(widget::size);
        gcall<entry::widget_base_init>(ctx, w);
        return w;
    }
    // Arrays of `n` record pointers as the loader leaves them: capacity n, all used.
    void give_children(u32 w, const std::vector<u32>& kids) {
        const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4u * (u32)kids.size());
        for (u32 i = 0; i < kids.size(); ++i) {
            wr32(arr + 4 * i, kids[i]);
            set(kids[i], widget::parent, w);
        }
        set(w, widget::children, arr);
        set(w, widget::child_count, (u16)kids.size());
        set(w, widget::child_capacity, (u16)kids.size());
    }
    void give_records(u32 w) {
        const u32 triggers = gcall<entry::cxx_operator_new_array>(ctx, 8u);
        for (u32 i = 0; i < 2; ++i) {
            const u32 t = alloc(trigger::size);
            gcall<entry::trigger_init>(ctx, t);
            gcall<entry::trigger_set_float>(ctx, t, 0.5f);  // a value of its own on the heap
            wr32(triggers + 4 * i, t);
        }
        set(w, widget::triggers, triggers);
        set(w, widget::trigger_count, u8{2});
        set(w, widget::trigger_capacity, u8{2});
        const u32 actions = gcall<entry::cxx_operator_new_array>(ctx, 4u);
        const u32 a = alloc(widget_action::size);
        gcall<entry::widget_action_init>(ctx, a);
        wr32(actions, a);
        set(w, widget::actions, actions);
        set(w, widget::action_count, u8{1});
        set(w, widget::action_capacity, u8{1});
    }
};

TEST_F(WidgetBaseTest, ANewWidgetStartsFromTheBaseDefaults) {
    const u32 w = widget();
    EXPECT_EQ(get(w, widget::vtable), TABLE);
    EXPECT_EQ(get(w, widget::mode), 1u);
    for (u32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rdf(w + widget::colour + 4 * i), 1.0f) << i;
    for (const u32 off : {widget::type_id.offset, widget::children.offset, widget::key.offset, widget::flags.offset,
                          widget::id.offset, widget::parent.offset, widget::flags2.offset, widget::points, widget::bounds})
        EXPECT_EQ(rd32(w + off), 0u) << off;
}

TEST_F(WidgetBaseTest, DestroyingATreeReleasesEverythingItOwns) {
    const size_t before = heap_live_blocks().size();
    const u32 root = widget(), a = widget(), b = widget(), leaf = widget();
    give_children(root, {a, b});
    give_children(a, {leaf});
    for (u32 w : {root, a, leaf}) give_records(w);
    gcall<entry::widget_destroy>(ctx, root);
    EXPECT_EQ(get(root, widget::children), 0u);
    EXPECT_EQ(get(root, widget::triggers), 0u);
    EXPECT_EQ(get(root, widget::actions), 0u);
    for (const u32 off : {widget::child_count.offset, widget::child_capacity.offset})
        EXPECT_EQ(rd16(root + off), 0u) << off;
    for (const u32 off : {widget::trigger_count.offset, widget::trigger_capacity.offset, widget::action_count.offset,
                          widget::action_capacity.offset})
        EXPECT_EQ(rd8(root + off), 0u) << off;
    // Only the root's own storage is left: its subtree and every record went back to the heap.
    gcall<entry::cxx_operator_delete>(ctx, root);
    EXPECT_EQ(heap_live_blocks().size(), before);
}
}  // namespace
}  // namespace ui_widgets_base_unit_test
