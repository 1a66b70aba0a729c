// The edge marker: a point inside the view (its edges included, in front of the camera) carries
// the widget; a point off the view puts it on the border toward the point, kept inside by the
// arrow's margin; a held widget is never moved, and destruction puts the widget back.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/hud/hud_view.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/hud/notify_fixture.h"
#include "tests/support/image_table.h"

namespace edge_marker_unit_test {
namespace {
using namespace notify_test;

constexpr u32 S = 0x09400000u;
constexpr u32 MARKER = S, VIEW = S + 0x100, SRC = S + 0x200, SRC_VT = S + 0x240, POINT = S + 0x300;
constexpr u32 W = S + 0x400, ARROW = S + 0x600, KIDS = S + 0x800, WVT = S + 0x900, FN = S + 0x2000;
constexpr u32 FN_POINT = FN, FN_HAS = FN + 4, FN_SET_BOUNDS = FN + 12, FN_SET_POS = FN + 16;
constexpr u32 FN_COUNT = FN + 20, FN_AT = FN + 24, FN_ZERO = FN + 28;
constexpr u32 ARROW_KEY = 0x058C7409;

void widget_at(u32 w, float x0, float y0, float x1, float y1) {
    wr32(w, WVT);
    const float b[4] = {x0, y0, x1, y1};
    for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, b[i]);
}

class EdgeMarker : public NotifyFixture {
protected:
    void SetUp() override {
        NotifyFixture::SetUp();
        // The image's factors: half 0.5, the reference direction pointing up, margin 0.5; the
        // angle routine's cosine bounds and full turn.
        image_table_put(entry::edge_half.addr, {bits(0.5f), bits(-1.0f), bits(-1.0f), bits(0.5f)});
        image_table_put(entry::hud_cos_upper.addr, {bits(1.0f), bits(-1.0f), bits(6.2831855f)});
        image_table_put(entry::hud_panel_vtable + 36, {entry::hud_panel_context.addr});
        image_table_put(entry::hud_panel_vtable + 56, {FN_ZERO});
        image_table_put(entry::hud_edge_marker_vtable + 36, {entry::hud_panel_context.addr});
        image_table_put(entry::hud_edge_marker_vtable + 56, {FN_ZERO});
        register_double(FN_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        // A point source of the view (rectangle 0, 0, 480, 272).
        put_word(SRC, SRC_VT);
        put_word(SRC + 4, VIEW);
        put_word(SRC_VT + 8, entry::element_owner_get.addr);
        put_word(SRC_VT + 20, FN_POINT);
        put_word(SRC_VT + 32, FN_HAS);
        register_double(FN_POINT, [](CpuContext& c, u32) { c.v0() = POINT; });
        register_double(FN_HAS, [](CpuContext& c, u32) { c.v0() = 1; });
        const float r[4] = {0, 0, 480, 272};
        for (u32 i = 0; i < 4; ++i) wrf(VIEW + hudview::rect + 4 * i, r[i]);
        // Test widgets keep their box in the bounds words; the marker's widget has the arrow.
        put_words(WVT + 36, {guest_entry_address(entry::widget_bounds_ptr), 0, 0, FN_SET_BOUNDS, FN_SET_POS});
        put_word(WVT + 120, FN_COUNT);
        put_word(WVT + 124, FN_AT);
        register_double(FN_SET_BOUNDS, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 4; ++i) wr32(c.a0() + widget::bounds + 4 * i, rd32(c.a1() + 4 * i));
        });
        // Moving a widget carries its children along.
        register_double(FN_SET_POS, [](CpuContext& c, u32) {
            const u32 b = c.a0() + widget::bounds;
            const float dx = rdf(c.a1()) - rdf(b), dy = rdf(c.a1() + 4) - rdf(b + 4);
            const auto shift = [&](u32 w) {
                const u32 wb = w + widget::bounds;
                for (u32 i = 0; i < 4; ++i) wrf(wb + 4 * i, rdf(wb + 4 * i) + (i % 2 == 0 ? dx : dy));
            };
            shift(c.a0());
            for (u32 i = 0; i < get(c.a0(), widget::child_count); ++i) shift(rd32(get(c.a0(), widget::children) + 4 * i));
        });
        register_double(FN_COUNT, [](CpuContext& c, u32) { c.v0() = get(c.a0(), widget::child_count); });
        register_double(FN_AT, [](CpuContext& c, u32) { c.v0() = rd32(get(c.a0(), widget::children) + 4 * c.a1()); });
        widget_at(W, 0, 0, 40, 20);
        widget_at(ARROW, 0, 0, 200, 100);  // the arrow group's widget, 200 x 100
        put_word(ARROW + 52, ARROW_KEY);
        put_word(KIDS, ARROW);
        set(W, widget::children, KIDS);
        set(W, widget::child_count, (u16)1);
        gcall<entry::edge_marker_construct>(ctx, MARKER, W, SRC);
    }
    void point(float x, float y, float depth) { wrf(POINT, x), wrf(POINT + 4, y), wrf(POINT + 8, depth); }
    float wx() const { return rdf(W + widget::bounds); }
    float wy() const { return rdf(W + widget::bounds + 4); }
};

