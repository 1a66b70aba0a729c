// Widget layout and movement: an element placed in its parent's new rectangle by each anchor
// way, pivot and scale flag against rectangles worked out by hand; moves that carry along what a
// widget holds; the small rectangle and scale-flag operations; and the reset, the animations'
// start tests and the hand-down of scale flags and anchors.
#include <string>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/ui/widgets/widget_layout.h"
#include "tests/math/geometry_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/widget_layout_image.h"
#include "tests/ui/widgets/widget_tree.h"

namespace ui_widget_layout_unit_test {
namespace {
using namespace widget_layout_test;
constexpr u32 TABLE = 0x09300000u;        // the image's Widget operation table, in a test area
constexpr u32 SET_HIDDEN_SLOT = 0x50;     // where the test's image keeps the visibility change
constexpr u32 WATCHED_TABLE = 0x09300400u;  // a class that reacts to the hand-downs, watched
constexpr u32 SCALE_TOLD = 0x08901300u, ANCHORS_TOLD = 0x08901400u;

std::vector<std::string> g_told;

class WidgetLayoutTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        g_told.clear();
        for (const u32 t : {TABLE, WATCHED_TABLE}) {
            image_table_put(t + widget::prepare_open.bytes, {guest_entry_address(entry::widget_reset)});
            image_table_put(t + widget::bounds_set.bytes, {guest_entry_address(entry::widget_set_bounds_scaled)});
            image_table_put(t + SET_HIDDEN_SLOT, {guest_entry_address(entry::widget_set_hidden)});
            image_table_put(t + widget::child_count_get.bytes,
                            {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
            layout_ops_put(t);
        }
        image_table_put(WATCHED_TABLE + SCALE_TOLD_SLOT, {SCALE_TOLD, ANCHORS_TOLD});
        // Each told element shows its id and what it was handed.
        register_double(SCALE_TOLD, [](CpuContext& c, u32) {
            g_told.push_back(std::to_string(get(c.a0(), widget::id)) + " scale " + std::to_string(get(c.a0(), widget::scale_flags)));
        });
        register_double(ANCHORS_TOLD, [](CpuContext& c, u32) {
            g_told.push_back(std::to_string(get(c.a0(), widget::id)) + " anchors " + std::to_string(get(c.a0(), widget::anchor_x)) +
                             " " + std::to_string(get(c.a0(), widget::anchor_y)));
        });
        entry::widget_vtable.set(TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        entry::widget_set_hidden_slot.set(SET_HIDDEN_SLOT);
        entry::widget_bounds_unit.set(1.0f);
        entry::widget_action_default_speed.set(1.0f);
        layout_constants_put();
    }
    u32 widget() {
        const u32 w = gcall<entry::cxx_operator_new>(ctx, widget::size);
        gcall<entry::widget_base_init>(ctx, w);
        return w;
    }
    u32 pair(float x, float y) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, 8u);
        wrf(p, x);
        wrf(p + 4, y);
        return p;
    }
    u32 rect(std::vector<float> r) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, 16u);
        for (u32 i = 0; i < 4; ++i) wrf(p + 4 * i, r[i]);
        return p;
    }
    static void rect_put(u32 at, std::vector<float> r) {
        for (u32 i = 0; i < 4; ++i) wrf(at + 4 * i, r[i]);
    }
    static std::vector<float> rect_of(u32 at) {
        std::vector<float> r;
        for (u32 i = 0; i < 4; ++i) r.push_back(rdf(at + 4 * i));
        return r;
    }
};

