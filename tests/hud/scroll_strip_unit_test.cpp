// The scroll strip: image children wrap through the strip's height, a child over the bottom edge
// is drawn as two slices with the texture cut at the same place, the strip's widget is shown only
// while the slices draw, and destruction gives every child its bound layout back.
#include <gtest/gtest.h>
#include <vector>
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/libcxx/cxx_new.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/hud/notify_fixture.h"
#include "tests/support/image_table.h"

namespace scroll_strip_unit_test {
namespace {
using namespace notify_test;

constexpr u32 S = 0x09400000u;
constexpr u32 SRC = S + 0x100, SRC_VT = S + 0x140, VALUE = S + 0x180, KIDS = S + 0x1C0;
constexpr u32 STRIP_W = S + 0x200, A = S + 0x400, B = S + 0x600, PLAIN = S + 0x800, WVT = S + 0xA00;
constexpr u32 FN = S + 0x2000;
constexpr u32 FN_VALUE = FN, FN_SET_BOUNDS = FN + 8, FN_COUNT = FN + 12, FN_AT = FN + 16;
constexpr u32 FN_DRAW = FN + 20, FN_SHOWN = FN + 24;
constexpr u32 IMAGE_WIDGET = 1001, HIDDEN = 0x100;
constexpr float H = 100;

struct Drawn {
    u32 widget;
    float y, height, tex_top, tex_bottom;
    bool strip_hidden;
};
inline std::vector<Drawn> g_drawn;

float box(u32 w, u32 i) { return rdf(w + widget::bounds + 4 * i); }
void widget_put(u32 w, u32 type, float x0, float y0, float x1, float y1) {
    wr32(w, WVT);
    wr32(w + 4, type);
    const float b[4] = {x0, y0, x1, y1};
    for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, b[i]);
    const float tex[4] = {0, 0, 1, 1};
    for (u32 i = 0; i < 4; ++i) wrf(w + 168 + 4 * i, tex[i]);
}

class ScrollStrip : public NotifyFixture {
protected:
    void SetUp() override {
        NotifyFixture::SetUp();
        g_drawn.clear();
        // The image's value scale and wrap unit, both 1; the strip's shown answer (not built).
        image_table_put(entry::strip_value_scale.addr, {bits(1.0f), bits(1.0f)});
        image_table_put(entry::hud_scroll_strip_alt_vtable + 24, {FN_SHOWN});
        register_double(FN_SHOWN, [](CpuContext& c, u32) { c.v0() = 1; });
        put_word(SRC, SRC_VT);
        put_word(SRC_VT + 20, FN_VALUE);
        register_double(FN_VALUE, [](CpuContext& c, u32) { c.v0() = VALUE; });
        // Test widgets keep their box in the bounds words and list their children by index; a
        // drawn one reports its layout at that moment.
        put_words(WVT + 8, {FN_DRAW});
        put_words(WVT + 36, {guest_entry_address(entry::widget_bounds_ptr), 0, 0, FN_SET_BOUNDS});
        put_words(WVT + 120, {FN_COUNT, FN_AT});
        register_double(FN_SET_BOUNDS, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 4; ++i) wr32(c.a0() + widget::bounds + 4 * i, rd32(c.a1() + 4 * i));
        });
        register_double(FN_COUNT, [](CpuContext& c, u32) { c.v0() = get(c.a0(), widget::child_count); });
        register_double(FN_AT, [](CpuContext& c, u32) { c.v0() = rd32(get(c.a0(), widget::children) + 4 * c.a1()); });
        register_double(FN_DRAW, [](CpuContext& c, u32) {
            const u32 w = c.a0();
            EXPECT_EQ(c.a1(), 0x2000u);
            g_drawn.push_back({w, box(w, 1), box(w, 3) - box(w, 1), rdf(w + 172), rdf(w + 180),
                               (get(STRIP_W, widget::flags) & HIDDEN) != 0});
        });
        widget_put(STRIP_W, 1, 0, 0, 40, H);
        set(STRIP_W, widget::children, KIDS);
    }
    // The strip's children: two image widgets (A at y = a_y, B at b_y, each 20 high) around a
    // widget of another kind.
    u32 build(float a_y, float b_y) {
        widget_put(A, IMAGE_WIDGET, 0, a_y, 40, a_y + 20);
        widget_put(PLAIN, 1, 0, 0, 40, 20);
        widget_put(B, IMAGE_WIDGET, 0, b_y, 40, b_y + 20);
        put_words(KIDS, {A, PLAIN, B});
        set(STRIP_W, widget::child_count, (u16)3);
        const u32 s = gcall<entry::cxx_operator_new>(ctx, 68u);
        gcall<entry::scroll_strip_alt_construct>(ctx, s, STRIP_W, SRC);
        return s;
    }
    void frame(u32 s, float value) {
        wrf(VALUE, value);
        gcall<entry::scroll_strip_update>(ctx, s);
        gcall<entry::scroll_strip_draw>(ctx, s);
    }
};