TEST_F(EdgeMarker, EdgesCountAsInsideAndDepthZeroAsOutside) {
    const struct {
        float x, y, depth;
        u32 want;
    } cases[] = {{0, 10, 1, 1}, {480, 272, 1, 1}, {240, 136, 0, 0}, {240, 136, -1, 0}, {481, 10, 1, 0}, {NAN, 10, 1, 0}};
    for (const auto& c : cases) {
        point(c.x, c.y, c.depth);
        EXPECT_EQ(gcall<entry::edge_marker_point_visible>(ctx, MARKER, POINT), c.want) << c.x << " " << c.y << " " << c.depth;
    }
    // In view the widget sits on the point (no alignment) and is shown.
    point(100, 50, 1);
    gcall<entry::edge_marker_update>(ctx, MARKER);
    EXPECT_EQ(wx(), 100.0f);
    EXPECT_EQ(wy(), 50.0f);
    EXPECT_EQ(gcall<entry::edge_marker_is_shown>(ctx, MARKER), 1u);
}

TEST_F(EdgeMarker, OffViewPointsLandOnTheBorderInsideTheArrowMargin) {
    // Centre (240, 136), half sizes 240 x 136; the arrow's margin is 0.5 x 100 on both axes,
    // and the widget's top-left is the arrow's centred on the border point.
    const struct {
        float x, y, depth, want_x, want_y;
    } cases[] = {
        {240, -100, 1, 240 - 100, 136 - 86 - 50},   // straight above: the top edge
        {240, 900, 1, 240 - 100, 136 + 86 - 50},    // straight below: the bottom edge
        {240, 100, -1, 240 - 100, 136 - 86 - 50},   // inside but behind the camera: off view, above the centre
        {-900, 136, 1, 240 - 190 - 100, 136 - 50},  // far left: the left edge
    };
    for (const auto& c : cases) {
        gcall<entry::edge_marker_destruct>(ctx, MARKER);  // each case from the bound layout
        widget_at(W, 0, 0, 40, 20);
        widget_at(ARROW, 0, 0, 200, 100);
        gcall<entry::edge_marker_construct>(ctx, MARKER, W, SRC);
        point(c.x, c.y, c.depth);
        gcall<entry::edge_marker_update>(ctx, MARKER);
        EXPECT_NEAR(wx(), c.want_x, 1e-3f) << c.x << " " << c.y;
        EXPECT_NEAR(wy(), c.want_y, 1e-3f) << c.x << " " << c.y;
        EXPECT_EQ(gcall<entry::edge_marker_is_shown>(ctx, MARKER), 1u);
    }
}

