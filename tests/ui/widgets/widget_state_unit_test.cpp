// A widget's state following its conditions down the shown part of its tree, the colour
// setters, the flag test, the draw mode accessors and the copy of one animation onto a widget.
#include <string>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/math/geometry_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/widget_tree.h"

namespace ui_widgets_state_unit_test {
namespace {
constexpr u32 TABLE = 0x09300000u;        // the image's Widget operation table, in a test area
constexpr u32 SET_HIDDEN_SLOT = 0x50;     // where the test's image keeps the visibility change
constexpr u32 PICK_SLOT = 0x38;           // and the pick
constexpr u32 OTHER_TABLE = 0x09300200u;  // a class whose pick answers itself, watched
constexpr u32 PICK_SELF = 0x08900F00u;

// Holds what the tests below share: an operation table with just two slots filled, hide at 0x50
// and pick at 0x38, a second table with only a pick, and the constants set before a test builds
// its first widget.
class WidgetStateTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        image_table_put(TABLE + SET_HIDDEN_SLOT, {guest_entry_address(entry::widget_set_hidden)});
        entry::widget_vtable.set(TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        entry::widget_set_hidden_slot.set(SET_HIDDEN_SLOT);
        entry::widget_action_default_speed.set(1.0f);
        image_table_put(TABLE + PICK_SLOT, {guest_entry_address(entry::widget_pick_children)});
        image_table_put(OTHER_TABLE + PICK_SLOT, {PICK_SELF});
        entry::widget_pick_slot.set(PICK_SLOT);
        // The double returns its first argument, the widget it was called on, so a pick result
        // names the widget that answered.
        register_double(PICK_SELF, [](CpuContext& c, u32) { c.v0() = c.a0(); });
    }
    // The block is not cleared first, so the starting values the tests rely on, such as flags of
    // 0, have to come from the base initialiser.
    u32 widget() {
        const u32 w = gcall<entry::cxx_operator_new>(ctx, widget::size);
        gcall<entry::widget_base_init>(ctx, w);
        return w;
    }
    // Forces the outcome through the condition set's own disabled byte, so no condition entries or
    // variables are needed: 1 makes the conditions fail, 0 lets them hold.
    static void fail_conditions(u32 w, bool fail) { set(w + widget::visibility, condition_set::disabled, (u8)(fail ? 1 : 0)); }
    void refresh(u32 w) { gcall<entry::widget_enable_refresh>(ctx, w); }
};

TEST_F(WidgetStateTest, ConditionsDriveBothBitsAndAHiddenWidgetsSubtreeIsLeftAlone) {
    // A chain of root, child and leaf. Root and leaf fail from the start while child's conditions
    // hold throughout, so leaf's flags show how far a refresh went down.
    const u32 root = widget(), child = widget(), leaf = widget();
    give_widget_children(ctx, root, {child});
    give_widget_children(ctx, child, {leaf});
    fail_conditions(root, true);
    fail_conditions(leaf, true);
    refresh(root);
    EXPECT_EQ(get(root, widget::flags), widget::WF_HIDDEN | widget::WF_HIDDEN_BY_CONDITION);
    EXPECT_EQ(get(leaf, widget::flags), 0u) << "below a hidden widget nothing is looked at";
    // Only root is released. Leaf still fails from before, so the next refresh passes through root
    // and child and sets both bits on leaf.
    fail_conditions(root, false);
    refresh(root);
    EXPECT_EQ(get(root, widget::flags), 0u);
    EXPECT_EQ(get(leaf, widget::flags), widget::WF_HIDDEN | widget::WF_HIDDEN_BY_CONDITION);
    // Disabled directly while its conditions hold: the next refresh enables it again.
    gcall<entry::widget_set_hidden>(ctx, child, 1u);
    refresh(root);
    EXPECT_EQ(get(child, widget::flags), 0u);
    // Nothing to change: not even the second bit is written.
    set(child, widget::flags, widget::WF_HIDDEN_BY_CONDITION);
    refresh(root);
    // The hidden bit was already clear, so the leftover condition bit stays. Had the refresh
    // enabled the widget again, the flags would be 0, as in the step before.
    EXPECT_EQ(get(child, widget::flags), widget::WF_HIDDEN_BY_CONDITION);
}

TEST_F(WidgetStateTest, ColourModeAndFlagAccessors) {
    const u32 w = widget(), rgba = gcall<entry::cxx_operator_new>(ctx, 16u);
    const float c[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (u32 i = 0; i < 4; ++i) wrf(rgba + 4 * i, c[i]);
    gcall<entry::widget_colour_set_floats>(ctx, w, rgba);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(w + widget::colour + 4 * i), c[i]) << i;
    // Channels above 1 are stored as given, neither clamped nor scaled; the descending values 4,
    // 3, 2, 1 would expose a swapped order.
    gcall<entry::widget_colour_set_channels>(ctx, w, 4.0f, 3.0f, 2.0f, 1.0f);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(w + widget::colour + 4 * i), 4.0f - (float)i) << i;
    gcall<entry::widget_mode_set>(ctx, w, 6u);
    EXPECT_EQ(gcall<entry::widget_mode_get>(ctx, w), 6u);
    set(w, widget::flags, 0x240u);
    // The flags are 0x200 | 0x40. Mask 0x1040 shares only 0x40 and still gives 1, so one common
    // bit is enough; 0x200 gives 1 rather than the bit itself, and an empty mask gives 0.
    const struct {
        u32 mask, set;
    } masks[] = {{0x40, 1}, {0x200, 1}, {0x1000, 0}, {0x1040, 1}, {0, 0}};
    for (const auto& m : masks) EXPECT_EQ(gcall<entry::widget_flags_test>(ctx, w, m.mask), m.set) << m.mask;
}