TEST_F(WidgetLayoutTest, PlacementByAnchorPivotAndScaleFlags) {
    // The parent was authored 100 x 50 and now gets 140 x 60 at (10, 20): 40 wider, 10 taller.
    // Its scale pair is (2, 4); the element was authored at (10, 5)-(30, 15), 20 x 10.
    struct Case {
        const char* what;
        u32 ax, ay;
        float px, py;
        u32 flags;
        std::vector<float> want;
    };
    const Case cases[] = {
        {"fixed keeps the authored offset, and no scale flag the size", ANCHOR_FIXED, ANCHOR_FIXED, 0, 0, 0, {20, 25, 40, 35}},
        {"full on x moves 40 right", ANCHOR_FULL, ANCHOR_FIXED, 0, 0, 0, {60, 25, 80, 35}},
        {"a share of the growth", ANCHOR_FRACTION, ANCHOR_FRACTION, 0, 0, 0, {40, 30, 60, 40}},
        {"pivot scaled on its own axis", ANCHOR_SCALED, ANCHOR_SCALED, 0, 0, 0, {30, 40, 50, 50}},
        {"pivot scaled by the other axis", ANCHOR_CROSS, ANCHOR_CROSS, 0, 0, 0, {50, 30, 70, 40}},
        {"an anchor of 7 is fixed", 7, 7, 0, 0, 0, {20, 25, 40, 35}},
        {"full on y about a bottom pivot", ANCHOR_FIXED, ANCHOR_FULL, 0, 1, 0, {20, 35, 40, 45}},
        {"x by x doubles about the centre", ANCHOR_FIXED, ANCHOR_FIXED, 0.5f, 0.5f, 0x1, {10, 25, 50, 35}},
        {"x by y", ANCHOR_FIXED, ANCHOR_FIXED, 0.5f, 0.5f, 0x2, {-10, 25, 70, 35}},
        {"x by x wins over x by y", ANCHOR_FIXED, ANCHOR_FIXED, 0.5f, 0.5f, 0x3, {10, 25, 50, 35}},
        {"y by x", ANCHOR_FIXED, ANCHOR_FIXED, 0, 0, 0x4, {20, 25, 40, 45}},
        {"y by y wins over y by x", ANCHOR_FIXED, ANCHOR_FIXED, 0, 0, 0xC, {20, 25, 40, 65}},
    };
    const u32 parent = widget(), e = widget();
    rect_put(parent + widget::rect, {0, 0, 100, 50});
    const u32 s = pair(2, 4), b = rect({10, 20, 150, 80});
    for (const Case& c : cases) {
        rect_put(e + widget::rect, {10, 5, 30, 15});
        set(e, widget::anchor_x, c.ax);
        set(e, widget::anchor_y, c.ay);
        set(e, widget::pivot_x, c.px);
        set(e, widget::pivot_y, c.py);
        set(e, widget::scale_flags, c.flags);
        gcall<entry::widget_child_fit>(ctx, parent, e, s, b);
        EXPECT_EQ(rect_of(e + widget::bounds), c.want) << c.what;
        EXPECT_EQ(rect_of(e + widget::rect), (std::vector<float>{10, 5, 30, 15})) << c.what;
    }
    gcall<entry::widget_child_fit>(ctx, parent, 0u, s, b);  // no element: nothing to do
}

// The anchor numbers come from the disc's layout records, so which way each one selects is the
// image's: until the image gives its numbers, placing an element by an anchor below the limit
// stops naming them, while a number past the limit still keeps the pivot fixed.
TEST_F(WidgetLayoutTest, PlacementStopsWhileTheImagesAnchorNumbersAreNotKnown) {
    for (const GuestVar<u32>* n : {&entry::widget_anchor_fixed, &entry::widget_anchor_fraction, &entry::widget_anchor_full,
                                   &entry::widget_anchor_scaled, &entry::widget_anchor_cross_scaled})
        guest_constant_mark_unknown(*n);
    const u32 parent = widget(), e = widget();
    rect_put(parent + widget::rect, {0, 0, 100, 50});
    const u32 s = pair(1, 1), b = rect({0, 0, 100, 50});
    rect_put(e + widget::rect, {10, 5, 30, 15});
    set(e, widget::anchor_x, 7u);
    set(e, widget::anchor_y, 9u);
    gcall<entry::widget_child_fit>(ctx, parent, e, s, b);
    EXPECT_EQ(rect_of(e + widget::bounds), (std::vector<float>{10, 5, 30, 15}));
    set(e, widget::anchor_x, 2u);
    const std::string m = fatal_message_of([&] { gcall<entry::widget_child_fit>(ctx, parent, e, s, b); });
    EXPECT_NE(m.find("constant: widget_anchor_fixed is read, but its value in the game image is not known yet"), std::string::npos) << m;
}

TEST_F(WidgetLayoutTest, ABoundsSetterLaysOutTheChildrenBelowIt) {
    // The base bounds setter hands each child to the placement with its own scale pair: a child
    // scaled on x by x takes the parent's stretch of 2 across.
    const u32 parent = widget(), kid = widget();
    give_widget_children(ctx, parent, {kid});
    rect_put(parent + widget::rect, {0, 0, 100, 50});
    rect_put(kid + widget::rect, {10, 10, 20, 20});
    set(kid, widget::scale_flags, widget::SF_X_BY_X);
    set(kid, widget::anchor_x, ANCHOR_FIXED);
    set(kid, widget::anchor_y, ANCHOR_FIXED);
    gcall<entry::widget_bounds_set_floats>(ctx, parent, 5.0f, 6.0f, 205.0f, 56.0f);
    EXPECT_EQ(rect_of(parent + widget::bounds), (std::vector<float>{5, 6, 205, 56}));
    EXPECT_EQ(rect_of(kid + widget::bounds), (std::vector<float>{15, 16, 35, 26}));
    EXPECT_EQ(gcall<entry::widget_bounds_ptr>(ctx, kid), kid + widget::bounds);
}