TEST_F(ScrollStrip, ItemsWrapAndOneOverTheBottomEdgeIsCutInTwo) {
    const u32 s = build(H + 10, H - 5);
    EXPECT_EQ(rd32(s), entry::hud_scroll_strip_alt_vtable);
    frame(s, 0.0f);
    ASSERT_EQ(g_drawn.size(), 3u);
    const struct {
        u32 widget;
        float y, height, tex_top, tex_bottom;
    } want[] = {
        {A, 10, 20, 0, 1},        // wrapped into the band
        {B, 95, 5, 0, 0.25f},     // what still fits: the first quarter of the texture
        {B, 0, 15, 0.25f, 1},     // the rest at the top
    };
    for (u32 i = 0; i < 3; ++i) {
        const Drawn& d = g_drawn[i];
        EXPECT_EQ(d.widget, want[i].widget) << i;
        EXPECT_NEAR(d.y, want[i].y, 1e-3f) << i;
        EXPECT_NEAR(d.height, want[i].height, 1e-3f) << i;
        EXPECT_NEAR(d.tex_top, want[i].tex_top, 1e-5f) << i;
        EXPECT_NEAR(d.tex_bottom, want[i].tex_bottom, 1e-5f) << i;
        EXPECT_FALSE(d.strip_hidden) << "the strip widget shows while its pieces draw";
    }
    EXPECT_NE(get(STRIP_W, widget::flags) & HIDDEN, 0u) << "and is hidden again afterwards";
    // The offset and scale stay 0, so the value does not move the items.
    g_drawn.clear();
    frame(s, 0.4f);
    ASSERT_EQ(g_drawn.size(), 3u);
    EXPECT_NEAR(g_drawn[0].y, 10, 1e-3f);
    // Destruction gives both image children their bound layout and texture back.
    gcall<entry::scroll_strip_delete>(ctx, s);
    const float a[4] = {0, H + 10, 40, H + 30}, b[4] = {0, H - 5, 40, H + 15};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(box(A, i), a[i]) << i;
        EXPECT_EQ(box(B, i), b[i]) << i;
    }
    EXPECT_EQ(rdf(B + 172), 0.0f);
    EXPECT_EQ(rdf(B + 180), 1.0f);
}

TEST_F(ScrollStrip, WithoutImageChildrenOrWidgetNothingIsDrawn) {
    // Only a widget of another kind: nothing to draw, the strip widget still shown and hidden.
    put_words(KIDS, {PLAIN});
    widget_put(PLAIN, 1, 0, 0, 40, 20);
    set(STRIP_W, widget::child_count, (u16)1);
    const u32 s = gcall<entry::cxx_operator_new>(ctx, 68u);
    gcall<entry::scroll_strip_alt_construct>(ctx, s, STRIP_W, SRC);
    frame(s, 0.0f);
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_NE(get(STRIP_W, widget::flags) & HIDDEN, 0u);
    gcall<entry::scroll_strip_delete>(ctx, s);
    // No widget: no vectors, the update and draw do nothing.
    const u32 bare = gcall<entry::cxx_operator_new>(ctx, 68u);
    gcall<entry::scroll_strip_alt_construct>(ctx, bare, 0u, SRC);
    EXPECT_EQ(rd32(bare + 60), 0u);
    EXPECT_EQ(rd32(bare + 64), 0u);
    frame(bare, 0.0f);
    EXPECT_TRUE(g_drawn.empty());
    gcall<entry::scroll_strip_delete>(ctx, bare);
}
}  // namespace
}  // namespace scroll_strip_unit_test
