// The copy of a widget's Widget part on the real game heap: every copied field arrives, the
// rectangle and draw mode through the class's own operations; the copy keeps its own class, key,
// id, parent and children; its trigger and action records are copies of its own, the ones it
// had before are released, and destroying both widgets leaves nothing of them on the heap.
#include <string>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/math/geometry_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace ui_widget_copy_unit_test {
namespace {
constexpr u32 TABLE = 0x09300000u;  // the image's Widget table, in a test area
// Byte offsets into the class table. The get and set slots must stay 4 apart, because SetUp writes
// both words with a single put that starts at the get slot.
constexpr u32 SET_RECT_SLOT = 0x2C, EXTRA_GET_SLOT = 0x84, EXTRA_SET_SLOT = 0x88;  // where the test's image keeps them
// The draw mode pair of a class, watched: outside what is built here.
constexpr u32 EXTRA_GET = 0x08900C00u, EXTRA_SET = 0x08900D00u;

// Kept at file level so that the setter double, a lambda without captures, can add to it. SetUp
// clears it, so a test sees only its own calls.
std::vector<std::string> g_trace;
std::string num(u32 v) { return std::to_string(v); }

class WidgetCopyTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        // The first two words of the table are the destroy operations, at offsets 0 and 4.
        // Operations are found by their offset in this table, so an entry at the wrong place would
        // run a different one.
        image_table_put(TABLE, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free)});
        image_table_put(TABLE + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
        image_table_put(TABLE + SET_RECT_SLOT, {guest_entry_address(entry::widget_layout_rect_set)});
        image_table_put(TABLE + EXTRA_GET_SLOT, {EXTRA_GET, EXTRA_SET});
        entry::widget_vtable.set(TABLE);
        // The slot variables tell the game code where in a class table to look, and the puts above
        // fill those places. The two must agree, which is why both use the same constants.
        entry::widget_set_rect_slot.set(SET_RECT_SLOT);
        entry::widget_extra_get_slot.set(EXTRA_GET_SLOT);
        entry::widget_extra_set_slot.set(EXTRA_SET_SLOT);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        entry::widget_action_default_speed.set(1.0f);
        g_trace.clear();
        // The getter returns the mode in v0 and leaves no trace, so the trace holds setter calls
        // only.
        register_double(EXTRA_GET, [](CpuContext& c, u32) { c.v0() = get(c.a0(), widget::mode); });
        // The setter takes the widget in a0 and the mode in a1. It stores the mode as well as
        // recording the call, so the widget really changes; addresses appear in the trace as
        // decimal numbers.
        register_double(EXTRA_SET, [](CpuContext& c, u32) {
            g_trace.push_back("mode of " + num(c.a0()) + " " + num(c.a1()));
            set(c.a0(), widget::mode, c.a1());
        });
    }
    // Memory comes from the game's own operator new, so the blocks count as live on the game heap
    // and the widget's destroy can release them.
    u32 alloc(u32 bytes) { return gcall<entry::cxx_operator_new>(ctx, bytes); }
    u32 widget() {
        const u32 w = alloc(widget::size);
        gcall<entry::widget_base_init>(ctx, w);
        return w;
    }
    // Reserves the pointer array, then makes one heap record per value. Effects are numbered from
    // 40, so {0.5, 0.75} gives 40 with 0.5 and 41 with 0.75. Filling starts at place 0, so call it
    // once per widget: a second call would overwrite the earlier pointers. The count is stored as
    // a byte, which limits it to 255 values.
    void give_triggers(u32 w, const std::vector<float>& values) {
        gcall<entry::widget_triggers_reserve>(ctx, w, (u32)values.size());
        for (u32 i = 0; i < values.size(); ++i) {
            const u32 t = alloc(trigger::size);
            gcall<entry::trigger_init>(ctx, t);
            // The record holds a pointer to its float, not the float itself, so a true copy needs
            // a second value block as well as a second record.
            gcall<entry::trigger_set_float>(ctx, t, values[i]);
            set(t, trigger::effect, 40 + i);
            wr32(get(w, widget::triggers) + 4 * i, t);
        }
        set(w, widget::trigger_count, (u8)values.size());
    }
    void give_action(u32 w, float delay) {
        gcall<entry::widget_actions_reserve>(ctx, w, 1u);
        const u32 a = alloc(widget_action::size);
        gcall<entry::widget_action_init>(ctx, a);
        set(a, widget_action::delay, delay);
        wr32(get(w, widget::actions), a);
        set(w, widget::action_count, u8{1});
    }
};

