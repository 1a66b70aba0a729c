// The widget base on the real game heap: a new widget's defaults; a tree of three levels whose
// widgets own children, trigger and action records, destroyed from its root through the image's
// Widget table, leaving every count at 0 and nothing of the tree on the heap; the per-frame
// update under the visibility condition; the searches and the field accessors.
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/math/geometry_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/widget_tree.h"

namespace ui_widgets_base_unit_test {
namespace {
constexpr u32 TABLE = 0x09300000u;  // the image's Widget operation table, in a test area
constexpr u32 OTHER_TABLE = 0x09300200u;  // a widget class whose update is its own
constexpr u32 SET_HIDDEN_SLOT = 0x50, TICK_SLOT = 0x54;  // where the test's image keeps them
// A class's reactions the test watches: its per-frame hook and the other class's update.
constexpr u32 TICK = 0x08900B00u, OTHER_UPDATE = 0x08900C00u;

std::vector<std::string> g_trace;
std::string num(u32 v) { return std::to_string(v); }

class WidgetBaseTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        // What the image holds: its Widget table with the two destructors first, and the unit
        // of a colour channel.
        // What the image holds: its Widget table (the two destructors first, the update, the
        // child count and child, and the two operations the update calls where the test's image
        // keeps them), and the unit of a colour channel.
        image_table_put(TABLE, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free)});
        image_table_put(TABLE + 0x10, {guest_entry_address(entry::widget_update)});
        image_table_put(TABLE + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        image_table_put(TABLE + SET_HIDDEN_SLOT, {guest_entry_address(entry::widget_set_hidden), TICK});
        image_table_put(OTHER_TABLE + 0x10, {OTHER_UPDATE});
        entry::widget_vtable.set(TABLE);
        entry::widget_set_hidden_slot.set(SET_HIDDEN_SLOT);
        entry::widget_tick_slot.set(TICK_SLOT);
        g_trace.clear();
        register_double(TICK, [](CpuContext& c, u32) { g_trace.push_back("tick " + num(c.a0())); });
        register_double(OTHER_UPDATE, [](CpuContext& c, u32) {
            g_trace.push_back("update " + num(c.a0()) + " by " + std::to_string(c.getf(12)));
        });
        entry::widget_colour_unit.set(1.0f / 255.0f);
        entry::widget_action_default_speed.set(1.0f);
    }
    u32 alloc(u32 bytes) { return gcall<entry::cxx_operator_new>(ctx, bytes); }
    u32 widget() {
        const u32 w = alloc(widget::size);
        gcall<entry::widget_base_init>(ctx, w);
        return w;
    }
    void update(u32 w, float dt) { gcall<entry::widget_update>(ctx, w, dt); }
    static std::string tick(u32 w) { return "tick " + num(w); }
    // Arrays of `n` record pointers as the loader leaves them: capacity n, all used.
    void give_children(u32 w, const std::vector<u32>& kids) { give_widget_children(ctx, w, kids); }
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

TEST_F(WidgetBaseTest, AShownWidgetTicksThenUpdatesEachChildWithTheSameFrameTime) {
    // An empty visibility set holds: every frame runs the hooks down the tree in child order,
    // and a child of another class gets its own update with the frame time.
    const u32 root = widget(), a = widget(), leaf = widget(), other = widget();
    give_children(root, {a, other});
    give_children(a, {leaf});
    set(other, widget::vtable, OTHER_TABLE);
    for (int frame = 0; frame < 2; ++frame) {
        g_trace.clear();
        update(root, 0.25f);
        EXPECT_EQ(g_trace, (std::vector<std::string>{tick(root), tick(a), tick(leaf), "update " + num(other) + " by 0.250000"}));
    }
    EXPECT_EQ(get(root, widget::flags), 0u);
}