TEST_F(WidgetStateTest, AnAnimationIsCopiedOnlyIntoAFreeSlot) {
    const u32 src = gcall<entry::cxx_operator_new>(ctx, widget_action::size);
    gcall<entry::widget_action_init>(ctx, src);
    set(src, widget_action::speed, 3.0f);
    const u32 bare = widget(), w = widget();
    // Counted after the source and both widgets exist, so a difference can only come from the
    // copy. The bare widget has no slot array and must end with no extra block.
    const size_t before = heap_live_blocks().size();
    EXPECT_EQ(gcall<entry::animator_copy>(ctx, bare, src), 0u);
    EXPECT_EQ(heap_live_blocks().size(), before);
    // Room for one guest pointer, cleared to mark the slot free; with the capacity of 1 set below,
    // the first copy fits and the second does not.
    const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4u);
    wr32(arr, 0);
    set(w, widget::actions, arr);
    set(w, widget::action_capacity, u8{1});
    const u32 copy = gcall<entry::animator_copy>(ctx, w, src);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(rd32(arr), copy);
    EXPECT_EQ(get(w, widget::action_count), 1u);
    EXPECT_EQ(get(copy, widget_action::speed), 3.0f);
    // The only slot is now taken, so a second copy must return 0 and leave the number of live
    // blocks as it was.
    const size_t full = heap_live_blocks().size();
    EXPECT_EQ(gcall<entry::animator_copy>(ctx, w, src), 0u);
    EXPECT_EQ(heap_live_blocks().size(), full);
}

TEST_F(WidgetStateTest, PackedColoursByteOrderAndThePickOfTheFirstAnsweringChild) {
    // With a scale of 1 the packed setter's channels are the plain byte values, so 0x11 is
    // expected as 17.0.
    image_table_put(entry::widget_packed_colour_scale.addr, {f2u(1.0f)});
    // The ARGB setter's scale is ours, from the start-up: a byte becomes a channel from 0 to 1.
    const float u = entry::widget_argb_colour_scale.get();
    EXPECT_FLOAT_EQ(u, 1.0f / 255.0f);
    const u32 w = widget();
    // Both setters get 0x11223344. The packed one takes the top byte as red and the lowest as
    // alpha; the ARGB one takes the top byte as alpha, so red is 0x22 * u, or 34 / 255, about
    // 0.133.
    const struct {
        bool argb;
        float r, g, b, a;
    } cases[] = {{false, 0x11, 0x22, 0x33, 0x44}, {true, 0x22 * u, 0x33 * u, 0x44 * u, 0x11 * u}};
    for (const auto& c : cases) {
        if (c.argb) gcall<entry::widget_colour_set_argb>(ctx, w, 0x11223344u);
        else gcall<entry::widget_colour_set_packed>(ctx, w, 0x11223344u);
        const float want[4] = {c.r, c.g, c.b, c.a};
        // Exact comparison works because the expected ARGB values are multiplied by the scale read
        // back above, not by a separately written constant.
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(w + widget::colour + 4 * i), want[i]) << c.argb << " " << i;
    }
    // The first child, plain, has no children and picks nothing, so the search must go on past it.
    // Both answers and later would return themselves; getting answers shows that the first hit in
    // child order wins.
    const u32 root = widget(), plain = widget(), deep = widget(), answers = widget(), later = widget(), point = widget();
    give_widget_children(ctx, root, {plain, answers, later});
    set(answers, widget::vtable, OTHER_TABLE);
    set(later, widget::vtable, OTHER_TABLE);
    EXPECT_EQ(gcall<entry::widget_pick_children>(ctx, root, point), answers);
    EXPECT_EQ(gcall<entry::widget_pick_children>(ctx, deep, point), 0u) << "no children: nothing picked";
}
}  // namespace
}  // namespace ui_widgets_state_unit_test