TEST_F(WidgetLayoutTest, MovesCarryTheTreeAlongAndSmallOnesDoNothing) {
    const u32 w = widget(), kid = widget(), leaf = widget();
    give_widget_children(ctx, w, {kid});
    // A second child place left empty is passed over.
    const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 8u);
    wr32(arr, leaf);
    wr32(arr + 4, 0);
    set(leaf, widget::parent, kid);
    set(kid, widget::children, arr);
    set(kid, widget::child_count, (u16)2);
    set(kid, widget::child_capacity, (u16)2);
    rect_put(w + widget::bounds, {0, 0, 10, 10});
    rect_put(kid + widget::bounds, {1, 1, 2, 2});
    rect_put(leaf + widget::bounds, {3, 3, 4, 4});
    rect_put(kid + widget::rect, {7, 7, 8, 8});
    struct Case {
        float dx, dy;
        bool moves;
    };
    const Case cases[] = {{0.005f, -0.01f, false}, {0.0f, 0.0f, false}, {3.0f, 0.0f, true}, {0.0f, -0.5f, true}};
    float x = 0, y = 0;
    for (const Case& c : cases) {
        gcall<entry::widget_move_by>(ctx, w, pair(c.dx, c.dy));
        if (c.moves) x += c.dx, y += c.dy;
        EXPECT_EQ(rect_of(w + widget::bounds), (std::vector<float>{x, y, 10 + x, 10 + y})) << c.dx << " " << c.dy;
        EXPECT_EQ(rect_of(kid + widget::bounds), (std::vector<float>{1 + x, 1 + y, 2 + x, 2 + y})) << c.dx << " " << c.dy;
        EXPECT_EQ(rect_of(leaf + widget::bounds), (std::vector<float>{3 + x, 3 + y, 4 + x, 4 + y})) << c.dx << " " << c.dy;
    }
    EXPECT_EQ(rect_of(kid + widget::rect), (std::vector<float>{7, 7, 8, 8})) << "moving leaves the layout rectangle";
    // To its own corner: nothing moves; to a point: the whole tree follows.
    gcall<entry::widget_move_to>(ctx, kid, pair(1 + x, 1 + y));
    EXPECT_EQ(rect_of(leaf + widget::bounds), (std::vector<float>{3 + x, 3 + y, 4 + x, 4 + y}));
    gcall<entry::widget_move_to>(ctx, kid, pair(-1, 5));
    EXPECT_EQ(rect_of(kid + widget::bounds), (std::vector<float>{-1, 5, 0, 6}));
    EXPECT_EQ(rect_of(leaf + widget::bounds), (std::vector<float>{1, 7, 2, 8}));
    // The offset in the parent: a top-level widget's is its own corner.
    const u32 out = pair(99, 99);
    EXPECT_EQ(gcall<entry::widget_offset_in_parent>(ctx, out, w), out);
    EXPECT_EQ(rdf(out), x);
    EXPECT_EQ(rdf(out + 4), y);
    gcall<entry::widget_offset_in_parent>(ctx, out, leaf);
    EXPECT_EQ(rdf(out), 2.0f);
    EXPECT_EQ(rdf(out + 4), 2.0f);
}

TEST_F(WidgetLayoutTest, RectangleAndScaleFlagOperations) {
    struct Grow {
        float x, y;
        std::vector<float> want;
    };
    const Grow grows[] = {
        {5, 5, {0, 0, 10, 10}}, {10, 0, {0, 0, 10, 10}}, {12, 3, {0, 0, 12, 10}},
        {3, 14, {0, 0, 10, 14}}, {-2, -1, {-2, -1, 10, 10}}, {20, -5, {0, -5, 20, 10}},
    };
    const u32 r = rect({0, 0, 10, 10});
    for (const Grow& g : grows) {
        rect_put(r, {0, 0, 10, 10});
        gcall<entry::rect_include_point>(ctx, r, pair(g.x, g.y));
        EXPECT_EQ(rect_of(r), g.want) << g.x << " " << g.y;
    }
    const u32 w = widget();
    gcall<entry::widget_layout_rect_set>(ctx, w, rect({1, 2, 3, 4}));
    EXPECT_EQ(rect_of(w + widget::rect), (std::vector<float>{1, 2, 3, 4}));
    const u32 off = pair(9, 9);
    EXPECT_EQ(gcall<entry::widget_content_offset>(ctx, off, w), off);
    EXPECT_EQ(rdf(off), 0.0f);
    EXPECT_EQ(rdf(off + 4), 0.0f);
    struct Flag {
        u32 bits, on, want;
    };
    // Starting from 0x5 each time; only the low byte of `on` counts.
    const Flag flags[] = {{0x2, 1, 0x7}, {0x1, 0, 0x4}, {0x4, 0x100, 0x1}, {0x8, 0x101, 0xD}};
    for (const Flag& f : flags) {
        set(w, widget::scale_flags, 0x5u);
        gcall<entry::widget_scale_flags_set>(ctx, w, f.bits, f.on);
        EXPECT_EQ(get(w, widget::scale_flags), f.want) << f.bits << " " << f.on;
        EXPECT_EQ(gcall<entry::widget_scale_flags_test>(ctx, w, f.bits), (f.want & f.bits) != 0 ? 1u : 0u) << f.bits;
    }
}