TEST_F(WidgetCopyTest, TheCopyTakesTheWidgetPartAndKeepsItsOwnIdentity) {
    // Counted before anything is allocated, so the final comparison covers the widgets, their
    // records and the child array.
    const size_t before = heap_live_blocks().size();
    const u32 src = widget(), dst = widget(), kid = widget();
    // Every element gets a different number (the rectangle 10 to 13, the bounds 50 to 53, the
    // points 7 to 10), so a shifted or half-done copy shows.
    for (u32 i = 0; i < 4; ++i) {
        wrf(src + widget::rect + 4 * i, 10.0f + i);
        wrf(src + widget::bounds + 4 * i, 50.0f + i);
        wrf(src + widget::colour + 4 * i, 0.25f * i);
        wr32(src + widget::points + 4 * i, 7 + i);
    }
    set(src, widget::point_count, 2u);
    set(src, widget::flags, 0x1234u);
    set(src, widget::mode, 6u);
    set(src, widget::mode_a, 3u);
    set(src, widget::mode_b, 2u);
    wr32(src + widget::mode_params, 11);
    wr32(src + widget::mode_params + 4, 12);
    set(src, widget::flags2, 9u);
    set(src + widget::visibility, condition_set::combine_mode, 1u);
    // The two widgets differ in type, key and id, so an identity field copied by mistake cannot
    // pass unnoticed.
    for (const u32 w : {src, dst}) set(w, widget::type_id, w == src ? 1001u : 1002u);
    set(src, widget::key, 0xAAu);
    set(src, widget::id, 5u);
    set(dst, widget::key, 0xBBu);
    set(dst, widget::id, 6u);
    set(dst, widget::parent, kid);
    give_triggers(src, {0.5f, 0.75f});
    give_action(src, 2.0f);
    give_triggers(dst, {9.0f});  // the copy's own records go
    give_action(dst, 4.0f);
    // The child array comes from the game's array new because the widget takes it over. The test
    // never frees the array or the kid itself; destroying dst has to release both for the block
    // count to come out even.
    const u32 kids = gcall<entry::cxx_operator_new_array>(ctx, 4u);
    wr32(kids, kid);
    set(dst, widget::children, kids);
    set(dst, widget::child_count, u16{1});
    set(dst, widget::child_capacity, u16{1});

    // The destination comes first and the source second.
    gcall<entry::widget_copy_from>(ctx, dst, src);

    // Comparing the whole trace proves the setter ran exactly once, on the destination and with
    // the source's mode 6.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"mode of " + num(dst) + " 6"}));
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(rdf(dst + widget::rect + 4 * i), 10.0f + i) << i;
        EXPECT_FLOAT_EQ(rdf(dst + widget::bounds + 4 * i), 50.0f + i) << i;
        EXPECT_FLOAT_EQ(rdf(dst + widget::colour + 4 * i), 0.25f * i) << i;
        EXPECT_EQ(rd32(dst + widget::points + 4 * i), 7 + i) << i;
    }
    EXPECT_EQ(get(dst, widget::point_count), 2u);
    EXPECT_EQ(get(dst, widget::flags), 0x1234u);
    EXPECT_EQ(get(dst, widget::mode_a), 3u);
    EXPECT_EQ(get(dst, widget::mode_b), 2u);
    EXPECT_EQ(rd32(dst + widget::mode_params), 11u);
    EXPECT_EQ(rd32(dst + widget::mode_params + 4), 12u);
    EXPECT_EQ(get(dst, widget::flags2), 9u);
    EXPECT_EQ(get(dst + widget::visibility, condition_set::combine_mode), 1u);
    // Its own identity and children stay.
    EXPECT_EQ(get(dst, widget::type_id), 1002u);
    EXPECT_EQ(get(dst, widget::key), 0xBBu);
    EXPECT_EQ(get(dst, widget::id), 6u);
    EXPECT_EQ(get(dst, widget::parent), kid);
    EXPECT_EQ(get(dst, widget::children), kids);
    EXPECT_EQ(get(dst, widget::child_count), 1u);
    // Records: copies of the source's, not the source's own.
    ASSERT_EQ(get(dst, widget::trigger_count), 2u);
    ASSERT_EQ(get(dst, widget::action_count), 1u);
    for (u32 i = 0; i < 2; ++i) {
        // Different record addresses and different value addresses, yet equal contents, make this
        // a deep copy. If the widgets shared either block, destroying both would release it twice.
        const u32 t = rd32(get(dst, widget::triggers) + 4 * i), s = rd32(get(src, widget::triggers) + 4 * i);
        EXPECT_NE(t, s);
        EXPECT_NE(get(t, trigger::value), get(s, trigger::value));
        EXPECT_EQ(get(t, trigger::effect), 40 + i);
        EXPECT_FLOAT_EQ(rdf(get(t, trigger::value)), i == 0 ? 0.5f : 0.75f);
    }
    const u32 a = rd32(get(dst, widget::actions));
    EXPECT_NE(a, rd32(get(src, widget::actions)));
    EXPECT_FLOAT_EQ(get(a, widget_action::delay), 2.0f);

    gcall<entry::widget_destroy_and_free>(ctx, src);
    gcall<entry::widget_destroy_and_free>(ctx, dst);
    // Back to the starting count, so dst's first trigger and action, which the copy replaced, are
    // gone too.
    EXPECT_EQ(heap_live_blocks().size(), before);
}

TEST_F(WidgetCopyTest, CopyingAWidgetWithoutRecordsEmptiesTheCopysRecords) {
    const size_t before = heap_live_blocks().size();
    const u32 src = widget(), dst = widget();
    give_triggers(dst, {1.0f});
    give_action(dst, 1.0f);
    gcall<entry::widget_copy_from>(ctx, dst, src);
    // Null arrays and zero capacities mean the storage itself was given up, not just the counts
    // set to 0. The capacities are checked because one left at 1 beside a null array would promise
    // room that is not there.
    EXPECT_EQ(get(dst, widget::triggers), 0u);
    EXPECT_EQ(get(dst, widget::actions), 0u);
    for (const u32 off : {widget::trigger_count.offset, widget::trigger_capacity.offset, widget::action_count.offset,
                          widget::action_capacity.offset})
        EXPECT_EQ(rd8(dst + off), 0u) << off;
    gcall<entry::widget_destroy_and_free>(ctx, src);
    gcall<entry::widget_destroy_and_free>(ctx, dst);
    EXPECT_EQ(heap_live_blocks().size(), before);
}
}  // namespace
}  // namespace ui_widget_copy_unit_test
