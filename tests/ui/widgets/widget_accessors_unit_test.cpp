// The small field accessors of widgets and the readers of a trigger's value, and the walk up to
// the UI object a widget belongs to.
#include "game/ui/widgets/widget_anim.h"
#include "tests/support/guest_fixture.h"

namespace ui_widgets_accessors_unit_test {
namespace {
constexpr u32 AREA = 0x09400000u;
// Scratch words for points and results. They lie past the three widget slots (up to 0x300) and the
// blocks the tests place at 0x400 to 0x700, so no write here touches a record under test.
constexpr u32 OUT = AREA + 0x800;

class WidgetAccessorsTest : public GuestFixture {
protected:
    // The widget is zeroed memory with no initialiser run, so a field the test does not set reads
    // 0. Slots are 0x100 bytes apart, and a widget has to fit in one or filling the next would
    // wipe its tail.
    u32 widget_at(u32 n) {
        const u32 w = AREA + n * 0x100;
        guest_fill(w, 0, widget::size);
        return w;
    }
};

TEST_F(WidgetAccessorsTest, FieldsReadAndTheRectangleMovesWithItsSize) {
    const u32 w = widget_at(0);
    set(w, widget::type_id, 1001u);
    set(w, widget::flags, 0x43Fu);
    EXPECT_EQ(gcall<entry::widget_type_id_get>(ctx, w), 1001u);
    EXPECT_EQ(gcall<entry::widget_flags_get>(ctx, w), 0x43Fu);
    EXPECT_EQ(gcall<entry::widget_colour_ptr>(ctx, w), w + widget::colour);
    struct Bits {
        u32 bits, set;
    };
    // The flags 0x43F hold 0x400 but not 0x800. The mask 0xC00 still answers 1, so one matching
    // bit is enough, and an empty mask answers 0.
    for (const Bits b : {Bits{0x400, 1}, Bits{0x800, 0}, Bits{0xC00, 1}, Bits{0, 0}})
        EXPECT_EQ(gcall<entry::widget_flag_test>(ctx, w, b.bits), b.set) << b.bits;

    struct Move {
        float rect[4], to[2], want[4];
    };
    // In the second row the rectangle is 20 wide and 40 high, so moving its first corner to (-5,
    // 100) puts the other at (15, 140).
    const Move moves[] = {
        {{10, 20, 30, 60}, {0, 0}, {0, 0, 20, 40}},
        {{10, 20, 30, 60}, {-5, 100}, {-5, 100, 15, 140}},
        {{30, 60, 10, 20}, {0, 0}, {0, 0, -20, -40}},  // a flipped rectangle keeps its extent
    };
    for (const Move& m : moves) {
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::rect + 4 * i, m.rect[i]);
        wrf(OUT, m.to[0]);
        wrf(OUT + 4, m.to[1]);
        gcall<entry::widget_rect_move_to>(ctx, w, OUT);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(w + widget::rect + 4 * i), m.want[i]) << m.to[0] << " " << i;
    }
}

TEST_F(WidgetAccessorsTest, TriggersAreFoundBelowTheCapacityOnly) {
    const u32 w = widget_at(0);
    const u32 arr = AREA + 0x600;
    wr32(arr, 0xAAA0);
    wr32(arr + 4, 0xBBB0);
    set(w, widget::triggers, arr);
    set(w, widget::trigger_capacity, u8{2});
    set(w, widget::trigger_count, u8{1});
    EXPECT_EQ(gcall<entry::widget_trigger_count_get>(ctx, w), 1u);
    EXPECT_EQ(gcall<entry::widget_trigger_at>(ctx, w, 1u), 0xBBB0u) << "below the capacity, past the count";
    // The index compares as unsigned: taken as -1, 0xFFFFFFFF would pass for below 2.
    for (const u32 i : {2u, 0xFFFFFFFFu}) EXPECT_EQ(gcall<entry::widget_trigger_at>(ctx, w, i), 0u) << i;
    set(w, widget::triggers, 0u);  // the array is not read at or past the capacity
    EXPECT_EQ(gcall<entry::widget_trigger_at>(ctx, w, 2u), 0u);

    const u32 actions = AREA + 0x700;
    // The action capacity stays 0 from the fill and slot 1 is still answered, so the caller has to
    // bring a valid index.
    wr32(actions + 4, 0xCCC0);
    set(w, widget::actions, actions);
    EXPECT_EQ(gcall<entry::widget_action_at>(ctx, w, 1u), 0xCCC0u);
}

TEST_F(WidgetAccessorsTest, ATriggersValueReadsInEachShape) {
    const u32 t = AREA + 0x400, v = AREA + 0x500;
    guest_fill(t, 0, trigger::size);
    set(t, trigger::value, v);
    for (u32 i = 0; i < 4; ++i) wrf(v + 4 * i, 1.5f + (float)i);
    // Zeroed first so that a third word written by the two-float reader would show.
    guest_fill(OUT, 0, 16);
    EXPECT_EQ(gcall<entry::trigger_value_vec2>(ctx, OUT, t), OUT);
    EXPECT_EQ(rdf(OUT), 1.5f);
    EXPECT_EQ(rdf(OUT + 4), 2.5f);
    EXPECT_EQ(rd32(OUT + 8), 0u) << "two words only";
    EXPECT_EQ(gcall<entry::trigger_value_vec4>(ctx, OUT, t), OUT);
    EXPECT_EQ(rdf(OUT + 12), 4.5f);
    EXPECT_EQ(gcall_f<entry::trigger_value_float>(ctx, t), 1.5f);
    EXPECT_EQ(gcall<entry::trigger_value_word>(ctx, t), f2u(1.5f));
    EXPECT_EQ(gcall<entry::trigger_value_ptr>(ctx, t), v);
}

TEST_F(WidgetAccessorsTest, TheRootIsTheTopmostWidgetWhenItIsAUiObject) {
    const u32 top = widget_at(0), mid = widget_at(1), leaf = widget_at(2);
    set(mid, widget::parent, top);
    set(leaf, widget::parent, mid);
    set(top, widget::type_id, 1u);
    // Type 1 at the top counts as a UI object; the walk passes through mid, whose type is 0.
    EXPECT_EQ(gcall<entry::widget_root_plain>(ctx, leaf), top);
    EXPECT_EQ(gcall<entry::widget_root_plain>(ctx, mid), top);
    EXPECT_EQ(gcall<entry::widget_root_plain>(ctx, top), 0u) << "no parent, no root";
    set(mid, widget::type_id, 1u);
    set(top, widget::type_id, 2001u);
    EXPECT_EQ(gcall<entry::widget_root_plain>(ctx, leaf), 0u) << "a UI object that is not the topmost does not count";
}
}  // namespace
}  // namespace ui_widgets_accessors_unit_test