TEST_F(WidgetLayoutTest, ScaleFlagsAndAnchorsReachEachCarriedElementOnce) {
    const u32 w = widget(), a = widget(), b = widget();
    set(a, widget::vtable, WATCHED_TABLE);
    set(b, widget::vtable, WATCHED_TABLE);
    const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 12u);
    wr32(arr, a);
    wr32(arr + 4, 0);
    wr32(arr + 8, b);
    set(w, widget::children, arr);
    set(w, widget::child_count, (u16)3);
    set(w, widget::child_capacity, (u16)3);
    set(a, widget::scale_flags, 0x1u);
    set(w, widget::scale_flags, 0xAu);
    set(w, widget::anchor_x, 3u);
    set(w, widget::anchor_y, 4u);
    set(a, widget::id, 1u);
    set(b, widget::id, 2u);
    gcall<entry::widget_scale_flags_propagate>(ctx, w);
    EXPECT_EQ(g_told, (std::vector<std::string>{"1 scale 10", "2 scale 10"}));
    EXPECT_EQ(get(a, widget::anchor_x), 0u) << "the scale hand-down leaves the anchors";
    g_told.clear();
    gcall<entry::widget_anchors_propagate>(ctx, w);
    EXPECT_EQ(g_told, (std::vector<std::string>{"1 anchors 3 4", "2 anchors 3 4"}));
}

TEST_F(WidgetLayoutTest, ResetFollowsTheConditionsRewindsAnimationsAndResetsChildren) {
    const u32 w = widget(), kid = widget();
    give_widget_children(ctx, w, {kid});
    const u32 src = gcall<entry::cxx_operator_new>(ctx, widget_action::size);
    gcall<entry::widget_action_init>(ctx, src);
    gcall<entry::widget_actions_reserve>(ctx, kid, 2u);
    const u32 ka = gcall<entry::animator_copy>(ctx, kid, src), kb = gcall<entry::animator_copy>(ctx, kid, src);
    for (const u32 a : {ka, kb}) {
        set(a, widget_action::restart_on_resume, (u8)(a == ka ? 1 : 0));
        set(a, widget_action::time, 5.0f);
        set(a, widget_action::delay, 2.0f);
        set(a, widget_action::delay_left, 9.0f);
    }
    // The conditions of the top widget fail: it gets both bits, and its child is reset all the same.
    set(w + widget::visibility, condition_set::disabled, (u8)1);
    gcall<entry::widget_reset>(ctx, w);
    EXPECT_EQ(get(w, widget::flags), widget::WF_HIDDEN | widget::WF_HIDDEN_BY_CONDITION);
    EXPECT_EQ(get(ka, widget_action::time), 0.0f);
    EXPECT_EQ(get(ka, widget_action::delay_left), 2.0f) << "restarting on resume: the whole delay to wait again";
    EXPECT_EQ(get(kb, widget_action::time), 0.0f) << "rewound to the length of no curve";
    EXPECT_EQ(get(kb, widget_action::delay_left), 0.0f);
    // The start tests: a rising edge restarts an animation, failing conditions clear the edge.
    set(ka, condition_set::entry_count, 1u);
    set(ka, condition_set::entries, ka);
    set(ka, condition_set::combine_mode, 3u);  // a mode that holds whatever the entries say
    set(ka, widget_action::time, 4.0f);
    set(kb, widget_action::triggered, (u8)1);
    set(kb, condition_set::entry_count, 1u);
    set(kb, condition_set::entries, kb);
    set(kb, condition_set::disabled, (u8)1);
    gcall<entry::widget_animators_update>(ctx, kid);
    EXPECT_EQ(get(ka, widget_action::time), 0.0f);
    EXPECT_EQ(get(ka, widget_action::triggered), 1u);
    EXPECT_EQ(get(kb, widget_action::triggered), 0u);
    set(ka, widget_action::time, 4.0f);
    gcall<entry::widget_animators_update>(ctx, kid);
    EXPECT_EQ(get(ka, widget_action::time), 4.0f) << "no new edge, no restart";
}
}  // namespace
}  // namespace ui_widget_layout_unit_test