TEST_F(EdgeMarker, HeldWidgetStaysAndDestructionPutsItBack) {
    point(100, 50, 1);
    gcall<entry::edge_marker_update>(ctx, MARKER);
    EXPECT_EQ(wx(), 100.0f);
    set(W, widget::flags, 0x200u);
    point(200, 60, 1);
    gcall<entry::edge_marker_update>(ctx, MARKER);
    EXPECT_EQ(wx(), 100.0f);
    EXPECT_EQ(gcall<entry::edge_marker_is_shown>(ctx, MARKER), 0u);
    gcall<entry::edge_marker_destruct>(ctx, MARKER);
    EXPECT_EQ(wx(), 0.0f);
    EXPECT_EQ(wy(), 0.0f);
    EXPECT_EQ(rd32(MARKER), entry::hud_panel_vtable);
}
TEST_F(EdgeMarker, TrackedMarkerColoursEveryFrameAndMovesOnlyWithAPointSource) {
    constexpr u32 TRACKED = S + 0x1000, COLOUR_SRC = S + 0x1100, COLOUR_VT = S + 0x1140, COLOUR = S + 0x1180;
    constexpr u32 FN_COLOUR = FN + 32, FN_SET_COLOUR = FN + 36;
    static std::vector<u32> set_colours;
    set_colours.clear();
    // The image's class tables of the two parts: delete at +4, update at +16, draw at +20.
    image_table_put(entry::hud_edge_marker_vtable + 4, {entry::edge_marker_delete.addr});
    image_table_put(entry::hud_edge_marker_vtable + 16, {entry::edge_marker_update.addr, entry::hud_panel_draw.addr});
    image_table_put(entry::hud_edge_marker_vtable + 24, {entry::edge_marker_is_shown.addr});
    image_table_put(entry::hud_colour_binding_vtable + 4, {entry::colour_binding_delete.addr});
    image_table_put(entry::hud_colour_binding_vtable + 16, {entry::colour_binding_update.addr});
    image_table_put(entry::hud_colour_binding_vtable + 36, {entry::hud_panel_context.addr});
    image_table_put(entry::hud_colour_binding_vtable + 56, {FN_ZERO});
    image_table_put(entry::hud_tracked_marker_vtable + 36, {entry::hud_panel_context.addr});
    image_table_put(entry::hud_tracked_marker_vtable + 56, {FN_ZERO});
    put_words(COLOUR_SRC, {COLOUR_VT, VIEW});
    put_word(COLOUR_VT + 8, entry::element_owner_get.addr);
    put_word(COLOUR_VT + 20, FN_COLOUR);
    put_word(COLOUR, 0xFF00FF80u);
    register_double(FN_COLOUR, [](CpuContext& c, u32) { c.v0() = COLOUR; });
    put_word(WVT + 76, FN_SET_COLOUR);
    put_word(WVT + 8, FN_ZERO);
    register_double(FN_SET_COLOUR, [](CpuContext& c, u32) { set_colours.push_back(c.a1()); });
    // A colour source only: coloured every frame, never moved.
    gcall<entry::edge_marker_destruct>(ctx, MARKER);
    gcall<entry::tracked_marker_construct>(ctx, TRACKED, W, 0u, COLOUR_SRC);
    EXPECT_EQ(rd32(TRACKED + 40), 0u);
    point(100, 50, 1);
    for (int i = 0; i < 2; ++i) gcall<entry::tracked_marker_update>(ctx, TRACKED);
    EXPECT_EQ(set_colours, (std::vector<u32>{0xFF00FF80u, 0xFF00FF80u}));
    EXPECT_EQ(wx(), 0.0f);
    gcall<entry::tracked_marker_destruct>(ctx, TRACKED);
    // Both sources: coloured, then moved; destroying (which deletes the parts) puts the widget back.
    set_colours.clear();
    gcall<entry::tracked_marker_construct>(ctx, TRACKED, W, SRC, COLOUR_SRC);
    gcall<entry::tracked_marker_update>(ctx, TRACKED);
    EXPECT_EQ(set_colours.size(), 1u);
    EXPECT_EQ(wx(), 100.0f);
    EXPECT_EQ(wy(), 50.0f);
    gcall<entry::tracked_marker_destruct>(ctx, TRACKED);
    EXPECT_EQ(wx(), 0.0f);
    EXPECT_EQ(wy(), 0.0f);
}
}  // namespace
}  // namespace edge_marker_unit_test