TEST_F(WidgetBaseTest, AFalseConditionHidesTheWidgetOnceAndStopsItsSubtree) {
    const u32 root = widget(), child = widget();
    give_children(root, {child});
    set(root + widget::visibility, condition_set::disabled, u8{1});  // a set that never holds
    for (int frame = 0; frame < 3; ++frame) update(root, 0.1f);
    EXPECT_TRUE(g_trace.empty()) << "the hidden subtree does not tick";
    EXPECT_EQ(get(root, widget::flags), widget::WF_HIDDEN | widget::WF_HIDDEN_BY_CONDITION);
    // Holding again shows it and runs the subtree in the same frame.
    g_trace.clear();
    set(root + widget::visibility, condition_set::disabled, u8{0});
    update(root, 0.1f);
    EXPECT_EQ(g_trace, (std::vector<std::string>{tick(root), tick(child)}));
    EXPECT_EQ(get(root, widget::flags), 0u);
    // Hidden by other code while the condition holds: the update shows it again.
    g_trace.clear();
    set(root, widget::flags, widget::WF_HIDDEN | 0x8u);
    update(root, 0.1f);
    EXPECT_EQ(g_trace, (std::vector<std::string>{tick(root), tick(child)}));
    EXPECT_EQ(get(root, widget::flags), 0x8u);
}

TEST_F(WidgetBaseTest, SearchesWalkTheSubtreeInPreOrderWithoutTheWidgetItself) {
    constexpr u32 KEY = 0xB0A7F00Du;
    const u32 root = widget(), a = widget(), deep = widget(), b = widget();
    give_children(root, {a, b});
    give_children(a, {deep});
    for (const u32 w : {root, deep, b}) set(w, widget::key, KEY);
    set(b, widget::id, 7u);
    set(deep, widget::id, 9u);
    const struct {
        const char* what;
        u32 found, expected;
    } cases[] = {
        {"by key: the grandchild before the second child", gcall<entry::widget_find_by_key>(ctx, root, KEY), deep},
        {"by key: not the widget itself", gcall<entry::widget_find_by_key>(ctx, deep, KEY), 0},
        {"by key: no match", gcall<entry::widget_find_by_key>(ctx, root, KEY + 1), 0},
        {"child by key: direct children only", gcall<entry::widget_find_child_by_key>(ctx, root, KEY), b},
        {"child by key: not below them", gcall<entry::widget_find_child_by_key>(ctx, a, KEY), deep},
        {"by id: deep", gcall<entry::widget_find_by_id>(ctx, root, 9u), deep},
        {"by id: second child", gcall<entry::widget_find_by_id>(ctx, root, 7u), b},
        {"by id: none", gcall<entry::widget_find_by_id>(ctx, root, 8u), 0},
        {"child past the count", gcall<entry::widget_child_at>(ctx, root, 2u), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.found, c.expected) << c.what;
    EXPECT_EQ(gcall<entry::widget_child_count>(ctx, root), 2u);
}

TEST_F(WidgetBaseTest, FlagsPositionsAndTheHitTest) {
    const u32 w = widget();
    gcall<entry::widget_flags_set>(ctx, w, 0x300u, 1u);
    gcall<entry::widget_flags_set>(ctx, w, 0x100u, 0x100u);  // only the low byte of "on" counts
    EXPECT_EQ(get(w, widget::flags), 0x200u);
    const float bounds[4] = {10.0f, 20.0f, 30.0f, 60.0f}, rect[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, bounds[i]), wrf(w + widget::rect + 4 * i, rect[i]);
    const u32 out = alloc(8);
    EXPECT_EQ(gcall<entry::widget_position_get>(ctx, out, w), out);
    EXPECT_EQ((std::pair<float, float>{rdf(out), rdf(out + 4)}), (std::pair<float, float>{10.0f, 20.0f}));
    EXPECT_EQ(gcall<entry::widget_rect_origin_get>(ctx, out, w), out);
    EXPECT_EQ((std::pair<float, float>{rdf(out), rdf(out + 4)}), (std::pair<float, float>{1.0f, 2.0f}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float x, y;
        u32 inside;
    } points[] = {{10.0f, 20.0f, 1}, {30.0f, 60.0f, 1}, {20.0f, 40.0f, 1}, {30.01f, 40.0f, 0},
                  {20.0f, 19.99f, 0}, {nan, 40.0f, 0}, {20.0f, nan, 0}};
    for (const auto& p : points) {
        wrf(out, p.x), wrf(out + 4, p.y);
        EXPECT_EQ(gcall<entry::widget_hit_test>(ctx, w, out), p.inside) << p.x << ", " << p.y;
    }
}
}  // namespace
}  // namespace ui_widgets_base_unit_test
